// One BAP function of an LSG: identity, class, interfaces, operations by OpCode and its parameters.
#ifndef BAPDB_DB_DBFCT_H
#define BAPDB_DB_DBFCT_H

#include <cstdint>
#include <memory>
#include <string>

#include "core/Node.h"
#include "import/XmlFwd.h"
#include "params/StatusScope.h"

namespace BapDb {

class CDbFctIF;
class CDbOp;
class CDbParam;
class CUnitTable;
struct DiagnosticContext;

class CDbFct : public CNode, public IStatusScope {
  public:
    CDbFct() = default;
    ~CDbFct() override;

    // IDbNode
    uint64_t GetChildCount() override;
    IDbNode* GetChild(uint64_t index) override;
    uint32_t GetIntAttribute(uint32_t id, int32_t& value) override;

    // CNode
    uint32_t GetNodeType() const override { return NodeFct; }
    void Dump(CTreeLog& log) override;
    // Searches the parameters, not the operations.
    CNode* FindChild(const std::string& name) override;
    void ResolveMessageIds(MessageIdContext* context) override;
    // Finalizes the parameters in order, handing them the function's parameter list.
    bool Finalize(FinalizeContext& context) override;
    // The same after a catalog import, with that import's log and units.
    bool Finalize(DiagnosticContext* log, CUnitTable* units);

    // IStatusScope: the Status operations of the LSG this function belongs to, for its StatusAll.
    IStatusOperation* GetPropertyStatus(uint32_t fctId) override;

    virtual CNodeList& GetParamList() { return ParamList; }
    // The software configuration's "Fct" element.
    virtual bool ImportSwConfig(const XmlElement* element, DiagnosticContext* log);
    // The catalog's "Function" element of either dialect.
    virtual bool ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units);
    virtual bool ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units);
    virtual uint32_t GetFctId() const { return Id; }
    virtual uint32_t GetFctClass() const { return Class; }
    virtual CDbOp* GetOp(uint32_t opCode);
    // Rx when it carries the OpCode, else Tx when it does, else null.
    virtual CDbFctIF* GetFctIFByOpCode(uint32_t opCode);
    virtual bool IsCatalogAssigned() const { return CatalogAssigned; }
    virtual bool IsCompatible(CNode* other);
    // Takes over the operations only other has and their interfaces' OpCodes.
    virtual void MergeFrom(CDbFct* other);
    virtual CDbOp* FindOp(uint32_t opCode);
    // One operation per OpCode the interface carries and OpList lacks.
    virtual void BuildOperations(CDbFctIF* fctIF);

    CDbFctIF* GetRx() const { return Rx; }
    CDbFctIF* GetTx() const { return Tx; }

    uint32_t Id = 0;
    uint32_t Class = 255;
    CDbFctIF* Rx = nullptr;
    CDbFctIF* Tx = nullptr;
    CNodeList OpList{true};
    CNodeList ParamList{true};
    bool CatalogAssigned = false;

  protected:
    // GetAll (1) and FunctionList (3) build their parameters themselves; true for those ids.
    virtual bool BuildPredefinedParams(DiagnosticContext* log);
    virtual void AddErrorCodeParam();
    virtual void ImportFBlockParam(const XmlElement* element, DiagnosticContext* log, CUnitTable* units);
    virtual bool AssignFBlockParam(CDbParam* param, const XmlElement* element, DiagnosticContext* log);
    virtual void ImportLcuParam(const XmlElement* element, DiagnosticContext* log, CUnitTable* units);
    virtual bool AssignLcuParam(CDbParam* param, const XmlElement* element, DiagnosticContext* log);

    enum class CatalogDialect { FBlock, Lcu };
    // Binds an imported parameter to operations; the function keeps it only when it was bound at least once.
    void KeepIfAssigned(std::unique_ptr<CDbParam> param, const XmlElement* element, CatalogDialect dialect,
                        DiagnosticContext* log);
};

}  // namespace BapDb

#endif
