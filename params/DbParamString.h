// Text parameter with a one- or two-byte length prefix.
#ifndef BAPDB_PARAMS_DBPARAMSTRING_H
#define BAPDB_PARAMS_DBPARAMSTRING_H

#include <cstdint>

#include "params/DbParam.h"

namespace BapDb {

class CDbParamString : public CDbParam {
  public:
    CDbParamString() = default;
    ~CDbParamString() override = default;

    // CNode
    uint32_t GetNodeType() const override { return NodeParamString; }
    void Dump(CTreeLog& log) override;

    // CDbParam
    bool ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool HasVariableLength() const override { return true; }
    void Disassemble(CDisassemblyContext& context) override;
    bool Encode(CEncodeContext& context, const CEncodeValue& value) override;

    // Described maximum number of characters; informative only, decoding follows the prefix.
    uint32_t MaxSize = 0;
};

}  // namespace BapDb

#endif
