// Small writers the describe views share: JSON members in the shape of the export.
#ifndef BAPDB_EXT_DESCRIBE_DESCRIBESUPPORT_H
#define BAPDB_EXT_DESCRIBE_DESCRIBESUPPORT_H

#include <cstdint>
#include <string>

#include "bapdb-ext/MessageJson.h"

namespace BapDb {
namespace Ext {
namespace Json {


// The key is written as it is, without escaping, so it must hold no quotes or backslashes.
inline void Key(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

// The value goes through c_str(), so text behind an embedded null character is not written. Like
// the other member writers, it leaves a comma for the next member.
inline void Str(std::string& out, const char* key, const std::string& value) {
    Key(out, key);
    AppendJsonString(out, value.c_str());
    out += ',';
}

inline void Int(std::string& out, const char* key, int64_t value) {
    Key(out, key);
    out += std::to_string(value);
    out += ',';
}

inline void Bool(std::string& out, const char* key, bool value) {
    Key(out, key);
    out += value ? "true," : "false,";
}

inline void Null(std::string& out, const char* key) {
    Key(out, key);
    out += "null,";
}

inline void Num(std::string& out, const char* key, double value) {
    Key(out, key);
    AppendJsonNumber(out, value);
    out += ',';
}

// Drops the comma left by the last member, so {"a":1, closes as {"a":1}. An empty list has no
// comma and simply becomes [].
inline void Close(std::string& out, char bracket) {
    if (!out.empty() && out.back() == ',') out.pop_back();
    out += bracket;
}

}  // namespace Json
}  // namespace Ext
}  // namespace BapDb

#endif
