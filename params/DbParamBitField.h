// A nibble or 1 to 8 bytes whose single bits carry meanings; also the array-header mode nibble.
#ifndef BAPDB_PARAMS_DBPARAMBITFIELD_H
#define BAPDB_PARAMS_DBPARAMBITFIELD_H

#include <cstdint>
#include <string>
#include <vector>

#include "params/DbParam.h"

namespace BapDb {

class CDbBoolField;

class CDbParamBitField : public CDbParam {
  public:
    // Tags and message numbers of one catalog dialect's bool elements.
    struct BoolFieldTags {
        const char* Element;    // the bool element
        const char* BitPos;     // its bit position attribute
        const char* TrueDesc;   // child element with the text of the set bit
        const char* FalseDesc;  // child element with the text of the cleared bit
        uint32_t BitPosMissingNo;
        uint32_t TrueMissingNo;
        uint32_t FalseMissingNo;
        uint32_t ImportFailedNo;
        uint32_t DoubleBitNo;
    };
    static const BoolFieldTags FBlockBoolTags;
    static const BoolFieldTags LcuBoolTags;

    CDbParamBitField() = default;
    ~CDbParamBitField() override = default;

    // IDbNode; the bits are reached through FindParam, not as children.
    uint32_t GetIntAttribute(uint32_t id, int32_t& value) override;

    // CNode
    uint32_t GetNodeType() const override { return NodeParamBitField; }
    void Dump(CTreeLog& log) override;

    // CDbParam
    bool ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool HasVariableLength() const override { return false; }
    void Disassemble(CDisassemblyContext& context) override;
    bool Encode(CEncodeContext& context, const CEncodeValue& value) override;
    CDbParam* FindParam(std::string path) override;

    // The array-header mode nibble "Mode_UN" with its four bits.
    virtual void BuildPredefined();

    // Width from the basis data type; unsigned types only. typeText names the type in the error.
    virtual bool SetDataType(uint32_t code, DiagnosticContext* log, const std::string& typeText);
    // One bool element: new bool fields (in bit order) are appended to fields, owned by the caller.
    virtual bool ImportBoolField(const XmlElement* element, const BoolFieldTags& tags,
                                 std::vector<CDbBoolField*>& fields, DiagnosticContext* log);
    // One bool field per bit of the range, both texts replacing the defaults unless both are empty.
    virtual bool CreateBoolFields(const std::string& range, const std::string& trueText,
                                  const std::string& falseText, std::vector<CDbBoolField*>& fields,
                                  DiagnosticContext* log);
    // "Bit%u" (up to one byte) or "Bit%02u" by bit number.
    virtual void AssignBitNames();

    // Bool field of the bit, or null.
    CDbBoolField* GetBoolField(uint32_t bit) const;

    // Slot per bit number, null where no bit is described (owning).
    CNodeList BoolFields{true};

  private:
    // Every bool element below the element, in document order; failures are reported and skipped.
    void ImportBoolFields(const XmlElement* below, const BoolFieldTags& tags, DiagnosticContext* log);
    // Places the new fields in their slots; a taken slot reports doubleNo and drops the newcomer.
    void PlaceBoolFields(std::vector<CDbBoolField*>& fields, uint32_t doubleNo, DiagnosticContext* log);
    // The entries of the described bits below the bit field's own entry (null when it was not stored).
    void AppendBitEntries(CDisassemblyContext& context, const CMsgParam* own, uint64_t bits, int32_t start,
                          uint32_t level, bool highNibble);
};

}  // namespace BapDb

#endif
