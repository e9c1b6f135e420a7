// Encoding: a BAP payload built from values, the inverse of decoding.
//
// The values have the shape that AppendValuesJson prints for a decoded message: an object of the
// operation's parameter names; records (and StatusAll shares, by function name) are objects of their
// fields, arrays and function lists are lists, each leaf a number (the physical value of a number
// parameter) or a text (an enum's value text, a bit's text, a string). So decoded values can be edited
// and encoded again. Enum texts match ignoring case and may also be given as codes; bit fields may be a
// whole number; function lists take names or ids. Of an array header, what is not given follows from the
// array's elements (positions transmitted when they carry "Pos", 16-bit indices when a number needs them,
// the record address whose fields the elements use, the first position as start, the element count). A
// value left out takes the raw value 0, or is an error in strict mode.
#ifndef BAPDB_EXT_ENCODE_H
#define BAPDB_EXT_ENCODE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bapdb-ext/Export.h"

namespace BapDb {
namespace Ext {

// A value set to encode, from JSON or from NAME=VALUE assignments.
class BAPDB_EXT_API EncodeValues {
  public:
    EncodeValues();
    ~EncodeValues();
    EncodeValues(const EncodeValues& other);
    EncodeValues& operator=(const EncodeValues& other);
    EncodeValues(EncodeValues&&) noexcept;
    EncodeValues& operator=(EncodeValues&&) noexcept;

    // One JSON document (UTF-8) whose top level is an object; null leaves a value out, true and false are
    // 1 and 0. False with error (and the offset) when it is not valid JSON or holds a character beyond
    // ISO-8859-1, the library's text encoding.
    static bool FromJson(const std::string& json, EncodeValues& out, std::string& error);

    // Sets the value at a dotted path with array indices, "Contacts[1].Name", to a text (UTF-8); a text
    // starting with '[' or '{' is read as JSON. Each parameter takes the text as its kind reads it (a
    // number, an enum text or code, ...). False with error for a malformed path, an index above 4095, a
    // path given twice, or a text that is not UTF-8 or holds a character beyond ISO-8859-1.
    bool Assign(const std::string& path, const std::string& text, std::string& error);

  private:
    friend struct EncodeValuesTree;  // the encoder's view of the tree
    struct Impl;
    std::unique_ptr<Impl> Self;
};

struct EncodeOptions {
    bool Strict = false;  // a value left out is an error instead of raw 0
};

struct EncodeResult {
    bool Ok = false;
    std::vector<uint8_t> Data;  // the payload
    std::string Path;           // where encoding failed ("" for the message as a whole)
    std::string Reason;
    // "Path: Reason", or the reason alone.
    std::string Message() const { return Path.empty() ? Reason : Path + ": " + Reason; }
};

}  // namespace Ext
}  // namespace BapDb

#endif
