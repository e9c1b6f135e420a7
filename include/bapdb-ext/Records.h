// Kept for hosts that include it: the payload record is declared with its reader.
#ifndef BAPDB_EXT_RECORDS_H
#define BAPDB_EXT_RECORDS_H

#include "bapdb-ext/PayloadLineReader.h"

#endif
