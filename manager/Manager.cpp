#include "manager/Manager.h"

#include <new>
#include <string>

#include "core/BapNumbers.h"
#include "db/DbNetwork.h"
#include "import/Text.h"
#include "manager/Network.h"
#include "manager/VersionFilter.h"
#include "msg/Msg.h"

namespace BapDb {

namespace {

// Ranges of numeric texts in ResolveLsgFctOp.
constexpr int64_t LsgIdLowest = 1;
// The upper bound is also the largest value a uint8_t output can hold, so an accepted LSG id
// survives the cast in Store.
constexpr int64_t LsgIdHighest = 255;

constexpr uint16_t NoNetworkNumber = 0xFFFF;

bool ParseNumber(const char* text, int64_t& value) { return text && ParseInteger(text, value); }

// Outputs are optional: a null pointer drops the value. The cast keeps only the low eight bits, so
// callers check the range before storing.
void Store(uint8_t* out, int64_t value) {
    if (out) *out = static_cast<uint8_t>(value);
}

}  // namespace

CManager::~CManager() {
    Clients.clear();
    Networks.Clear();
}

// Indexes follow list positions: position 0 becomes index 1, which leaves 0 free as an invalid
// index for GetNetworkByIndex. It has to run after each change of the list, or GetIndex and
// GetNetworkByIndex would disagree.
void CManager::RenumberNetworks() {
    for (uint64_t i = 0; i < Networks.GetCount(); ++i) {
        auto* network = static_cast<CNetwork*>(Networks.GetAt(i));
        if (network) network->SetIndex(static_cast<uint16_t>(i + 1));
    }
}

INetwork* CManager::CreateNetwork(uint32_t networkKind, uint16_t networkNumber) {
    if (FindNetwork(networkKind, networkNumber)) return nullptr;
    if (networkKind != NetworkKindBap) return nullptr;
    CNetwork* network = nullptr;
    try {
        network = new CNetwork(networkKind, networkNumber);
    } catch (...) {
        return nullptr;
    }
    const uint64_t count = Networks.GetCount();
    Networks.Append(network);
    // Without memory for the entry the owning list has already destroyed the handle.
    if (Networks.GetCount() == count) return nullptr;
    RenumberNetworks();
    return network;
}

void CManager::DestroyNetwork(INetwork* network) {
    // Only a handle of this manager is destroyed; a foreign or stale pointer is not touched.
    CNetwork* found = nullptr;
    for (uint64_t i = 0; network && !found && i < Networks.GetCount(); ++i) {
        auto* candidate = static_cast<CNetwork*>(Networks.GetAt(i));
        if (candidate && static_cast<INetwork*>(candidate) == network) found = candidate;
    }
    if (found) {
        // The handle leaves the list before it is deleted, so no entry points to freed memory.
        // With three networks, destroying index 2 closes the gap and the former index 3 becomes 2
        // in RenumberNetworks.
        Networks.Replace(found, nullptr);
        Networks.Compact();
        delete found;
    }
    RenumberNetworks();
}

CNetwork* CManager::GetNetworkByIndex(uint16_t networkIndex) const {
    if (networkIndex == 0 || networkIndex > Networks.GetCount()) return nullptr;
    return static_cast<CNetwork*>(Networks.GetAt(networkIndex - 1u));
}

CNetwork* CManager::FindNetwork(uint32_t networkKind, uint16_t networkNumber) const {
    for (uint64_t i = 0; i < Networks.GetCount(); ++i) {
        auto* network = static_cast<CNetwork*>(Networks.GetAt(i));
        if (network && network->NetworkKind == networkKind && network->NetworkNumber == networkNumber) {
            return network;
        }
    }
    return nullptr;
}

CDbNetwork* CManager::GetNetworkDbByIndex(uint16_t networkIndex) const {
    CNetwork* network = GetNetworkByIndex(networkIndex);
    return network ? network->GetDbNetwork() : nullptr;
}

CDbNetwork* CManager::FindNetworkDb(uint32_t networkKind, uint16_t networkNumber) const {
    CNetwork* network = FindNetwork(networkKind, networkNumber);
    return network ? network->GetDbNetwork() : nullptr;
}

INetwork* CManager::GetNetwork(uint32_t networkKind, uint16_t networkNumber) {
    return FindNetwork(networkKind, networkNumber);
}

IDbNode* CManager::GetNetworkDb(uint32_t networkKind, uint16_t networkNumber) {
    return FindNetworkDb(networkKind, networkNumber);
}

bool CManager::IsBapMessageId(uint32_t networkKind, uint16_t networkNumber, uint32_t canId) {
    CNetwork* network = FindNetwork(networkKind, networkNumber);
    return network && network->IsBapMessageId(canId);
}

bool CManager::GetExtLsgIdOfMessage(uint32_t networkKind, uint16_t networkNumber, uint32_t canId,
                                    uint32_t* extLsgId) {
    CNetwork* network = FindNetwork(networkKind, networkNumber);
    // Without the network the output is left as it was; only a network that was found writes it,
    // with 0 for an unknown id.
    if (!network) return false;
    uint32_t value = 0;
    const bool known = network->GetExtLsgIdOfMessage(canId, value);
    if (extLsgId) *extLsgId = value;  // 0 for an unknown id, as the network answers
    return known;
}

IMsg* CManager::CreateMsg(uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId, uint32_t fctId,
                          uint32_t opCode) {
    return CMsg::Create(this, MsgSpares, networkKind, networkNumber, lsgId, fctId, opCode);
}

// The downcast is unchecked, so the pointer has to come from CreateMsg. Null is harmless, as
// deleting a null pointer does nothing.
void CManager::DestroyMsg(IMsg* msg) { delete static_cast<CMsg*>(msg); }

void CManager::RegisterClient(void* client) {
    try {
        Clients.push_back(client);
    } catch (...) {
        // The pointer is only stored; losing it changes nothing the library does.
    }
}

// Removes every equal entry, so one call also undoes repeated registrations of the same pointer.
void CManager::UnregisterClient(void* client) { Clients.remove(client); }

IVersionFilter* CManager::CreateVersionFilter() { return new (std::nothrow) CVersionFilter(); }

uint32_t CManager::GetDbNode(uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId, uint32_t fctId,
                             uint32_t opCode, IDbNode*& node) {
    // Cleared first so that the early returns below leave the caller with null and not with a
    // previous node.
    node = nullptr;
    if (networkKind == StopLookup || networkNumber == NoNetworkNumber) return ResultNoDescriptions;
    CDbNetwork* db = FindNetworkDb(networkKind, networkNumber);
    if (!db) return ResultNetworkNotFound;
    // A separate CNode pointer is needed because the lookup fills a CNode reference, which cannot
    // bind to the caller's IDbNode pointer.
    CNode* found = nullptr;
    uint32_t result = db->FindNodeByNumbers(lsgId, fctId, opCode, found);
    node = found;
    return result;
}

uint32_t CManager::GetDbNodeIntAttribute(uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId,
                                         uint32_t fctId, uint32_t opCode, uint32_t attributeId,
                                         int32_t* value) {
    if (!value) return ResultMissingArgument;
    IDbNode* node = nullptr;
    uint32_t result = GetDbNode(networkKind, networkNumber, lsgId, fctId, opCode, node);
    if (result != ResultOk) return result;
    // The attribute result shares the return value with the result codes: 0 means the value was
    // read, 1 that the node does not know the attribute.
    return node->GetIntAttribute(attributeId, *value);
}

// Works level by level, LSG then function then OpCode, and stores each number as soon as it passes
// its range check. A later failure does not take it back: LSG "49" with a function name returns
// ResultFctNotFound, yet lsgId already holds 49. Callers should use the outputs only after
// ResultOk.
uint32_t CManager::ResolveLsgFctOp(uint16_t& networkIndex, const char* lsg, const char* fct, const char* op,
                                   uint8_t* lsgId, uint8_t* fctId, uint8_t* opCode) {
    try {
        if (!lsg) return ResultLsgNotFound;
        int64_t value = 0;
        const bool lsgNumeric = ParseNumber(lsg, value);
        if (lsgNumeric) {
            if (value < LsgIdLowest || value > LsgIdHighest) return ResultLsgNotFound;
            Store(lsgId, value);
        }

        bool fctNumeric = false;
        if (!fct) {
            if (lsgNumeric) return ResultOk;
        } else if (ParseNumber(fct, value)) {
            fctNumeric = true;
            if (value < 0 || value > FctIdHighest) return ResultFctNotFound;
            Store(fctId, value);
        } else if (lsgNumeric) {
            // A function name can only be searched below an LSG found by name, so a numeric LSG
            // demands a numeric function.
            return ResultFctNotFound;
        }

        bool opNumeric = false;
        if (op && !fct) return ResultFctNotFound;
        if (op) {
            if (ParseNumber(op, value)) {
                opNumeric = true;
                if (value < 0 || value > OpCodeHighest) return ResultOpNotFound;
                Store(opCode, value);
            } else if (lsgNumeric || fctNumeric) {
                // The same rule one level down: an operation name needs both levels above it given
                // as names.
                return ResultOpNotFound;
            }
        }

        // Everything given was a number: no network is needed.
        if (lsgNumeric) return ResultOk;

        // Numbers are already stored, so their texts are replaced by null and only names are
        // searched. ResolveInAllNetworks writes no output for a null name, which keeps the stored
        // number intact.
        const char* fctName = fctNumeric ? nullptr : fct;
        const char* opName = opNumeric ? nullptr : op;
        if (networkIndex != AnyNetworkIndex) {
            CDbNetwork* db = GetNetworkDbByIndex(networkIndex);
            if (!db) return ResultNetworkNotFound;
            return db->ResolveNames(lsg, fctName, opName, lsgId, fctId, opCode);
        }

        std::vector<CNetwork*> matches;
        uint32_t result = ResolveInAllNetworks(matches, lsg, fctName, opName, lsgId, fctId, opCode);
        // When several networks agree on the ids, the result is ResultOk but networkIndex stays
        // AnyNetworkIndex, since no single network can be named.
        if (result == ResultOk && matches.size() == 1) networkIndex = matches.front()->GetIndex();
        return result;
    } catch (...) {
        return ResultLsgNotFound;
    }
}

// Succeeds when at least one network resolves the names and all that do so agree on the ids. If
// the first gives LSG 49 and the second also 49, both enter the list; if the second gives 50, the
// search stops with ResultLsgAmbiguous, while lsgId still holds 49.
uint32_t CManager::ResolveInAllNetworks(std::vector<CNetwork*>& networks, const char* lsg, const char* fct,
                                        const char* op, uint8_t* lsgId, uint8_t* fctId, uint8_t* opCode) {
    networks.clear();
    uint32_t result = ResultOk;
    bool lsgFound = false;
    bool fctFound = false;
    bool opFound = false;
    uint8_t foundLsg = 0;
    uint8_t foundFct = 0;
    uint8_t foundOp = 0;

    for (uint64_t i = 0; i < Networks.GetCount(); ++i) {
        auto* network = static_cast<CNetwork*>(Networks.GetAt(i));
        CDbNetwork* db = network ? network->GetDbNetwork() : nullptr;
        if (!db) continue;
        // Each network answers into fresh locals, so ids from a network that fails never reach the
        // caller's outputs.
        uint8_t netLsgId = 255;
        uint8_t netFctId = 255;
        uint8_t netOpCode = 255;
        uint32_t netResult = db->ResolveNames(lsg, fct, op, &netLsgId, &netFctId, &netOpCode);
        if (netResult == ResultOk) {
            networks.push_back(network);
            if (lsg) {
                if (lsgFound && foundLsg != netLsgId) return ResultLsgAmbiguous;
                foundLsg = netLsgId;
                lsgFound = true;
                Store(lsgId, netLsgId);
            }
            if (fct) {
                if (fctFound && foundFct != netFctId) return ResultFctAmbiguous;
                foundFct = netFctId;
                fctFound = true;
                Store(fctId, netFctId);
            }
            if (op) {
                if (opFound && foundOp != netOpCode) return ResultOpAmbiguous;
                foundOp = netOpCode;
                opFound = true;
                Store(opCode, netOpCode);
            }
            // A success wipes out failures of earlier networks, and the found flags keep later
            // failures from replacing it.
            result = ResultOk;
        } else if (netResult == ResultLsgNotFound) {
            // Among failures the one that got deepest wins: a missing operation outranks a missing
            // function, which outranks a missing LSG. If one network lacks the function and the
            // next lacks the LSG, the caller gets ResultFctNotFound in either order.
            if (!lsgFound && result != ResultFctNotFound && result != ResultOpNotFound)
                result = ResultLsgNotFound;
        } else if (netResult == ResultFctNotFound && !fctFound) {
            if (result != ResultOpNotFound) result = ResultFctNotFound;
        } else if (netResult == ResultOpNotFound && !opFound) {
            result = ResultOpNotFound;
        }
    }

    if (result != ResultOk) return result;
    // Result is still ResultOk when no network had a description tree to ask, so the found flag is
    // what turns an empty search into a failure.
    if (lsg && !lsgFound) return ResultLsgNotFound;
    if (fct && !fctFound) return ResultFctNotFound;
    if (op && !opFound) return ResultOpNotFound;
    return ResultOk;
}

}  // namespace BapDb
