// Plain descriptions of the internal nodes for the extension library's browsing calls.
#ifndef BAPDB_EXT_BROWSE_H
#define BAPDB_EXT_BROWSE_H

#include "bapdb-ext/Database.h"

namespace BapDb {
class CDbFct;
class CDbLsg;
class CDbParam;
}  // namespace BapDb

namespace BapDb {
namespace Ext {

bool LsgHasCatalog(BapDb::CDbLsg& lsg);
LsgInfo DescribeLsg(BapDb::CDbLsg& lsg, bool visible);
// With params, each operation's parameter tree; without, only the operations.
FctInfo DescribeFct(BapDb::CDbFct& fct, bool params);
ParamInfo DescribeParam(BapDb::CDbParam& param, uint32_t position, uint32_t depth);

}  // namespace Ext
}  // namespace BapDb

#endif
