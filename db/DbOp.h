// One OpCode of a function: its parameters by position, and the entry point of payload decoding.
#ifndef BAPDB_DB_DBOP_H
#define BAPDB_DB_DBOP_H

#include <cstdint>
#include <string>

#include "db/Node.h"

namespace BapDb {

class CDbParam;
class CDisassemblyContext;

class CDbOp : public CNode {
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
    virtual void Disassemble(CDisassemblyContext& context);
    // The byte-sequence flag of the interface that carries this OpCode.
    virtual bool IsByteSequence();
    // First parameter, in position order, that resolves the dotted path.
    virtual CDbParam* FindParam(std::string path);

    uint64_t GetOpCode() const { return OpCode; }

    uint64_t OpCode = 0;
    CNodeList ParamsByPos{false};  // index = position; index 0 stays empty
};

}  // namespace BapDb

#endif
