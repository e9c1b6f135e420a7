/*
 * Supplies what nodes share (type and name attributes, depth and path found by walking up the
 * parents) and the pointer array that holds their children. Append and SetAtGrow first ask Grow
 * for room and then store the pointer; if there is no room, an owning list destroys the node it
 * was handed. Slots may be null, so the walks that call into nodes test each entry. Overwriting a
 * slot does not destroy the node that was there.
 */
#include "core/Node.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace BapDb {

uint32_t CNode::GetIntAttribute(uint32_t id, int32_t& value) {
    if (id != AttrNodeType) return AttributeUnknown;
    value = static_cast<int32_t>(GetNodeType());
    return AttributeAnswered;
}

uint32_t CNode::GetStringAttribute(uint32_t id, const char*& value) {
    if (id != AttrName) return AttributeUnknown;
    // The pointer refers to the string behind GetName and is not a copy, so renaming the node can
    // invalidate it.
    value = GetName().c_str();
    return AttributeAnswered;
}

void CNode::SetName(const std::string& name) {
    if (&name != &Name) Name = name;
}

uint32_t CNode::GetDepth() const {
    const CNode* parent = GetParent();
    return parent ? parent->GetDepth() + 1 : 0;
}

// Builds the path from the top down: a node B under a root A gives "/A/B".
std::string CNode::GetPath() const {
    const CNode* parent = GetParent();
    std::string path = parent ? parent->GetPath() : std::string();
    path += '/';
    path += GetName();
    return path;
}

CNodeList::~CNodeList() {
    CNodeList::Clear();
    delete[] Items;
}

bool CNodeList::Grow(uint64_t needed) {
    if (needed <= Capacity || needed <= Count) return true;
    // The first array holds at least 2 entries and later ones at least double: at capacity 2, a
    // third Append gets 4, while SetAtGrow at index 9 gets 10.
    uint64_t capacity = Items ? std::max(2 * Capacity, needed) : std::max<uint64_t>(needed, 2);
    // Above this limit the array's size in bytes would overflow.
    if (capacity > SIZE_MAX / sizeof(CNode*)) return false;
    CNode** items = new (std::nothrow) CNode*[capacity]();
    if (!items) return false;
    for (uint64_t i = 0; i < Count; ++i) items[i] = Items[i];
    delete[] Items;
    Items = items;
    Capacity = capacity;
    return true;
}

// Without memory the entry cannot be stored; an owning list still takes the node, so it destroys it.
void CNodeList::Drop(CNode* node) {
    if (Owning) delete node;
}

void CNodeList::DumpAll(CTreeLog& log) {
    for (uint64_t i = 0; i < Count; ++i) {
        if (Items[i]) Items[i]->Dump(log);
    }
}

void CNodeList::Append(CNode* node) {
    if (!Grow(Count + 1)) return Drop(node);
    Items[Count++] = node;
}

void CNodeList::Append(std::unique_ptr<CNode> node) {
    if (Owning) Append(node.release());
}

void CNodeList::SetAt(CNode* node, uint64_t index) {
    if (Owning) return;
    SetAtGrow(node, index);
}

void CNodeList::SetAtGrow(CNode* node, uint64_t index) {
    // The largest index is refused first because index + 1 would wrap to 0 and Grow would report
    // success.
    if (index == UINT64_MAX || !Grow(index + 1)) {
        Drop(node);
        return;
    }
    if (index >= Count) {
        // The gap must be nulled here: Clear on a non-owning list resets the count but leaves the
        // old pointers in the array.
        for (uint64_t i = Count; i < index; ++i) Items[i] = nullptr;
        Count = index + 1;
    }
    Items[index] = node;
}

void CNodeList::SetAtGrow(std::unique_ptr<CNode> node, uint64_t index) {
    if (Owning) SetAtGrow(node.release(), index);
}

void CNodeList::Clear() {
    if (Owning) {
        for (uint64_t i = 0; i < Count; ++i) {
            delete Items[i];
            Items[i] = nullptr;
        }
    }
    Count = 0;
}

uint64_t CNodeList::Replace(CNode* oldNode, CNode* newNode) {
    for (uint64_t i = 0; i < Count; ++i) {
        // The old node is not destroyed, even by an owning list.
        if (Items[i] == oldNode) Items[i] = newNode;
    }
    return Count;
}

void CNodeList::Compact() {
    uint64_t remaining = CountNonNull();
    CNode** items = nullptr;
    // With no entries left, the array is released and the capacity becomes 0.
    if (remaining) {
        items = new (std::nothrow) CNode*[remaining];
        if (!items) {
            // Compact in place; only the capacity stays larger.
            uint64_t next = 0;
            for (uint64_t i = 0; i < Count; ++i) {
                if (Items[i]) Items[next++] = Items[i];
            }
            Count = next;
            return;
        }
    }
    uint64_t next = 0;
    for (uint64_t i = 0; i < Count; ++i) {
        if (Items[i]) items[next++] = Items[i];
    }
    delete[] Items;
    Items = items;
    Count = Capacity = remaining;
}

CNode* CNodeList::FindByName(const char* name) const {
    if (!name) return nullptr;
    for (uint64_t i = 0; i < Count; ++i) {
        if (Items[i] && Items[i]->GetName() == name) return Items[i];
    }
    return nullptr;
}

CNode* CNodeList::GetAt(uint64_t index) const {
    if (!Items || index >= Count) return nullptr;
    return Items[index];
}

uint64_t CNodeList::CountNonNull() const {
    uint64_t count = 0;
    for (uint64_t i = 0; i < Count; ++i) {
        if (Items[i]) ++count;
    }
    return count;
}

void CNodeList::ResolveMessageIdsAll(MessageIdContext* context) {
    for (uint64_t i = 0; i < Count; ++i) {
        if (Items[i]) Items[i]->ResolveMessageIds(context);
    }
}

bool CNodeList::FinalizeAll(FinalizeContext& context) {
    for (uint64_t i = 0; i < Count; ++i) {
        // The first failure ends the walk, so later entries stay unfinalized.
        if (Items[i] && !Items[i]->Finalize(context)) return false;
    }
    return true;
}

}  // namespace BapDb
