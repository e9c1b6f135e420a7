// bapdb trace: a CAN log (or a live bus through a pipe) into decoded BAP messages through the trace core.
// The core reads, reassembles, filters and counts on the main thread in log order; decoding runs there
// too, or with --jobs N on N worker threads (TracePool.cpp), the output kept in input order.
#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <thread>

#include "Commands.h"
#include "Output.h"
#include "TraceCommand.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/TraceSqlite.h"
#include "bapdb/BapDb.h"

namespace Cli {

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

void AppendUnsigned(std::string& out, uint64_t value) { out += std::to_string(value); }

// Anything but a regular file counts as live, such as a pipe or a device. For "-" it is descriptor
// 0 that is tested, so a log redirected with < is not live. A named path that cannot be examined
// is not live, while a failing test of standard input counts as live.
bool IsLive(const std::string& input) {
    struct stat st;
    if (input == "-") return fstat(0, &st) != 0 || !S_ISREG(st.st_mode);
    return stat(input.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The log as messages name it.
std::string InputName(const TraceOptions& o) { return o.Input == "-" ? "standard input" : o.Input; }

// Returns null when there is nothing to read from; both callers then end with ExitFailure. The
// caller owns the reader and must keep problems alive while reading, since the handler counts into
// it.
std::unique_ptr<CanLogReader> OpenInput(const TraceOptions& o, CanLogFormat format, uint64_t& problems) {
    if (o.Input == "-" && StandardInputClosed()) return nullptr;
    std::string error;
    std::unique_ptr<CanLogReader> reader = CanLogReader::OpenFile(o.Input, format, error);
    if (!reader) {
        // The reader's message names the file already.
        Error(o.Input == "-" ? "standard input: " + error : error);
        return nullptr;
    }
    const std::string name = InputName(o);
    // The name is copied into the handler, because this function's local is gone when lines are
    // read; the counter is held by reference. With 25 skipped lines there are 20 messages, one
    // notice at the 21st, and silence for the other 4.
    reader->SetProblemHandler([name, &problems](const CanLogProblem& p) {
        // Every skipped line counts; the first ones are told.
        if (++problems <= 20)
            Error(name + ": " + (p.Line ? p.Position() + ": " : "") + p.Text);
        else if (problems == 21)
            Error(name + ": more lines skipped; the summary counts them");
    });
    return reader;
}

// A log that gave no frame at all is a failure whatever the reason (the wrong --format refuses every line);
// skipped lines among frames are only counted.
bool NoFrames(const TraceOptions& o, uint64_t frames, uint64_t skipped) {
    // One frame is enough to pass, however many lines were skipped. True means the message has
    // been printed and the caller should fail.
    if (frames > 0) return false;
    Error(
        InputName(o) + ": no CAN frame in the log" +
        (skipped ? "; all its " + std::to_string(skipped) + " lines were skipped (is --format right?)" : ""));
    return true;
}

// Lists the CAN ids of a log with what was seen on them. It needs no description and so runs
// without a Session; only the reader and the scan are involved.
int RunScan(const TraceOptions& o, CanLogFormat format) {
    uint64_t problems = 0;
    std::unique_ptr<CanLogReader> reader = OpenInput(o, format, problems);
    if (!reader) return ExitFailure;
    BapScan scan;
    scan.SetTimeout(o.Timeout);
    CatchInterrupt();
    CanFrame frame;
    uint64_t frames = 0;
    // The interrupt is tested before Next, so after Ctrl-C no further read is started. Finish
    // still runs, and the listing covers the frames read up to then.
    while (!Interrupted() && reader->Next(frame)) {
        scan.Push(frame);
        ++frames;
    }
    scan.Finish();
    std::string out;
    if (!o.Json) out += "bus   id        frames  single  transfers  breaks  BAP  LSGs\n";
    for (const BapScanEntry& e : scan.Entries()) {
        // The entries carry a bus number and the reader knows the name, so the reader has to live
        // on after the last frame.
        const std::string& bus = reader->BusName(e.Bus);
        std::vector<uint32_t> lsgs = e.Lsgs();
        // One JSON object per line, without a header or an enclosing array. Ids are decimal here
        // and hexadecimal in the table: 0x6B2 is written as 1714.
        if (o.Json) {
            out += "{\"bus\":";
            AppendJsonString(out, bus.c_str());
            out += ",\"id\":";
            AppendUnsigned(out, e.CanId);
            if (e.Extended) out += ",\"extended\":true";
            out += ",\"frames\":";
            AppendUnsigned(out, e.Frames);
            out += ",\"single\":";
            AppendUnsigned(out, e.SingleFrames);
            out += ",\"transfers\":";
            AppendUnsigned(out, e.Transfers);
            out += ",\"breaks\":";
            AppendUnsigned(out, e.Breaks);
            out += ",\"lsgs\":[";
            for (size_t i = 0; i < lsgs.size(); ++i) {
                if (i) out += ',';
                AppendUnsigned(out, lsgs[i]);
            }
            out += "],\"bap\":";
            out += e.LooksLikeBap ? "true" : "false";
            out += "}\n";
            continue;
        }
        char buffer[160];
        // Both formats take the same arguments and keep the columns aligned: 8 digits and 1 blank
        // for an extended id, 3 digits and 6 blanks for a standard one, 9 characters either way.
        std::snprintf(
            buffer, sizeof buffer,
            e.Extended ? "%-5s %08X %7llu %7llu %10llu %7llu  %-3s "
                       : "%-5s %03X      %7llu %7llu %10llu %7llu  %-3s ",
            Show(bus).c_str(), static_cast<unsigned>(e.CanId), static_cast<unsigned long long>(e.Frames),
            static_cast<unsigned long long>(e.SingleFrames), static_cast<unsigned long long>(e.Transfers),
            static_cast<unsigned long long>(e.Breaks), e.LooksLikeBap ? "yes" : "no");
        out += buffer;
        // The LSGs are appended one by one, so their number is not bound by the size of the
        // buffer; 1 and 10 give "0x01,0x0A".
        for (size_t i = 0; i < lsgs.size(); ++i) {
            std::snprintf(buffer, sizeof buffer, i ? ",0x%02X" : "0x%02X", lsgs[i]);
            out += buffer;
        }
        out += '\n';
    }
    Print(out);
    const BapScanOverflow& beyond = scan.Overflow();
    if (beyond.Frames > 0)
        Error("ids beyond the limit of " + std::to_string(BapScan::MaxIds) + ": " +
              (beyond.IdsAtLeast ? "at least " : "") + std::to_string(beyond.Ids) + " (" +
              std::to_string(beyond.Frames) + " frames), not listed");
    // What was scanned before the read error has been printed already. The result of FinishOutput
    // is not needed, as the status is a failure in any case.
    if (!reader->ReadError().empty()) {
        Error(InputName(o) + ": " + reader->ReadError());
        FinishOutput();
        return ExitFailure;
    }
    if (!FinishOutput()) return ExitFailure;
    // Tested before NoFrames, so that stopping a quiet bus with Ctrl-C is not reported as a log
    // without frames.
    if (Interrupted()) return ExitInterrupted;
    return NoFrames(o, frames, reader->ProblemCount()) ? ExitFailure : 0;
}

// Receives the core's events in log order and formats them here or through the workers.
class CommandSink : public TraceSink {
  public:
    // RunTrace passes exactly one of formatter and pool, the other is null. The sink owns none of
    // the three, so they must outlive it.
    CommandSink(EventFormatter* formatter, TracePool* pool, TraceOutput& out)
        : Formatter(formatter), Pool(pool), Out(out) {}
    // With a pool the event is handed over and this returns; the text is made elsewhere. Without
    // one it is formatted at once, and Done() follows when the record's text is complete.
    void OnEvent(const TraceEvent& e) override {
        if (Pool) {
            Pool->Add(e);
            return;
        }
        Event = e;
        Formatter->Append(Out.Text(), Event);
        Out.Done();
    }

  private:
    EventFormatter* Formatter;
    TracePool* Pool;
    TraceOutput& Out;
    TraceEvent Event;
};

// A bad option value is a usage error; other statuses from the core are plain failures.
int Status(TraceStatus status) { return status == TraceStatus::BadValue ? ExitUsage : ExitFailure; }

// Checks the options, loads the description, configures the core, opens the outputs and the log,
// reads, then reports. The option checks come first so that a usage error costs no loading and
// touches no file.
int RunTrace(const TraceOptions& o) {
    CanLogFormat format = CanLogFormat::Auto;
    if (!ParseCanLogFormat(o.Format, format)) {
        Error("unknown log format '" + o.Format + "' (" + Ext::CanLogFormatList() + ")");
        return ExitUsage;
    }
    // These two modes do no decoding with a description, so given files are refused, not ignored.
    // With both options set, the message names --raw.
    if ((o.Raw || o.Scan) && !o.Load.Files.empty()) {
        Error(std::string(o.Raw ? "--raw" : "--scan") + " reads no description; leave out the files");
        return ExitUsage;
    }
    if (o.AutoVersion && o.Jobs > 1) {
        Error("--auto-version decodes on one thread: leave out --jobs");
        return ExitUsage;
    }
    if (o.Jobs < 1 || o.Jobs > 256) {
        Error("--jobs takes 1 to 256");
        return ExitUsage;
    }
    // Leaves here, after the checks that apply to a scan as well and before any description is
    // loaded.
    if (o.Scan) return RunScan(o, format);

    std::unique_ptr<Session> session;
    if (!o.Raw) {
        session.reset(new Session);
        if (!session->Load(o.Load)) return session->LoadFailure();
    }
    // Null with --raw, and passed on as null to the core, the summary and the formatters. It
    // points into session, which is declared before its users and so is destroyed after them.
    Database* db = session ? &session->Db : nullptr;
    TraceRun run(db);
    std::string error;
    TraceStatus status = run.Configure(o.Settings(), error);
    // Printed before the status is tested, so the faulty lines of the id map are told whether or
    // not Configure succeeded.
    for (const CanLogProblem& p : run.IdMapProblems())
        Error(o.IdMap + ": line " + std::to_string(p.Line) + ": " + p.Text);
    if (status != TraceStatus::Ok) {
        Error(error);
        return Status(status);
    }
    std::unique_ptr<TraceSqlite> database;
    if (o.Mode() == TraceMode::Sqlite) {
        database.reset(new TraceSqlite);
        // Opened before the log, so a database that cannot be used ends the command before any
        // input is read.
        if (!database->Open(o.Sqlite, o.Append, db, error)) {
            Error(error);
            return ExitFailure;
        }
    }

    uint64_t problems = 0;
    std::unique_ptr<CanLogReader> reader = OpenInput(o, format, problems);
    if (!reader) return ExitFailure;
    if (database) {
        database->Decode(db, run.Catalog());
        // Has to come before the reader is moved into run below, since its format is asked for
        // here.
        database->BeginFile(o.Input, CanLogFormatName(reader->Format()));
    }
    run.UseReader(std::move(reader));
    // Remembers how many notes are printed now; those added while reading follow at the end. With
    // 2 now and 5 then, indexes 2 to 4 are still to be told.
    size_t notes = run.Notes().size();
    for (const std::string& note : run.Notes()) Error(note);

    TraceOutput out(IsLive(o.Input));
    const TraceMode mode = o.Mode();
    std::unique_ptr<EventFormatter> single;
    std::unique_ptr<TracePool> pool;
    TraceSummary summary(db);
    if (mode == TraceMode::Csv) {
#ifdef _WIN32
        // The rows end in CR LF already: text mode would double the CR.
        std::fflush(stdout);
        // The flush above comes first so that text already buffered is written in the old mode.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        AppendCsvHeader(out.Text());
    }
    // After Ctrl-C or a failed write, the record being written is finished and the summary follows.
    CatchInterrupt();
    // Both conditions are tested between two calls of Read, so either one ends the loop without
    // cutting a call short. Read returning false ends it too.
    auto read = [&](TraceSink& sink) {
        while (!Interrupted() && !OutputBroken() && run.Read(sink, 1)) {
        }
    };
    if (mode == TraceMode::Summary) {
        read(summary);
    } else if (mode == TraceMode::Sqlite) {
        read(*database);
    } else {
        // One job formats on this thread, more go through the pool. Finish must run before out is
        // used again below, or records still in work could be missing or out of place.
        if (o.Jobs > 1)
            pool.reset(new TracePool(o, db, run.Catalog(), out));
        else
            single.reset(new EventFormatter(o, db, run.Catalog()));
        CommandSink sink(single.get(), pool.get(), out);
        read(sink);
        if (pool) pool->Finish();
    }
    bool failed = false;
    // A failed close is kept in failed instead of returned, so the statistics are still printed
    // before the command ends with a failure.
    if (database && !database->Close(error)) {
        Error(error);
        failed = true;
    }
    if (mode == TraceMode::Summary) {
        if (o.Json)
            summary.AppendJson(out.Text());
        else
            summary.AppendText(out.Text());
    }
    bool readFailed = !run.ReadError().empty();
    std::string stats;
    // JSON statistics need both options. Without --stats they go to standard error, as text even
    // with --json.
    if (o.Json && o.Stats) {
        AppendStatsJson(stats, run.Stats());
        stats += '\n';
    } else {
        AppendStatsText(stats, run.Stats(), db);
    }
    if (o.Stats) out.Text() += stats;
    // The records, summary and any statistics are written out before the remaining notes and
    // errors are printed.
    out.Write();
    for (size_t i = notes; i < run.Notes().size(); ++i) Error(run.Notes()[i]);
    if (!o.Stats) PrintError(stats);
    if (readFailed) Error(InputName(o) + ": " + run.ReadError());
    // The order sets which status wins: failed output before an interrupt, an interrupt before an
    // empty log or an earlier failure.
    if (!FinishOutput()) return ExitFailure;
    if (Interrupted()) return ExitInterrupted;
    // After a read error the missing frames are already explained, so NoFrames is not asked.
    if (!readFailed && NoFrames(o, run.Stats().Transport.Frames, run.Stats().SkippedLines))
        return ExitFailure;
    return failed || readFailed || (session && session->Failed()) ? ExitFailure : 0;
}

std::function<int()> SetupTrace(CLI::App& app) {
    auto options = std::make_shared<TraceOptions>();
    AddTraceOptions(app, *options);
    return [options] {
        // More workers than cores only cost memory (each holds message objects and batches).
        const unsigned cores = std::thread::hardware_concurrency();
        // Done when the command runs, as the value is not parsed before. On 8 cores, 16 jobs
        // become 8, while 300 is left alone so that RunTrace can refuse it. A core count of 0
        // means unknown and changes nothing.
        if (cores > 0 && options->Jobs > cores && options->Jobs <= 256) options->Jobs = cores;
        return RunTrace(*options);
    };
}

}  // namespace

// The usage shows two forms because --raw and --scan take no CONFIG: RunTrace refuses files with
// them, and without them Session::Load refuses to go on with none.
const Command TraceCommand = {
    "trace", "decode the BAP messages of a CAN log or a live bus",
    "usage: bapdb trace [options] CONFIG [CATALOG...] [--input LOG] | trace --raw|--scan [options] [--input "
    "LOG]",
    "Reads a CAN log (candump -L, candump's screen format, crtd, asc, python-can CSV or BLF, told from the "
    "content; gzip-compressed too) from --input or standard input, reassembles the BAP messages of the "
    "chosen CAN ids and decodes them. Which ids: --ids, else those of --id-map, else every id. One record "
    "per message (time, interface, CAN id, channel, then the decoded message) and per broken transfer; with "
    "--json the fields t, bus, id, ch, lsg, fct, op, len, data, entries (ext_lsg where the id map and the "
    "description give one), or t, bus, id, ch, error, received, len. From a pipe, each message is printed as "
    "soon as its last frame has arrived. A summary follows on standard error (--stats: on standard output).",
    &SetupTrace};

}  // namespace Cli
