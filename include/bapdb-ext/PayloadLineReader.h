// Reader of payload lines: "LSG FUNCTION OPCODE [HEX...]", one BAP payload per line. Code in ext/.
#ifndef BAPDB_EXT_PAYLOADLINEREADER_H
#define BAPDB_EXT_PAYLOADLINEREADER_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "bapdb-ext/BapTransport.h"
#include "bapdb-ext/Export.h"

namespace BapDb {
namespace Ext {

// The largest payload a BAP message can carry (MaxBapPayload), in the readers' size type.
constexpr size_t MaxPayloadBytes = MaxBapPayload;

enum class ReadStatus { Record, Error, Skipped, End };

// One BAP payload addressed by LSG, function and OpCode. The three are texts as the input gave them
// (numbers or names); the caller resolves them against a description.
struct PayloadRecord {
    std::string Lsg;
    std::string Fct;
    std::string Op;
    std::vector<uint8_t> Data;
    uint64_t Line = 0;  // 1-based line of the input the record came from
};

// Hexadecimal payload text; blanks, tabs, commas, colons and "0x" prefixes may stand between bytes, and
// an empty text is an empty payload. False with a reason for a stray character, an odd digit count, or
// more than MaxPayloadBytes bytes.
BAPDB_EXT_API bool ParseHexPayload(const std::string& text, std::vector<uint8_t>& bytes, std::string& error);

// One line: Record, Skipped for a blank line or a comment line ('#' first), or Error with a reason. A
// '#' after the fields starts a comment; a line with no hex bytes is an empty payload (a Get request).
BAPDB_EXT_API ReadStatus ParsePayloadLine(const std::string& line, uint64_t lineNumber, PayloadRecord& record,
                                          std::string& error);

class BAPDB_EXT_API PayloadLineReader {
  public:
    // Far more than the longest payload needs in any spelling (4095 bytes as "0x12, " each); a longer line
    // is skipped with an Error, without being kept, so memory does not grow with the input.
    static constexpr size_t MaxLine = 1 << 16;

    explicit PayloadLineReader(std::istream& input) : Input(input) {}
    // The next record, or Error (record.Line tells the line), or End; skipped lines are not returned.
    ReadStatus Next(PayloadRecord& record, std::string& error);
    // Lines read so far, skipped ones included.
    uint64_t GetLineNumber() const { return LineNumber; }

  private:
    std::istream& Input;
    uint64_t LineNumber = 0;
    std::string Line;
};

}  // namespace Ext
}  // namespace BapDb

#endif
