// One (LSG id, version) item of a version filter.
#ifndef BAPDB_MANAGER_VERSIONFILTERITEM_H
#define BAPDB_MANAGER_VERSIONFILTERITEM_H

#include <cstdint>

#include "bapdb/IVersionFilter.h"

namespace BapDb {

// Created and deleted only by its filter, hence no virtual destructor (final: nothing derives from it).
class CVersionFilterItem final : public IVersionFilterItem {
  public:
    CVersionFilterItem(uint32_t lsgId, const uint32_t* version);
    ~CVersionFilterItem() = default;

    uint32_t GetLsgId() override { return LsgId; }
    const uint32_t* GetVersion() override { return Version; }

    // True when the item matches; VersionAny on either side matches any number, lsgId -1 any LSG.
    bool Matches(int32_t lsgId, const uint32_t* version) const;

    uint32_t LsgId = 0;
    // PVMajor, PVMinor, DFMajor, DFMinor, kept as an array because hosts read it as one.
    uint32_t Version[4] = {VersionAny, VersionAny, VersionAny, VersionAny};
};

}  // namespace BapDb

#endif
