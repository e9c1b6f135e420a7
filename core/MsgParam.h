// One decoded entry of a payload, and the level-ordered tree of entries.
#ifndef BAPDB_MSG_MSGPARAM_H
#define BAPDB_MSG_MSGPARAM_H

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "bapdb/IMsgParam.h"

namespace BapDb {

class CMsgParam : public IMsgParam {
  public:
    // By bytes: ByteLength = count (0 without bytes), BitLength = 8 * ByteLength, part type 0.
    CMsgParam(uint32_t kind, const uint8_t* bytes, uint32_t byteCount, uint32_t position);
    // By bits: ByteLength = (bitLength + 7) / 8 bytes copied; without bytes both lengths are 0.
    CMsgParam(uint32_t kind, const uint8_t* bytes, uint32_t bitLength, uint32_t partType, uint32_t position);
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

    // Filled by the decoders.
    virtual void SetName(const char* text) { Name = text ? text : ""; }
    virtual void SetRawHex(const std::string& text) { RawHex = text; }
    virtual void SetValueText(const std::string& text) { ValueText = text; }
    virtual void SetSymbolText(const std::string& text) { SymbolText = text; }
    virtual void SetPhysValue(double value) {
        PhysValue = value;
        HasPhys = true;
    }
    virtual void SetRawValue(int64_t value) {
        RawValue = value;
        HasRaw = true;
    }
    virtual void SetUnit(const std::string& text) { Unit = text; }
    virtual void SetErrorCode(uint32_t code) { ErrorCode = code; }
    virtual void SetLevel(uint32_t level) { Level = level; }
    virtual void SetMarked(uint8_t marked) { Marked = marked; }
    virtual void SetPath(const char* text, uint32_t index) {
        Path = text ? text : "";
        ArrayIndex = index;
    }
    virtual bool HasPath(const char* text) const { return text != nullptr && Path == text; }
    virtual void SetArrayIndex(uint32_t index) { ArrayIndex = index; }
    virtual void SetFactor(double factor) { Factor = factor; }

    static constexpr uint32_t NoArrayIndex = 0xFFFFFFFFu;
    static constexpr uint32_t InlineDataSize = 32;
    static constexpr double NoFactor = DBL_MAX;

    std::string Name;
    uint32_t Kind = 0;
    uint32_t ErrorCode = 0;
    uint8_t* Data = nullptr;  // InlineData, or an array of its own for longer entries
    uint32_t ByteLength = 0;
    uint32_t BitLength = 0;
    uint32_t PartType = 0;
    uint32_t Level = 0;
    std::string ValueText;
    std::string RawHex;
    std::string SymbolText;
    std::string Unit;
    std::string Path;
    uint32_t ArrayIndex = NoArrayIndex;
    bool HasPhys = false;
    double PhysValue = 0.0;
    bool HasRaw = false;
    int64_t RawValue = 0;
    uint8_t Marked = 0;
    uint32_t Position = 0;
    double Factor = NoFactor;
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
