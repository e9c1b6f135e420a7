// What packing descriptions into a container needs from the description side: the root element of a
// file, read by the library's own XML reader, and the plain password behind a password text.
#ifndef BAPDB_EXT_PACKING_H
#define BAPDB_EXT_PACKING_H

#include <string>

#include "bapdb-ext/Export.h"

namespace BapDb {
namespace Ext {

// The name of the file's root element. False, with problem set ("is empty", the parser's "line L,
// column C: text"), when the file cannot be read or is not well-formed XML.
BAPDB_EXT_API bool ReadDescriptionRoot(const std::string& path, std::string& root, std::string& problem);

// The password a password text (INetwork::ScramblePassword's form, what --password takes) stands for;
// false for a malformed text. The caller wipes the result.
BAPDB_EXT_API bool PasswordFromText(const std::string& text, std::string& password);

}  // namespace Ext
}  // namespace BapDb

#endif
