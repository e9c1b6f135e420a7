// LSG, function and OpCode texts matched against the names the database knows, the same way for the
// command and the Python module, and the texts their messages quote.
#ifndef BAPDB_EXT_NAMEMATCH_H
#define BAPDB_EXT_NAMEMATCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "bapdb-ext/Database.h"
#include "bapdb-ext/Export.h"

namespace BapDb {
namespace Ext {

struct Choice {
    uint32_t Id;
    std::string Name;
};

enum class NameMatch { Found, Unknown, Ambiguous };

// An exact name first, then the name ignoring case; a number (ParseNumber's syntax) must be one of the
// choices' ids and at most maxId. Several matches of different ids at the first level that matches make
// the text ambiguous: candidates then holds them, one for each id.
BAPDB_EXT_API NameMatch MatchName(const std::string& text, const std::vector<Choice>& choices, uint32_t maxId,
                                  uint32_t& id, std::vector<Choice>& candidates);

// "Radio (0x2A), Media (0x2B)" with hex, "Frequency (17), ..." without; "none" for no choices.
BAPDB_EXT_API std::string ChoiceList(const std::vector<Choice>& choices, bool hex);

// "Radio (0x2A)"
BAPDB_EXT_API std::string LsgLabel(const LsgInfo& lsg);

// "Property", "Array", "Method", "Cache" or "unknown".
BAPDB_EXT_API const char* FunctionClassName(int32_t fctClass);

}  // namespace Ext
}  // namespace BapDb

#endif
