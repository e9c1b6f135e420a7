// A parameter made of an ordered list of fields: an ordinary record, the header of an array
// transfer, or the element of an array that decodes only the fields its record address selects.
#ifndef BAPDB_PARAMS_DBPARAMRECORD_H
#define BAPDB_PARAMS_DBPARAMRECORD_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "params/DbParam.h"

namespace BapDb {

class CDbParamArrayIndex;
class CDbParamEnum;

class CDbParamRecord : public CDbParam {
  public:
    CDbParamRecord() = default;
    ~CDbParamRecord() override;

    // CNode
    uint32_t GetNodeType() const override { return NodeParamRecord; }
    void Dump(CTreeLog& log) override;
    CNode* FindChild(const std::string& name) override;
    // a: DiagnosticContext*, b: CUnitTable*; finalizes the fields.
    bool Finalize(FinalizeContext& context) override;

    // CDbParam
    bool ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) override;
    bool HasVariableLength() const override;
    void Disassemble(CDisassemblyContext& context) override;
    bool Encode(CEncodeContext& context, const CEncodeValue& value) override;
    // The header of an array (fields: mode, record address, start, count), the fields left out inferred
    // from the array's elements.
    bool EncodeArrayHeader(CEncodeContext& context, const CEncodeValue& value, CDbParam* const (&fields)[4]);
    CDbParam* FindParam(std::string path) override;

    // Maps every record address 0..15 to the fields its enum text names; once only.
    virtual bool BuildParamListMap(CDbParamEnum* recordAddress, DiagnosticContext* log);

    // Fields in order (owning).
    CNodeList FieldList{true};
    // Record address -> fields transmitted for it, in order; lists owned, entries not.
    std::map<uint8_t, CNodeList*> ParamListMap;
    // Element position "Pos" of a record inside an array; not part of FieldList.
    CDbParamArrayIndex* PosParam = nullptr;

  protected:
    bool ImportArrayHeaderFBlock(const std::vector<const XmlElement*>& fields, DiagnosticContext* log,
                                 CUnitTable* units);
    bool ImportArrayHeaderLcu(const std::vector<const XmlElement*>& fields, DiagnosticContext* log,
                              CUnitTable* units);
    // Mode nibble, record address, start index, element count; takes the record address.
    bool BuildArrayHeaderFields(CDbParam* recordAddress, DiagnosticContext* log);

  private:
    // Both dialects: create, import and append every field; the first failure drops all fields.
    bool ImportFields(const std::vector<const XmlElement*>& fields, bool lcu, DiagnosticContext* log,
                      CUnitTable* units);
    // Both dialects: the header's record-address field, which must be a nibble enum.
    bool ImportRecordAddress(const XmlElement* element, bool lcu, DiagnosticContext* log, CUnitTable* units);
    void CreatePosParamIfArrayElement();
    void DeleteFields();
};

}  // namespace BapDb

#endif
