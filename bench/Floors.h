// Hand-written decoders of the decode benchmark's fixed-layout payloads: what the hardware allows, against
// which the library's rows are stated as ratios. Each payload has two: the value floor (shift, mask and
// scale into a struct) and the text floor (the texts the library gives with every option, written with
// std::to_chars, the fixed texts as views). Their layouts are written out by hand; only the factors and
// texts come from the loaded description, as a hand-written decoder would take them from its own tables.
#ifndef BAPDB_BENCH_FLOORS_H
#define BAPDB_BENCH_FLOORS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bapdb-ext/Database.h"

namespace BapDb {
namespace Bench {

// The texts of one entry, as a host reads them from the library (NUL-terminated, "" when there is none).
struct FloorEntryTexts {
    const char* Name;
    const char* Path;
    const char* Unit;
    const char* Symbol;
    const char* Hex;
    const char* Value;
};

// Room for the written texts of one payload and their entries.
struct FloorTexts {
    static constexpr size_t MaxEntries = 20;
    FloorEntryTexts Entries[MaxEntries];
    size_t Count = 0;
    char Buffer[1024];
};

// The fixed texts of one parameter or bit, taken once from the description.
struct FloorNames {
    std::string Name, Path, Unit;
    double Factor = 1.0;
    std::vector<std::string> Texts;       // enum texts by code (16 for nibbles), or a bit's false and true text
};

// Numbers: Speed (unsigned word), Temperature (signed word), Odometer (unsigned long), Gear (unsigned high
// nibble), Trim (signed low nibble), Level (unsigned byte); 10 bytes.
struct NumbersValues {
    double Speed, Temperature, Odometer, Gear, Trim, Level;
};
// BitField16: one 16-bit bit field and its 16 bits.
struct BitField16Values {
    uint16_t Flags;
    bool Bits[16];
};
// Frame11: Gear (enum, high nibble), Level (unsigned nibble), Temperature (signed byte x 0.5), Pressure
// (unsigned byte x 0.5), Speed (unsigned word x 0.01), Torque (signed word x 0.1), Drive (enum, high
// nibble), Lamps (bit field, low nibble) and its four bits; 8 bytes.
struct Frame11Values {
    uint8_t Gear, Level;
    double Temperature, Pressure, Speed, Torque;
    uint8_t Drive, Lamps;
    bool LowBeam, HighBeam, Fog, Hazard;
};

class Floors {
  public:
    // Takes the factors and texts of the three operations from the description; false with a message when
    // one is not described as the floors expect.
    bool Load(Ext::Database& db, uint32_t numbersLsg, uint32_t numbersFct, uint32_t flagsLsg, uint32_t flagsFct,
              uint32_t frameLsg, uint32_t frameFct, std::string& error);

    bool DecodeNumbers(const uint8_t* p, size_t n, NumbersValues& v) const;
    bool DecodeBitField16(const uint8_t* p, size_t n, BitField16Values& v) const;
    bool DecodeFrame11(const uint8_t* p, size_t n, Frame11Values& v) const;

    bool NumbersTexts(const uint8_t* p, size_t n, FloorTexts& t) const;
    bool BitField16Texts(const uint8_t* p, size_t n, FloorTexts& t) const;
    bool Frame11Texts(const uint8_t* p, size_t n, FloorTexts& t) const;

    // The values in entry order, for the check against the library.
    static std::vector<double> List(const NumbersValues& v);
    static std::vector<double> List(const BitField16Values& v);
    static std::vector<double> List(const Frame11Values& v);

  private:
    FloorNames Numbers[6];
    double NumbersFactor[6] = {1, 1, 1, 1, 1, 1};
    FloorNames Flags;
    FloorNames FlagBits[16];
    FloorNames Frame[8];
    FloorNames FrameBits[4];
};

}  // namespace Bench
}  // namespace BapDb

#endif
