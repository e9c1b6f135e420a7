// One decoded entry of a BAP payload, and the tree view of the entries.
#ifndef BAPDB_IMSGPARAM_H
#define BAPDB_IMSGPARAM_H

#include <cstdint>

#include "bapdb/Export.h"

namespace BapDb {

class BAPDB_INTERFACE IMsgParam {
  public:
    virtual uint32_t GetKind() = 0;        // EntryKind
    virtual uint32_t GetErrorCode() = 0;   // EntryErrorCode for error entries, else 0
    virtual uint32_t GetLevel() = 0;       // nesting level, 0 for top-level parameters
    virtual uint8_t IsMarked() = 0;        // 1 on error (except "Bytes left") and group entries
    virtual const uint8_t* GetData() = 0;  // the bytes the entry was decoded from, or null
    virtual uint32_t GetByteLength() = 0;
    virtual uint32_t GetBitLength() = 0;
    virtual uint32_t GetPosition() = 0;  // byte position in the payload
    virtual uint32_t GetPartType() = 0;  // EntryPartType
    virtual const char* GetName() = 0;
    virtual bool HasRawHex() = 0;
    virtual const char* GetRawHex() = 0;
    virtual bool HasValueText() = 0;
    virtual const char* GetValueText() = 0;
    virtual bool HasSymbolText() = 0;
    virtual const char* GetSymbolText() = 0;
    virtual bool HasPhysValue() = 0;
    virtual double GetPhysValue() = 0;
    virtual bool HasRawValue() = 0;
    virtual int64_t GetRawValue() = 0;
    virtual bool HasUnit() = 0;
    virtual const char* GetUnit() = 0;
    virtual const char* GetPath() = 0;  // dotted parameter path, "" unless asked for
    virtual bool HasArrayIndex() = 0;
    virtual uint32_t GetArrayIndex() = 0;  // element index inside an array, 0xFFFFFFFF for none
    virtual bool HasFactor() = 0;
    virtual double GetFactor() = 0;

  protected:
    ~IMsgParam() = default;
};

class BAPDB_INTERFACE IMsgParamNode {
  public:
    virtual IMsgParam* GetParam() = 0;  // null for the root
    virtual uint64_t GetChildCount() = 0;
    virtual IMsgParamNode* GetChild(uint64_t index) = 0;

  protected:
    ~IMsgParamNode() = default;
};

}  // namespace BapDb

#endif
