// Decode plans: compiled from an operation's parameter tree, run as a flat list of shift-mask-scale steps.
#include "bapdb-ext/Plan.h"

#include <algorithm>
#include <cstring>

#include "PlanCompiler.h"
#include "db/DbOp.h"
#include "params/DbBoolField.h"
#include "params/DbEnumValue.h"
#include "params/DbParamArrayIndex.h"
#include "params/DbParamBitField.h"
#include "params/DbParamEnum.h"
#include "params/DbParamNumber.h"
#include "params/DbParamRecord.h"

namespace BapDb {
namespace Ext {

namespace {

uint64_t Load64(const uint8_t* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

// The little-endian number of the bytes that are there from bytes on, at most 8.
uint64_t LoadPartial(const uint8_t* bytes, size_t available) {
    uint64_t value = 0;
    const size_t count = std::min<size_t>(available, 8);
    for (size_t i = count; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

uint64_t MaskOf(uint32_t bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

}  // namespace

// --- compiling -----------------------------------------------------------------------------------------

PlanCompiler::PlanCompiler(DecodePlan& plan) : Plan(plan) {}

bool PlanCompiler::AddOperation(const CDbOp& op) {
    const uint64_t end = op.ParamsByPos.GetCount();
    for (uint64_t position = 1; position < end; ++position) {
        const CDbParam* param = op.GetParam(static_cast<uint32_t>(position));
        if (!param) break;  // a gap ends the operation's layout, as in the entry decoder
        if (!AddParam(*param, -1, 0)) {
            Plan.IsComplete = false;
            break;
        }
    }
    Plan.EndPos = Pos;
    Plan.Length = std::max(Plan.Length, Pos);
    PlaceLoads();
    return true;
}

void PlanCompiler::PlaceLoads() {
    Plan.Loads.clear();
    for (DecodePlan::Step& step : Plan.Steps) {
        uint32_t byte = step.Byte;
        uint32_t shift = step.Type == DecodePlan::StepNibble ? step.Shift : 0;
        uint64_t mask = step.Mask;
        if (step.Type == DecodePlan::StepBit) {
            // A bit of a whole-byte field is a bit of the payload; of a nibble field one of its byte, and
            // none (always 0) for a bit beyond a low nibble's four.
            const DecodePlan::Step& field = Plan.Steps[step.Field];
            byte = field.Byte + step.Shift / 8;
            shift = step.Shift % 8;
            if (field.Type == DecodePlan::StepNibble && field.Shift == 0 && step.Shift >= 4) mask = 0;
        }
        // Eight bytes from the value's first one, or the last eight of the layout when those run past it.
        const uint32_t at = Plan.Length >= 8 ? std::min(byte, Plan.Length - 8) : 0;
        DecodePlan::Load load;
        load.Mask = mask;
        load.Factor = step.Factor;
        load.At = at;
        load.Leaf = step.Leaf;
        load.Shift = static_cast<uint8_t>(shift + 8 * (byte - at));
        load.SignShift = step.SignShift;
        Plan.Loads.push_back(load);
        Plan.HasWide = Plan.HasWide || step.Wide;
    }
}

int32_t PlanCompiler::AddLeaf(const CDbParam& param, uint32_t kind, int32_t parent, uint32_t level) {
    PlanLeaf leaf;
    leaf.Name = param.GetName();
    leaf.Kind = kind;
    leaf.Level = level;
    leaf.Parent = parent;
    Plan.LeafList.push_back(std::move(leaf));
    return static_cast<int32_t>(Plan.LeafList.size() - 1);
}

bool PlanCompiler::AddParam(const CDbParam& param, int32_t parent, uint32_t level) {
    switch (param.GetNodeType()) {
        case NodeParamVoid:
            return true;  // takes no byte and makes no entry
        case NodeParamNumber:
        case NodeParamEnum:
        case NodeParamBitField:
            return AddScalar(param, parent, level);
        case NodeParamRecord: {
            const auto& record = static_cast<const CDbParamRecord&>(param);
            // An array's element selects its fields by record address: only plain records have fixed places.
            const CNode* above = record.GetParent();
            if (above && above->GetNodeType() == NodeParamArray) return false;
            const int32_t group = AddLeaf(record, EntryRecord, parent, level);
            Plan.LeafList[group].Byte = Pos;
            const uint64_t count = record.FieldList.GetCount();
            for (uint64_t i = 0; i < count; ++i) {
                const auto* field = static_cast<const CDbParam*>(record.FieldList.GetAt(i));
                if (!field) continue;  // the record's walk skips empty slots
                if (!AddParam(*field, group, level + 1)) return false;
            }
            return true;
        }
        default:
            return false;  // strings, arrays, array indices, function lists, StatusAll: variable length
    }
}

bool PlanCompiler::AddScalar(const CDbParam& param, int32_t parent, uint32_t level) {
    const uint32_t type = param.GetNodeType();
    const bool nibble = param.PartType == ParamPartNibble;
    const uint32_t bytes = param.BytesInMsg;
    // The widths the entry decoder reads: 1, 2 or 4 bytes, bit fields also 6 or 8.
    const bool wholeWidth = bytes == 1 || bytes == 2 || bytes == 4 ||
                            (type == NodeParamBitField && (bytes == 6 || bytes == 8));
    if (nibble ? bytes != 1 : !wholeWidth) return false;

    const uint32_t kind = type == NodeParamNumber ? EntryNumber : type == NodeParamEnum ? EntryEnum : EntryBitField;
    const int32_t index = AddLeaf(param, kind, parent, level);
    PlanLeaf& leaf = Plan.LeafList[index];
    DecodePlan::Step step;
    step.Leaf = static_cast<uint32_t>(index);
    step.Bytes = static_cast<uint8_t>(bytes);
    step.Type = nibble ? DecodePlan::StepNibble : DecodePlan::StepWhole;
    const uint32_t width = nibble ? 4 : 8 * bytes;
    step.Mask = MaskOf(width);
    leaf.Bits = width;

    // The place when everything before is there; a whole-byte parameter after a lone high nibble never
    // fits (the entry decoder reports it), so such a layout is always read step by step.
    const bool high = nibble && Nibble == 1;
    step.Byte = Pos;
    step.Shift = high ? 4 : 0;
    leaf.Byte = Pos;
    leaf.Shift = step.Shift;
    if (!nibble && Nibble == 0) Plan.Aligned = false;
    if (nibble) {
        if (high) {
            Nibble = 0;
        } else {
            ++Pos;
            Nibble = 1;
        }
    } else if (Nibble == 1) {
        Pos += bytes;
    }
    Plan.Length = std::max(Plan.Length, step.Byte + bytes);

    if (type == NodeParamNumber) {
        const auto& number = static_cast<const CDbParamNumber&>(param);
        leaf.Signed = number.Signed;
        leaf.Factor = number.Factor;
        leaf.HasFactor = number.Factor != 1.0;
        leaf.Unit = number.UnitName;
        step.Factor = number.Factor;
        if (number.Signed) step.SignShift = static_cast<uint8_t>(64 - width);
    } else if (type == NodeParamEnum) {
        const auto& enumeration = static_cast<const CDbParamEnum&>(param);
        leaf.FirstText = static_cast<uint32_t>(Plan.TextList.size());
        for (uint64_t i = 0; i < enumeration.ValueList.GetCount(); ++i) {
            const auto* value = static_cast<const CDbEnumValue*>(enumeration.ValueList.GetAt(i));
            if (value) Plan.TextList.push_back(PlanText{value->CodeMin, value->CodeMax, value->GetName()});
        }
        leaf.TextCount = static_cast<uint32_t>(Plan.TextList.size()) - leaf.FirstText;
    } else {
        step.Wide = width == 64;
    }
    const size_t stepIndex = Plan.Steps.size();
    Plan.Steps.push_back(step);
    if (type == NodeParamBitField) AddBits(static_cast<const CDbParamBitField&>(param), index, level, high, stepIndex);
    return true;
}

void PlanCompiler::AddBits(const CDbParamBitField& field, int32_t parent, uint32_t level, bool high,
                           size_t fieldStep) {
    // The entry decoder's expansion: every described bit in bit order; eight-byte fields count bits from
    // the most significant bit of each byte; a high nibble's bits sit at 4..7.
    const uint64_t count =
        std::min<uint64_t>(static_cast<uint64_t>(field.BytesInMsg) * 8, field.BoolFields.GetCount());
    for (uint64_t i = 0; i < count; ++i) {
        const CDbBoolField* bit = field.GetBoolField(static_cast<uint32_t>(i));
        if (!bit) continue;
        uint64_t place = i;
        if (field.BytesInMsg == 8) place = (i & ~uint64_t{7}) + 7 - (i & 7);
        PlanLeaf leaf;
        leaf.Name = bit->GetName();
        leaf.Kind = EntryBit;
        leaf.Level = level + 1;
        leaf.Parent = parent;
        leaf.Byte = Plan.LeafList[parent].Byte;
        leaf.Bits = 1;
        leaf.Shift = static_cast<uint32_t>(high && place < 4 ? place + 4 : place);
        leaf.FirstText = static_cast<uint32_t>(Plan.TextList.size());
        leaf.TextCount = 2;
        Plan.TextList.push_back(PlanText{0, 0, bit->FalseText});
        Plan.TextList.push_back(PlanText{1, 1, bit->TrueText});
        Plan.LeafList.push_back(std::move(leaf));

        DecodePlan::Step step;
        step.Leaf = static_cast<uint32_t>(Plan.LeafList.size() - 1);
        step.Type = DecodePlan::StepBit;
        step.Place = static_cast<uint8_t>(place);
        step.Shift = static_cast<uint8_t>(Plan.LeafList.back().Shift);
        step.Mask = 1;
        step.Field = static_cast<uint32_t>(fieldStep);
        Plan.Steps.push_back(step);
    }
}

// --- decoding ------------------------------------------------------------------------------------------

namespace {

// Every value at its fixed place. Wide: some value is a 64-bit bit field, whose physical value comes from
// the unsigned number.
template <bool Wide, typename Load>
void ReadLoads(const Load* load, size_t count, const uint8_t* bytes, PlanValue* values) {
    for (size_t k = 0; k < count; ++k, ++load) {
        const uint64_t value = (Load64(bytes + load->At) >> load->Shift) & load->Mask;
        const int64_t raw = static_cast<int64_t>(value << load->SignShift) >> load->SignShift;
        double phys = static_cast<double>(raw) * load->Factor;
        if (Wide && load->Mask == ~uint64_t{0}) phys = static_cast<double>(value);
        values[k] = PlanValue{load->Leaf, raw, phys};
    }
}

}  // namespace

PlanResult DecodePlan::Decode(const uint8_t* data, size_t length, PlanValue* values, size_t capacity,
                              uint32_t flags) const {
    if (!data) length = 0;
    if (!Aligned || length < Length || length == 0)
        return DecodeStepwise(data, length, values, capacity, (flags & ReportLengthErrors) != 0);
    // A layout shorter than 8 bytes is read from a zero-padded copy.
    uint8_t local[8] = {};
    const uint8_t* bytes = data;
    if (Length < sizeof local) {
        std::memcpy(local, data, Length);
        bytes = local;
    }
    PlanResult result;
    result.End = EndPos;
    const size_t count = std::min(capacity, Loads.size());
    // Inline here: a call of another member would go through the exported symbol's indirection.
    if (HasWide) {
        ReadLoads<true>(Loads.data(), count, bytes, values);
    } else {
        ReadLoads<false>(Loads.data(), count, bytes, values);
    }
    result.Count = static_cast<uint32_t>(count);
    return result;
}

PlanResult DecodePlan::DecodeStepwise(const uint8_t* data, size_t length, PlanValue* values, size_t capacity,
                                      bool stopAtMisfit) const {
    // The entry decoder's walk: before each parameter the payload must go on; a parameter that does not fit
    // is skipped (or ends the walk), and the next one is read from the same place.
    PlanResult result;
    size_t pos = 0;
    bool highNext = true;  // the next nibble is the high one of the byte at pos
    bool fieldHigh = false;
    bool fieldRead = false;
    uint64_t bits = 0;
    uint32_t count = 0;
    for (size_t k = 0; k < Steps.size(); ++k) {
        const Step& step = Steps[k];
        if (step.Type == StepBit) {
            if (!fieldRead) continue;
            if (count >= capacity) break;
            const uint32_t place = fieldHigh && step.Place < 4 ? step.Place + 4u : step.Place;
            const int64_t bit = static_cast<int64_t>((bits >> place) & 1);
            values[count++] = PlanValue{step.Leaf, bit, static_cast<double>(bit)};
            continue;
        }
        fieldRead = false;
        if (pos >= length) break;
        const bool nibble = step.Type == StepNibble;
        if (pos + step.Bytes > length || (!nibble && !highNext)) {
            result.Short = true;
            if (stopAtMisfit) break;
            continue;
        }
        if (count >= capacity) break;
        uint64_t value;
        bool high = false;
        if (nibble) {
            high = highNext;
            value = high ? data[pos] >> 4 : data[pos] & 0x0F;
            if (high) {
                highNext = false;
            } else {
                ++pos;
                highNext = true;
            }
        } else {
            value = LoadPartial(data + pos, step.Bytes) & step.Mask;
            pos += step.Bytes;
        }
        const int64_t raw = static_cast<int64_t>(value << step.SignShift) >> step.SignShift;
        const double phys = step.Wide ? static_cast<double>(value) : static_cast<double>(raw) * step.Factor;
        values[count++] = PlanValue{step.Leaf, raw, phys};
        fieldHigh = high;
        bits = high ? value << 4 : value;
        fieldRead = true;
    }
    result.Count = count;
    result.End = static_cast<uint32_t>(pos);
    return result;
}

int32_t DecodePlan::TextIndex(uint32_t leaf, int64_t raw) const {
    if (leaf >= LeafList.size() || raw < 0 || raw > 0xFFFFFFFFll) return -1;
    const PlanLeaf& l = LeafList[leaf];
    const uint32_t code = static_cast<uint32_t>(raw);
    // The first text whose range covers the code, as the entry decoder takes it.
    for (uint32_t i = l.FirstText; i < l.FirstText + l.TextCount; ++i) {
        const PlanText& text = TextList[i];
        if (text.Min <= code && code <= text.Max) return text.Text.empty() ? -1 : static_cast<int32_t>(i);
    }
    return -1;
}

const char* DecodePlan::Text(uint32_t leaf, int64_t raw) const {
    const int32_t index = TextIndex(leaf, raw);
    return index < 0 ? nullptr : TextList[static_cast<size_t>(index)].Text.c_str();
}

}  // namespace Ext
}  // namespace BapDb
