// Export marker of the bapdb extension library.
#ifndef BAPDB_EXT_EXPORT_H
#define BAPDB_EXT_EXPORT_H

// BAPDB_EXT_STATIC: the code is linked in from a static library of the build (the unit tests), not
// imported from the shared library.
#if defined(BAPDB_EXT_STATIC) && !defined(BAPDB_EXT_BUILDING)
#define BAPDB_EXT_API
#elif defined(_WIN32)
#if defined(BAPDB_EXT_BUILDING)
#define BAPDB_EXT_API __declspec(dllexport)
#else
#define BAPDB_EXT_API __declspec(dllimport)
#endif
#else
#define BAPDB_EXT_API __attribute__((visibility("default")))
#endif

#endif
