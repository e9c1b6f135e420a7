#include "bapdb-ext/PayloadLineReader.h"

#include <cctype>
#include <limits>

#include "bapdb-ext/Numbers.h"

namespace BapDb {
namespace Ext {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ':' || c == '\r'; }

}  // namespace

bool ParseHexPayload(const std::string& text, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    int high = -1;  // the first digit of a byte, waiting for its second
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (IsSeparator(c)) {
            if (high >= 0) {
                error = "odd number of hexadecimal digits before position " + std::to_string(i + 1);
                return false;
            }
            continue;
        }
        if (c == '0' && high < 0 && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            ++i;
            continue;
        }
        int digit = HexDigitValue(c);
        if (digit < 0) {
            if (std::isprint(static_cast<unsigned char>(c)))
                error = std::string("'") + c + "' is not a hexadecimal digit (position " +
                        std::to_string(i + 1) + ")";
            else
                error = "byte " + std::to_string(static_cast<unsigned char>(c)) +
                        " is not a hexadecimal digit (position " + std::to_string(i + 1) + ")";
            return false;
        }
        if (high < 0) {
            high = digit;
            continue;
        }
        if (bytes.size() >= MaxPayloadBytes) {
            error =
                "more than " + std::to_string(MaxPayloadBytes) + " bytes, the most a BAP message can carry";
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
        high = -1;
    }
    if (high >= 0) {
        error = "odd number of hexadecimal digits";
        return false;
    }
    return true;
}

ReadStatus ParsePayloadLine(const std::string& line, uint64_t lineNumber, PayloadRecord& record,
                            std::string& error) {
    record = PayloadRecord();
    record.Line = lineNumber;
    size_t end = line.find('#');
    std::string text = line.substr(0, end);
    size_t pos = 0;
    std::string* fields[] = {&record.Lsg, &record.Fct, &record.Op};
    for (std::string* field : fields) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
        size_t start = pos;
        while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\r') ++pos;
        *field = text.substr(start, pos - start);
    }
    if (record.Lsg.empty()) return ReadStatus::Skipped;
    if (record.Op.empty()) {
        error = "expected 'LSG FUNCTION OPCODE [HEX...]'";
        return ReadStatus::Error;
    }
    // Positions in messages count from the payload's first character.
    size_t first = text.find_first_not_of(" \t\r", pos);
    size_t last = text.find_last_not_of(" \t\r");
    std::string hex = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (!ParseHexPayload(hex, record.Data, error)) {
        std::string shown = hex;
        if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
        error = "bad payload '" + shown + "': " + error;
        return ReadStatus::Error;
    }
    return ReadStatus::Record;
}

ReadStatus PayloadLineReader::Next(PayloadRecord& record, std::string& error) {
    Line.resize(MaxLine + 1);
    for (;;) {
        if (!Input.good()) return ReadStatus::End;
        Input.getline(&Line[0], static_cast<std::streamsize>(Line.size()));
        const size_t taken = static_cast<size_t>(Input.gcount());
        if (taken == 0 && Input.eof()) return ReadStatus::End;
        ++LineNumber;
        if (Input.fail() && !Input.eof()) {
            // The line did not fit: the rest of it is passed over, not kept.
            Input.clear();
            Input.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            record = PayloadRecord();
            record.Line = LineNumber;
            error = "line longer than " + std::to_string(MaxLine) + " bytes";
            return ReadStatus::Error;
        }
        const size_t length = taken - (Input.eof() ? 0 : 1);  // gcount counts the newline
        ReadStatus status = ParsePayloadLine(std::string(Line.data(), length), LineNumber, record, error);
        if (status != ReadStatus::Skipped) return status;
    }
}

}  // namespace Ext
}  // namespace BapDb
