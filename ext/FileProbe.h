// Reads a description that did not load once more, to tell the user why: the root element that was
// found where another was expected.
#ifndef BAPDB_EXT_FILEPROBE_H
#define BAPDB_EXT_FILEPROBE_H

#include "bapdb-ext/Database.h"

namespace BapDb {
namespace Ext {

// Fills RootElement, and Problem when the root is not one the kind expects, of a report whose Path and
// Kind are set.
void ProbeFile(FileReport& report);

}  // namespace Ext
}  // namespace BapDb

#endif
