// The names of BAP OpCodes per function class in both directions, and the FBlock element names that
// bind parameters to operations.
#ifndef BAPDB_DB_OPCODES_H
#define BAPDB_DB_OPCODES_H

#include <cstdint>
#include <string>

#include "core/BapNumbers.h"

namespace BapDb {

// Name of the OpCode in the class; false with an empty name when the class has none for it.
bool GetOpCodeName(uint32_t opCode, uint32_t fctClass, std::string& name);
// Case-insensitive reverse lookup, aliases included; class 255 tries Property, Array, Method, Cache.
// False with opCode 255 when the name is unknown in the class.
bool OpCodeFromName(const std::string& name, uint32_t fctClass, uint32_t& opCode);

// Sub-elements of an FBlock parameter's OpType element, indexed by OpCode.
extern const char* const PropertyOpTypeTags[OpCodeCount];
extern const char* const MethodOpTypeTags[OpCodeCount];
extern const char* const ArrayOpTypeTags[OpCodeCount];

// FBlock class sub-elements, indexed 0 to 3 in the same order across the three tables.
constexpr uint32_t FBlockClassTagCount = 4;
extern const char* const FBlockClassTags[FBlockClassTagCount];   // "PUnclassified" ...
extern const char* const FBlockParamTags[FBlockClassTagCount];   // "PUParam" ...
extern const char* const FBlockOpTypeTags[FBlockClassTagCount];  // "PUParamOPType" ...

}  // namespace BapDb

#endif
