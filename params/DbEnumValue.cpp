#include "params/DbEnumValue.h"

#include <cinttypes>
#include <new>

#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"

namespace BapDb {

namespace {

// The largest value a uint32_t holds, so codes that pass the checks in ParseCode fit CodeMin and
// CodeMax without loss.
constexpr int64_t LargestCode = 4294967295LL;
// The upper bound is printed although it is inclusive; the text is fixed by the log format.
constexpr const char* MsgCodeOutOfRange = "Value '%" PRId64 "' out of range [%" PRId64 ", %" PRId64 ")";

}  // namespace

CDbEnumValue::CDbEnumValue(const std::string& text, uint32_t codeMin, uint32_t codeMax)
    : CodeMin(codeMin), CodeMax(codeMax) {
    SetName(text);
}

uint32_t CDbEnumValue::GetIntAttribute(uint32_t id, int32_t& value) {
    switch (id) {
        case AttrCodeMinimum:
            // The attribute is signed: codes above 0x7FFFFFFF come out negative, 4294967295 as -1,
            // and the caller must cast back to unsigned.
            value = static_cast<int32_t>(CodeMin);
            return AttributeAnswered;
        case AttrCodeMaximum:
            value = static_cast<int32_t>(CodeMax);
            return AttributeAnswered;
        default:
            return CNode::GetIntAttribute(id, value);
    }
}

uint32_t CDbEnumValue::GetStringAttribute(uint32_t id, const char*& value) {
    if (id == AttrEnumText) {
        // The enumeration text is the node's name, so SetName changes both.
        value = GetName().c_str();
        return AttributeAnswered;
    }
    return CNode::GetStringAttribute(id, value);
}

void CDbEnumValue::Dump(CTreeLog& log) {
    WriteDumpLine(
        log,
        FormatText("EnumValue .CodeMin: 0x%02X .CodeMax: 0x%02X: %s ", CodeMin, CodeMax, GetName().c_str()),
        GetDepth());
}

bool CDbEnumValue::ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable*) {
    return Import(element, log, 67);
}

bool CDbEnumValue::ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable*) {
    return Import(element, log, 2026);
}

bool CDbEnumValue::Import(const XmlElement* element, DiagnosticContext* log, uint32_t missingCodeNo) {
    try {
        // The text is kept as written, blanks included; only unprintable characters go.
        std::string text;
        GetElementText(element, text);
        KeepPrintable(text);
        SetName(text);

        std::string code;
        if (!GetAttributeText(element, "Code", code)) {
            ReportError(log, missingCodeNo, FormatText(MsgAttributeMissing, "Code"), GetPath());
            return false;
        }
        return ParseCode(code, log);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CDbEnumValue::ParseCode(const std::string& text, DiagnosticContext* log) {
    // Read as 64-bit so that a bad bound is still visible: -1 is reported as out of range instead
    // of wrapping to 4294967295.
    int64_t low = 0;
    int64_t high = 0;
    if (!ParseRange(text, low, high)) {
        ReportError(log, 68, FormatText(MsgValueUnreadable, text.c_str()), GetPath());
        return false;
    }
    if (low < 0 || low > LargestCode) {
        ReportError(log, 69, FormatText(MsgCodeOutOfRange, low, int64_t{0}, LargestCode), GetPath());
        return false;
    }
    if (high < 0 || high > LargestCode) {
        ReportError(log, 70, FormatText(MsgCodeOutOfRange, high, int64_t{0}, LargestCode), GetPath());
        return false;
    }
    // Stored only after both bounds have passed, so a refused text never leaves one new bound
    // beside an old one.
    CodeMin = static_cast<uint32_t>(low);
    CodeMax = static_cast<uint32_t>(high);
    return true;
}

}  // namespace BapDb
