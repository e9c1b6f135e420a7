// Encoding of every parameter class, the inverse of its Disassemble. Kept apart from the decoders so that
// each side can change without touching the other.
#include "params/Encoding.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "bapdb/IDbNode.h"
#include "core/BapNumbers.h"
#include "params/DbBoolField.h"
#include "params/DbParamArray.h"
#include "params/DbParamArrayIndex.h"
#include "params/DbParamBitField.h"
#include "params/DbParamEnum.h"
#include "params/DbParamFunctionList.h"
#include "params/DbParamNumber.h"
#include "params/DbParamRecord.h"
#include "params/DbParamStatusAll.h"
#include "params/DbParamString.h"

namespace BapDb {

namespace {

// Stands in for a value that was not given, so that each parameter's own Encode decides between a
// default and a strict-mode failure.
const CEncodeValue AbsentValue;

bool ParseDecimalText(const std::string& text, double& number);

CEncodeValue NumberValue(int64_t number) {
    CEncodeValue v;
    v.Type = CEncodeValue::Number;
    v.Num = static_cast<double>(number);
    // The digits are kept beside the double because a double holds whole numbers exactly only up
    // to 2^53; ReadIntegerText prefers the digits.
    v.Str = std::to_string(number);
    return v;
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    // Only the first 60 characters are shown, followed by "...", so that a long input cannot swamp
    // the message.
    for (char c : text.size() > 60 ? text.substr(0, 60) + "..." : text) out += c;
    return out + "'";
}

// The value as the user wrote it, for messages; a long number is cut as a long text is.
std::string Shown(const CEncodeValue& value) {
    switch (value.Type) {
        case CEncodeValue::Number: {
            if (!value.Str.empty()) return value.Str.size() > 60 ? value.Str.substr(0, 60) + "..." : value.Str;
            char buffer[40];
            // 17 significant digits are enough to tell any two doubles apart; this is used only
            // when the number came without its text.
            std::snprintf(buffer, sizeof buffer, "%.17g", value.Num);
            return buffer;
        }
        case CEncodeValue::Text: {
            // A number given as text (on a command line) reads better without quotes.
            double number = 0;
            if (!ParseDecimalText(value.Str, number)) return Quoted(value.Str);
            return value.Str.size() > 60 ? value.Str.substr(0, 60) + "..." : value.Str;
        }
        case CEncodeValue::Object:
            return "an object";
        case CEncodeValue::List:
            return "a list";
        default:
            return "nothing";
    }
}

std::string FormatDouble(double value) {
    char buffer[40];
    // Ten digits hide binary rounding noise: 0.1 is shown as 0.1, not as 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

// Decimal with an optional sign, "0x" hexadecimal or "0b" binary; magnitude up to 2^64 - 1.
bool ParseIntegerText(const std::string& text, bool& negative, uint64_t& magnitude) {
    size_t i = 0;
    negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    // A prefix counts only with at least one character after it. A bare "0x" is therefore read as
    // decimal and fails at the x. The sign comes before the prefix, so "-0x10" gives negative and
    // magnitude 16.
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'b' || text[i + 1] == 'B')) {
        base = 2;
        i += 2;
    }
    // An empty text or a lone sign has no digits and is no number.
    if (i >= text.size()) return false;
    magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // Characters that are no digit get 99, which is above every base, so the one comparison
        // below refuses them as well as a 2 in binary or an a in decimal.
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
        if (digit >= base) return false;
        // Tested before multiplying, since the product would wrap unnoticed. In decimal,
        // 18446744073709551615 still passes and 18446744073709551616 is refused.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(digit)) /
                            static_cast<uint64_t>(base))
            return false;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return true;
}

bool ParseDecimalText(const std::string& text, double& number) {
    // strtod would skip leading white space, so it has to be refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    bool negative = false;
    uint64_t magnitude = 0;
    // Whole numbers in the three integer notations are tried first; fractions, exponents and
    // longer numbers fall through to strtod.
    if (ParseIntegerText(text, negative, magnitude)) {
        number = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
        return true;
    }
    char* end = nullptr;
    errno = 0;
    number = std::strtod(text.c_str(), &end);
    // The whole text must have been used, so "12abc" fails. The finite check refuses "inf" and
    // "nan", which strtod accepts, and errno catches numbers out of a double's range.
    return end == text.c_str() + text.size() && errno == 0 && std::isfinite(number);
}

// Bool field of a bit field by name: exact first, then ignoring case.
CDbBoolField* FindBit(const CDbParamBitField& field, const std::string& name) {
    CDbBoolField* loose = nullptr;
    for (uint64_t i = 0; i < field.BoolFields.GetCount(); ++i) {
        auto* bit = static_cast<CDbBoolField*>(field.BoolFields.GetAt(i));
        if (!bit) continue;
        if (SameName(bit->GetName(), name)) return bit;
        // One pass serves both comparisons: the first match ignoring case is only remembered,
        // because an exact match may still follow and wins.
        if (!loose && SameTextIgnoringCase(bit->GetName(), name)) loose = bit;
    }
    return loose;
}

// One bit's value: its true or false text, 1 or 0, true or false.
bool ReadBit(CEncodeContext& context, const CDbBoolField& bit, const CEncodeValue& value, bool& set) {
    // The bit's own texts come before the general words, and exact spelling before loose, so texts
    // that differ only in case stay distinct. The assignments in the returns store the bit; for a
    // false bit the negation turns the stored false into the result true, meaning that the value
    // was understood.
    if (value.Type == CEncodeValue::Text) {
        if (value.Str == bit.TrueText) return set = true;
        if (value.Str == bit.FalseText) return !(set = false);
        if (SameTextIgnoringCase(value.Str, bit.TrueText)) return set = true;
        if (SameTextIgnoringCase(value.Str, bit.FalseText)) return !(set = false);
        if (SameTextIgnoringCase(value.Str, "true")) return set = true;
        if (SameTextIgnoringCase(value.Str, "false")) return !(set = false);
    }
    // Texts that matched nothing above also get here, so "1" and "0" given as text work like the
    // numbers. A 2 is refused rather than treated as set.
    int64_t number = 0;
    bool negative = false;
    uint64_t magnitude = 0;
    if (value.Type != CEncodeValue::Object && value.Type != CEncodeValue::List &&
        ReadInteger(value, number, negative, magnitude) && !negative && magnitude <= 1) {
        set = magnitude == 1;
        return true;
    }
    return context.Fail(Shown(value) + " is neither " + Quoted(bit.TrueText) + " nor " +
                        Quoted(bit.FalseText) + " (nor 1 or 0)");
}

// A node without a parent passes null here and counts as not being in an array.
bool IsArrayNode(const CNode* node) { return node && node->GetNodeType() == NodeParamArray; }

// Width of a fixed-size code or number, for messages.
std::string WidthText(const CDbParam& param) {
    if (param.GetPartType() == ParamPartNibble) return "nibble";
    return std::to_string(param.GetBytesInMsg()) + "-byte";
}

// Function id of a function list item: the LSG's function name (ignoring case) or an id 0 to 63.
bool ReadFunctionId(CEncodeContext& context, const CEncodeValue& item, int32_t& id) {
    // On entry id holds the id found for the previous item, or -1 for the first, and it changes
    // only on success. Names are tried before numbers, so a function whose name is a number is
    // found by that name first.
    if (item.Type == CEncodeValue::Text && context.Lsg) {
        // Exactly first, from the id after the last one (lists come in id order), then ignoring case.
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t k = 0; k < 64; ++k) {
                // After id 7 the exact pass visits 8 to 63 and then 0 to 7, so a list in id order
                // finds each name after few steps. The second pass runs plainly from 0 to 63.
                const uint32_t fctId = pass == 0 ? (static_cast<uint32_t>(id + 1) + k) % 64 : k;
                IDbNode* fct = context.Lsg->GetChild(fctId);
                const char* name = nullptr;
                if (!fct || fct->GetStringAttribute(AttrName, name) != AttributeAnswered || !name) continue;
                if (pass == 0 ? item.Str == name : SameTextIgnoringCase(name, item.Str)) {
                    id = static_cast<int32_t>(fctId);
                    return true;
                }
            }
        }
    }
    int64_t number = 0;
    bool negative = false;
    uint64_t magnitude = 0;
    if ((item.Type == CEncodeValue::Number || item.Type == CEncodeValue::Text) &&
        ReadInteger(item, number, negative, magnitude) && !negative && magnitude <= 63) {
        id = static_cast<int32_t>(magnitude);
        return true;
    }
    return context.Fail(Shown(item) + " is neither a function of this LSG nor a function id 0 to 63");
}

}  // namespace

// --- value helpers ----------------------------------------------------------------------------------------

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    // The lengths must match because characters are compared one by one as single bytes. The casts
    // keep bytes above 127 from reaching tolower as negative values, which it does not allow.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool ReadNumber(const CEncodeValue& value, double& number) {
    if (value.Type == CEncodeValue::Number) {
        // An infinite number is stored but refused; callers that want to report it as out of range
        // must look at the value themselves.
        number = value.Num;
        return std::isfinite(number);
    }
    if (value.Type == CEncodeValue::Text) return ParseDecimalText(value.Str, number);
    return false;
}

// Gives the value twice: number with its sign, and negative with magnitude. Magnitudes from 2^63
// up to 2^64 - 1 are accepted for non-negative values but do not fit number, so callers must
// compare magnitude before they use number.
bool ReadIntegerText(const CEncodeValue& value, int64_t& number, bool& negative, uint64_t& magnitude) {
    const std::string* text = nullptr;
    if (value.Type == CEncodeValue::Text) text = &value.Str;
    if (value.Type == CEncodeValue::Number && !value.Str.empty()) text = &value.Str;
    if (text && ParseIntegerText(*text, negative, magnitude)) {
        number = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        return !negative || magnitude <= (uint64_t{1} << 63);
    }
    // Reached by forms such as "1e3", which gives 1000, and by numbers without text. Fractions are
    // refused, and the limit of 9.2e18 lies just below 2^63, so the conversion to int64_t stays
    // defined.
    double d = 0;
    if (!ReadNumber(value, d) || d != std::floor(d) || std::fabs(d) >= 9.2e18) return false;
    negative = d < 0;
    magnitude = static_cast<uint64_t>(std::fabs(d));
    number = static_cast<int64_t>(d);
    return true;
}

// Null, absent and non-object values leave Object null and Count 0. Take then finds nothing and
// FirstLeftOver reports nothing, so callers must refuse wrong value types themselves.
CMemberCursor::CMemberCursor(const CEncodeValue* object)
    : Object(object && object->Type == CEncodeValue::Object ? object : nullptr),
      Count(Object ? Object->Members.size() : 0) {
    // The allocated flag list is only set up for objects with more than 64 members.
    if (Count > 64) Large.assign(Count, false);
}

// Hands out each member at most once, exact names before names that differ in case. If an object
// gives the same name twice and it is asked for once, the second one stays untaken and shows up in
// FirstLeftOver. The result points into the object, which must outlive its use.
const CEncodeValue* CMemberCursor::Take(const std::string& name) {
    if (!Object) return nullptr;
    // Members mostly come in the order they are asked for: start after the last one taken.
    const size_t n = Count;
    // With a hint of 2 among 4 members the order is 2, 3, 0, 1. Members in the expected order are
    // thus found at the first step, and any other order still works.
    size_t i = Hint < n ? Hint : 0;
    for (size_t k = 0; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
        if (!IsTaken(i) && SameName(Object->Members[i].first, name)) {
            SetTaken(i);
            Hint = i + 1;
            return &Object->Members[i].second;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (!IsTaken(i) && SameTextIgnoringCase(Object->Members[i].first, name)) {
            SetTaken(i);
            return &Object->Members[i].second;
        }
    }
    return nullptr;
}

// Meaningful only after every known name has been asked for: what is left then is a name that the
// description does not have or does not transmit here.
const std::string* CMemberCursor::FirstLeftOver() const {
    for (size_t i = 0; i < Count; ++i)
        if (!IsTaken(i)) return &Object->Members[i].first;
    return nullptr;
}

// --- context ----------------------------------------------------------------------------------------------

bool CEncodeContext::Fail(const std::string& reason, const std::string& field) {
    // Only the first failure is recorded, as it is the one nearest the cause; later calls leave
    // path and text alone. The result is false in either case, so a caller can return the call
    // itself. On path "A.B" a field "C" gives "A.B.C".
    if (!Failed) {
        Failed = true;
        ErrorPath = PathText();
        if (!field.empty()) ErrorPath += (ErrorPath.empty() ? "" : ".") + field;
        ErrorText = reason;
    }
    return false;
}

bool CEncodeContext::Missing() {
    // True tells the caller to go on with its default, zero or empty; in strict mode the failure
    // is recorded and the caller must stop.
    return Strict ? Fail("no value given (strict mode asks for every one)") : true;
}

void CEncodeContext::PutNibble(uint8_t value) {
    // The high nibble opens a new byte and the low one completes it: 0xA then 0x5 gives 0xA0, then
    // 0xA5. While NibbleState is 0, the last byte of Out must be that half-filled one, so nothing
    // may be appended in between.
    if (NibbleState == 1) {
        Out.push_back(static_cast<uint8_t>((value & 0x0F) << 4));
        NibbleState = 0;
    } else {
        Out.back() = static_cast<uint8_t>(Out.back() | (value & 0x0F));
        NibbleState = 1;
    }
}

bool CEncodeContext::NotAtByteBoundary(const char* what) {
    return Fail(std::string(what) +
                " cannot start after a single nibble: decoding reads whole bytes only from a byte start");
}

bool CEncodeContext::PutBytes(const uint8_t* bytes, size_t n) {
    // Checked before appending, so a refused parameter leaves the output as it was. Appending
    // after a single high nibble would make the next low nibble land in the wrong byte.
    if (!AtByteBoundary("a whole-byte parameter")) return false;
    Out.append(bytes, n);
    return true;
}

std::string CEncodeContext::PathText() const {
    std::string path;
    // Depth may exceed the stored steps; deeper ones are left out of the path. Names are joined by
    // dots and indices attach directly, as in "Axis[2].Speed".
    for (size_t i = 0; i < Depth && i < MaxPathSteps; ++i) {
        if (Steps[i].Name) {
            if (!path.empty()) path += '.';
            path += *Steps[i].Name;
        } else {
            path += '[' + std::to_string(Steps[i].Index) + ']';
        }
    }
    return path;
}

// --- sequences of parameters ------------------------------------------------------------------------------

bool EncodeParamSequence(CEncodeContext& context, const CNodeList& params, uint64_t first, bool stopAtGap,
                         const CEncodeValue* value, const char* ownerKind) {
    // A null value is treated like an absent one here: it passes this check and every parameter
    // then gets AbsentValue.
    if (value && value->Type != CEncodeValue::Object && value->Type != CEncodeValue::Absent)
        return context.Fail(std::string("expects an object of its ") + ownerKind + "'s values, not " +
                            Shown(*value));
    // With stopAtGap the first empty slot ends the sequence: with slots 0, 1 and 3 filled, the one
    // at 3 is neither encoded nor listed as known. Otherwise empty slots are skipped in the loop.
    uint64_t end = params.GetCount();
    for (uint64_t i = first; stopAtGap && i < end; ++i)
        if (!params.GetAt(i)) end = i;
    // In strict mode a wholly missing object is reported once at its owner instead of at its first
    // parameter. An owner without parameters needs no value, so it passes.
    if ((!value || value->IsAbsent()) && end > first && context.Strict) return context.Missing();
    CMemberCursor members(value);
    for (uint64_t i = first; i < end; ++i) {
        auto* param = static_cast<CDbParam*>(params.GetAt(i));
        if (!param) continue;
        const CEncodeValue* member = members.Take(param->GetName());
        if (param->GetMeaning() == MeaningArrayHeader) {
            // The header's derived fields follow from the array after it.
            context.HeaderArray = nullptr;
            context.HeaderArrayValue = nullptr;
            for (uint64_t j = i + 1; j < end; ++j) {
                const CNode* next = params.GetAt(j);
                if (next && next->GetNodeType() == NodeParamArray) {
                    context.HeaderArray = static_cast<const CDbParamArray*>(next);
                    // The array's value is only looked up, not taken, because the header is
                    // encoded before the array and the array still has to take it in its own turn.
                    if (value && value->Type == CEncodeValue::Object)
                        for (const auto& m : value->Members)
                            if (m.first == next->GetName()) {
                                context.HeaderArrayValue = &m.second;
                                break;
                            }
                    break;
                }
            }
        }
        CPathScope scope(context, param->GetName());
        // The first failure ends the sequence. Bytes already written stay in Out, so the output is
        // usable only after success.
        if (!param->Encode(context, member ? *member : AbsentValue)) return false;
    }
    // Checked after the encoding, so a bad value is reported before an unknown name.
    if (const std::string* extra = members.FirstLeftOver()) {
        std::string names;
        for (uint64_t i = first; i < end; ++i)
            if (const CNode* p = params.GetAt(i)) names += (names.empty() ? "" : ", ") + p->GetName();
        return context.Fail(std::string("unknown ") +
                            (std::string(ownerKind) == "record" ? "field " : "parameter ") + Quoted(*extra) +
                            " (the " + ownerKind + " has: " + (names.empty() ? "none" : names) + ")");
    }
    return true;
}

// --- the parameter classes --------------------------------------------------------------------------------

bool CDbParam::Encode(CEncodeContext& context, const CEncodeValue&) {
    return context.Fail("a parameter kind that cannot be encoded");
}

// Turns the physical value into a raw one by dividing by Factor and rounding to the nearest step,
// checks it against the width and the described range, and writes its low bits. An absent value
// outside strict mode writes raw 0 without any range check.
bool CDbParamNumber::Encode(CEncodeContext& context, const CEncodeValue& value) {
    const bool nibble = PartType == ParamPartNibble;
    const uint32_t bits = nibble ? 4 : BytesInMsg * 8u;
    if (bits == 0 || bits > 32) return context.Fail("no encodable width");
    // Computed in 64 bits so that even 32-bit limits fit, with one to spare on each side for
    // marking a value as out of range. A signed byte gets -128 to 127, an unsigned nibble 0 to 15.
    const int64_t lowest = Signed ? -(int64_t{1} << (bits - 1)) : 0;
    const int64_t highest = Signed ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
    int64_t raw = 0;
    if (value.IsAbsent()) {
        if (!context.Missing()) return false;
    } else {
        double physical = 0;
        // A JSON number too large for a double is still a number: the range check below refuses it.
        const bool huge = value.Type == CEncodeValue::Number && std::isinf(value.Num);
        if (huge)
            physical = value.Num;
        else if (!ReadNumber(value, physical))
            return context.Fail(Shown(value) + " is not a number");
        int64_t integer = 0;
        bool negative = false;
        uint64_t magnitude = 0;
        const double scaled = Factor == 1.0 ? physical : physical / Factor;
        // With factor 1 whole numbers take this path and are not rounded through a double. The
        // limits are compared with magnitude because integer cannot hold the largest magnitudes.
        if (Factor == 1.0 && ReadInteger(value, integer, negative, magnitude)) {
            if ((negative && magnitude > static_cast<uint64_t>(-lowest)) ||
                (!negative && magnitude > static_cast<uint64_t>(highest)))
                raw = negative ? lowest - 1 : highest + 1;  // out of range, reported below
            else
                raw = integer;
        } else {
            // The nearest step; beyond the type's range the comparison below refuses it.
            if (!(scaled > static_cast<double>(lowest) - 1.0)) {
                raw = lowest - 1;
            } else if (!(scaled < static_cast<double>(highest) + 1.0)) {
                raw = highest + 1;
            } else {
                // Half away from zero, as std::round, without the library call.
                raw = static_cast<int64_t>(scaled);
                const double fraction = scaled - static_cast<double>(raw);
                if (fraction >= 0.5) ++raw;
                if (fraction <= -0.5) --raw;
            }
        }
        // Also catches rounding past the end: for a signed byte, 127.4 becomes 127 and passes,
        // while 127.6 becomes 128 and is refused.
        if (raw < lowest || raw > highest) {
            std::string text = Shown(value) + " is outside the range of " +
                               std::string(Signed ? "a signed " : "an unsigned ") + WidthText(*this) +
                               " number (raw " + std::to_string(lowest) + " to " + std::to_string(highest);
            // With a factor the limits are repeated in physical units: a signed byte with factor
            // 0.5 reads -64 to 63.5.
            if (Factor != 1.0)
                text += ", so " + FormatDouble(static_cast<double>(lowest) * Factor) + " to " +
                        FormatDouble(static_cast<double>(highest) * Factor) + " with factor " +
                        FormatDouble(Factor);
            return context.Fail(text + ")");
        }
        // The described range, where the description gives one, holds for the value as given (before
        // rounding to a step takes it inside) and as it will decode.
        if (RangeMin < RangeMax) {
            const double given = 1e-9 * std::fmax(std::fabs(RangeMin), std::fabs(RangeMax)) + 1e-12;
            if (physical < RangeMin - given || physical > RangeMax + given)
                return context.Fail(Shown(value) + " is outside the described range " + FormatDouble(RangeMin) +
                                    " to " + FormatDouble(RangeMax));
            // The given value may be inside and its step outside: with factor 4 and a maximum of
            // 10, the value 10 scales to 2.5, rounds to raw 3 and would decode as 12, so it is
            // refused.
            const double decoded = static_cast<double>(raw) * Factor;
            // A step's rounding may put a bound value a hair outside.
            const auto slack = [&] {
                return std::fabs(Factor) * 1e-6 + 1e-9 * std::fmax(std::fabs(RangeMin), std::fabs(RangeMax));
            };
            if ((decoded < RangeMin && decoded < RangeMin - slack()) ||
                (decoded > RangeMax && decoded > RangeMax + slack()))
                return context.Fail(Shown(value) + " is outside the described range " +
                                    FormatDouble(RangeMin) + " to " + FormatDouble(RangeMax));
        }
    }
    if (nibble) {
        // The mask keeps the low four bits of the two's complement, so a signed -1 becomes 0xF.
        context.PutNibble(static_cast<uint8_t>(raw & 0x0F));
        return true;
    }
    return context.PutLE(static_cast<uint64_t>(raw), BytesInMsg);
}

// Looks a text up among the enum's names before reading it as a number, so a name made of digits
// wins over the code it spells. A number is only checked against the width: codes that the value
// list does not name are accepted.
bool CDbParamEnum::Encode(CEncodeContext& context, const CEncodeValue& value) {
    const bool nibble = PartType == ParamPartNibble;
    // Four bytes and more have their own limit because a shift by 64 or more would be undefined.
    // One byte gives 255, two give 65535.
    const uint64_t maxCode = nibble            ? 15
                             : BytesInMsg >= 4 ? 0xFFFFFFFFull
                                               : (uint64_t{1} << (8 * BytesInMsg)) - 1;
    uint64_t code = 0;
    bool found = false;
    if (value.IsAbsent()) {
        if (!context.Missing()) return false;
        // Skips the number branch below, so an absent value is written as code 0.
        found = true;
    } else if (value.Type == CEncodeValue::Text) {
        // By text, exactly first, then ignoring case; the lowest code of its range.
        for (int pass = 0; pass < 2 && !found; ++pass) {
            for (uint64_t i = 0; i < ValueList.GetCount(); ++i) {
                auto* v = static_cast<CDbEnumValue*>(ValueList.GetAt(i));
                if (v && (pass == 0 ? SameName(v->GetName(), value.Str)
                                    : SameTextIgnoringCase(v->GetName(), value.Str))) {
                    code = v->CodeMin;
                    found = true;
                    break;
                }
            }
        }
    }
    if (!found) {
        int64_t number = 0;
        bool negative = false;
        uint64_t magnitude = 0;
        if (value.Type == CEncodeValue::Object || value.Type == CEncodeValue::List ||
            !ReadInteger(value, number, negative, magnitude)) {
            // Lists at most the first 12 slots, so that a large enum does not flood the message.
            std::string texts;
            for (uint64_t i = 0; i < ValueList.GetCount() && i < 12; ++i)
                if (const CNode* v = ValueList.GetAt(i))
                    texts += (texts.empty() ? "" : ", ") + Quoted(v->GetName());
            if (ValueList.GetCount() > 12) texts += ", ...";
            return context.Fail(Shown(value) + " is none of the enum's texts (" +
                                (texts.empty() ? "none" : texts) + ") and no code");
        }
        if (negative || magnitude > maxCode)
            return context.Fail(Shown(value) + " is outside the codes of a " + WidthText(*this) +
                                " enum (0 to " + std::to_string(maxCode) + ")");
        code = magnitude;
    }
    // A code given as a number was checked above, but one found by name comes from the description
    // and may not fit the field.
    if (code > maxCode)
        return context.Fail(Shown(value) + " has code " + std::to_string(code) + ", beyond a " +
                            WidthText(*this) + " enum");
    if (nibble) {
        context.PutNibble(static_cast<uint8_t>(code));
        // The record address must be known before the array's elements are encoded, since
        // CDbParamRecord::Encode selects their fields by it.
        if (Meaning == MeaningRecordAddress) context.RecordAddress = static_cast<uint8_t>(code);
        return true;
    }
    return context.PutLE(code, BytesInMsg);
}

// The inverse of CDbParamString::Disassemble. An absent value becomes an empty text, written as a
// single zero length byte. MaxSize is not checked; the only limit is what the prefix can hold.
bool CDbParamString::Encode(CEncodeContext& context, const CEncodeValue& value) {
    std::string text;
    if (value.IsAbsent()) {
        if (!context.Missing()) return false;
    } else if (value.Type == CEncodeValue::Text) {
        text = value.Str;
    } else if (value.Type == CEncodeValue::Number) {
        text = Shown(value);
    } else {
        return context.Fail("expects a text, not " + Shown(value));
    }
    // Tested before the prefix is pushed, because the pushes below go straight to Out without a
    // check of their own.
    if (!context.AtByteBoundary("a string")) return false;
    const size_t length = text.size();
    if (length > 0x7FFF)
        return context.Fail("too long: " + std::to_string(length) +
                            " characters, where the length prefix holds at most 32767");
    if (length <= 0x7F) {
        context.Out.push_back(static_cast<uint8_t>(length));
    } else {
        // Bit 7 marks the long form and the high part comes first: 300 is 0x12C and is written as
        // 0x81 0x2C, which decoding reads as 1 * 256 + 44.
        context.Out.push_back(static_cast<uint8_t>(0x80 | (length >> 8)));
        context.Out.push_back(static_cast<uint8_t>(length & 0xFF));
    }
    context.Out.append(text.data(), text.size());
    return true;
}

// Builds the field in a working buffer from named bits or from one whole number and writes it at
// the end. A failure on the way therefore leaves Out untouched by this field.
bool CDbParamBitField::Encode(CEncodeContext& context, const CEncodeValue& value) {
    const bool nibble = PartType == ParamPartNibble;
    // Read before PutNibble switches the state, since both the bit places and the final shift
    // depend on which half is being written.
    const bool highNibble = nibble && context.NibbleState == 1;
    const uint32_t bytes = nibble ? 1 : BytesInMsg;
    if (bytes == 0) return context.Fail("no encodable width");
    // For a nibble: the byte with the nibble in its place. Up to 8 bytes without allocating.
    uint8_t small[8] = {};
    std::vector<uint8_t> large(bytes > 8 ? bytes : 0, 0);
    uint8_t* out = bytes > 8 ? large.data() : small;
    if (value.IsAbsent()) {
        if (!context.Missing()) return false;
    } else if (value.Type == CEncodeValue::Object) {
        // Each given bit to its slot once; a later member for the same bit wins.
        const uint64_t slots = BoolFields.GetCount();
        const CEncodeValue* givenSmall[64] = {};
        std::vector<const CEncodeValue*> givenLarge(slots > 64 ? slots : 0, nullptr);
        const CEncodeValue** given = slots > 64 ? givenLarge.data() : givenSmall;
        // While members follow the slots, the next bit is compared directly and no search is
        // needed. A member out of order is looked up by FindBit, and next stays where it is.
        uint64_t next = 0;  // members mostly follow the bit order
        for (const auto& member : value.Members) {
            while (next < slots && !BoolFields.GetAt(next)) ++next;
            auto* bit = next < slots ? static_cast<CDbBoolField*>(BoolFields.GetAt(next)) : nullptr;
            if (bit && SameName(bit->GetName(), member.first))
                ++next;
            else
                bit = FindBit(*this, member.first);
            if (!bit) {
                std::string names;
                for (uint64_t i = 0; i < BoolFields.GetCount(); ++i)
                    if (const CNode* b = BoolFields.GetAt(i))
                        names += (names.empty() ? "" : ", ") + b->GetName();
                return context.Fail("unknown bit " + Quoted(member.first) +
                                    " (its bits are: " + (names.empty() ? "none" : names) + ")");
            }
            // Written by BitPos and read back by slot number in the loop below, so a bit's BitPos
            // has to be its slot in BoolFields.
            if (bit->BitPos < slots) given[bit->BitPos] = &member.second;
        }
        for (uint64_t i = 0; i < BoolFields.GetCount(); ++i) {
            auto* bit = static_cast<CDbBoolField*>(BoolFields.GetAt(i));
            if (!bit) continue;
            // A bit that is not given stays 0, or fails under its own name in strict mode.
            if (!given[i]) {
                CPathScope scope(context, bit->GetName());
                if (!context.Missing()) return false;
                continue;
            }
            CPathScope scope(context, bit->GetName());
            bool set = false;
            if (!ReadBit(context, *bit, *given[i], set)) return false;
            if (!set) continue;
            // The bit's place as decoding reads it: 8-byte fields count from each byte's top bit, a high
            // nibble's bits 0 to 3 sit at 4 to 7.
            uint32_t place = bit->BitPos;
            // In 8-byte fields the bits are mirrored within their byte: bit 0 goes to place 7, and
            // bit 10 to place 13, which is mask 0x20 in byte 1.
            if (bytes == 8 && !nibble) place = (place / 8) * 8 + 7 - place % 8;
            // In a high nibble both numberings are accepted: bit 2 moves to place 6, and bit 6
            // already names that place.
            if (highNibble && place < 4) place += 4;
            if (nibble && (highNibble ? place < 4 || place > 7 : place > 3))
                return context.Fail("cannot be set: a bit field in the " +
                                    std::string(highNibble ? "high" : "low") + " nibble does not carry bit " +
                                    std::to_string(bit->BitPos));
            if (place / 8 >= bytes) return context.Fail("lies beyond the bit field's bytes");
            out[place / 8] = static_cast<uint8_t>(out[place / 8] | (1u << (place % 8)));
        }
    } else {
        int64_t number = 0;
        bool negative = false;
        uint64_t magnitude = 0;
        if (value.Type == CEncodeValue::List || !ReadInteger(value, number, negative, magnitude) || negative)
            return context.Fail("expects an object of its bits or a whole number, not " + Shown(value));
        const uint32_t width = nibble ? 4 : bytes * 8;
        // A shift by the full 64 bits would be undefined, and 64 bits hold every magnitude anyway.
        // For a nibble, 16 shifted right by 4 leaves 1 and is refused.
        if (width < 64 && magnitude >> width)
            return context.Fail(Shown(value) + " does not fit the bit field's " + std::to_string(width) +
                                " bits");
        if (nibble) {
            out[0] = static_cast<uint8_t>(highNibble ? magnitude << 4 : magnitude);
        } else {
            // The low byte goes first. In fields longer than 8 bytes the remaining bytes stay 0,
            // since the number has only eight.
            for (uint32_t i = 0; i < bytes && i < 8; ++i) out[i] = static_cast<uint8_t>(magnitude >> (8 * i));
        }
    }
    if (nibble) {
        const uint8_t w = out[0];
        context.PutNibble(static_cast<uint8_t>(highNibble ? w >> 4 : w & 0x0F));
        // Later parameters depend on these two: PosTransmitted decides whether elements carry
        // positions, and IndexSize16 how wide an array index is. For a high nibble of 0xC, w is
        // 0xC0 and both become 1.
        if (Meaning == MeaningArrayMode) {
            context.PosTransmitted = static_cast<uint8_t>((w >> 6) & 1);
            context.IndexSize16 = static_cast<uint8_t>((w >> 7) & 1);
        }
        return true;
    }
    return context.PutBytes(out, bytes);
}

bool CDbParamArrayIndex::Encode(CEncodeContext& context, const CEncodeValue& value) {
    uint64_t index = 0;
    if (value.IsAbsent()) {
        if (!context.Missing()) return false;
    } else {
        int64_t number = 0;
        bool negative = false;
        if (value.Type == CEncodeValue::Object || value.Type == CEncodeValue::List ||
            !ReadInteger(value, number, negative, index) || negative)
            return context.Fail(Shown(value) + " is not an array index (a whole number from 0)");
    }
    // The width comes from the array mode encoded earlier, so the mode field has to precede every
    // index it governs. An index of 300 needs the 16-bit form and is refused in the 8-bit one.
    const uint32_t n = context.IndexSize16 ? 2 : 1;
    if (index > (n == 2 ? 0xFFFFu : 0xFFu))
        return context.Fail(std::to_string(index) + " does not fit an " + (n == 2 ? "16" : "8") +
                            "-bit array index (0 to " + (n == 2 ? "65535" : "255") + ")");
    if (!context.AtByteBoundary("an array index")) return false;
    return context.PutLE(index, n);
}

// Handles three cases: an array header, whose missing fields are derived from the array's value; a
// plain record, which writes all its fields in order; and an array element, which writes only what
// the header announced. The header must come first, because it leaves the record address, start
// and mode in the context for the elements.
bool CDbParamRecord::Encode(CEncodeContext& context, const CEncodeValue& value) {
    if (value.Type != CEncodeValue::Object && !value.IsAbsent())
        return context.Fail("expects an object of its fields, not " + Shown(value));
    // Filled only for a record of exactly four fields, so any other shape fails the header test
    // below and is encoded as a plain record or an element.
    CDbParam* fields[4] = {};
    if (FieldList.GetCount() == 4)
        for (uint64_t i = 0; i < 4; ++i) fields[i] = static_cast<CDbParam*>(FieldList.GetAt(i));

    if (Meaning == MeaningArrayHeader && fields[0] && fields[1] && fields[2] && fields[3]) {
        // Mode, record address, start and count follow from the elements where they are not given.
        CMemberCursor members(&value);
        const CEncodeValue* mode = members.Take(fields[0]->GetName());
        const CEncodeValue* address = members.Take(fields[1]->GetName());
        const CEncodeValue* start = members.Take(fields[2]->GetName());
        const CEncodeValue* count = members.Take(fields[3]->GetName());
        if (const std::string* extra = members.FirstLeftOver())
            return context.Fail(
                "unknown field " + Quoted(*extra) + " (an array header has: " + fields[0]->GetName() + ", " +
                fields[1]->GetName() + ", " + fields[2]->GetName() + ", " + fields[3]->GetName() + ")");
        // EncodeParamSequence looked these up before calling. Without a list the element count is
        // 0, and the fields are derived as for an empty array.
        const CEncodeValue* elements = context.HeaderArrayValue;
        const size_t elementCount =
            elements && elements->Type == CEncodeValue::List ? elements->Items.size() : 0;
        const CDbParam* element = context.HeaderArray ? context.HeaderArray->Element : nullptr;
        auto* record = element && element->GetNodeType() == NodeParamRecord
                           ? static_cast<const CDbParamRecord*>(element)
                           : nullptr;
        const std::string* posName = record && record->PosParam ? &record->PosParam->GetName() : nullptr;
        // The cast is unchecked: the first field of an array header has to be a bit field.
        auto* modeField = static_cast<CDbParamBitField*>(fields[0]);
        uint64_t modeBits = 0;
        for (uint64_t i = 0; i < modeField->BoolFields.GetCount(); ++i)
            modeBits += modeField->BoolFields.GetAt(i) ? 1 : 0;
        // Decoded values give every header field: only what is left out is derived from the elements.
        const bool modeWhole =
            mode && (mode->Type != CEncodeValue::Object || mode->Members.size() >= modeBits);
        // The elements are only walked when something has to be derived from them. The count needs
        // no walk, as it is the size of the list.
        const bool scan = !address || !start || !modeWhole;

        // Positions are transmitted when the elements carry them; the first one is the start.
        bool positions = false;
        // Tracks the largest number that the index width must hold, beginning with the count.
        // Elements at positions 5 and 300 give firstPos 5 and largest 300.
        int64_t largest = static_cast<int64_t>(elementCount);
        int64_t firstPos = -1;
        std::vector<const std::string*> keys;
        for (size_t e = 0; scan && e < elementCount; ++e) {
            const CEncodeValue& item = elements->Items[e];
            if (item.Type != CEncodeValue::Object) continue;
            for (const auto& m : item.Members) {
                if (posName && SameName(m.first, *posName)) {
                    positions = true;
                    int64_t n = 0;
                    bool negative = false;
                    uint64_t magnitude = 0;
                    if (ReadInteger(m.second, n, negative, magnitude) && !negative) {
                        if (firstPos < 0) firstPos = n;
                        if (n > largest) largest = n;
                    }
                    continue;
                }
                // The element's field names serve only to derive the record address, so they are
                // not collected when the address is given.
                if (address) continue;
                // A name no record address transmits is no field: the element reports it, by name.
                if (record && !const_cast<CDbParamRecord*>(record)->FindChild(m.first)) continue;
                bool known = false;
                for (const std::string* k : keys) known = known || SameName(*k, m.first);
                if (!known) keys.push_back(&m.first);
            }
        }
        // Without positions the array starts at 0; a start given in the header replaces either
        // result.
        int64_t startValue = firstPos < 0 ? 0 : firstPos;
        if (start) {
            int64_t n = 0;
            bool negative = false;
            uint64_t magnitude = 0;
            if (ReadInteger(*start, n, negative, magnitude) && !negative) startValue = n;
        }
        // Start and count are written with the same index width as the positions, so they can also
        // force the 16-bit form.
        if (startValue > largest) largest = startValue;
        if (count) {
            int64_t n = 0;
            bool negative = false;
            uint64_t magnitude = 0;
            if (ReadInteger(*count, n, negative, magnitude) && !negative && n > largest) largest = n;
        }

        const CEncodeValue* values[4] = {mode, address, start, count};
        CEncodeValue modeValue;
        if (!modeWhole) {
            modeValue.Type = CEncodeValue::Object;
            if (mode) modeValue.Members = mode->Members;
            for (uint64_t i = 0; i < modeField->BoolFields.GetCount(); ++i) {
                const CNode* bit = modeField->BoolFields.GetAt(i);
                if (!bit) continue;
                bool given = false;
                for (const auto& m : modeValue.Members)
                    given = given || SameTextIgnoringCase(m.first, bit->GetName());
                // A bit that the user gave is kept, even where it contradicts the elements; only
                // the missing ones are added.
                if (given) continue;
                // Slots 6 and 7 are the bits that CDbParamBitField::Encode reads back as
                // PosTransmitted and IndexSize16. A largest number of 255 still fits one byte,
                // while 256 sets bit 7.
                const bool set = (i == 6 && positions) || (i == 7 && largest > 0xFF);
                modeValue.Members.emplace_back(bit->GetName(), NumberValue(set ? 1 : 0));
            }
            values[0] = &modeValue;
        }

        CEncodeValue addressValue;
        if (!address) {
            // The first record address whose fields hold every field the elements give, an exact set first.
            int64_t chosen = -1;
            if (record) {
                // If address 1 transmits A, B, C and address 2 transmits A, B, then elements
                // giving A and B get address 2 in the exact pass. Elements giving only A match
                // neither exactly and get address 1 in the second pass, the first that covers
                // them.
                for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
                    for (const auto& entry : record->ParamListMap) {
                        const CNodeList* list = entry.second;
                        bool all = true;
                        for (const std::string* k : keys) {
                            bool in = false;
                            for (uint64_t f = 0; f < list->GetCount() && !in; ++f)
                                in = list->GetAt(f) && SameName(list->GetAt(f)->GetName(), *k);
                            all = all && in;
                        }
                        if (all && (pass == 1 || list->GetCount() == keys.size())) {
                            chosen = entry.first;
                            break;
                        }
                    }
                }
                // With no fields given there is nothing to contradict, so an element type without
                // any record address falls back to 0 below.
                if (chosen < 0 && !keys.empty()) {
                    std::string names;
                    for (const std::string* k : keys) names += (names.empty() ? "" : ", ") + *k;
                    CPathScope scope(context, fields[1]->GetName());
                    return context.Fail("cannot be derived: no record address transmits the fields " + names +
                                        "; give it");
                }
            }
            addressValue = NumberValue(chosen < 0 ? 0 : chosen);
            values[1] = &addressValue;
        }
        CEncodeValue startEncoded, countEncoded;
        if (!start) {
            startEncoded = NumberValue(startValue);
            values[2] = &startEncoded;
        }
        if (!count) {
            countEncoded = NumberValue(static_cast<int64_t>(elementCount));
            values[3] = &countEncoded;
        }
        // Kept for the elements: one without a given position is numbered from here.
        context.ArrayStart = startValue;
        // The order matters: the mode sets the index width that index fields after it use.
        for (int f = 0; f < 4; ++f) {
            CPathScope scope(context, fields[f]->GetName());
            if (!fields[f]->Encode(context, *values[f])) return false;
        }
        // Cleared after use, so that nothing later takes this array for its own.
        context.HeaderArray = nullptr;
        context.HeaderArrayValue = nullptr;
        return true;
    }

    // A record outside an array has no record address to select by, so empty slots are skipped and
    // every field is written.
    if (!IsArrayNode(GetParent())) return EncodeParamSequence(context, FieldList, 0, false, &value, "record");

    // An array element: its position when transmitted, then the fields its record address selects.
    CMemberCursor members(&value);
    if (PosParam && context.PosTransmitted) {
        const CEncodeValue* pos = members.Take(PosParam->GetName());
        CPathScope scope(context, PosParam->GetName());
        if (pos) {
            if (!PosParam->Encode(context, *pos)) return false;
        } else if (!PosParam->Encode(context, NumberValue(context.ArrayStart + context.ElementIndex))) {
            return false;
        }
    }
    // An address without a field list selects nothing; fields given for such an element are then
    // reported below as not transmitted.
    auto it = ParamListMap.find(context.RecordAddress);
    const CNodeList* selected = it == ParamListMap.end() ? nullptr : it->second;
    for (uint64_t i = 0; selected && i < selected->GetCount(); ++i) {
        auto* field = static_cast<CDbParam*>(selected->GetAt(i));
        if (!field) continue;
        // The position field is passed over without taking its member, so a position given
        // although the mode leaves positions out is reported instead of being dropped.
        if (field->GetNodeType() == NodeParamArrayIndex && field->GetMeaning() == MeaningArrayPos &&
            !context.PosTransmitted)
            continue;
        const CEncodeValue* member = members.Take(field->GetName());
        CPathScope scope(context, field->GetName());
        if (!field->Encode(context, member ? *member : AbsentValue)) return false;
    }
    if (const std::string* extra = members.FirstLeftOver()) {
        // Tells a real field that this record address leaves out from a name the record does not
        // have at all, as the two call for different corrections.
        const bool isField = FindChild(*extra) != nullptr || (PosParam && *extra == PosParam->GetName());
        return context.Fail(isField ? Quoted(*extra) + " is not transmitted with record address " +
                                          std::to_string(context.RecordAddress)
                                    : "unknown field " + Quoted(*extra));
    }
    return true;
}

bool CDbParamArray::Encode(CEncodeContext& context, const CEncodeValue& value) {
    // An absent array writes no elements. The array writes no count of its own either; that is the
    // header's job.
    if (value.IsAbsent()) return context.Missing();
    if (value.Type != CEncodeValue::List)
        return context.Fail("expects a list of elements, not " + Shown(value));
    if (value.Items.size() > static_cast<size_t>(MaxElements))
        return context.Fail(std::to_string(value.Items.size()) + " elements, and decoding reads at most " +
                            std::to_string(MaxElements));
    if (!Element) return value.Items.empty() ? true : context.Fail("no element description");
    // Arrays can be nested, and an inner one overwrites the index that the outer element still
    // needs for its position.
    const int64_t outerIndex = context.ElementIndex;
    for (size_t i = 0; i < value.Items.size(); ++i) {
        const size_t before = context.Out.size();
        const int32_t nibbleBefore = context.NibbleState;
        context.ElementIndex = static_cast<int64_t>(i);
        CPathScope scope(context, i);
        if (!Element->Encode(context, value.Items[i])) return false;
        // Size and nibble state are both compared because a low nibble completes an existing byte
        // and changes only the state. An empty last element is allowed, since nothing follows that
        // decoding could miss.
        if (context.Out.size() == before && context.NibbleState == nibbleBefore && i + 1 < value.Items.size())
            return context.Fail("encodes to no bytes, and decoding stops at such an element");
    }
    context.ElementIndex = outerIndex;
    return true;
}

bool CDbParamFunctionList::Encode(CEncodeContext& context, const CEncodeValue& value) {
    uint8_t bytes[8] = {};
    uint64_t ids = 0;
    if (value.IsAbsent()) {
        if (!context.Missing()) return false;
    } else if (value.Type == CEncodeValue::List) {
        // Carried from item to item as the starting point of ReadFunctionId's search; -1 makes the
        // first search begin at id 0.
        int32_t id = -1;
        for (size_t i = 0; i < value.Items.size(); ++i) {
            CPathScope scope(context, i);
            if (!ReadFunctionId(context, value.Items[i], id)) return false;
            // Ids count from the top bit of each byte: id 10 is byte 1, mask 0x80 >> 2 = 0x20.
            // Naming a function twice sets the same bit again and changes nothing.
            bytes[id / 8] = static_cast<uint8_t>(bytes[id / 8] | (0x80 >> (id % 8)));
            ids |= uint64_t{1} << id;
        }
    } else {
        return context.Fail("expects a list of function names or ids, not " + Shown(value));
    }
    if (!context.PutBytes(bytes, sizeof bytes)) return false;
    // CDbParamStatusAll::Encode reads this to know which shares follow, so the list must be
    // encoded first. An absent list leaves it empty.
    context.StatusFunctions = ids;
    return true;
}

// Writes one share per property function in ascending id order, which is the order decoding
// expects. The functions for configuration and function list are always included; the others only
// when the last encoded function list named them.
bool CDbParamStatusAll::Encode(CEncodeContext& context, const CEncodeValue& value) {
    if (!Scope) return context.Fail("cannot be encoded without its LSG");
    if (value.Type != CEncodeValue::Object && !value.IsAbsent())
        return context.Fail("expects an object of the functions' values, not " + Shown(value));
    CMemberCursor members(&value);
    for (uint32_t fctId = FctIdBapConfig; fctId <= FctIdHighest; ++fctId) {
        IStatusOperation* op = Scope->GetPropertyStatus(fctId);
        if (!op) continue;
        const std::string& name = op->GetFunctionName();
        const CEncodeValue* share = members.Take(name);
        CPathScope scope(context, name);
        if (fctId != FctIdBapConfig && fctId != FctIdFunctionList &&
            ((context.StatusFunctions >> fctId) & 1) == 0) {
            // Dropping the share silently would lose values that the user gave, so it is an error;
            // without a share the function is simply skipped.
            if (share) return context.Fail("not in the function list, so its share is not transmitted");
            continue;
        }
        if (!share && !context.Missing()) return false;
        if (!context.AtByteBoundary("a share")) return false;
        if (op->IsByteSequence()) {
            // The share's length, which decoding shows as "Length", is the encoded size here.
            CEncodeValue filtered;
            const CEncodeValue* shareValue = share ? share : &AbsentValue;
            // Values taken from a decoding may contain the shown "Length", which the operation
            // would refuse as unknown. It is removed unless the operation really has a parameter
            // of that name.
            if (share && share->Type == CEncodeValue::Object && !op->FindParam("Length")) {
                filtered.Type = CEncodeValue::Object;
                for (const auto& m : share->Members)
                    if (m.first != "Length") filtered.Members.push_back(m);
                shareValue = &filtered;
            }
            // An offset rather than a pointer, because Out may move its storage while the share is
            // being appended. The two zero bytes hold the place until the length is known.
            const size_t lengthAt = context.Out.size();
            context.Out.push_back(0);
            context.Out.push_back(0);
            if (!op->Encode(context, *shareValue)) return false;
            // A share may end after a single nibble, and the next one must pass the byte boundary
            // check above.
            context.CompleteByte();
            // The 2 takes the length bytes themselves out of the count. A share of 300 bytes is
            // stored as 0x2C 0x01, low byte first.
            const size_t length = context.Out.size() - lengthAt - 2;
            if (length > 0xFFFF) return context.Fail("longer than its 2-byte length can say");
            context.Out[lengthAt] = static_cast<uint8_t>(length & 0xFF);
            context.Out[lengthAt + 1] = static_cast<uint8_t>(length >> 8);
        } else {
            if (!op->Encode(context, share ? *share : AbsentValue)) return false;
            context.CompleteByte();
        }
    }
    // Shares of unlisted functions were taken and refused in the loop, so what is left names no
    // property function of this LSG.
    if (const std::string* extra = members.FirstLeftOver())
        return context.Fail("unknown property function " + Quoted(*extra));
    return true;
}

}  // namespace BapDb
