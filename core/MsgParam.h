// One decoded entry of a payload, and the level-ordered tree of entries.
#ifndef BAPDB_MSG_MSGPARAM_H
#define BAPDB_MSG_MSGPARAM_H

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "bapdb/IMsgParam.h"

namespace BapDb {

class CEntryArena;

// A text of an entry: characters that stay valid as long as the entry, NUL-terminated, with their
// length (a string entry's text may hold zero bytes). They belong to the description (names, units,
// symbol texts), to the message's storage, or, for an entry made without a message, to the entry.
class CEntryText {
  public:
    CEntryText() = default;
    CEntryText(const char* text, size_t size) : Text(text), Size(static_cast<uint32_t>(size)) {}
    // Refers to the string's characters, which must outlive the entry.
    static CEntryText Of(const std::string& text) { return CEntryText(text.c_str(), text.size()); }

    const char* c_str() const { return Text; }
    const char* data() const { return Text; }
    size_t size() const { return Size; }
    bool empty() const { return Size == 0; }
    std::string str() const { return std::string(Text, Size); }
    operator std::string() const { return str(); }

  private:
    const char* Text = "";
    uint32_t Size = 0;
};

bool operator==(const CEntryText& a, const CEntryText& b);
bool operator==(const CEntryText& a, const std::string& b);
bool operator==(const CEntryText& a, const char* b);
inline bool operator==(const std::string& a, const CEntryText& b) { return b == a; }
inline bool operator==(const char* a, const CEntryText& b) { return b == a; }
template <typename T>
bool operator!=(const CEntryText& a, const T& b) {
    return !(a == b);
}
inline std::string operator+(std::string a, const CEntryText& b) { return a.append(b.data(), b.size()); }
inline std::string operator+(const char* a, const CEntryText& b) { return std::string(a) + b; }
inline std::string operator+(const CEntryText& a, const std::string& b) { return a.str() + b; }
inline std::string operator+(const CEntryText& a, const char* b) { return a.str() + b; }
std::ostream& operator<<(std::ostream& out, const CEntryText& text);

// final: no class derives from it, so that the decoders' calls of its setters need no virtual dispatch.
class CMsgParam final : public IMsgParam {
  public:
    // By bytes: ByteLength = count (0 without bytes), BitLength = 8 * ByteLength, part type 0.
    CMsgParam(uint32_t kind, const uint8_t* bytes, uint32_t byteCount, uint32_t position);
    // By bits: ByteLength = (bitLength + 7) / 8 bytes copied; without bytes both lengths are 0.
    CMsgParam(uint32_t kind, const uint8_t* bytes, uint32_t bitLength, uint32_t partType, uint32_t position);
    // The same, made in the arena (by CDisassemblyContext::NewEntry): bytes and texts go there too, and
    // the entry is ended with Release, never with delete.
    CMsgParam(CEntryArena* arena, uint32_t kind, const uint8_t* bytes, uint32_t byteCount, uint32_t position);
    CMsgParam(CEntryArena* arena, uint32_t kind, const uint8_t* bytes, uint32_t bitLength, uint32_t partType,
              uint32_t position);
    CMsgParam(const CMsgParam&) = delete;
    CMsgParam& operator=(const CMsgParam&) = delete;

    // IMsgParam
    uint32_t GetKind() override { return Kind; }
    uint32_t GetErrorCode() override { return ErrorCode; }
    uint32_t GetLevel() override { return Level; }
    uint8_t IsMarked() override { return Marked; }
    const uint8_t* GetData() override { return Data; }
    uint32_t GetByteLength() override { return ByteLength; }
    uint32_t GetBitLength() override { return BitLength; }
    uint32_t GetPosition() override { return Position; }
    uint32_t GetPartType() override { return PartType; }
    const char* GetName() override { return Name.c_str(); }
    bool HasRawHex() override { return !RawHex.empty(); }
    const char* GetRawHex() override { return RawHex.c_str(); }
    bool HasValueText() override { return !ValueText.empty(); }
    const char* GetValueText() override { return ValueText.c_str(); }
    bool HasSymbolText() override { return !SymbolText.empty(); }
    const char* GetSymbolText() override { return SymbolText.c_str(); }
    bool HasPhysValue() override { return HasPhys; }
    double GetPhysValue() override { return PhysValue; }
    bool HasRawValue() override { return HasRaw; }
    int64_t GetRawValue() override { return RawValue; }
    bool HasUnit() override { return !Unit.empty(); }
    const char* GetUnit() override { return Unit.c_str(); }
    const char* GetPath() override { return Path.c_str(); }
    bool HasArrayIndex() override { return ArrayIndex != NoArrayIndex; }
    uint32_t GetArrayIndex() override { return ArrayIndex; }
    bool HasFactor() override { return Factor != NoFactor; }
    double GetFactor() override { return Factor; }

    virtual ~CMsgParam();

    // Ends the entry however it was made: destroyed in its arena, or deleted.
    void Release() {
        if (Arena) {
            this->~CMsgParam();
        } else {
            delete this;
        }
    }
    bool InArena() const { return Arena != nullptr; }

    // Filled by the decoders; the texts are copied.
    virtual void SetName(const char* text) { CopyText(Name, text); }
    virtual void SetRawHex(const std::string& text) { CopyText(RawHex, text.data(), text.size()); }
    virtual void SetValueText(const std::string& text) { CopyText(ValueText, text.data(), text.size()); }
    virtual void SetSymbolText(const std::string& text) { CopyText(SymbolText, text.data(), text.size()); }
    virtual void SetPhysValue(double value) {
        PhysValue = value;
        HasPhys = true;
    }
    virtual void SetRawValue(int64_t value) {
        RawValue = value;
        HasRaw = true;
    }
    virtual void SetUnit(const std::string& text) { CopyText(Unit, text.data(), text.size()); }
    virtual void SetErrorCode(uint32_t code) { ErrorCode = code; }
    virtual void SetLevel(uint32_t level) { Level = level; }
    virtual void SetMarked(uint8_t marked) { Marked = marked; }
    virtual void SetPath(const char* text, uint32_t index) {
        CopyText(Path, text);
        ArrayIndex = index;
    }
    virtual bool HasPath(const char* text) const { return text != nullptr && Path == text; }
    virtual void SetArrayIndex(uint32_t index) { ArrayIndex = index; }
    virtual void SetFactor(double factor) { Factor = factor; }

    // Room for a text of size characters (NUL already written) that becomes the field's text: in the
    // arena, or in the entry's own storage. field is one of the six text members.
    char* NewText(CEntryText& field, size_t size);
    void CopyText(CEntryText& field, const char* text, size_t size);
    void CopyText(CEntryText& field, const char* text);
    // A text that lives as long as the entry's arena: referred to when the entry is in that arena,
    // copied otherwise.
    void ShareText(CEntryText& field, const CEntryText& text, const CEntryArena* textArena);

    static constexpr uint32_t NoArrayIndex = 0xFFFFFFFFu;
    // Bytes kept inside the entry when they cannot be referred to: a bit, a short value of an entry made
    // without a message.
    static constexpr uint32_t InlineDataSize = 8;
    static constexpr double NoFactor = DBL_MAX;

    // Ordered so that nothing is padded: an entry is made per decoded value, and its size is what each
    // decoding writes.
    CEntryText Name;
    uint32_t Kind = 0;
    uint32_t ErrorCode = 0;
    uint8_t* Data = nullptr;  // the payload, InlineData, the arena, or an array of the entry's own
    uint32_t ByteLength = 0;
    uint32_t BitLength = 0;
    uint32_t Level = 0;
    uint32_t ArrayIndex = NoArrayIndex;
    CEntryText ValueText;
    CEntryText RawHex;
    CEntryText SymbolText;
    CEntryText Unit;
    CEntryText Path;
    uint32_t Position = 0;
    uint8_t PartType = 0;
    bool HasPhys = false;
    bool HasRaw = false;
    uint8_t Marked = 0;
    double PhysValue = 0.0;
    int64_t RawValue = 0;
    double Factor = NoFactor;

  private:
    void CopyBytes(const uint8_t* bytes, uint32_t count);

    CEntryArena* Arena = nullptr;
    // Texts of an entry made without an arena, one slot per text member; made on the first copy.
    std::unique_ptr<std::string[]> OwnTexts;
    uint8_t InlineData[InlineDataSize];
};

// A node of the entry tree; children are held by value, the entries belong to the message.
class CMsgParamNode : public IMsgParamNode {
  public:
    explicit CMsgParamNode(CMsgParam* param = nullptr) : Param(param) {}
    // Moved, not deep-copied, when a parent's array grows.
    CMsgParamNode(CMsgParamNode&&) noexcept = default;
    CMsgParamNode& operator=(CMsgParamNode&&) noexcept = default;
    CMsgParamNode(const CMsgParamNode&) = default;
    CMsgParamNode& operator=(const CMsgParamNode&) = default;
    virtual ~CMsgParamNode() = default;

    IMsgParam* GetParam() override { return Param; }
    uint64_t GetChildCount() override { return Children.size(); }
    IMsgParamNode* GetChild(uint64_t index) override {
        return index < Children.size() ? &Children[index] : nullptr;
    }

    // Builds the tree of entries by level (entries of level 101 or more, and orphans, are left out).
    static void BuildTree(CMsgParamNode& root, CMsgParam* const* params, uint64_t count);

    CMsgParam* Param = nullptr;
    std::vector<CMsgParamNode> Children;
};

}  // namespace BapDb

#endif
