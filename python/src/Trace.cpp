// db.trace: the trace core (include/bapdb-ext/Trace.h) over a log file or frames from Python (python-can
// messages, tuples). The core reads, selects, reassembles, filters and counts; the module keeps the GIL,
// the conversion of Python frames and the Message and Break objects.
#include "bapdb-ext/Trace.h"

#include <pybind11/stl.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Database.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/TraceSqlite.h"

namespace BapPy {

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

// Frames read from a file per release of the GIL at most, so that a long stretch without BAP messages
// still lets other threads and signals in now and then.
constexpr size_t FramesPerRelease = 65536;

// An event kept until Python takes it: the payload copied out of the reassembler's buffer.
struct KeptEvent {
    // Both pointers in here, Msg and Data, are null once queued. The payload is read from the Data
    // vector below.
    TraceEvent Event;
    std::vector<uint8_t> Data;
};

// Buffers what the core reports, because one frame or the end of the input can bring several
// events while Python takes them one by one. OnEvent touches only C++ values, which lets Fill run
// it with the GIL released.
class Queue : public TraceSink {
  public:
    void OnEvent(const TraceEvent& e) override {
        Events.emplace_back();
        KeptEvent& k = Events.back();
        k.Event = e;
        // The pointers of the event are not carried past this call: Msg is dropped here and
        // Convert takes a message object of its own, while Data is copied into the vector first
        // and then cleared.
        k.Event.Msg = nullptr;
        // A break keeps an empty vector. Convert returns for breaks before it looks at the
        // payload.
        if (!e.IsBreak()) k.Data.assign(e.Data, e.Data + e.Length);
        k.Event.Data = nullptr;
    }
    std::deque<KeptEvent> Events;
};

// What Python gets for a broken transfer. It holds a copy of the event and no Core, so it can be
// made and read after the database was closed.
struct BreakObject {
    TraceEvent Event;
    py::dict ToDict() const {
        const TraceOrigin& o = Event.Origin;
        py::dict d;
        d["t"] = o.HasTime ? py::object(py::float_(o.Time)) : py::none();
        d["bus"] = Text(o.BusName);
        d["id"] = o.CanId;
        // "extended", "ext_lsg" and the three header keys are left out when they do not apply,
        // while "t" and "ch" stay in the dict as None. Code reading the dict must test for the
        // former and can index the latter.
        if (o.Extended) d["extended"] = true;
        d["ch"] = o.Channel < 0 ? py::none() : py::object(py::int_(o.Channel));
        if (o.ExtLsg >= 0) d["ext_lsg"] = o.ExtLsg;
        if (Event.HasHeader) {
            d["lsg"] = Event.Header.Lsg;
            d["fct"] = Event.Header.Fct;
            d["op"] = Event.Header.OpCode;
        }
        d["error"] = BapBreakReasonName(Event.Reason);
        d["received"] = Event.Received;
        d["len"] = Event.Announced;
        return d;
    }
    std::string ToJson() const {
        std::string out;
        AppendEventJson(out, Event, nullptr);
        return out;
    }
};

// Only a file error becomes OSError; each other status becomes ValueError. Configure calls this
// after it has ruled out Ok.
[[noreturn]] void Raise(TraceStatus status, const std::string& error) {
    RaiseLatin1(status == TraceStatus::FileError ? PyExc_OSError : PyExc_ValueError, error);
}

// Python frames (python-can messages, (time, can_id, data) tuples) as CAN frames.
class FrameConverter {
  public:
    // Keeps a reference to the run, which numbers the bus names. The run must outlive the
    // converter.
    explicit FrameConverter(TraceRun& run) : Run(run) {}
    // The caller counts up before ToFrame, so errors name the first item "frame 1".
    uint64_t Line = 0;  // items taken

    CanFrame ToFrame(const py::object& item) {
        CanFrame frame;
        py::object time, data;
        // Tuples and lists are tested before the attributes of a message, so a tuple subclass that
        // also has an arbitration_id is read by position.
        if (py::isinstance<py::tuple>(item) || py::isinstance<py::list>(item)) {
            py::sequence seq = py::reinterpret_borrow<py::sequence>(item);
            if (py::len(seq) != 3) Fail(PyExc_ValueError, "a tuple must be (time, can_id, data)");
            time = seq[0];
            frame.Id = CanId(seq[1]);
            // A tuple has no field for the id format, so the value decides: 0x7FF, the largest
            // 11-bit id, is a standard frame and 0x800 an extended one. An extended frame with an
            // id up to 0x7FF needs a message object with is_extended_id. The tuple form sets no Fd
            // flag either, so its data is held to the classic limit.
            frame.Extended = frame.Id > 0x7FF;
            data = seq[2];
        } else if (py::hasattr(item, "arbitration_id")) {
            // A python-can Message.
            time = item.attr("timestamp");
            frame.Id = CanId(item.attr("arbitration_id"));
            frame.Extended = py::bool_(item.attr("is_extended_id"));
            frame.Remote = py::bool_(item.attr("is_remote_frame"));
            frame.Error = py::bool_(item.attr("is_error_frame"));
            frame.Fd = py::bool_(item.attr("is_fd"));
            // is_rx is the one optional attribute among those read here. Without it Tx keeps its
            // default; with it the sense is turned round, so is_rx False means a sent frame.
            if (py::hasattr(item, "is_rx")) frame.Tx = !py::bool_(item.attr("is_rx"));
            py::object channel = item.attr("channel");
            if (!channel.is_none()) frame.Bus = Bus(channel);
            data = item.attr("data");
        } else {
            Fail(PyExc_TypeError, "expected a can.Message or a (time, can_id, data) tuple, not " +
                                      std::string(Py_TYPE(item.ptr())->tp_name));
        }
        // A time of None skips the whole block, so neither Time nor HasTime is set.
        if (!time.is_none()) {
            // In Python bool is a subclass of int, so True would pass the number test and has to
            // be excluded by itself.
            if (!(py::isinstance<py::float_>(time) || py::isinstance<py::int_>(time)) ||
                py::isinstance<py::bool_>(time))
                Fail(PyExc_TypeError, "the time must be a number of seconds, not " +
                                          std::string(Py_TYPE(time.ptr())->tp_name));
            double t = PyFloat_AsDouble(time.ptr());
            // -1 is both the error return and a valid time, so only a pending Python error tells
            // them apart. An int too large for a double ends here, and its OverflowError is
            // replaced by a ValueError that names the frame.
            if (t == -1 && PyErr_Occurred()) {
                PyErr_Clear();
                Fail(PyExc_ValueError, "the time is out of range");
            }
            // The limit holds for the magnitude: -5.0 passes, while 1e12 and -1e12 are refused, as
            // are NaN and the infinities.
            if (!std::isfinite(t) || std::fabs(t) >= 1e12)
                Fail(PyExc_ValueError, "the time must be finite and below 1e12 seconds, not " +
                                           py::repr(time).cast<std::string>());
            frame.Time = t;
            frame.HasTime = true;
        }
        if (!data.is_none()) {
            std::vector<uint8_t> bytes = PayloadBytes(data);
            // Checked before the copy, which has no bound of its own. With at most 64 bytes the
            // cast of the size to uint8_t loses nothing. Twelve bytes pass with is_fd set and
            // raise an error without it.
            const size_t most = frame.Fd ? 64 : 8;
            if (bytes.size() > most)
                Fail(PyExc_ValueError,
                     std::to_string(bytes.size()) + " data bytes; a " +
                         (frame.Fd ? "CAN FD frame has at most 64" : "classic CAN frame has at most 8"));
            std::copy(bytes.begin(), bytes.end(), frame.Data);
            frame.Length = static_cast<uint8_t>(bytes.size());
        }
        return frame;
    }

  private:
    // Sets the Python error and throws it in one step. Since it does not return, callers go on as
    // if the tested condition held.
    [[noreturn]] void Fail(PyObject* type, const std::string& text) {
        PyErr_SetString(type, ("frame " + std::to_string(Line) + ": " + text).c_str());
        throw py::error_already_set();
    }

    // Accepts 0 to 0x1FFFFFFF, the 29 bits of an extended id. Bools are refused although Python
    // counts them as ints.
    uint32_t CanId(const py::handle& id) {
        if (!py::isinstance<py::int_>(id) || py::isinstance<py::bool_>(id))
            Fail(PyExc_TypeError, "the CAN id must be an int");
        long long value = PyLong_AsLongLong(id.ptr());
        // An int beyond 64 bits comes back as -1 with an OverflowError pending, a plain -1 without
        // one. Both are out of range, so the pending error is cleared and replaced by the one
        // naming the frame.
        if ((value == -1 && PyErr_Occurred()) || value < 0 || value > 0x1FFFFFFF) {
            PyErr_Clear();
            Fail(PyExc_ValueError, "CAN id out of range (0 to 0x1FFFFFFF)");
        }
        return static_cast<uint32_t>(value);
    }

    // Gives the bus number of a channel and remembers it per channel object, so the text
    // conversion is done once for each different channel. The keys compare as in Python: 0 and "0"
    // are two entries, though both are passed to the run under the name "0".
    uint32_t Bus(const py::object& channel) {
        py::object found = Numbers.attr("get")(channel);
        // The dict holds only ints, so None can only mean that the channel has not been seen.
        if (!found.is_none()) return found.cast<uint32_t>();
        // The name as ISO-8859-1 bytes where it can be, as log readers give names; else its UTF-8.
        py::str text(channel);
        std::string name;
        // Returns a new reference that has to be released here, or null with a UnicodeEncodeError
        // pending. That error must be cleared before the fallback makes further Python calls.
        PyObject* latin1 = PyUnicode_AsLatin1String(text.ptr());
        if (latin1) {
            name.assign(PyBytes_AS_STRING(latin1), static_cast<size_t>(PyBytes_GET_SIZE(latin1)));
            Py_DECREF(latin1);
        } else {
            PyErr_Clear();
            name = text.cast<std::string>();
        }
        uint32_t bus = 0;
        if (!Run.BusOf(name, bus)) Fail(PyExc_ValueError, "an interface name of more than 64 bytes");
        Numbers[channel] = bus;
        return bus;
    }

    TraceRun& Run;
    py::dict Numbers;
};

// The settings of db.trace's keywords.
struct TraceArgs {
    // None stands for "not given" in each of these. SettingsOf then leaves the matching setting as
    // it is or passes an empty text.
    py::object Ids = py::none(), IdMap = py::none(), Lsg = py::none(), Fct = py::none(), Op = py::none(),
               Bus = py::none(), Start = py::none(), Stop = py::none();
    double Timeout = 0.5;
    uint32_t Flags = 0, MaxParams = 100000;
};

// The run takes its filters as text, so numbers are turned into decimal digits: 23 becomes "23".
std::string FilterText(const py::object& value) {
    if (value.is_none()) return "";
    // Must come before the int test, which True would pass and then be looked up as the name
    // "True".
    if (py::isinstance<py::bool_>(value)) throw py::type_error("a filter is a name or a number");
    if (py::isinstance<py::int_>(value)) return py::str(value).cast<std::string>();
    if (py::isinstance<py::str>(value)) return Latin1(value);
    throw py::type_error("a filter is a name or a number");
}

TraceSettings SettingsOf(const TraceArgs& a) {
    TraceSettings s;
    s.CommandSpelling = false;
    // Three cases reach the run differently: None sets neither flag, a text is handed on unparsed,
    // and an iterable is checked here id by id. An empty list still sets HaveIdList, so it is not
    // the same as None.
    if (!a.Ids.is_none()) {
        if (py::isinstance<py::str>(a.Ids)) {
            s.HaveIds = true;
            s.IdsText = a.Ids.cast<std::string>();
        } else {
            if (py::isinstance<py::int_>(a.Ids) || !py::isinstance<py::iterable>(a.Ids))
                throw py::type_error("ids must be a list of CAN ids or \"all\"");
            s.HaveIdList = true;
            for (py::handle id : a.Ids) {
                if (!py::isinstance<py::int_>(id) || py::isinstance<py::bool_>(id))
                    throw py::type_error("ids must be a list of CAN ids or \"all\"");
                long long value = PyLong_AsLongLong(id.ptr());
                if ((value == -1 && PyErr_Occurred()) || value < 0 || value > 0x1FFFFFFF) {
                    PyErr_Clear();
                    throw py::value_error("ids: CAN id out of range (0 to 0x1FFFFFFF)");
                }
                s.Ids.push_back(static_cast<uint32_t>(value));
            }
        }
    }
    if (!a.IdMap.is_none()) {
        // os.fspath takes a str or a path object and raises TypeError for other things such as
        // numbers.
        s.IdMap = py::module_::import("os").attr("fspath")(a.IdMap).cast<std::string>();
        if (s.IdMap.empty()) throw py::value_error("id_map: an empty path");
    }
    s.Lsg = FilterText(a.Lsg);
    s.Fct = FilterText(a.Fct);
    s.Op = FilterText(a.Op);
    if (!a.Bus.is_none()) {
        // A str is itself iterable, so it has to be tested first: "can0" would otherwise become
        // the four names "c", "a", "n" and "0".
        if (py::isinstance<py::str>(a.Bus))
            s.Buses.push_back(Latin1(a.Bus));
        else
            for (py::handle name : a.Bus) s.Buses.push_back(Latin1(name));
    }
    if (!a.Start.is_none()) s.Start = a.Start.cast<double>();
    if (!a.Stop.is_none()) s.Stop = a.Stop.cast<double>();
    s.Timeout = a.Timeout;
    s.Flags = a.Flags;
    s.MaxParams = a.MaxParams;
    return s;
}

// The input of a run: a log path, or an iterator of Python frames.
py::object OpenSource(TraceRun& run, const py::object& source, const std::string& format) {
    // Parsed before the source is looked at, so a wrong format name is an error for Python frames
    // too, although only a file uses the format.
    CanLogFormat logFormat = CanLogFormat::Auto;
    if (!ParseCanLogFormat(format, logFormat))
        throw py::value_error("unknown log format '" + format + "'; the formats are: " + CanLogFormatList());
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
        std::string path = py::module_::import("os").attr("fspath")(source).cast<std::string>();
        std::string error;
        bool ok;
        {
            // Opening may wait for the disk, so other threads run meanwhile. Only C++ values are
            // used in this block; the Python error is raised after it, with the GIL held again.
            py::gil_scoped_release release;
            ok = run.OpenFile(path, logFormat, error);
        }
        if (!ok) {
            PyErr_SetString(PyExc_OSError, error.c_str());  // the error names the file
            throw py::error_already_set();
        }
        // None tells the callers that the run has its own reader. Anything else is the iterator
        // they must pull frames from.
        return py::none();
    }
    // Iterating bytes gives ints, so bytes would be accepted below and fail only at the first
    // frame. Refusing them here gives the error at the call.
    if (py::isinstance<py::bytes>(source) || py::isinstance<py::int_>(source))
        throw py::type_error(
            "source must be a log file path or an iterable of can.Message or (time, can_id, data)");
    PyObject* iterator = PyObject_GetIter(source.ptr());
    if (!iterator) {
        PyErr_Clear();
        throw py::type_error(
            "source must be a log file path or an iterable of can.Message or (time, can_id, data), not " +
            std::string(Py_TYPE(source.ptr())->tp_name));
    }
    // PyObject_GetIter returned a new reference, which the returned object takes over without
    // counting it again.
    return py::reinterpret_steal<py::object>(iterator);
}

// Next hands out queued events one at a time: while the queue is empty, Fill feeds frames to the
// run, and Convert turns the event taken into a Message or a Break. Configure and OpenSource must
// have been applied to Run before the first call.
class TraceIterator {
  public:
    TraceIterator(std::shared_ptr<Core> core, uint32_t flags)
        : SharedCore(std::move(core)), Flags(flags), Run(&SharedCore->Db), Frames(Run) {}

    // The order of the members matters: Run is built from the Core's Db and Frames from Run, and
    // members are built in the order declared. They are destroyed in reverse, so the Core is
    // released after the run that points into it.
    std::shared_ptr<Core> SharedCore;
    uint32_t Flags;
    TraceRun Run;
    py::object Source;  // a Python iterator of frames, when there is no reader
    FrameConverter Frames;
    Queue Events;
    // Set when the input is over. Events still in the queue are delivered before the iteration
    // stops.
    bool Ended = false;
    bool Running = false;
    std::string LogPath;  // of the reader's file: a read failure names it as opening does

    py::object Next() {
        // The reader runs without the GIL: a second thread must not step the same trace meanwhile.
        if (Running) throw py::value_error("the trace is being read by another thread");
        // Tested and set with the GIL held, so two Python threads cannot both get past the test.
        Running = true;
        // Clears the flag on each way out, including StopIteration and errors. Without it one bad
        // frame would leave the trace refusing all later calls.
        struct Done {
            bool& Flag;
            ~Done() { Flag = false; }
        } done{Running};
        for (;;) {
            while (!Events.Events.empty()) {
                KeptEvent e = std::move(Events.Events.front());
                // Removed before the conversion, so an event whose conversion fails is not tried
                // again by the next call.
                Events.Events.pop_front();
                return Convert(e);
            }
            // Looked at only once the queue is empty, because the step that ends the input can
            // also queue last events.
            if (Ended) throw py::stop_iteration();
            // May come back with nothing queued after a long stretch without messages; the loop
            // then goes round again.
            Fill();
        }
    }

    py::dict Stats() const {
        // Built from the JSON text rather than key by key, so the dict has exactly the keys that
        // the JSON record has under "stats".
        std::string json;
        AppendStatsJson(json, Run.Stats());
        return py::module_::import("json").attr("loads")(json)["stats"];
    }

    py::list Problems() const {
        py::list out;
        // There is no reader when the frames come from Python, and the list is then empty.
        if (Run.Reader())
            for (const CanLogProblem& p : Run.Reader()->Problems())
                out.append(py::make_tuple(p.Line, Text(p.Text)));
        return out;
    }

    py::list MapProblems() const {
        py::list out;
        for (const CanLogProblem& p : Run.IdMapProblems()) out.append(py::make_tuple(p.Line, Text(p.Text)));
        return out;
    }

  private:
    // Feeds frames until the core has an event or the input ends.
    void Fill() {
        if (!Source || Source.is_none()) {
            bool more = true;
            {
                py::gil_scoped_release release;
                // Reads one frame per step and stops at the first that yields an event, so the
                // queue stays short and the counts do not run far ahead of what Python has seen.
                for (size_t n = 0; n < FramesPerRelease && Events.Events.empty() && more; ++n)
                    more = Run.Read(Events, 1);
            }
            if (!more) {
                // Set before the read error is raised, so a later call gives what is still queued
                // and then StopIteration instead of reading on.
                Ended = true;
                if (!Run.ReadError().empty()) {
                    PyErr_SetString(PyExc_OSError, (LogPath + ": " + Run.ReadError()).c_str());
                    throw py::error_already_set();
                }
            }
            // C++ code does not run Python's signal handlers by itself. This lets Ctrl+C end a
            // long read, at the latest after FramesPerRelease frames.
            if (PyErr_CheckSignals() < 0) throw py::error_already_set();
            return;
        }
        while (Events.Events.empty()) {
            // Past the end of the time window the source is not asked again, so a live bus is not
            // waited on for a frame that would not be used.
            PyObject* item = Run.PastWindow() ? nullptr : PyIter_Next(Source.ptr());
            if (!item) {
                // PyIter_Next returns null both at the end and on an error of the source. On an
                // error the run is not finished and Ended stays false, so the next call asks the
                // source again.
                if (PyErr_Occurred()) throw py::error_already_set();
                // Lets the core report what is still open at the end of the input. Those events go
                // into the queue and come out before StopIteration.
                Run.Finish(Events);
                Ended = true;
                return;
            }
            ++Frames.Line;
            // The item's reference is owned by the temporary, so it is released even when the
            // conversion throws. The bad item is used up and counted, and the next call goes on
            // with the one after it.
            CanFrame frame = Frames.ToFrame(py::reinterpret_steal<py::object>(item));
            Run.Push(frame, Events);
        }
    }

    py::object Convert(KeptEvent& k) {
        TraceEvent& e = k.Event;
        if (e.IsBreak()) return py::cast(BreakObject{e});
        // Only messages need the open database, so breaks are returned above this test.
        if (SharedCore->Closed) throw py::value_error("the database is closed");
        const BapHeader& h = e.Header;
        uint32_t key = OpKey(h.Lsg, h.Fct, h.OpCode);
        std::shared_ptr<Message> message;
        {
            // The lock covers taking the message object from the pool and giving it its data. It
            // is released before the result is handed to Python.
            Core::Guard guard(*SharedCore);
            // May be null. The library is then asked for a message directly, and a failure gets
            // the general text below.
            const TraceCatalog* catalog = Run.Catalog();
            // An LSG without catalog is not decoded, as in the command.
            IMsg* msg = catalog && catalog->NoCatalog(h.Lsg)
                            ? nullptr
                            : SharedCore->TakeMsg(key, Run.Settings().MaxParams);
            if (msg)
                msg->SetData(k.Data.empty() ? nullptr : k.Data.data(), static_cast<int32_t>(k.Data.size()));
            // From here on the Message owns msg, and its destructor returns it to the pool under
            // the same key. A null msg is allowed and means there is nothing to return.
            message = std::make_shared<Message>(SharedCore, key, msg);
            message->Flags = Flags;
            if (!msg) {
                message->Problem = catalog ? catalog->Undescribed(h) : std::string();
                if (message->Problem.empty())
                    message->Problem = "the library cannot make a message for this operation";
                // With no message object to hold the payload, the Message keeps the bytes itself.
                message->Data = std::move(k.Data);
            }
        }
        message->Lsg = h.Lsg;
        message->Fct = h.Fct;
        message->Op = h.OpCode;
        // Assigns only the base part of MessageOrigin; its own field FromTrace is set on the next
        // line.
        static_cast<BapDb::Ext::TraceOrigin&>(message->Origin) = e.Origin;
        message->Origin.FromTrace = true;
        return py::cast(message);
    }
};

// Configures a run of db over the arguments: the id map is handed to the description's Core, whose
// network keeps it as its message-id resolver.
void Configure(TraceRun& run, Core& core, const TraceArgs& args, bool decode, bool plans) {
    // Done before the lock is taken: it calls into Python, for example to iterate over the ids,
    // and raises errors for wrong arguments.
    TraceSettings settings = SettingsOf(args);
    settings.Decode = decode;
    // The module's messages decode themselves; only the database writer reads values from plans.
    settings.Plans = plans;
    std::string error;
    TraceStatus status;
    {
        Core::Guard guard(core);
        status = run.Configure(settings, error);
        // Stored before the status is examined, so a map that was loaded is kept even when the
        // configuration fails afterwards.
        if (run.IdMap()) core.IdMaps.push_back(run.IdMap());
    }
    // Raised after the block, when the lock has been released.
    if (status != TraceStatus::Ok) Raise(status, error);
}

// Gathers the keywords the two methods share. Flags and MaxParams keep their defaults here and are
// set by the caller where it needs others.
TraceArgs Args(const py::object& ids, const py::object& idMap, double timeout, const py::object& lsg,
               const py::object& fct, const py::object& op, const py::object& bus, const py::object& start,
               const py::object& stop) {
    TraceArgs a;
    a.Ids = ids;
    a.IdMap = idMap;
    a.Timeout = timeout;
    a.Lsg = lsg;
    a.Fct = fct;
    a.Op = op;
    a.Bus = bus;
    a.Start = start;
    a.Stop = stop;
    return a;
}

// db.trace_to_sqlite: the whole input into the database file, decoded under the description's lock.
py::dict TraceToSqlite(DatabaseObject& db, const py::object& source, const py::object& path, bool append,
                       TraceArgs args, const std::string& format) {
    Core& core = db.Open();
    TraceRun run(&core.Db);
    args.Flags = TraceValueFlags;
    Configure(run, core, args, false, true);
    // The source is opened before the output, so a missing log or an unusable source raises its
    // error before a database file is touched.
    py::object frames = OpenSource(run, source, format);
    const std::string file = py::module_::import("os").attr("fspath")(path).cast<std::string>();
    TraceSqlite out;
    std::string error;
    bool ok;
    {
        Core::Guard guard(core);
        ok = out.Open(file, append, &core.Db, error);
    }
    if (!ok) RaiseLatin1(PyExc_OSError, error);
    // Names the input in the database and in read errors: the path for a log file, "python" for
    // frames from an iterator.
    std::string input = frames.is_none()
                            ? py::str(py::module_::import("os").attr("fspath")(source)).cast<std::string>()
                            : std::string("python");
    // Decode and BeginFile come before the first frame is passed on. The catalog belongs to the
    // run, which is declared before out and therefore destroyed after it.
    out.Decode(&core.Db, run.Catalog());
    out.BeginFile(input, run.Reader() ? CanLogFormatName(run.Reader()->Format()) : "python");
    if (frames.is_none()) {
        bool more = true;
        while (more) {
            {
                py::gil_scoped_release release;
                Core::Guard guard(core, false);
                // Unlike the iterator, this does not stop at events, since they are written
                // straight to out. The lock and the GIL are given up between rounds so that other
                // threads get a turn.
                for (size_t n = 0; n < FramesPerRelease && more; ++n) more = run.Read(out, 1);
            }
            if (PyErr_CheckSignals() < 0) throw py::error_already_set();
        }
        if (!run.ReadError().empty()) {
            PyErr_SetString(PyExc_OSError, (input + ": " + run.ReadError()).c_str());
            throw py::error_already_set();
        }
    } else {
        FrameConverter converter(run);
        for (;;) {
            PyObject* item = run.PastWindow() ? nullptr : PyIter_Next(frames.ptr());
            if (!item) {
                if (PyErr_Occurred()) throw py::error_already_set();
                break;
            }
            ++converter.Line;
            CanFrame frame = converter.ToFrame(py::reinterpret_steal<py::object>(item));
            // Taken for each frame, after the Python code of the source and the conversion have
            // run. Held around the whole loop, it would keep others from the description while a
            // live source waits for traffic.
            Core::Guard guard(core);
            run.Push(frame, out);
        }
        // The last events are decoded and written like the others, so finishing needs the lock
        // too.
        Core::Guard guard(core);
        run.Finish(out);
    }
    // Closing can still fail, so the stats are returned only after it has succeeded.
    if (!out.Close(error)) RaiseLatin1(PyExc_OSError, file + ": " + error);
    std::string json;
    AppendStatsJson(json, run.Stats());
    return py::module_::import("json").attr("loads")(json)["stats"];
}

void BindBreak(py::module_& m) {
    py::class_<BreakObject>(
        m, "Break", "A broken BAP transfer (or a frame the transport could not use), with its reason.")
        .def_property_readonly(
            "t",
            [](const BreakObject& b) -> py::object {
                return b.Event.Origin.HasTime ? py::object(py::float_(b.Event.Origin.Time)) : py::none();
            },
            "time in seconds (for a timeout: last frame + timeout), None for a log without times")
        .def_property_readonly(
            "id", [](const BreakObject& b) { return b.Event.Origin.CanId; }, "CAN id")
        .def_property_readonly(
            "ch",
            [](const BreakObject& b) -> py::object {
                return b.Event.Origin.Channel < 0 ? py::none() : py::object(py::int_(b.Event.Origin.Channel));
            },
            "transport channel 0-3, or None")
        .def_property_readonly(
            "bus", [](const BreakObject& b) { return Text(b.Event.Origin.BusName); },
            "the interface or channel name of the log")
        .def_property_readonly(
            "origin", [](const BreakObject& b) { return OriginDict(b.Event.Origin); },
            "t, bus, id, extended, ch, ext_lsg, first_frame, last_frame (frames of the log from 1)")
        .def_property_readonly(
            "values", [](const BreakObject&) { return py::none(); }, "None: a broken transfer has no values")
        .def_property_readonly(
            "error", [](const BreakObject& b) { return BapBreakReasonName(b.Event.Reason); },
            "'sequence', 'orphan-continuation', 'replaced', 'timeout', 'truncated-at-end', 'malformed' or "
            "'canfd'")
        .def_property_readonly(
            "received", [](const BreakObject& b) { return b.Event.Received; }, "payload bytes received")
        .def_property_readonly(
            "len", [](const BreakObject& b) { return b.Event.Announced; },
            "payload length the start frame announced (0 when none was seen)")
        .def_property_readonly(
            "lsg",
            [](const BreakObject& b) -> py::object {
                return b.Event.HasHeader ? py::object(py::int_(b.Event.Header.Lsg)) : py::none();
            },
            "LSG id of the transfer's start frame, or None")
        .def_property_readonly("fct",
                               [](const BreakObject& b) -> py::object {
                                   return b.Event.HasHeader ? py::object(py::int_(b.Event.Header.Fct))
                                                            : py::none();
                               })
        .def_property_readonly("op",
                               [](const BreakObject& b) -> py::object {
                                   return b.Event.HasHeader ? py::object(py::int_(b.Event.Header.OpCode))
                                                            : py::none();
                               })
        .def("to_dict", &BreakObject::ToDict, "The fields as 'bapdb trace --json' prints them.")
        .def("to_json", &BreakObject::ToJson, "The broken transfer as the record of 'bapdb trace --json'.")
        .def("__repr__", [](const BreakObject& b) {
            // Shows the channel number as stored, so a break without a channel prints a negative
            // number where .ch gives None. An id of 1644 is shown as 0x66C.
            return py::str("<Break {} id 0x{:X} ch {} {}/{} bytes>")
                .format(BapBreakReasonName(b.Event.Reason), b.Event.Origin.CanId, b.Event.Origin.Channel,
                        b.Event.Received, b.Event.Announced);
        });
}

}  // namespace

// Adds its methods to the database class bound elsewhere, which is why that class object is passed
// in.
void BindTrace(py::module_& m, py::class_<DatabaseObject>& database) {
    using namespace pybind11::literals;

    BindBreak(m);

    py::class_<TraceIterator>(
        m, "Trace", "An iterator of decoded messages (Message) and broken transfers (Break) in log order.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &TraceIterator::Next)
        .def_property_readonly("stats", &TraceIterator::Stats,
                               "what was counted so far, under the keys of 'bapdb trace --json --stats'")
        .def_property_readonly(
            "problems", &TraceIterator::Problems,
            "lines of the log that could not be read and were skipped: (line, text) tuples")
        .def_property_readonly("id_map_problems", &TraceIterator::MapProblems,
                               "lines of the id map that could not be read: (line, text) tuples");

    database.def(
        "trace",
        [](DatabaseObject& db, const py::object& source, const py::object& ids, const py::object& idMap,
           const std::string& format, double timeout, const py::object& lsg, const py::object& fct,
           const py::object& op, const py::object& bus, const py::object& start, const py::object& stop,
           bool names, bool texts, bool units, bool paths, bool expandBits, bool expandFunctions, bool groups,
           bool rawHex, uint32_t maxParams) {
            DecodeOptions o;
            o.Names = names;
            o.Texts = texts;
            o.Units = units;
            o.Paths = paths;
            o.ExpandBits = expandBits;
            o.ExpandFunctions = expandFunctions;
            o.Groups = groups;
            o.RawHex = rawHex;
            if (maxParams == 0) throw py::value_error("max_params must be at least 1");
            TraceArgs args = Args(ids, idMap, timeout, lsg, fct, op, bus, start, stop);
            // The same flags go to two places: into the run's settings here, and into the iterator
            // below, which gives them to each Message it makes.
            args.Flags = o.Flags();
            args.MaxParams = maxParams;
            // Made on the heap and handed over by pointer, because Frames refers to Run inside the
            // same object and moving it would break that reference.
            auto trace = std::make_unique<TraceIterator>(db.Shared(), o.Flags());
            Configure(trace->Run, *trace->SharedCore, args, false, false);
            trace->Source = OpenSource(trace->Run, source, format);
            // Only a log file has a path to put before a read error. Errors of Python frames carry
            // the frame number instead.
            if (trace->Source.is_none())
                trace->LogPath =
                    py::str(py::module_::import("os").attr("fspath")(source)).cast<std::string>();
            return trace;
        },
        "source"_a, py::kw_only(), "ids"_a = py::none(), "id_map"_a = py::none(), "format"_a = "auto",
        "timeout"_a = 0.5, "lsg"_a = py::none(), "fct"_a = py::none(), "op"_a = py::none(),
        "bus"_a = py::none(), "start"_a = py::none(), "stop"_a = py::none(), "names"_a = true,
        "texts"_a = true, "units"_a = true, "paths"_a = true, "expand_bits"_a = true,
        "expand_functions"_a = true, "groups"_a = true, "raw_hex"_a = true, "max_params"_a = 100000,
        "BAP traffic decoded: yields a Message for each completed BAP message and a Break for each broken\n"
        "transfer, in log order.\n\n"
        "source: a log file path (candump -L and screen formats, .crtd, .asc, python-can CSV, .blf, any of\n"
        "them gzip-compressed; the format is told from the content unless format= names it), or an\n"
        "iterable of python-can can.Message objects (can.LogReader, a can.Bus) or (time, can_id, data)\n"
        "tuples. ids: the CAN ids that carry BAP (a list of numbers, a text such as \"0x66C,0x67C\", or\n"
        "\"all\"; None is the ids of id_map, else every id). id_map: a file of lines 'NAME ID' that maps "
        "the\n"
        "configuration's CAN message names to ids, so that messages carry their extended LSG id (ext_lsg).\n"
        "timeout: seconds of silence that end an open transfer. lsg, fct, op: keep only messages of that\n"
        "LSG, function, OpCode (numbers, or names: a function name needs lsg, an OpCode name lsg and fct).\n"
        "bus: keep only these interfaces (a name or a list). start, stop: keep only messages in this time\n"
        "window (the log's seconds). The decode options are those of decode(); their defaults here make\n"
        "to_json() the record of 'bapdb trace --json'. A message whose operation the description lacks\n"
        "has no entries and says why in .problem.");

    database.def(
        "trace_to_sqlite",
        [](DatabaseObject& db, const py::object& source, const py::object& path, bool append,
           const py::object& ids, const py::object& idMap, const std::string& format, double timeout,
           const py::object& lsg, const py::object& fct, const py::object& op, const py::object& bus,
           const py::object& start, const py::object& stop) {
            // The decode options and max_params are not offered here: TraceToSqlite sets its own
            // flags and the parameter limit stays at the default of 100000.
            return TraceToSqlite(db, source, path, append,
                                 Args(ids, idMap, timeout, lsg, fct, op, bus, start, stop), format);
        },
        "source"_a, "path"_a, py::kw_only(), "append"_a = false, "ids"_a = py::none(),
        "id_map"_a = py::none(), "format"_a = "auto", "timeout"_a = 0.5, "lsg"_a = py::none(),
        "fct"_a = py::none(), "op"_a = py::none(), "bus"_a = py::none(), "start"_a = py::none(),
        "stop"_a = py::none(),
        "The traffic of source, decoded, into a new SQLite database at path (an existing file is refused\n"
        "unless append=True): the tables of 'bapdb trace --sqlite'. The other keywords are those of "
        "trace().\n"
        "Returns the stats.");
    // Static, so a script can ask before it has opened a description.
    database.def_static(
        "sqlite_available", [] { return TraceSqlite::Available(); },
        "Whether this build writes SQLite databases (trace_to_sqlite).");
}

}  // namespace BapPy
