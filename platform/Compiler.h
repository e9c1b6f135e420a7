// Compiler-specific annotations behind macros, so other compilers see plain declarations.
#ifndef BAPDB_PLATFORM_COMPILER_H
#define BAPDB_PLATFORM_COMPILER_H

// printf-style format checking of a function's arguments. MinGW's C++ runtime formats the C99 way, so
// it is checked as such rather than against the Microsoft runtime's formats.
#if defined(__MINGW_PRINTF_FORMAT)
#define BAPDB_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(__MINGW_PRINTF_FORMAT, formatIndex, firstArgument)))
#elif defined(__GNUC__)
#define BAPDB_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define BAPDB_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

#endif
