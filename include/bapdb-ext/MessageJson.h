// The JSON shape of decoded messages that every bapdb tool prints (decode, trace, the Python module),
// and the text conversions it rests on. Texts of the library are ISO-8859-1 bytes; JSON is UTF-8.
//
// A message:  {"lsg":42,"fct":17,"op":4,"lsgName":"Radio","fctName":"Frequency","opName":"Status",
//              "data":"6608","line":3,"entries":[{...},...]}
// A failure:  {"line":3,"error":"..."}
// Values:     {"Frequency":107.5}  (records and StatusAll shares to objects, arrays to lists)
#ifndef BAPDB_EXT_MESSAGEJSON_H
#define BAPDB_EXT_MESSAGEJSON_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "bapdb-ext/Export.h"
#include "bapdb/IMsg.h"
#include "bapdb/IMsgParam.h"

namespace BapDb {
namespace Ext {

// The name of an entry kind as the JSON and the Python module give it ("number", "enum", ...;
// "unknown" for a kind the library does not have).
BAPDB_EXT_API const char* KindName(uint32_t kind);
// ISO-8859-1 bytes as UTF-8.
BAPDB_EXT_API std::string Latin1ToUtf8(const char* text);
// A quoted JSON string of ISO-8859-1 text (null gives ""): UTF-8, control characters escaped.
BAPDB_EXT_API void AppendJsonString(std::string& out, const char* text);
// The shortest decimal text that reads back as the same double; null for NaN and infinities.
BAPDB_EXT_API void AppendJsonNumber(std::string& out, double value);
// Bytes as lower-case hexadecimal without separators.
BAPDB_EXT_API std::string LowerHex(const uint8_t* bytes, size_t count);

// One decoded entry: kind, level, name, position, byteLength, bitLength, partType, and whichever of
// value, symbol, unit, rawHex, phys, raw, factor, path, arrayIndex, errorCode, marked the entry carries
// (the message's flags decide which).
BAPDB_EXT_API void AppendEntryJson(std::string& out, BapDb::IMsgParam* entry);
// A decoded message as one object. line 0 leaves "line" out (a payload that came from no input line);
// extraFields, when not empty, are members ("\"t\":1.5,\"id\":1644") written first.
BAPDB_EXT_API void AppendMessageJson(std::string& out, BapDb::IMsg* msg, uint64_t line,
                                     const std::string& extraFields = std::string());
// {"line":N,"error":"text"} for an input line that gave no message.
BAPDB_EXT_API void AppendErrorJson(std::string& out, uint64_t line, const std::string& error);
// The nested values of a decoded message. Needs names, value and symbol texts, physical values and group
// entries (SetNames, SetValueText, SetSymbolText, SetPhysValue, AddGroupEntries; ExpandBits and
// ExpandFunctions for bits and listed functions). Numbers give their physical value, enums, bits and
// listed functions their text (their number when they have none), strings their text; error entries
// are left out.
BAPDB_EXT_API void AppendValuesJson(std::string& out, BapDb::IMsg* msg);

}  // namespace Ext
}  // namespace BapDb

#endif
