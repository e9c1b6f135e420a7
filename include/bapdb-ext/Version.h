// Version of the bapdb project (library package, extension library and command). The interface version
// of the exported interfaces is a separate number: BAPDB_INTERFACE_MAJOR/MINOR in bapdb/BapDb.h.
#ifndef BAPDB_EXT_VERSION_H
#define BAPDB_EXT_VERSION_H

#define BAPDB_VERSION_MAJOR 1
#define BAPDB_VERSION_MINOR 0
#define BAPDB_VERSION_PATCH 0
#define BAPDB_VERSION_TEXT "1.0.0"

#endif
