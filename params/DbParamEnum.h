// An unsigned code of one nibble or 1, 2 or 4 bytes whose values or value ranges carry texts.
#ifndef BAPDB_PARAMS_DBPARAMENUM_H
#define BAPDB_PARAMS_DBPARAMENUM_H

#include <cstdint>
#include <string>

#include "params/DbEnumValue.h"
#include "params/DbParam.h"

namespace BapDb {

class CDbParamEnum : public CDbParam {
  public:
    CDbParamEnum() = default;
    ~CDbParamEnum() override = default;

    // CNode / IDbNode: the children are the values.
    uint64_t GetChildCount() override { return ValueList.GetCount(); }
    IDbNode* GetChild(uint64_t index) override { return ValueList.GetAt(index); }
    uint32_t GetIntAttribute(uint32_t id, int32_t& value) override;
    uint32_t GetNodeType() const override { return NodeParamEnum; }
    void Dump(CTreeLog& log) override;

    // CDbParam
    bool ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool HasVariableLength() const override { return false; }
    void Disassemble(CDisassemblyContext& context) override;
    bool Encode(CEncodeContext& context, const CEncodeValue& value) override;

    // Makes this node the predefined "ErrorCode" enum of an error operation.
    virtual void BuildPredefined();

    // Width and part type of a basis data type code (signed types are read unsigned); maxCode receives
    // the largest code of the width. Error 64 for strings and unknown codes.
    bool SetDataType(uint32_t code, uint32_t& maxCode, DiagnosticContext* log, const std::string& typeText);
    // Warns once about the first value beyond maxCode or overlapping a later one.
    void ValidateCodes(uint32_t maxCode, DiagnosticContext* log);
    // Text of the first value covering the code; unknown codes give "# Unknown code: n #" or "".
    std::string GetValueText(uint32_t code, bool unknownAsText) const;
    // The described text of the code, which lives as long as the parameter; null when none covers it.
    const std::string* FindValueText(uint32_t code) const;

    // CDbEnumValue children in import order (owning).
    CNodeList ValueList{true};

  private:
    // Every "TEnumValue" / "EnumValue" element below the element, in document order; a value that
    // fails is reported and dropped.
    void ImportValues(const XmlElement* below, bool lcu, DiagnosticContext* log, CUnitTable* units);
};

}  // namespace BapDb

#endif
