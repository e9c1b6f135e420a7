// What the Python objects of one loaded description share: the extension library's Database, the lock
// that keeps the library's rule (one thread at a time per manager), a pool of message objects per
// operation, and the name tables of the command's matching.
//
// Locking. A thread that holds the GIL never blocks on a Core's lock: Guard tries it and, when another
// thread has it, releases the GIL before it waits. The lock is recursive because building Python objects
// under it may run the garbage collector, which may drop a Message of the same Core on the same thread.
// A dropped Message never takes the lock: it hands its message object back through a small list of its
// own, which the next decode takes into the pool.
#ifndef BAPDB_PYTHON_CORE_H
#define BAPDB_PYTHON_CORE_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bapdb-ext/CanIdMap.h"
#include "bapdb-ext/Database.h"
#include "bapdb/BapDb.h"

namespace BapPy {

namespace py = pybind11;

// Imports share the XML parser's process-wide state: never two at once, whatever the database.
std::mutex& ImportLock();

// ISO-8859-1 text of the library as a Python str (None for null).
py::object Text(const char* text);
inline py::object Text(const std::string& text) {
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}
// A Python str as the library's ISO-8859-1 bytes; characters above U+00FF raise ValueError.
std::string Latin1(const py::handle& text);
// Raises the exception type with a message of ISO-8859-1 text, as names of descriptions and of the
// library's reasons are (a message of such bytes given as UTF-8 would be lost).
[[noreturn]] void RaiseLatin1(PyObject* type, const std::string& message);

// For a method called without pybind11's dispatcher, inside its catch (...): the exception in flight as
// the Python error; the method then returns null. An exception of no known type goes on.
void SetPythonError();

// The packed (LSG, function, OpCode) of a pool slot.
inline uint32_t OpKey(uint32_t lsg, uint32_t fct, uint32_t op) { return (lsg << 16) | (fct << 8) | op; }

// The dict keys of one operation's last to_dict, in the order they were made: the next decode of the
// operation mostly names the same parameters, and a key found here is not made again.
struct KeyList {
    std::vector<std::pair<std::string, PyObject*>> Keys;  // strong references
    ~KeyList() {
        for (auto& key : Keys) Py_DECREF(key.second);
    }
};

// Walks a KeyList along one to_dict: Key gives a new reference to the str of a name.
class KeyCache {
  public:
    explicit KeyCache(KeyList& list) : List(list) {}
    PyObject* Key(const char* name);

  private:
    static constexpr size_t MaxKeys = 512;  // an array of many records keeps only its first names
    KeyList& List;
    size_t Next = 0;
};

class Core {
  public:
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Holds the lock for a scope; with the GIL held it releases the GIL while it waits.
    class Guard {
      public:
        explicit Guard(Core& core, bool gilHeld = true);
        ~Guard() { Locked.Lock.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        Core& Locked;
    };

    BapDb::Ext::Database Db;
    std::recursive_mutex Lock;
    bool Closed = false;
    // Message-id resolvers handed to the network (db.trace's id maps).
    std::vector<std::shared_ptr<BapDb::Ext::CanIdMap>> IdMaps;

    // A message object for the operation with the limit set, from the pool or new; null when the library
    // cannot make one. Its flags are set where it is read (the library decodes on first access). Under
    // the lock.
    BapDb::IMsg* TakeMsg(uint32_t key, uint32_t maxParams);
    // Hands a message object back; any thread, with or without the lock.
    void ReturnMsg(uint32_t key, BapDb::IMsg* msg);

    // Name tables for lookups, made on first use and dropped when a load changes the description. Under
    // the lock.
    const std::vector<BapDb::Ext::LsgInfo>& Lsgs();
    const std::vector<BapDb::Ext::FctInfo>& Functions(uint32_t lsgId);
    void Forget();
    // Why the description cannot decode the operation, or "" when it describes it. Under the lock.
    std::string Undescribed(uint32_t lsg, uint32_t fct, uint32_t op);
    // The key list of an operation. Under the lock, with the GIL.
    KeyList& Keys(uint32_t key) { return KeyLists[key]; }
    // The decode plan of an operation, compiled on first use; null when it is not described. Under the lock,
    // with the GIL.
    struct PlanSlot {
        std::shared_ptr<const BapDb::Ext::DecodePlan> Plan;
        std::vector<PyObject*> Texts;  // the plan's texts as str, made on first use (strong references)
        std::vector<PyObject*> Keys;   // the dict key of each leaf, the same way
        ~PlanSlot() {
            for (PyObject* text : Texts) Py_XDECREF(text);
            for (PyObject* key : Keys) Py_XDECREF(key);
        }
    };
    PlanSlot* Plan(uint32_t key);

  private:
    void TakeReturned();

    std::unordered_map<uint32_t, std::vector<BapDb::IMsg*>> Pool;
    std::mutex ReturnedLock;
    std::vector<std::pair<uint32_t, BapDb::IMsg*>> Returned;

    std::unordered_map<uint32_t, KeyList> KeyLists;
    std::unordered_map<uint32_t, std::unique_ptr<PlanSlot>> Plans;
    bool HaveLsgs = false;
    std::vector<BapDb::Ext::LsgInfo> LsgTable;
    std::map<uint32_t, std::vector<BapDb::Ext::FctInfo>> FctTables;
};

// Runs work under the core's lock. Work on a payload or text of at least ReleaseGilFrom bytes runs with
// the GIL released; shorter work costs less than the switch.
constexpr size_t ReleaseGilFrom = 512;
template <typename Work>
void RunLocked(Core& core, size_t size, Work&& work) {
    if (size >= ReleaseGilFrom) {
        py::gil_scoped_release release;
        Core::Guard guard(core, false);
        work();
    } else {
        Core::Guard guard(core);
        work();
    }
}

}  // namespace BapPy

#endif
