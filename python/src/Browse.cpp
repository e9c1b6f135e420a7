// Browsing a loaded description: its LSGs with their versions, their functions and OpCodes, and the
// parameter trees, as plain copies of what the extension library describes.
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "Database.h"

namespace BapPy {

using namespace BapDb;
using BapDb::Ext::Choice;
using BapDb::Ext::FctInfo;
using BapDb::Ext::LsgInfo;
using BapDb::Ext::LsgLabel;

namespace {

// Browsing objects: plain copies of what the extension library describes, with the Core for what they
// look up later.
struct LsgVersion {
    LsgInfo Info;
};

// Number and name of one OpCode, without its parameters. It keeps no link to its function, so the
// parameter tree is reached through Function.parameters().
struct OpCodeObject {
    uint32_t Code = 0;
    std::string Name;
};

// A function as copied when it was listed. The name, OpCode list and op() work from this copy
// alone, while parameters() goes back to the Core and therefore needs the database open.
struct FunctionObject {
    // Shared ownership keeps the Core object alive as long as Python holds the function, even
    // after the database is closed. That is why Closed has to be tested before the Core is used.
    std::shared_ptr<Core> SharedCore;
    // Id of the owning LSG, needed because Db.Function() looks a function up by LSG id and
    // function id together.
    uint32_t Lsg = 0;
    FctInfo Info;
};

// An LSG with the entry the network shows and the versions found under the same id. Both are
// snapshots, but the functions are read from the Core at the time they are asked for.
struct LsgObject {
    std::shared_ptr<Core> SharedCore;
    // Supplies the id for later lookups, so it has to be filled before the object is handed to
    // Python.
    LsgInfo Visible;
    std::vector<LsgInfo> Versions;
};

// Converts one level of a parameter tree. py::cast copies an element passed by reference, so the
// Python objects stay valid after the C++ vector is gone, as happens in parameters(). Deeper
// levels are converted when "children" is read, and each read builds a new list.
py::list ParamList(const std::vector<BapDb::Ext::ParamInfo>& params) {
    py::list out;
    for (const auto& p : params) out.append(py::cast(p));
    return out;
}

// Raises ValueError in Python once the database is closed. Objects handed out earlier still own
// the Core then, so a valid pointer does not mean an open database.
void CheckOpen(const Core& core) {
    if (core.Closed) throw py::value_error("the database is closed");
}

// An OpCode of the function by name or number.
uint32_t MatchOp(const FunctionObject& f, const py::handle& op) {
    // Built from the function's own copy, so matching needs neither the lock nor an open database.
    std::vector<Choice> choices;
    for (const auto& o : f.Info.Ops) choices.push_back({o.OpCode, o.Name});
    return MatchChoice(op, choices, MaxOpCode, "OpCode", " in function " + f.Info.Name, false);
}

// The functions of the LSG's visible version, taken under the lock.
std::vector<FctInfo> Functions(const LsgObject& l) {
    CheckOpen(*l.SharedCore);
    // The result is returned by value and complete before the guard is destroyed, so callers work
    // on it without the lock.
    Core::Guard guard(*l.SharedCore);
    return l.SharedCore->Functions(l.Visible.Id);
}

// Registers the read-only views of parameters and their value texts. Where the library marks a
// missing number by a negative value or an unset flag, the property returns None, so Python
// callers never have to know the markers.
void BindParameters(py::module_& m) {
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
            // The !r puts the text in quotes: a range from 0 to 3 with the text on gives
            // <ValueText 0-3 'on'>.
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
                // A negative size means variable, while 0 is passed on as a real number. The
                // py::object around the int gives both branches of the conditional a common type.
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
                // Presence is taken from the flag and not from the value, so a factor of 0.0 or
                // 1.0 still reaches Python as a number.
                return p.HasFactor ? py::object(py::float_(p.Factor)) : py::none();
            },
            "scaling factor, None when the parameter has none")
        .def_property_readonly("minimum",
                               [](const BapDb::Ext::ParamInfo& p) -> py::object {
                                   // Minimum and maximum depend on the same HasRange flag, so they
                                   // are either both numbers or both None.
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
                // Negative means that no limit is known, and a limit of 0 stays 0.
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
}

// Registers OpCode and Function. Apart from parameters(), the members here read the copied FctInfo
// and go on working after the database is closed.
void BindFunctions(py::module_& m) {
    using namespace pybind11::literals;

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
                // A new list of new objects on each read, so changing it in Python leaves the
                // function as it is.
                py::list out;
                for (const auto& op : f.Info.Ops) out.append(OpCodeObject{op.OpCode, op.Name});
                return out;
            },
            "the OpCodes (list of OpCode)")
        .def(
            "op",
            [](const FunctionObject& f, const py::handle& op) {
                uint32_t code = MatchOp(f, op);
                // MatchOp gives back just a number, so the entry is searched again to return the
                // name as the description spells it.
                for (const auto& o : f.Info.Ops)
                    if (o.OpCode == code) return OpCodeObject{o.OpCode, o.Name};
                // Reached when the matched number has no entry in the list: the caller gets the
                // number with an empty name instead of an error.
                return OpCodeObject{code, ""};
            },
            "op"_a, "An OpCode by name (ignoring case) or number; ValueError names the choices.")
        .def(
            "parameters",
            [](const FunctionObject& f, const py::handle& op) {
                // Matching comes before the open check, so an OpCode that MatchOp rejects is
                // reported as such even on a closed database.
                uint32_t code = MatchOp(f, op);
                CheckOpen(*f.SharedCore);
                // The function is read anew from the database and the tree comes from this result,
                // not from the copy in f.Info.
                FctInfo full;
                bool found = false;
                {
                    // The inner block limits the lock to the lookup. The Python list is built
                    // afterwards from the local copy.
                    Core::Guard guard(*f.SharedCore);
                    found = f.SharedCore->Db.Function(f.Lsg, f.Info.Id, full);
                }
                if (found)
                    for (const auto& o : full.Ops)
                        if (o.OpCode == code) return ParamList(o.Params);
                // A function no longer found, or one without this OpCode, gives an empty list and
                // no error. An OpCode without parameters looks the same to the caller.
                return py::list();
            },
            "op"_a,
            "The parameter tree of an OpCode (name or number): a list of Parameter in position order.")
        .def("__repr__", [](const FunctionObject& f) {
            return py::str("<Function {} ({})>").format(Text(f.Info.Name), f.Info.Id);
        });
}

// Registers LsgVersion and Lsg. An Lsg answers questions about its versions from its snapshot,
// while "functions" and "function" take the lock and raise ValueError on a closed database.
void BindLsgs(py::module_& m) {
    using namespace pybind11::literals;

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
            // The last placeholder follows the DF number directly and its text brings its own
            // space. Versions 3.1 and 2.0 end in "PV 3.1 DF 2.0 visible>", or in "DF 2.0>" without
            // a stray space when the version is not visible.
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
                py::list out;
                // The returned vector lives until the loop ends and belongs to nobody else, so its
                // entries can be moved out instead of copied.
                for (FctInfo& f : Functions(l))
                    out.append(FunctionObject{l.SharedCore, l.Visible.Id, std::move(f)});
                return out;
            },
            "the functions of the visible version, in id order (list of Function)")
        .def(
            "function",
            [](const LsgObject& l, const py::handle& fct) {
                // Fetched once, so the choices offered and the function returned come from the
                // same reading of the database.
                std::vector<FctInfo> fcts = Functions(l);
                std::vector<Choice> choices;
                for (const FctInfo& f : fcts) choices.push_back({f.Id, f.Name});
                uint32_t id =
                    MatchChoice(fct, choices, MaxFctId, "function", " in LSG " + LsgLabel(l.Visible), false);
                // Taken by non-const reference so that the match can be moved into the result. The
                // vector is dropped on return, so the emptied entry does no harm.
                for (FctInfo& f : fcts)
                    if (f.Id == id) return FunctionObject{l.SharedCore, l.Visible.Id, std::move(f)};
                // Guards against an id that is not in the list. Unlike op(), no nameless object is
                // made up here.
                throw py::value_error("unknown function");
            },
            "fct"_a, "A function by name (ignoring case) or number; ValueError names the choices.")
        .def("__repr__", [](const LsgObject& l) {
            // At least two hex digits: id 5 prints as 0x05, id 26 as 0x1A, and a larger id takes
            // as many digits as it needs.
            return py::str("<Lsg {} (0x{:02X})>").format(Text(l.Visible.Name), l.Visible.Id);
        });
}

}  // namespace

// pybind11 can only convert C++ types that are registered, so this has to run before Python reads
// any of the browsing members.
void BindBrowsingTypes(py::module_& m) {
    BindParameters(m);
    BindFunctions(m);
    BindLsgs(m);
}

// Adds "lsgs" and "lsg" to the existing Database class. They are the entry points from which Lsg,
// Function and Parameter objects are reached.
void BindBrowsing(py::class_<DatabaseObject>& database) {
    using namespace pybind11::literals;

    database
        .def_property_readonly(
            "lsgs",
            [](DatabaseObject& db) {
                std::shared_ptr<Core> core = db.Shared();
                // Both lists are read under one lock, so the visible entries and the versions
                // belong to the same state of the description.
                std::vector<LsgInfo> visible, all;
                {
                    Core::Guard guard(*core);
                    visible = core->Lsgs();
                    all = core->Db.LsgVersions();
                }
                py::list out;
                for (const LsgInfo& lsg : visible) {
                    // The versions are picked by id from the full list: two imports with id 0x10
                    // give one Lsg with two entries in Versions, in the order the library lists
                    // them.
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
                // Visible starts empty and is filled from the list of shown LSGs below. If the id
                // is not in that list, it keeps its default values.
                LsgObject object{core, {}, {}};
                // Held until the return, because both loops read from the Core directly.
                Core::Guard guard(*core);
                for (const LsgInfo& info : core->Lsgs())
                    if (info.Id == id) object.Visible = info;
                for (const LsgInfo& v : core->Db.LsgVersions())
                    if (v.Id == id) object.Versions.push_back(v);
                return object;
            },
            "lsg"_a,
            "An LSG by name (ignoring case, an exact match first) or number; ValueError names the choices.");
}

}  // namespace BapPy
