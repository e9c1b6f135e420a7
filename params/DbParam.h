// Base class of every parameter node: common fields, default catalog imports, basis data types,
// type dispatch from catalog elements, and the helpers shared by the decoders.
#ifndef BAPDB_PARAMS_DBPARAM_H
#define BAPDB_PARAMS_DBPARAM_H

#include <cstdint>
#include <string>

#include "core/Node.h"
#include "import/Hex.h"
#include "import/XmlFwd.h"
#include "params/DisassemblyContext.h"

namespace BapDb {

class CUnitTable;
class CMsgParam;
class CEncodeContext;
struct CEncodeValue;

// Role of a parameter in the transport of arrays.
enum ParamMeaning : uint32_t {
    MeaningNone = 0,
    MeaningArrayHeader = 1,
    MeaningArrayMode = 2,
    MeaningRecordAddress = 3,
    MeaningArrayStart = 4,
    MeaningArrayElements = 5,
    MeaningArrayPos = 6,
};

// Basis data type codes; the names are the FBlock dialect's tags.
enum BasisDataType : uint32_t {
    TUByte = 0,
    TUWord = 1,
    TULong = 2,
    TSByte = 3,
    TSWord = 4,
    TSLong = 5,
    TString_8Bytes = 6,
    TUNibble = 7,
    TSNibble = 8,
    TString_6Bytes = 9,
    NoBasisDataType = 255,
};

// Parameter part types: whole bytes or one nibble.
constexpr uint32_t ParamPartBytes = 0;
constexpr uint32_t ParamPartNibble = 2;

// Records and arrays nest at most this deep, counted together; deeper ones are not imported. Real
// descriptions stay within a handful of levels; the bound keeps every walk over the tree (import,
// finalisation, dump, decoding, destruction) within a small stack whatever a file holds.
constexpr uint32_t MaxParamNesting = 64;

class CDbParam : public CNode {
  public:
    virtual bool ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units);
    virtual bool ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units);
    virtual uint16_t GetBytesInMsg() const { return BytesInMsg; }
    virtual uint32_t GetPartType() const { return PartType; }
    virtual uint32_t GetMeaning() const { return Meaning; }
    virtual void SetMeaning(uint32_t meaning) { Meaning = meaning; }
    bool IsParam() const override { return true; }
    virtual bool HasVariableLength() const = 0;
    virtual void Disassemble(CDisassemblyContext& context) = 0;
    // This node when the path equals its name; containers resolve dotted paths into their children.
    virtual CDbParam* FindParam(std::string path);
    // The inverse of Disassemble: appends the bytes of the value (Absent: a value left out). False with
    // the failure in the context.
    virtual bool Encode(CEncodeContext& context, const CEncodeValue& value);

    // For a record or array about to be imported below its parent: true, with an error in the log,
    // when it would nest deeper than MaxParamNesting; the caller then drops it.
    bool ExceedsNesting(DiagnosticContext* log, bool lcu) const;

    // Type dispatch; the caller sets the parent, imports and owns the node.
    static CDbParam* CreateParamFromFBlock(const XmlElement* element);
    static CDbParam* CreateParamFromLcu(const XmlElement* element);

    // FBlock "BasisDataType"; tag receives the tag found (or the unknown tag's name).
    uint32_t ReadBasisDataType(const XmlElement* element, DiagnosticContext* log, std::string& tag);
    // LCU "BaseDataType"; signedness follows rangeMinimum.
    uint32_t ReadBaseDataType(const XmlElement* element, DiagnosticContext* log, std::string& type,
                              double rangeMinimum);

    // ".BytesInMsg: %d .PartType: %d .Meaning: %d" at the node's depth.
    void DumpParamFields(CTreeLog& log);

    uint16_t BytesInMsg = 0;
    uint32_t PartType = ParamPartBytes;
    uint32_t Meaning = MeaningNone;

  protected:
    // Name import, then the type element (such as "TNumber") among the grandchildren of the parameter
    // element; a missing type element is reported as missingNo. Null when either is missing.
    const XmlElement* ImportFBlockTypeElement(const XmlElement* element, DiagnosticContext* log,
                                              CUnitTable* units, const char* typeTag, uint32_t missingNo);
    // Attributes 9 (BytesInMsg) and 10 (width in bits) of the fixed-width classes; false for other ids.
    bool GetWidthAttribute(uint32_t id, int32_t& value) const;

    // Shared scalar decoding of Number, Enum and BitField: checks the room, creates the entry over the
    // nibble or the BytesInMsg bytes, advances Pos/NibbleState, and returns the entry with value read
    // (null when the parameter does not fit; the error entry is then already appended). The caller
    // fills its value fields and calls FinishScalarEntry.
    CMsgParam* BeginScalarEntry(CDisassemblyContext& context, uint32_t kind, bool readLE64, uint64_t& value);
    // Name, Level, Path/ArrayIndex, then AppendParam: the common end of every entry a parameter makes
    // for itself (scalars, function lists, record and array groups, array indices). True when the entry
    // was stored.
    bool FinishScalarEntry(CDisassemblyContext& context, CMsgParam* entry);

    // Depth in the tree: one below the decoding's scope when that is the parent, else walked up.
    int32_t DepthIn(const CDisassemblyContext& context) const {
        return Parent != nullptr && Parent == context.Scope.Node ? context.Scope.Depth + 1
                                                                 : static_cast<int32_t>(GetDepth());
    }
    // The parameter's path (what BuildParamPath gives) as the entry's Path; index is its array index.
    void MakeEntryPath(CDisassemblyContext& context, CMsgParam& entry, int32_t index) const;
    // The parameter's path as a text that lasts as long as the decoding's entries.
    CEntryText KeepPath(CDisassemblyContext& context) const;
    // Makes this parameter the scope of the fields it decodes next and returns the scope to restore.
    // group is its own stored entry, whose path it shares, or null.
    DecodeScope EnterScope(CDisassemblyContext& context, const CMsgParam* group) const;
};

// Dotted path of a parameter from its outermost parameter ancestor, with array index suffixes.
void BuildParamPath(const CDbParam* param, std::string& out, const CDisassemblyContext* context);
// The same walk from any node; the index suffix of the last step is looked up for keyNode.
void BuildNodePath(const CNode* keyNode, const CNode* node, std::string& out,
                   const CDisassemblyContext* context);

// A parameter's entries are released however they end: stored, dropped or abandoned on an exception.
struct EntryHolder {
    explicit EntryHolder(CMsgParam* entry) : Entry(entry) {}
    EntryHolder(const EntryHolder&) = delete;
    EntryHolder& operator=(const EntryHolder&) = delete;
    ~EntryHolder() {
        if (Entry) Entry->Release();
    }
    CMsgParam* operator->() const { return Entry; }
    explicit operator bool() const { return Entry != nullptr; }
    CMsgParam* get() const { return Entry; }
    CMsgParam* release() {
        CMsgParam* entry = Entry;
        Entry = nullptr;
        return entry;
    }
    CMsgParam* Entry;
};

// Bytes in order, no separators.
void HexDump(const uint8_t* bytes, int32_t n, std::string& out);
// Bytes last to first: a little-endian value written most significant byte first.
void HexValue(const uint8_t* bytes, int32_t n, std::string& out);
uint32_t ReadLE32(const uint8_t* bytes, int32_t n);
uint64_t ReadLE64(const uint8_t* bytes, int32_t n);

}  // namespace BapDb

#endif
