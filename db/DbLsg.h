// One logical control unit (LSG) of a BAP network in one version, with its functions by id.
#ifndef BAPDB_DB_DBLSG_H
#define BAPDB_DB_DBLSG_H

#include <cstdint>
#include <string>

#include "core/Node.h"
#include "import/XmlFwd.h"

namespace BapDb {

class CDbFct;
class CUnitTable;
struct DiagnosticContext;

// A version number that was not read.
constexpr uint32_t LsgVersionUnknown = 0xFFFFFFFF;

// PVMajor, PVMinor, DFMajor, DFMinor; LsgVersionUnknown in a number that was not read.
struct LsgVersion {
    uint32_t PVMajor = LsgVersionUnknown;
    uint32_t PVMinor = LsgVersionUnknown;
    uint32_t DFMajor = LsgVersionUnknown;
    uint32_t DFMinor = LsgVersionUnknown;

    bool operator==(const LsgVersion& other) const {
        return PVMajor == other.PVMajor && PVMinor == other.PVMinor && DFMajor == other.DFMajor &&
               DFMinor == other.DFMinor;
    }
    bool operator!=(const LsgVersion& other) const { return !(*this == other); }
    // True when all four numbers were read.
    bool IsComplete() const {
        return PVMajor != LsgVersionUnknown && PVMinor != LsgVersionUnknown && DFMajor != LsgVersionUnknown &&
               DFMinor != LsgVersionUnknown;
    }
};

// The catalog's BAP_Config function element (function id 2), which carries the LSG's version numbers:
// the first "Function" child whose id is 2; false with a null element when there is none.
bool FindBapConfigFunctionFBlock(const XmlElement* fblock, const XmlElement*& function);
bool FindBapConfigFunctionLcu(const XmlElement* lcu, const XmlElement*& function);

class CDbLsg : public CNode {
  public:
    explicit CDbLsg(const std::string& fileFullPath = std::string());
    ~CDbLsg() override;

    // IDbNode
    uint64_t GetChildCount() override;
    IDbNode* GetChild(uint64_t index) override;
    uint32_t GetIntAttribute(uint32_t id, int32_t& value) override;
    uint32_t GetStringAttribute(uint32_t id, const char*& value) override;

    // CNode
    uint32_t GetNodeType() const override { return NodeLsg; }
    void Dump(CTreeLog& log) override;
    CNode* FindChild(const std::string& name) override;
    void ResolveMessageIds(MessageIdContext* context) override;

    // Software configuration: the "ALsg"/"FLsg" element and one of its "LsgConfig" children. False only
    // when "id" is unusable.
    virtual bool ImportSwConfig(const XmlElement* lsgElement, const XmlElement* lsgConfig,
                                DiagnosticContext* log);
    // FBlock catalog "FBlock" element; false only when it has no "Function" child.
    virtual bool ImportFBlockCatalog(const XmlElement* fblock, DiagnosticContext* log, CUnitTable* units);
    // LCU catalog root "LCU"; false only when it has no "Function" child.
    virtual bool ImportLcuCatalog(const XmlElement* lcu, DiagnosticContext* log, CUnitTable* units);
    // First function in id order with exactly this name, or null.
    virtual CDbFct* FindFctByName(const char* name);
    virtual CDbFct* GetFct(uint32_t fctId);
    // Same id and no function pair that is incompatible; versions are not compared.
    virtual bool IsCompatible(CNode* other);
    // Moves every function of other into this node (merging those whose id both have); other ends empty.
    virtual void MergeFrom(CDbLsg* other);
    virtual CDbFct* FindFct(uint32_t fctId);

    // Catalog LSG id and version, read before the catalog is assigned to an LSG node.
    static bool ReadCatalogVersionFBlock(const XmlElement* fblock, uint32_t& lsgId, LsgVersion& version,
                                         DiagnosticContext* log);
    static bool ReadCatalogVersionLcu(const XmlElement* lcu, uint32_t& lsgId, LsgVersion& version,
                                      DiagnosticContext* log);
    static void ReadVersionParam(const XmlElement* param, LsgVersion& version, const std::string& name,
                                 DiagnosticContext* log);
    // The number of version that the parameter name stands for, or null.
    static uint32_t* MapVersionParamName(const std::string& name, LsgVersion& version);

    LsgVersion GetVersion() const { return LsgVersion{PVMajor, PVMinor, DFMajor, DFMinor}; }
    const std::string& GetFileFullPath() const { return FileFullPath; }
    CNodeList& GetFctList() { return FctList; }

    uint32_t Id = 0;
    uint32_t LsgType = 0;
    uint32_t PVMajor = LsgVersionUnknown;
    uint32_t PVMinor = LsgVersionUnknown;
    uint32_t DFMajor = LsgVersionUnknown;
    uint32_t DFMinor = LsgVersionUnknown;
    std::string FileFullPath;
    CNodeList FctList{true};

  protected:
    enum class CatalogDialect { FBlock, Lcu };
    // A catalog function element with its id text: matched to a function of the software configuration,
    // imported once and finalized. Both dialects do this alike, under their own message numbers.
    void AssignCatalogFunction(const XmlElement* function, const std::string& idText, CatalogDialect dialect,
                               DiagnosticContext* log, CUnitTable* units);
};

}  // namespace BapDb

#endif
