// The CRTD text format: "TIME BUS{R|T}{11|29} ID BYTES..."; CXX (comment) and CEV (event) lines carry no
// frame, a CER line reports a bus error.
#include "ReaderSupport.h"

namespace BapDb {
namespace Ext {
namespace Readers {

namespace {

// The line is read left to right and the frame filled in along the way, so after a Skip or Bad the
// frame may be half written and has to be ignored. The tag decides how the rest is read.
class CrtdParser : public LineParser {
  public:
    explicit CrtdParser(TextLogReader& reader) : LineParser(reader) {}

    LineResult Parse(Cursor c, CanFrame& f, std::string& problem) override {
        c.SkipSpace();
        if (c.AtEnd()) return LineResult::Skip;
        ClearFrame(f);
        if (!ParseTime(c, f.Time)) {
            problem = "no time stamp";
            return LineResult::Bad;
        }
        if (!CheckTime(f.Time, problem)) return LineResult::Bad;
        f.HasTime = true;
        const char* tag;
        size_t tagLength;
        if (!c.Token(tag, tagLength)) {
            problem = "no record type after the time";
            return LineResult::Bad;
        }
        if (TokenEquals(tag, tagLength, "CXX") || TokenEquals(tag, tagLength, "CEV")) return LineResult::Skip;
        // An error line ends here: whatever follows the tag is not read, and the frame carries id
        // 0 and bus 0 in place of values from the line.
        if (TokenEquals(tag, tagLength, "CER")) {
            f.Error = true;
            f.Id = 0;
            f.Bus = 0;
            return LineResult::Frame;
        }
        // BUS digits, R or T, 11 or 29.
        size_t bus = 0;
        while (bus < tagLength && tag[bus] >= '0' && tag[bus] <= '9') ++bus;
        // The exact length test comes before the characters after the digits are looked at, which
        // keeps those reads inside the tag. "1R11" has bus = 1 and length 4 and passes; "R11" has
        // no bus digits and is refused.
        if (bus == 0 || tagLength != bus + 3 || (tag[bus] != 'R' && tag[bus] != 'T') ||
            !(TokenEquals(tag + bus + 1, 2, "11") || TokenEquals(tag + bus + 1, 2, "29"))) {
            problem = "bad record type \"" + std::string(tag, tagLength) + "\"";
            return LineResult::Bad;
        }
        f.Tx = tag[bus] == 'T';
        f.Extended = tag[bus + 1] == '2';
        c.SkipSpace();
        uint32_t id;
        // ParseHex stops at the first character that is no hex digit, so the blank test is what
        // refuses "7FFx". The limit follows the 11 or 29 of the tag, not the number of digits
        // written.
        if (!ParseHex(c, 8, id, nullptr) || (!c.AtEnd() && *c.Pos != ' ' && *c.Pos != '\t') ||
            id > (f.Extended ? 0x1FFFFFFFu : 0x7FFu)) {
            problem = "bad CAN id";
            return LineResult::Bad;
        }
        f.Id = id;
        while (true) {
            c.SkipSpace();
            if (c.AtEnd()) break;
            uint32_t byte;
            size_t n;
            // The full-frame test comes first, so a ninth byte is refused before anything is
            // written past the eighth.
            if (f.Length == 8 || !ParseHex(c, 2, byte, &n) || n != 2 ||
                (!c.AtEnd() && *c.Pos != ' ' && *c.Pos != '\t')) {
                problem = "bad data bytes (hex pairs, at most 8)";
                return LineResult::Bad;
            }
            f.Data[f.Length++] = static_cast<uint8_t>(byte);
        }
        // Only the digits are passed on, so "1R11" and "1T29" share a bus. Asking last means that
        // a refused line does not reach the reader's bus numbering.
        f.Bus = Bus(tag, bus);
        return LineResult::Frame;
    }
};

}  // namespace

std::unique_ptr<LineParser> MakeCrtdParser(TextLogReader& reader) {
    return std::make_unique<CrtdParser>(reader);
}

}  // namespace Readers
}  // namespace Ext
}  // namespace BapDb
