// The array header of a record: what is left out of mode, record address, start and count is inferred from
// the array's elements, which follow it in the same value set.
#include <cstdint>
#include <string>
#include <vector>

#include "params/DbParamArray.h"
#include "params/DbParamArrayIndex.h"
#include "params/DbParamBitField.h"
#include "params/DbParamRecord.h"
#include "params/Encoding.h"

namespace BapDb {

bool CDbParamRecord::EncodeArrayHeader(CEncodeContext& context, const CEncodeValue& value,
                                       CDbParam* const (&fields)[4]) {
    // Mode, record address, start and count follow from the elements where they are not given.
    CMemberCursor members(&value);
    const CEncodeValue* mode = members.Take(fields[0]->GetName());
    const CEncodeValue* address = members.Take(fields[1]->GetName());
    const CEncodeValue* start = members.Take(fields[2]->GetName());
    const CEncodeValue* count = members.Take(fields[3]->GetName());
    if (const std::string* extra = members.FirstLeftOver())
        return context.Fail("unknown field " + Quoted(*extra) +
                            " (an array header has: " + fields[0]->GetName() + ", " + fields[1]->GetName() +
                            ", " + fields[2]->GetName() + ", " + fields[3]->GetName() + ")");
    const CEncodeValue* elements = context.HeaderArrayValue;
    const size_t elementCount = elements && elements->Type == CEncodeValue::List ? elements->Items.size() : 0;
    const CDbParam* element = context.HeaderArray ? context.HeaderArray->Element : nullptr;
    auto* record = element && element->GetNodeType() == NodeParamRecord
                       ? static_cast<const CDbParamRecord*>(element)
                       : nullptr;
    const std::string* posName = record && record->PosParam ? &record->PosParam->GetName() : nullptr;
    auto* modeField = static_cast<CDbParamBitField*>(fields[0]);
    uint64_t modeBits = 0;
    for (uint64_t i = 0; i < modeField->BoolFields.GetCount(); ++i)
        modeBits += modeField->BoolFields.GetAt(i) ? 1 : 0;
    // Decoded values give every header field: only what is left out is derived from the elements.
    const bool modeWhole = mode && (mode->Type != CEncodeValue::Object || mode->Members.size() >= modeBits);
    const bool scan = !address || !start || !modeWhole;

    // Positions are transmitted when the elements carry them; the first one is the start.
    bool positions = false;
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
            if (address) continue;
            // A name no record address transmits is no field: the element reports it, by name.
            if (record && !const_cast<CDbParamRecord*>(record)->FindChild(m.first)) continue;
            bool known = false;
            for (const std::string* k : keys) known = known || SameName(*k, m.first);
            if (!known) keys.push_back(&m.first);
        }
    }
    int64_t startValue = firstPos < 0 ? 0 : firstPos;
    if (start) {
        int64_t n = 0;
        bool negative = false;
        uint64_t magnitude = 0;
        if (ReadInteger(*start, n, negative, magnitude) && !negative) startValue = n;
    }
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
            if (given) continue;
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
    context.ArrayStart = startValue;
    for (int f = 0; f < 4; ++f) {
        CPathScope scope(context, fields[f]->GetName());
        if (!fields[f]->Encode(context, *values[f])) return false;
    }
    context.HeaderArray = nullptr;
    context.HeaderArrayValue = nullptr;
    return true;
}

}  // namespace BapDb
