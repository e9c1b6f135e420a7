// Parameter without payload, for operations that carry no data.
#ifndef BAPDB_PARAMS_DBPARAMVOID_H
#define BAPDB_PARAMS_DBPARAMVOID_H

#include <cstdint>

#include "params/DbParam.h"

namespace BapDb {

class CDbParamVoid : public CDbParam {
  public:
    CDbParamVoid() = default;
    ~CDbParamVoid() override = default;

    // CNode
    uint32_t GetNodeType() const override { return NodeParamVoid; }
    void Dump(CTreeLog& log) override;

    // CDbParam; the name imports are the base ones.
    bool HasVariableLength() const override { return false; }
    void Disassemble(CDisassemblyContext&) override {}
    bool Encode(CEncodeContext&, const CEncodeValue&) override { return true; }
};

}  // namespace BapDb

#endif
