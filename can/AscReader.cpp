// The ASCII log: a header block ("date ...", "base hex  timestamps absolute", "Begin Triggerblock ..."),
// then one event per line, "TIME CH ID[x] Rx|Tx d DLC B0 ..." for a frame. Events other than frames
// (statistics, status, markers) carry no frame and are skipped.
#include <cstring>
#include <optional>

#include "ReaderSupport.h"

namespace BapDb {
namespace Ext {
namespace Readers {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class AscParser : public LineParser {
  public:
    explicit AscParser(TextLogReader& reader) : LineParser(reader) {}

    LineResult Parse(Cursor c, CanFrame& f, std::string& problem) override {
        c.SkipSpace();
        if (c.AtEnd()) return LineResult::Skip;
        if (!IsDigit(*c.Pos)) return Header(c, problem);
        ClearFrame(f);
        double t;
        if (!ParseTime(c, t)) {
            problem = "bad time stamp";
            return LineResult::Bad;
        }
        if (!CheckTime(t, problem)) return LineResult::Bad;
        if (Relative) {
            if (!CheckTime(Sum + t, problem)) {
                problem = "the relative times add up to 1e12 s or more";
                return LineResult::Bad;
            }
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
        // A word that is no id is a channel event such as "Statistic:".
        if (const auto done = IdWord(token, length, channel, channelLength, LineResult::Skip, f, problem))
            return *done;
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
        const bool hasDlc = ParseHex(c, 1, dlc, nullptr);
        if (token[0] == 'r') {
            f.Remote = true;
            return LineResult::Frame;
        }
        if (!hasDlc) {
            problem = "bad DLC";
            return LineResult::Bad;
        }
        // A classic frame whose DLC is 9 to 15 carries 8 bytes.
        const uint32_t count = dlc > 8 ? 8 : dlc;
        if (!Bytes(c, count, f, problem)) return LineResult::Bad;
        return LineResult::Frame;  // what follows (Length = ..., BitCount = ...) is not needed
    }

  private:
    LineResult Header(Cursor c, std::string& problem) {
        const char* token;
        size_t length;
        c.Token(token, length);
        if (TokenEquals(token, length, "base")) {
            const char* value;
            size_t valueLength;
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

    enum class IdResult { Id, NotAnId, OutOfRange };

    // An id in the log's base, "x" after it for 29 bits. A word that is no number is some other event.
    IdResult Id(const char* token, size_t length, CanFrame& f, std::string& problem) {
        if (length > 1 && (token[length - 1] == 'x' || token[length - 1] == 'X')) {
            f.Extended = true;
            --length;
        }
        uint64_t id = 0;
        for (size_t k = 0; k < length; ++k) {
            const int digit = Decimal ? (IsDigit(token[k]) ? token[k] - '0' : -1) : HexValue(token[k]);
            if (digit < 0) return IdResult::NotAnId;
            if (id <= 0xFFFFFFFFu) id = id * (Decimal ? 10 : 16) + static_cast<uint64_t>(digit);
        }
        if (id > (f.Extended ? 0x1FFFFFFFu : 0x7FFu)) {
            problem = "CAN id out of range";
            return IdResult::OutOfRange;
        }
        f.Id = static_cast<uint32_t>(id);
        return IdResult::Id;
    }

    // The word where a frame's id stands, in classic and CAN FD lines alike. Nothing when it is an id (f
    // then holds it); otherwise what the line is: an error frame on the channel, notAnId for a word that
    // is no number, or bad for an id out of range.
    std::optional<LineResult> IdWord(const char* token, size_t length, const char* channel,
                                     size_t channelLength, LineResult notAnId, CanFrame& f,
                                     std::string& problem) {
        if (TokenEquals(token, length, "ErrorFrame")) {
            f.Error = true;
            f.Id = 0;
            f.Bus = Bus(channel, channelLength);
            return LineResult::Frame;
        }
        switch (Id(token, length, f, problem)) {
            case IdResult::Id:
                return std::nullopt;
            case IdResult::NotAnId:
                if (notAnId == LineResult::Bad) problem = "bad CAN id";
                return notAnId;
            case IdResult::OutOfRange:
                break;
        }
        return LineResult::Bad;
    }

    bool Byte(Cursor& c, uint32_t& byte) {
        const char* start = c.Pos;
        if (!(Decimal ? ParseDecimal(c, byte) : ParseHex(c, 2, byte, nullptr)) || byte > 255) return false;
        return c.Pos > start && (c.AtEnd() || *c.Pos == ' ' || *c.Pos == '\t');
    }

    bool Bytes(Cursor& c, uint32_t count, CanFrame& f, std::string& problem) {
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t byte;
            c.SkipSpace();
            if (!Byte(c, byte)) {
                problem = "expected " + std::to_string(count) + " data bytes";
                return false;
            }
            f.Data[k] = static_cast<uint8_t>(byte);
        }
        f.Length = static_cast<uint8_t>(count);
        return true;
    }

    // "TIME CANFD CH Rx|Tx ID [NAME] BRS ESI DLC LENGTH B0 ... DURATION BITS FLAGS CRC ..." or
    // "TIME CANFD CH Rx|Tx ErrorFrame ...". LENGTH is decimal in either base. FLAGS tells a CAN FD frame
    // (0x1000) from a classic one the line carries, and a remote frame (0x10); without them the frame is
    // CAN FD, or remote when its DLC asks for bytes the line does not give.
    LineResult CanFd(Cursor c, CanFrame& f, std::string& problem) {
        const char* channel;
        size_t channelLength;
        const char* token;
        size_t length;
        if (!c.Token(channel, channelLength) || !c.Token(token, length) ||
            !(TokenEquals(token, length, "Rx") || TokenEquals(token, length, "Tx"))) {
            problem = "bad CANFD line";
            return LineResult::Bad;
        }
        f.Tx = TokenEquals(token, length, "Tx");
        if (!c.Token(token, length)) {
            problem = "bad CANFD line";
            return LineResult::Bad;
        }
        if (const auto done = IdWord(token, length, channel, channelLength, LineResult::Bad, f, problem))
            return *done;
        // BRS and ESI are single digits, which no symbolic name is.
        const char* brs;
        size_t brsLength;
        const char* esi;
        size_t esiLength;
        uint32_t dlc, count;
        bool ok = c.Token(brs, brsLength);
        if (ok && !(brsLength == 1 && IsDigit(brs[0]))) ok = c.Token(brs, brsLength);
        ok = ok && brsLength == 1 && IsDigit(brs[0]) && c.Token(esi, esiLength) && esiLength == 1 &&
             IsDigit(esi[0]);
        if (ok) {
            c.SkipSpace();
            ok = ParseHex(c, 1, dlc, nullptr);
        }
        if (ok) {
            c.SkipSpace();
            ok = ParseDecimal(c, count) && count <= 64;
        }
        if (!ok) {
            problem = "bad CANFD line: expected BRS, ESI, DLC and data length";
            return LineResult::Bad;
        }
        f.Brs = brs[0] == '1';
        f.Esi = esi[0] == '1';
        if (!Bytes(c, count, f, problem)) return LineResult::Bad;
        // DURATION BITS FLAGS: the flags are the third word after the data.
        uint32_t flags = 0x1000;
        bool hasFlags = false;
        const char* word;
        size_t wordLength;
        for (int k = 0; k < 3 && c.Token(word, wordLength); ++k) {
            if (k < 2) continue;
            Cursor flagCursor{word, word + wordLength};
            hasFlags = ParseHex(flagCursor, 8, flags, nullptr) && flagCursor.AtEnd();
            if (!hasFlags) flags = 0x1000;
        }
        f.Fd = (flags & 0x1000) != 0;
        f.Remote = hasFlags ? (flags & 0x10) != 0 : (count == 0 && dlc > 0);
        if (f.Remote) {
            f.Length = 0;
            f.Fd = false;  // CAN FD has no remote frames: this is a classic one
        } else if (!f.Fd && count > 8) {
            problem = "bad CANFD line: a classic frame of " + std::to_string(count) + " bytes";
            return LineResult::Bad;
        }
        if (!f.Fd) f.Brs = f.Esi = false;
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
