// The fixed numbers of BAP: OpCodes, the standard function ids and the function classes.
#ifndef BAPDB_CORE_BAPNUMBERS_H
#define BAPDB_CORE_BAPNUMBERS_H

#include <cstdint>

namespace BapDb {

// Function class; the names are the software configuration's element names.
enum FctClass : uint32_t {
    FctClassProperty = 0,
    FctClassArray = 1,
    FctClassMethod = 2,
    FctClassCache = 3,
    FctClassNotSet = 255,  // also "any class" for OpCodeFromName
};

// OpCodes are 3 bits wide.
constexpr uint32_t OpCodeCount = 8;
constexpr uint32_t OpCodeHighest = OpCodeCount - 1;
constexpr uint32_t OpCodeUnknown = 255;

// OpCodes by name; a number has other names in other classes (4 is Status of a property, StatusAll
// of a cache and Result of a method).
constexpr uint32_t OpCodeAbort = 1;
constexpr uint32_t OpCodeHeartbeatStatus = 3;
constexpr uint32_t OpCodeStatus = 4;
constexpr uint32_t OpCodeResult = 4;
constexpr uint32_t OpCodeError = 7;

// Function ids are 6 bits wide; 1 to 3 are the same in every LSG.
constexpr uint32_t FctIdHighest = 63;
constexpr uint32_t FctIdGetAll = 1;
constexpr uint32_t FctIdBapConfig = 2;
constexpr uint32_t FctIdFunctionList = 3;

}  // namespace BapDb

#endif
