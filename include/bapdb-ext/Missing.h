// Parameters a payload does not reach: decoding stops where the payload ends, so a payload that ends
// exactly before a parameter gives no entry for it and no error either. The command marks such a
// message "short", the JSON gives the names as "missing".
#ifndef BAPDB_EXT_MISSING_H
#define BAPDB_EXT_MISSING_H

#include <string>
#include <vector>

#include "bapdb-ext/Export.h"
#include "bapdb/IMsg.h"

namespace BapDb {
namespace Ext {

// The names of the operation's parameters, in their order, that decoding did not start because the
// payload had ended before them. Empty when the payload reaches every parameter, when decoding stopped
// for another reason (an error, the entry limit), and for a message not made by the extension library.
BAPDB_EXT_API std::vector<std::string> MissingParameters(BapDb::IMsg* msg);

}  // namespace Ext
}  // namespace BapDb

#endif
