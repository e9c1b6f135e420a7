// db.check: the traffic check of the extension library over a log file or frames from Python, through
// the trace core. The whole source is checked in the call (an unanswered request or a stopped heartbeat is
// only known later); the result yields the findings in time order.
#include <pybind11/stl.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Database.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/Check.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/Trace.h"

namespace BapPy {

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

// Owns a copy of one finding, so it stays valid after the TrafficCheck that produced it is gone.
// Its helpers turn the library's markers for missing values into None.
struct FindingObject {
    CheckFinding Finding;

    // The header numbers mean something only when HasHeader is set. Without it, LSG, function and
    // OpCode are all reported as None, so that a 0 is not taken for a real id.
    py::object Header(uint32_t value) const {
        return Finding.HasHeader ? py::object(py::int_(value)) : py::none();
    }
    py::list Frames() const {
        py::list out;
        for (const CheckFrames& f : Finding.Frames) out.append(py::make_tuple(f.First, f.Last));
        return out;
    }
    // The same values under the same keys as the properties of Finding, so a change to one of them
    // has to be made in BindFinding as well.
    py::dict ToDict() const {
        py::dict d;
        d["t"] = Finding.Origin.HasTime ? py::object(py::float_(Finding.Origin.Time)) : py::none();
        // py::str expects UTF-8. A Latin-1 byte such as 0xFC is not valid UTF-8 on its own and
        // would raise an error, hence the conversion first.
        d["bus"] = py::str(Latin1ToUtf8(Finding.Origin.BusName.c_str()));
        d["id"] = Finding.Origin.CanId;
        d["extended"] = Finding.Origin.Extended;
        // Channel 0 is a valid value, so only a negative one becomes None.
        d["ch"] = Finding.Origin.Channel < 0 ? py::none() : py::object(py::int_(Finding.Origin.Channel));
        d["lsg"] = Header(Finding.Header.Lsg);
        d["fct"] = Header(Finding.Header.Fct);
        d["op"] = Header(Finding.Header.OpCode);
        d["kind"] = CheckKindName(Finding.Kind);
        d["severity"] = CheckSeverityName(Finding.Severity);
        d["text"] = py::str(Latin1ToUtf8(Finding.Text.c_str()));
        d["frames"] = Frames();
        return d;
    }
};

// A finished check. It serves as its own iterator, so it can be run through once, while the
// summary and notes can be read at any time.
struct CheckResult {
    std::vector<FindingObject> Findings;
    // Index of the next finding to hand out. It is never set back, and len() counts all findings
    // regardless of it.
    size_t Next = 0;
    // Kept as JSON text and parsed when "summary" is read.
    std::string SummaryJson;
    std::string SummaryText;
    std::vector<std::string> Notes;
};

// One frame of a Python source: a python-can Message or a (time, can_id, data) tuple.
CanFrame ToFrame(TraceRun& run, const py::handle& item, uint64_t line) {
    CanFrame frame;
    py::object time, data;
    // Prefix for the errors below. The caller counts from 1, so the third item is reported as
    // "frame 3: ".
    const std::string where = "frame " + std::to_string(line) + ": ";
    if (py::isinstance<py::tuple>(item) || py::isinstance<py::list>(item)) {
        py::sequence seq = py::reinterpret_borrow<py::sequence>(item);
        if (py::len(seq) != 3) throw py::value_error(where + "a tuple must be (time, can_id, data)");
        time = seq[0];
        py::object id = seq[1];
        // In Python, bool is a subclass of int, so without the second test True would pass as CAN
        // id 1.
        if (!py::isinstance<py::int_>(id) || py::isinstance<py::bool_>(id))
            throw py::type_error(where + "the CAN id must be an int");
        long long value = PyLong_AsLongLong(id.ptr());
        // PyLong_AsLongLong returns -1 both for the number -1 and on overflow. Either way the id
        // is out of range, so both cases end in the same ValueError.
        if ((value == -1 && PyErr_Occurred()) || value < 0 || value > 0x1FFFFFFF) {
            // An overflow leaves a Python exception pending, which must be cleared before another
            // one is raised.
            PyErr_Clear();
            throw py::value_error(where + "CAN id out of range (0 to 0x1FFFFFFF)");
        }
        frame.Id = static_cast<uint32_t>(value);
        // A tuple has no flag for the frame format, so it is derived from the id: 0x7FF is still
        // standard, 0x800 is extended. An extended frame with a small id has to come as a Message.
        frame.Extended = frame.Id > 0x7FF;
        data = seq[2];
    } else if (py::hasattr(item, "arbitration_id")) {
        time = item.attr("timestamp");
        // Keeps the 29 bits of a CAN id, so 0x92345678 becomes 0x12345678. Tuples differ here:
        // they are refused when the id is too large.
        frame.Id = item.attr("arbitration_id").cast<uint32_t>() & 0x1FFFFFFFu;
        frame.Extended = py::bool_(item.attr("is_extended_id"));
        frame.Remote = py::bool_(item.attr("is_remote_frame"));
        frame.Error = py::bool_(item.attr("is_error_frame"));
        frame.Fd = py::bool_(item.attr("is_fd"));
        // The channel may be a number or a name. py::str turns both into text, so channel 0
        // becomes the bus "0", and None leaves the frame's bus at its default.
        py::object channel = item.attr("channel");
        if (!channel.is_none() && !run.BusOf(py::str(channel).cast<std::string>(), frame.Bus))
            throw py::value_error(where + "an interface name of more than 64 bytes");
        data = item.attr("data");
    } else {
        throw py::type_error(where + "expected a can.Message or a (time, can_id, data) tuple, not " +
                             std::string(Py_TYPE(item.ptr())->tp_name));
    }
    // None is allowed as a time: the frame then simply does not get HasTime.
    if (!time.is_none()) {
        frame.Time = time.cast<double>();
        frame.HasTime = true;
    }
    if (!data.is_none()) {
        std::vector<uint8_t> bytes = PayloadBytes(data);
        // Tested before the copy, since frame.Data is a fixed array. It also keeps the length
        // within the uint8_t below.
        if (bytes.size() > sizeof frame.Data)
            throw py::value_error(where + std::to_string(bytes.size()) + " data bytes; a CAN frame has at most 64");
        std::copy(bytes.begin(), bytes.end(), frame.Data);
        frame.Length = static_cast<uint8_t>(bytes.size());
    }
    return frame;
}

// Brings an LSG, function or OpCode filter into the text form of TraceSettings. None gives an
// empty text, and a number is written in decimal, so 0x1A becomes "26".
std::string Text(const py::object& value, const char* name) {
    if (value.is_none()) return "";
    if (py::isinstance<py::int_>(value)) return std::to_string(value.cast<long long>());
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    throw py::type_error(std::string(name) + " must be a name or a number");
}

// The trace settings of a check, from the arguments it shares with trace().
TraceSettings CheckTraceSettings(const py::object& ids, const py::object& idMap, double timeout,
                                 const py::object& lsg, const py::object& fct, const py::object& op,
                                 const py::object& start, const py::object& stop, bool autoVersion) {
    TraceSettings s;
    s.CommandSpelling = false;
    s.Flags = CheckFlags;
    s.Timeout = timeout;
    s.AutoVersion = autoVersion;
    if (!ids.is_none()) {
        // A string has to be tested first because it is iterable too: "all" would otherwise be
        // read letter by letter and fail as a list of ids.
        if (py::isinstance<py::str>(ids)) {
            s.HaveIds = true;
            s.IdsText = ids.cast<std::string>();
        } else {
            // Set before the loop, so an empty list still counts as a given list and differs from
            // None.
            s.HaveIdList = true;
            for (py::handle id : ids) {
                if (!py::isinstance<py::int_>(id))
                    throw py::type_error("ids must be a list of CAN ids or \"all\"");
                s.Ids.push_back(id.cast<uint32_t>());
            }
        }
    }
    // os.fspath takes strings and path objects alike and raises TypeError for anything else.
    if (!idMap.is_none()) s.IdMap = py::module_::import("os").attr("fspath")(idMap).cast<std::string>();
    s.Lsg = Text(lsg, "lsg");
    s.Fct = Text(fct, "fct");
    s.Op = Text(op, "op");
    if (!start.is_none()) s.Start = start.cast<double>();
    if (!stop.is_none()) s.Stop = stop.cast<double>();
    return s;
}

// Builds the options of the check and has the library validate them, so a bad value raises
// ValueError before the lock is taken or a frame is read.
CheckSettings CheckOptions(double answerTimeout, const py::object& heartbeat, double heartbeatSlack,
                           bool autoVersion) {
    CheckSettings c;
    c.CommandSpelling = false;
    c.AnswerTimeout = answerTimeout;
    c.HeartbeatSlack = heartbeatSlack;
    // None is passed on as 0.
    c.Heartbeat = heartbeat.is_none() ? 0 : heartbeat.cast<double>();
    c.AutoVersion = autoVersion;
    std::string problem = CheckSettingsProblem(c);
    if (!problem.empty()) throw py::value_error(problem);
    return c;
}

// The versions a run may change, shown again afterwards (also when the run fails): the database's
// messages, and those it keeps for reuse, were made for them. Under the core's lock.
class ShownVersions {
  public:
    // Records the versions shown at this moment, so it has to be constructed before the run can
    // change any. If nothing will change, the object stays inactive and the filter is not built.
    ShownVersions(Core& core, bool changing) : Restored(core), On(changing) {
        if (!On) return;
        // Five numbers per LSG follow the prefix, each closed by a bar: id 16 with PV 3.1 and DF
        // 2.0 gives "BapVersionFilter|1|16|3|1|2|0|". They are written as signed numbers, so
        // 0xFFFFFFFF appears as -1.
        Filter = "BapVersionFilter|1|";
        for (const LsgInfo& lsg : core.Db.VisibleLsgs())
            for (uint32_t n : {lsg.Id, lsg.PVMajor, lsg.PVMinor, lsg.DFMajor, lsg.DFMinor})
                Filter += std::to_string(static_cast<int32_t>(n)) + "|";
    }
    // Covers the ways out by exception. After an explicit Restore() it does nothing.
    ~ShownVersions() { Restore(); }
    ShownVersions(const ShownVersions&) = delete;
    ShownVersions& operator=(const ShownVersions&) = delete;

    // Clearing On makes a second call harmless, so the explicit call and the destructor do not
    // apply the filter twice.
    void Restore() {
        if (On) Restored.Db.ApplyVersionFilter(Filter);
        On = false;
    }

  private:
    // A plain reference, so the Core must outlive this object. RunCheck ensures that with its
    // shared pointer.
    Core& Restored;
    std::string Filter;
    bool On;
};

// Runs the check over a log file (without the GIL) or over an iterable of Python frames.
void CheckSource(TraceRun& run, TrafficCheck& check, const py::object& source, CanLogFormat logFormat) {
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
        std::string path = py::module_::import("os").attr("fspath")(source).cast<std::string>();
        std::string error;
        bool opened = false;
        {
            // Other Python threads can run while the file is read, so nothing in this block may
            // touch a Python object. The path was converted to a std::string beforehand for that
            // reason.
            py::gil_scoped_release release;
            opened = run.OpenFile(path, logFormat, error);
            if (opened) run.Run(check);
        }
        // The GIL is held again here, which setting a Python exception requires. A read error in
        // the middle of the file fails the whole call, and findings made up to then are not
        // returned.
        if (!opened || !run.ReadError().empty()) {
            PyErr_SetString(PyExc_OSError, (opened ? path + ": " + run.ReadError() : error).c_str());
            throw py::error_already_set();
        }
        return;
    }
    PyObject* iterator = PyObject_GetIter(source.ptr());
    // bytes can be iterated, but yields plain ints and no frames, so it is refused here with the
    // message about the source. Its iterator exists by then and has to be released, while
    // Py_XDECREF also accepts the null of a failed PyObject_GetIter.
    if (!iterator || py::isinstance<py::bytes>(source)) {
        Py_XDECREF(iterator);
        PyErr_Clear();
        throw py::type_error(
            "source must be a log file path or an iterable of can.Message or (time, can_id, data)");
    }
    // Takes over the reference, so the iterator is released even when a frame throws.
    py::object frames = py::reinterpret_steal<py::object>(iterator);
    uint64_t line = 0;
    for (;;) {
        PyObject* item = PyIter_Next(frames.ptr());
        if (!item) {
            // PyIter_Next returns null both at the end and when the iterator raised. Without this
            // test an exception in a Python generator would look like the end of the traffic.
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        py::object held = py::reinterpret_steal<py::object>(item);
        run.Push(ToFrame(run, held, ++line), check);
        // Stops fetching once the time window has passed, so a long or endless source is not read
        // to its end.
        if (run.PastWindow()) break;
    }
    // Frames were pushed one at a time, so the run has to be told that none will follow.
    run.Finish(check);
}

// Carries out db.check from start to end. The arguments are converted first, then the lock is
// taken, the versions are recorded, the source is checked and the results are copied out. The
// returned unique_ptr passes ownership to Python.
std::unique_ptr<CheckResult> RunCheck(DatabaseObject& db, const py::object& source, const py::object& ids,
                                      const py::object& idMap, const std::string& format, double timeout,
                                      const py::object& lsg, const py::object& fct, const py::object& op,
                                      const py::object& start, const py::object& stop, double answerTimeout,
                                      const py::object& heartbeat, double heartbeatSlack, bool autoVersion) {
    Core& core = db.Open();
    // Keeps the Core alive until the return, even if the database object lets go of it while
    // CheckSource runs without the GIL.
    std::shared_ptr<Core> hold = db.Shared();
    TraceSettings settings = CheckTraceSettings(ids, idMap, timeout, lsg, fct, op, start, stop, autoVersion);
    CheckSettings options = CheckOptions(answerTimeout, heartbeat, heartbeatSlack, autoVersion);
    CanLogFormat logFormat = CanLogFormat::Auto;
    if (!ParseCanLogFormat(format, logFormat)) throw py::value_error("unknown log format '" + format + "'");

    auto result = std::make_unique<CheckResult>();
    // Order matters for the locals from here on: they are destroyed in reverse, so check and run
    // go first, then the versions are restored, and the lock is released last.
    Core::Guard guard(core);
    ShownVersions shown(core, autoVersion);
    TraceRun run(&core.Db);
    std::string error;
    // An unusable file becomes OSError in Python, and any other refused setting becomes
    // ValueError.
    switch (run.Configure(settings, error)) {
        case TraceStatus::Ok:
            break;
        case TraceStatus::FileError:
            PyErr_SetString(PyExc_OSError, error.c_str());
            throw py::error_already_set();
        default:
            throw py::value_error(error);
    }
    TrafficCheck check(&core.Db, options);
    CheckSource(run, check, source, logFormat);
    // Done here and not left to the destructor, so the id map below is attached while the database
    // shows its own versions again.
    shown.Restore();
    // The network keeps the id map as its resolver: a copy that lives as long as the description.
    if (run.IdMap()) {
        // run is a local, so its map ends with this call, while the network keeps the pointer it
        // is given. The unique_ptr keeps the copy at the same address when IdMaps grows, and maps
        // from earlier calls stay in the list.
        core.IdMaps.push_back(std::make_unique<CanIdMap>(*run.IdMap()));
        core.Db.Network()->ResolveMessageIds(core.IdMaps.back().get());
    }
    // Copied because check is destroyed on return.
    for (const CheckFinding& f : check.Findings()) result->Findings.push_back({f});
    check.AppendSummaryJson(result->SummaryJson);
    check.AppendSummaryText(result->SummaryText);
    result->Notes = run.Notes();
    return result;
}

void BindFinding(py::module_& m) {
    py::class_<FindingObject>(m, "Finding", "One finding of db.check: where, what kind, how severe, and why.")
        .def_property_readonly(
            "t",
            [](const FindingObject& f) -> py::object {
                return f.Finding.Origin.HasTime ? py::object(py::float_(f.Finding.Origin.Time)) : py::none();
            })
        .def_property_readonly(
            "bus",
            [](const FindingObject& f) { return py::str(Latin1ToUtf8(f.Finding.Origin.BusName.c_str())); })
        .def_property_readonly("id", [](const FindingObject& f) { return f.Finding.Origin.CanId; })
        .def_property_readonly("extended", [](const FindingObject& f) { return f.Finding.Origin.Extended; })
        .def_property_readonly("ch",
                               [](const FindingObject& f) -> py::object {
                                   // Same rule as in ToDict: negative means no channel.
                                   return f.Finding.Origin.Channel < 0
                                              ? py::none()
                                              : py::object(py::int_(f.Finding.Origin.Channel));
                               })
        .def_property_readonly("lsg", [](const FindingObject& f) { return f.Header(f.Finding.Header.Lsg); })
        .def_property_readonly("fct", [](const FindingObject& f) { return f.Header(f.Finding.Header.Fct); })
        .def_property_readonly("op", [](const FindingObject& f) { return f.Header(f.Finding.Header.OpCode); })
        .def_property_readonly(
            "kind", [](const FindingObject& f) { return CheckKindName(f.Finding.Kind); },
            "'unanswered', 'error', 'heartbeat', 'version', 'function-list', 'opcode', 'length' or "
            "'transport'")
        .def_property_readonly(
            "severity", [](const FindingObject& f) { return CheckSeverityName(f.Finding.Severity); },
            "'error', 'warning' or 'info'")
        .def_property_readonly(
            "text", [](const FindingObject& f) { return py::str(Latin1ToUtf8(f.Finding.Text.c_str())); })
        .def_property_readonly(
            "frames", &FindingObject::Frames,
            "(first, last) frame numbers in the input, from 1: the message's, then a late answer's")
        .def("to_dict", &FindingObject::ToDict)
        .def(
            "to_json",
            [](const FindingObject& f) {
                std::string out;
                AppendFindingJson(out, f.Finding);
                return out;
            },
            "The record of 'bapdb check --json'.")
        .def("__repr__", [](const FindingObject& f) {
            std::string out;
            AppendFindingText(out, f.Finding);
            // Drops the last character of the text so that the closing bracket follows directly.
            // This relies on AppendFindingText having written something.
            out.pop_back();
            return "<Finding " + Latin1ToUtf8(out.c_str()) + ">";
        });
}

}  // namespace

void BindCheck(py::module_& m, py::class_<DatabaseObject>& database) {
    using namespace pybind11::literals;

    // Finding is registered ahead of CheckResult, whose iteration returns it.
    BindFinding(m);

    py::class_<CheckResult>(m, "CheckResult", "The findings of db.check in time order, and the summary.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__",
             [](CheckResult& r) {
                 // Becomes StopIteration in Python. As the position is kept, a second loop over
                 // the same result yields nothing.
                 if (r.Next >= r.Findings.size()) throw py::stop_iteration();
                 // The lambda returns by value, so Python gets a copy that can outlive the result.
                 return r.Findings[r.Next++];
             })
        .def("__len__", [](const CheckResult& r) { return r.Findings.size(); })
        .def_property_readonly(
            "summary",
            [](const CheckResult& r) {
                // Parsed anew on each read, so a caller may change the returned object without
                // affecting the result.
                py::object summary = py::module_::import("json").attr("loads")(r.SummaryJson);
                return py::object(summary["summary"]);
            },
            "the counts per kind, severity and LSG, and the heartbeat times, as 'bapdb check --json' ends")
        .def_property_readonly("summary_text", [](const CheckResult& r) { return r.SummaryText; })
        .def_property_readonly("notes", [](const CheckResult& r) { return r.Notes; },
                               "what the run said: ids read without a choice, LSGs without catalog, versions chosen");

    // Everything after source must be passed by keyword. With auto_version left at False,
    // ShownVersions stays inactive and no version filter is applied.
    database.def(
        "check", &RunCheck, "source"_a, py::kw_only(), "ids"_a = py::none(), "id_map"_a = py::none(),
        "format"_a = "auto", "timeout"_a = 0.5, "lsg"_a = py::none(), "fct"_a = py::none(),
        "op"_a = py::none(), "start"_a = py::none(), "stop"_a = py::none(), "answer_timeout"_a = 1.0,
        "heartbeat"_a = py::none(), "heartbeat_slack"_a = 1.5, "auto_version"_a = false,
        "The traffic check of 'bapdb check': yields a Finding per unanswered request, Error answer, missed\n"
        "heartbeat, version mismatch, function-list gap, OpCode or function the description lacks, payload\n"
        "of the wrong length, and broken transfer, in time order; .summary holds the counts.\n\n"
        "source, ids, id_map, format, timeout, lsg, fct, op as for trace(); start, stop: a time window in the\n"
        "log's seconds. answer_timeout: seconds a request waits for its answer. heartbeat: seconds where the\n"
        "traffic has no HeartbeatTime Status (None: heartbeats are then not checked). heartbeat_slack: a\n"
        "heartbeat is missed after heartbeat time x this factor. auto_version: decode each LSG with the\n"
        "loaded version its unit announces in BAP_Config (the database shows its own versions again afterwards).");
}

}  // namespace BapPy
