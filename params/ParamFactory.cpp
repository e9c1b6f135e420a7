// Type dispatch from catalog elements to parameter classes, for both catalog dialects.
#include <new>
#include <string>

#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"
#include "params/DbParam.h"
#include "params/DbParamArray.h"
#include "params/DbParamBitField.h"
#include "params/DbParamEnum.h"
#include "params/DbParamNumber.h"
#include "params/DbParamRecord.h"
#include "params/DbParamString.h"
#include "params/DbParamVoid.h"

namespace BapDb {

namespace {

// The element kinds that can hold a parameter type, in search order.
const char* const FBlockContainerTags[] = {"PUParamType", "PCParamType",      "PAParamType",
                                           "MUParamType", "TRecordFieldType", "TArrayElementType"};

// Kinds that CreateFBlockParam can build. A new kind needs an enumerator here, a row in
// FBlockTypeTags so that its tag is found, and a case in the switch.
enum class FBlockType { Number, Enum, String, BitField, Record, Array, Void };

struct FBlockTypeTag {
    const char* Tag;
    FBlockType Type;
};

// Row order decides when a container holds several known tags: with both a TArray and a TNumber
// child the result is a number, wherever the two stand in the document.
const FBlockTypeTag FBlockTypeTags[] = {
    {"TNumber", FBlockType::Number},     {"TEnum", FBlockType::Enum},     {"TString", FBlockType::String},
    {"TBitField", FBlockType::BitField}, {"TRecord", FBlockType::Record}, {"TArray", FBlockType::Array},
    {"TVoid", FBlockType::Void},
};

// The object comes from new and no pointer to it is kept here, so it belongs to whoever receives
// it. The XML element is not passed in, so nothing has been read from it yet.
CDbParam* CreateFBlockParam(FBlockType type) {
    switch (type) {
        case FBlockType::Number:
            return new CDbParamNumber();
        case FBlockType::Enum:
            return new CDbParamEnum();
        case FBlockType::String:
            return new CDbParamString();
        case FBlockType::BitField:
            return new CDbParamBitField();
        case FBlockType::Record:
            return new CDbParamRecord();
        case FBlockType::Array:
            return new CDbParamArray();
        case FBlockType::Void:
            return new CDbParamVoid();
    }
    // Reached only by a value outside the enumerators.
    return nullptr;
}

// A record with more than one element, or one marked as array data, is transported as an array.
bool IsLcuArray(const XmlElement* element) {
    std::string text;
    // A Count above 1 settles it without looking at Type. A Count of 1, or none at all, still
    // leaves the Type attribute to decide.
    if (GetChildElementText(element, "Count", text) && ParseIntegerOrZero(text) > 1) return true;
    return GetAttributeText(element, "Type", text) && NamesEqual(text, "ArrayData", false);
}

}  // namespace

CDbParam* CDbParam::CreateParamFromFBlock(const XmlElement* element) {
    try {
        if (element == nullptr) return nullptr;
        for (const char* containerTag : FBlockContainerTags) {
            const XmlElement* container = nullptr;
            if (!FindChildElement(element, containerTag, container)) continue;
            // A container holding only unknown tags does not end the search.
            for (const FBlockTypeTag& candidate : FBlockTypeTags) {
                const XmlElement* typeElement = nullptr;
                if (FindChildElement(container, candidate.Tag, typeElement))
                    return CreateFBlockParam(candidate.Type);
            }
        }
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

CDbParam* CDbParam::CreateParamFromLcu(const XmlElement* element) {
    try {
        std::string type;
        if (!GetAttributeText(element, "xsi:type", type)) return nullptr;
        if (NamesEqual(type, "NumberPAR", false)) return new CDbParamNumber();
        if (NamesEqual(type, "EnumPAR", false)) return new CDbParamEnum();
        if (NamesEqual(type, "StringPAR", false)) return new CDbParamString();
        if (NamesEqual(type, "BitfieldPAR", false)) return new CDbParamBitField();
        if (NamesEqual(type, "VoidPAR", false)) return new CDbParamVoid();
        if (NamesEqual(type, "RecordPAR", false)) {
            if (IsLcuArray(element)) return new CDbParamArray();
            return new CDbParamRecord();
        }
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

}  // namespace BapDb
