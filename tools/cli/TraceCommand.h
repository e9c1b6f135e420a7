// bapdb trace: the command's side of the trace core (include/bapdb-ext/Trace.h). The core reads,
// reassembles, filters and counts; the command keeps its options (TraceOptions.cpp, on those it shares
// with check and monitor in TraceInput.h), the formatting of records (TraceText.cpp), its output buffer
// and the ordered worker pool of --jobs (TracePool.cpp).
#ifndef BAPDB_TOOLS_CLI_TRACECOMMAND_H
#define BAPDB_TOOLS_CLI_TRACECOMMAND_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Session.h"
#include "TraceInput.h"
#include "bapdb-ext/Trace.h"

namespace CLI {
class App;
}

namespace Cli {

enum class TraceMode { Tree, SingleLine, Json, Values, Csv, Summary, Sqlite };

struct TraceOptions : TraceInputOptions {
    bool Scan = false, Raw = false, Json = false, SingleLine = false, Stats = false;
    bool Values = false, Csv = false, Summary = false, Append = false, AutoVersion = false;
    std::string Sqlite;
    bool NoExpand = false, NoGroups = false, Lean = false;
    uint32_t MaxParams = 100000;
    unsigned Jobs = 1;

    TraceMode Mode() const;
    // The message flags of the records the mode prints.
    uint32_t Flags() const;
    BapDb::Ext::TraceSettings Settings() const;
};

// Registers the options of bapdb trace.
void AddTraceOptions(CLI::App& app, TraceOptions& options);

// Formats events as the mode prints them, decoding those the run left undecoded through message objects
// of its own. One per thread.
class EventFormatter {
  public:
    EventFormatter(const TraceOptions& options, BapDb::Ext::Database* db, const BapDb::Ext::TraceCatalog* catalog);
    void Append(std::string& out, BapDb::Ext::TraceEvent& event);

  private:
    void AppendTextHead(std::string& out, const BapDb::Ext::TraceEvent& e);
    void AppendBreak(std::string& out, const BapDb::Ext::TraceEvent& e);
    void AppendRaw(std::string& out, const BapDb::Ext::TraceEvent& e);

    TraceMode Mode;
    bool Decodes;
    const BapDb::Ext::TraceCatalog* Catalog;  // its plans, when a message never has more entries than --max
    BapDb::Ext::TraceDecoder Decoder;
    std::vector<BapDb::Ext::TraceLeaf> Leaves;
};

// Output to stdout in large writes; flushed after every record when the input is live.
class TraceOutput {
  public:
    explicit TraceOutput(bool live) : Live(live) { Buffer.reserve(1 << 17); }
    std::string& Text() { return Buffer; }
    void Done() {
        if (Buffer.size() >= (1u << 16) || (Live && !Buffer.empty())) Write();
    }
    // A finished batch's text, written as it is (no copy into the buffer).
    void WriteText(const std::string& text);
    void Write();

  private:
    bool Live;
    std::string Buffer;
};

// Decoding on worker threads: events are copied (with their bytes) into batches, each batch formatted by
// one worker, and the batches written by a writer thread in the order they were filled. The main thread
// only reads, reassembles and fills batches.
class TracePool {
  public:
    static constexpr size_t BatchEvents = 512;

    TracePool(const TraceOptions& options, BapDb::Ext::Database* db, const BapDb::Ext::TraceCatalog* catalog,
              TraceOutput& out);
    ~TracePool();
    TracePool(const TracePool&) = delete;
    TracePool& operator=(const TracePool&) = delete;

    void Add(const BapDb::Ext::TraceEvent& event);
    // Returns when everything handed over is written.
    void Finish();

  private:
    struct Batch {
        std::vector<BapDb::Ext::TraceEvent> Events;
        std::vector<size_t> Offsets;  // of each event's bytes in Bytes
        std::vector<uint8_t> Bytes;
        std::string Text;
        bool Done = false;
    };

    void Submit();
    Batch* TakeBatch(std::unique_lock<std::mutex>& lock);
    void WriteInOrder();
    void Work(EventFormatter& formatter);

    TraceOutput& Out;
    const size_t MaxBatches;
    std::vector<std::unique_ptr<EventFormatter>> Formatters;
    std::vector<std::thread> Workers;
    std::thread WriterThread;
    std::mutex Mutex;
    std::condition_variable WorkReady, BatchDone, Written;
    std::deque<Batch*> Queue, Pending;
    std::vector<Batch*> Free;
    std::vector<std::unique_ptr<Batch>> All;
    Batch* Current = nullptr;
    bool Stopping = false;
};

}  // namespace Cli

#endif
