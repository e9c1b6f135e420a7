// candump's two text formats: the log format (-L) and the screen format, with or without "(time)".
#include <cstring>

#include "ReaderSupport.h"

namespace BapDb {
namespace Ext {
namespace Readers {

namespace {

constexpr uint32_t ErrorFlag = 0x20000000;  // SocketCAN's error-frame bit, as candump prints it
constexpr uint32_t MaxExtendedId = 0x1FFFFFFF;
constexpr uint32_t MaxStandardId = 0x7FF;

// Hex pairs without separators, at most max bytes.
bool ParsePackedBytes(Cursor& c, uint8_t* out, size_t max, uint8_t& count) {
    // Stops at the first character that is not a hex digit and leaves the cursor there, so no
    // digits at all is a valid count of 0.
    count = 0;
    int high;
    while (c.Pos < c.End && (high = HexValue(*c.Pos)) >= 0) {
        const int low = c.Pos + 1 < c.End ? HexValue(c.Pos[1]) : -1;
        // "1A2" fails here: after 1A the 2 has no partner. A pair beyond max fails too, before
        // anything is written past out.
        if (low < 0 || count == max) return false;
        out[count++] = static_cast<uint8_t>((high << 4) | low);
        c.Pos += 2;
    }
    return true;
}

// candump prints 3 digits for an 11-bit id and 8 for a 29-bit one (whose error bit marks an error frame).
bool SetId(CanFrame& f, uint32_t id, size_t digits, std::string& problem) {
    // The number of digits decides, not the value: 001 is a standard id and 00000001 an extended
    // one.
    f.Extended = digits > 3;
    // 20000004 becomes an error frame with id 4. The flag has to be removed before the range
    // check, which it would fail.
    if (f.Extended && (id & ErrorFlag)) {
        f.Error = true;
        id &= MaxExtendedId;
    }
    // With three digits 7FF is the highest id accepted, and 800 is refused.
    if (id > (f.Extended ? MaxExtendedId : MaxStandardId)) {
        problem = "CAN id out of range";
        return false;
    }
    f.Id = id;
    return true;
}

// The interface name both candump forms give before the id; it becomes the bus once the line has parsed.
bool TakeInterface(Cursor& c, const char*& name, size_t& length, std::string& problem) {
    if (c.Token(name, length)) return true;
    problem = "no interface name";
    return false;
}

// Reads one line of the form "(time) interface id#data", with an optional T or R at the end. It
// keeps no state between lines, unlike the screen parser.
class CandumpLogParser : public LineParser {
  public:
    explicit CandumpLogParser(TextLogReader& reader) : LineParser(reader) {}

    LineResult Parse(Cursor c, CanFrame& f, std::string& problem) override {
        c.SkipSpace();
        if (c.AtEnd()) return LineResult::Skip;
        // The caller may pass the same frame again, and flags such as Tx and Remote are only ever
        // set to true below.
        ClearFrame(f);
        if (!c.Take('(') || !ParseTime(c, f.Time) || !c.Take(')')) {
            problem = "expected \"(time) interface id#data\"";
            return LineResult::Bad;
        }
        if (!CheckTime(f.Time, problem)) return LineResult::Bad;
        f.HasTime = true;
        const char* name;
        size_t nameLength;
        if (!TakeInterface(c, name, nameLength, problem)) return LineResult::Bad;
        c.SkipSpace();
        uint32_t id;
        size_t digits;
        // digits goes on to SetId, which needs the width as written and not just the value.
        if (!ParseHex(c, 8, id, &digits) || !c.Take('#')) {
            problem = "expected id#data";
            return LineResult::Bad;
        }
        if (!SetId(f, id, digits, problem)) return LineResult::Bad;
        if (c.Take('#')) {
            // CAN FD: one hex digit of flags, then up to 64 bytes.
            if (c.AtEnd() || HexValue(*c.Pos) < 0) {
                problem = "no flags after ##";
                return LineResult::Bad;
            }
            // 123##1AABB has flags 1, which sets Brs, followed by the data bytes AA and BB.
            const int flags = HexValue(*c.Pos++);
            f.Fd = true;
            f.Brs = (flags & 1) != 0;  // SocketCAN's CANFD_BRS and CANFD_ESI
            f.Esi = (flags & 2) != 0;
            if (!ParsePackedBytes(c, f.Data, 64, f.Length)) {
                problem = "bad CAN FD data";
                return LineResult::Bad;
            }
        } else if (c.Take('R')) {
            f.Remote = true;  // a remote frame's DLC ("#R5") names no data bytes
            if (!c.AtEnd() && HexValue(*c.Pos) >= 0) ++c.Pos;
        } else {
            // "123#" is a valid frame without data.
            if (!ParsePackedBytes(c, f.Data, 8, f.Length)) {
                problem = "bad data bytes (hex pairs, at most 8)";
                return LineResult::Bad;
            }
            // "_D": the DLC of a frame whose code is above 8 while it carries 8 bytes.
            if (c.Take('_') && (c.AtEnd() || HexValue(*c.Pos++) < 0)) {
                problem = "bad DLC after _";
                return LineResult::Bad;
            }
        }
        const char* rest;
        size_t restLength;
        // Data that stops early shows up here as well: 123#11ZZ yields the byte 11 and then the
        // stray token ZZ.
        if (c.Token(rest, restLength)) {
            if (TokenEquals(rest, restLength, "T"))
                f.Tx = true;
            else if (!TokenEquals(rest, restLength, "R")) {
                problem = "unexpected text after the frame";
                return LineResult::Bad;
            }
            if (c.Token(rest, restLength)) {
                problem = "unexpected text after the frame";
                return LineResult::Bad;
            }
        }
        // The name is passed on only at this point, so a line refused above does not use up a bus
        // number.
        f.Bus = Bus(name, nameLength);
        return LineResult::Frame;
    }
};

// Reads one line of candump's screen output. With Deltas set it adds up the gaps, so each line
// must be parsed once and in log order.
class CandumpScreenParser : public LineParser {
  public:
    CandumpScreenParser(TextLogReader& reader, bool deltas) : LineParser(reader), Deltas(deltas) {}

    LineResult Parse(Cursor c, CanFrame& f, std::string& problem) override {
        c.SkipSpace();
        if (c.AtEnd()) return LineResult::Skip;
        ClearFrame(f);
        // The time is optional in this format, so both fields need a value for a line that has
        // none.
        f.HasTime = false;
        f.Time = 0;
        if (c.Take('(')) {
            double t;
            if (!ParseTime(c, t) || !c.Take(')')) {
                problem = "bad time stamp";
                return LineResult::Bad;
            }
            if (!CheckTime(t, problem)) return LineResult::Bad;
            // The sum is tested before it is stored, so a refused gap leaves Sum unchanged.
            if (Deltas && !CheckTime(Sum + t, problem)) {
                problem = "the gaps add up to 1e12 s or more";
                return LineResult::Bad;
            }
            if (Deltas) {
                // Gaps 0, 0.010, 0.002 give the times 0, 0.010, 0.012. This happens before the
                // rest of the line is read, so a line that turns out bad still counts and later
                // times stay right.
                Sum += t;
                t = Sum;
            }
            f.Time = t;
            f.HasTime = true;
        }
        const char* name;
        size_t nameLength;
        if (!TakeInterface(c, name, nameLength, problem)) return LineResult::Bad;
        // -x puts direction and flags ("TX - -") between the interface and the id.
        const char* token;
        size_t length;
        // Holds the last token seen before "[length]". In "can0 TX - - 123 [2] 11 22" it passes
        // over TX and the dashes and ends on 123.
        const char* idToken = nullptr;
        size_t idLength = 0;
        while (true) {
            if (!c.Token(token, length)) {
                problem = "no [length]";
                return LineResult::Bad;
            }
            if (token[0] == '[' && token[length - 1] == ']') break;
            if (TokenEquals(token, length, "TX")) f.Tx = true;
            idToken = token;
            idLength = length;
        }
        // "[length]" came directly after the interface name.
        if (!idToken) {
            problem = "no CAN id";
            return LineResult::Bad;
        }
        Cursor idCursor{idToken, idToken + idLength};
        uint32_t id;
        size_t digits;
        // The whole token must be hex digits, so a word that merely begins with some is refused.
        if (!ParseHex(idCursor, 8, id, &digits) || !idCursor.AtEnd()) {
            problem = "bad CAN id";
            return LineResult::Bad;
        }
        if (!SetId(f, id, digits, problem)) return LineResult::Bad;
        // "[8]" for CAN, "[08]" (two digits) for CAN FD.
        Cursor lengthCursor{token + 1, token + length - 1};
        uint32_t count;
        if (!ParseDecimal(lengthCursor, count) || !lengthCursor.AtEnd() || count > 64) {
            problem = "bad [length]";
            return LineResult::Bad;
        }
        // length counts the brackets too: "[08]" is 4 characters and so CAN FD, "[8]" is 3 and so
        // classic CAN.
        f.Fd = length - 2 == 2;
        // A classic frame carries at most 8 bytes, so "[9]" is refused although it is below 64.
        if (!f.Fd && count > 8) {
            problem = "bad [length]";
            return LineResult::Bad;
        }
        c.SkipSpace();
        // The remaining length is checked first so that memcmp cannot read past the end of the
        // line. A remote frame has no data bytes to parse, whatever its brackets say.
        if (c.End - c.Pos >= 6 && std::memcmp(c.Pos, "remote", 6) == 0) {
            f.Remote = true;
        } else {
            // Exactly count bytes are read and the rest of the line is ignored, such as the ASCII
            // column candump adds with -a.
            for (uint32_t k = 0; k < count; ++k) {
                uint32_t byte;
                size_t n;
                c.SkipSpace();
                if (!ParseHex(c, 2, byte, &n) || n != 2) {
                    problem = "expected " + std::to_string(count) + " data bytes";
                    return LineResult::Bad;
                }
                f.Data[k] = static_cast<uint8_t>(byte);
            }
            f.Length = static_cast<uint8_t>(count);
        }
        f.Bus = Bus(name, nameLength);
        return LineResult::Frame;
    }

  private:
    bool Deltas;
    // Seconds from the start of the log to the latest gap added; used only with Deltas.
    double Sum = 0;
};

}  // namespace

// The parser classes are local to this source, so other code creates them through these two
// functions and sees only LineParser.
std::unique_ptr<LineParser> MakeCandumpLogParser(TextLogReader& reader) {
    return std::make_unique<CandumpLogParser>(reader);
}
// deltas is true for times that are gaps to the previous frame and false for times to be used as
// they stand.
std::unique_ptr<LineParser> MakeCandumpScreenParser(TextLogReader& reader, bool deltas) {
    return std::make_unique<CandumpScreenParser>(reader, deltas);
}

}  // namespace Readers
}  // namespace Ext
}  // namespace BapDb
