// Decoded entries and their level-ordered tree.
#include "core/MsgParam.h"

#include <cstring>

namespace BapDb {

namespace {

// Most entries cover a few bytes: those live inside the entry, which saves an allocation per entry.
uint8_t* CopyBytes(const uint8_t* bytes, uint32_t count, uint8_t* inlineBytes) {
    uint8_t* copy = count <= CMsgParam::InlineDataSize ? inlineBytes : new uint8_t[count];
    std::memcpy(copy, bytes, count);
    return copy;
}

// Entries at this level or deeper never enter the tree.
constexpr uint32_t FirstLevelOutsideTree = 101;

}  // namespace

CMsgParam::CMsgParam(uint32_t kind, const uint8_t* bytes, uint32_t byteCount, uint32_t position)
    : Kind(kind), Position(position) {
    if (bytes != nullptr && byteCount >= 1) {
        Data = CopyBytes(bytes, byteCount, InlineData);
        ByteLength = byteCount;
    }
    BitLength = 8 * ByteLength;
}

CMsgParam::CMsgParam(uint32_t kind, const uint8_t* bytes, uint32_t bitLength, uint32_t partType,
                     uint32_t position)
    : Kind(kind), PartType(partType), Position(position) {
    if (bytes == nullptr) return;
    const uint32_t byteCount = bitLength / 8 + (bitLength % 8 != 0 ? 1 : 0);  // no overflow near 2^32
    if (byteCount > 0) Data = CopyBytes(bytes, byteCount, InlineData);
    ByteLength = byteCount;
    BitLength = bitLength;
}

CMsgParam::~CMsgParam() {
    if (Data != InlineData) delete[] Data;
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
