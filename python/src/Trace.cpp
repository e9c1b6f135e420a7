// db.trace: CAN frames from a log file or from Python (python-can messages, tuples) through the BAP
// transport, each completed message decoded, each broken transfer reported.
#include <pybind11/stl.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Database.h"
#include "bapdb-ext/BapTransport.h"
#include "bapdb-ext/CanIdMap.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/MessageJson.h"

namespace BapPy {

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

// Frames read from a file per release of the GIL at most, so that a long stretch without BAP messages
// still lets other threads and signals in now and then.
constexpr int FramesPerRelease = 65536;

struct Event {
    bool IsMessage = true;
    BapMessage Msg;  // Data is not used: the bytes are in Data below
    BapBreak Break;
    std::vector<uint8_t> Data;
};

class Sink : public BapEventSink {
  public:
    void OnMessage(const BapMessage& message) override {
        Events.emplace_back();
        Event& e = Events.back();
        e.Msg = message;
        e.Msg.Data = nullptr;
        e.Data.assign(message.Data, message.Data + message.Length);
    }
    void OnBreak(const BapBreak& report) override {
        Events.emplace_back();
        Events.back().IsMessage = false;
        Events.back().Break = report;
    }
    std::deque<Event> Events;
};

struct BreakObject {
    BapBreak B;
    TraceOrigin Origin;  // time, bus name, id and channel as for a message
    py::dict ToDict() const {
        py::dict d;
        d["t"] = B.HasTime ? py::object(py::float_(B.Time)) : py::none();
        d["bus"] = Origin.BusName;
        d["id"] = B.CanId;
        if (Origin.Extended) d["extended"] = true;
        d["ch"] = B.Channel < 0 ? py::none() : py::object(py::int_(B.Channel));
        if (Origin.HasExtLsg) d["ext_lsg"] = Origin.ExtLsg;
        d["error"] = BapBreakReasonName(B.Reason);
        d["received"] = B.Received;
        d["len"] = B.Announced;
        if (B.HasHeader) {
            d["lsg"] = B.Header.Lsg;
            d["fct"] = B.Header.Fct;
            d["op"] = B.Header.OpCode;
        }
        return d;
    }
};

class TraceIterator {
  public:
    TraceIterator(std::shared_ptr<Core> core, uint32_t flags, uint32_t maxParams)
        : C(std::move(core)), Flags(flags), MaxParams(maxParams), Reassembler(Events) {}

    std::shared_ptr<Core> C;
    uint32_t Flags, MaxParams;
    int FilterLsg = -1, FilterFct = -1, FilterOp = -1;
    std::unique_ptr<CanLogReader> Reader;
    py::object Source;  // a Python iterator of frames, when there is no reader
    py::dict BusNumbers;
    std::vector<std::string> BusNames;  // of a Python source, by bus number
    Sink Events;
    BapReassembler Reassembler;
    bool Ended = false;
    bool Running = false;
    uint64_t Line = 0;    // items taken from a Python source
    std::string LogPath;  // of the Reader's file: a read failure names it as opening does

    py::object Next() {
        // The reader runs without the GIL: a second thread must not step the same trace meanwhile.
        if (Running) throw py::value_error("the trace is being read by another thread");
        Running = true;
        struct Done {
            bool& Flag;
            ~Done() { Flag = false; }
        } done{Running};
        for (;;) {
            while (!Events.Events.empty()) {
                Event e = std::move(Events.Events.front());
                Events.Events.pop_front();
                py::object out = Convert(e);
                if (!out.is_none()) return out;
            }
            if (Ended) throw py::stop_iteration();
            Fill();
        }
    }

    py::dict Stats() const {
        const BapTransportStats& s = Reassembler.Stats();
        py::dict d;
        d["frames"] = s.Frames;
        d["other_id_frames"] = s.OtherIdFrames;
        d["remote_frames"] = s.RemoteFrames;
        d["error_frames"] = s.ErrorFrames;
        d["fd_frames"] = s.FdFrames;
        d["single_messages"] = s.SingleMessages;
        d["segmented_messages"] = s.SegmentedMessages;
        py::dict breaks;
        for (int i = 0; i < BapBreakReasonCount; ++i)
            breaks[BapBreakReasonName(static_cast<BapBreakReason>(i))] = s.Breaks[i];
        d["breaks"] = breaks;
        return d;
    }

    py::list MapProblems;  // lines of the id map that could not be read

    py::list Problems() const {
        py::list out;
        for (py::handle problem : MapProblems) out.append(problem);
        if (Reader)
            for (const CanLogProblem& p : Reader->Problems()) out.append(py::make_tuple(p.Line, p.Text));
        return out;
    }

  private:
    // Feeds frames until the transport has an event or the source ends.
    void Fill() {
        if (Reader) {
            bool more = true;
            {
                py::gil_scoped_release release;
                CanFrame frame;
                for (int n = 0; n < FramesPerRelease && Events.Events.empty(); ++n) {
                    if (!Reader->Next(frame)) {
                        more = false;
                        break;
                    }
                    Reassembler.Push(frame);
                }
                if (!more) Reassembler.Finish();
            }
            if (!more) {
                Ended = true;
                if (!Reader->ReadError().empty()) {
                    PyErr_SetString(PyExc_OSError, (LogPath + ": " + Reader->ReadError()).c_str());
                    throw py::error_already_set();
                }
            }
            if (PyErr_CheckSignals() < 0) throw py::error_already_set();
            return;
        }
        while (Events.Events.empty()) {
            PyObject* item = PyIter_Next(Source.ptr());
            if (!item) {
                if (PyErr_Occurred()) throw py::error_already_set();
                Reassembler.Finish();
                Ended = true;
                return;
            }
            ++Line;
            CanFrame frame = ToFrame(py::reinterpret_steal<py::object>(item));
            Reassembler.Push(frame);
        }
    }

    CanFrame ToFrame(const py::object& item) {
        CanFrame frame;
        py::object time, data;
        if (py::isinstance<py::tuple>(item) || py::isinstance<py::list>(item)) {
            py::sequence seq = py::reinterpret_borrow<py::sequence>(item);
            if (py::len(seq) != 3)
                throw py::value_error("frame " + std::to_string(Line) +
                                      ": a tuple must be (time, can_id, data)");
            time = seq[0];
            frame.Id = CanId(seq[1]);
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
            if (py::hasattr(item, "is_rx")) frame.Tx = !py::bool_(item.attr("is_rx"));
            py::object channel = item.attr("channel");
            if (!channel.is_none()) frame.Bus = Bus(channel);
            data = item.attr("data");
        } else {
            throw py::type_error("frame " + std::to_string(Line) +
                                 ": expected a can.Message or a (time, can_id, data) tuple, not " +
                                 std::string(Py_TYPE(item.ptr())->tp_name));
        }
        if (!time.is_none()) {
            frame.Time = time.cast<double>();
            frame.HasTime = true;
        }
        if (!data.is_none()) {
            std::vector<uint8_t> bytes = PayloadBytes(data);
            if (bytes.size() > sizeof frame.Data)
                throw py::value_error("frame " + std::to_string(Line) + ": " + std::to_string(bytes.size()) +
                                      " data bytes; a CAN frame has at most 64");
            std::copy(bytes.begin(), bytes.end(), frame.Data);
            frame.Length = static_cast<uint8_t>(bytes.size());
        }
        return frame;
    }

    uint32_t CanId(const py::handle& id) {
        if (!py::isinstance<py::int_>(id) || py::isinstance<py::bool_>(id))
            throw py::type_error("frame " + std::to_string(Line) + ": the CAN id must be an int");
        long long value = PyLong_AsLongLong(id.ptr());
        if ((value == -1 && PyErr_Occurred()) || value < 0 || value > 0x1FFFFFFF) {
            PyErr_Clear();
            throw py::value_error("frame " + std::to_string(Line) +
                                  ": CAN id out of range (0 to 0x1FFFFFFF)");
        }
        return static_cast<uint32_t>(value);
    }

    uint32_t Bus(const py::object& channel) {
        py::object found = BusNumbers.attr("get")(channel);
        if (!found.is_none()) return found.cast<uint32_t>();
        uint32_t number = static_cast<uint32_t>(py::len(BusNumbers));
        BusNumbers[channel] = number;
        BusNames.push_back(py::str(channel).cast<std::string>());
        return number;
    }

    std::string BusName(uint32_t bus) const {
        if (Reader) return bus < Reader->BusCount() ? Reader->BusName(bus) : "-";
        return bus < BusNames.size() ? BusNames[bus] : "-";
    }

    TraceOrigin OriginOf(bool hasTime, double time, uint32_t bus, uint32_t canId, bool extended,
                         int channel) {
        TraceOrigin o;
        o.FromTrace = true;
        o.HasTime = hasTime;
        o.Time = time;
        o.CanId = canId;
        o.Bus = bus;
        o.BusName = BusName(bus);
        o.Extended = extended;
        o.Channel = channel;
        uint32_t ext = 0;
        Core::Guard guard(*C);
        if (C->Db.Manager()->GetExtLsgIdOfMessage(NetworkKindBap, 0, canId, &ext)) {
            o.HasExtLsg = true;
            o.ExtLsg = ext;
        }
        return o;
    }

    py::object Convert(Event& e) {
        const BapHeader& h = e.IsMessage ? e.Msg.Header : e.Break.Header;
        if (FilterLsg >= 0 || FilterFct >= 0 || FilterOp >= 0) {
            if (!e.IsMessage && !e.Break.HasHeader) return py::none();
            if ((FilterLsg >= 0 && h.Lsg != FilterLsg) || (FilterFct >= 0 && h.Fct != FilterFct) ||
                (FilterOp >= 0 && h.OpCode != FilterOp))
                return py::none();
        }
        if (!e.IsMessage) {
            const BapBreak& b = e.Break;
            return py::cast(
                BreakObject{b, OriginOf(b.HasTime, b.Time, b.Bus, b.CanId, b.Extended, b.Channel)});
        }
        if (C->Closed) throw py::value_error("the database is closed");
        uint32_t key = OpKey(h.Lsg, h.Fct, h.OpCode);
        std::shared_ptr<Message> message;
        {
            Core::Guard guard(*C);
            IMsg* msg = C->TakeMsg(key, MaxParams);
            if (msg)
                msg->SetData(e.Data.empty() ? nullptr : e.Data.data(), static_cast<int32_t>(e.Data.size()));
            message = std::make_shared<Message>(C, key, msg);
            message->Flags = Flags;
            if (!msg) {
                message->Problem = C->Undescribed(h.Lsg, h.Fct, h.OpCode);
                if (message->Problem.empty())
                    message->Problem = "the library cannot make a message for this operation";
                message->Data = std::move(e.Data);
            }
        }
        message->Lsg = h.Lsg;
        message->Fct = h.Fct;
        message->Op = h.OpCode;
        const BapMessage& m = e.Msg;
        message->Origin = OriginOf(m.HasTime, m.Time, m.Bus, m.CanId, m.Extended, m.Channel);
        return py::cast(message);
    }
};

CanIdSelection Selection(const py::object& ids) {
    if (ids.is_none()) return CanIdSelection::AllIds();
    if (py::isinstance<py::str>(ids)) {
        CanIdSelection selection;
        std::string error;
        if (!CanIdSelection::Parse(ids.cast<std::string>(), selection, error))
            throw py::value_error("ids: " + error);
        return selection;
    }
    if (py::isinstance<py::int_>(ids)) throw py::type_error("ids must be a list of CAN ids or \"all\"");
    CanIdSelection selection;
    for (py::handle id : ids) {
        if (!py::isinstance<py::int_>(id)) throw py::type_error("ids must be a list of CAN ids or \"all\"");
        long long value = PyLong_AsLongLong(id.ptr());
        if ((value == -1 && PyErr_Occurred()) || value < 0 || value > 0x1FFFFFFF) {
            PyErr_Clear();
            throw py::value_error("ids: CAN id out of range (0 to 0x1FFFFFFF)");
        }
        selection.Add(static_cast<uint32_t>(value));
    }
    if (selection.Ids().empty()) throw py::value_error("ids: the list is empty");
    return selection;
}

}  // namespace

void BindTrace(py::module_& m, py::class_<DatabaseObject>& database) {
    using namespace pybind11::literals;

    py::class_<BreakObject>(
        m, "Break", "A broken BAP transfer (or a frame the transport could not use), with its reason.")
        .def_property_readonly(
            "t",
            [](const BreakObject& b) -> py::object {
                return b.B.HasTime ? py::object(py::float_(b.B.Time)) : py::none();
            },
            "time in seconds (for a timeout: last frame + timeout), None for a log without times")
        .def_property_readonly(
            "id", [](const BreakObject& b) { return b.B.CanId; }, "CAN id")
        .def_property_readonly(
            "ch",
            [](const BreakObject& b) -> py::object {
                return b.B.Channel < 0 ? py::none() : py::object(py::int_(b.B.Channel));
            },
            "transport channel 0-3, or None")
        .def_property_readonly("bus", [](const BreakObject& b) { return b.B.Bus; })
        .def_property_readonly(
            "error", [](const BreakObject& b) { return BapBreakReasonName(b.B.Reason); },
            "'sequence', 'orphan-continuation', 'replaced', 'timeout', 'truncated-at-end', 'malformed' or "
            "'canfd'")
        .def_property_readonly(
            "received", [](const BreakObject& b) { return b.B.Received; }, "payload bytes received")
        .def_property_readonly(
            "len", [](const BreakObject& b) { return b.B.Announced; },
            "payload length the start frame announced (0 when none was seen)")
        .def_property_readonly(
            "lsg",
            [](const BreakObject& b) -> py::object {
                return b.B.HasHeader ? py::object(py::int_(b.B.Header.Lsg)) : py::none();
            },
            "LSG id of the transfer's start frame, or None")
        .def_property_readonly("fct",
                               [](const BreakObject& b) -> py::object {
                                   return b.B.HasHeader ? py::object(py::int_(b.B.Header.Fct)) : py::none();
                               })
        .def_property_readonly("op",
                               [](const BreakObject& b) -> py::object {
                                   return b.B.HasHeader ? py::object(py::int_(b.B.Header.OpCode))
                                                        : py::none();
                               })
        .def("to_dict", &BreakObject::ToDict, "The fields as 'bapdb trace --json' prints them.")
        .def(
            "to_json",
            [](const BreakObject& b) {
                std::string out = "{";
                AppendTraceHead(out, b.Origin);
                if (b.B.HasHeader)
                    out += ",\"lsg\":" + std::to_string(b.B.Header.Lsg) +
                           ",\"fct\":" + std::to_string(b.B.Header.Fct) +
                           ",\"op\":" + std::to_string(b.B.Header.OpCode);
                out += ",\"error\":\"" + std::string(BapBreakReasonName(b.B.Reason)) +
                       "\",\"received\":" + std::to_string(b.B.Received) +
                       ",\"len\":" + std::to_string(b.B.Announced) + "}";
                return out;
            },
            "The broken transfer as one JSON object, the shape of 'bapdb trace --json'.")
        .def("__repr__", [](const BreakObject& b) {
            return py::str("<Break {} id 0x{:X} ch {} {}/{} bytes>")
                .format(BapBreakReasonName(b.B.Reason), b.B.CanId, b.B.Channel, b.B.Received, b.B.Announced);
        });

    py::class_<TraceIterator>(
        m, "Trace", "An iterator of decoded messages (Message) and broken transfers (Break) in log order.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &TraceIterator::Next)
        .def_property_readonly("stats", &TraceIterator::Stats,
                               "what the transport counted so far: frames, messages, breaks by reason")
        .def_property_readonly(
            "problems", &TraceIterator::Problems,
            "lines of the log that could not be read and were skipped: (line, text) tuples");

    database.def(
        "trace",
        [](DatabaseObject& db, const py::object& source, const py::object& ids, const py::object& idMap,
           const std::string& format, double timeout, const py::object& lsg, const py::object& fct,
           const py::object& op, bool names, bool texts, bool units, bool paths, bool expandBits,
           bool expandFunctions, bool groups, bool rawHex, uint32_t maxParams) {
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
            auto trace = std::make_unique<TraceIterator>(db.Shared(), o.Flags(), maxParams);
            std::unique_ptr<CanIdMap> map;
            if (!idMap.is_none()) {
                std::string path = py::module_::import("os").attr("fspath")(idMap).cast<std::string>();
                map = std::make_unique<CanIdMap>();
                std::string error;
                std::vector<CanLogProblem> problems;
                if (!map->Load(path, error, problems)) {
                    PyErr_SetString(PyExc_OSError, error.c_str());  // the error names the file
                    throw py::error_already_set();
                }
                for (const CanLogProblem& p : problems)
                    trace->MapProblems.append(py::make_tuple(p.Line, path + ": " + p.Text));
            }
            if (!ids.is_none()) {
                trace->Reassembler.SetSelection(Selection(ids));
            } else {
                std::string note;
                trace->Reassembler.SetSelection(
                    ChooseIds(nullptr, map && !map->Empty() ? map.get() : nullptr, note));
            }
            if (map) {
                Core::Guard guard(*trace->C);
                trace->C->Db.Network()->ResolveMessageIds(map.get());
                // The network may ask the resolver again later: it lives as long as the description.
                trace->C->IdMaps.push_back(std::move(map));
            }
            trace->Reassembler.SetTimeout(timeout);
            if (!lsg.is_none()) trace->FilterLsg = static_cast<int>(db.ResolveLsg(lsg));
            if (!fct.is_none()) {
                if (lsg.is_none()) throw py::value_error("a function filter needs the lsg filter");
                trace->FilterFct =
                    static_cast<int>(db.ResolveFct(static_cast<uint32_t>(trace->FilterLsg), fct));
            }
            if (!op.is_none()) {
                if (fct.is_none()) throw py::value_error("an OpCode filter needs the fct filter");
                trace->FilterOp = static_cast<int>(db.ResolveOp(static_cast<uint32_t>(trace->FilterLsg),
                                                                static_cast<uint32_t>(trace->FilterFct), op));
            }
            CanLogFormat logFormat = CanLogFormat::Auto;
            if (!ParseCanLogFormat(format, logFormat))
                throw py::value_error(
                    "unknown log format '" + format +
                    "'; the formats are: auto, candump, candump-screen, candump-delta, crtd, asc, "
                    "csv, blf");
            if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
                std::string path = py::module_::import("os").attr("fspath")(source).cast<std::string>();
                std::string error;
                {
                    py::gil_scoped_release release;
                    trace->Reader = CanLogReader::OpenFile(path, logFormat, error);
                }
                if (!trace->Reader) {
                    PyErr_SetString(PyExc_OSError, error.c_str());  // the error names the file
                    throw py::error_already_set();
                }
                trace->LogPath = path;
            } else if (py::isinstance<py::bytes>(source) || py::isinstance<py::int_>(source)) {
                throw py::type_error(
                    "source must be a log file path or an iterable of can.Message or (time, can_id, data)");
            } else {
                PyObject* iterator = PyObject_GetIter(source.ptr());
                if (!iterator) {
                    PyErr_Clear();
                    throw py::type_error(
                        "source must be a log file path or an iterable of can.Message or (time, can_id, "
                        "data), "
                        "not " +
                        std::string(Py_TYPE(source.ptr())->tp_name));
                }
                trace->Source = py::reinterpret_steal<py::object>(iterator);
            }
            return trace;
        },
        "source"_a, py::kw_only(), "ids"_a = py::none(), "id_map"_a = py::none(), "format"_a = "auto",
        "timeout"_a = 0.5, "lsg"_a = py::none(), "fct"_a = py::none(), "op"_a = py::none(), "names"_a = true,
        "texts"_a = true, "units"_a = true, "paths"_a = true, "expand_bits"_a = false,
        "expand_functions"_a = false, "groups"_a = true, "raw_hex"_a = false, "max_params"_a = 100000,
        "BAP traffic decoded: yields a Message for each completed BAP message and a Break for each broken\n"
        "transfer, in log order.\n\n"
        "source: a log file path (candump -L and screen formats, .crtd, .asc, python-can CSV, .blf, any of\n"
        "them gzip-compressed; the format is told from the content unless format= names it), or an\n"
        "iterable of python-can can.Message objects (can.LogReader, a can.Bus) or (time, can_id, data)\n"
        "tuples. ids: the CAN ids that carry BAP (a list of numbers, a text such as \"0x66C,0x67C\", or\n"
        "\"all\"; None is the ids of id_map, else every id). id_map: a file of lines 'NAME ID' that maps "
        "the\n"
        "configuration's CAN message names to ids, so that messages carry their extended LSG id (ext_lsg).\n"
        "timeout: seconds of silence that end an open transfer. lsg, fct, op:\n"
        "keep only messages of that LSG, function, OpCode. The decode options are those of decode().\n"
        "A message whose operation the description lacks has no entries and says why in .problem.");
}

}  // namespace BapPy
