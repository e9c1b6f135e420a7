#include "db/OpCodes.h"

#include "import/Diagnostics.h"
#include "import/Text.h"

namespace BapDb {

namespace {

// Rows of OpCodeNames. A class number at or above it must be refused before the table is indexed,
// which both public lookups do.
constexpr uint32_t NamedClassCount = 4;

// Indexed [class][OpCode]; null where the class has no name for the OpCode.
const char* const OpCodeNames[NamedClassCount][OpCodeCount] = {
    {"Set", "Get", "SetGet", "HeartbeatStatus", "Status", "StatusAck", "Ack", "Error"},
    {"Set", "Get", "SetGet", "Changed", "Status", nullptr, nullptr, "Error"},
    {"Start", "Abort", "StartResult", "Processing", "Result", nullptr, nullptr, "Error"},
    {nullptr, "GetAll", nullptr, nullptr, "StatusAll", nullptr, nullptr, "Error"},
};

struct OpCodeAlias {
    const char* Name;
    uint32_t OpCode;
};

// Extra names accepted on reading. "Reset" must be tried before the table's "Set".
const OpCodeAlias PropertyAliases[] = {{"Reset", 0}};
// The alias numbers repeat the columns of the Array row, so "ChangedArray" and "Changed" both give
// 3.
const OpCodeAlias ArrayAliases[] = {
    {"SetArray", 0}, {"GetArray", 1}, {"SetGetArray", 2}, {"ChangedArray", 3}, {"StatusArray", 4},
};

// The array size is deduced, so an alias can be added to a table without touching a count. opCode
// is written only on a match.
template <size_t N>
bool FindAlias(const std::string& name, const OpCodeAlias (&aliases)[N], uint32_t& opCode) {
    for (const OpCodeAlias& alias : aliases) {
        if (NamesEqual(name, alias.Name, false)) {
            opCode = alias.OpCode;
            return true;
        }
    }
    return false;
}

// The caller must have checked fctClass, because it indexes the table here without a test. The
// null cells are skipped, so a gap in a row ends nothing: in the Array row the search passes
// columns 5 and 6 and still reaches "Error" at 7.
bool FindInClass(const std::string& name, uint32_t fctClass, uint32_t& opCode) {
    if (fctClass == FctClassProperty && FindAlias(name, PropertyAliases, opCode)) return true;
    if (fctClass == FctClassArray && FindAlias(name, ArrayAliases, opCode)) return true;
    for (uint32_t n = 0; n < OpCodeCount; ++n) {
        const char* candidate = OpCodeNames[fctClass][n];
        if (candidate && NamesEqual(name, candidate, false)) {
            opCode = n;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* const PropertyOpTypeTags[OpCodeCount] = {
    "PCmdSet",       "PCmdGet",          "PCmdSetGet", "PReportHeartbeatStatus",
    "PReportStatus", "PReportStatusAck", "PCmdAck",    "PReportError",
};
// Methods and arrays have no operations 5 and 6; the catalog format keeps its placeholder name in those
// slots, so the tables stay indexed by op code, and an element of that name binds as in any other slot.
const char* const MethodOpTypeTags[OpCodeCount] = {
    "MCmdStart",     "MCmdAbort",    "MCmdStartResult", "MReportProcessing",
    "MReportResult", "XXXnotyetXXX", "XXXnotyetXXX",    "MReportError",
};
const char* const ArrayOpTypeTags[OpCodeCount] = {
    "PCmdSetArray",       "PCmdGetArray", "PCmdSetGetArray", "PReportChangedArray",
    "PReportStatusArray", "XXXnotyetXXX", "XXXnotyetXXX",    "PReportError",
};

const char* const FBlockClassTags[FBlockClassTagCount] = {"PUnclassified", "PCache", "PArray",
                                                          "MUnclassified"};
const char* const FBlockParamTags[FBlockClassTagCount] = {"PUParam", "PCParam", "PAParam", "MUParam"};
const char* const FBlockOpTypeTags[FBlockClassTagCount] = {"PUParamOPType", "PCParamOPType", "PAParamOPType",
                                                           "MUParamOPType"};

bool GetOpCodeName(uint32_t opCode, uint32_t fctClass, std::string& name) {
    name.clear();
    if (opCode >= OpCodeCount || fctClass >= NamedClassCount) return false;
    const char* text = OpCodeNames[fctClass][opCode];
    if (!text) return false;
    name = text;
    return true;
}

bool OpCodeFromName(const std::string& name, uint32_t fctClass, uint32_t& opCode) {
    opCode = OpCodeUnknown;
    if (fctClass == FctClassNotSet) {
        // A name found in several rows stands in the same column in each, such as "Get" at 1 and
        // "Error" at 7, so the order of the classes does not change the number returned.
        for (uint32_t c = 0; c < NamedClassCount; ++c)
            if (FindInClass(name, c, opCode)) return true;
        opCode = OpCodeUnknown;
        return false;
    }
    if (fctClass >= NamedClassCount) return false;
    if (FindInClass(name, fctClass, opCode)) return true;
    opCode = OpCodeUnknown;
    return false;
}

}  // namespace BapDb
