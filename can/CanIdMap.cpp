/*
 * Turns lines of NAME ID into a map from message names to CAN ids, and settles which ids BAP is
 * read on. Load reads a file into one string and passes it to Parse, which adds each good line to
 * Ids and reports the others with their line number. Selection gives the mapped ids as a set, and
 * ChooseIds falls back on it when no ids were given directly.
 */
#include "bapdb-ext/CanIdMap.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace BapDb {
namespace Ext {

namespace {

// A name or id of the file as a message shows it: control bytes (a NUL would end the message where a
// host prints it as a C string) as \xNN, and no more than 64 bytes of it.
std::string Shown(const std::string& text) {
    std::string out;
    for (size_t k = 0; k < text.size() && k < 64; ++k) {
        // Without the cast a byte from 0x80 up could be negative, pass as a control byte and index
        // Digits below its start.
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c < 0x20 || c == 0x7F) {
            static const char Digits[] = "0123456789ABCDEF";
            out += "\\x";
            // The byte 0x1B gives Digits[1] and Digits[11], so it shows as \x1B.
            out += Digits[c >> 4];
            out += Digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > 64) out += "...";
    return out;
}

}  // namespace

// Lines that do not parse still leave the result true: they are found only in problems.
bool CanIdMap::Load(const std::string& path, std::string& error, std::vector<CanLogProblem>& problems) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    Parse(text.str(), problems);
    return true;
}

void CanIdMap::Parse(const std::string& text, std::vector<CanLogProblem>& problems) {
    std::istringstream in(text);
    std::string line;
    uint64_t number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted as well, so that the number matches what an editor
        // shows.
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        // Extraction splits at any white space, and a carriage return is white space, so CRLF
        // files read the same.
        std::istringstream fields(line);
        std::string name, idText, extra;
        if (!(fields >> name)) continue;
        CanIdSelection one;
        std::string error;
        if (name.find('\0') != std::string::npos) {
            problems.push_back({number, "NUL byte in the name"});  // a host could never ask for it
        } else if (!(fields >> idText)) {
            problems.push_back({number, "expected NAME ID"});
        } else if (fields >> extra) {
            problems.push_back({number, "unexpected text after the id"});
        } else if (idText == "all" || idText == "ALL" || !CanIdSelection::Parse(idText, one, error) ||
                   one.Ids().size() != 1) {
            // A list such as 1,2 also lands here: it parses, but holds two ids where a name needs
            // exactly one.
            problems.push_back({number, "bad CAN id \"" + Shown(idText) + "\""});
        } else if (Ids.count(name)) {
            problems.push_back({number, "message " + Shown(name) + " given twice; the first id stays"});
        } else {
            Ids[name] = one.Ids()[0];
        }
    }
}

// An id already stored under this name stays, as in Parse, but nothing reports the duplicate.
void CanIdMap::Add(const std::string& name, uint32_t id) { Ids.emplace(name, id); }

// id is written only when the name is found.
bool CanIdMap::GetMessageId(uint32_t& id, const char* messageName) {
    if (!messageName) return false;
    const auto it = Ids.find(messageName);
    if (it == Ids.end()) return false;
    id = it->second;
    return true;
}

// Names may share an id; Add merges those, so the selection can hold fewer ids than the map has
// names.
CanIdSelection CanIdMap::Selection() const {
    std::vector<uint32_t> ids;
    ids.reserve(Ids.size());
    for (const auto& item : Ids) ids.push_back(item.second);
    CanIdSelection s;
    s.Add(ids);
    return s;
}

// A given selection wins even if it is empty, while an empty map counts as none. note is filled
// only for the fallback to every id.
CanIdSelection ChooseIds(const CanIdSelection* ids, const CanIdMap* map, std::string& note) {
    note.clear();
    if (ids) return *ids;
    if (map && !map->Empty()) return map->Selection();
    note = "no --ids or --id-map given: reading BAP on every CAN id";
    return CanIdSelection::AllIds();
}

}  // namespace Ext
}  // namespace BapDb
