// Status of all properties of an LSG at once: the Status shares of functions 2, 3 and of every
// property function the last decoded function list named, in id order.
#ifndef BAPDB_PARAMS_DBPARAMSTATUSALL_H
#define BAPDB_PARAMS_DBPARAMSTATUSALL_H

#include <cstdint>
#include <string>

#include "params/DbParam.h"
#include "params/StatusScope.h"

namespace BapDb {

class CDbParamStatusAll : public CDbParam {
  public:
    CDbParamStatusAll() { SetName("AllProperties"); }
    ~CDbParamStatusAll() override = default;

    // CNode
    uint32_t GetNodeType() const override { return NodeParamStatusAll; }
    void Dump(CTreeLog& log) override;

    // CDbParam; created by the function node, never imported from a catalog element. Without a scope
    // there is nothing to decode or find.
    bool HasVariableLength() const override { return true; }
    void Disassemble(CDisassemblyContext& context) override;
    bool Encode(CEncodeContext& context, const CEncodeValue& value) override;
    // Resolves the text after the first "." in the Status parameters of the property functions.
    CDbParam* FindParam(std::string path) override;

    // The property functions' Status operations, set by the function that places the parameter.
    IStatusScope* Scope = nullptr;
};

}  // namespace BapDb

#endif
