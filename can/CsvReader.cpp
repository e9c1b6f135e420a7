// python-can's CSV: a header "timestamp,arbitration_id,extended,remote,error,dlc,data", then one frame per
// line with the data in base64. Columns are found by name, so their order does not matter.
#include <cstring>

#include "ReaderSupport.h"

namespace BapDb {
namespace Ext {
namespace Readers {

namespace {

// The value 0 to 63 of a base64 character, or -1 for one outside the alphabet. The padding sign
// also gives -1, so DecodeBase64 has to stop at it before calling this.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Collects six bits per character and writes a byte whenever eight are held. "ESI=" has the values
// 4, 18 and 8: after two characters 12 bits are held and 0x11 goes out, after three 10 are held
// and 0x22 goes out. The two bits left over are dropped. Missing padding is accepted, and empty
// input gives count 0.
bool DecodeBase64(const char* p, size_t n, uint8_t* out, size_t max, uint8_t& count) {
    count = 0;
    uint32_t bits = 0;
    int held = 0;
    size_t k = 0;
    for (; k < n && p[k] != '='; ++k) {
        const int v = Base64Value(p[k]);
        if (v < 0) return false;
        // Old bits may run off the top of the 32-bit value: at most 12 are still needed at a time,
        // and the cast below keeps the low 8 of the shifted result.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            if (count == max) return false;
            out[count++] = static_cast<uint8_t>(bits >> held);
        }
    }
    // After the first padding sign nothing but more padding may follow.
    for (; k < n; ++k)
        if (p[k] != '=') return false;
    return true;
}

// The order must match ColumnNames, since ReadHeader uses the same number for both. ColumnCount
// stays last because it sizes Index.
enum Column { Timestamp, ArbitrationId, Extended, Remote, Error, Dlc, Data, ColumnCount };
const char* const ColumnNames[] = {"timestamp", "arbitration_id", "extended", "remote", "error", "dlc",
                                   "data"};

// Other spellings, such as "true", and an empty field count as off, not as an error.
bool Flag(const char* p, size_t n) { return (n == 1 && p[0] == '1') || TokenEquals(p, n, "True"); }

// The first line that is not empty must be the header; it fills Index, and the lines after it are
// read through Index. A refused header leaves HaveHeader false, so the next line is tried as a
// header in turn.
class CsvParser : public LineParser {
  public:
    explicit CsvParser(TextLogReader& reader) : LineParser(reader) {}

    LineResult Parse(Cursor c, CanFrame& f, std::string& problem) override {
        if (c.AtEnd()) return LineResult::Skip;
        const char* fields[16];
        size_t lengths[16];
        size_t count = 0;
        const char* start = c.Pos;
        // The loop also visits End, which closes the last field. Empty fields count: "a,,b" gives
        // three with lengths 1, 0 and 1. The fields point into the line, and quotes have no
        // special meaning.
        for (const char* p = c.Pos;; ++p) {
            if (p == c.End || *p == ',') {
                if (count == 16) {
                    problem = "too many fields";
                    return LineResult::Bad;
                }
                fields[count] = start;
                lengths[count++] = static_cast<size_t>(p - start);
                start = p + 1;
                if (p == c.End) break;
            }
        }
        if (!HaveHeader) return ReadHeader(fields, lengths, count, problem);
        // An equal count guarantees that each position in Index refers to a field filled in for
        // this line.
        if (count != Fields) {
            problem = "expected " + std::to_string(Fields) + " fields";
            return LineResult::Bad;
        }
        ClearFrame(f);
        Cursor t{fields[Index[Timestamp]], fields[Index[Timestamp]] + lengths[Index[Timestamp]]};
        if (!ParseTime(t, f.Time) || !t.AtEnd()) {
            problem = "bad timestamp";
            return LineResult::Bad;
        }
        if (!CheckTime(f.Time, problem)) return LineResult::Bad;
        f.HasTime = true;
        Cursor id{fields[Index[ArbitrationId]], fields[Index[ArbitrationId]] + lengths[Index[ArbitrationId]]};
        uint32_t value;
        // At least one character must follow the prefix. A bare "0x" is therefore tried as
        // decimal, which reads the 0, stops at the x and is refused.
        const bool hex = id.End - id.Pos > 2 && id.Pos[0] == '0' && (id.Pos[1] == 'x' || id.Pos[1] == 'X');
        if (hex) id.Pos += 2;
        if (!(hex ? ParseHex(id, 8, value, nullptr) : ParseDecimal(id, value)) || !id.AtEnd() ||
            value > 0x1FFFFFFF) {
            problem = "bad arbitration_id";
            return LineResult::Bad;
        }
        f.Id = value;
        if (Index[Extended] >= 0) f.Extended = Flag(fields[Index[Extended]], lengths[Index[Extended]]);
        // An id above 11 bits cannot be a standard one, so it overrules a missing or unset
        // extended column.
        if (!f.Extended && value > 0x7FF) f.Extended = true;
        if (Index[Remote] >= 0) f.Remote = Flag(fields[Index[Remote]], lengths[Index[Remote]]);
        if (Index[Error] >= 0) f.Error = Flag(fields[Index[Error]], lengths[Index[Error]]);
        // The frame length comes from the decoded data; the dlc column is not consulted.
        if (!DecodeBase64(fields[Index[Data]], lengths[Index[Data]], f.Data, 64, f.Length)) {
            problem = "bad base64 data";
            return LineResult::Bad;
        }
        // This must precede the next line: a remote frame drops its data, and the length would
        // then no longer show whether it was more than 8.
        f.Fd = f.Length > 8;
        if (f.Remote) f.Length = 0;
        f.Bus = Bus("0", 1);
        return LineResult::Frame;
    }

  private:
    LineResult ReadHeader(const char* const* fields, const size_t* lengths, size_t count,
                          std::string& problem) {
        // 0 is a valid position, so absent columns need -1. Resetting here also clears what a
        // refused header left behind. When a name occurs twice, the later column wins.
        for (int& i : Index) i = -1;
        for (size_t k = 0; k < count; ++k)
            for (int col = 0; col < ColumnCount; ++col)
                if (TokenEquals(fields[k], lengths[k], ColumnNames[col])) Index[col] = static_cast<int>(k);
        if (Index[Timestamp] < 0 || Index[ArbitrationId] < 0 || Index[Data] < 0) {
            problem = "not a python-can CSV header (timestamp,arbitration_id,...,data)";
            return LineResult::Bad;
        }
        HaveHeader = true;
        Fields = count;
        return LineResult::Skip;
    }

    bool HaveHeader = false;
    size_t Fields = 0;
    // Positions by Column, meaningful once HaveHeader is set.
    int Index[ColumnCount] = {};
};

}  // namespace

std::unique_ptr<LineParser> MakeCsvParser(TextLogReader& reader) {
    return std::make_unique<CsvParser>(reader);
}

}  // namespace Readers
}  // namespace Ext
}  // namespace BapDb
