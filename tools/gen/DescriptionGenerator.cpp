/*
 * Builds a random but repeatable model of LSGs with their functions and parameters, then writes it
 * as XML catalogs, a software configuration and a list of sample payloads. MakeLsg draws each
 * model from its own seed and also encodes a status payload for each function, so descriptions and
 * bytes come from the same Param trees. Write makes all models first, then renders each in one of
 * two catalog dialects and collects the payloads last. The order of parameters in a function is
 * the order of their bytes, and nibble parameters must come in adjacent pairs for that encoding to
 * work.
 */
#include "DescriptionGenerator.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>

namespace BapDb {

namespace {

// splitmix64: tiny, fast and the same on every platform (std distributions are not).
class Random {
  public:
    explicit Random(uint64_t seed) : State(seed) {}
    // An additional draw shifts all values drawn later from the same object, so adding one in the
    // middle of a Make function changes the rest of that LSG's description.
    uint64_t Next() {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes the remainder, so 0 to n - 1. For n = 0 it returns 0 without drawing, which leaves the
    // sequence where it was.
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
    // Both ends are included: Between(2, 12) is 2 + Below(11). The full 32-bit range would wrap hi
    // - lo + 1 to 0 and give lo each time.
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    bool Percent(uint32_t p) { return Below(100) < p; }

  private:
    uint64_t State;
};

// Derives a seed from a pair of numbers, so that each LSG and each payload has a sequence of its
// own and does not depend on how many others are made. The multiplication binds tighter than the
// exclusive or. The result is the first output of a throwaway Random.
uint64_t Mix(uint64_t a, uint64_t b) { return Random(a * 0x100000001B3ull ^ (b + 0x51ED27)).Next(); }

// Decides which branch the payload writer and both catalog writers take for a parameter; a new
// kind needs a case in WriteSample, FBlockType and LcuParam.
enum class Kind { Number, Enum, String, BitField, Record, ArrayHeader, Array };

// The values index Bases, so both lists must keep the same order.
enum Basis { UByte, UWord, ULong, SByte, SWord, SLong, UNibble, SNibble };
// Bytes is the encoded size and counts for types without Nibble. LCU has one type name for both
// signs, so there the sign shows only in a negative RangeMin.
struct BasisInfo {
    const char* FBlockTag;
    const char* LcuType;
    uint32_t Bytes;
    bool Nibble;
    bool Signed;
};
const BasisInfo Bases[] = {
    {"TUByte", "Byte", 1, false, false},    {"TUWord", "Word", 2, false, false},
    {"TULong", "Long", 4, false, false},    {"TSByte", "Byte", 1, false, true},
    {"TSWord", "Word", 2, false, true},     {"TSLong", "Long", 4, false, true},
    {"TUNibble", "Nibble", 1, true, false}, {"TSNibble", "Nibble", 1, true, true},
};

// FBlock writes exponent and step, LCU the factor itself.
struct ScaleInfo {
    int Exponent;
    int Step;
    const char* Factor;
    // The same factor as a number: Step times 10 to the power of Exponent, so 25 and -2 give 0.25.
    // It scales the raw limits.
    double Value;
};
// Index 0 must stay the factor 1, as MakeNumber picks it apart from the others; the showcase
// functions choose 1 and 2 by index. A new row is picked at random only if the upper bound 5 in
// MakeNumber is raised too.
const ScaleInfo Scales[] = {{0, 1, "1", 1.0},       {-1, 1, "0.1", 0.1},   {-1, 5, "0.5", 0.5},
                            {-2, 25, "0.25", 0.25}, {-2, 5, "0.05", 0.05}, {1, 1, "10", 10.0}};

struct UnitInfo {
    const char* Ref;
    const char* Name;
    const char* LcuId;
};
// The showcase functions refer to km/h, C and km by their positions 1, 2 and 6, so new units
// belong at the end. Each entry is also written as a UnitDef into the FBlock catalogs.
const UnitInfo Units[] = {
    {"U_NONE", "not defined", "unit_none"},
    {"U_KMH", "km/h", "unit_km_h"},
    {"U_C", "C", "unit_C"},
    {"U_V", "V", "unit_V"},
    {"U_A", "A", "unit_A"},
    {"U_RPM", "1/min", "unit_1_min"},
    {"U_KM", "km", "unit_km"},
    {"U_MS", "ms", "unit_ms"},
    {"U_S", "s", "unit_s"},
    {"U_BAR", "bar", "unit_bar"},
    {"U_DB", "dB", "unit_dB"},
    {"U_L100KM", "1/100km", "unit_l_100km"},
    {"U_MIN", "min", "unit_min"},
    {"U_HZ", "Hz", "unit_Hz"},
    {"U_M", "m", "unit_m"},
};
constexpr uint32_t UnitCount = sizeof Units / sizeof Units[0];

const char* const Nouns[] = {
    "Volume",  "Temperature", "Seat",    "Window",   "Mirror",  "Light",   "Door",       "Fan",
    "Speed",   "Range",       "Battery", "Charge",   "Route",   "Track",   "Station",    "Phone",
    "Contact", "Message",     "Climate", "Display",  "Sensor",  "Camera",  "Wiper",      "Horn",
    "Lock",    "Trunk",       "Roof",    "Heater",   "Pump",    "Valve",   "Tyre",       "Pressure",
    "Fuel",    "Oil",         "Brake",   "Steering", "Lane",    "Parking", "Cruise",     "Media",
    "Clock",   "Calendar",    "Profile", "Sound",    "Ambient", "Compass", "Navigation", "Traffic"};
const char* const Suffixes[] = {"State", "Mode", "Level", "Setting", "Info", "Control", "Value", "Config"};
const char* const Words[] = {
    "Off",    "On",      "Auto",     "Low",    "Medium", "High",     "Left",    "Right",  "Front",
    "Rear",   "Open",    "Closed",   "Init",   "Ready",  "Busy",     "Standby", "Active", "Inactive",
    "Eco",    "Comfort", "Sport",    "Normal", "Manual", "Timer",    "Day",     "Night",  "Up",
    "Down",   "Locked",  "Unlocked", "Valid",  "Cold",   "Warm",     "Hot",     "Slow",   "Fast",
    "Single", "Double",  "Idle",     "Armed",  "Muted",  "Charging", "Full",    "Empty",  "Heating"};
const char* const ParamWords[] = {"Value", "Level",   "Current", "Target",   "Offset",  "Minimum",  "Maximum",
                                  "Count", "Voltage", "Amps",    "Distance", "Time",    "Delay",    "Angle",
                                  "Rate",  "Limit",   "Step",    "Index",    "Reading", "Setpoint", "Gain",
                                  "Total", "Remain",  "Average", "Peak",     "Ratio",   "Duration"};
constexpr uint32_t WordCount = sizeof Words / sizeof Words[0];

template <size_t N>
const char* Pick(Random& rng, const char* const (&list)[N]) {
    return list[rng.Below(N)];
}

// Names unique within one scope (function, record), as hosts address parameters by name.
class NameScope {
  public:
    // A name already taken gets the first free number from 2 up: Value, Value2, Value3. Numbered
    // names are stored as well, so a later base of Value2 becomes Value22.
    std::string Make(const std::string& base) {
        std::string name = base;
        for (uint32_t k = 2; !Used.insert(name).second; ++k) name = base + std::to_string(k);
        return name;
    }

  private:
    std::set<std::string> Used;
};

struct EnumValue {
    uint32_t Min;
    uint32_t Max;
    std::string Text;
};

struct Bit {
    uint32_t First;
    uint32_t Last;
    std::string True;
    std::string False;
};

// One node of the description tree, at the top level of a function or nested in Fields. Type
// counts for numbers, enums and bit fields, Scale and Unit for numbers, Values for enums, Bits for
// bit fields, MaxSize for strings, ElementName and NMax for arrays; the others keep their
// defaults. The order within Fields is the byte order of the payload.
struct Param {
    Kind K = Kind::Number;
    std::string Name;
    Basis Type = UByte;
    uint32_t Scale = 0;
    uint32_t Unit = 0;
    std::vector<EnumValue> Values;
    uint32_t MaxSize = 0;
    std::vector<Bit> Bits;
    std::vector<Param> Fields;  // record fields, header fields, array element fields
    std::string ElementName;    // array: name of the element record (FBlock)
    uint32_t NMax = 0;
    uint8_t Ops = 0;  // bit n: the parameter sits on OpCode n
};

// The values index the class name tables of LcuCatalog and SwConfigFunction.
enum FctClassCode { ClassProperty = 0, ClassArray = 1, ClassMethod = 2, ClassCache = 3 };

// Params must be complete and their Ops bound before StatusSample is made, since the sample takes
// just the parameters bound to OpCode 4.
struct Function {
    uint32_t Id = 0;
    std::string Name;
    FctClassCode Class = ClassProperty;
    bool ByteSequence = false;  // transmit interface declares a byte sequence (segmented transport)
    bool Settable = false;
    bool SetGet = false;
    std::vector<Param> Params;
    // Elements in the sample payload, not the upper limit, which is NMax of the array parameter.
    uint32_t ArrayElements = 0;
    std::vector<uint8_t> StatusSample;  // payload of OpCode 4 (Status, or Result of a method)
};

// Version holds the BAP major and minor version, then those of the LSG, the order used by
// VersionNames and the BAP_Config payload.
struct Lsg {
    uint32_t Index = 0;
    uint32_t Id = 0;
    std::string Name;
    bool FLsg = false;
    bool Lcu = false;
    uint32_t Version[4] = {};
    std::string ReqMsg;
    std::string RspMsg;
    uint32_t ExtId = 0;
    std::vector<Function> Fcts;  // user functions in id order; the standard ones are implicit
};

// --- description model ---------------------------------------------------------------------------

Param MakeNumber(Random& rng, const std::string& name, Basis type) {
    Param p;
    p.K = Kind::Number;
    p.Name = name;
    p.Type = type;
    // Just over half of the numbers are unscaled; the rest take one of the five other factors. The
    // second draw happens only then.
    p.Scale = rng.Percent(55) ? 0 : rng.Between(1, 5);
    p.Unit = rng.Below(UnitCount);
    return p;
}

// Repeats in the table act as weights: UByte and UWord come 3 times in 11, SWord twice, the others
// once. Nibble types are left out, because one of them alone would fill half a byte.
Basis RandomByteBasis(Random& rng) {
    static const Basis weighted[] = {UByte, UByte, UByte, UWord, UWord, UWord,
                                     ULong, SByte, SWord, SWord, SLong};
    return weighted[rng.Below(sizeof weighted / sizeof weighted[0])];
}

std::vector<EnumValue> MakeEnumValues(Random& rng, uint32_t maxCode, uint32_t count, bool reserved) {
    std::vector<EnumValue> values;
    // Consecutive words from a random start, wrapping at the end of the list. With at most 12
    // values and 45 words no text occurs twice.
    uint32_t start = rng.Below(WordCount);
    for (uint32_t k = 0; k < count; ++k) values.push_back({k, k, Words[(start + k) % WordCount]});
    // Covers all codes above the described ones with one entry: 5 values in a byte give 5..255.
    // When count is maxCode + 1 nothing is left to reserve.
    if (reserved && count <= maxCode) values.push_back({count, maxCode, "reserved"});
    return values;
}

Param MakeEnum(Random& rng, const std::string& name, Basis type) {
    Param p;
    p.K = Kind::Enum;
    p.Name = name;
    p.Type = type;
    uint32_t maxCode = type == UNibble ? 15 : type == UWord ? 65535 : 255;
    uint32_t count = std::min<uint32_t>(rng.Between(2, 12), maxCode + 1);
    p.Values = MakeEnumValues(rng, maxCode, count, rng.Percent(50));
    return p;
}

Param MakeString(Random& rng, const std::string& name) {
    Param p;
    p.K = Kind::String;
    p.Name = name;
    static const uint32_t sizes[] = {8, 16, 24, 32, 64, 100};
    p.MaxSize = sizes[rng.Below(6)];
    return p;
}

Param MakeBitField(Random& rng, const std::string& name, Basis type, uint32_t described) {
    Param p;
    p.K = Kind::BitField;
    p.Name = name;
    p.Type = type;
    uint32_t width = type == UNibble ? 4 : Bases[type].Bytes * 8;
    std::vector<uint32_t> bits;
    for (uint32_t b = 0; b < width; ++b) bits.push_back(b);
    // Shuffles all positions and keeps the first ones, so that the chosen bits are distinct
    // without retrying. A position may be swapped with itself; leaving that out would exclude some
    // orders.
    for (uint32_t b = width; b > 1; --b) std::swap(bits[b - 1], bits[rng.Below(b)]);
    // The request may exceed the width, such as 12 bits in a byte, and is cut to it. Sorting
    // afterwards restores ascending positions, which the range step below relies on.
    bits.resize(std::min(described, width));
    std::sort(bits.begin(), bits.end());
    for (uint32_t b : bits) {
        std::string word = Pick(rng, Nouns);
        p.Bits.push_back({b, b, word + " active", word + " inactive"});
    }
    // A range of bits sharing one meaning, as catalogs write "4..5".
    if (p.Bits.size() >= 2 && p.Bits.back().First == width - 1 &&
        p.Bits[p.Bits.size() - 2].First == width - 2) {
        // The lower of the two top bits takes over the range and keeps its own texts. All 16 bits
        // of a word thus give 15 entries, the last one 14..15.
        p.Bits[p.Bits.size() - 2].Last = width - 1;
        p.Bits.pop_back();
    }
    return p;
}

// A scalar or string field; nibbles come in pairs so that every parameter starts on a byte.
void AddScalars(Random& rng, NameScope& scope, std::vector<Param>& out, uint32_t count, bool allowString) {
    for (uint32_t k = 0; k < count; ++k) {
        // Half of the picks are numbers, 22 in 100 enums, 10 nibble pairs and 10 bit fields; the
        // last 8 are a string or, without allowString, a bit field. A nibble pair adds two
        // parameters for one count, so out can grow by up to twice count.
        uint32_t pick = rng.Below(100);
        if (pick < 50) {
            out.push_back(MakeNumber(rng, scope.Make(Pick(rng, ParamWords)), RandomByteBasis(rng)));
        } else if (pick < 72) {
            out.push_back(MakeEnum(rng, scope.Make(std::string(Pick(rng, Nouns)) + "State"),
                                   rng.Percent(90) ? UByte : UWord));
        } else if (pick < 82) {
            out.push_back(
                MakeNumber(rng, scope.Make(Pick(rng, ParamWords)), rng.Percent(50) ? UNibble : SNibble));
            if (rng.Percent(50)) {
                out.push_back(MakeEnum(rng, scope.Make(std::string(Pick(rng, Nouns)) + "Mode"), UNibble));
            } else {
                out.push_back(MakeNumber(rng, scope.Make(Pick(rng, ParamWords)), UNibble));
            }
        } else if (pick < 92 || !allowString) {
            out.push_back(MakeBitField(rng, scope.Make(std::string(Pick(rng, Nouns)) + "Flags"), UByte,
                                       rng.Between(3, 8)));
        } else {
            out.push_back(MakeString(rng, scope.Make(std::string(Pick(rng, Nouns)) + "Name")));
            // One string per call is the limit; later picks of 92 and above become bit fields.
            allowString = false;
        }
    }
}

// Describes the three bytes ahead of the elements: mode and record address share one, then come
// start and element count. elementFields must not be empty, since address 1 refers to its first
// field. WriteSample encodes these fields by hand, so a change here needs the same change there.
Param MakeArrayHeader(const std::vector<Param>& elementFields) {
    Param h;
    h.K = Kind::ArrayHeader;
    h.Name = "ArrayHeader";
    Param mode;
    mode.K = Kind::Number;
    mode.Name = "Mode";
    mode.Type = UNibble;
    Param address;
    address.K = Kind::Enum;
    address.Name = "RecordAddress";
    address.Type = UNibble;
    // Address 0 transmits every field, address 1 the first one; the rest is reserved.
    std::string all;
    for (const Param& f : elementFields) all += (all.empty() ? "" : ",") + f.Name;
    address.Values.push_back({0, 0, all});
    address.Values.push_back({1, 1, elementFields.front().Name});
    address.Values.push_back({2, 15, "reserved"});
    Param start;
    start.K = Kind::Number;
    start.Name = "Start";
    start.Type = UByte;
    Param elements = start;
    elements.Name = "Elements";
    h.Fields = {mode, address, start, elements};
    return h;
}

Param MakeArray(const std::string& name, const std::string& elementName, std::vector<Param> fields,
                uint32_t nmax) {
    Param a;
    a.K = Kind::Array;
    a.Name = name;
    a.ElementName = elementName;
    a.Fields = std::move(fields);
    a.NMax = nmax;
    return a;
}

// Overwrites the masks of the parameters present so far and leaves nested fields at 0, as their
// parent speaks for them. Parameters added later are on no OpCode until bound, so this comes after
// the last one.
void BindAll(Function& f, uint8_t ops) {
    for (Param& p : f.Params) p.Ops = ops;
}

constexpr uint8_t Op(uint32_t n) { return static_cast<uint8_t>(1u << n); }

// Property functions carry their parameters on Status and HeartbeatStatus, and on Set (SetGet) when the
// host may change them.
void BindProperty(Function& f) {
    // Starts at 0x18; Set adds 0x01 and SetGet 0x04, so a function with both has 0x1D.
    uint8_t ops = Op(3) | Op(4);
    if (f.Settable) ops |= Op(0);
    if (f.SetGet) ops |= Op(2);
    BindAll(f, ops);
}

// Expects f.Name to be set, as several branches name their main parameter after it. One draw picks
// the shape: 30 in 100 are plain scalars, 18 an enum, 8 a string, 14 a bit field, 12 a record, 9
// an array and 9 a method.
void MakeRandomFunction(Random& rng, Function& f) {
    NameScope scope;
    uint32_t pick = rng.Below(100);
    f.Settable = rng.Percent(60);
    // SetGet needs Settable, so about 15 in 100 functions have it. Arrays and methods bind their
    // OpCodes without either flag.
    f.SetGet = f.Settable && rng.Percent(25);
    if (pick < 30) {
        AddScalars(rng, scope, f.Params, rng.Between(1, 4), false);
        BindProperty(f);
    } else if (pick < 48) {
        f.Params.push_back(MakeEnum(rng, scope.Make(f.Name), rng.Percent(85) ? UByte : UWord));
        if (rng.Percent(40)) AddScalars(rng, scope, f.Params, 1, false);
        BindProperty(f);
    } else if (pick < 56) {
        f.ByteSequence = true;
        f.Params.push_back(MakeString(rng, scope.Make(f.Name)));
        BindProperty(f);
    } else if (pick < 70) {
        f.Params.push_back(
            MakeBitField(rng, scope.Make(f.Name), rng.Percent(70) ? UByte : UWord, rng.Between(3, 12)));
        if (rng.Percent(30)) AddScalars(rng, scope, f.Params, 1, false);
        BindProperty(f);
    } else if (pick < 82) {
        Param r;
        r.K = Kind::Record;
        r.Name = scope.Make(f.Name);
        // A record opens its own scope, so a field may share its name with the record itself.
        NameScope fields;
        AddScalars(rng, fields, r.Fields, rng.Between(2, 5), true);
        // A record is sent as a byte sequence as soon as one field is a string; it then has no
        // fixed length.
        for (const Param& field : r.Fields) f.ByteSequence = f.ByteSequence || field.K == Kind::String;
        f.Params.push_back(r);
        BindProperty(f);
    } else if (pick < 91) {
        f.Class = ClassArray;
        f.ByteSequence = true;
        NameScope fields;
        std::vector<Param> element;
        AddScalars(rng, fields, element, rng.Between(2, 4), true);
        f.Params.push_back(MakeArrayHeader(element));
        f.Params.push_back(MakeArray(scope.Make(f.Name + "List"), "Entry", element, rng.Between(10, 100)));
        // Stays below the smallest NMax of 10, so the sample fits the declared array.
        f.ArrayElements = rng.Between(1, 8);
        BindAll(f, Op(0) | Op(4));
    } else {
        f.Class = ClassMethod;
        AddScalars(rng, scope, f.Params, rng.Between(1, 2), false);
        BindAll(f, Op(0));
        // Marks where the results begin. Start parameters are bound already, and the loop gives
        // just the later ones Processing and Result, so the status sample of a method holds its
        // results and no start parameter.
        size_t results = f.Params.size();
        f.Params.push_back(MakeEnum(rng, scope.Make("Result"), UByte));
        if (rng.Percent(50)) AddScalars(rng, scope, f.Params, 1, false);
        for (size_t k = results; k < f.Params.size(); ++k) f.Params[k].Ops = Op(3) | Op(4);
    }
}

// The four payloads every benchmark decodes, on the first four user functions of every LSG.
void MakeShowcaseFunction(uint32_t slot, Function& f) {
    NameScope scope;
    // Seeded by the slot alone, so that these functions are described alike in each LSG whatever
    // the generator's seed; the sample bytes still depend on it.
    Random rng(slot + 1);
    f.Settable = true;
    switch (slot) {
        case 0: {
            f.Name = "Numbers";
            Param speed = MakeNumber(rng, "Speed", UWord);
            speed.Scale = 1;
            speed.Unit = 1;
            Param temperature = MakeNumber(rng, "Temperature", SWord);
            temperature.Scale = 2;
            temperature.Unit = 2;
            Param odometer = MakeNumber(rng, "Odometer", ULong);
            odometer.Unit = 6;
            Param gear = MakeNumber(rng, "Gear", UNibble);
            Param trim = MakeNumber(rng, "Trim", SNibble);
            Param level = MakeNumber(rng, "Level", UByte);
            // Encodes to 10 bytes: 2 + 2 + 4 + 1 + 1, as Gear and Trim share a byte. Those two
            // must stay next to each other.
            f.Params = {speed, temperature, odometer, gear, trim, level};
            break;
        }
        case 1:
            f.Name = "Flags";
            f.Params = {MakeBitField(rng, "Flags", UWord, 16)};
            break;
        case 2:
            f.Name = "Text";
            f.ByteSequence = true;
            f.Params = {MakeString(rng, "Text")};
            f.Params[0].MaxSize = 64;
            break;
        default: {
            f.Name = "List";
            f.Class = ClassArray;
            f.ByteSequence = true;
            Param id = MakeNumber(rng, "Id", UWord);
            id.Scale = 0;
            Param state = MakeEnum(rng, "State", UByte);
            Param value = MakeNumber(rng, "Value", SWord);
            value.Scale = 1;
            value.Unit = 2;
            Param label = MakeString(rng, "Label");
            label.MaxSize = 16;
            std::vector<Param> element = {id, state, value, label};
            f.Params = {MakeArrayHeader(element), MakeArray("List", "Entry", element, 100)};
            f.ArrayElements = CDescriptionGenerator::ShowcaseArrayElements;
            BindAll(f, Op(0) | Op(4));
            // Arrays are bound already; BindProperty after the switch would replace that with the
            // masks of a property.
            return;
        }
    }
    BindProperty(f);
}

// --- sample payloads -----------------------------------------------------------------------------

class PayloadWriter {
  public:
    // The first nibble opens a new byte and fills its upper half, the second fills the lower: 4
    // then 0 gives 0x40. Le does not look at Pending, so a byte written between the two would
    // receive the second nibble.
    void Nibble(uint32_t v) {
        if (!Pending) {
            Bytes.push_back(static_cast<uint8_t>((v & 0xF) << 4));
        } else {
            Bytes.back() |= static_cast<uint8_t>(v & 0xF);
        }
        Pending = !Pending;
    }
    // Low byte first: 0x1234 in 2 bytes is 34 12. Higher bytes of v are dropped, which WriteSample
    // uses to cut a 64-bit draw to size.
    void Le(uint64_t v, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) Bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    std::vector<uint8_t> Bytes;
    bool Pending = false;
};

const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789";

// Appends the bytes of one parameter and calls itself for nested fields. It passes 0 as
// stringLength there, which lets the length be drawn, so only a top-level string takes a fixed
// one.
void WriteSample(Random& rng, const Param& p, PayloadWriter& out, uint32_t arrayElements,
                 uint32_t stringLength) {
    switch (p.K) {
        case Kind::Number:
        case Kind::BitField:
            if (Bases[p.Type].Nibble) {
                out.Nibble(rng.Below(16));
            } else {
                // All bits are random, so a bit field can also have bits set that the catalog does
                // not describe.
                out.Le(rng.Next(), Bases[p.Type].Bytes);
            }
            break;
        case Kind::Enum: {
            // A described code, most of the time.
            const EnumValue& v = p.Values[rng.Below(static_cast<uint32_t>(p.Values.size()))];
            // Draws evenly over the entry but no further than 1000 codes past Min: a reserved
            // entry 5..65535 yields 5 to 1005.
            uint32_t code = v.Min + rng.Below(std::min<uint32_t>(v.Max - v.Min, 1000) + 1);
            if (Bases[p.Type].Nibble) {
                out.Nibble(code);
            } else {
                out.Le(code, Bases[p.Type].Bytes);
            }
            break;
        }
        case Kind::String: {
            uint32_t n = stringLength ? stringLength : rng.Between(1, std::min<uint32_t>(p.MaxSize, 24));
            // The length byte counts the characters and not itself, so 24 characters take 25
            // bytes.
            out.Le(n, 1);
            for (uint32_t k = 0; k < n; ++k)
                out.Bytes.push_back(static_cast<uint8_t>(Letters[rng.Below(sizeof Letters - 1)]));
            break;
        }
        case Kind::Record:
            for (const Param& f : p.Fields) WriteSample(rng, f, out, arrayElements, 0);
            break;
        case Kind::ArrayHeader:
            out.Nibble(0x4);  // element positions transmitted, 8-bit indices
            out.Nibble(0);    // record address 0: every field
            out.Le(0, 1);
            // The count has one byte, so a sample can hold up to 255 elements.
            out.Le(arrayElements, 1);
            break;
        case Kind::Array:
            for (uint32_t i = 0; i < arrayElements; ++i) {
                // The position byte that the header's mode announces; without it a decoder would
                // read the fields one byte off.
                out.Le(i, 1);
                for (const Param& f : p.Fields) WriteSample(rng, f, out, arrayElements, 0);
            }
            break;
    }
}

// Encodes the parameters of one OpCode in their declared order from a fresh sequence, so the same
// seed gives the same bytes each time. A function with no parameter on that OpCode gives an empty
// payload.
std::vector<uint8_t> OpSample(const Function& f, uint32_t opCode, uint64_t seed, uint32_t stringLength) {
    Random rng(seed);
    PayloadWriter out;
    for (const Param& p : f.Params) {
        if (p.Ops & Op(opCode)) WriteSample(rng, p, out, f.ArrayElements, stringLength);
    }
    return out.Bytes;
}

std::vector<uint8_t> FunctionListSample(const Lsg& lsg) {
    std::vector<uint8_t> bytes(8, 0);
    // Bit 7 of byte 0 stands for function 0: ids 1 to 3 give 0x70 there, id 16 gives 0x80 in byte
    // 2. Eight bytes hold ids up to 63; a higher one would write past the end.
    auto set = [&](uint32_t id) { bytes[id / 8] |= static_cast<uint8_t>(0x80u >> (id % 8)); };
    set(1);
    set(2);
    set(3);
    for (const Function& f : lsg.Fcts) set(f.Id);
    return bytes;
}

// Status of BAP_Config, of the function list and of every property function, in id order; a function
// whose transmit interface is a byte sequence sends its length first.
std::vector<uint8_t> StatusAllSample(const Lsg& lsg) {
    // The first 12 bytes have a fixed layout: four of version, eight of function list. The
    // StatusSample of each property function must exist by now, as it is copied and not encoded
    // again.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(lsg.Version[0]), static_cast<uint8_t>(lsg.Version[1]),
                                  static_cast<uint8_t>(lsg.Version[2]), static_cast<uint8_t>(lsg.Version[3])};
    std::vector<uint8_t> list = FunctionListSample(lsg);
    bytes.insert(bytes.end(), list.begin(), list.end());
    std::vector<const Function*> ordered;
    for (const Function& f : lsg.Fcts) {
        if (f.Class == ClassProperty) ordered.push_back(&f);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const Function* a, const Function* b) { return a->Id < b->Id; });
    for (const Function* f : ordered) {
        if (f->ByteSequence) {
            // Low byte first: the 25 bytes of Text give 19 00.
            bytes.push_back(static_cast<uint8_t>(f->StatusSample.size()));
            bytes.push_back(static_cast<uint8_t>(f->StatusSample.size() >> 8));
        }
        bytes.insert(bytes.end(), f->StatusSample.begin(), f->StatusSample.end());
    }
    return bytes;
}

// --- XML text ------------------------------------------------------------------------------------

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", v);
    return text;
}

std::string Num(double v) {
    char text[40];
    // Ten significant digits are just enough for 4294967295 and hide the rounding noise of a
    // product such as 32767 * 0.1, written as 3276.7.
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// Raw limits by size and sign: SNibble is -8 to 7, SByte -128 to 127, UWord 0 to 65535. Doubles
// hold the 32-bit limits exactly. Callers multiply by the scale factor themselves.
void RawRange(const Param& p, double& lo, double& hi) {
    const BasisInfo& b = Bases[p.Type];
    double span = b.Nibble ? 16.0 : b.Bytes == 4 ? 4294967296.0 : b.Bytes == 2 ? 65536.0 : 256.0;
    lo = b.Signed ? -span / 2 : 0.0;
    hi = b.Signed ? span / 2 - 1 : span - 1;
}

class Xml {
  public:
    // Indents by two spaces per level. The text goes in unchanged, so angle brackets or ampersands
    // within a name would have to be escaped by the caller; the built-in word lists have none.
    void Line(int depth, const std::string& text) {
        Out.append(static_cast<size_t>(depth) * 2, ' ');
        Out += text;
        Out += '\n';
    }
    std::string Out;
};

// OpCode names for the LCU catalog, indexed by op, which must be below 8. Classes other than array
// and method use the property names. The binding functions set OpCodes 0, 2, 3 and 4 and no
// others, so the rest of each row is not reached from there.
const char* OpNameFor(FctClassCode cls, uint32_t op) {
    static const char* const property[] = {"Set",    "Get",       "SetGet", "HeartbeatStatus",
                                           "Status", "StatusAck", "Ack",    "Error"};
    static const char* const array[] = {"SetArray", "GetArray", "SetGetArray", "ChangedArray", "StatusArray",
                                        "",         "",         "Error"};
    static const char* const method[] = {"Start", "Abort", "StartResult", "Processing", "Result",
                                         "",      "",      "Error"};
    return cls == ClassArray ? array[op] : cls == ClassMethod ? method[op] : property[op];
}

// Element names of the same OpCodes for the FBlock catalog; the rows must stay in step with
// OpNameFor.
const char* OpTypeTagFor(FctClassCode cls, uint32_t op) {
    static const char* const property[] = {
        "PCmdSet",       "PCmdGet",          "PCmdSetGet", "PReportHeartbeatStatus",
        "PReportStatus", "PReportStatusAck", "PCmdAck",    "PReportError"};
    static const char* const array[] = {"PCmdSetArray",
                                        "PCmdGetArray",
                                        "PCmdSetGetArray",
                                        "PReportChangedArray",
                                        "PReportStatusArray",
                                        "",
                                        "",
                                        "PReportError"};
    static const char* const method[] = {
        "MCmdStart", "MCmdAbort", "MCmdStartResult", "MReportProcessing", "MReportResult",
        "",          "",          "MReportError"};
    return cls == ClassArray ? array[op] : cls == ClassMethod ? method[op] : property[op];
}

// FBlock type element of a parameter (the content of ...ParamType, TRecordFieldType or TArrayElementType).
void FBlockType(Xml& x, int d, const Param& p) {
    // Leaves the parameter's own name and OpCodes to the caller, so it can call itself for record
    // fields and array elements.
    switch (p.K) {
        case Kind::Number: {
            double lo, hi;
            RawRange(p, lo, hi);
            const ScaleInfo& s = Scales[p.Scale];
            x.Line(d, "<TNumber>");
            x.Line(d + 1, std::string("<BasisDataType><") + Bases[p.Type].FBlockTag + "/></BasisDataType>");
            x.Line(d + 1, "<Exponent>" + std::to_string(s.Exponent) + "</Exponent>");
            // The limits are scaled and the step is not: an unsigned byte with factor 0.5 runs
            // from 0 to 127.5 with Step 5 and Exponent -1.
            x.Line(d + 1, "<RangeMin>" + Num(lo * s.Value) + "</RangeMin><RangeMax>" + Num(hi * s.Value) +
                              "</RangeMax><Step>" + std::to_string(s.Step) + "</Step>");
            x.Line(d + 1, std::string("<Unit UnitRef=\"") + Units[p.Unit].Ref + "\"/>");
            x.Line(d, "</TNumber>");
            break;
        }
        case Kind::Enum:
            x.Line(d, "<TEnum>");
            x.Line(d + 1, std::string("<BasisDataType><") + Bases[p.Type].FBlockTag + "/></BasisDataType>");
            for (const EnumValue& v : p.Values) {
                // A range has a decimal start and a hexadecimal end, such as 12..0xFF.
                std::string code =
                    v.Min == v.Max ? std::to_string(v.Min) : std::to_string(v.Min) + ".." + Hex(v.Max);
                x.Line(d + 1, "<TEnumValue Code=\"" + code + "\">" + v.Text + "</TEnumValue>");
            }
            x.Line(d, "</TEnum>");
            break;
        case Kind::String:
            x.Line(d, "<TString MaxSize=\"" + std::to_string(p.MaxSize) + "\"/>");
            break;
        case Kind::BitField:
            x.Line(d, "<TBitField>");
            x.Line(d + 1, std::string("<BasisDataType><") + Bases[p.Type].FBlockTag + "/></BasisDataType>");
            for (const Bit& b : p.Bits) {
                std::string pos = b.First == b.Last ? std::to_string(b.First)
                                                    : std::to_string(b.First) + ".." + std::to_string(b.Last);
                x.Line(d + 1, "<TBoolField BitPos=\"" + pos + "\"><BitTrueDesc>" + b.True +
                                  "</BitTrueDesc><BitFalseDesc>" + b.False + "</BitFalseDesc></TBoolField>");
            }
            x.Line(d, "</TBitField>");
            break;
        case Kind::Record:
        case Kind::ArrayHeader:
            x.Line(d, "<TRecord>");
            for (const Param& f : p.Fields) {
                x.Line(d + 1, "<TRecordField>");
                x.Line(d + 2, "<TRecordFieldName>" + f.Name + "</TRecordFieldName>");
                x.Line(d + 2, "<TRecordFieldType>");
                FBlockType(x, d + 3, f);
                x.Line(d + 2, "</TRecordFieldType>");
                x.Line(d + 1, "</TRecordField>");
            }
            x.Line(d, "</TRecord>");
            break;
        case Kind::Array: {
            x.Line(d, "<TArray NMax=\"" + std::to_string(p.NMax) + "\">");
            x.Line(d + 1, "<TArrayName>" + p.ElementName + "</TArrayName>");
            x.Line(d + 1, "<TArrayElementType>");
            // Array elements are written as a record, so a temporary one is wrapped around the
            // fields; its name is not written.
            Param element;
            element.K = Kind::Record;
            element.Fields = p.Fields;
            FBlockType(x, d + 2, element);
            x.Line(d + 1, "</TArrayElementType>");
            x.Line(d, "</TArray>");
            break;
        }
    }
}

// positions holds for each OpCode how many parameters up to and including this one sit on it, so
// the value is the position counted from 1. The caller has to raise the counts first.
void FBlockParam(Xml& x, int d, const Function& f, const Param& p, const std::vector<uint32_t>& positions) {
    const char* prefix = f.Class == ClassArray ? "PA" : f.Class == ClassMethod ? "MU" : "PU";
    x.Line(d, std::string("<") + prefix + "Param>");
    x.Line(d + 1, "<ParamName>" + p.Name + "</ParamName>");
    x.Line(d + 1, std::string("<") + prefix + "ParamType>");
    FBlockType(x, d + 2, p);
    x.Line(d + 1, std::string("</") + prefix + "ParamType>");
    x.Line(d + 1, std::string("<") + prefix + "ParamOPType>");
    for (uint32_t op = 0; op < 8; ++op) {
        if (!(p.Ops & Op(op))) continue;
        std::string tag = OpTypeTagFor(f.Class, op);
        x.Line(d + 2,
               "<" + tag + "><ParamPos>" + std::to_string(positions[op]) + "</ParamPos></" + tag + ">");
    }
    x.Line(d + 1, std::string("</") + prefix + "ParamOPType>");
    x.Line(d, std::string("</") + prefix + "Param>");
}

// f is null for nested fields: they get no OpCode elements, as the outermost parameter carries
// these. Each case opens the Parameter element and the shared line at the end closes it, so a new
// case must open one too.
void LcuParam(Xml& x, int d, const Function* f, const Param& p) {
    switch (p.K) {
        case Kind::Number: {
            double lo, hi;
            RawRange(p, lo, hi);
            const ScaleInfo& s = Scales[p.Scale];
            x.Line(d, "<Parameter xsi:type=\"NumberPAR\" Name=\"" + p.Name + "\">");
            x.Line(d + 1, "<RangeMin>" + Num(lo * s.Value) + "</RangeMin><RangeMax>" + Num(hi * s.Value) +
                              "</RangeMax><Step>" + s.Factor + "</Step>");
            x.Line(d + 1, std::string("<BaseDataType>") + Bases[p.Type].LcuType + "</BaseDataType><Unit>" +
                              Units[p.Unit].LcuId + "</Unit>");
            break;
        }
        case Kind::Enum:
            x.Line(d, "<Parameter xsi:type=\"EnumPAR\" Name=\"" + p.Name + "\">");
            x.Line(d + 1, std::string("<BaseDataType>") + Bases[p.Type].LcuType + "</BaseDataType>");
            for (const EnumValue& v : p.Values) {
                std::string code =
                    v.Min == v.Max ? std::to_string(v.Min) : std::to_string(v.Min) + ".." + Hex(v.Max);
                x.Line(d + 1, "<EnumValue Code=\"" + code + "\">" + v.Text + "</EnumValue>");
            }
            break;
        case Kind::String:
            x.Line(d, "<Parameter xsi:type=\"StringPAR\" Name=\"" + p.Name + "\">");
            x.Line(d + 1, "<Length>" + std::to_string(p.MaxSize) + "</Length>");
            break;
        case Kind::BitField:
            x.Line(d, "<Parameter xsi:type=\"BitfieldPAR\" Name=\"" + p.Name + "\">");
            x.Line(d + 1, std::string("<BaseDataType>") + Bases[p.Type].LcuType + "</BaseDataType>");
            for (const Bit& b : p.Bits) {
                std::string pos = b.First == b.Last ? std::to_string(b.First)
                                                    : std::to_string(b.First) + ".." + std::to_string(b.Last);
                x.Line(d + 1, "<Boolfield BitPosition=\"" + pos + "\"><TrueDescription>" + b.True +
                                  "</TrueDescription><FalseDescription>" + b.False +
                                  "</FalseDescription></Boolfield>");
            }
            break;
        case Kind::Record:
            x.Line(d, "<Parameter xsi:type=\"RecordPAR\" Name=\"" + p.Name + "\">");
            for (const Param& field : p.Fields) LcuParam(x, d + 1, nullptr, field);
            break;
        case Kind::ArrayHeader:
            // Type tells header and data apart from an ordinary record, as all three are
            // RecordPAR.
            x.Line(d, "<Parameter xsi:type=\"RecordPAR\" Name=\"" + p.Name + "\" Type=\"ArrayHeader\">");
            for (const Param& field : p.Fields) LcuParam(x, d + 1, nullptr, field);
            break;
        case Kind::Array:
            x.Line(d, "<Parameter xsi:type=\"RecordPAR\" Name=\"" + p.Name + "\" Type=\"ArrayData\">");
            x.Line(d + 1, "<Count>" + std::to_string(p.NMax) + "</Count>");
            for (const Param& field : p.Fields) LcuParam(x, d + 1, nullptr, field);
            break;
    }
    if (f) {
        for (uint32_t op = 0; op < 8; ++op) {
            if (p.Ops & Op(op))
                x.Line(d + 1, std::string("<OpCode>") + OpNameFor(f->Class, op) + "</OpCode>");
        }
    }
    x.Line(d, "</Parameter>");
}

// Same order as Lsg::Version; both catalogs write one BAP_Config parameter for each.
const char* const VersionNames[] = {"BAP_Version_major", "BAP_Version_minor", "LSG_Version_major",
                                    "LSG_Version_minor"};

// Renders one LSG as a complete document in memory. Functions 1 to 3 are written by hand, as they
// are not in Fcts; of these only BAP_Config has parameters.
std::string FBlockCatalog(const Lsg& lsg) {
    Xml x;
    x.Line(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    x.Line(0, "<!-- Generated function catalog (FBlock dialect) of " + lsg.Name + " -->");
    x.Line(0, "<FunctionCatalog>");
    x.Line(1, "<Definition>");
    for (const UnitInfo& u : Units) {
        x.Line(2, std::string("<UnitDef UnitID=\"") + u.Ref + "\"><UnitDefName>" + u.Name +
                      "</UnitDefName></UnitDef>");
    }
    x.Line(1, "</Definition>");
    x.Line(1, "<FBlock>");
    x.Line(2, "<FBlockID>" + Hex(lsg.Id) + "</FBlockID>");
    x.Line(2, "<FBlockName>" + lsg.Name + "</FBlockName>");
    x.Line(2, "<Function><FunctionID>1</FunctionID></Function>");
    x.Line(2, "<Function>");
    x.Line(3, "<FunctionID>2</FunctionID>");
    x.Line(3, "<FunctionName>BAP_Config</FunctionName>");
    x.Line(3, "<FunctionClass><Property><PUnclassified>");
    for (uint32_t k = 0; k < 4; ++k) {
        x.Line(4, "<PUParam>");
        x.Line(5, std::string("<ParamName>") + VersionNames[k] + "</ParamName>");
        x.Line(5, "<PUParamType><TNumber><BasisDataType><TUByte/></BasisDataType><Exponent>0</Exponent>");
        // Minimum and maximum are both the actual version, so the catalog states which version it
        // describes.
        x.Line(6, "<RangeMin>" + std::to_string(lsg.Version[k]) + "</RangeMin><RangeMax>" +
                      std::to_string(lsg.Version[k]) +
                      "</RangeMax><Step>1</Step><Unit UnitRef=\"U_NONE\"/></TNumber></PUParamType>");
        x.Line(5, "<PUParamOPType><PReportStatus><ParamPos>" + std::to_string(k + 1) +
                      "</ParamPos></PReportStatus></PUParamOPType>");
        x.Line(4, "</PUParam>");
    }
    x.Line(3, "</PUnclassified></Property></FunctionClass>");
    x.Line(2, "</Function>");
    x.Line(2, "<Function><FunctionID>3</FunctionID></Function>");
    for (const Function& f : lsg.Fcts) {
        x.Line(2, "<Function>");
        x.Line(3, "<FunctionID>" + std::to_string(f.Id) + "</FunctionID>");
        x.Line(3, "<FunctionName>" + f.Name + "</FunctionName>");
        const char* classTag = f.Class == ClassMethod ? "Method" : "Property";
        const char* subTag = f.Class == ClassArray    ? "PArray"
                             : f.Class == ClassMethod ? "MUnclassified"
                                                      : "PUnclassified";
        x.Line(3, std::string("<FunctionClass><") + classTag + "><" + subTag + ">");
        // Counted anew for each function and apart for each OpCode. A method with one start
        // parameter and one result has both at position 1, the first on Start, the second on
        // Processing and Result.
        std::vector<uint32_t> positions(8, 0);
        for (const Param& p : f.Params) {
            for (uint32_t op = 0; op < 8; ++op) positions[op] += (p.Ops & Op(op)) ? 1 : 0;
            FBlockParam(x, 4, f, p, positions);
        }
        x.Line(3, std::string("</") + subTag + "></" + classTag + "></FunctionClass>");
        x.Line(2, "</Function>");
    }
    x.Line(1, "</FBlock>");
    x.Line(0, "</FunctionCatalog>");
    return x.Out;
}

// Renders the same model as FBlockCatalog in the other dialect. Parameters name the OpCodes they
// sit on but get no positions, so only their order in the text tells the layout.
std::string LcuCatalog(const Lsg& lsg) {
    static const char* const classNames[] = {"Property", "Array", "Method", "Cache"};
    Xml x;
    x.Line(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    x.Line(0, "<!-- Generated function catalog (LCU dialect) of " + lsg.Name + " -->");
    x.Line(0, "<LCU ID=\"" + Hex(lsg.Id) + "\" Name=\"" + lsg.Name +
                  "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");
    x.Line(1, "<Function ID=\"1\" Name=\"GetAll\" Type=\"Cache\"/>");
    x.Line(1, "<Function ID=\"2\" Name=\"BAP_Config\" Type=\"Property\">");
    for (uint32_t k = 0; k < 4; ++k) {
        x.Line(2, std::string("<Parameter xsi:type=\"NumberPAR\" Name=\"") + VersionNames[k] + "\">");
        x.Line(3, "<RangeMin>" + std::to_string(lsg.Version[k]) + "</RangeMin><RangeMax>" +
                      std::to_string(lsg.Version[k]) +
                      "</RangeMax><Step>1</Step><BaseDataType>Byte</BaseDataType>");
        x.Line(3, "<OpCode>Status</OpCode>");
        x.Line(2, "</Parameter>");
    }
    x.Line(1, "</Function>");
    x.Line(1, "<Function ID=\"3\" Name=\"FunctionList\" Type=\"Property\"/>");
    for (const Function& f : lsg.Fcts) {
        x.Line(1, "<Function ID=\"" + std::to_string(f.Id) + "\" Name=\"" + f.Name + "\" Type=\"" +
                      classNames[f.Class] + "\">");
        for (const Param& p : f.Params) LcuParam(x, 2, &f, p);
        x.Line(1, "</Function>");
    }
    x.Line(0, "</LCU>");
    return x.Out;
}

// Requests come in through a plain CAN interface in each case; byteSequence switches just the
// reply to the segmented interface, while the data type is written on both sides. rx and tx are
// OpCode names joined by hyphens.
void SwConfigFunction(Xml& x, const Lsg& lsg, uint32_t id, const std::string& name, FctClassCode cls,
                      bool byteSequence, const std::string& rx, const std::string& tx) {
    static const char* const classTags[] = {"Property", "Array", "Method", "Cache"};
    const char* dataType = byteSequence ? "byteSequence" : "fixed";
    std::string txInterface =
        byteSequence ? "<CanSegInterface canMessage=\"" + lsg.RspMsg + "\" interTelegramTime=\"5\"/>"
                     : "<CanNoneSegInterface canMessage=\"" + lsg.RspMsg + "\"/>";
    x.Line(3, "<Fct id=\"" + std::to_string(id) + "\" name=\"" + name + "\">");
    x.Line(4, std::string("<") + classTags[cls] + ">");
    x.Line(5, std::string("<RX dataType=\"") + dataType + "\" opCode=\"" + rx +
                  "\"><CanNoneSegInterface canMessage=\"" + lsg.ReqMsg + "\"/></RX>");
    x.Line(5,
           std::string("<TX dataType=\"") + dataType + "\" opCode=\"" + tx + "\">" + txInterface + "</TX>");
    x.Line(4, std::string("</") + classTags[cls] + ">");
    x.Line(3, "</Fct>");
}

std::string SwConfig(const std::vector<Lsg>& lsgs) {
    Xml x;
    x.Line(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    x.Line(0, "<!-- Generated software configuration: " + std::to_string(lsgs.size()) + " LSG versions -->");
    x.Line(0, "<Config>");
    // All CAN messages come first, then the LSGs that refer to them by the same ids.
    for (const Lsg& l : lsgs) {
        x.Line(1, "<CanRxMessage id=\"" + l.ReqMsg + "\" LsgId=\"" + Hex(l.ExtId) + "\"/>");
        x.Line(1, "<CanTxMessage id=\"" + l.RspMsg + "\" LsgId=\"" + Hex(l.ExtId) + "\"/>");
    }
    for (const Lsg& l : lsgs) {
        const char* group = l.FLsg ? "FLsg" : "ALsg";
        x.Line(1, std::string("<") + group + " id=\"" + Hex(l.Id) + "\" name=\"" + l.Name + "\">");
        x.Line(2, "<LsgConfig>");
        x.Line(3, "<BapConfig PVMajor=\"" + std::to_string(l.Version[0]) + "\" PVMinor=\"" +
                      std::to_string(l.Version[1]) + "\" DFMajor=\"" + std::to_string(l.Version[2]) +
                      "\" DFMinor=\"" + std::to_string(l.Version[3]) + "\"/>");
        SwConfigFunction(x, l, 1, "GetAll", ClassCache, false, "GetAll", "StatusAll-Error");
        SwConfigFunction(x, l, 2, "BAP_Config", ClassProperty, false, "Get", "Status-Error");
        SwConfigFunction(x, l, 3, "FunctionList", ClassProperty, false, "Get", "Status-Error");
        for (const Function& f : l.Fcts) {
            switch (f.Class) {
                case ClassArray:
                    SwConfigFunction(x, l, f.Id, f.Name, f.Class, f.ByteSequence, "GetArray-SetArray",
                                     "StatusArray-Error");
                    break;
                case ClassMethod:
                    SwConfigFunction(x, l, f.Id, f.Name, f.Class, f.ByteSequence, "Start-AbortResult",
                                     "Processing-Result-Error");
                    break;
                default:
                    // SetGet is tested first, as it implies Settable; in the other order it would
                    // not be reached.
                    SwConfigFunction(x, l, f.Id, f.Name, f.Class, f.ByteSequence,
                                     f.SetGet     ? "Set-Get-SetGet"
                                     : f.Settable ? "Set-Get"
                                                  : "Get",
                                     "Status-Error");
                    break;
            }
        }
        x.Line(2, "</LsgConfig>");
        x.Line(1, std::string("</") + group + ">");
    }
    x.Line(0, "</Config>");
    return x.Out;
}

// A record or array counts as one plus its fields: the showcase list has 5 for the header and 5
// for the array, so 10.
uint32_t CountParams(const std::vector<Param>& params) {
    uint32_t n = 0;
    for (const Param& p : params) n += 1 + CountParams(p.Fields);
    return n;
}

// Binary mode keeps line ends as they are, so the file size equals text.size(), which Write
// reports in its result. An existing file is replaced.
bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands before && so that the file is closed even after a failed write; it also
    // reports errors of the final flush.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

std::string HexText(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Room for a blank, two digits and the terminating zero.
    char b[4];
    for (size_t k = 0; k < bytes.size(); ++k) {
        std::snprintf(b, sizeof b, k ? " %02X" : "%02X", bytes[k]);
        text += b;
    }
    return text;
}

// Function ids 16 to 63 first, the way user functions are usually numbered, then 4 to 15.
uint32_t UserFunctionId(uint32_t k) { return k < 48 ? 16 + k : 4 + (k - 48); }

// Ids run from 0x10 to 0xEF and then start over.
constexpr uint32_t DistinctLsgIds = 224;
constexpr uint32_t FirstLsgId = 0x10;

Lsg MakeLsg(uint64_t seed, uint32_t index, uint32_t functions) {
    // Model draws come from this sequence, payload bytes from one seeded with the LSG index and
    // function id as well, so a change to the samples leaves the descriptions as they are.
    Random rng(Mix(seed, index));
    Lsg l;
    l.Index = index;
    l.Id = FirstLsgId + index % DistinctLsgIds;
    // Dialects alternate: even indexes are FBlock, odd ones LCU. Write relies on it to cover both
    // with the first two LSGs.
    l.Lcu = index % 2 == 1;
    l.FLsg = index % 5 == 4;
    l.Version[0] = 3;
    l.Version[1] = rng.Below(2);
    // Rises each time the ids start over: index 0 is id 0x10 in version 1, index 224 the same id
    // in version 2.
    l.Version[2] = 1 + index / DistinctLsgIds;
    l.Version[3] = rng.Below(10);
    char name[32];
    std::snprintf(name, sizeof name, "%s%03u", Pick(rng, Nouns), index);
    l.Name = name;
    char msg[32];
    std::snprintf(msg, sizeof msg, "BAP_L%03u_Req", index);
    l.ReqMsg = msg;
    std::snprintf(msg, sizeof msg, "BAP_L%03u_Rsp", index);
    l.RspMsg = msg;
    l.ExtId = 64 + index % 192;
    NameScope names;
    for (uint32_t k = 0; k < functions; ++k) {
        Function f;
        f.Id = UserFunctionId(k);
        if (k < 4) {
            MakeShowcaseFunction(k, f);
            // Only reserves the name in the scope; the returned name is the same, as these four
            // differ.
            names.Make(f.Name);
        } else {
            f.Name = names.Make(std::string(Pick(rng, Nouns)) + Pick(rng, Suffixes));
            MakeRandomFunction(rng, f);
        }
        // The showcase string is long enough to be more than a few bytes.
        f.StatusSample = OpSample(f, 4, Mix(seed, index * 64 + f.Id), f.Name == "Text" && k < 4 ? 24 : 0);
        l.Fcts.push_back(std::move(f));
    }
    // From 49 functions on, ids 4 to 15 are added after 16 to 63, so the list needs sorting to be
    // in id order.
    std::sort(l.Fcts.begin(), l.Fcts.end(), [](const Function& a, const Function& b) { return a.Id < b.Id; });
    return l;
}

// Labels the data as OpCode 4 whatever the class and picks the name to show: Result for a method,
// StatusAll for the cache function, otherwise Status, arrays included. The caller must pass bytes
// encoded for that OpCode.
GeneratedPayload MakePayload(const std::string& name, const Lsg& l, uint32_t fctId, FctClassCode cls,
                             std::vector<uint8_t> data, uint32_t neededFlags) {
    static const char* const property[] = {"Set",    "Get",       "SetGet", "HeartbeatStatus",
                                           "Status", "StatusAck", "Ack",    "Error"};
    static const char* const method[] = {"Start", "Abort", "StartResult", "Processing", "Result",
                                         "",      "",      "Error"};
    GeneratedPayload p;
    p.Name = name;
    p.LsgId = l.Id;
    p.FctId = fctId;
    p.OpCode = 4;
    p.OpName = cls == ClassMethod ? method[4] : cls == ClassCache ? "StatusAll" : property[4];
    p.Data = std::move(data);
    p.NeededFlags = neededFlags;
    return p;
}

// Separate bits, so that a payload can need both. They are only stored in NeededFlags here.
constexpr uint32_t FlagExpandBits = 0x20;
constexpr uint32_t FlagExpandFunctions = 0x40;

}  // namespace

CDescriptionGenerator::CDescriptionGenerator(const Options& options) : Opts(options) {
    // Write takes the first LSG without asking, so there must be one; four functions are the least
    // that hold the showcase payloads.
    Opts.Lsgs = std::max<uint32_t>(Opts.Lsgs, 1);
    Opts.Functions = std::min(std::max<uint32_t>(Opts.Functions, 4), MaxFunctions);
}

bool CDescriptionGenerator::Write(const std::string& directory, GeneratedDescription& result,
                                  std::string& error) const {
    // Clears what an earlier call left. On failure the result stays partly filled and files
    // already written remain.
    result = GeneratedDescription();
    std::vector<Lsg> lsgs;
    lsgs.reserve(Opts.Lsgs);
    for (uint32_t i = 0; i < Opts.Lsgs; ++i) lsgs.push_back(MakeLsg(Opts.Seed, i, Opts.Functions));

    // An empty directory means the current one. It has to exist already, as fopen creates no
    // directories.
    std::string dir = directory.empty() ? "." : directory;
    if (dir.back() != '/') dir += '/';

    std::string config = SwConfig(lsgs);
    result.SwConfigPath = dir + "Config.xml";
    if (!WriteFile(result.SwConfigPath, config, error)) return false;
    result.SwConfigBytes = config.size();

    for (const Lsg& l : lsgs) {
        std::string text = l.Lcu ? LcuCatalog(l) : FBlockCatalog(l);
        char name[64];
        std::snprintf(name, sizeof name, "L%03u_%s_%s.xml", l.Index, l.Name.c_str(),
                      l.Lcu ? "LCU" : "FBlock");
        std::string path = dir + name;
        if (!WriteFile(path, text, error)) return false;
        result.CatalogPaths.push_back(path);
        result.CatalogBytes += text.size();
        // Adds the three standard functions to the user ones; the 4 below stands for the version
        // parameters of BAP_Config.
        result.FunctionCount += 3 + static_cast<uint32_t>(l.Fcts.size());
        result.ParameterCount += 4;
        for (const Function& f : l.Fcts) result.ParameterCount += CountParams(f.Params);
    }
    result.LsgCount = static_cast<uint32_t>(lsgs.size());

    const Lsg& first = lsgs.front();
    // Finds the showcase functions by name. The other names join a noun and a suffix and so cannot
    // be one of these four.
    for (const Function& f : first.Fcts) {
        if (f.Name == "Numbers")
            result.Showcase.push_back(MakePayload("Numbers", first, f.Id, f.Class, f.StatusSample, 0));
        if (f.Name == "Flags") {
            result.Showcase.push_back(
                MakePayload("BitField16", first, f.Id, f.Class, f.StatusSample, FlagExpandBits));
        }
        if (f.Name == "Text")
            result.Showcase.push_back(MakePayload("String24", first, f.Id, f.Class, f.StatusSample, 0));
        if (f.Name == "List")
            result.Showcase.push_back(MakePayload("Array50", first, f.Id, f.Class, f.StatusSample, 0));
    }
    result.Showcase.push_back(MakePayload("StatusAll", first, 1, ClassCache, StatusAllSample(first),
                                          FlagExpandBits | FlagExpandFunctions));
    // One LSG of each dialect, or a single one if only one was made.
    for (size_t k = 0; k < lsgs.size() && k < 2; ++k) {
        const Lsg& l = lsgs[k];
        const std::vector<uint8_t> version = {
            static_cast<uint8_t>(l.Version[0]), static_cast<uint8_t>(l.Version[1]),
            static_cast<uint8_t>(l.Version[2]), static_cast<uint8_t>(l.Version[3])};
        result.StatusPayloads.push_back(MakePayload("BAP_Config", l, 2, ClassProperty, version, 0));
        result.StatusPayloads.push_back(
            MakePayload("FunctionList", l, 3, ClassProperty, FunctionListSample(l), FlagExpandFunctions));
        for (const Function& f : l.Fcts) {
            result.StatusPayloads.push_back(
                MakePayload(f.Name, l, f.Id, f.Class, f.StatusSample, FlagExpandBits));
        }
        result.StatusPayloads.push_back(MakePayload("StatusAll", l, 1, ClassCache, StatusAllSample(l),
                                                    FlagExpandBits | FlagExpandFunctions));
    }

    std::string payloads =
        "# Generated payloads: LSG function OpCode bytes\n# Representative payloads of " + first.Name + "\n";
    for (const GeneratedPayload& p : result.Showcase) {
        payloads +=
            Hex(p.LsgId) + " " + std::to_string(p.FctId) + " " + p.OpName + " " + HexText(p.Data) + "\n";
    }
    payloads += "# Status of every function of the first LSG of each dialect\n";
    // With four functions, the FunctionList line of the first LSG reads 0x10 3 Status 70 00 F0 00
    // 00 00 00 00.
    for (const GeneratedPayload& p : result.StatusPayloads) {
        payloads +=
            Hex(p.LsgId) + " " + std::to_string(p.FctId) + " " + p.OpName + " " + HexText(p.Data) + "\n";
    }
    return WriteFile(dir + "payloads.txt", payloads, error);
}

}  // namespace BapDb
