// The host and container test programs include the test file helpers by this name; the host program has
// no tests/ include path, hence the relative include.
#ifndef BAPDB_TESTS_MANAGER_TESTFILES_H
#define BAPDB_TESTS_MANAGER_TESTFILES_H

#include "../support/TestFiles.h"

#endif
