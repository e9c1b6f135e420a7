// Base class of every description node and the growable node pointer list that holds children.
#ifndef BAPDB_CORE_NODE_H
#define BAPDB_CORE_NODE_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bapdb/Constants.h"
#include "bapdb/IDbNode.h"
#include "bapdb/MessageIdResolver.h"

namespace BapDb {

class CUnitTable;
class CNodeList;
class CTreeLog;
struct DiagnosticContext;

// What the network handle passes down the tree when CAN message names are resolved.
struct MessageIdContext {
    MessageIdResolver* Resolver = nullptr;
    std::set<uint32_t>* BapMessageIds = nullptr;        // ids of messages that carry a function interface
    std::map<uint32_t, uint32_t>* ExtLsgIds = nullptr;  // CAN id -> extended LSG id
};

// What a function passes down when its parameters are finalized after a catalog import.
struct FinalizeContext {
    DiagnosticContext* Log = nullptr;
    CUnitTable* Units = nullptr;
    // The parameters of the function, while its own parameters are finalized; null below them, so that
    // only a parameter of the function joins another one of the function (an array to its header).
    const CNodeList* FunctionParams = nullptr;
};

class CNode : public IDbNode {
  public:
    CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // IDbNode
    uint64_t GetChildCount() override { return 0; }
    IDbNode* GetChild(uint64_t) override { return nullptr; }
    uint32_t GetIntAttribute(uint32_t id, int32_t& value) override;
    uint32_t GetStringAttribute(uint32_t id, const char*& value) override;
    uint32_t GetFloatAttribute(uint32_t, double&) override { return AttributeUnknown; }

    virtual ~CNode() = default;
    virtual uint32_t GetNodeType() const = 0;
    virtual void Dump(CTreeLog&) {}
    virtual void SetParent(CNode* parent) { Parent = parent; }
    virtual CNode* GetParent() const { return Parent; }
    virtual const std::string& GetName() const { return Name; }
    virtual void SetName(const std::string& name);
    virtual uint32_t GetDepth() const;
    virtual std::string GetPath() const;
    virtual CNode* FindChild(const std::string&) { return nullptr; }
    // True for parameter nodes: their paths join the names of their parameter ancestors.
    virtual bool IsParam() const { return false; }
    virtual void ResolveMessageIds(MessageIdContext*) {}
    // Completes the node once its catalog is imported; false when it cannot be used.
    virtual bool Finalize(FinalizeContext&) { return true; }

  protected:
    CNode* Parent = nullptr;
    std::string Name;
};

// Growable list of node pointers; owning lists destroy their entries.
class CNodeList {
  public:
    explicit CNodeList(bool owning = false) : Owning(owning) {}
    CNodeList(const CNodeList&) = delete;
    CNodeList& operator=(const CNodeList&) = delete;
    virtual ~CNodeList();

    virtual void DumpAll(CTreeLog& log);
    virtual void Append(CNode* node);
    // Owning lists only: takes the node over (a non-owning list destroys it at once).
    void Append(std::unique_ptr<CNode> node);
    // Non-owning lists only: stores at index, growing with null entries.
    virtual void SetAt(CNode* node, uint64_t index);
    virtual void SetAtGrow(CNode* node, uint64_t index);
    // Owning lists only: takes the node over (a non-owning list destroys it at once).
    void SetAtGrow(std::unique_ptr<CNode> node, uint64_t index);
    virtual void Clear();
    // Replaces every entry equal to oldNode; returns the number of entries examined.
    virtual uint64_t Replace(CNode* oldNode, CNode* newNode);
    // Drops null entries, keeping order; the array shrinks to exactly the remaining count.
    virtual void Compact();
    virtual CNode* FindByName(const char* name) const;
    virtual CNode* GetAt(uint64_t index) const;
    virtual uint64_t GetCount() const { return Count; }
    virtual uint64_t CountNonNull() const;
    virtual void ResolveMessageIdsAll(MessageIdContext* context);
    // Finalizes the non-null entries in order until one fails.
    virtual bool FinalizeAll(FinalizeContext& context);

    uint64_t GetCapacity() const { return Capacity; }

  private:
    // False when the array cannot be allocated.
    bool Grow(uint64_t needed);
    void Drop(CNode* node);

    CNode** Items = nullptr;
    uint64_t Count = 0;
    uint64_t Capacity = 0;
    bool Owning = false;
};

}  // namespace BapDb

#endif
