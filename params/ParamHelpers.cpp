// Path texts, hexadecimal texts of payload bytes and little-endian reads shared by the decoders.
#include <cstddef>
#include <string>

#include "params/DbParam.h"

namespace BapDb {

namespace {

// Recurses to the parent first, so names come out outermost first, and stops at the first ancestor
// that is not a parameter. An index suffix follows its own name: suffix "[1]" on Contacts and a
// child Name give "Contacts[1].Name".
void AppendParamPath(const CNode* node, std::string& out, const CDisassemblyContext* context,
                     const CNode* suffixKey) {
    const CNode* parent = node->GetParent();
    if (parent != nullptr && parent->IsParam()) {
        AppendParamPath(parent, out, context, parent);
        // Ancestors that added no text must not leave a leading dot.
        if (!out.empty()) out += '.';
    }
    out += node->GetName();
    if (context != nullptr) out += context->GetIndexSuffix(suffixKey);
}

}  // namespace

void BuildParamPath(const CDbParam* param, std::string& out, const CDisassemblyContext* context) {
    out.clear();
    if (param != nullptr) AppendParamPath(param, out, context, param);
}

// Only the last name's suffix is looked up under keyNode; each ancestor still uses itself as key.
void BuildNodePath(const CNode* keyNode, const CNode* node, std::string& out,
                   const CDisassemblyContext* context) {
    out.clear();
    if (node != nullptr) AppendParamPath(node, out, context, keyNode);
}

void HexDump(const uint8_t* bytes, int32_t n, std::string& out) {
    out.clear();
    if (bytes == nullptr || n < 1) return;
    out.reserve(static_cast<size_t>(n) * 2);
    for (int32_t i = 0; i < n; ++i) out.append(HexByteTable[bytes[i]], 2);
}

// Walks from the last byte down, so 34 12 becomes "1234", where HexDump gives "3412".
void HexValue(const uint8_t* bytes, int32_t n, std::string& out) {
    out.clear();
    if (bytes == nullptr || n < 1) return;
    out.reserve(static_cast<size_t>(n) * 2);
    for (int32_t i = n - 1; i >= 0; --i) out.append(HexByteTable[bytes[i]], 2);
}

// Starts at the highest byte and shifts: 34 12 gives 0x12, then 0x1234. A width outside 1 to 4
// yields 0, which looks the same as a real zero.
uint32_t ReadLE32(const uint8_t* bytes, int32_t n) {
    if (bytes == nullptr || n < 1 || n > 4) return 0;
    uint32_t value = 0;
    for (int32_t i = n - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

uint64_t ReadLE64(const uint8_t* bytes, int32_t n) {
    if (bytes == nullptr) return 0;
    if (n >= 1 && n <= 4) return ReadLE32(bytes, n);
    // Only the widths a description can give: 48-bit bit fields and 8-byte values.
    if (n != 6 && n != 8) return 0;
    uint64_t value = 0;
    for (int32_t i = n - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace BapDb
