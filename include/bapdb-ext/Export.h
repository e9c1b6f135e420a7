// Export marker of the bapdb extension library.
#ifndef BAPDB_EXT_EXPORT_H
#define BAPDB_EXT_EXPORT_H

#if defined(_WIN32)
#if defined(BAPDB_EXT_BUILDING)
#define BAPDB_EXT_API __declspec(dllexport)
#else
#define BAPDB_EXT_API __declspec(dllimport)
#endif
#else
#define BAPDB_EXT_API __attribute__((visibility("default")))
#endif

#endif
