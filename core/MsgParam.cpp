// Decoded entries and their level-ordered tree.
#include "core/MsgParam.h"

#include <cstring>
#include <ostream>

#include "core/EntryArena.h"

namespace BapDb {

namespace {

// Entries at this level or deeper never enter the tree.
constexpr uint32_t FirstLevelOutsideTree = 101;

uint32_t BytesForBits(uint32_t bitLength) {
    return bitLength / 8 + (bitLength % 8 != 0 ? 1 : 0);  // no overflow near 2^32
}

}  // namespace

bool operator==(const CEntryText& a, const CEntryText& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool operator==(const CEntryText& a, const std::string& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool operator==(const CEntryText& a, const char* b) {
    if (b == nullptr) return false;
    const size_t size = std::strlen(b);
    return a.size() == size && std::memcmp(a.data(), b, size) == 0;
}

std::ostream& operator<<(std::ostream& out, const CEntryText& text) {
    return out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// An entry of a message refers to the payload, which outlives it; other bytes (a bit's value, an entry
// made without a message) are copied: a few into the entry itself, more into the arena or an array of the
// entry's own.
void CMsgParam::CopyBytes(const uint8_t* bytes, uint32_t count) {
    if (Arena && Arena->Lasts(bytes, count)) {
        Data = const_cast<uint8_t*>(bytes);  // read-only: entries never write their bytes
        return;
    }
    if (count <= InlineDataSize) {
        Data = InlineData;
    } else if (Arena) {
        Data = static_cast<uint8_t*>(Arena->Allocate(count));
    } else {
        Data = new uint8_t[count];
    }
    std::memcpy(Data, bytes, count);
}

CMsgParam::CMsgParam(uint32_t kind, const uint8_t* bytes, uint32_t byteCount, uint32_t position)
    : CMsgParam(nullptr, kind, bytes, byteCount, position) {}

CMsgParam::CMsgParam(uint32_t kind, const uint8_t* bytes, uint32_t bitLength, uint32_t partType,
                     uint32_t position)
    : CMsgParam(nullptr, kind, bytes, bitLength, partType, position) {}

CMsgParam::CMsgParam(CEntryArena* arena, uint32_t kind, const uint8_t* bytes, uint32_t byteCount,
                     uint32_t position)
    : Kind(kind), Position(position), Arena(arena) {
    if (bytes != nullptr && byteCount >= 1) {
        CopyBytes(bytes, byteCount);
        ByteLength = byteCount;
    }
    BitLength = 8 * ByteLength;
}

CMsgParam::CMsgParam(CEntryArena* arena, uint32_t kind, const uint8_t* bytes, uint32_t bitLength,
                     uint32_t partType, uint32_t position)
    : Kind(kind), Position(position), PartType(static_cast<uint8_t>(partType)), Arena(arena) {
    if (bytes == nullptr) return;
    const uint32_t byteCount = BytesForBits(bitLength);
    if (byteCount > 0) CopyBytes(bytes, byteCount);
    ByteLength = byteCount;
    BitLength = bitLength;
}

CMsgParam::~CMsgParam() {
    // Without an arena the bytes are the entry's own (inline or its array).
    if (Data != InlineData && !Arena) delete[] Data;
}

char* CMsgParam::NewText(CEntryText& field, size_t size) {
    if (Arena) {
        char* text = Arena->AllocateText(size);
        field = CEntryText(text, size);
        return text;
    }
    if (!OwnTexts) OwnTexts.reset(new std::string[6]);
    const CEntryText* const fields[] = {&Name, &ValueText, &RawHex, &SymbolText, &Unit, &Path};
    size_t slot = 0;
    while (slot < 5 && fields[slot] != &field) ++slot;
    std::string& own = OwnTexts[slot];
    own.assign(size, '\0');
    field = CEntryText(&own[0], size);
    return &own[0];
}

void CMsgParam::CopyText(CEntryText& field, const char* text, size_t size) {
    if (size == 0) {
        field = CEntryText();
        return;
    }
    std::memcpy(NewText(field, size), text, size);
}

void CMsgParam::CopyText(CEntryText& field, const char* text) {
    CopyText(field, text ? text : "", text ? std::strlen(text) : 0);
}

void CMsgParam::ShareText(CEntryText& field, const CEntryText& text, const CEntryArena* textArena) {
    if (Arena && Arena == textArena) {
        field = text;
    } else {
        CopyText(field, text.data(), text.size());
    }
}

void CMsgParamNode::BuildTree(CMsgParamNode& root, CMsgParam* const* params, uint64_t count) {
    if (params == nullptr) return;
    uint32_t current = 0;
    try {
        for (uint64_t i = 0; i < count; ++i) {
            CMsgParam* param = params[i];
            if (param == nullptr) continue;
            const uint32_t level = param->Level;
            if (level >= FirstLevelOutsideTree) continue;
            // A level may rise by one at a time; a deeper entry hangs below the most recent node.
            uint32_t target = current + 1;
            if (level <= current + 1) {
                target = level;
                current = level;
            }
            CMsgParamNode* node = &root;
            for (uint32_t step = 0; step < target && node != nullptr; ++step) {
                node = node->Children.empty() ? nullptr : &node->Children.back();
            }
            // An entry without a parent at the level above stays out of the tree.
            if (node != nullptr) node->Children.emplace_back(param);
        }
    } catch (...) {
        // Out of memory: the tree keeps what was inserted; the flat list stays complete.
    }
}

}  // namespace BapDb
