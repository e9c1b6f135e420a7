// One text of an enum parameter with the inclusive code range that carries it.
#ifndef BAPDB_PARAMS_DBENUMVALUE_H
#define BAPDB_PARAMS_DBENUMVALUE_H

#include <cstdint>
#include <string>

#include "core/Node.h"
#include "import/XmlFwd.h"

namespace BapDb {

class CUnitTable;

class CDbEnumValue : public CNode {
  public:
    CDbEnumValue() = default;
    CDbEnumValue(const std::string& text, uint32_t codeMin, uint32_t codeMax);
    ~CDbEnumValue() override = default;

    // CNode / IDbNode
    uint32_t GetIntAttribute(uint32_t id, int32_t& value) override;
    uint32_t GetStringAttribute(uint32_t id, const char*& value) override;
    uint32_t GetNodeType() const override { return NodeEnumValue; }
    void Dump(CTreeLog& log) override;

    // Text and "Code" of a "TEnumValue" / "EnumValue" element; false drops the value.
    virtual bool ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units);
    virtual bool ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units);

    // A code or a code range within 0..4294967295.
    bool ParseCode(const std::string& text, DiagnosticContext* log);

    bool Covers(uint32_t code) const { return CodeMin <= code && code <= CodeMax; }

    uint32_t CodeMin = 0;
    uint32_t CodeMax = 0;

  private:
    bool Import(const XmlElement* element, DiagnosticContext* log, uint32_t missingCodeNo);
};

}  // namespace BapDb

#endif
