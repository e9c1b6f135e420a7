// A parameter that repeats one element description until the payload ends.
#ifndef BAPDB_PARAMS_DBPARAMARRAY_H
#define BAPDB_PARAMS_DBPARAMARRAY_H

#include <cstdint>
#include <string>

#include "params/DbParam.h"

namespace BapDb {

class CDbParamArray : public CDbParam {
  public:
    CDbParamArray() = default;
    ~CDbParamArray() override;

    // CNode
    uint32_t GetNodeType() const override { return NodeParamArray; }
    void Dump(CTreeLog& log) override;
    // Joins a record element to the array header among the function's parameters.
    bool Finalize(FinalizeContext& context) override;

    // CDbParam
    bool ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool HasVariableLength() const override { return true; }
    void Disassemble(CDisassemblyContext& context) override;
    bool Encode(CEncodeContext& context, const CEncodeValue& value) override;

    // Most elements decoded from one payload.
    static constexpr int32_t MaxElements = 1000;

    // Element description (owned); in the LCU dialect a record named "Record".
    CDbParam* Element = nullptr;
    // The element was not imported because it would nest too deep.
    bool ElementBeyondNesting = false;
    // FBlock "NMax"; informational only.
    uint32_t NMax = 0;
};

}  // namespace BapDb

#endif
