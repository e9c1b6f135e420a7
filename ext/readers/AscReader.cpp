// The ASCII log: a header block ("date ...", "base hex  timestamps absolute", "Begin Triggerblock ..."),
// then one event per line, "TIME CH ID[x] Rx|Tx d DLC B0 ..." for a frame. Events other than frames
// (statistics, status, markers) carry no frame and are skipped.
#include <cstring>

#include "ReaderSupport.h"

namespace BapDb {
namespace Ext {
namespace Readers {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Turns one line at a time into a frame, a skip or an error. The number base and the time mode
// come from the "base" header line and hold for the lines after it, so lines must be fed in file
// order. Until such a line comes, numbers are hexadecimal and times absolute.
class AscParser : public LineParser {
  public:
    explicit AscParser(TextLogReader& reader) : LineParser(reader) {}

    LineResult Parse(Cursor c, CanFrame& f, std::string& problem) override {
        c.SkipSpace();
        if (c.AtEnd()) return LineResult::Skip;
        if (!IsDigit(*c.P)) return Header(c, problem);
        // The code below sets these flags but does not clear them, so a frame object used again
        // has to be reset first.
        f.Remote = f.Error = f.Fd = f.Tx = f.Extended = false;
        f.Length = 0;
        double t;
        if (!ParseTime(c, t)) {
            problem = "bad time stamp";
            return LineResult::Bad;
        }
        // A relative stamp counts from the event before it, so it is summed ahead of the skips
        // below, or later frames would come out too early: 0.5 and then 0.25 give 0.5 and 0.75.
        if (Relative) {
            Sum += t;
            t = Sum;
        }
        f.Time = t;
        f.HasTime = true;
        const char* token;
        size_t length;
        if (!c.Token(token, length)) return LineResult::Skip;
        if (TokenEquals(token, length, "CANFD")) return CanFd(c, f, problem);
        if (!IsDigit(token[0])) return LineResult::Skip;  // "Start of measurement" and other events
        for (size_t k = 0; k < length; ++k)
            if (!IsDigit(token[k])) return LineResult::Skip;
        const char* channel = token;
        const size_t channelLength = length;
        if (!c.Token(token, length)) return LineResult::Skip;
        if (TokenEquals(token, length, "ErrorFrame")) {
            f.Error = true;
            f.Id = 0;
            f.Bus = Bus(channel, channelLength);
            return LineResult::Frame;
        }
        if (!Id(token, length, f)) return LineResult::Skip;  // a channel event such as "Statistic:"
        if (!c.Token(token, length)) return LineResult::Skip;
        if (TokenEquals(token, length, "Tx"))
            f.Tx = true;
        else if (!TokenEquals(token, length, "Rx"))
            return LineResult::Skip;
        if (!c.Token(token, length) || length != 1 || (token[0] != 'd' && token[0] != 'r')) {
            problem = "expected d (data) or r (remote) after the direction";
            return LineResult::Bad;
        }
        f.Bus = Bus(channel, channelLength);
        uint32_t dlc = 0;
        c.SkipSpace();
        // Read before the remote check but judged only after it, so a remote frame may lack a DLC;
        // its length stays 0.
        const bool hasDlc = ParseHex(c, 1, dlc, nullptr);
        if (token[0] == 'r') {
            f.Remote = true;
            return LineResult::Frame;
        }
        // The limit holds the loop below to eight writes into Data.
        if (!hasDlc || dlc > 8) {
            problem = "bad DLC";
            return LineResult::Bad;
        }
        for (uint32_t k = 0; k < dlc; ++k) {
            uint32_t byte;
            c.SkipSpace();
            if (!Byte(c, byte)) {
                problem = "expected " + std::to_string(dlc) + " data bytes";
                return LineResult::Bad;
            }
            f.Data[k] = static_cast<uint8_t>(byte);
        }
        // Set only once all bytes have been read, so a line cut short leaves the length at 0.
        f.Length = static_cast<uint8_t>(dlc);
        return LineResult::Frame;  // what follows (Length = ..., BitCount = ...) is not needed
    }

  private:
    // Parse has already skipped blanks and ruled out an empty line, so there is a first token to
    // read. Known words are passed over, as is a token that merely starts with two slashes; other
    // text is reported as bad.
    LineResult Header(Cursor c, std::string& problem) {
        const char* token;
        size_t length;
        c.Token(token, length);
        if (TokenEquals(token, length, "base")) {
            const char* value;
            size_t valueLength;
            // Words that match nothing are ignored: "base hex  timestamps absolute" clears Decimal
            // at hex, passes over timestamps and clears Relative at absolute.
            while (c.Token(value, valueLength)) {
                if (TokenEquals(value, valueLength, "hex")) Decimal = false;
                if (TokenEquals(value, valueLength, "dec")) Decimal = true;
                if (TokenEquals(value, valueLength, "relative")) Relative = true;
                if (TokenEquals(value, valueLength, "absolute")) Relative = false;
            }
            return LineResult::Skip;
        }
        static const char* const Known[] = {"date", "internal", "no", "Begin", "End", "//"};
        for (const char* word : Known)
            if (TokenEquals(token, length, word) || (length >= 2 && std::memcmp(token, "//", 2) == 0))
                return LineResult::Skip;
        problem = "not an ASCII log line";
        return LineResult::Bad;
    }

    // The token must be a number to its last character. A trailing x marks a 29-bit id: in
    // hexadecimal 800x is accepted, while 800 is refused because it exceeds the 11-bit limit
    // 0x7FF.
    bool Id(const char* token, size_t length, CanFrame& f) {
        if (length > 1 && token[length - 1] == 'x') {
            f.Extended = true;
            --length;
        }
        Cursor c{token, token + length};
        uint32_t id;
        if (!(Decimal ? ParseDecimal(c, id) : ParseHex(c, 8, id, nullptr)) || !c.AtEnd()) return false;
        if (id > (f.Extended ? 0x1FFFFFFFu : 0x7FFu)) return false;
        f.Id = id;
        return true;
    }

    // Moves the caller's cursor past the value. A blank, a tab or the end of the line must follow,
    // so a value that runs into other characters is refused rather than read as two bytes.
    bool Byte(Cursor& c, uint32_t& byte) {
        const char* start = c.P;
        if (!(Decimal ? ParseDecimal(c, byte) : ParseHex(c, 2, byte, nullptr)) || byte > 255) return false;
        return c.P > start && (c.AtEnd() || *c.P == ' ' || *c.P == '\t');
    }

    // "TIME CANFD CH Rx|Tx ID [name] BRS ESI DLC LENGTH B0 ...": counted and skipped downstream, so
    // only the id, the channel and the data length matter.
    LineResult CanFd(Cursor c, CanFrame& f, std::string& problem) {
        const char* channel;
        size_t channelLength;
        const char* token;
        size_t length;
        // The tests run left to right and each Token call moves the cursor, so their order is that
        // of the fields in the line.
        if (!c.Token(channel, channelLength) || !c.Token(token, length) ||
            !(TokenEquals(token, length, "Rx") || TokenEquals(token, length, "Tx")) ||
            !c.Token(token, length) || !Id(token, length, f)) {
            problem = "bad CANFD line";
            return LineResult::Bad;
        }
        f.Fd = true;
        f.Bus = Bus(channel, channelLength);
        return LineResult::Frame;
    }

    bool Decimal = false;
    bool Relative = false;
    double Sum = 0;
};

}  // namespace

std::unique_ptr<LineParser> MakeAscParser(TextLogReader& reader) {
    return std::make_unique<AscParser>(reader);
}

}  // namespace Readers
}  // namespace Ext
}  // namespace BapDb
