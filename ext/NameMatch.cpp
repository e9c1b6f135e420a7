/*
 * Resolves a text, either an id or a name, against a list of choices, and formats ids and names
 * for display. A match yields the id; a name that fits several ids yields those candidates
 * instead, which the list formatter can turn into text. The functions keep no state between calls.
 */
#include "bapdb-ext/NameMatch.h"

#include <cctype>
#include <cstdio>

#include "bapdb/Constants.h"

namespace BapDb {
namespace Ext {

namespace {

std::string Lower(std::string text) {
    // tolower is defined only for unsigned char values and EOF, so a negative char must not reach
    // it.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

NameMatch MatchName(const std::string& text, const std::vector<Choice>& choices, uint32_t maxId, uint32_t& id,
                    std::vector<Choice>& candidates) {
    candidates.clear();
    uint64_t number = 0;
    // A number is compared with ids only, never with names, and in 64 bits, so one too large for
    // an id cannot wrap onto one.
    if (ParseNumber(text, number)) {
        for (const Choice& choice : choices)
            if (choice.Id == number && number <= maxId) {
                id = choice.Id;
                return NameMatch::Found;
            }
        return NameMatch::Unknown;
    }
    // An exact match wins over one that ignores case: with Temp and TEMP listed under different
    // ids, Temp is found in the first pass, while temp reaches the second and is ambiguous.
    for (int pass = 0; pass < 2; ++pass) {
        candidates.clear();
        std::string wanted = pass ? Lower(text) : text;
        for (const Choice& choice : choices) {
            if ((pass ? Lower(choice.Name) : choice.Name) != wanted) continue;
            bool known = false;
            // Repeated entries with the same id count once and do not make a name ambiguous.
            for (const Choice& c : candidates) known = known || c.Id == choice.Id;
            if (!known) candidates.push_back(choice);
        }
        if (candidates.size() == 1) {
            id = candidates[0].Id;
            return NameMatch::Found;
        }
        if (candidates.size() > 1) return NameMatch::Ambiguous;
    }
    return NameMatch::Unknown;
}

std::string ChoiceList(const std::vector<Choice>& choices, bool hex) {
    std::string out;
    char number[16];
    for (const Choice& c : choices) {
        if (!out.empty()) out += ", ";
        std::snprintf(number, sizeof number, hex ? "0x%02X" : "%u", c.Id);
        out += (c.Name.empty() ? std::string("-") : c.Name) + " (" + number + ")";
    }
    return out.empty() ? "none" : out;
}

std::string LsgLabel(const LsgInfo& lsg) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%02X", lsg.Id);
    return (lsg.Name.empty() ? std::string("-") : lsg.Name) + " (" + id + ")";
}

const char* FunctionClassName(int32_t fctClass) {
    switch (fctClass) {
        case FunctionClassProperty:
            return "Property";
        case FunctionClassArray:
            return "Array";
        case FunctionClassMethod:
            return "Method";
        case FunctionClassCache:
            return "Cache";
        default:
            return "unknown";
    }
}

}  // namespace Ext
}  // namespace BapDb
