// The tree of a message decoded without group entries. The library's tree (IMsg::GetParamTree) is built
// from the entries' levels and keeps only entries whose parent is there, so without the record, array and
// StatusAll entries it has no place for the parameters inside them.
#ifndef BAPDB_EXT_ENTRYTREE_H
#define BAPDB_EXT_ENTRYTREE_H

#include <cstdint>
#include <vector>

#include "bapdb-ext/Export.h"
#include "bapdb/IMsg.h"

namespace BapDb {
namespace Ext {

// For each entry of the message (GetParams order), the index of its parent entry, or -1 at the top: the
// tree with group entries with those entries taken out. A bit hangs below its bit field and a listed
// function below its function list; every other entry is at the top.
BAPDB_EXT_API std::vector<int64_t> UngroupedParents(BapDb::IMsg* msg);

}  // namespace Ext
}  // namespace BapDb

#endif
