// Choice of the LSG versions a network shows: a list of (LSG id, version) items.
#ifndef BAPDB_IVERSIONFILTER_H
#define BAPDB_IVERSIONFILTER_H

#include <cstdint>

#include "bapdb/Export.h"

namespace BapDb {

// Marks a version number (or, in FindItem, an LSG id) that matches any value.
constexpr uint32_t VersionAny = 0xFFFFFFFFu;

// One LSG version; owned by its filter.
class BAPDB_INTERFACE IVersionFilterItem {
  public:
    virtual uint32_t GetLsgId() = 0;
    // Four numbers PVMajor, PVMinor, DFMajor, DFMinor; valid while the item lives.
    virtual const uint32_t* GetVersion() = 0;

  protected:
    ~IVersionFilterItem() = default;
};

class BAPDB_INTERFACE IVersionFilter {
  public:
    // Appends an item; version points to four numbers (copied; null means all unknown). Null on failure.
    virtual IVersionFilterItem* AddItem(uint32_t lsgId, const uint32_t* version) = 0;
    // Item at a 0-based index, or null.
    virtual IVersionFilterItem* GetItem(uint32_t index) = 0;
    // Deletes the item when it belongs to this filter; otherwise nothing happens.
    virtual void RemoveItem(IVersionFilterItem* item) = 0;
    virtual void Clear() = 0;
    virtual uint32_t GetCount() = 0;
    // A new filter with copies of all items; the caller releases it. Null on failure.
    virtual IVersionFilter* Clone() = 0;
    // Destroys the filter and its items.
    virtual void Release() = 0;
    // First item at or after start (null: the first item) matching lsgId (-1: any) and version, where
    // VersionAny on either side matches any number; null when start is foreign or nothing matches.
    virtual IVersionFilterItem* FindItem(IVersionFilterItem* start, int32_t lsgId,
                                         const uint32_t* version) = 0;
    // "BapVersionFilter|1|" followed by "id|PVMajor|PVMinor|DFMajor|DFMinor|" per item; false when the
    // text and its terminator do not fit into size bytes (the buffer is then untouched).
    virtual bool ToText(char* buffer, int32_t size) = 0;
    // Appends the items of a text made by ToText; false (filter unchanged) for a malformed text.
    virtual bool FromText(const char* text) = 0;

  protected:
    ~IVersionFilter() = default;
};

}  // namespace BapDb

#endif
