// One described bit of a bit field, with the texts of its two states. It is a parameter node so that
// a bit field can hand it out through FindParam; it is never imported or decoded on its own.
#ifndef BAPDB_PARAMS_DBBOOLFIELD_H
#define BAPDB_PARAMS_DBBOOLFIELD_H

#include <cstdint>
#include <string>

#include "params/DbParam.h"

namespace BapDb {

class CDbBoolField : public CDbParam {
  public:
    CDbBoolField() = default;
    ~CDbBoolField() override = default;

    // IDbNode
    uint32_t GetIntAttribute(uint32_t id, int32_t& value) override;
    uint32_t GetStringAttribute(uint32_t id, const char*& value) override;
    uint32_t GetFloatAttribute(uint32_t id, double& value) override;

    // CNode
    uint32_t GetNodeType() const override { return NodeBoolField; }
    void Dump(CTreeLog& log) override;

    // CDbParam; the owning bit field decodes the bit.
    bool HasVariableLength() const override { return false; }
    void Disassemble(CDisassemblyContext&) override {}

    uint32_t BitPos = 0;
    std::string TrueText = "True";
    std::string FalseText = "False";
};

}  // namespace BapDb

#endif
