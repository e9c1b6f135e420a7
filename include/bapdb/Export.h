// Export markers of the bapdb shared library.
// BAPDB_API marks the three entry points (BAPDB_STATIC: linked from a static library, as the unit tests
// do). BAPDB_INTERFACE marks the interface classes: exported on Linux;
// on Windows a class export could only carry GCC-mangled names, which MSVC hosts cannot use, and a host
// class deriving from an imported class fails to link, so there the classes carry no marker at all.
#ifndef BAPDB_EXPORT_H
#define BAPDB_EXPORT_H

#if defined(_WIN32)
#if defined(BAPDB_BUILDING)
#define BAPDB_API __declspec(dllexport)
#elif defined(BAPDB_STATIC)
#define BAPDB_API
#else
#define BAPDB_API __declspec(dllimport)
#endif
#define BAPDB_INTERFACE
#elif defined(__GNUC__)
#define BAPDB_API __attribute__((visibility("default")))
#define BAPDB_INTERFACE __attribute__((visibility("default")))
#else
#define BAPDB_API
#define BAPDB_INTERFACE
#endif

#endif
