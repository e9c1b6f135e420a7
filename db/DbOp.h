// One OpCode of a function: its parameters by position, and the entry point of payload decoding.
#ifndef BAPDB_DB_DBOP_H
#define BAPDB_DB_DBOP_H

#include <cstdint>
#include <string>

#include "core/Node.h"
#include "params/StatusScope.h"

namespace BapDb {

class CDbParam;
class CDisassemblyContext;

class CDbOp : public CNode, public IStatusOperation {
  public:
    explicit CDbOp(uint64_t opCode = 0) : OpCode(opCode) {}
    ~CDbOp() override = default;

    // IDbNode: the parameters are not shown as children.
    uint32_t GetIntAttribute(uint32_t id, int32_t& value) override;

    // CNode
    uint32_t GetNodeType() const override { return NodeOp; }
    void Dump(CTreeLog& log) override;
    // First parameter by exact name, in position order.
    CNode* FindChild(const std::string& name) override;

    // Stores the parameter at the 1-based position, replacing what is there; the function owns it.
    virtual void AddParam(CDbParam* param, uint32_t position);
    // Parameter at the position, or null.
    virtual CDbParam* GetParam(uint32_t position) const;
    // Occupied positions.
    virtual uint32_t GetParamCount() const;
    // Decodes the parameters in position order from the context's current byte on.
    void Disassemble(CDisassemblyContext& context) override;
    bool Encode(CEncodeContext& context, const CEncodeValue& value) override;
    // The byte-sequence flag of the interface that carries this OpCode.
    bool IsByteSequence() override;
    // First parameter, in position order, that resolves the dotted path.
    CDbParam* FindParam(std::string path) override;
    // The parent function's name; empty without one.
    const std::string& GetFunctionName() const override;

    uint64_t GetOpCode() const { return OpCode; }

    uint64_t OpCode = 0;
    CNodeList ParamsByPos{false};  // index = position; index 0 stays empty
};

}  // namespace BapDb

#endif
