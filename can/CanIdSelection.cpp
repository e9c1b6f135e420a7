/*
 * Holds a set of CAN ids, either as a sorted list without duplicates or as a flag that stands for
 * every id. Parse builds one from text: "0x200, 256, 0x100" becomes 256 and 512. Both forms of Add
 * keep the list sorted and unique, which the binary search in Contains relies on.
 */
#include "bapdb-ext/CanIdSelection.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "bapdb-ext/Numbers.h"

namespace BapDb {
namespace Ext {

namespace {

constexpr uint32_t MaxCanId = 0x1FFFFFFF;

std::string Trim(const std::string& s) {
    // Text of white space alone ends with b equal to e and gives an empty string, which Parse
    // reports as an empty id.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// A text in a message, cut as the command cuts texts: a 10 MB argument is not echoed whole.
std::string Shown(const std::string& text) { return text.size() > 40 ? text.substr(0, 40) + "..." : text; }

bool IsAllWord(const std::string& s) {
    // The loop below reads three characters, so the length has to be checked first.
    if (s.size() != 3) return false;
    for (size_t i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != "all"[i]) return false;
    return true;
}

// The command's number syntax, at most a 29-bit id.
bool ParseId(const std::string& text, uint32_t& id) {
    // ParseNumber is given MaxCanId as its limit, so narrowing v to 32 bits loses nothing.
    uint64_t v = 0;
    if (!ParseNumber(text, v, MaxCanId)) return false;
    id = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// List stays empty here; Contains looks at the flag before the list.
CanIdSelection CanIdSelection::AllIds() {
    CanIdSelection s;
    s.All = true;
    return s;
}

// selection is written only on success. The word "all" counts only as the whole text, not as one
// item of a list.
bool CanIdSelection::Parse(const std::string& text, CanIdSelection& selection, std::string& error) {
    CanIdSelection result;
    if (IsAllWord(Trim(text))) {
        selection = AllIds();
        return true;
    }
    std::vector<uint32_t> ids;
    // Each round takes the text up to the next comma. "5," gives "5" and then an empty item, which
    // is an error, and so is an empty text.
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item =
            Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        uint32_t id = 0;
        if (item.empty()) {
            error = "empty CAN id in \"" + Shown(text) + "\"";
            return false;
        }
        if (!ParseId(item, id)) {
            error =
                "bad CAN id \"" + Shown(item) + "\" (decimal, or hexadecimal with 0x, at most 0x1FFFFFFF)";
            return false;
        }
        ids.push_back(id);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The ids are added together, so the list is sorted once rather than after each item.
    result.Add(ids);
    selection = result;
    return true;
}

void CanIdSelection::Add(uint32_t id) {
    if (List.empty() || id > List.back()) {
        List.push_back(id);  // ascending input stays linear
        return;
    }
    // id is not above the last element here, so the search cannot give end() and *it is valid.
    // With 1, 5, 9 and id 6 it points at 9, and 6 goes in before it.
    auto it = std::lower_bound(List.begin(), List.end(), id);
    if (*it != id) List.insert(it, id);
}

void CanIdSelection::Add(const std::vector<uint32_t>& ids) {
    // The new ids may come in any order and repeat old ones: sorting puts equal ids side by side,
    // which unique needs to drop them.
    List.insert(List.end(), ids.begin(), ids.end());
    std::sort(List.begin(), List.end());
    List.erase(std::unique(List.begin(), List.end()), List.end());
}

bool CanIdSelection::Contains(uint32_t id) const {
    return All || std::binary_search(List.begin(), List.end(), id);
}

}  // namespace Ext
}  // namespace BapDb
