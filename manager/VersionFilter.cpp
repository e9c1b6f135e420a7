/*
 * Keeps a list of LSG ids with versions for a host, searches it, and turns it into text and back.
 * The filter owns its items through raw pointers, so a pointer handed out dies with RemoveItem,
 * Clear or the filter itself. Methods that allocate for the host report a failure as null or false
 * instead of letting an exception out.
 */
#include "manager/VersionFilter.h"

#include <cstring>
#include <memory>
#include <new>

#include "import/Diagnostics.h"
#include "import/Text.h"

namespace BapDb {

namespace {

constexpr size_t FieldsPerItem = 5;  // LSG id and the four version numbers

void AppendNumber(std::string& text, uint32_t value) {
    // Signed, so that an unknown number reads "-1".
    text += std::to_string(static_cast<int32_t>(value));
    text += '|';
}

}  // namespace

CVersionFilter::~CVersionFilter() { Clear(); }

// Items are appended without a check for duplicates, so one LSG id can occur several times.
IVersionFilterItem* CVersionFilter::AddItem(uint32_t lsgId, const uint32_t* version) {
    try {
        std::unique_ptr<CVersionFilterItem> item(new CVersionFilterItem(lsgId, version));
        // If push_back throws, the unique_ptr still owns the item and deletes it; ownership passes
        // to the list only afterwards.
        Items.push_back(item.get());
        return item.release();
    } catch (...) {
        return nullptr;
    }
}

IVersionFilterItem* CVersionFilter::GetItem(uint32_t index) {
    return index < Items.size() ? Items[index] : nullptr;
}

// Compares addresses, so a pointer that is not in this filter is ignored and never dereferenced.
void CVersionFilter::RemoveItem(IVersionFilterItem* item) {
    for (auto it = Items.begin(); it != Items.end(); ++it) {
        if (static_cast<IVersionFilterItem*>(*it) == item) {
            delete *it;
            Items.erase(it);
            return;
        }
    }
}

void CVersionFilter::Clear() {
    for (CVersionFilterItem* item : Items) delete item;
    Items.clear();
}

// Makes a deep copy with its own items, which the caller ends with Release. If one item fails,
// deleting the copy also frees those already added.
IVersionFilter* CVersionFilter::Clone() {
    CVersionFilter* copy = new (std::nothrow) CVersionFilter();
    if (!copy) return nullptr;
    for (CVersionFilterItem* item : Items) {
        if (!copy->AddItem(item->LsgId, item->Version)) {
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

void CVersionFilter::Release() { delete this; }

// The search includes start itself, so to go on after a hit the caller must pass the item that
// follows it. A start that is not in the list gives null, not a search from the beginning.
IVersionFilterItem* CVersionFilter::FindItem(IVersionFilterItem* start, int32_t lsgId,
                                             const uint32_t* version) {
    size_t first = 0;
    if (start) {
        while (first < Items.size() && static_cast<IVersionFilterItem*>(Items[first]) != start) ++first;
        if (first == Items.size()) return nullptr;
    }
    for (size_t i = first; i < Items.size(); ++i) {
        if (Items[i]->Matches(lsgId, version)) return Items[i];
    }
    return nullptr;
}

// LSG 5 with version 1, 2, 0, 0xFFFFFFFF gives "BapVersionFilter|1|5|1|2|0|-1|".
std::string CVersionFilter::BuildText() const {
    std::string text = VersionFilterTextTag;
    text += '|';
    text += VersionFilterTextFormat;
    text += '|';
    for (const CVersionFilterItem* item : Items) {
        AppendNumber(text, item->LsgId);
        for (uint32_t number : item->Version) AppendNumber(text, number);
    }
    return text;
}

bool CVersionFilter::ToText(char* buffer, int32_t size) {
    if (!buffer || size < 2) return false;
    try {
        std::string text = BuildText();
        // The text is written whole or not at all: an empty filter has 19 characters and needs 20
        // bytes with the terminator.
        if (text.size() + 1 > static_cast<size_t>(size)) return false;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}

bool CVersionFilter::FromText(const char* text) {
    if (!text || text[0] != 'B') return false;
    try {
        std::vector<std::string> fields;
        SplitText(text, "|", fields);
        // The size test comes first so that the subtraction cannot wrap. Twelve fields make two
        // items; eleven are refused.
        if (fields.size() < 2 || fields[0] != VersionFilterTextTag || fields[1] != VersionFilterTextFormat ||
            (fields.size() - 2) % FieldsPerItem != 0) {
            return false;
        }
        std::vector<uint32_t> numbers;
        numbers.reserve(fields.size() - 2);
        for (size_t i = 2; i < fields.size(); ++i) {
            int64_t value = 0;
            if (!ParseInteger(fields[i], value)) return false;
            // The cast turns "-1" back into 0xFFFFFFFF, the reverse of AppendNumber.
            numbers.push_back(static_cast<uint32_t>(value));
        }
        // All items are made before any is added, so a failure leaves the filter as it was.
        std::vector<std::unique_ptr<CVersionFilterItem>> items;
        for (size_t i = 0; i < numbers.size(); i += FieldsPerItem) {
            items.emplace_back(new CVersionFilterItem(numbers[i], &numbers[i + 1]));
        }
        // With the room reserved, push_back cannot throw after release() has given up an item. The
        // new items join the existing ones and do not replace them.
        Items.reserve(Items.size() + items.size());
        for (auto& item : items) Items.push_back(item.release());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace BapDb
