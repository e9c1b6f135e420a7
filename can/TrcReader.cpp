// PEAK's trace files (.trc): header lines start with ";", ";$FILEVERSION=" names the version (1.0 without
// it), and each message line has the columns its version lays out, with times in milliseconds from the
// start of the trace:
//   1.0  "N) TIME ID DLC DATA"
//   1.1  "N) TIME TYPE ID DLC DATA"             TYPE Rx, Tx, Warng, Error
//   1.3  "N) TIME BUS TYPE ID - DLC DATA"
//   2.0  "N TIME TYPE ID DIR LENGTH DATA"        TYPE DT, FD, FB, FE, BI, RR, ER, ST, EC, EV
//   2.1  "N TIME TYPE BUS ID DIR - DLC DATA"
// Version 2.x may reorder its columns with ";$COLUMNS=" (letters N O T B I d R L l D).
#include <cstring>

#include "ReaderSupport.h"

namespace BapDb {
namespace Ext {
namespace Readers {

namespace {

// Header lines set Version and Columns, and later message lines are read by them, so one parser
// must see the lines in file order. Columns holds one letter per column; Parse walks it alongside
// the tokens of the line.
class TrcParser : public LineParser {
  public:
    // Starting at 1.0 lets a file that names no version be read without any header.
    explicit TrcParser(TextLogReader& reader) : LineParser(reader) { SetVersion(10); }

    LineResult Parse(Cursor c, CanFrame& f, std::string& problem) override {
        c.SkipSpace();
        if (c.AtEnd()) return LineResult::Skip;
        // Header lines are taken before the version test, so they are still read when the current
        // version is unknown.
        if (*c.Pos == ';') return Header(c, problem);
        if (Version == 0) {
            problem = "trc file version " + VersionText + " is not read";
            return LineResult::Bad;
        }
        ClearFrame(f);
        // ClearFrame leaves Id alone, and the id test after the loop would otherwise see the one
        // from an earlier line.
        f.Id = 0;
        Kind kind = Kind::Data;
        bool typed = false, haveId = false;
        uint32_t dlc = 0, count = 0;
        bool haveDlc = false, haveCount = false;
        const char* bus = "1";  // PEAK numbers its channels from 1; a file without a bus column has one
        size_t busLength = 1;
        for (const char column : Columns) {
            const char* t;
            size_t n;
            // The data is many tokens, not one, and its length may depend on several columns. It
            // is read after the loop, and any letters behind D are ignored.
            if (column == 'D') break;
            if (!c.Token(t, n)) {
                problem = "expected the " + std::string(Columns.data(), Columns.size()) + " columns";
                return LineResult::Bad;
            }
            switch (column) {
                case 'N':
                    break;
                case 'O': {
                    Cursor time{t, t + n};
                    double ms;
                    if (!ParseTime(time, ms) || !time.AtEnd()) {
                        problem = "bad time offset";
                        return LineResult::Bad;
                    }
                    // The file counts milliseconds and the frame seconds: 1841.0 becomes 1.841.
                    // The range is tested on the seconds.
                    f.Time = ms / 1000;
                    if (!CheckTime(f.Time, problem)) return LineResult::Bad;
                    f.HasTime = true;
                    break;
                }
                case 'T':
                    typed = true;
                    if (!Type(t, n, f, kind, problem)) return LineResult::Bad;
                    // Leaving at once means that the remaining columns of a status line are not
                    // held to the layout of a message.
                    if (kind == Kind::None) return LineResult::Skip;
                    break;
                case 'B':
                    bus = t;
                    busLength = n;
                    break;
                case 'I':
                    // haveId stays false here, which is accepted further down for an error line
                    // and refused for a data or remote one.
                    if (n == 1 && t[0] == '-') break;  // an error or status line may give no id
                    if (!Id(t, n, f, problem)) return LineResult::Bad;
                    haveId = true;
                    break;
                case 'd':
                    if (TokenEquals(t, n, "Tx"))
                        f.Tx = true;
                    else if (!TokenEquals(t, n, "Rx")) {
                        problem = "expected Rx or Tx";
                        return LineResult::Bad;
                    }
                    break;
                case 'L':
                // L is a DLC code up to 15 and l a count of bytes up to 64. They are kept in
                // separate variables because they turn into a length differently.
                case 'l': {
                    Cursor number{t, t + n};
                    uint32_t value;
                    if (!ParseDecimal(number, value) || !number.AtEnd() ||
                        value > (column == 'L' ? 15 : 64)) {
                        problem = column == 'L' ? "bad DLC" : "bad data length";
                        return LineResult::Bad;
                    }
                    (column == 'L' ? dlc : count) = value;
                    (column == 'L' ? haveDlc : haveCount) = true;
                    break;
                }
                default:
                    break;  // R: reserved
            }
        }
        // Without a type column, this id marks a line to pass over. The test must come before the
        // range check, which would report it as an error.
        if (!typed && f.Id == 0xFFFFFFFFu) return LineResult::Skip;
        // Error lines return before the checks on id, length and data, so they may lack an id.
        // Their length stays 0 from ClearFrame.
        if (kind == Kind::Error) {
            f.Error = true;
            f.Fd = f.Brs = f.Esi = false;
            f.Bus = Bus(bus, busLength);
            return LineResult::Frame;
        }
        if (!haveId) {
            problem = "no CAN id";
            return LineResult::Bad;
        }
        // The width was chosen in Id by the number of digits, so a value such as 0FFF, written
        // with four, is refused here.
        if (!(f.Extended ? f.Id <= 0x1FFFFFFFu : f.Id <= 0x7FFu)) {
            problem = "CAN id out of range";
            return LineResult::Bad;
        }
        // A byte count wins over a DLC. DLC 13 means 32 bytes in an FD frame but 8 in a classic
        // one, where codes above 8 still stand for 8 bytes. With neither column the frame is
        // empty.
        const uint32_t length = haveCount  ? count
                                : !haveDlc ? 0
                                : f.Fd     ? FdDataLength(dlc)
                                           : (dlc > 8 ? 8 : dlc);
        // A DLC cannot lead here, as it is capped at 8 above; a byte count of a classic frame can.
        if (!f.Fd && length > 8) {
            problem = "bad data length";
            return LineResult::Bad;
        }
        f.Bus = Bus(bus, busLength);
        c.SkipSpace();
        // The 1.x type words have no remote kind, so there the text RTR in place of the data
        // tells. The length stays 0 although the line may give one.
        if (kind == Kind::Remote || (c.End - c.Pos >= 3 && std::memcmp(c.Pos, "RTR", 3) == 0)) {
            f.Remote = true;
            return LineResult::Frame;
        }
        for (uint32_t k = 0; k < length; ++k) {
            uint32_t byte;
            size_t digits;
            c.SkipSpace();
            // Each byte needs exactly two digits: "1" is too short, and "1122" written together
            // fails on its third digit. Text after the last expected byte is not looked at.
            if (!ParseHex(c, 2, byte, &digits) || digits != 2) {
                problem = "expected " + std::to_string(length) + " data bytes";
                return LineResult::Bad;
            }
            f.Data[k] = static_cast<uint8_t>(byte);
        }
        // Set only once all bytes are in, so a line refused halfway still has length 0.
        f.Length = static_cast<uint8_t>(length);
        return LineResult::Frame;
    }

  private:
    enum class Kind { Data, Remote, Error, None };  // None: a status or event line, which carries no frame

    // The type column: 2.x's two letters, 1.x's direction or status word.
    bool Type(const char* t, size_t n, CanFrame& f, Kind& kind, std::string& problem) {
        struct Entry {
            const char* Name;
            Kind Of;
            bool Fd, Brs, Esi, Tx;
        };
        // The names of all versions share this table, and a name is accepted whichever version the
        // file has. A new type needs a row here and nothing else, as long as it fits one of the
        // kinds.
        static const Entry Types[] = {
            {"DT", Kind::Data, false, false, false, false},
            {"FD", Kind::Data, true, false, false, false},
            {"FB", Kind::Data, true, true, false, false},
            {"FE", Kind::Data, true, false, true, false},
            {"BI", Kind::Data, true, true, true, false},
            {"RR", Kind::Remote, false, false, false, false},
            {"ER", Kind::Error, false, false, false, false},
            {"ST", Kind::None, false, false, false, false},
            {"EC", Kind::None, false, false, false, false},
            {"EV", Kind::None, false, false, false, false},
            {"Rx", Kind::Data, false, false, false, false},
            {"Tx", Kind::Data, false, false, false, true},
            {"Warng", Kind::None, false, false, false, false},
            {"Error", Kind::Error, false, false, false, false},
        };
        for (const Entry& e : Types) {
            if (TokenEquals(t, n, e.Name)) {
                kind = e.Of;
                f.Fd = e.Fd;
                f.Brs = e.Brs;
                f.Esi = e.Esi;
                // Tx is only switched on, not overwritten like the other flags: when the columns
                // are reordered, the direction may already have been read.
                if (e.Tx) f.Tx = true;
                return true;
            }
        }
        problem = "unknown message type " + std::string(t, n);
        return false;
    }

    // The digit count is the sole sign of the id's width, so leading zeros matter: "0123" is a
    // standard id and "00000123" an extended one, both with value 0x123. The range is left to
    // Parse.
    bool Id(const char* t, size_t n, CanFrame& f, std::string& problem) {
        Cursor id{t, t + n};
        uint32_t value;
        size_t digits;
        if (!ParseHex(id, 8, value, &digits) || !id.AtEnd()) {
            problem = "bad CAN id";
            return false;
        }
        f.Id = value;
        f.Extended = digits > 4;  // PEAK writes 4 digits for an 11-bit id and 8 for a 29-bit one
        return true;
    }

    LineResult Header(Cursor c, std::string& problem) {
        const size_t n = static_cast<size_t>(c.End - c.Pos);
        if (StartsWith(c.Pos, n, ";$FILEVERSION=")) {
            // 14 is the length of ";$FILEVERSION=", just as 10 further down is that of
            // ";$COLUMNS=".
            Cursor v{c.Pos + 14, c.End};
            v.SkipSpace();
            const char* t;
            size_t tn;
            v.Token(t, tn);
            // Kept as written even when unknown, because Parse quotes it when refusing the message
            // lines.
            VersionText.assign(t, tn);
            static const char* const Known[] = {"1.0", "1.1", "1.3", "2.0", "2.1"};
            static const int Numbers[] = {10, 11, 13, 20, 21};
            // Starting from 0 makes an unknown version stick when no entry matches. The header
            // line itself is then only skipped; the message lines after it are what gets refused.
            SetVersion(0);
            for (size_t k = 0; k < 5; ++k)
                if (VersionText == Known[k]) SetVersion(Numbers[k]);
            return LineResult::Skip;
        }
        // The version line has to come first. Under 1.x this line has no effect, and a later
        // version line puts the standard columns back.
        if (StartsWith(c.Pos, n, ";$COLUMNS=") && Version >= 20) {
            std::string columns;
            for (const char* p = c.Pos + 10; p < c.End; ++p) {
                if (*p == ',' || *p == ' ' || *p == '\t') continue;
                if (!std::strchr("NOTBIdRLlD", *p)) {
                    problem = std::string("unknown trc column ") + *p;
                    return LineResult::Bad;
                }
                columns += *p;
            }
            // Only time and type are demanded here. If the id column is missing, each data or
            // remote line is refused later for having no id.
            if (columns.find('O') == std::string::npos || columns.find('T') == std::string::npos) {
                problem = "the trc columns name no time or type";
                return LineResult::Bad;
            }
            // Assigned after all checks, so a refused line leaves the previous layout in force.
            Columns = columns;
        }
        return LineResult::Skip;
    }

    // Version and Columns change together here, so the layout always starts as the standard one of
    // the version. The letters are those that the switch in Parse understands.
    void SetVersion(int version) {
        Version = version;
        switch (version) {
            case 10:
                Columns = "NOILD";
                break;
            case 11:
                Columns = "NOTILD";
                break;
            case 13:
                // R uses up the "-" between id and DLC; without it the dash would be taken for the
                // DLC and the line refused.
                Columns = "NOBTIRLD";
                break;
            case 20:
                // The small l, because this version writes the number of bytes and not a DLC.
                Columns = "NOTIdlD";
                break;
            case 21:
                Columns = "NOTBIdRLD";
                break;
            default:
                Columns.clear();
        }
    }

    int Version = 10;  // major * 10 + minor; 0 for one this reader does not know
    std::string VersionText;
    std::string Columns;
};

}  // namespace

std::unique_ptr<LineParser> MakeTrcParser(TextLogReader& reader) {
    return std::make_unique<TrcParser>(reader);
}

}  // namespace Readers
}  // namespace Ext
}  // namespace BapDb
