/*
 * Decodes three fixed payload layouts with shifts and masks, either into plain structs or into
 * display texts. Load has to succeed first: it fills the factors that DecodeNumbers multiplies by
 * and the names, units and texts that the text methods hand out. Each text method puts a
 * TextWriter over the caller's FloorTexts, appending strings to its buffer and entries that point
 * into that buffer or into this object, so both must outlive the use of the entries. The List
 * overloads flatten the structs in the order in which the text methods write their entries.
 */
#include "Floors.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace BapDb {
namespace Bench {

namespace {

constexpr uint32_t StatusOp = 4;
const char HexDigits[] = "0123456789ABCDEF";
const char* const Digit[2] = {"0", "1"};

// Little-endian: bytes 34 12 give 0x1234. The result is unsigned, so signed fields cast it to
// int16_t themselves.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Long(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Two's complement in four bits: 0 to 7 stay, 8 to 15 become -8 to -1, so 0xF gives -1.
int32_t SignedNibble(uint8_t nibble) { return nibble >= 8 ? nibble - 16 : nibble; }

// A writer of NUL-terminated texts into the buffer of a FloorTexts.
struct TextWriter {
    // Starts again at the front of the buffer, so a reused FloorTexts loses its earlier texts and
    // entries.
    explicit TextWriter(FloorTexts& t) : T(t), Out(t.Buffer) { T.Count = 0; }
    // The bytes last to first, two digits each: a little-endian value most significant byte first.
    const char* Hex(const uint8_t* bytes, size_t count) {
        const char* text = Out;
        // i stays one above the index, which lets the unsigned counter end at zero without
        // wrapping.
        for (size_t i = count; i > 0; --i) {
            *Out++ = HexDigits[bytes[i - 1] >> 4];
            *Out++ = HexDigits[bytes[i - 1] & 15];
        }
        *Out++ = '\0';
        return text;
    }
    // The nibble indexes the digit table directly, so callers shift or mask it to 0 to 15 first.
    const char* Nibble(uint8_t nibble) {
        const char* text = Out;
        *Out++ = HexDigits[nibble];
        *Out++ = '\0';
        return text;
    }
    const char* Integer(int64_t value) {
        const char* text = Out;
        // to_chars writes no terminator, hence the NUL added after it. 24 characters hold any
        // int64_t, which needs at most 20 with its sign.
        Out = std::to_chars(Out, Out + 24, value).ptr;
        *Out++ = '\0';
        return text;
    }
    // A number's value text: its digits with factor 1, else the physical value as "%f", or "%e" when it is
    // very large or very small.
    const char* Number(int64_t raw, double factor) {
        // Zero has to leave here: its magnitude fails the lower bound below and would be printed
        // in scientific form instead of as "0".
        if (raw == 0 || factor == 1.0) return Integer(raw);
        const char* text = Out;
        const double phys = static_cast<double>(raw) * factor;
        const double magnitude = std::fabs(phys);
        // Raw 25 with factor 0.5 gives "12.500000". The upper bound also keeps the fixed form
        // short enough for the 64 characters allowed.
        const std::chars_format format =
            magnitude > 1e-6 && magnitude < 1e9 ? std::chars_format::fixed : std::chars_format::scientific;
        Out = std::to_chars(Out, Out + 64, phys, format, 6).ptr;
        *Out++ = '\0';
        return text;
    }
    // An enum's text of the code, or the library's text for an unknown code.
    const char* Symbol(const FloorNames& names, uint32_t code) {
        // A known text is returned from names itself and takes no buffer space. An empty slot
        // counts as unknown.
        if (code < names.Texts.size() && !names.Texts[code].empty()) return names.Texts[code].c_str();
        static constexpr char Before[] = "# Unknown code: ";
        const char* text = Out;
        // Leaves out the prefix's NUL so the digits follow it directly. Code 9 becomes "# Unknown
        // code: 9 #", and the three bytes copied last include the terminator.
        std::memcpy(Out, Before, sizeof Before - 1);
        Out = std::to_chars(Out + sizeof Before - 1, Out + 64, code).ptr;
        std::memcpy(Out, " #", 3);
        Out += 3;
        return text;
    }
    // Stores only pointers and does not check MaxEntries. The largest payload here, BitField16,
    // makes 17 entries of the 20.
    void Entry(const FloorNames& names, const char* symbol, const char* hex, const char* value) {
        T.Entries[T.Count++] = {names.Name.c_str(), names.Path.c_str(), names.Unit.c_str(), symbol, hex, value};
    }
    // Needs the two texts set by BitsOf, with the false text at index 0 and the true text at 1.
    // Hex and value share a constant digit, so nothing is written to the buffer.
    void Bit(const FloorNames& names, bool bit) {
        T.Entries[T.Count++] = {names.Name.c_str(), names.Path.c_str(), "", names.Texts[bit].c_str(), Digit[bit],
                                Digit[bit]};
    }
    FloorTexts& T;
    char* Out;
};

// Copies the parameters of the first operation whose code is StatusOp. On false, params keeps what
// it held before.
bool Find(Ext::Database& db, uint32_t lsg, uint32_t fct, std::vector<Ext::ParamInfo>& params) {
    Ext::FctInfo info;
    if (!db.Function(lsg, fct, info)) return false;
    for (const Ext::OpInfo& op : info.Ops) {
        if (op.OpCode != StatusOp) continue;
        params = op.Params;
        return true;
    }
    return false;
}

FloorNames NamesOf(const Ext::ParamInfo& p, const std::string& prefix = "") {
    FloorNames names;
    names.Name = p.Name;
    names.Path = prefix.empty() ? p.Name : prefix + "." + p.Name;
    names.Unit = p.Unit;
    // Without a factor, 1.0 makes Number print the raw integer.
    names.Factor = p.HasFactor ? p.Factor : 1.0;
    if (p.Type == "enum") {
        // One slot per nibble value. A range of 3 to 20 fills slots 3 to 15, and where ranges
        // overlap the first text stays.
        names.Texts.resize(16);
        for (const Ext::ValueText& v : p.Values)
            for (int64_t code = v.Min; code <= v.Max && code < 16; ++code)
                if (names.Texts[code].empty()) names.Texts[code] = v.Text;
    }
    return names;
}

// The bits of a bit field, by bit number (count of them).
bool BitsOf(const Ext::ParamInfo& p, FloorNames* bits, size_t count) {
    size_t found = 0;
    for (const Ext::ValueText& v : p.Values) {
        // Min serves as the bit number and is checked before it indexes the caller's array.
        if (v.Min < 0 || static_cast<size_t>(v.Min) >= count) return false;
        FloorNames& b = bits[v.Min];
        b.Name = v.Name;
        b.Path = p.Name + "." + v.Name;
        b.Texts = {v.FalseText, v.Text};
        ++found;
    }
    return found == count;
}

}  // namespace

bool Floors::Load(Ext::Database& db, uint32_t numbersLsg, uint32_t numbersFct, uint32_t flagsLsg,
                  uint32_t flagsFct, uint32_t frameLsg, uint32_t frameFct, std::string& error) {
    std::vector<Ext::ParamInfo> p;
    // Only the parameter count is compared, not names or types. After a failure, groups loaded
    // earlier stay filled, so the object should not be used.
    if (!Find(db, numbersLsg, numbersFct, p) || p.size() != 6) {
        error = "the Numbers operation is not the floor's layout";
        return false;
    }
    for (size_t i = 0; i < 6; ++i) {
        Numbers[i] = NamesOf(p[i]);
        NumbersFactor[i] = Numbers[i].Factor;
    }
    // The size test must precede BitsOf, which reads p[0].
    if (!Find(db, flagsLsg, flagsFct, p) || p.size() != 1 || !BitsOf(p[0], FlagBits, 16)) {
        error = "the BitField16 operation is not the floor's layout";
        return false;
    }
    Flags = NamesOf(p[0]);
    if (!Find(db, frameLsg, frameFct, p) || p.size() != 8 || !BitsOf(p[7], FrameBits, 4)) {
        error = "the Frame11 operation is not the floor's layout";
        return false;
    }
    for (size_t i = 0; i < 8; ++i) Frame[i] = NamesOf(p[i]);
    return true;
}

bool Floors::DecodeNumbers(const uint8_t* p, size_t n, NumbersValues& v) const {
    if (n < 10) return false;
    v.Speed = Word(p) * NumbersFactor[0];
    // The sign cast comes before scaling: bytes FE FF are -2, not 65534.
    v.Temperature = static_cast<int16_t>(Word(p + 2)) * NumbersFactor[1];
    v.Odometer = Long(p + 4) * NumbersFactor[2];
    v.Gear = (p[8] >> 4) * NumbersFactor[3];
    // One byte carries two values: 0x3F gives gear 3 and trim -1 before scaling.
    v.Trim = SignedNibble(p[8] & 15) * NumbersFactor[4];
    v.Level = p[9] * NumbersFactor[5];
    return true;
}

bool Floors::DecodeBitField16(const uint8_t* p, size_t n, BitField16Values& v) const {
    if (n < 2) return false;
    v.Flags = Word(p);
    // Bit 0 is the lowest bit of the first byte, so bytes 01 80 set bits 0 and 15.
    for (int i = 0; i < 16; ++i) v.Bits[i] = (v.Flags >> i) & 1;
    return true;
}

bool Floors::DecodeFrame11(const uint8_t* p, size_t n, Frame11Values& v) const {
    if (n < 8) return false;
    v.Gear = p[0] >> 4;
    v.Level = p[0] & 15;
    // The scales are constants here, not loaded factors, and Frame11Texts repeats them, so both
    // must change together. Byte 0xF6 is -10 and gives -5.0.
    v.Temperature = static_cast<int8_t>(p[1]) * 0.5;
    v.Pressure = p[2] * 0.5;
    v.Speed = Word(p + 3) * 0.01;
    v.Torque = static_cast<int16_t>(Word(p + 5)) * 0.1;
    v.Drive = p[7] >> 4;
    v.Lamps = p[7] & 15;
    // Lamps of 0101 in binary set LowBeam and Fog.
    v.LowBeam = v.Lamps & 1;
    v.HighBeam = (v.Lamps >> 1) & 1;
    v.Fog = (v.Lamps >> 2) & 1;
    v.Hazard = (v.Lamps >> 3) & 1;
    return true;
}

bool Floors::NumbersTexts(const uint8_t* p, size_t n, FloorTexts& t) const {
    if (n < 10) return false;
    TextWriter w(t);
    // Hex and Number may run in either order as arguments. Each returns the start of its own text,
    // so only their places in the buffer differ.
    w.Entry(Numbers[0], "", w.Hex(p, 2), w.Number(Word(p), NumbersFactor[0]));
    w.Entry(Numbers[1], "", w.Hex(p + 2, 2), w.Number(static_cast<int16_t>(Word(p + 2)), NumbersFactor[1]));
    w.Entry(Numbers[2], "", w.Hex(p + 4, 4), w.Number(Long(p + 4), NumbersFactor[2]));
    w.Entry(Numbers[3], "", w.Nibble(p[8] >> 4), w.Number(p[8] >> 4, NumbersFactor[3]));
    w.Entry(Numbers[4], "", w.Nibble(p[8] & 15), w.Number(SignedNibble(p[8] & 15), NumbersFactor[4]));
    w.Entry(Numbers[5], "", w.Hex(p + 9, 1), w.Number(p[9], NumbersFactor[5]));
    return true;
}

bool Floors::BitField16Texts(const uint8_t* p, size_t n, FloorTexts& t) const {
    if (n < 2) return false;
    TextWriter w(t);
    const uint16_t flags = Word(p);
    w.Entry(Flags, "", w.Hex(p, 2), w.Integer(flags));
    for (int i = 0; i < 16; ++i) w.Bit(FlagBits[i], (flags >> i) & 1);
    return true;
}

bool Floors::Frame11Texts(const uint8_t* p, size_t n, FloorTexts& t) const {
    if (n < 8) return false;
    TextWriter w(t);
    const uint8_t gear = p[0] >> 4, level = p[0] & 15, drive = p[7] >> 4, lamps = p[7] & 15;
    // Only the two enum parameters, this one and Frame[6], get a symbol; the rest pass an empty
    // one.
    w.Entry(Frame[0], w.Symbol(Frame[0], gear), w.Nibble(gear), w.Integer(gear));
    w.Entry(Frame[1], "", w.Nibble(level), w.Integer(level));
    w.Entry(Frame[2], "", w.Hex(p + 1, 1), w.Number(static_cast<int8_t>(p[1]), 0.5));
    w.Entry(Frame[3], "", w.Hex(p + 2, 1), w.Number(p[2], 0.5));
    w.Entry(Frame[4], "", w.Hex(p + 3, 2), w.Number(Word(p + 3), 0.01));
    w.Entry(Frame[5], "", w.Hex(p + 5, 2), w.Number(static_cast<int16_t>(Word(p + 5)), 0.1));
    w.Entry(Frame[6], w.Symbol(Frame[6], drive), w.Nibble(drive), w.Integer(drive));
    w.Entry(Frame[7], "", w.Nibble(lamps), w.Integer(lamps));
    for (int i = 0; i < 4; ++i) w.Bit(FrameBits[i], (lamps >> i) & 1);
    return true;
}

std::vector<double> Floors::List(const NumbersValues& v) {
    return {v.Speed, v.Temperature, v.Odometer, v.Gear, v.Trim, v.Level};
}

std::vector<double> Floors::List(const BitField16Values& v) {
    // The whole word comes first, then 16 values of 0 or 1, giving 17 in all.
    std::vector<double> out{static_cast<double>(v.Flags)};
    for (bool bit : v.Bits) out.push_back(bit);
    return out;
}

std::vector<double> Floors::List(const Frame11Values& v) {
    // Eight parameters, then the four lamp bits; reordering the entries in Frame11Texts requires
    // the same change here.
    return {static_cast<double>(v.Gear),  static_cast<double>(v.Level), v.Temperature, v.Pressure, v.Speed,
            v.Torque, static_cast<double>(v.Drive), static_cast<double>(v.Lamps), static_cast<double>(v.LowBeam),
            static_cast<double>(v.HighBeam), static_cast<double>(v.Fog), static_cast<double>(v.Hazard)};
}

}  // namespace Bench
}  // namespace BapDb
