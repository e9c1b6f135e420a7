#include "Database.h"

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <cctype>
#include <cstdio>

#include "bapdb-ext/NameMatch.h"
#include "bapdb-ext/PayloadLineReader.h"

namespace BapPy {

using namespace BapDb;
using BapDb::Ext::Choice;
using BapDb::Ext::ChoiceList;
using BapDb::Ext::FctInfo;
using BapDb::Ext::FileKind;
using BapDb::Ext::FileReport;
using BapDb::Ext::LsgInfo;
using BapDb::Ext::LsgLabel;

namespace {

py::object LoadErrorType;

std::string PathText(const py::handle& path) {
    py::object text = py::module_::import("os").attr("fspath")(path);
    if (!py::isinstance<py::str>(text)) throw py::type_error("a path must be str or os.PathLike of str");
    return text.cast<std::string>();
}

[[noreturn]] void RaiseLoadError(const FileReport& report) {
    std::string message = "cannot load " + std::string(Ext::FileKindText(report.Kind)) + " " + report.Path +
                          ": " + Ext::FailureReason(report);
    if (report.LogWritten) message += "; see the import log " + report.LogPath;
    py::object error =
        LoadErrorType(message, report.Path, report.Result, ResultText(report.Result),
                      report.LogWritten ? py::object(py::str(report.LogPath)) : py::none(),
                      report.ParserReport.empty() ? py::none() : py::object(py::str(report.ParserReport)));
    PyErr_SetObject(LoadErrorType.ptr(), error.ptr());
    throw py::error_already_set();
}

// Text in the syntax of a number (decimal, "0x" hex, "0b" binary), whatever its size.
bool LooksNumeric(const std::string& text) {
    size_t start = 0;
    const char* digits = "0123456789";
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        start = 2, digits = "0123456789abcdefABCDEF";
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
        start = 2, digits = "01";
    return start < text.size() && text.find_first_not_of(digits, start) == std::string::npos;
}

[[noreturn]] void RaiseOutOfRange(const char* level, const std::string& shown, uint32_t maxId) {
    throw py::value_error(std::string(level) + " " + shown + " is out of range 0-" + std::to_string(maxId));
}

// A number must be one of the choices; a name matches exactly first, then ignoring case. Names of several
// ids at the first level that matches are ambiguous. A number out of range is quoted as it was given.
uint32_t MatchNumber(uint64_t number, const std::string& shown, const std::vector<Choice>& choices,
                     uint32_t maxId, const char* level, const std::string& where, bool hex) {
    if (number > maxId) RaiseOutOfRange(level, shown, maxId);
    for (const Choice& c : choices)
        if (c.Id == number) return c.Id;
    RaiseLatin1(PyExc_ValueError, "unknown " + std::string(level) + " " + shown + where + "; " +
                                      "the choices are: " + ChoiceList(choices, hex));
}

uint32_t Match(const py::handle& given, const std::vector<Choice>& choices, uint32_t maxId, const char* level,
               const std::string& where, bool hex) {
    if (py::isinstance<py::bool_>(given))
        throw py::type_error(std::string(level) + " must be a name or a number");
    if (py::isinstance<py::int_>(given)) {
        std::string shown = py::str(py::int_(py::reinterpret_borrow<py::object>(given))).cast<std::string>();
        int overflow = 0;
        long long number = PyLong_AsLongLongAndOverflow(given.ptr(), &overflow);
        if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow || number < 0) RaiseOutOfRange(level, shown, maxId);
        return MatchNumber(static_cast<uint64_t>(number), shown, choices, maxId, level, where, hex);
    }
    if (!py::isinstance<py::str>(given))
        throw py::type_error(std::string(level) + " must be a name or a number");
    std::string text = Latin1(given);
    uint64_t number = 0;
    if (BapDb::Ext::ParseNumber(text, number))
        return MatchNumber(number, text, choices, maxId, level, where, hex);
    // Beyond what ParseNumber reads (32 bits): still a number, not a name.
    if (LooksNumeric(text)) RaiseOutOfRange(level, text, maxId);
    uint32_t id = 0;
    std::vector<Choice> found;
    Ext::NameMatch match = Ext::MatchName(text, choices, maxId, id, found);
    if (match == Ext::NameMatch::Found) return id;
    if (match == Ext::NameMatch::Ambiguous)
        RaiseLatin1(PyExc_ValueError, std::string(level) + " '" + text + "' is ambiguous" + where + ": " +
                                          ChoiceList(found, hex));
    RaiseLatin1(PyExc_ValueError, "unknown " + std::string(level) + " '" + text + "'" + where +
                                      "; the choices are: " + ChoiceList(choices, hex));
}

// Browsing objects: plain copies of what the extension library describes, with the Core for what they
// look up later.
struct LsgVersion {
    LsgInfo Info;
};

struct OpCodeObject {
    uint32_t Code = 0;
    std::string Name;
};

struct FunctionObject {
    std::shared_ptr<Core> C;
    uint32_t Lsg = 0;
    FctInfo Info;
};

struct LsgObject {
    std::shared_ptr<Core> C;
    LsgInfo Visible;
    std::vector<LsgInfo> Versions;
};

}  // namespace

uint32_t DecodeOptions::Flags() const {
    uint32_t flags = ReportLengthErrors | ReportStringTruncation | SetPhysValue | SetRawValue;
    if (Names) flags |= SetNames;
    if (Texts) flags |= SetValueText | SetSymbolText;
    if (Units) flags |= SetUnit;
    if (Paths) flags |= SetPath;
    if (ExpandBits) flags |= BapDb::ExpandBits;
    if (ExpandFunctions) flags |= BapDb::ExpandFunctions;
    if (Groups) flags |= AddGroupEntries;
    if (RawHex) flags |= SetRawHex;
    return flags;
}

DatabaseObject::DatabaseObject(const py::object& config, const py::object& catalogs,
                               const py::object& versionFilter, const py::object& password, bool keepGoing)
    : C(std::make_shared<Core>()) {
    std::string configPath = PathText(config);
    std::vector<std::string> catalogPaths;
    if (py::isinstance<py::str>(catalogs) || py::hasattr(catalogs, "__fspath__")) {
        catalogPaths.push_back(PathText(catalogs));
    } else {
        for (py::handle item : catalogs) catalogPaths.push_back(PathText(item));
    }
    std::string filter = versionFilter.is_none() ? std::string() : versionFilter.cast<std::string>();
    std::string secret = password.is_none() ? std::string() : password.cast<std::string>();
    const char* pass = password.is_none() ? nullptr : secret.c_str();

    FileReport configReport;
    std::vector<FileReport> catalogReports;
    bool filterOk = true;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> imports(ImportLock());
        Core::Guard guard(*C, false);
        configReport = C->Db.AddSwConfig(configPath, pass);
        if (configReport.Complete()) {
            for (const std::string& path : catalogPaths) {
                catalogReports.push_back(C->Db.AddFunctionCatalog(path, pass));
                if (!catalogReports.back().Complete() && !keepGoing) break;
            }
            if (!filter.empty()) filterOk = C->Db.ApplyVersionFilter(filter);
        }
    }
    Reports.push_back(configReport);
    Reports.insert(Reports.end(), catalogReports.begin(), catalogReports.end());
    // As the command warns: an import that read the file but could not replace its log (an older log
    // may still be there and must not pass for this one).
    for (const FileReport& report : Reports)
        if (!report.LogPath.empty() && !report.LogWritten &&
            (report.Ok() || report.Result == ResultLoadFailed)) {
            std::string text = "cannot write the import log " + report.LogPath;
            if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) < 0) throw py::error_already_set();
        }
    if (!configReport.Complete()) RaiseLoadError(configReport);
    for (const FileReport& report : catalogReports)
        if (!report.Complete() && !keepGoing) RaiseLoadError(report);
    if (!filterOk) throw py::value_error("malformed version filter text: " + filter);
}

Core& DatabaseObject::Open() {
    if (IsClosed()) throw py::value_error("the database is closed");
    return *C;
}

std::shared_ptr<Core> DatabaseObject::Shared() {
    Open();
    return C;
}

void DatabaseObject::Close() {
    if (!C) return;
    C->Closed = true;
    // Messages still alive keep the description until the last of them goes.
    C.reset();
    Resolved = py::dict();
    KnownKeys.clear();
    for (RecentCall& recent : Recent) recent = RecentCall();
}

uint32_t DatabaseObject::ResolveLsg(const py::handle& lsg) {
    // Held here: another thread may close the database while this one waits for its lock.
    std::shared_ptr<Core> keep = Shared();
    Core& core = *keep;
    Core::Guard guard(core);
    std::vector<Choice> choices;
    for (const LsgInfo& info : core.Lsgs()) choices.push_back({info.Id, info.Name});
    return Match(lsg, choices, MaxLsgId, "LSG", "", true);
}

uint32_t DatabaseObject::ResolveFct(uint32_t lsgId, const py::handle& fct) {
    // Held here: another thread may close the database while this one waits for its lock.
    std::shared_ptr<Core> keep = Shared();
    Core& core = *keep;
    Core::Guard guard(core);
    std::string where;
    for (const LsgInfo& info : core.Lsgs())
        if (info.Id == lsgId) where = " in LSG " + LsgLabel(info);
    std::vector<Choice> choices;
    for (const FctInfo& info : core.Functions(lsgId)) choices.push_back({info.Id, info.Name});
    return Match(fct, choices, MaxFctId, "function", where, false);
}

uint32_t DatabaseObject::ResolveOp(uint32_t lsgId, uint32_t fctId, const py::handle& op) {
    // Held here: another thread may close the database while this one waits for its lock.
    std::shared_ptr<Core> keep = Shared();
    Core& core = *keep;
    Core::Guard guard(core);
    std::vector<Choice> choices;
    std::string where;
    for (const FctInfo& info : core.Functions(lsgId))
        if (info.Id == fctId) {
            where = " in function " + info.Name;
            for (const auto& o : info.Ops) choices.push_back({o.OpCode, o.Name});
        }
    return Match(op, choices, MaxOpCode, "OpCode", where, false);
}

uint32_t DatabaseObject::Resolve(const py::handle& lsg, const py::handle& fct, const py::handle& op) {
    Open();
    // Numbers that resolved before need neither the tuple nor the names.
    bool numbers =
        PyLong_CheckExact(lsg.ptr()) && PyLong_CheckExact(fct.ptr()) && PyLong_CheckExact(op.ptr());
    if (numbers) {
        long l = PyLong_AsLong(lsg.ptr()), f = PyLong_AsLong(fct.ptr()), o = PyLong_AsLong(op.ptr());
        if (l >= 0 && l <= static_cast<long>(MaxLsgId) && f >= 0 && f <= static_cast<long>(MaxFctId) &&
            o >= 0 && o <= static_cast<long>(MaxOpCode)) {
            uint32_t key =
                OpKey(static_cast<uint32_t>(l), static_cast<uint32_t>(f), static_cast<uint32_t>(o));
            if (KnownKeys.count(key)) return key;
        }
        PyErr_Clear();
    }
    // The same objects as a recent call (a loop passes the same constants): no tuple, no hashing of texts.
    bool immutable = (PyUnicode_CheckExact(lsg.ptr()) || PyLong_CheckExact(lsg.ptr())) &&
                     (PyUnicode_CheckExact(fct.ptr()) || PyLong_CheckExact(fct.ptr())) &&
                     (PyUnicode_CheckExact(op.ptr()) || PyLong_CheckExact(op.ptr()));
    uintptr_t hash = reinterpret_cast<uintptr_t>(lsg.ptr()) ^ (reinterpret_cast<uintptr_t>(fct.ptr()) >> 4) ^
                     (reinterpret_cast<uintptr_t>(op.ptr()) >> 8);
    RecentCall& recent = Recent[(hash >> 4) % RecentSlots];
    if (immutable && recent.Lsg.ptr() == lsg.ptr() && recent.Fct.ptr() == fct.ptr() &&
        recent.Op.ptr() == op.ptr())
        return recent.Key;
    uint32_t resolved = ResolveSlow(lsg, fct, op, numbers);
    if (immutable) {
        recent.Lsg = py::reinterpret_borrow<py::object>(lsg);
        recent.Fct = py::reinterpret_borrow<py::object>(fct);
        recent.Op = py::reinterpret_borrow<py::object>(op);
        recent.Key = resolved;
    }
    return resolved;
}

uint32_t DatabaseObject::ResolveSlow(const py::handle& lsg, const py::handle& fct, const py::handle& op,
                                     bool numbers) {
    py::tuple given = py::make_tuple(lsg, fct, op);
    PyObject* hit = PyDict_GetItemWithError(Resolved.ptr(), given.ptr());
    if (hit) return static_cast<uint32_t>(PyLong_AsUnsignedLong(hit));
    if (PyErr_Occurred()) throw py::error_already_set();  // an unhashable argument
    uint32_t lsgId = ResolveLsg(lsg);
    uint32_t fctId = ResolveFct(lsgId, fct);
    uint32_t opCode = ResolveOp(lsgId, fctId, op);
    {
        std::shared_ptr<Core> keep = Shared();
        Core::Guard guard(*keep);
        for (const LsgInfo& info : keep->Lsgs())
            if (info.Id == lsgId && !info.HasCatalog)
                RaiseLatin1(PyExc_ValueError,
                            "LSG " + LsgLabel(info) +
                                " has no function catalog loaded: its parameters are not known");
    }
    uint32_t key = OpKey(lsgId, fctId, opCode);
    // Remembered only for arguments whose meaning cannot change (numbers, texts).
    Resolved[given] = key;
    if (numbers) KnownKeys.insert(key);
    return key;
}

std::shared_ptr<Message> DatabaseObject::Decode(uint32_t key, const uint8_t* data, size_t length,
                                                uint32_t flags, uint32_t maxParams) {
    // Held here: another thread may close the database while this one waits for its lock.
    std::shared_ptr<Core> keep = Shared();
    Core& core = *keep;
    if (length > BapDb::Ext::MaxPayloadBytes)
        throw py::value_error("payload of " + std::to_string(length) +
                              " bytes; a BAP message carries at most " +
                              std::to_string(BapDb::Ext::MaxPayloadBytes));
    IMsg* msg = nullptr;
    auto work = [&] {
        msg = core.TakeMsg(key, maxParams);
        if (msg) msg->SetData(length ? data : nullptr, static_cast<int32_t>(length));
    };
    RunLocked(core, length, work);
    if (!msg) throw py::value_error("the library cannot make a message for this operation");
    auto message = std::make_shared<Message>(std::move(keep), key, msg);
    message->Flags = flags;
    message->Lsg = key >> 16;
    message->Fct = (key >> 8) & 0xFF;
    message->Op = key & 0xFF;
    return message;
}

std::vector<uint8_t> PayloadBytes(const py::handle& data) {
    if (py::isinstance<py::str>(data)) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!BapDb::Ext::ParseHexPayload(data.cast<std::string>(), bytes, error))
            throw py::value_error("bad payload: " + error);
        return bytes;
    }
    if (!PyObject_CheckBuffer(data.ptr()))
        throw py::type_error("the payload must be bytes, bytearray, memoryview or hexadecimal text, not " +
                             std::string(Py_TYPE(data.ptr())->tp_name));
    Py_buffer view;
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) < 0) throw py::error_already_set();
    const uint8_t* begin = static_cast<const uint8_t*>(view.buf);
    std::vector<uint8_t> bytes(begin, begin + view.len);
    PyBuffer_Release(&view);
    return bytes;
}

namespace {

py::list ParamList(const std::vector<BapDb::Ext::ParamInfo>& params) {
    py::list out;
    for (const auto& p : params) out.append(py::cast(p));
    return out;
}

std::shared_ptr<Message> DecodeCall(DatabaseObject& self, const py::handle& lsg, const py::handle& fct,
                                    const py::handle& op, const py::handle& data, const DecodeOptions& o) {
    uint32_t key = self.Resolve(lsg, fct, op);
    if (PyBytes_CheckExact(data.ptr()))
        return self.Decode(key, reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(data.ptr())),
                           static_cast<size_t>(PyBytes_GET_SIZE(data.ptr())), o.Flags(), o.MaxParams);
    std::vector<uint8_t> bytes = PayloadBytes(data);
    return self.Decode(key, bytes.data(), bytes.size(), o.Flags(), o.MaxParams);
}

// db.decode is the hot call: a vectorcall method of its own, since the general dispatcher's handling of
// keyword defaults costs more than the decoding of a short payload.
constexpr const char* DecodeDoc =
    "decode($self, lsg, fct, op, data, /, *, names=True, texts=True, units=True, paths=True, "
    "expand_bits=False, expand_functions=False, groups=True, raw_hex=False, max_params=100000)\n--\n\n"
    "Decodes a BAP payload of one OpCode into a Message.\n\n"
    "lsg, fct, op: names (ignoring case, an exact match first) or numbers. data: bytes-like, or\n"
    "hexadecimal text. A payload that does not fit its description gives error entries.\n"
    "names, texts, units, paths, raw_hex: what the entries carry. expand_bits: one entry per bit\n"
    "of bit fields; expand_functions: one per listed function; groups: entries for records,\n"
    "arrays and StatusAll shares. max_params: most entries one decode makes. The options change\n"
    "the entries, not to_dict().";

bool Flag(PyObject* value) {
    int truth = PyObject_IsTrue(value);
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
}

PyObject* FastDecode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        if (nargs != 4)
            throw py::type_error("decode() takes 4 positional arguments (lsg, fct, op, data), " +
                                 std::to_string(nargs) + " given");
        DecodeOptions o;
        Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        for (Py_ssize_t i = 0; i < keywords; ++i) {
            const char* name = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, i));
            if (!name) throw py::error_already_set();
            PyObject* value = args[nargs + i];
            std::string key(name);
            if (key == "names")
                o.Names = Flag(value);
            else if (key == "texts")
                o.Texts = Flag(value);
            else if (key == "units")
                o.Units = Flag(value);
            else if (key == "paths")
                o.Paths = Flag(value);
            else if (key == "expand_bits")
                o.ExpandBits = Flag(value);
            else if (key == "expand_functions")
                o.ExpandFunctions = Flag(value);
            else if (key == "groups")
                o.Groups = Flag(value);
            else if (key == "raw_hex")
                o.RawHex = Flag(value);
            else if (key == "max_params") {
                if (!PyLong_Check(value)) throw py::type_error("max_params must be an int");
                long long limit = PyLong_AsLongLong(value);
                if ((limit == -1 && PyErr_Occurred()) || limit < 1 || limit > 0x7FFFFFFF) {
                    PyErr_Clear();
                    throw py::value_error("max_params must be at least 1 and below 2**31");
                }
                o.MaxParams = static_cast<uint32_t>(limit);
            } else {
                throw py::type_error("decode() got an unexpected keyword argument '" + key + "'");
            }
        }
        DatabaseObject& db = py::cast<DatabaseObject&>(py::handle(self));
        std::shared_ptr<Message> message = DecodeCall(db, args[0], args[1], args[2], args[3], o);
        return py::cast(std::move(message)).release().ptr();
    } catch (...) {
        SetPythonError();
    }
    return nullptr;
}

PyMethodDef DecodeMethod = {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FastDecode)),
                            METH_FASTCALL | METH_KEYWORDS, DecodeDoc};

}  // namespace

void BindDatabase(py::module_& m) {
    using namespace pybind11::literals;

    py::object builtins = py::module_::import("builtins");
    py::dict scope;
    scope["__builtins__"] = builtins;
    scope["__name__"] = m.attr("__name__");
    py::exec(R"(
class LoadError(Exception):
    """A description file did not load.

    path: the file; code: the library's result code; text: what the code means;
    log_path: the import log of the file (None when none was written);
    parser_report: the XML parser's report ("line L, column C: text") for XML that is not well-formed.
    """
    def __init__(self, message, path, code, text, log_path, parser_report):
        super().__init__(message)
        self.path = path
        self.code = code
        self.text = text
        self.log_path = log_path
        self.parser_report = parser_report
)",
             scope);
    LoadErrorType = scope["LoadError"];
    LoadErrorType.attr("__module__") = "bapdb";
    m.attr("LoadError") = LoadErrorType;
    // The type outlives the module's own references; keep it for the life of the interpreter.
    LoadErrorType.inc_ref();

    py::class_<BapDb::Ext::ValueText>(m, "ValueText",
                                      "One value text of an enum (a code range) or of a bit field (a bit).")
        .def_property_readonly(
            "min", [](const BapDb::Ext::ValueText& v) { return v.Min; }, "lowest code, or the bit number")
        .def_property_readonly(
            "max", [](const BapDb::Ext::ValueText& v) { return v.Max; }, "highest code, or the bit number")
        .def_property_readonly(
            "text", [](const BapDb::Ext::ValueText& v) { return Text(v.Text); },
            "the enum text, or the bit's text for 1")
        .def_property_readonly(
            "false_text", [](const BapDb::Ext::ValueText& v) { return Text(v.FalseText); },
            "a bit's text for 0 ('' for enums)")
        .def_property_readonly(
            "name", [](const BapDb::Ext::ValueText& v) { return Text(v.Name); },
            "a bit's name ('' for enums)")
        .def("__repr__", [](const BapDb::Ext::ValueText& v) {
            return py::str("<ValueText {}-{} {!r}>").format(v.Min, v.Max, Text(v.Text));
        });

    py::class_<BapDb::Ext::ParamInfo>(m, "Parameter", "A parameter of an OpCode, with its fields or element.")
        .def_property_readonly("name", [](const BapDb::Ext::ParamInfo& p) { return Text(p.Name); })
        .def_property_readonly(
            "type", [](const BapDb::Ext::ParamInfo& p) { return p.Type; },
            "'number', 'enum', 'string', 'bitfield', 'bit', 'record', 'array', ...")
        .def_readonly("node_type", &BapDb::Ext::ParamInfo::NodeType, "the library's node type code")
        .def_readonly("position", &BapDb::Ext::ParamInfo::Position,
                      "1-based position in the OpCode or its record; 0 for an array element")
        .def_property_readonly(
            "bytes",
            [](const BapDb::Ext::ParamInfo& p) -> py::object {
                return p.BytesInMsg < 0 ? py::none() : py::object(py::int_(p.BytesInMsg));
            },
            "encoded size in bytes, None when variable")
        .def_property_readonly(
            "width",
            [](const BapDb::Ext::ParamInfo& p) -> py::object {
                return p.BitWidth < 0 ? py::none() : py::object(py::int_(p.BitWidth));
            },
            "width in bits, None when not fixed")
        .def_readonly("nibble", &BapDb::Ext::ParamInfo::Nibble, "encoded in half a byte")
        .def_readonly("signed", &BapDb::Ext::ParamInfo::Signed)
        .def_property_readonly(
            "factor",
            [](const BapDb::Ext::ParamInfo& p) -> py::object {
                return p.HasFactor ? py::object(py::float_(p.Factor)) : py::none();
            },
            "scaling factor, None when the parameter has none")
        .def_property_readonly("minimum",
                               [](const BapDb::Ext::ParamInfo& p) -> py::object {
                                   return p.HasRange ? py::object(py::float_(p.Minimum)) : py::none();
                               })
        .def_property_readonly("maximum",
                               [](const BapDb::Ext::ParamInfo& p) -> py::object {
                                   return p.HasRange ? py::object(py::float_(p.Maximum)) : py::none();
                               })
        .def_property_readonly("unit", [](const BapDb::Ext::ParamInfo& p) { return Text(p.Unit); })
        .def_property_readonly(
            "max_size",
            [](const BapDb::Ext::ParamInfo& p) -> py::object {
                return p.MaxSize < 0 ? py::none() : py::object(py::int_(p.MaxSize));
            },
            "strings: most characters; arrays: most elements")
        .def_readonly("values", &BapDb::Ext::ParamInfo::Values, "value texts (list of ValueText)")
        .def_property_readonly(
            "children", [](const BapDb::Ext::ParamInfo& p) { return ParamList(p.Children); },
            "fields of a record or bit field, the element of an array (list of Parameter)")
        .def("__repr__", [](const BapDb::Ext::ParamInfo& p) {
            return py::str("<Parameter {} {}>").format(Text(p.Name), p.Type);
        });

    py::class_<OpCodeObject>(m, "OpCode", "An OpCode of a function.")
        .def_readonly("code", &OpCodeObject::Code)
        .def_property_readonly("name", [](const OpCodeObject& o) { return Text(o.Name); })
        .def("__repr__",
             [](const OpCodeObject& o) { return py::str("<OpCode {} ({})>").format(Text(o.Name), o.Code); });

    py::class_<FunctionObject>(m, "Function", "A function of the visible version of an LSG.")
        .def_property_readonly("id", [](const FunctionObject& f) { return f.Info.Id; })
        .def_property_readonly("name", [](const FunctionObject& f) { return Text(f.Info.Name); })
        .def_property_readonly(
            "fct_class", [](const FunctionObject& f) { return Ext::FunctionClassName(f.Info.Class); },
            "'Property', 'Array', 'Method', 'Cache' or 'unknown'")
        .def_property_readonly(
            "has_catalog", [](const FunctionObject& f) { return f.Info.HasCatalog; },
            "a function catalog described its parameters")
        .def_property_readonly(
            "opcodes",
            [](const FunctionObject& f) {
                py::list out;
                for (const auto& op : f.Info.Ops) out.append(OpCodeObject{op.OpCode, op.Name});
                return out;
            },
            "the OpCodes (list of OpCode)")
        .def(
            "op",
            [](const FunctionObject& f, const py::handle& op) {
                std::vector<Choice> choices;
                for (const auto& o : f.Info.Ops) choices.push_back({o.OpCode, o.Name});
                uint32_t code = Match(op, choices, MaxOpCode, "OpCode", " in function " + f.Info.Name, false);
                for (const auto& o : f.Info.Ops)
                    if (o.OpCode == code) return OpCodeObject{o.OpCode, o.Name};
                return OpCodeObject{code, ""};
            },
            "op"_a, "An OpCode by name (ignoring case) or number; ValueError names the choices.")
        .def(
            "parameters",
            [](const FunctionObject& f, const py::handle& op) {
                std::vector<Choice> choices;
                for (const auto& o : f.Info.Ops) choices.push_back({o.OpCode, o.Name});
                uint32_t code = Match(op, choices, MaxOpCode, "OpCode", " in function " + f.Info.Name, false);
                if (f.C->Closed) throw py::value_error("the database is closed");
                FctInfo full;
                bool found = false;
                {
                    Core::Guard guard(*f.C);
                    found = f.C->Db.Function(f.Lsg, f.Info.Id, full);
                }
                if (found)
                    for (const auto& o : full.Ops)
                        if (o.OpCode == code) return ParamList(o.Params);
                return py::list();
            },
            "op"_a,
            "The parameter tree of an OpCode (name or number): a list of Parameter in position order.")
        .def("__repr__", [](const FunctionObject& f) {
            return py::str("<Function {} ({})>").format(Text(f.Info.Name), f.Info.Id);
        });

    py::class_<LsgVersion>(m, "LsgVersion", "One imported version of an LSG.")
        .def_property_readonly("id", [](const LsgVersion& v) { return v.Info.Id; })
        .def_property_readonly("name", [](const LsgVersion& v) { return Text(v.Info.Name); })
        .def_property_readonly(
            "protocol_version",
            [](const LsgVersion& v) { return py::make_tuple(v.Info.PVMajor, v.Info.PVMinor); },
            "(major, minor) of the BAP protocol")
        .def_property_readonly(
            "lsg_version", [](const LsgVersion& v) { return py::make_tuple(v.Info.DFMajor, v.Info.DFMinor); },
            "(major, minor) of the LSG's description")
        .def_property_readonly(
            "visible", [](const LsgVersion& v) { return v.Info.Visible; },
            "the version the network shows for this id")
        .def_property_readonly(
            "has_catalog", [](const LsgVersion& v) { return v.Info.HasCatalog; },
            "a function catalog described at least one of its functions")
        .def_property_readonly(
            "file", [](const LsgVersion& v) { return v.Info.File; },
            "the software configuration it came from")
        .def_property_readonly("function_count", [](const LsgVersion& v) { return v.Info.FunctionCount; })
        .def("__repr__", [](const LsgVersion& v) {
            return py::str("<LsgVersion {} PV {}.{} DF {}.{}{}>")
                .format(Text(v.Info.Name), v.Info.PVMajor, v.Info.PVMinor, v.Info.DFMajor, v.Info.DFMinor,
                        v.Info.Visible ? " visible" : "");
        });

    py::class_<LsgObject>(m, "Lsg", "An LSG with its visible version and every imported version.")
        .def_property_readonly("id", [](const LsgObject& l) { return l.Visible.Id; })
        .def_property_readonly("name", [](const LsgObject& l) { return Text(l.Visible.Name); })
        .def_property_readonly(
            "has_catalog", [](const LsgObject& l) { return l.Visible.HasCatalog; },
            "the visible version has a function catalog")
        .def_property_readonly("visible_version", [](const LsgObject& l) { return LsgVersion{l.Visible}; })
        .def_property_readonly(
            "versions",
            [](const LsgObject& l) {
                py::list out;
                for (const LsgInfo& v : l.Versions) out.append(LsgVersion{v});
                return out;
            },
            "every imported version (list of LsgVersion)")
        .def_property_readonly(
            "functions",
            [](const LsgObject& l) {
                if (l.C->Closed) throw py::value_error("the database is closed");
                std::vector<FctInfo> fcts;
                {
                    Core::Guard guard(*l.C);
                    fcts = l.C->Functions(l.Visible.Id);
                }
                py::list out;
                for (FctInfo& f : fcts) out.append(FunctionObject{l.C, l.Visible.Id, std::move(f)});
                return out;
            },
            "the functions of the visible version, in id order (list of Function)")
        .def(
            "function",
            [](const LsgObject& l, const py::handle& fct) {
                if (l.C->Closed) throw py::value_error("the database is closed");
                std::vector<FctInfo> fcts;
                {
                    Core::Guard guard(*l.C);
                    fcts = l.C->Functions(l.Visible.Id);
                }
                std::vector<Choice> choices;
                for (const FctInfo& f : fcts) choices.push_back({f.Id, f.Name});
                uint32_t id =
                    Match(fct, choices, MaxFctId, "function", " in LSG " + LsgLabel(l.Visible), false);
                for (FctInfo& f : fcts)
                    if (f.Id == id) return FunctionObject{l.C, l.Visible.Id, std::move(f)};
                throw py::value_error("unknown function");
            },
            "fct"_a, "A function by name (ignoring case) or number; ValueError names the choices.")
        .def("__repr__", [](const LsgObject& l) {
            return py::str("<Lsg {} (0x{:02X})>").format(Text(l.Visible.Name), l.Visible.Id);
        });

    py::class_<FileReport>(m, "FileLog", "How one description file loaded, and its import log.")
        .def_readonly("path", &FileReport::Path)
        .def_property_readonly(
            "kind", [](const FileReport& r) { return r.Kind == FileKind::SwConfig ? "swconfig" : "catalog"; },
            "'swconfig' or 'catalog'")
        .def_readonly("code", &FileReport::Result, "the library's result code (0: loaded)")
        .def_property_readonly("ok", &FileReport::Complete, "loaded, and the XML was well-formed")
        .def_property_readonly(
            "log_path",
            [](const FileReport& r) -> py::object {
                return r.LogWritten ? py::object(py::str(r.LogPath)) : py::none();
            },
            "the import log this load wrote, or None")
        .def_readonly("errors", &FileReport::Errors)
        .def_readonly("fatal_errors", &FileReport::FatalErrors)
        .def_readonly("warnings", &FileReport::Warnings)
        .def_property_readonly(
            "problem",
            [](const FileReport& r) -> py::object {
                return r.Complete() ? py::none() : py::object(py::str(Ext::FailureReason(r)));
            },
            "why the file did not load, or None")
        .def("__repr__", [](const FileReport& r) {
            return py::str("<FileLog {} code {} errors {} warnings {}>")
                .format(r.Path, r.Result, r.Errors + r.FatalErrors, r.Warnings);
        });

    py::class_<DatabaseObject> database(
        m, "Database",
        "A loaded BAP description: a software configuration and its function catalogs.\n\n"
        "Database(config, catalogs=(), version_filter=None, *, password=None, keep_going=False)\n\n"
        "Raises LoadError for a file that does not load (with keep_going=True a failed catalog is only\n"
        "recorded in logs); an import log that cannot be written gives a UserWarning. Use it as a\n"
        "context manager, or call close(); messages decoded from it stay valid after either. One thread\n"
        "at a time works on a database (the others wait, with the GIL released); imports of all\n"
        "databases in the process run one at a time.");
    database
        .def(py::init<const py::object&, const py::object&, const py::object&, const py::object&, bool>(),
             "config"_a, "catalogs"_a = py::tuple(), "version_filter"_a = py::none(), py::kw_only(),
             "password"_a = py::none(), "keep_going"_a = false)
        .def_property_readonly(
            "logs", [](DatabaseObject& db) { return db.Reports; },
            "each file's load report and import log, the configuration first (list of FileLog)")
        .def_property_readonly(
            "lsgs",
            [](DatabaseObject& db) {
                std::shared_ptr<Core> core = db.Shared();
                std::vector<LsgInfo> visible, all;
                {
                    Core::Guard guard(*core);
                    visible = core->Lsgs();
                    all = core->Db.LsgVersions();
                }
                py::list out;
                for (const LsgInfo& lsg : visible) {
                    LsgObject object{core, lsg, {}};
                    for (const LsgInfo& v : all)
                        if (v.Id == lsg.Id) object.Versions.push_back(v);
                    out.append(std::move(object));
                }
                return out;
            },
            "the LSGs in id order (list of Lsg)")
        .def(
            "lsg",
            [](DatabaseObject& db, const py::handle& lsg) {
                uint32_t id = db.ResolveLsg(lsg);
                std::shared_ptr<Core> core = db.Shared();
                LsgObject object{core, {}, {}};
                Core::Guard guard(*core);
                for (const LsgInfo& info : core->Lsgs())
                    if (info.Id == id) object.Visible = info;
                for (const LsgInfo& v : core->Db.LsgVersions())
                    if (v.Id == id) object.Versions.push_back(v);
                return object;
            },
            "lsg"_a,
            "An LSG by name (ignoring case, an exact match first) or number; ValueError names the choices.")
        .def("close", &DatabaseObject::Close,
             "Releases the description. Messages decoded from it stay valid (they keep what they need).")
        .def_property_readonly("closed", &DatabaseObject::IsClosed)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](DatabaseObject& db, py::args) {
            db.Close();
            return false;
        });

    PyObject* decode = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(database.ptr()), &DecodeMethod);
    if (!decode || PyObject_SetAttrString(database.ptr(), "decode", decode) < 0)
        throw py::error_already_set();
    Py_DECREF(decode);

    BindTrace(m, database);
    BindEncode(database);
    BindCheck(m, database);
    BindDescribe(m, database);
}

}  // namespace BapPy
