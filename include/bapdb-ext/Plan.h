// Decode plans: the values of an operation whose parameters have fixed places (numbers, enums, bit fields
// and their bits, nibbles; records of those), read straight from the payload into arrays the caller owns.
//
//   std::shared_ptr<const DecodePlan> plan = db.Plan(lsgId, fctId, opCode);   // once per operation
//   std::vector<PlanValue> values(plan->MaxValues());
//   PlanResult r = plan->Decode(data, length, values.data(), values.size());    // per payload
//   for (uint32_t i = 0; i < r.Count; ++i) {
//       const PlanLeaf& leaf = plan->Leaves()[values[i].Leaf];                 // name, level, unit, factor
//       use(leaf.Name, values[i].Raw, values[i].Phys, plan->Text(values[i].Leaf, values[i].Raw));
//   }
//
// The values are those the entry decoder gives (IMsg with SetRawValue | SetPhysValue | ExpandBits) for its
// number, enum, bit field and bit entries, in the same order, including payloads that are short or long; a
// test keeps the two equal. Decode allocates nothing and makes no virtual call. A plan copies what it needs
// from the description: it stays valid after the Database is gone, and Decode may run on any number of
// threads at once.
//
// An operation with a part of variable length (a string, an array, StatusAll, a function list) has a plan
// that is not Complete(): Decode gives the values of the fixed parameters before that part only, and End
// tells where the part starts. Decode such payloads with a message (IMsg) for the rest.
#ifndef BAPDB_EXT_PLAN_H
#define BAPDB_EXT_PLAN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bapdb-ext/Export.h"
#include "bapdb/Constants.h"

namespace BapDb {
namespace Ext {

// One parameter of a plan: a value leaf, or a record (a group of the leaves after it, no value of its own).
struct PlanLeaf {
    std::string Name;
    uint32_t Kind = 0;    // the entry kind: EntryNumber, EntryEnum, EntryBitField, EntryBit or EntryRecord
    uint32_t Level = 0;   // the entry's level: 0 at the top, one deeper per record, bits below their field
    int32_t Parent = -1;  // index of the record or bit field it belongs to, -1 at the top
    uint32_t Byte = 0;    // first byte of the value when every parameter before it is in the payload
    uint32_t Bits = 0;    // width: 4 for a nibble, 8 per byte, 1 for a bit; 0 for a record
    uint32_t Shift = 0;   // bits below the value in the little-endian number from Byte on (4: high nibble)
    bool Signed = false;
    double Factor = 1.0;  // physical value = raw value x factor
    bool HasFactor = false;  // a number with a factor other than 1
    std::string Unit;
    uint32_t FirstText = 0, TextCount = 0;  // the leaf's texts in Texts(): enum values, or a bit's two
};

// A text of an enum code range, or of a bit (Min 1: set, Min 0: cleared).
struct PlanText {
    uint32_t Min = 0, Max = 0;
    std::string Text;
};

// One decoded value: which leaf, its raw value (sign-extended) and its physical value.
struct PlanValue {
    uint32_t Leaf;
    int64_t Raw;
    double Phys;
};

struct PlanResult {
    uint32_t Count = 0;  // values written
    uint32_t End = 0;    // payload position after the last parameter read (bytes from there are left over)
    bool Short = false;  // a parameter did not fit the payload (the entry decoder reports it as an error)
};

class BAPDB_EXT_API DecodePlan {
  public:
    // True when every parameter of the operation has a fixed place, so that Decode gives every value.
    bool Complete() const { return IsComplete; }
    // Bytes the parameters take when all are there (a trailing high nibble counts its byte).
    uint32_t FixedLength() const { return Length; }
    // The leaves in payload order; PlanValue::Leaf indexes them.
    const std::vector<PlanLeaf>& Leaves() const { return LeafList; }
    const std::vector<PlanText>& Texts() const { return TextList; }
    // The most values one Decode writes: room enough for any payload.
    size_t MaxValues() const { return Steps.size(); }

    // Reads the values of the payload into values (at most capacity of them). flags: the decode option
    // ReportLengthErrors stops at the first parameter the payload does not hold, as the entry decoder does
    // with it (and as the command and the module decode); without it that parameter is skipped and the next
    // one is read from the same place.
    PlanResult Decode(const uint8_t* data, size_t length, PlanValue* values, size_t capacity,
                      uint32_t flags = ReportLengthErrors) const;

    // The symbol text of a value: an enum's text of the code, a bit's text for 0 or 1; null when there is
    // none (an unknown code, an empty bit text, a number).
    const char* Text(uint32_t leaf, int64_t raw) const;
    // The same as an index into Texts(), -1 when there is none.
    int32_t TextIndex(uint32_t leaf, int64_t raw) const;

  private:
    friend class PlanCompiler;
    // How a payload that holds every parameter is read: per value leaf, in order, (8 bytes from At >> Shift)
    // & Mask, bits too, every load inside the fixed layout.
    struct Load {
        uint64_t Mask = 0;
        double Factor = 1.0;
        uint32_t At = 0;
        uint32_t Leaf = 0;
        uint8_t Shift = 0;
        uint8_t SignShift = 0;  // 64 - width for a signed value, else 0
    };
    // One step per value leaf, in order, for a payload read step by step (a short one); built by the plan
    // compiler with the loads.
    struct Step {
        uint8_t SignShift = 0;  // 64 - width for a signed value, else 0
        bool Wide = false;      // a 64-bit unsigned value: its physical value from the unsigned number
        uint8_t Type = 0;       // StepWhole, StepNibble or StepBit
        double Factor = 1.0;
        uint32_t Leaf = 0;
        uint32_t Byte = 0;     // place when every parameter is there
        uint8_t Bytes = 0;     // bytes the parameter takes (1 for a nibble)
        uint8_t Place = 0;     // bit: its place in the field's value, before a high nibble moves it
        uint8_t Shift = 0;     // nibble: 4 (high) or 0 at its fixed place; bit: its place after that
        uint64_t Mask = 0;     // the value's width
        uint32_t Field = 0;    // bit: the step of its bit field
    };
    static constexpr uint8_t StepWhole = 0, StepNibble = 1, StepBit = 2;

    PlanResult DecodeStepwise(const uint8_t* data, size_t length, PlanValue* values, size_t capacity,
                              bool stopAtMisfit) const;

    std::vector<PlanLeaf> LeafList;
    std::vector<PlanText> TextList;
    std::vector<Step> Steps;
    std::vector<Load> Loads;
    bool IsComplete = true;
    bool HasWide = false;    // a 64-bit bit field among the values
    bool Aligned = true;     // no whole-byte parameter after a lone high nibble: the fixed places hold
    uint32_t Length = 0;     // the fixed layout's bytes (the position after the last value)
    uint32_t EndPos = 0;     // where the entry decoder stands after the last parameter
};

}  // namespace Ext
}  // namespace BapDb

#endif
