/*
 * Stores an LSG id with four version numbers and compares them with a query.
 */
#include "manager/VersionFilterItem.h"

namespace BapDb {

CVersionFilterItem::CVersionFilterItem(uint32_t lsgId, const uint32_t* version) : LsgId(lsgId) {
    // Without a version, all four numbers stay VersionAny and the item fits every version.
    if (!version) return;
    for (int i = 0; i < 4; ++i) Version[i] = version[i];
}

bool CVersionFilterItem::Matches(int32_t lsgId, const uint32_t* version) const {
    if (lsgId != -1 && static_cast<uint32_t>(lsgId) != LsgId) return false;
    if (!version) return true;
    for (int i = 0; i < 4; ++i) {
        if (Version[i] != VersionAny && version[i] != VersionAny && Version[i] != version[i]) return false;
    }
    return true;
}

}  // namespace BapDb
