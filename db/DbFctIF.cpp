/*
 * Fills one receive or transmit interface of a function from the software configuration, then
 * binds its CAN message names to numeric ids. The direction must be set before the import, because
 * it picks the element to read. The import gathers the timing, the byte-sequence flag, a bit mask
 * of OpCodes and a map of message names whose ids start unresolved. ResolveMessageIds later asks
 * the context's resolver for the ids and collects those it finds in a set outside this node.
 * Comparing and merging work on the names and the mask, so they need no resolved ids.
 */
#include "db/DbFctIF.h"

#include <limits>
#include <vector>

#include "db/OpCodes.h"
#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"

namespace BapDb {

namespace {

constexpr const char* TagRx = "RX";
constexpr const char* TagTx = "TX";
constexpr const char* TagNoneSegInterface = "CanNoneSegInterface";
constexpr const char* TagSegInterface = "CanSegInterface";
constexpr const char* XmlHeartbeatOn = "heartbeatOn";
constexpr const char* XmlDataType = "dataType";
constexpr const char* XmlOpCode = "opCode";
constexpr const char* XmlCanMessage = "canMessage";
constexpr const char* XmlInterTelegramTime = "interTelegramTime";
constexpr const char* MsgUnknownOpCodeName = "Unknown name for OpCode (%s)";

constexpr uint8_t AbortResultMask = (1u << OpCodeAbort) | (1u << OpCodeResult);  // of a method

// Adds the "canMessage" of every element with the tag below parent, in document order.
void CollectMessages(const XmlElement* parent, const char* tag, std::map<std::string, uint32_t>& messages) {
    const XmlElement* element = nullptr;
    if (!FindChildElement(parent, tag, element)) return;
    while (element) {
        std::string name;
        // The name without its prefix is the key, so "CanRxFoo" and "Foo" share one entry and a
        // repeated message adds nothing. Elements without the attribute are skipped.
        if (GetAttributeText(element, XmlCanMessage, name))
            messages[StripCanPrefix(name)] = MessageIdUnresolved;
        const XmlElement* next = nullptr;
        if (!FindNextSiblingElement(element, tag, next)) break;
        element = next;
    }
}

}  // namespace

std::string StripCanPrefix(const std::string& name) {
    // A shorter name cannot hold the prefix and comes back unchanged. Only one prefix is dropped:
    // "CANRX_Speed" becomes "_Speed", and a bare "cantx" becomes empty.
    if (name.size() >= 5) {
        std::string head = name.substr(0, 5);
        if (NamesEqual(head, "canrx", false) || NamesEqual(head, "cantx", false)) return name.substr(5);
    }
    return name;
}

uint32_t CDbFctIF::GetIntAttribute(uint32_t id, int32_t& value) {
    if (id == AttrInterTelegramTime) {
        // Zero or less counts as not set; value then stays untouched.
        if (InterTelegramTime <= 0) return AttributeUnknown;
        value = InterTelegramTime;
        return AttributeAnswered;
    }
    return CNode::GetIntAttribute(id, value);
}

bool CDbFctIF::ImportSwConfig(const XmlElement* classElement, uint32_t fctClass, DiagnosticContext* log) {
    // Without a direction there is no tag to look for, so the import stops before it changes or
    // logs anything.
    if (Direction != FctIFRx && Direction != FctIFTx) return false;
    const bool rx = Direction == FctIFRx;
    const char* tag = rx ? TagRx : TagTx;
    const XmlElement* element = nullptr;
    if (!classElement || !FindChildElement(classElement, tag, element) || !element) {
        ReportError(log, rx ? 40 : 41, FormatText(MsgChildElementMissing, tag), GetPath());
        return false;
    }

    // Segmented transport: only the first segmented declaration carries the timing.
    InterTelegramTime = 0;
    const XmlElement* segmented = nullptr;
    std::string text;
    if (FindChildElement(element, TagSegInterface, segmented) && segmented &&
        GetAttributeText(segmented, XmlInterTelegramTime, text)) {
        // The file's value is in units of 10; saturate instead of overflowing.
        int64_t scaled = static_cast<int64_t>(ParseIntegerOrZero(text)) * 10;
        // The product is formed in 64 bits, so 300000000 gives 3000000000 and is cut to 2147483647
        // here.
        if (scaled > std::numeric_limits<int32_t>::max()) scaled = std::numeric_limits<int32_t>::max();
        if (scaled < std::numeric_limits<int32_t>::min()) scaled = std::numeric_limits<int32_t>::min();
        InterTelegramTime = static_cast<int32_t>(scaled);
    }

    if (!GetAttributeText(element, XmlDataType, text)) {
        ReportError(log, 102, FormatText(MsgAttributeMissing, XmlDataType), GetPath());
        return false;
    }
    ByteSequence = NamesEqual(text, "byteSequence", false);

    if (!GetAttributeText(element, XmlOpCode, text)) {
        ReportError(log, 42, FormatText(MsgAttributeMissing, XmlOpCode), GetPath());
        return false;
    }
    // The attribute is a list joined by dashes. Its bits are OR-ed into the mask, so order and
    // repeats do not matter.
    std::vector<std::string> pieces;
    SplitText(text, "-", pieces);
    for (const std::string& piece : pieces) {
        if (NamesEqual(piece, "AbortResult", false)) {
            // One name for two method OpCodes; meaningless, and silently ignored, elsewhere.
            if (fctClass == FctClassMethod) OpCodes |= AbortResultMask;
            continue;
        }
        // The class takes part in the lookup. OpCode n sets bit n, so OpCode 3 adds 0x08; an
        // unknown name costs a warning and the remaining pieces still count.
        uint32_t opCode = OpCodeUnknown;
        if (OpCodeFromName(piece, fctClass, opCode))
            OpCodes |= static_cast<uint8_t>(1u << opCode);
        else
            ReportWarning(log, 43, FormatText(MsgUnknownOpCodeName, piece.c_str()), GetPath());
    }

    // A property that reports its status also sends heartbeats; other classes only on request.
    if (HasOpCode(OpCodeStatus)) {
        // This attribute sits on the class element, outside RX and TX, so it reads the same for
        // either direction.
        std::string heartbeat;
        if (GetAttributeText(classElement, XmlHeartbeatOn, heartbeat) && NamesEqual(heartbeat, "true", false))
            OpCodes |= 1u << OpCodeHeartbeatStatus;
        // A property gets the bit even when heartbeatOn is "false".
        if (!HasOpCode(OpCodeHeartbeatStatus) && fctClass == FctClassProperty)
            OpCodes |= 1u << OpCodeHeartbeatStatus;
    }

    // Segmented and unsegmented messages end up in one map, and which kind a message was is not
    // kept.
    CollectMessages(element, TagNoneSegInterface, Messages);
    CollectMessages(element, TagSegInterface, Messages);
    if (Messages.empty()) {
        ReportError(log, 44, FormatText(MsgAttributeMissing, XmlCanMessage), GetPath());
        return false;
    }
    return true;
}

bool CDbFctIF::IsMessageSubsetOf(const CDbFctIF* other) const {
    // Names alone are compared, not ids. A null other gives false as soon as there is one message.
    for (const auto& entry : Messages)
        if (!other || other->Messages.find(entry.first) == other->Messages.end()) return false;
    return true;
}

void CDbFctIF::MergeOpCodes(const CDbFctIF* other) {
    // A union that removes nothing: 0x0A merged with 0x0C gives 0x0E.
    if (other) OpCodes |= other->OpCodes;
}

void CDbFctIF::ResolveMessageIds(MessageIdContext* context) {
    // Resetting first keeps ids of an earlier pass from surviving; without a resolver this is all
    // that happens.
    for (auto& entry : Messages) entry.second = MessageIdUnresolved;
    if (!context || !context->Resolver) return;
    for (auto& entry : Messages) {
        uint32_t id = MessageIdUnresolved;
        // A name the resolver does not know stays MessageIdUnresolved and is kept out of the set.
        if (!context->Resolver->GetMessageId(id, entry.first.c_str())) continue;
        entry.second = id;
        if (context->BapMessageIds) context->BapMessageIds->insert(id);
    }
}

void CDbFctIF::Dump(CTreeLog& log) {
    const uint32_t depth = GetDepth();
    WriteDumpLine(log, Direction == FctIFRx ? "FctIF: Rx" : "FctIF: Tx", depth);
    WriteDumpLine(log, FormatText(".OpCodes: %02X", OpCodes), depth);
    // Names go in verbatim, never through a format string.
    for (const auto& entry : Messages)
        WriteDumpLine(log, ".MsgName: " + entry.first + FormatText(" .MsgID: %08X", entry.second), depth);
}

}  // namespace BapDb
