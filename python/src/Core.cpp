/*
 * Manages one description database used from several Python objects and threads, and converts
 * texts and errors between C++ and Python. Message objects circulate: ReturnMsg queues them under
 * a small lock of its own, TakeReturned moves them into the pool, and TakeMsg hands them out
 * again. The pool, the catalog tables and the plans take no lock here, so callers must serialise
 * access to them, for which Guard holds the core's lock. Forget empties the tables and plans.
 */
#include "Core.h"

#include <cstring>
#include <exception>
#include <new>

namespace BapPy {

namespace {
// Message objects kept per operation; more come back only when a host held many messages at once.
constexpr size_t PoolPerOp = 8;
}  // namespace

std::mutex& ImportLock() {
    static std::mutex lock;
    return lock;
}

py::object Text(const char* text) {
    if (!text) return py::none();
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(std::char_traits<char>::length(text)), nullptr));
}

// Strict: a character above U+00FF raises ValueError in place of Python's own encoding error.
std::string Latin1(const py::handle& text) {
    PyObject* bytes = PyUnicode_AsLatin1String(text.ptr());
    if (!bytes) {
        PyErr_Clear();
        throw py::value_error("text has characters outside ISO-8859-1, which the descriptions cannot hold");
    }
    std::string out(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return out;
}

// Builds the str itself, because PyErr_SetString would read the bytes as UTF-8, where a lone 0xE4
// is invalid.
void RaiseLatin1(PyObject* type, const std::string& message) {
    PyErr_SetObject(type, Text(message).ptr());
    throw py::error_already_set();
}

// Call it only inside a catch block, as it rethrows the current exception. std::exception comes
// last, being a base of the types above it.
void SetPythonError() {
    try {
        throw;
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (py::builtin_exception& error) {
        error.set_error();
    } catch (std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
}

// Expects names in the same order each time, so one comparison at the current position finds the
// str. The caller gets a new reference, or null on failure.
PyObject* KeyCache::Key(const char* name) {
    if (!name) name = "";
    size_t at = Next++;
    if (at < List.Keys.size() && List.Keys[at].first == name) {
        Py_INCREF(List.Keys[at].second);
        return List.Keys[at].second;
    }
    PyObject* key = PyUnicode_DecodeLatin1(name, static_cast<Py_ssize_t>(std::strlen(name)), nullptr);
    if (!key || at > List.Keys.size() || at >= MaxKeys) return key;
    // One reference for the list, one for the caller.
    Py_INCREF(key);
    if (at == List.Keys.size()) {
        List.Keys.emplace_back(name, key);
    } else {
        Py_DECREF(List.Keys[at].second);
        List.Keys[at] = {name, key};
    }
    return key;
}

// If the lock is busy, the GIL is released before waiting; otherwise the owner might wait for the
// GIL while this thread waits for the owner.
Core::Guard::Guard(Core& core, bool gilHeld) : Locked(core) {
    if (Locked.Lock.try_lock()) return;
    if (gilHeld) {
        py::gil_scoped_release release;
        Locked.Lock.lock();
    } else {
        Locked.Lock.lock();
    }
}

Core::Core() = default;

Core::~Core() {
    TakeReturned();
    for (auto& slot : Pool)
        for (BapDb::IMsg* msg : slot.second) Db.Manager()->DestroyMsg(msg);
}

void Core::TakeReturned() {
    std::vector<std::pair<uint32_t, BapDb::IMsg*>> returned;
    {
        // Held only for the swap, so threads returning messages hardly wait.
        std::lock_guard<std::mutex> lock(ReturnedLock);
        returned.swap(Returned);
    }
    for (auto& item : returned) {
        std::vector<BapDb::IMsg*>& slot = Pool[item.first];
        if (slot.size() < PoolPerOp)
            slot.push_back(item.second);
        else
            Db.Manager()->DestroyMsg(item.second);
    }
}

BapDb::IMsg* Core::TakeMsg(uint32_t key, uint32_t maxParams) {
    TakeReturned();
    BapDb::IMsg* msg = nullptr;
    auto found = Pool.find(key);
    if (found != Pool.end() && !found->second.empty()) {
        msg = found->second.back();
        found->second.pop_back();
    } else {
        msg = Db.Manager()->CreateMsg(BapDb::NetworkKindBap, 0, key >> 16, (key >> 8) & 0xFF, key & 0xFF);
        if (!msg) return nullptr;
    }
    // A pooled message may still carry the limit of its previous user.
    if (msg->GetMaxParams() != maxParams) msg->SetMaxParams(maxParams);
    return msg;
}

void Core::ReturnMsg(uint32_t key, BapDb::IMsg* msg) {
    std::lock_guard<std::mutex> lock(ReturnedLock);
    Returned.emplace_back(key, msg);
}

const std::vector<BapDb::Ext::LsgInfo>& Core::Lsgs() {
    if (!HaveLsgs) {
        LsgTable = Db.VisibleLsgs();
        HaveLsgs = true;
    }
    return LsgTable;
}

const std::vector<BapDb::Ext::FctInfo>& Core::Functions(uint32_t lsgId) {
    auto found = FctTables.find(lsgId);
    if (found != FctTables.end()) return found->second;
    return FctTables[lsgId] = Db.Functions(lsgId);
}

// Searches from LSG to function to OpCode and names the first one missing; an empty text means all
// three are described.
std::string Core::Undescribed(uint32_t lsg, uint32_t fct, uint32_t op) {
    const BapDb::Ext::LsgInfo* found = nullptr;
    for (const BapDb::Ext::LsgInfo& info : Lsgs())
        if (info.Id == lsg) found = &info;
    if (!found) return "no LSG " + std::to_string(lsg) + " in the description";
    if (!found->HasCatalog) return "LSG " + found->Name + " has no function catalog loaded";
    for (const BapDb::Ext::FctInfo& info : Functions(lsg))
        if (info.Id == fct) {
            for (const auto& o : info.Ops)
                if (o.OpCode == op) return "";
            return "function " + info.Name + " of LSG " + found->Name + " has no OpCode " +
                   std::to_string(op);
        }
    return "no function " + std::to_string(fct) + " in LSG " + found->Name;
}

// References and slots obtained from Lsgs, Functions or Plan are invalid afterwards.
void Core::Forget() {
    HaveLsgs = false;
    LsgTable.clear();
    FctTables.clear();
    Plans.clear();
}

Core::PlanSlot* Core::Plan(uint32_t key) {
    auto found = Plans.find(key);
    if (found == Plans.end()) {
        std::unique_ptr<PlanSlot> slot(new PlanSlot);
        slot->Plan = Db.Plan(key >> 16, (key >> 8) & 0xFF, key & 0xFF);
        if (slot->Plan) {
            slot->Texts.assign(slot->Plan->Texts().size(), nullptr);
            slot->Keys.assign(slot->Plan->Leaves().size(), nullptr);
        }
        // Stored even without a plan, so the database isn't asked again; callers get null for it.
        found = Plans.emplace(key, std::move(slot)).first;
    }
    return found->second->Plan ? found->second.get() : nullptr;
}

}  // namespace BapPy
