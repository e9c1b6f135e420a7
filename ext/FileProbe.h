// Reads a description that did not load once more, to tell the user why: the XML parser's own report,
// or the root element that was found where another was expected.
#ifndef BAPDB_EXT_FILEPROBE_H
#define BAPDB_EXT_FILEPROBE_H

#include "bapdb-ext/Database.h"

namespace BapDb {
namespace Ext {

// Fills ParserReport, ParserLine/Column, RootElement and Problem of a report whose Path and Kind are set.
void ProbeFile(FileReport& report);

}  // namespace Ext
}  // namespace BapDb

#endif
