// The Python Database: loading with its reports, name lookups, decoding, and the bindings of its topics.
#ifndef BAPDB_PYTHON_DATABASE_H
#define BAPDB_PYTHON_DATABASE_H

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Core.h"
#include "Message.h"
#include "bapdb-ext/NameMatch.h"

namespace BapPy {

// MsgFlag bits of the decode options.
struct DecodeOptions {
    bool Names = true, Texts = true, Units = true, Paths = true, ExpandBits = false, ExpandFunctions = false,
         Groups = true, RawHex = false;
    uint32_t MaxParams = 100000;
    uint32_t Flags() const;
};

class DatabaseObject {
  public:
    DatabaseObject(const py::object& config, const py::object& catalogs, const py::object& versionFilter,
                   const py::object& password, bool keepGoing);

    // The shared state; raises ValueError once the database is closed.
    Core& Open();
    std::shared_ptr<Core> Shared();
    void Close();
    bool IsClosed() const { return !SharedCore || SharedCore->Closed; }

    // LSG, function and OpCode (names or numbers) to the packed key; ValueError naming the choices.
    uint32_t Resolve(const py::handle& lsg, const py::handle& fct, const py::handle& op);
    uint32_t ResolveLsg(const py::handle& lsg);
    uint32_t ResolveFct(uint32_t lsgId, const py::handle& fct);
    uint32_t ResolveOp(uint32_t lsgId, uint32_t fctId, const py::handle& op);

    // Decodes a payload; payload bytes are copied into the message object.
    std::shared_ptr<Message> Decode(uint32_t key, const uint8_t* data, size_t length, uint32_t flags,
                                    uint32_t maxParams);
    // Encodes values in the shape of Message.to_dict(); ValueError with the path and reason of a refusal.
    py::bytes Encode(uint32_t key, const py::handle& values, bool strict);

    std::vector<BapDb::Ext::FileReport> Reports;

  private:
    uint32_t ResolveSlow(const py::handle& lsg, const py::handle& fct, const py::handle& op, bool numbers);

    struct RecentCall {
        py::object Lsg, Fct, Op;  // held, so that their addresses stay theirs
        uint32_t Key = 0;
    };
    static constexpr size_t RecentSlots = 64;

    std::shared_ptr<Core> SharedCore;
    RecentCall Recent[RecentSlots];
    py::dict Resolved;                       // (lsg, fct, op) as given -> key
    std::unordered_set<uint32_t> KnownKeys;  // keys given as numbers before
};

// A name or number given for an LSG, function or OpCode (the level) to its id among the choices. A number
// must be one of them; a name matches exactly first, then ignoring case, and names of several ids at the
// first level that matches are ambiguous. ValueError names the choices (where: " in ..."); a number out of
// range is quoted as it was given.
uint32_t MatchChoice(const py::handle& given, const std::vector<BapDb::Ext::Choice>& choices, uint32_t maxId,
                     const char* level, const std::string& where, bool hex);

// Bytes of a payload argument: bytes-like objects, or hexadecimal text. TypeError or ValueError.
std::vector<uint8_t> PayloadBytes(const py::handle& data);

// The Database's class and its methods, by topic, each from its own file (Browse, Decode, Trace, Encode,
// Check, Describe). A type is bound before the methods that return it, so that their signatures name it.
void BindDatabase(py::module_& m);
void BindBrowsingTypes(py::module_& m);
void BindBrowsing(py::class_<DatabaseObject>& database);
void BindDecode(py::class_<DatabaseObject>& database);
void BindTrace(py::module_& m, py::class_<DatabaseObject>& database);
void BindEncode(py::class_<DatabaseObject>& database);
void BindCheck(py::module_& m, py::class_<DatabaseObject>& database);
void BindDescribe(py::module_& m, py::class_<DatabaseObject>& database);

}  // namespace BapPy

#endif
