// Names or numbers of LSGs, functions and OpCodes to ids, matched as the command matches them. The Database
// remembers what it resolved: a loop passing the same constants costs no lookup of names.
#include <string>
#include <vector>

#include "Database.h"
#include "bapdb-ext/NameMatch.h"

namespace BapPy {

using namespace BapDb;
using BapDb::Ext::Choice;
using BapDb::Ext::ChoiceList;
using BapDb::Ext::FctInfo;
using BapDb::Ext::LsgInfo;
using BapDb::Ext::LsgLabel;

namespace {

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

uint32_t MatchNumber(uint64_t number, const std::string& shown, const std::vector<Choice>& choices,
                     uint32_t maxId, const char* level, const std::string& where, bool hex) {
    if (number > maxId) RaiseOutOfRange(level, shown, maxId);
    for (const Choice& c : choices)
        if (c.Id == number) return c.Id;
    RaiseLatin1(PyExc_ValueError, "unknown " + std::string(level) + " " + shown + where + "; " +
                                      "the choices are: " + ChoiceList(choices, hex));
}

}  // namespace

uint32_t MatchChoice(const py::handle& given, const std::vector<Choice>& choices, uint32_t maxId,
                     const char* level, const std::string& where, bool hex) {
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

uint32_t DatabaseObject::ResolveLsg(const py::handle& lsg) {
    // Held here: another thread may close the database while this one waits for its lock.
    std::shared_ptr<Core> keep = Shared();
    Core& core = *keep;
    Core::Guard guard(core);
    std::vector<Choice> choices;
    for (const LsgInfo& info : core.Lsgs()) choices.push_back({info.Id, info.Name});
    return MatchChoice(lsg, choices, MaxLsgId, "LSG", "", true);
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
    return MatchChoice(fct, choices, MaxFctId, "function", where, false);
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
    return MatchChoice(op, choices, MaxOpCode, "OpCode", where, false);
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

}  // namespace BapPy
