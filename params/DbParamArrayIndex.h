// Index field of an array transfer ("Pos", "Start", "Elements"): one byte, or two when the mode
// nibble says so.
#ifndef BAPDB_PARAMS_DBPARAMARRAYINDEX_H
#define BAPDB_PARAMS_DBPARAMARRAYINDEX_H

#include <cstdint>

#include "params/DbParam.h"

namespace BapDb {

class CDbParamArrayIndex : public CDbParam {
  public:
    CDbParamArrayIndex() = default;
    ~CDbParamArrayIndex() override = default;

    // CNode
    uint32_t GetNodeType() const override { return NodeParamArrayIndex; }
    void Dump(CTreeLog& log) override;

    // Never created from a catalog element.
    bool ImportFBlockCatalog(const XmlElement*, DiagnosticContext*, CUnitTable*) override { return false; }
    bool ImportLcuCatalog(const XmlElement*, DiagnosticContext*, CUnitTable*) override { return false; }
    bool HasVariableLength() const override { return true; }
    void Disassemble(CDisassemblyContext& context) override;
    bool Encode(CEncodeContext& context, const CEncodeValue& value) override;
};

}  // namespace BapDb

#endif
