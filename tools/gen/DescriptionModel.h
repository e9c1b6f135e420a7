// The generator's model of a description (LSGs, functions, parameters), shared by the parts that build it
// (DescriptionModel.cpp), write its sample payloads (DescriptionSamples.cpp) and its XML text
// (DescriptionXml.cpp). Internal to the generator.
#ifndef BAPDB_TOOLS_GEN_DESCRIPTIONMODEL_H
#define BAPDB_TOOLS_GEN_DESCRIPTIONMODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace BapDb {
namespace Gen {

// splitmix64: tiny, fast and the same on every platform (std distributions are not).
class Random {
  public:
    explicit Random(uint64_t seed) : State(seed) {}
    uint64_t Next() {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    bool Percent(uint32_t p) { return Below(100) < p; }

  private:
    uint64_t State;
};

// A seed of its own for each part of the model (an LSG, a function's payload).
inline uint64_t Mix(uint64_t a, uint64_t b) { return Random(a * 0x100000001B3ull ^ (b + 0x51ED27)).Next(); }

enum class ParamKind { Number, Enum, String, BitField, Record, ArrayHeader, Array };

enum Basis { UByte, UWord, ULong, SByte, SWord, SLong, UNibble, SNibble };
struct BasisInfo {
    const char* FBlockTag;
    const char* LcuType;
    uint32_t Bytes;
    bool Nibble;
    bool Signed;
};
inline constexpr BasisInfo Bases[] = {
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
    double Value;
};
inline constexpr ScaleInfo Scales[] = {{0, 1, "1", 1.0},       {-1, 1, "0.1", 0.1},   {-1, 5, "0.5", 0.5},
                                       {-2, 25, "0.25", 0.25}, {-2, 5, "0.05", 0.05}, {1, 1, "10", 10.0}};

struct UnitInfo {
    const char* Ref;
    const char* Name;
    const char* LcuId;
};
inline constexpr UnitInfo Units[] = {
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

struct Param {
    ParamKind Kind = ParamKind::Number;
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

enum FctClassCode { ClassProperty = 0, ClassArray = 1, ClassMethod = 2, ClassCache = 3 };

struct Function {
    uint32_t Id = 0;
    std::string Name;
    FctClassCode Class = ClassProperty;
    bool ByteSequence = false;  // transmit interface declares a byte sequence (segmented transport)
    bool Settable = false;
    bool SetGet = false;
    std::vector<Param> Params;
    uint32_t ArrayElements = 0;
    std::vector<uint8_t> StatusSample;  // payload of OpCode 4 (Status, or Result of a method)
};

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

constexpr uint8_t Op(uint32_t n) { return static_cast<uint8_t>(1u << n); }

// The LSG of this index: its id, version, names and functions, the same for the same seed.
Lsg MakeLsg(uint64_t seed, uint32_t index, uint32_t functions);

// The parameters of the function that sit on the OpCode, with sample values; strings of stringLength
// characters, or of a random length for 0.
std::vector<uint8_t> OpSample(const Function& f, uint32_t opCode, uint64_t seed, uint32_t stringLength);
// The FunctionList Status: a bit per function the LSG has.
std::vector<uint8_t> FunctionListSample(const Lsg& lsg);
// Status of BAP_Config, of the function list and of every property function, in id order; a function
// whose transmit interface is a byte sequence sends its length first.
std::vector<uint8_t> StatusAllSample(const Lsg& lsg);

// "0x1F"
std::string Hex(uint32_t v);
const char* OpNameFor(FctClassCode cls, uint32_t op);
std::string FBlockCatalog(const Lsg& lsg);
std::string LcuCatalog(const Lsg& lsg);
std::string SwConfig(const std::vector<Lsg>& lsgs);

}  // namespace Gen
}  // namespace BapDb

#endif
