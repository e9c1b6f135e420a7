#include "params/DbParamNumber.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Units.h"
#include "import/Xml.h"
#include "params/EntryTexts.h"

namespace BapDb {

namespace {

constexpr const char* MsgUnsupportedNumberType = "Unsupported value type '%s' for Number parameter";

// "RangeMin", "RangeMax" and "Step" are written as hexadecimal, binary or decimal floating-point
// text; hexFailure is the value of a "0x" text that cannot be read.
double ReadNumberText(const std::string& text, double hexFailure) {
    // The prefix is searched anywhere in the text, so a sign or blank in front of it still selects
    // the integer parser. The ranges pass 0.0 as hexFailure, the step passes 1.0.
    if (text.find("0x") != std::string::npos) {
        int64_t value = 0;
        return ParseInteger(text, value) ? static_cast<double>(value) : hexFailure;
    }
    // strtod would read only the leading 0 of "0b101", so binary text needs its own branch.
    // hexFailure plays no part here.
    if (text.find("0b") != std::string::npos) return static_cast<double>(ParseIntegerOrZero(text));
    // Leading part only, leading blanks skipped, 0.0 when nothing is readable.
    return std::strtod(text.c_str(), nullptr);
}

// 10^exponent x step, as the description defines the factor, with the power of ten rounded once: powers up
// to 10^22 are exact doubles, and one division gives the nearest double of a negative power, which is what
// glibc's pow returns (MinGW's misses 10^-2 by a unit in the last place). Larger exponents go in steps of
// 10^22, a few at most before the power is zero or infinite.
double ScaledStep(double step, int32_t exponent) {
    // Widened to 64 bits before negating, because the smallest int32_t has no positive counterpart
    // in 32 bits.
    int64_t magnitude = exponent < 0 ? -static_cast<int64_t>(exponent) : exponent;
    double power = 1.0;
    // Exponent -2 takes one round: tens becomes 100 and power 1/100, so a step of 5 gives 0.05.
    // Exponent 25 takes two, 10^22 and then 10^3. Leaving once power is zero or infinite keeps an
    // extreme exponent from running through millions of rounds.
    while (magnitude > 0 && power != 0.0 && std::isfinite(power)) {
        const int64_t chunk = magnitude > 22 ? 22 : magnitude;
        double tens = 1.0;
        for (int64_t i = 0; i < chunk; ++i) tens *= 10.0;
        power = exponent < 0 ? power / tens : power * tens;
        magnitude -= chunk;
    }
    return power * step;
}

// Reads a child's number text; a missing child gives the warning and 0.0.
double ReadNumberElement(const XmlElement* parent, const char* tag, double hexFailure, DiagnosticContext* log,
                         uint32_t missingNo, const std::string& where) {
    std::string text;
    if (!GetChildElementText(parent, tag, text)) {
        ReportWarning(log, missingNo, FormatText(MsgElementMissing, tag), where);
        return 0.0;
    }
    return ReadNumberText(text, hexFailure);
}

}  // namespace

uint32_t CDbParamNumber::GetIntAttribute(uint32_t id, int32_t& value) {
    if (GetWidthAttribute(id, value)) return AttributeAnswered;
    if (id == AttrSigned) {
        value = Signed ? 1 : 0;
        return AttributeAnswered;
    }
    return CDbParam::GetIntAttribute(id, value);
}

uint32_t CDbParamNumber::GetStringAttribute(uint32_t id, const char*& value) {
    if (id == AttrUnit) {
        // The pointer leads into UnitName, so it holds only while this parameter exists and its
        // unit name is unchanged.
        value = UnitName.c_str();
        return AttributeAnswered;
    }
    return CDbParam::GetStringAttribute(id, value);
}

uint32_t CDbParamNumber::GetFloatAttribute(uint32_t id, double& value) {
    switch (id) {
        case AttrMinimum:
            value = RangeMin;
            return AttributeAnswered;
        case AttrMaximum:
            value = RangeMax;
            return AttributeAnswered;
        case AttrFactor:
            value = Factor;
            return AttributeAnswered;
        default:
            return CDbParam::GetFloatAttribute(id, value);
    }
}

// Collects the result in locals and stores it after the switch, so a rejected code leaves the
// former width, part type and signedness untouched. Nibble types keep a width of 1 byte and differ
// from bytes only in PartType, which is why ToSigned has to test PartType before BytesInMsg.
bool CDbParamNumber::SetDataType(uint32_t code, DiagnosticContext* log, const std::string& typeText) {
    uint16_t bytes = 1;
    uint32_t partType = ParamPartBytes;
    bool isSigned = false;
    switch (code) {
        case TUByte:
            break;
        case TUWord:
            bytes = 2;
            break;
        case TULong:
            bytes = 4;
            break;
        case TSByte:
            isSigned = true;
            break;
        case TSWord:
            bytes = 2;
            isSigned = true;
            break;
        case TSLong:
            bytes = 4;
            isSigned = true;
            break;
        case TUNibble:
            partType = ParamPartNibble;
            break;
        case TSNibble:
            partType = ParamPartNibble;
            isSigned = true;
            break;
        default:
            ReportError(log, 101, FormatText(MsgUnsupportedNumberType, typeText.c_str()), GetPath());
            return false;
    }
    BytesInMsg = bytes;
    PartType = partType;
    Signed = isSigned;
    return true;
}

bool CDbParamNumber::ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log,
                                         CUnitTable* units) {
    try {
        const XmlElement* number = ImportFBlockTypeElement(element, log, units, "TNumber", 48);
        if (number == nullptr) return false;
        const std::string where = GetPath();

        std::string text;
        if (!GetChildElementText(number, "Exponent", text))
            ReportWarning(log, 49, FormatText(MsgElementMissing, "Exponent"), where);
        Exponent = ParseIntegerOrZero(text);

        RangeMin = ReadNumberElement(number, "RangeMin", 0.0, log, 50, where);
        RangeMax = ReadNumberElement(number, "RangeMax", 0.0, log, 51, where);
        double step = ReadNumberElement(number, "Step", 1.0, log, 52, where);
        if (step == 0.0) step = 1.0;
        Factor = ScaledStep(step, Exponent);

        std::string tag;
        const uint32_t code = ReadBasisDataType(number, log, tag);
        if (!SetDataType(code, log, tag)) return false;

        const XmlElement* unit = nullptr;
        std::string reference;
        if (FindChildElement(number, "Unit", unit) && GetAttributeText(unit, "UnitRef", reference)) {
            if (units != nullptr) UnitName = units->GetUnitName(reference, false);
        } else {
            ReportWarning(log, 54, FormatText(MsgAttributeMissing, "UnitRef"), where);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CDbParamNumber::ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) {
    try {
        if (!CDbParam::ImportLcuCatalog(element, log, units)) return false;
        const std::string where = GetPath();

        RangeMin = ReadNumberElement(element, "RangeMin", 0.0, log, 2020, where);
        RangeMax = ReadNumberElement(element, "RangeMax", 0.0, log, 2021, where);
        // The LCU dialect has no exponent: the step is the whole factor.
        Factor = ReadNumberElement(element, "Step", 1.0, log, 2022, where);
        if (Factor == 0.0) Factor = 1.0;

        std::string type;
        const uint32_t code = ReadBaseDataType(element, log, type, RangeMin);
        if (!SetDataType(code, log, type)) return false;

        std::string unit;
        if (GetChildElementText(element, "Unit", unit))
            UnitName = units != nullptr ? units->GetUnitName(unit, true) : unit;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Interprets the low bits according to the parameter's width. A signed nibble 0x0F gives 15 - 16 =
// -1, a signed byte 0x80 gives -128 and a signed word 0xFFFE gives -2. Unsigned bytes, words and
// longs are returned unmasked, so raw must already be limited to the width.
int64_t CDbParamNumber::ToSigned(uint32_t raw) const {
    if (PartType == ParamPartNibble) {
        const int64_t nibble = raw & 0x0F;
        return Signed && nibble >= 8 ? nibble - 16 : nibble;
    }
    if (!Signed) return raw;
    switch (BytesInMsg) {
        case 1:
            return static_cast<int8_t>(raw);
        case 2:
            return static_cast<int16_t>(raw);
        default:
            return static_cast<int32_t>(raw);
    }
}

// Writes without a terminating null; callers must use the returned length.
size_t CDbParamNumber::WriteValue(uint32_t raw, char* out) const {
    // With a factor other than 1.0, zero would fail the lower magnitude limit below and come out
    // in scientific form.
    if (raw == 0) {
        *out = '0';
        return 1;
    }
    const int64_t value = ToSigned(raw);
    if (Factor == 1.0) return WriteDecimal(value, out);
    const double physical = static_cast<double>(value) * Factor;
    const double magnitude = std::fabs(physical);
    // Both limits are exclusive. Raw 215 with factor 0.1 is about 21.5 and is written in fixed
    // form; raw 2000000000 with factor 10 is 2e10 and goes to the scientific form.
    return magnitude > 1e-6 && magnitude < 1e9 ? WriteFixed(physical, out) : WriteScientific(physical, out);
}

std::string CDbParamNumber::FormatValue(uint32_t raw) const {
    char text[MaxFloatChars];
    return std::string(text, WriteValue(raw, text));
}

void CDbParamNumber::Disassemble(CDisassemblyContext& context) {
    try {
        uint64_t value = 0;
        EntryHolder entry(BeginScalarEntry(context, EntryNumber, false, value));
        if (!entry) return;
        const uint32_t raw = static_cast<uint32_t>(value);
        const int64_t signedValue = ToSigned(raw);

        // The shared step has filled RawHex.
        if (context.Has(SetValueText)) {
            char text[MaxFloatChars];
            const size_t size = WriteValue(raw, text);
            std::memcpy(entry->NewText(entry->ValueText, size), text, size);
        }
        if (context.Has(SetPhysValue)) entry->SetPhysValue(static_cast<double>(signedValue) * Factor);
        if (context.Has(SetRawValue)) entry->SetRawValue(signedValue);
        if (context.Has(SetUnit)) entry->Unit = CEntryText::Of(UnitName);
        if (Factor != 1.0) entry->SetFactor(Factor);
        FinishScalarEntry(context, entry.release());
    } catch (const std::bad_alloc&) {
        // Out of memory while filling an entry: the entry is dropped, decoding goes on.
    }
}

void CDbParamNumber::Dump(CTreeLog& log) {
    const uint32_t depth = GetDepth();
    WriteDumpLine(log, "ParamNumber: " + GetName(), depth);
    DumpParamFields(log);
    WriteDumpLine(log,
                  FormatText(".Exponent: %d .Range: %f-%f .Factor: %f .UnitName: %s", Exponent, RangeMin,
                             RangeMax, Factor, UnitName.c_str()),
                  depth);
}

}  // namespace BapDb
