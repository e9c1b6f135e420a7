// Bit string of the function ids an LSG supports, most significant bit of the first byte first.
#ifndef BAPDB_PARAMS_DBPARAMFUNCTIONLIST_H
#define BAPDB_PARAMS_DBPARAMFUNCTIONLIST_H

#include <cstdint>

#include "params/DbParam.h"

namespace BapDb {

class CDbParamFunctionList : public CDbParam {
  public:
    CDbParamFunctionList() = default;
    ~CDbParamFunctionList() override = default;

    // CNode
    uint32_t GetNodeType() const override { return NodeParamFunctionList; }
    void Dump(CTreeLog& log) override;

    // CDbParam; created by the function node, never imported from a catalog element.
    bool HasVariableLength() const override { return true; }
    void Disassemble(CDisassemblyContext& context) override;
    bool Encode(CEncodeContext& context, const CEncodeValue& value) override;
};

}  // namespace BapDb

#endif
