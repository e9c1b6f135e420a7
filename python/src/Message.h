// Decoded messages as Python sees them: the Message owns its message object (taken from its Core's pool
// and handed back when Python drops it), so its entries stay as they are whatever is decoded next.
#ifndef BAPDB_PYTHON_MESSAGE_H
#define BAPDB_PYTHON_MESSAGE_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core.h"
#include "bapdb-ext/Trace.h"

namespace BapPy {

// Where a message came from when the trace delivered it (FromTrace), in the trace core's terms.
struct MessageOrigin : BapDb::Ext::TraceOrigin {
    bool FromTrace = false;
};

// One decoded entry, copied out of the library: it stays valid on its own.
struct Entry {
    py::object Kind, Name, Value, Symbol, Unit, Path, RawHex;  // str, or None where the entry has none
    py::object Data;                                           // bytes
    py::object Raw, Phys, Factor, ArrayIndex, ErrorCode;       // numbers, or None
    uint32_t Level = 0, Position = 0, ByteLength = 0, BitLength = 0, PartType = 0;
    bool Marked = false;
};

struct TreeNode {
    py::object EntryObject;  // the Entry
    py::list Children;       // TreeNodes
};

class Message {
  public:
    Message(std::shared_ptr<Core> core, uint32_t key, BapDb::IMsg* msg)
        : SharedCore(std::move(core)), Key(key), Msg(msg) {}
    ~Message() {
        if (Msg) SharedCore->ReturnMsg(Key, Msg);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // What to_dict needs, whatever the decode options: the values of the command's --values output. The
    // library decodes on first access, so a message read only through to_dict never makes value texts.
    static constexpr uint32_t ValueFlags = BapDb::ReportLengthErrors | BapDb::ReportStringTruncation |
                                           BapDb::SetNames | BapDb::SetSymbolText | BapDb::SetPhysValue |
                                           BapDb::SetRawValue | BapDb::AddGroupEntries | BapDb::ExpandBits |
                                           BapDb::ExpandFunctions;

    std::shared_ptr<Core> SharedCore;
    uint32_t Key = 0;
    BapDb::IMsg* Msg = nullptr;  // null when the description has no such operation (trace only)
    uint32_t Flags = 0;          // of the decode options, for entries, tree and JSON
    uint32_t Lsg = 0, Fct = 0, Op = 0;
    std::string Problem;        // why there is no message object
    std::vector<uint8_t> Data;  // the payload, kept only when there is no message object
    MessageOrigin Origin;

    // The Message of a Python object known to be one.
    static Message& FromPython(PyObject* self);

    py::list Entries();
    py::list Tree();
    py::dict ToDict();
    std::string ToJson();
    py::bytes Payload();
    // The leaf values as (path, value, unit, raw) tuples, as the CSV output has them.
    py::list Leaves();
    py::object Names(int which);

  private:
    // Under the lock: the message object decodes with these flags.
    void Use(uint32_t flags) {
        if (Msg->GetFlags() != flags) Msg->SetFlags(flags);
    }

    py::list EntriesCache;
    bool HaveEntries = false;
};

// The origin as a dict: t, bus, id, extended, ch, ext_lsg, first_frame, last_frame.
py::dict OriginDict(const BapDb::Ext::TraceOrigin& origin);

void BindMessage(py::module_& m);

}  // namespace BapPy

#endif
