// A set of CAN ids: those the BAP transport reassembles, or those a CAN id map names. Code in can/, built
// into libbapdb-ext.
#ifndef BAPDB_EXT_CANIDSELECTION_H
#define BAPDB_EXT_CANIDSELECTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "bapdb-ext/Export.h"

namespace BapDb {
namespace Ext {

// Which CAN ids carry BAP: every id, or a set given as text ("0x66C,0x67C", decimal or hexadecimal with
// 0x, or "all").
class BAPDB_EXT_API CanIdSelection {
  public:
    static CanIdSelection AllIds();
    // False with error on an empty list, a bad number or an id above 29 bits.
    static bool Parse(const std::string& text, CanIdSelection& selection, std::string& error);

    void Add(uint32_t id);
    // Many ids at once: one sort, not a sorted insertion each.
    void Add(const std::vector<uint32_t>& ids);
    bool IsAll() const { return All; }
    bool Contains(uint32_t id) const;
    const std::vector<uint32_t>& Ids() const { return List; }  // sorted, without duplicates

  private:
    bool All = false;
    std::vector<uint32_t> List;
};

}  // namespace Ext
}  // namespace BapDb

#endif
