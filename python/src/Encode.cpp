// db.encode: a payload built from values in the shape of Message.to_dict(), the inverse of decoding.
//
// The values go to the library as JSON, the form it reads them in: Python objects are written out here
// (with the GIL, since they are Python objects), and the encoding itself runs under the database's lock.
#include "bapdb-ext/Encode.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Database.h"

namespace BapPy {

using namespace BapDb;

namespace {

// The library reads values nested at most this deep; a deeper (or self-containing) object is refused here,
// with its path, before any text is written for it.
constexpr int MaxDepth = 200;

std::string Joined(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "." + name;
}

// Paths and the library's reasons are ISO-8859-1 text, as the description's names are.
[[noreturn]] void Refuse(const std::string& path, const std::string& reason, PyObject* type) {
    RaiseLatin1(type, path.empty() ? reason : path + ": " + reason);
}

// The ISO-8859-1 bytes of a str, the library's encoding.
std::string Latin1At(const py::handle& text, const std::string& path, const char* what) {
    PyObject* bytes = PyUnicode_AsLatin1String(text.ptr());
    if (!bytes) {
        PyErr_Clear();
        Refuse(path,
               std::string(what) + " has characters outside ISO-8859-1, which the descriptions cannot hold",
               PyExc_ValueError);
    }
    std::string out(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return out;
}

// A JSON string of ISO-8859-1 text (characters past ASCII escaped, so the document is plain ASCII).
void AppendText(std::string& out, const std::string& text) {
    out += '"';
    char escape[8];
    for (const char byte : text) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void AppendValue(std::string& out, const py::handle& value, const std::string& path, int depth);

void AppendMembers(std::string& out, const py::handle& dict, const std::string& path, int depth) {
    // A snapshot of the items, holding them: an __index__ called on a value may change the dict.
    py::list items = py::reinterpret_steal<py::list>(PyDict_Items(dict.ptr()));
    if (!items) throw py::error_already_set();
    out += '{';
    for (size_t i = 0; i < items.size(); ++i) {
        py::tuple item = py::reinterpret_borrow<py::tuple>(items[i]);
        py::object key = item[0];
        if (!PyUnicode_Check(key.ptr()))
            Refuse(path, "a name must be a str, not " + std::string(Py_TYPE(key.ptr())->tp_name),
                   PyExc_TypeError);
        const std::string name = Latin1At(key, path, "a name");
        if (i) out += ',';
        AppendText(out, name);
        out += ':';
        AppendValue(out, item[1], Joined(path, name), depth + 1);
    }
    out += '}';
}

void AppendValue(std::string& out, const py::handle& value, const std::string& path, int depth) {
    if (depth > MaxDepth)
        Refuse(path, "values nest deeper than " + std::to_string(MaxDepth) + " levels", PyExc_ValueError);
    PyObject* o = value.ptr();
    if (o == Py_None) {
        out += "null";  // left out
    } else if (PyBool_Check(o)) {
        out += o == Py_True ? "true" : "false";
    } else if (PyLong_Check(o) || (!PyFloat_Check(o) && PyIndex_Check(o))) {
        // Any size: the library refuses what does not fit, naming the number. __index__ lets numpy's
        // integers in; an int subclass prints as the number it is, whatever its own str says.
        py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(o));
        if (!number) throw py::error_already_set();
        py::object text = py::reinterpret_steal<py::object>(PyLong_Type.tp_repr(number.ptr()));
        if (!text) throw py::error_already_set();  // past the interpreter's limit of digits
        out += text.cast<std::string>();
    } else if (PyFloat_Check(o)) {
        const double d = PyFloat_AsDouble(o);
        if (!std::isfinite(d)) Refuse(path, "not a finite number", PyExc_ValueError);
        // The shortest text that reads back as the same double, as repr() gives it.
        char* text = PyOS_double_to_string(d, 'r', 0, 0, nullptr);
        if (!text) throw py::error_already_set();
        out += text;
        PyMem_Free(text);
    } else if (PyUnicode_Check(o)) {
        AppendText(out, Latin1At(value, path, "the text"));
    } else if (PyDict_Check(o)) {
        AppendMembers(out, value, path, depth);
    } else if (PyList_Check(o) || PyTuple_Check(o)) {
        py::sequence items = py::reinterpret_borrow<py::sequence>(value);
        out += '[';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += ',';
            AppendValue(out, items[i], path + "[" + std::to_string(i) + "]", depth + 1);
        }
        out += ']';
    } else {
        Refuse(path,
               "a value is a number, a str, None, a dict or a list, not " + std::string(Py_TYPE(o)->tp_name),
               PyExc_TypeError);
    }
}

constexpr const char* EncodeDoc =
    "Builds the BAP payload of one OpCode from values: the inverse of decode.\n\n"
    "lsg, fct, op: names (ignoring case, an exact match first) or numbers, as for decode.\n"
    "values: the shape Message.to_dict() gives, so decoded values can be edited and encoded again:\n"
    "parameter, record, bit and function names to values, arrays and function lists to lists (tuples\n"
    "too); each value a number (the physical value), a str (an enum or bit text, a string, a function\n"
    "name) or None (left out). Enum texts match ignoring case and may be codes; a bit field may be a\n"
    "whole number; what an array header leaves out follows from the elements. A value left out\n"
    "encodes as raw 0, or with strict=True is an error.\n\n"
    "Returns the payload as bytes. A value the description cannot encode (out of range, an unknown\n"
    "name or text, too long, ...) raises ValueError with the parameter path and the reason; a value\n"
    "of a type that is none of these raises TypeError.";

}  // namespace

py::bytes DatabaseObject::Encode(uint32_t key, const py::handle& values, bool strict) {
    if (!PyDict_Check(values.ptr()))
        throw py::type_error("values must be a dict of parameter names, not " +
                             std::string(Py_TYPE(values.ptr())->tp_name));
    std::string json;
    AppendMembers(json, values, "", 0);
    BapDb::Ext::EncodeValues tree;
    std::string error;
    if (!BapDb::Ext::EncodeValues::FromJson(json, tree, error))
        throw py::value_error("the values cannot be read: " + error);
    BapDb::Ext::EncodeOptions options;
    options.Strict = strict;

    // Held here: another thread may close the database while this one waits for its lock.
    std::shared_ptr<Core> keep = Shared();
    Core& core = *keep;
    BapDb::Ext::EncodeResult result;
    auto work = [&] { result = core.Db.Encode(key >> 16, (key >> 8) & 0xFF, key & 0xFF, tree, options); };
    RunLocked(core, json.size(), work);
    if (!result.Ok) Refuse(result.Path, result.Reason, PyExc_ValueError);
    return py::bytes(reinterpret_cast<const char*>(result.Data.data()), result.Data.size());
}

void BindEncode(py::class_<DatabaseObject>& database) {
    using namespace pybind11::literals;
    database.def(
        "encode",
        [](DatabaseObject& db, const py::handle& lsg, const py::handle& fct, const py::handle& op,
           const py::handle& values,
           bool strict) { return db.Encode(db.Resolve(lsg, fct, op), values, strict); },
        "lsg"_a, "fct"_a, "op"_a, "values"_a, py::kw_only(), "strict"_a = false, EncodeDoc);
}

}  // namespace BapPy
