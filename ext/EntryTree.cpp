/*
 * Works out, in one forward pass over a message's flat entry list, the index of the entry that
 * each entry nests under, with -1 for none.
 */
#include "bapdb-ext/EntryTree.h"

#include <cstddef>

#include "bapdb/Constants.h"
#include "bapdb/IMsgParam.h"

namespace BapDb {
namespace Ext {

std::vector<int64_t> UngroupedParents(IMsg* msg) {
    std::vector<int64_t> parents;
    IMsgParam* const* params = msg ? msg->GetParams() : nullptr;
    if (!params) return parents;
    parents.assign(msg->GetParamCount(), -1);
    // Without groups only the expanded bits and functions nest, right after their bit field or list.
    int64_t holder = -1;
    uint32_t childKind = 0, childLevel = 0;
    for (size_t i = 0; i < parents.size(); ++i) {
        IMsgParam* entry = params[i];
        // A null entry keeps -1 and does not end the run.
        if (!entry) continue;
        uint32_t kind = entry->GetKind();
        // With a bit field at index 3, level 0, and two bits of level 1 after it, both get 3.
        // Another kind or level ends the run.
        if (holder >= 0 && kind == childKind && entry->GetLevel() == childLevel) {
            parents[i] = holder;
            continue;
        }
        holder = -1;
        if (kind == EntryBitField || kind == EntryFunctionList) {
            holder = static_cast<int64_t>(i);
            childKind = kind == EntryBitField ? EntryBit : EntryFunction;
            childLevel = entry->GetLevel() + 1;
        }
    }
    return parents;
}

}  // namespace Ext
}  // namespace BapDb
