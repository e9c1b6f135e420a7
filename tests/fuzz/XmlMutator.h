// A structure-aware mutation for the XML targets: byte flips rarely build deep nesting or long
// repetitions, so part of the mutations work on whole elements instead: nest an element in itself
// (many times over), duplicate it, move it elsewhere, or rename it to another tag the import knows.
// The rest are libFuzzer's own mutations. Include once per target; it defines the mutator hook.
#ifndef BAPDB_TESTS_FUZZ_XMLMUTATOR_H
#define BAPDB_TESTS_FUZZ_XMLMUTATOR_H

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace BapDbFuzz {

// Element spans of a rough scan: enough to cut and paste well-formed pieces, not a parser.
struct ElementSpan {
    size_t Start;         // '<' of the start tag
    size_t ContentBegin;  // after the start tag
    size_t ContentEnd;    // '<' of the end tag (== ContentBegin for an empty-element tag)
    size_t End;           // after the end tag
    std::string Name;
};

inline bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
}

inline std::vector<ElementSpan> ScanElements(const std::string& xml, size_t limit = 20000) {
    std::vector<ElementSpan> spans;
    std::vector<ElementSpan> open;
    for (size_t i = 0; i < xml.size() && spans.size() < limit; ++i) {
        if (xml[i] != '<' || i + 1 >= xml.size()) continue;
        const bool closing = xml[i + 1] == '/';
        size_t nameBegin = i + (closing ? 2 : 1);
        size_t nameEnd = nameBegin;
        while (nameEnd < xml.size() && IsNameChar(xml[nameEnd])) ++nameEnd;
        if (nameEnd == nameBegin) continue;  // comment, declaration, processing instruction
        const size_t tagEnd = xml.find('>', nameEnd);
        if (tagEnd == std::string::npos) break;
        const std::string name = xml.substr(nameBegin, nameEnd - nameBegin);
        if (closing) {
            // Close the innermost open element of that name; anything opened inside it is dropped.
            for (size_t k = open.size(); k-- > 0;) {
                if (open[k].Name != name) continue;
                ElementSpan span = open[k];
                span.ContentEnd = i;
                span.End = tagEnd + 1;
                spans.push_back(span);
                open.resize(k);
                break;
            }
        } else if (xml[tagEnd - 1] == '/') {
            spans.push_back({i, tagEnd + 1, tagEnd + 1, tagEnd + 1, name});
        } else {
            open.push_back({i, tagEnd + 1, 0, 0, name});
        }
        i = tagEnd;
    }
    return spans;
}

// The tags and attribute names the import looks up, for renaming.
inline const std::vector<std::string>& KnownTags() {
    static const std::vector<std::string> tags = {
        "Config",
        "ALsg",
        "LsgConfig",
        "BapConfig",
        "Fct",
        "Property",
        "Method",
        "Cache",
        "RX",
        "TX",
        "CanSegInterface",
        "CanNoneSegInterface",
        "CanRxMessage",
        "CanTxMessage",
        "FunctionCatalog",
        "Definition",
        "UnitDef",
        "UnitDefName",
        "FBlock",
        "FBlockID",
        "FBlockName",
        "Function",
        "FunctionID",
        "FunctionName",
        "FunctionClass",
        "PUnclassified",
        "PUParam",
        "ParamName",
        "PUParamType",
        "PUParamOPType",
        "PCParamType",
        "PAParamType",
        "MUParamType",
        "TNumber",
        "TEnum",
        "TEnumValue",
        "TString",
        "TBitField",
        "TRecord",
        "TRecordField",
        "TRecordFieldName",
        "TRecordFieldType",
        "TArray",
        "TArrayName",
        "TArrayElementType",
        "TVoid",
        "BasisDataType",
        "TUByte",
        "TUNibble",
        "TUWord",
        "Exponent",
        "RangeMin",
        "RangeMax",
        "Step",
        "Unit",
        "ParamPos",
        "PReportStatus",
        "PCmdSet",
        "PCmdSetGet",
        "LCU",
        "Parameter",
        "EnumValue",
        "BaseDataType",
        "OpCode",
        "Count",
        "TBool",
    };
    return tags;
}

inline size_t MutateXml(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    std::minstd_rand random(seed);
    // Half of the time libFuzzer's own mutations: they find the byte-level faults.
    if (random() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    std::string xml(reinterpret_cast<const char*>(data), size);
    const std::vector<ElementSpan> spans = ScanElements(xml);
    if (spans.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    const ElementSpan& element = spans[random() % spans.size()];
    const std::string whole = xml.substr(element.Start, element.End - element.Start);
    std::string result;
    switch (random() % 4) {
        case 0: {
            // Nest the element in itself at the end of the content of one of its descendants (or of
            // its own), count times: head^count + element + tail^count.
            std::vector<size_t> points;
            for (const ElementSpan& inner : spans) {
                if (inner.Start >= element.Start && inner.End <= element.End &&
                    inner.ContentEnd > inner.ContentBegin)
                    points.push_back(inner.ContentEnd - element.Start);
            }
            if (points.empty()) return LLVMFuzzerMutate(data, size, maxSize);
            const size_t point = points[random() % points.size()];
            const std::string head = whole.substr(0, point);
            const std::string tail = whole.substr(point);
            // Mostly a few levels, sometimes hundreds or thousands.
            size_t count = 1 + random() % 4;
            if (random() % 4 == 0) count = size_t(1) << (random() % 12);
            const size_t grow = (head.size() + tail.size()) * count;
            if (size + grow > maxSize)
                count = (maxSize - size) / std::max<size_t>(1, head.size() + tail.size());
            if (count == 0) return LLVMFuzzerMutate(data, size, maxSize);
            std::string nested;
            nested.reserve(whole.size() + grow);
            for (size_t i = 0; i < count; ++i) nested += head;
            nested += whole;
            for (size_t i = 0; i < count; ++i) nested += tail;
            result = xml.substr(0, element.Start) + nested + xml.substr(element.End);
            break;
        }
        case 1: {
            // Duplicate it, up to a few hundred times.
            size_t count = random() % 8 == 0 ? 1 + random() % 300 : 1;
            if (size + whole.size() * count > maxSize) count = 1;
            std::string copies;
            for (size_t i = 0; i < count; ++i) copies += whole;
            result = xml.substr(0, element.End) + copies + xml.substr(element.End);
            break;
        }
        case 2: {
            // Move it to the end of another element's content, outside its own span.
            const ElementSpan& target = spans[random() % spans.size()];
            if (target.ContentEnd == target.ContentBegin ||
                (target.ContentEnd >= element.Start && target.ContentEnd <= element.End))
                return LLVMFuzzerMutate(data, size, maxSize);
            std::string rest = xml.substr(0, element.Start) + xml.substr(element.End);
            const size_t at =
                target.ContentEnd > element.Start ? target.ContentEnd - whole.size() : target.ContentEnd;
            result = rest.substr(0, at) + whole + rest.substr(at);
            break;
        }
        default: {
            // Rename it (start and end tag) to another tag the import knows.
            const std::string& name = KnownTags()[random() % KnownTags().size()];
            std::string renamed = whole;
            if (element.ContentEnd != element.End) {
                renamed.replace(element.ContentEnd - element.Start + 2, element.Name.size(), name);
            }
            renamed.replace(1, element.Name.size(), name);
            result = xml.substr(0, element.Start) + renamed + xml.substr(element.End);
            break;
        }
    }
    if (result.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, result.data(), result.size());
    return result.size();
}

}  // namespace BapDbFuzz

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return BapDbFuzz::MutateXml(data, size, maxSize, seed);
}

#endif
