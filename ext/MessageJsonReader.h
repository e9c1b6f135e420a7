// Reading what the JSON shape of decoded values (bapdb-ext/MessageJson.h) writes: JSON into the encoder's
// value tree, UTF-8 into the library's ISO-8859-1 texts.
#ifndef BAPDB_EXT_MESSAGEJSONREADER_H
#define BAPDB_EXT_MESSAGEJSONREADER_H

#include <string>

#include "params/Encoding.h"

namespace BapDb {
namespace Ext {

// JSON nests at most this deep; descriptions nest far less. The value tree is freed recursively, so
// whatever else builds one (assigned paths) keeps to the same depth.
constexpr int MaxJsonDepth = 200;

// One JSON value (UTF-8): null is absent, true and false the numbers 1 and 0, a number keeps its text.
// False with the problem and its offset when it is not valid JSON, is followed by other text, or holds
// a character beyond ISO-8859-1.
bool ReadJsonValue(const std::string& text, CEncodeValue& out, std::string& error);

// UTF-8 as ISO-8859-1; false with the reason (and the byte) for text that is not UTF-8 or goes beyond
// ISO-8859-1, as the JSON reader refuses them.
bool Utf8ToLatin1(const std::string& text, std::string& out, std::string& error);

}  // namespace Ext
}  // namespace BapDb

#endif
