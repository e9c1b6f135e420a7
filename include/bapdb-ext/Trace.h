// The one path from CAN frames to decoded BAP traffic that every view of a trace shares (the bapdb
// command's text, JSON, values, CSV, SQLite and summary outputs, the Python module): a TraceRun opens the
// input (a log in any format, standard input, or frames a host pushes), applies the CAN-id selection and
// the id map, reassembles, filters by header, interface and time, decodes, counts, and hands each event
// to a TraceSink. A view is a sink; the writers below give the records every tool prints.
//
// Threading: one thread at a time per TraceRun. A TraceDecoder decodes through message objects of its
// own, so several of them over one Database may run on different threads at once (see Database.h), once
// the run is configured.
#ifndef BAPDB_EXT_TRACE_H
#define BAPDB_EXT_TRACE_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bapdb-ext/BapTransport.h"
#include "bapdb-ext/CanIdMap.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/Export.h"
#include "bapdb/Constants.h"
#include "bapdb/IMsg.h"

namespace BapDb {
namespace Ext {

class Database;
struct TracePlan;  // the plan of one operation with the names and paths of its values (ext/trace)

// When and where an event came from.
struct TraceOrigin {
    double Time = 0;  // seconds as the log states them; for a timeout, last frame + timeout
    bool HasTime = false;
    uint32_t Bus = 0;           // the input's number of the interface, from 0
    std::string BusName = "-";  // the input's name of it ("can0", "1"); bytes as the log gave them
    uint32_t CanId = 0;
    bool Extended = false;
    int Channel = NoChannel;  // 0-3 for a transfer that came in a start frame
    int ExtLsg = -1;          // the extended LSG id the id map and the description give the CAN id, or -1
    uint64_t FirstFrame = 0;  // the numbers of the first and last frame in the input, from 1
    uint64_t LastFrame = 0;
};

enum class TraceEventKind { Message, Break };

// A completed message or a broken transfer. Pointers stay valid only until the sink returns.
struct TraceEvent {
    TraceEventKind Kind = TraceEventKind::Message;
    TraceOrigin Origin;
    BapHeader Header;
    bool HasHeader = true;  // false for a break before any start frame was seen

    // A message: its payload, and when the run decodes, its message object (null when the description
    // cannot decode the operation; Problem then says why).
    const uint8_t* Data = nullptr;
    uint32_t Length = 0;
    BapDb::IMsg* Msg = nullptr;
    std::string Problem;

    // Set on the first BAP_Config Status of an LSG when the run chooses versions (TraceSettings::
    // AutoVersion): what it chose, as also said in the run's notes.
    std::string VersionChoice;

    // A break.
    BapBreakReason Reason = BapBreakReason::Malformed;
    uint32_t Received = 0;   // payload bytes received
    uint32_t Announced = 0;  // payload length the start frame announced (0 when none was seen)

    bool IsBreak() const { return Kind == TraceEventKind::Break; }
};

// The counts of a run, under the keys of the records (see AppendStatsJson).
struct TraceStats {
    BapTransportStats Transport;
    uint64_t Messages = 0;  // completed messages, whatever the filters
    uint64_t Records = 0;   // events handed to the sink
    uint64_t PerLsg[64] = {};
    uint64_t SkippedLines = 0;  // lines (objects) of the log that could not be read
    uint64_t Broken() const {
        uint64_t n = 0;
        for (uint64_t b : Transport.Breaks) n += b;
        return n;
    }
};

class TraceSink {
  public:
    virtual void OnEvent(const TraceEvent& event) = 0;
    // The input has ended (after the last event).
    virtual void OnEnd(const TraceStats&) {}

  protected:
    ~TraceSink() = default;
};

// The message flags of the command's default records: every name, text, unit, path, raw and physical
// value, group entries, expanded bits and listed functions.
constexpr uint32_t TraceRecordFlags =
    BapDb::ReportLengthErrors | BapDb::ReportStringTruncation | BapDb::SetNames | BapDb::SetRawHex |
    BapDb::SetValueText | BapDb::SetSymbolText | BapDb::SetUnit | BapDb::SetPhysValue | BapDb::SetPath |
    BapDb::SetRawValue | BapDb::ExpandBits | BapDb::ExpandFunctions | BapDb::AddGroupEntries;
// What the values record and the summary read: names, texts, raw and physical values (no units, paths).
constexpr uint32_t TraceValuesRecordFlags = BapDb::ReportLengthErrors | BapDb::ReportStringTruncation |
                                            BapDb::SetNames | BapDb::SetSymbolText | BapDb::SetValueText |
                                            BapDb::SetPhysValue | BapDb::SetRawValue | BapDb::AddGroupEntries |
                                            BapDb::ExpandBits | BapDb::ExpandFunctions;
// What the CSV and SQLite outputs read: the values with their paths, units and value texts.
constexpr uint32_t TraceValueFlags = BapDb::ReportLengthErrors | BapDb::ReportStringTruncation |
                                     BapDb::SetNames | BapDb::SetSymbolText | BapDb::SetValueText |
                                     BapDb::SetPhysValue | BapDb::SetRawValue | BapDb::SetUnit |
                                     BapDb::SetPath | BapDb::AddGroupEntries | BapDb::ExpandBits |
                                     BapDb::ExpandFunctions;

struct TraceSettings {
    // CAN ids: IdsText when HaveIds ("0x66C,0x67C" or "all"; an empty text is refused), else Ids when
    // HaveIdList (an empty list is refused), else those of the id map, else every id (with a note).
    bool HaveIds = false;
    std::string IdsText;
    bool HaveIdList = false;
    std::vector<uint32_t> Ids;
    std::string IdMap;  // path of a 'NAME ID' file, or ""; a file without entries is refused
    // Header filter texts: numbers, or names with a description (a function name needs the LSG, an
    // OpCode name the LSG and the function); "" keeps every value.
    std::string Lsg, Fct, Op;
    std::vector<std::string> Buses;  // keep only the events of these interfaces; empty: every one
    // Time window in the log's seconds; events outside it are left out, reading stops after Stop.
    double Start = -std::numeric_limits<double>::infinity();
    double Stop = std::numeric_limits<double>::infinity();
    double Timeout = BapReassembler::DefaultTimeout;  // finite and >= 0; 0: never
    // Messages name the settings as the command's options ("--lsg") or as the module's keywords ("lsg").
    bool CommandSpelling = true;
    bool Decode = true;  // decode messages (with a description) into TraceEvent::Msg
    bool Plans = true;   // compile the decode plans for the values writers (TraceCatalog::Plan)
    uint32_t Flags = TraceRecordFlags;
    uint32_t MaxParams = 100000;
    // Show, for each LSG, the loaded version its unit announces in its first BAP_Config Status (or Reset,
    // HeartbeatStatus: the same parameters; protocol
    // version in bytes 0-1, LSG version in bytes 4-5), from that message on; messages before it decode
    // with the version in effect. The LSGs of FixedVersions (those a version filter names) keep theirs.
    // The description is changed during the run: decode on the run's thread only (Decode, TraceDecoder
    // objects made after the message).
    bool AutoVersion = false;
    std::vector<uint32_t> FixedVersions;
};

// The LSGs a version filter text names ("BapVersionFilter|1|id|PVMaj|PVMin|DFMaj|DFMin|..."): those keep
// their version under TraceSettings::AutoVersion.
BAPDB_EXT_API std::vector<uint32_t> VersionFilterLsgs(const std::string& text);

enum class TraceStatus {
    Ok,
    BadValue,   // a value out of its syntax or range (the command's usage error)
    Failed,     // a name the description does not have, an id map without entries
    FileError,  // a file that cannot be read
};

// What the description holds, read once: which operations it can decode and why not ("no function 16
// in LSG Audio", an LSG without catalog). Only read afterwards, so decoders on other threads may ask.
class BAPDB_EXT_API TraceCatalog {
  public:
    // plans: compile the decode plans of the described operations too (Plan() is null without).
    explicit TraceCatalog(Database& db, bool plans = true);
    ~TraceCatalog();
    TraceCatalog(const TraceCatalog&) = delete;
    TraceCatalog& operator=(const TraceCatalog&) = delete;

    // "" when the description describes the operation and has its catalog.
    std::string Undescribed(const BapHeader& header) const;
    // The visible LSG has no function catalog: its messages are not decoded.
    bool NoCatalog(uint32_t lsg) const;
    // "Audio (0x31)", or "" for an LSG the description lacks.
    std::string LsgLabel(uint32_t lsg) const;
    // The decode plan of an operation whose parameters all have fixed places (see Plan.h), with what the
    // values writers need; null when it has none.
    const TracePlan* Plan(const BapHeader& header) const;
    // Reads the description again (after its version filter changed).
    void Refresh(Database& db, bool plans = true);

  private:
    struct Impl;
    std::unique_ptr<Impl> Self;
};

// Decodes message events through message objects of its own, one per operation, made on first use. A
// message object stays valid until the next decode of the same operation or the decoder's end.
class BAPDB_EXT_API TraceDecoder {
  public:
    // With null db nothing is decoded; catalog may be null (then every operation the library can make
    // is decoded).
    TraceDecoder(Database* db, const TraceCatalog* catalog, uint32_t flags, uint32_t maxParams);
    ~TraceDecoder();
    TraceDecoder(const TraceDecoder&) = delete;
    TraceDecoder& operator=(const TraceDecoder&) = delete;

    // Fills event.Msg and event.Problem of a message event.
    void Decode(TraceEvent& event);

  private:
    struct Impl;
    std::unique_ptr<Impl> Self;
};

class BAPDB_EXT_API TraceRun {
  public:
    // db null: no description (raw messages; filters by number only).
    explicit TraceRun(Database* db);
    ~TraceRun();
    TraceRun(const TraceRun&) = delete;
    TraceRun& operator=(const TraceRun&) = delete;

    // Checks the settings, loads the id map (and resolves the description's message ids with it), and
    // resolves the header filter with the command's rules. On failure the error says why.
    TraceStatus Configure(const TraceSettings& settings, std::string& error);
    // Said to the user once configured: which ids are read when none were chosen, LSGs without catalog.
    const std::vector<std::string>& Notes() const;
    // Lines of the id map that were skipped (apart from the log's).
    const std::vector<CanLogProblem>& IdMapProblems() const;
    // The id map, which the description's network keeps as its message-id resolver: a host that uses the
    // description after the run keeps it alive (null without id map).
    std::shared_ptr<CanIdMap> IdMap() const;

    // The input: a log file ("-" for standard input), a reader, or frames pushed with Push.
    bool OpenFile(const std::string& path, CanLogFormat format, std::string& error);
    void UseReader(std::unique_ptr<CanLogReader> reader);
    CanLogReader* Reader() const;
    // The bus number of an interface name of pushed frames (names longer than 64 bytes are refused as
    // false).
    bool BusOf(const std::string& name, uint32_t& bus);

    // Reads up to maxFrames frames of the reader into the sink; false once the input has ended (then
    // Finish has run and sink.OnEnd been called; ReadError tells a failed read).
    bool Read(TraceSink& sink, size_t maxFrames = static_cast<size_t>(-1));
    // Reads the whole input.
    void Run(TraceSink& sink) {
        while (Read(sink)) {
        }
    }
    // Feeds one pushed frame, or one of the reader's.
    void Push(const CanFrame& frame, TraceSink& sink);
    // The input has ended: open transfers are reported as truncated at the end.
    void Finish(TraceSink& sink);
    // True once a frame after the time window was met: the host may stop giving frames.
    bool PastWindow() const;
    const std::string& ReadError() const;

    const TraceStats& Stats() const;
    const std::string& BusName(uint32_t bus) const;
    Database* Db() const;
    // The description's table (null without description); made by Configure.
    const TraceCatalog* Catalog() const;
    const TraceSettings& Settings() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> Self;
};

// Writers of the records every tool prints. Times to the microsecond ("0.669").
BAPDB_EXT_API void AppendTraceTime(std::string& out, double t);
// "t","bus","id" (,"extended":true),"ch" (,"ext_lsg"): the members a trace record starts with.
BAPDB_EXT_API void AppendTraceHead(std::string& out, const TraceOrigin& origin);
// The record of 'bapdb trace --json' (without newline): a decoded message (msg, decoded with the
// record's flags), a message the description cannot decode or a run without description (msg null:
// its payload in hex), or a break.
BAPDB_EXT_API void AppendEventJson(std::string& out, const TraceEvent& event, BapDb::IMsg* msg);
// The record of 'bapdb trace --values': {"t","bus","id","ch","lsg","fct","op","lsgName","fctName",
// "opName","values"} (msg decoded with TraceValueFlags; null gives names null and values {}); a break as
// in AppendEventJson.
BAPDB_EXT_API void AppendEventValues(std::string& out, const TraceEvent& event, BapDb::IMsg* msg);
// CSV in long form, one row per leaf value: t,bus,id,lsg,fct,op,path,value,unit,raw (RFC 4180 quoting).
BAPDB_EXT_API void AppendCsvHeader(std::string& out);
BAPDB_EXT_API void AppendEventCsv(std::string& out, const TraceEvent& event, BapDb::IMsg* msg);
// The stats: {"stats":{...}} or the text lines of the command's summary (db, when given, names LSGs).
BAPDB_EXT_API void AppendStatsJson(std::string& out, const TraceStats& stats);
BAPDB_EXT_API void AppendStatsText(std::string& out, const TraceStats& stats, Database* db);
// A JSON string of bytes taken as ISO-8859-1 (NUL and control characters escaped).
BAPDB_EXT_API void AppendJsonBytes(std::string& out, const char* data, size_t length);

// One leaf value of a decoded message, as the CSV and SQLite outputs store it.
struct TraceLeaf {
    const char* Path = "";
    bool HasRaw = false;
    int64_t Raw = 0;
    bool HasPhys = false;
    double Phys = 0;
    const char* Text = nullptr;  // enum, bit or function text, a string's characters; null for none
    const char* Unit = nullptr;
    bool Number() const { return HasPhys && !Text; }
};
// The leaves of a message decoded with TraceValueFlags, in payload order (error entries left out).
BAPDB_EXT_API void CollectLeaves(BapDb::IMsg* msg, std::vector<TraceLeaf>& leaves);
// The CSV rows of the leaves of a message event.
BAPDB_EXT_API void AppendCsvRows(std::string& out, const TraceEvent& event, const std::vector<TraceLeaf>& leaves);

// The same through the operation's decode plan, without a message object: false (nothing written) when
// the operation has no plan or the payload does not fill the plan's layout exactly; the caller then
// decodes. The output is that of the writers above (a test compares them over a generated description).
BAPDB_EXT_API bool AppendPlanValues(std::string& out, const TraceEvent& event, const TraceCatalog& catalog);
BAPDB_EXT_API bool CollectPlanLeaves(const TraceEvent& event, const TraceCatalog& catalog,
                                     std::vector<TraceLeaf>& leaves);

// The summary: per LSG and function, the count of each OpCode, first and last time, the last values and
// the broken transfers. A sink; decode with TraceValueFlags for the values.
class BAPDB_EXT_API TraceSummary final : public TraceSink {
  public:
    explicit TraceSummary(Database* db);
    ~TraceSummary();
    void OnEvent(const TraceEvent& event) override;
    void AppendText(std::string& out) const;
    void AppendJson(std::string& out) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> Self;
};

}  // namespace Ext
}  // namespace BapDb

#endif
