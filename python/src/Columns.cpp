// bapdb._bapdb.LogColumns: one log through the trace core into column arrays (numpy), the partitions of
// bapdb.dask. The log is read and decoded without the GIL into plain vectors; only the arrays and the
// distinct strings are made as Python objects at the end, so a partition costs no Python per row.
//
// Several threads (a threaded Dask worker) may read logs over one LogColumns at once: a run configures
// (which may hand the description an id map) under the exclusive lock and decodes under the shared one.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Database.h"
#include "bapdb-ext/Plan.h"
#include "bapdb-ext/Trace.h"

namespace BapPy {

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Real indexes start at 0, so -1 can't clash with a string; Column turns it into None.
constexpr int32_t NoText = -1;

// What one operation gives every row: its names, and its plan when the values can come from it.
struct OpTable {
    bool Named = false;  // the names were read (from the first message object of the operation)
    std::string LsgName, FctName, OpName;
    bool HaveNames = false;  // the description can make a message: names are not null
    std::shared_ptr<const DecodePlan> Plan;  // null: decode through message objects
    std::vector<std::string> Paths;          // by plan leaf
    std::vector<uint8_t> Row;                // by plan leaf: 1 for a value row (not a record, not a field of bits)
};

// Distinct strings of a partition, each made once as a Python str.
class Strings {
  public:
    // Returns the position of the text in List, adding it only when it is new: "a", "b", "a" give
    // 0, 1, 0. Key is a reused buffer, so looking up a known string needs no fresh std::string.
    int32_t Add(const char* text, size_t length) {
        Key.assign(text, length);
        auto found = Index.find(Key);
        if (found != Index.end()) return found->second;
        int32_t i = static_cast<int32_t>(List.size());
        List.push_back(Key);
        Index.emplace(Key, i);
        return i;
    }
    int32_t Add(const std::string& text) { return Add(text.data(), text.size()); }
    // A null pointer becomes NoText and so None in Python, while an empty text is a string like
    // others and gets an index.
    int32_t Add(const char* text) { return text ? Add(text, std::strlen(text)) : NoText; }

    // The column of the indexes as an object array (None for NoText). With the GIL.
    py::array Column(const std::vector<int32_t>& rows) {
        // Made trails List and is topped up here, so a later Column call on the same Strings
        // reuses the str objects and makes only those added since.
        for (size_t i = Made.size(); i < List.size(); ++i) Made.push_back(Text(List[i]));
        py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows.size())});
        PyObject** cells = reinterpret_cast<PyObject**>(out.mutable_data());
        for (size_t r = 0; r < rows.size(); ++r) {
            PyObject* o = rows[r] == NoText ? Py_None : Made[static_cast<size_t>(rows[r])].ptr();
            // Each cell owns a reference of its own, taken before the old content is dropped. The
            // XDECREF accepts a cell that is still null.
            Py_INCREF(o);
            Py_XDECREF(cells[r]);
            cells[r] = o;
        }
        return out;
    }

  private:
    std::string Key;
    std::unordered_map<std::string, int32_t> Index;
    std::vector<std::string> List;
    std::vector<py::object> Made;
};

// Copies a vector into a new numpy array and frees the vector at once, so that a large partition
// isn't held twice column by column. The vector is empty afterwards: a column can be handed out
// only once.
template <typename T>
py::array Array(std::vector<T>& values) {
    py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(T));
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<T>().swap(values);
    return std::move(out);
}

// Chooses which vectors the sink fills and which columns Put hands out; both must treat a kind
// alike.
enum class What { Messages, Values, Breaks, Summary };

// The columns every row starts with.
struct HeadColumns {
    std::vector<double> Time;
    std::vector<int32_t> Bus;
    std::vector<uint32_t> Id;
    std::vector<int8_t> Ch;
    std::vector<int16_t> Lsg, Fct, Op;

    // Pushes one cell onto each head column. The caller must push its own columns for the same row
    // in the same step, since only the position ties the cells of a row together.
    void Add(const TraceEvent& e, int32_t bus) {
        Time.push_back(e.Origin.HasTime ? e.Origin.Time : NaN);
        Bus.push_back(bus);
        Id.push_back(e.Origin.CanId);
        // Any negative channel becomes -1, the mark for "no channel" in the int8 column.
        Ch.push_back(static_cast<int8_t>(e.Origin.Channel < 0 ? -1 : e.Origin.Channel));
        // A break can come without a header; the three ids are then -1, which is why these columns
        // are signed.
        Lsg.push_back(static_cast<int16_t>(e.HasHeader ? e.Header.Lsg : -1));
        Fct.push_back(static_cast<int16_t>(e.HasHeader ? e.Header.Fct : -1));
        Op.push_back(static_cast<int16_t>(e.HasHeader ? e.Header.OpCode : -1));
    }
    // Empties the vectors as it goes. The strings must be the ones that gave the bus indexes, or
    // the indexes would point at other texts.
    void Put(py::dict& out, Strings& strings) {
        out["t"] = Array(Time);
        out["bus"] = strings.Column(Bus);
        out["id"] = Array(Id);
        out["ch"] = Array(Ch);
        out["lsg"] = Array(Lsg);
        out["fct"] = Array(Fct);
        out["op"] = Array(Op);
    }
};

// One group of the summary. The ids stay -1 for events without a header, and the times stay NaN
// until a message with a time arrives. Table points into the tables of LogColumns and isn't owned
// here.
struct SummaryRow {
    int16_t Lsg = -1, Fct = -1, Op = -1;
    const OpTable* Table = nullptr;
    uint64_t Count = 0, Breaks = 0;
    double First = NaN, Last = NaN;
};

class LogColumns;

// Collects the events of one run into plain vectors, with texts held as indexes into Distinct. It
// makes no Python object, so it can work without the GIL. Each Read builds its own sink, so these
// vectors need no lock; what threads share is reached through Owner.
class ColumnSink : public TraceSink {
  public:
    ColumnSink(LogColumns& owner, Database& db, const TraceCatalog* catalog, What what, bool plans)
        : Owner(owner),
          Db(db),
          Wanted(what),
          UsePlans(plans),
          Decoder(new TraceDecoder(&db, catalog, TraceValueFlags, 100000)) {}

    void OnEvent(const TraceEvent& event) override;

    LogColumns& Owner;
    Database& Db;
    What Wanted;
    bool UsePlans;
    std::unique_ptr<TraceDecoder> Decoder;  // dropped with the run: its message objects go under the lock
    Strings Distinct;
    HeadColumns Head;
    // messages
    std::vector<int32_t> LsgName, FctName, OpName;
    std::vector<uint32_t> Len;
    // The payloads of all message rows end to end. DataEnd holds where each one stops: payloads of
    // 3 and 2 bytes give 3 and 5, and a row starts where the one before it ended.
    std::vector<uint8_t> Bytes;
    std::vector<size_t> DataEnd;
    // values
    std::vector<int32_t> Path, ValueText, Unit;
    std::vector<double> Value;
    std::vector<int64_t> Raw;
    // Tells a missing raw value from a real 0 in Raw. Bytes rather than vector<bool>, as Put reads
    // this memory as an array of bool.
    std::vector<uint8_t> RawMissing;
    // breaks
    std::vector<int32_t> Error;
    std::vector<uint32_t> Received, Announced;
    // summary, by (LSG, function, OpCode), and -1 for breaks without a header
    std::unordered_map<int32_t, SummaryRow> Summary;
    // Messages decoded through a plan rather than a message object; reported as plan_messages.
    uint64_t PlanMessages = 0;

  private:
    // Leaves and PlanValues are work buffers kept between messages to spare an allocation for each
    // one.
    std::vector<TraceLeaf> Leaves;
    std::vector<PlanValue> PlanValues;

    void AddValues(TraceEvent& event, const OpTable& table, int32_t bus);
};

// Holds what outlasts a single log: the database, the last id map and the tables of operations
// already met. A table made for one partition thus serves the following ones, on whichever thread
// they run.
class LogColumns {
  public:
    explicit LogColumns(DatabaseObject& db) : SharedCore(db.Shared()) {}

    // Checks the arguments with the GIL, reads and decodes without it, then takes it back to build
    // the result. A wrong argument or setting raises; a failure of the log itself comes back under
    // "error", next to the columns and stats gathered so far.
    py::dict Read(const std::string& path, const std::string& whatText, const TraceSettings& given,
                  const std::string& format, bool plans) {
        What what;
        if (whatText == "messages")
            what = What::Messages;
        else if (whatText == "values")
            what = What::Values;
        else if (whatText == "breaks")
            what = What::Breaks;
        else if (whatText == "summary")
            what = What::Summary;
        else
            throw py::value_error("what must be 'values', 'messages' or 'breaks', not '" + whatText + "'");
        CanLogFormat logFormat = CanLogFormat::Auto;
        if (!ParseCanLogFormat(format, logFormat)) throw py::value_error("unknown log format '" + format + "'");
        if (SharedCore->Closed) throw py::value_error("the database is closed");

        // A copy, because the next lines override fields whatever the caller set. Flags must equal
        // those given to the sink's own decoder.
        TraceSettings settings = given;
        settings.CommandSpelling = false;
        settings.Decode = false;  // the sink decodes: through plans where it can
        settings.Flags = TraceValueFlags;
        std::string error;  // a failure of this log: handed back, the caller raises or reports it
        py::dict out;
        // The sink, stats and problems are declared outside the block below because they are
        // turned into Python objects after the run and its locks are gone.
        std::unique_ptr<ColumnSink> sink;
        TraceStats stats;
        std::vector<CanLogProblem> problems;
        std::string badValue;  // a setting refused: the same for every log, raised
        {
            // From here to the end of the block nothing may touch a Python object; that's why
            // failures are kept as plain strings.
            py::gil_scoped_release release;
            TraceRun run(&SharedCore->Db);
            {
                std::unique_lock<std::shared_mutex> exclusive(Lock);
                // The core has a lock of its own, taken after Lock. False tells the guard that the
                // GIL is already released, so it must not release it again while waiting.
                Core::Guard guard(*SharedCore, false);
                std::string why;
                TraceStatus status = run.Configure(settings, why);
                // A file error belongs to this log and is handed back; other refusals concern the
                // settings and are raised below.
                if (status == TraceStatus::FileError) {
                    error = why;
                } else if (status != TraceStatus::Ok) {
                    badValue = why;
                }
                // The network keeps asking the id map it was given last.
                if (run.IdMap()) IdMap = run.IdMap();
            }
            // Readers share this lock and decode side by side, while a thread that wants to
            // configure waits until they are done.
            std::shared_lock<std::shared_mutex> shared(Lock);
            // Only makes the steps below skip the log; the text is never seen, as badValue is
            // thrown before error is used.
            if (!badValue.empty()) error = "-";
            // OpenFile may fail without giving a reason; the second test keeps a reason it did
            // give and fills in a general one otherwise.
            if (error.empty() && !run.OpenFile(path, logFormat, error) && error.empty())
                error = "cannot be read";
            if (error.empty()) {
                sink.reset(new ColumnSink(*this, SharedCore->Db, run.Catalog(), what, plans));
                run.Run(*sink);
                // A read error goes first, as it explains an empty result better than "no CAN
                // frame". Rows gathered before the error stay in the sink and are still returned.
                // The two other texts tell an empty log from one whose lines were all skipped.
                if (!run.ReadError().empty())
                    error = run.ReadError();
                else if (run.Stats().Transport.Frames == 0 && run.Stats().SkippedLines == 0)
                    error = "no CAN frame in the log";
                else if (run.Stats().Transport.Frames == 0)
                    error = "no CAN frame in the log (no line could be read)";
                stats = run.Stats();
                if (run.Reader()) problems = run.Reader()->Problems();
                // Dropped while the shared lock is still held; Put needs only the vectors and the
                // tables.
                sink->Decoder.reset();
            }
        }
        if (!badValue.empty()) throw py::value_error(badValue);
        // Names the file unless the text already starts with it: "cannot be read" for a.log
        // becomes "a.log: cannot be read".
        if (!error.empty() && error.compare(0, path.size(), path) != 0) error = path + ": " + error;
        out["error"] = error.empty() ? py::none() : Text(error);
        py::dict columns;
        // Without a sink the log was never opened for decoding, and "columns" is an empty dict.
        // Put empties most vectors, so it can run only once per sink.
        if (sink) Put(*sink, columns);
        out["columns"] = columns;
        py::dict s;
        s["frames"] = stats.Transport.Frames;
        s["messages"] = stats.Messages;
        s["records"] = stats.Records;
        s["broken"] = stats.Broken();
        s["skipped_lines"] = stats.SkippedLines;
        s["plan_messages"] = sink ? sink->PlanMessages : 0;
        out["stats"] = s;
        py::list p;
        for (const CanLogProblem& problem : problems) p.append(py::make_tuple(problem.Line, Text(problem.Text)));
        out["problems"] = p;
        return out;
    }

    // The table of an operation; made on first use by any thread (under the shared lock).
    const OpTable& Table(const TraceEvent& event, TraceDecoder& decoder) {
        // LSG above bit 16, function in bits 8 to 15, OpCode in the low byte: 0x10, 0x05 and 0x03
        // give 0x100503.
        int32_t key = (event.Header.Lsg << 16) | (event.Header.Fct << 8) | event.Header.OpCode;
        {
            // Held for the lookup only. The reference stays good after unlocking because tables
            // live behind unique_ptr and are not removed while this object lives.
            std::lock_guard<std::mutex> lock(TablesLock);
            auto found = Tables.find(key);
            if (found != Tables.end()) return *found->second;
        }
        auto table = std::make_unique<OpTable>();
        // Decoding fills Msg, so a copy is used and the caller's event stays untouched. If no
        // message comes out, the table is still stored, without names and without a plan.
        TraceEvent copy = event;
        decoder.Decode(copy);
        if (copy.Msg) {
            table->HaveNames = true;
            const char* n = copy.Msg->GetLsgName();
            table->LsgName = n ? n : "";
            n = copy.Msg->GetFctName();
            table->FctName = n ? n : "";
            n = copy.Msg->GetOpName();
            table->OpName = n ? n : "";
        }
        table->Named = true;
        if (copy.Msg) MakePlan(*table, event.Header);
        std::lock_guard<std::mutex> lock(TablesLock);
        // Two threads may have built the same table meanwhile. The first one stored wins and the
        // other is thrown away, so a reference already given out stays valid.
        auto& slot = Tables[key];
        if (!slot) slot = std::move(table);
        return *slot;
    }

  private:
    std::shared_ptr<Core> SharedCore;
    std::shared_mutex Lock;
    // Keeps the last id map alive after the run that loaded it has ended.
    std::shared_ptr<CanIdMap> IdMap;
    // Needed besides Lock, because threads that hold Lock shared may add tables at the same time.
    std::mutex TablesLock;
    std::unordered_map<int32_t, std::unique_ptr<OpTable>> Tables;

    // Works out paths and row marks for each leaf of the plan. Plan is set last: any early return
    // leaves it null, and AddValues then decodes through message objects.
    void MakePlan(OpTable& table, const BapHeader& h) {
        std::shared_ptr<const DecodePlan> plan = SharedCore->Db.Plan(h.Lsg, h.Fct, h.OpCode);
        if (!plan || !plan->Complete() || plan->Leaves().empty()) return;
        const std::vector<PlanLeaf>& leaves = plan->Leaves();
        table.Paths.resize(leaves.size());
        table.Row.assign(leaves.size(), 1);
        for (size_t i = 0; i < leaves.size(); ++i) {
            const PlanLeaf& leaf = leaves[i];
            // Paths are built in one pass, so a parent must come before its children.
            if (leaf.Parent >= static_cast<int32_t>(i)) return;  // not in payload order: leave it to messages
            // A leaf "X" below a leaf "Pos" gets the path "Pos.X"; a leaf without a parent keeps
            // its bare name.
            table.Paths[i] = leaf.Parent < 0 ? leaf.Name : table.Paths[static_cast<size_t>(leaf.Parent)] + "." + leaf.Name;
            if (leaf.Kind == EntryRecord) table.Row[i] = 0;
            // A leaf with children gives no row itself; its children give them.
            if (leaf.Parent >= 0) table.Row[static_cast<size_t>(leaf.Parent)] = 0;
        }
        table.Plan = plan;
    }

    // Turns the sink's vectors into arrays and needs the GIL. Indexes are resolved against the
    // same Distinct that made them.
    void Put(ColumnSink& sink, py::dict& out) {
        if (sink.Wanted == What::Summary) {
            std::vector<int16_t> lsg, fct, op;
            std::vector<int32_t> lsgName, fctName, opName;
            std::vector<int64_t> count, breaks;
            std::vector<double> first, last;
            // The rows come in the order of the hash map, which is not sorted; a caller that needs
            // an order must sort.
            for (auto& entry : sink.Summary) {
                const SummaryRow& r = entry.second;
                lsg.push_back(r.Lsg);
                fct.push_back(r.Fct);
                op.push_back(r.Op);
                // A group that saw only breaks has no table, and its names become None, as do
                // empty names.
                bool named = r.Table && r.Table->HaveNames;
                lsgName.push_back(named && !r.Table->LsgName.empty() ? sink.Distinct.Add(r.Table->LsgName)
                                                                     : NoText);
                fctName.push_back(named && !r.Table->FctName.empty() ? sink.Distinct.Add(r.Table->FctName)
                                                                     : NoText);
                opName.push_back(named && !r.Table->OpName.empty() ? sink.Distinct.Add(r.Table->OpName)
                                                                   : NoText);
                count.push_back(static_cast<int64_t>(r.Count));
                breaks.push_back(static_cast<int64_t>(r.Breaks));
                first.push_back(r.First);
                last.push_back(r.Last);
            }
            out["lsg"] = Array(lsg);
            out["fct"] = Array(fct);
            out["op"] = Array(op);
            out["lsgName"] = sink.Distinct.Column(lsgName);
            out["fctName"] = sink.Distinct.Column(fctName);
            out["opName"] = sink.Distinct.Column(opName);
            out["count"] = Array(count);
            out["first_t"] = Array(first);
            out["last_t"] = Array(last);
            out["breaks"] = Array(breaks);
            return;
        }
        sink.Head.Put(out, sink.Distinct);
        if (sink.Wanted == What::Messages) {
            out["lsgName"] = sink.Distinct.Column(sink.LsgName);
            out["fctName"] = sink.Distinct.Column(sink.FctName);
            out["opName"] = sink.Distinct.Column(sink.OpName);
            out["len"] = Array(sink.Len);
            py::array data(py::dtype("O"),
                           std::vector<py::ssize_t>{static_cast<py::ssize_t>(sink.DataEnd.size())});
            PyObject** cells = reinterpret_cast<PyObject**>(data.mutable_data());
            // Cuts Bytes back into rows: with ends 3 and 5 the first row takes bytes 0 to 2 and
            // the second 3 and 4.
            size_t begin = 0;
            for (size_t r = 0; r < sink.DataEnd.size(); ++r) {
                PyObject* b =
                    PyBytes_FromStringAndSize(reinterpret_cast<const char*>(sink.Bytes.data()) + begin,
                                              static_cast<Py_ssize_t>(sink.DataEnd[r] - begin));
                // Cells filled so far belong to the array, which releases them when the exception
                // unwinds.
                if (!b) throw py::error_already_set();
                Py_XDECREF(cells[r]);
                cells[r] = b;
                begin = sink.DataEnd[r];
            }
            out["data"] = data;
        } else if (sink.Wanted == What::Values) {
            out["path"] = sink.Distinct.Column(sink.Path);
            out["value"] = Array(sink.Value);
            out["text"] = sink.Distinct.Column(sink.ValueText);
            out["unit"] = sink.Distinct.Column(sink.Unit);
            out["raw"] = Array(sink.Raw);
            // Given no owner object, the array copies the bytes, so it doesn't depend on the sink.
            // The vector holds only 0 and 1, which read as bool.
            out["raw_missing"] = py::array_t<bool>(static_cast<py::ssize_t>(sink.RawMissing.size()),
                                                   reinterpret_cast<const bool*>(sink.RawMissing.data()));
        } else {
            out["error"] = sink.Distinct.Column(sink.Error);
            out["received"] = Array(sink.Received);
            out["len"] = Array(sink.Announced);
        }
    }
};

// Called for each event while Run reads the log, without the GIL. A summary only counts; otherwise
// breaks and complete messages go to separate kinds of row, and an event of the unwanted kind is
// dropped before any decoding.
void ColumnSink::OnEvent(const TraceEvent& constEvent) {
    TraceEvent& event = const_cast<TraceEvent&>(constEvent);  // the decoder fills Msg of this event
    if (Wanted == What::Summary) {
        int32_t key = event.HasHeader ? (event.Header.Lsg << 16) | (event.Header.Fct << 8) | event.Header.OpCode : -1;
        SummaryRow& row = Summary[key];
        // Both counts at 0 mark a group just created, so its ids are set once.
        if (event.HasHeader && row.Count + row.Breaks == 0) {
            row.Lsg = static_cast<int16_t>(event.Header.Lsg);
            row.Fct = static_cast<int16_t>(event.Header.Fct);
            row.Op = static_cast<int16_t>(event.Header.OpCode);
            if (!event.IsBreak()) row.Table = &Owner.Table(event, *Decoder);
        }
        // Leaves before the times are touched: first_t and last_t cover complete messages only.
        if (event.IsBreak()) {
            ++row.Breaks;
            return;
        }
        // If the group began with a break, its table is fetched at the first complete message.
        if (!row.Table) row.Table = &Owner.Table(event, *Decoder);
        ++row.Count;
        if (event.Origin.HasTime) {
            // Written as a negation because First and Last start as NaN, where every comparison is
            // false, so the first time is taken. Times 2.0 then 1.5 give First 1.5 and Last 2.0.
            if (!(row.First <= event.Origin.Time)) row.First = event.Origin.Time;
            if (!(row.Last >= event.Origin.Time)) row.Last = event.Origin.Time;
        }
        return;
    }
    if (event.IsBreak()) {
        if (Wanted != What::Breaks) return;
        Head.Add(event, Distinct.Add(event.Origin.BusName));
        Error.push_back(Distinct.Add(BapBreakReasonName(event.Reason)));
        Received.push_back(event.Received);
        Announced.push_back(event.Announced);
        return;
    }
    if (Wanted == What::Breaks) return;
    int32_t bus = Distinct.Add(event.Origin.BusName);
    const OpTable& table = Owner.Table(event, *Decoder);
    if (Wanted == What::Messages) {
        Head.Add(event, bus);
        LsgName.push_back(table.HaveNames && !table.LsgName.empty() ? Distinct.Add(table.LsgName) : NoText);
        FctName.push_back(table.HaveNames && !table.FctName.empty() ? Distinct.Add(table.FctName) : NoText);
        OpName.push_back(table.HaveNames && !table.OpName.empty() ? Distinct.Add(table.OpName) : NoText);
        Len.push_back(event.Length);
        Bytes.insert(Bytes.end(), event.Data, event.Data + event.Length);
        // Must follow the insert, as it records the end of this row's bytes.
        DataEnd.push_back(Bytes.size());
        return;
    }
    AddValues(event, table, bus);
}

// Adds one row per value. The plan is tried first, when allowed and when the payload has exactly
// its fixed length; all else goes through a message object. Both ways push onto the same columns,
// so either may serve any message of a log.
void ColumnSink::AddValues(TraceEvent& event, const OpTable& table, int32_t bus) {
    if (UsePlans && table.Plan && event.Length == table.Plan->FixedLength()) {
        const DecodePlan& plan = *table.Plan;
        // Gives Decode room for as many values as the plan can yield.
        PlanValues.resize(plan.MaxValues());
        PlanResult r = plan.Decode(event.Data, event.Length, PlanValues.data(), PlanValues.size());
        // Accepted only if the plan used the whole payload. No row has been pushed before this
        // test, so falling through to the decoder can't produce rows twice.
        if (!r.Short && r.End == event.Length) {
            ++PlanMessages;
            for (uint32_t i = 0; i < r.Count; ++i) {
                const PlanValue& v = PlanValues[i];
                if (!table.Row[v.Leaf]) continue;
                const PlanLeaf& leaf = plan.Leaves()[v.Leaf];
                Head.Add(event, bus);
                Path.push_back(Distinct.Add(table.Paths[v.Leaf]));
                // Plain numbers have no text; the null pointer ends up as NoText.
                const char* text = leaf.Kind == EntryNumber ? nullptr : plan.Text(v.Leaf, v.Raw);
                ValueText.push_back(Distinct.Add(text));
                Value.push_back(v.Phys);
                Unit.push_back(leaf.Unit.empty() ? NoText : Distinct.Add(leaf.Unit));
                Raw.push_back(v.Raw);
                RawMissing.push_back(0);
            }
            return;
        }
    }
    Decoder->Decode(event);
    // A message that can't be decoded gives no value rows.
    if (!event.Msg) return;
    CollectLeaves(event.Msg, Leaves);
    for (const TraceLeaf& leaf : Leaves) {
        Head.Add(event, bus);
        Path.push_back(Distinct.Add(leaf.Path));
        ValueText.push_back(Distinct.Add(leaf.Text));
        Value.push_back(leaf.HasPhys ? leaf.Phys : NaN);
        Unit.push_back(leaf.Unit && *leaf.Unit ? Distinct.Add(leaf.Unit) : NoText);
        // The 0 is only a filler that keeps the columns equally long; RawMissing marks it.
        Raw.push_back(leaf.HasRaw ? leaf.Raw : 0);
        RawMissing.push_back(leaf.HasRaw ? 0 : 1);
    }
}

double Number(const py::object& value, double otherwise) {
    return value.is_none() ? otherwise : value.cast<double>();
}

// Makes one text form of a filter: 12 becomes "12", a name is converted to Latin-1 and None gives
// an empty text. Bool is tested before int because Python's bool is a subclass of int, so True
// would pass as 1.
std::string FilterText(const py::object& value) {
    if (value.is_none()) return "";
    if (py::isinstance<py::bool_>(value)) throw py::type_error("a filter is a number or a name");
    if (py::isinstance<py::int_>(value)) return std::to_string(value.cast<long long>());
    return Latin1(value);
}

}  // namespace

void BindColumns(py::module_& m) {
    using namespace pybind11::literals;
    py::class_<LogColumns>(m, "LogColumns",
                           "Column arrays of logs decoded against one description (the partitions of bapdb.dask).")
        .def(py::init<DatabaseObject&>(), "db"_a)
        .def(
            "read",
            [](LogColumns& self, const py::object& path, const std::string& what, const py::object& ids,
               const py::object& idMap, const py::object& lsg, const py::object& fct, const py::object& op,
               const py::object& buses, const py::object& start, const py::object& stop, double timeout,
               const std::string& format, bool plans) {
                TraceSettings s;
                if (!ids.is_none()) {
                    // Tested first, since a str can be iterated too and would reach the loop below
                    // character by character.
                    if (py::isinstance<py::str>(ids)) {
                        s.HaveIds = true;
                        s.IdsText = ids.cast<std::string>();
                    } else if (py::isinstance<py::int_>(ids)) {
                        throw py::type_error("ids must be a list of CAN ids or a text such as \"0x66C,0x67C\"");
                    } else {
                        // Set even when the list is empty, so an empty list is distinct from None.
                        s.HaveIdList = true;
                        for (py::handle id : ids) s.Ids.push_back(id.cast<uint32_t>());
                    }
                }
                // os.fspath lets the log and the id map be given as str or as path objects.
                py::object fspath = py::module_::import("os").attr("fspath");
                if (!idMap.is_none()) s.IdMap = fspath(idMap).cast<std::string>();
                s.Lsg = FilterText(lsg);
                s.Fct = FilterText(fct);
                s.Op = FilterText(op);
                if (!buses.is_none())
                    for (py::handle b : buses) s.Buses.push_back(Latin1(b));
                // None leaves that side of the time range open, as an infinite bound.
                s.Start = Number(start, -std::numeric_limits<double>::infinity());
                s.Stop = Number(stop, std::numeric_limits<double>::infinity());
                s.Timeout = timeout;
                return self.Read(fspath(path).cast<std::string>(), what, s, format, plans);
            },
            "path"_a, "what"_a = "values", py::kw_only(), "ids"_a = py::none(), "id_map"_a = py::none(),
            "lsg"_a = py::none(), "fct"_a = py::none(), "op"_a = py::none(), "buses"_a = py::none(),
            "start"_a = py::none(), "stop"_a = py::none(), "timeout"_a = 0.5, "format"_a = "auto",
            "plans"_a = true,
            "Reads one log: {'columns': {name: numpy array}, 'stats': {...}, 'problems': [(line, text)],\n"
            "'error': None or the failure naming the file}.");
}

}  // namespace BapPy
