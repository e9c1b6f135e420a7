// Export marker of the bapdb shared library: only entry points and interface classes carry it.
#ifndef BAPDB_EXPORT_H
#define BAPDB_EXPORT_H

#if defined(_WIN32)
#if defined(BAPDB_BUILDING)
#define BAPDB_API __declspec(dllexport)
#else
#define BAPDB_API __declspec(dllimport)
#endif
#else
#define BAPDB_API __attribute__((visibility("default")))
#endif

#endif
