// Status of all properties of an LSG at once: the Status shares of functions 2, 3 and of every
// property function the last decoded function list named, in id order.
#ifndef BAPDB_PARAMS_DBPARAMSTATUSALL_H
#define BAPDB_PARAMS_DBPARAMSTATUSALL_H

#include <cstdint>
#include <string>

#include "params/DbParam.h"

namespace BapDb {

class CDbFct;
class CDbLsg;
class CDbOp;

class CDbParamStatusAll : public CDbParam {
  public:
    CDbParamStatusAll() { SetName("AllProperties"); }
    ~CDbParamStatusAll() override = default;

    // CNode
    uint32_t GetNodeType() const override { return NodeParamStatusAll; }
    void Dump(CTreeLog& log) override;

    // CDbParam; created by the function node, never imported from a catalog element.
    bool HasVariableLength() const override { return true; }
    void Disassemble(CDisassemblyContext& context) override;
    // Resolves the text after the first "." in the Status parameters of the property functions.
    CDbParam* FindParam(std::string path) override;

  private:
    // The LSG above the owning function, or null when the node does not sit under function and LSG.
    CDbLsg* GetLsg() const;
    // Status operation of a property function with this id, or null.
    static CDbOp* GetStatusOp(CDbLsg* lsg, uint32_t fctId, CDbFct*& fct);
};

}  // namespace BapDb

#endif
