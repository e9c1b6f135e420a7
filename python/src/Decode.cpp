// db.decode: a payload of one operation into a Message, and the payload arguments the module takes.
#include <memory>
#include <string>
#include <vector>

#include "Database.h"
#include "bapdb-ext/PayloadLineReader.h"

namespace BapPy {

using namespace BapDb;

// Length errors, string truncation, physical and raw values are asked for whatever the options
// say; each option only adds bits to these.
uint32_t DecodeOptions::Flags() const {
    uint32_t flags = ReportLengthErrors | ReportStringTruncation | SetPhysValue | SetRawValue;
    if (Names) flags |= SetNames;
    if (Texts) flags |= SetValueText | SetSymbolText;
    if (Units) flags |= SetUnit;
    if (Paths) flags |= SetPath;
    // The qualifier is needed: inside this method the plain name means the bool member, which
    // hides the library's flag. The next line needs it for the same reason.
    if (ExpandBits) flags |= BapDb::ExpandBits;
    if (ExpandFunctions) flags |= BapDb::ExpandFunctions;
    if (Groups) flags |= AddGroupEntries;
    if (RawHex) flags |= SetRawHex;
    return flags;
}

// Only fills a message object and records how it is to be read; the flags are stored and not
// applied here. The caller must keep data alive and unchanged during the call, as the GIL may be
// released while it is read.
std::shared_ptr<Message> DatabaseObject::Decode(uint32_t key, const uint8_t* data, size_t length,
                                                uint32_t flags, uint32_t maxParams) {
    // Held here: another thread may close the database while this one waits for its lock.
    std::shared_ptr<Core> keep = Shared();
    Core& core = *keep;
    // Checked before the length is narrowed to int32_t for SetData, and before a message object is
    // taken from the pool.
    if (length > BapDb::Ext::MaxPayloadBytes)
        throw py::value_error("payload of " + std::to_string(length) +
                              " bytes; a BAP message carries at most " +
                              std::to_string(BapDb::Ext::MaxPayloadBytes));
    IMsg* msg = nullptr;
    auto work = [&] {
        msg = core.TakeMsg(key, maxParams);
        // An empty payload goes in as null with length 0, whatever pointer the caller had, since
        // an empty vector's data() need not be null.
        if (msg) msg->SetData(length ? data : nullptr, static_cast<int32_t>(length));
    };
    // A payload of 511 bytes keeps the GIL unless the lock is busy; one of 512 bytes releases it.
    // A failure is only noted in msg, so that the exception is raised with the lock free and the
    // GIL held.
    RunLocked(core, length, work);
    if (!msg) throw py::value_error("the library cannot make a message for this operation");
    auto message = std::make_shared<Message>(std::move(keep), key, msg);
    message->Flags = flags;
    // Undoes OpKey: 0x123405 gives LSG 0x12, function 0x34 and OpCode 0x05.
    message->Lsg = key >> 16;
    message->Fct = (key >> 8) & 0xFF;
    message->Op = key & 0xFF;
    return message;
}

// The result is a copy in either case, so it stays the same when the caller's object changes
// later.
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
    // PyBUF_SIMPLE asks for one contiguous run of bytes, so a memoryview with a step, such as
    // m[::2], raises BufferError. The length counts bytes and not items: an array of two 16-bit
    // numbers gives 4.
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) < 0) throw py::error_already_set();
    const uint8_t* begin = static_cast<const uint8_t*>(view.buf);
    std::vector<uint8_t> bytes(begin, begin + view.len);
    // Comes after the copy, because view.buf is valid only until the release. Without it a
    // bytearray could not be resized any more.
    PyBuffer_Release(&view);
    return bytes;
}

namespace {

std::shared_ptr<Message> DecodeCall(DatabaseObject& self, const py::handle& lsg, const py::handle& fct,
                                    const py::handle& op, const py::handle& data, const DecodeOptions& o) {
    uint32_t key = self.Resolve(lsg, fct, op);
    // A bytes object cannot change and the caller's arguments hold it, so its buffer is used
    // directly even if the GIL is released. Anything else is copied first, since another thread
    // could alter a bytearray meanwhile.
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

// Takes any object with a truth value, so names=0 works like names=False. A __bool__ that raises
// gives -1, and its error is passed on.
bool Flag(PyObject* value) {
    int truth = PyObject_IsTrue(value);
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
}

// The keywords of decode that take a truth value, and the option each sets.
struct FlagKeyword {
    const char* Name;
    bool DecodeOptions::*Option;
};
// A new switch needs a row here, its bit in Flags() and its mention in DecodeDoc, whose signature
// text is written by hand.
constexpr FlagKeyword FlagKeywords[] = {
    {"names", &DecodeOptions::Names},
    {"texts", &DecodeOptions::Texts},
    {"units", &DecodeOptions::Units},
    {"paths", &DecodeOptions::Paths},
    {"expand_bits", &DecodeOptions::ExpandBits},
    {"expand_functions", &DecodeOptions::ExpandFunctions},
    {"groups", &DecodeOptions::Groups},
    {"raw_hex", &DecodeOptions::RawHex},
};

void SetKeyword(DecodeOptions& o, const std::string& key, PyObject* value) {
    for (const FlagKeyword& flag : FlagKeywords)
        if (key == flag.Name) {
            o.*flag.Option = Flag(value);
            return;
        }
    if (key != "max_params")
        throw py::type_error("decode() got an unexpected keyword argument '" + key + "'");
    // bool is a subclass of int, so True passes this check and counts as 1.
    if (!PyLong_Check(value)) throw py::type_error("max_params must be an int");
    long long limit = PyLong_AsLongLong(value);
    // -1 is both a possible value and the sign of an error. A number such as 2**63 leaves an
    // OverflowError pending, which is cleared so that ValueError is raised for it too. The largest
    // limit accepted is 2147483647.
    if ((limit == -1 && PyErr_Occurred()) || limit < 1 || limit > 0x7FFFFFFF) {
        PyErr_Clear();
        throw py::value_error("max_params must be at least 1 and below 2**31");
    }
    o.MaxParams = static_cast<uint32_t>(limit);
}

PyObject* FastDecode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        // The four operands are positional only: lsg=1 would arrive among the keywords, leave
        // three positional arguments and fail here.
        if (nargs != 4)
            throw py::type_error("decode() takes 4 positional arguments (lsg, fct, op, data), " +
                                 std::to_string(nargs) + " given");
        DecodeOptions o;
        Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        for (Py_ssize_t i = 0; i < keywords; ++i) {
            const char* name = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, i));
            if (!name) throw py::error_already_set();
            // Keyword values follow the positional ones in args, in the order of kwnames. With
            // names=False, raw_hex=True after the four operands, args[4] is False and args[5] is
            // True.
            SetKeyword(o, name, args[nargs + i]);
        }
        DatabaseObject& db = py::cast<DatabaseObject&>(py::handle(self));
        std::shared_ptr<Message> message = DecodeCall(db, args[0], args[1], args[2], args[3], o);
        return py::cast(std::move(message)).release().ptr();
    } catch (...) {
        // No C++ exception may pass into the interpreter, which called this as a C function; it
        // expects null together with a pending error.
        SetPythonError();
    }
    return nullptr;
}

// The flags tell the interpreter the function's real signature, which the casts hide. The
// descriptor keeps a pointer to this table, so it must have static storage.
PyMethodDef DecodeMethod = {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FastDecode)),
                            METH_FASTCALL | METH_KEYWORDS, DecodeDoc};

}  // namespace

void BindDecode(py::class_<DatabaseObject>& database) {
    PyObject* decode = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(database.ptr()), &DecodeMethod);
    if (!decode || PyObject_SetAttrString(database.ptr(), "decode", decode) < 0)
        throw py::error_already_set();
    // Setting the attribute took a reference of its own, so the one from PyDescr_NewMethod is
    // given back.
    Py_DECREF(decode);
}

}  // namespace BapPy
