// A version filter: the host's choice of one version per LSG id, with its text form.
#ifndef BAPDB_MANAGER_VERSIONFILTER_H
#define BAPDB_MANAGER_VERSIONFILTER_H

#include <cstdint>
#include <string>
#include <vector>

#include "bapdb/IVersionFilter.h"
#include "manager/VersionFilterItem.h"

namespace BapDb {

// Header and format number of the text form.
constexpr const char* VersionFilterTextTag = "BapVersionFilter";
constexpr const char* VersionFilterTextFormat = "1";

class CVersionFilter : public IVersionFilter {
  public:
    CVersionFilter() = default;
    CVersionFilter(const CVersionFilter&) = delete;
    CVersionFilter& operator=(const CVersionFilter&) = delete;

    IVersionFilterItem* AddItem(uint32_t lsgId, const uint32_t* version) override;
    IVersionFilterItem* GetItem(uint32_t index) override;
    void RemoveItem(IVersionFilterItem* item) override;
    void Clear() override;
    uint32_t GetCount() override { return static_cast<uint32_t>(Items.size()); }
    IVersionFilter* Clone() override;
    void Release() override;
    IVersionFilterItem* FindItem(IVersionFilterItem* start, int32_t lsgId, const uint32_t* version) override;
    bool ToText(char* buffer, int32_t size) override;
    bool FromText(const char* text) override;

    virtual ~CVersionFilter();

    // The text form, as ToText writes it.
    std::string BuildText() const;

    std::vector<CVersionFilterItem*> Items;  // owned, insertion order
};

}  // namespace BapDb

#endif
