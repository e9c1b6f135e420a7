// A numeric parameter: a signed or unsigned integer of one nibble or 1, 2 or 4 bytes, scaled by a
// factor into a physical value with a unit.
#ifndef BAPDB_PARAMS_DBPARAMNUMBER_H
#define BAPDB_PARAMS_DBPARAMNUMBER_H

#include <cstdint>
#include <string>

#include "params/DbParam.h"

namespace BapDb {

class CDbParamNumber : public CDbParam {
  public:
    CDbParamNumber() = default;
    ~CDbParamNumber() override = default;

    // CNode / IDbNode
    uint32_t GetNodeType() const override { return NodeParamNumber; }
    void Dump(CTreeLog& log) override;
    uint32_t GetIntAttribute(uint32_t id, int32_t& value) override;
    uint32_t GetStringAttribute(uint32_t id, const char*& value) override;
    uint32_t GetFloatAttribute(uint32_t id, double& value) override;

    // CDbParam
    bool ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool HasVariableLength() const override { return false; }
    void Disassemble(CDisassemblyContext& context) override;
    bool Encode(CEncodeContext& context, const CEncodeValue& value) override;

    // Width, part type and signedness of a basis data type code; error 101 for strings and unknown codes.
    bool SetDataType(uint32_t code, DiagnosticContext* log, const std::string& typeText);
    // Value text of a raw value: plain decimal with factor 1.0, else the scaled value.
    std::string FormatValue(uint32_t raw) const;
    // The same text into out (room for MaxFloatChars); its length.
    size_t WriteValue(uint32_t raw, char* out) const;
    // Raw value sign-extended from the parameter's width when it is signed.
    int64_t ToSigned(uint32_t raw) const;

    bool Signed = false;
    int32_t Exponent = 0;
    double RangeMin = 0.0;
    double RangeMax = 0.0;
    std::string UnitName;
    double Factor = 1.0;
};

}  // namespace BapDb

#endif
