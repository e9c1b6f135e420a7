// One direction (receive or transmit) of a function: carried OpCodes, CAN messages by name with
// their resolved ids, byte-sequence flag and segmented inter-telegram time.
#ifndef BAPDB_DB_DBFCTIF_H
#define BAPDB_DB_DBFCTIF_H

#include <cstdint>
#include <map>
#include <string>

#include "core/BapNumbers.h"
#include "core/Node.h"
#include "import/XmlFwd.h"

namespace BapDb {

struct DiagnosticContext;

constexpr uint8_t FctIFRx = 0;
constexpr uint8_t FctIFTx = 1;
constexpr uint8_t FctIFNoDirection = 255;
constexpr uint32_t MessageIdUnresolved = 0xFFFFFFFF;

class CDbFctIF : public CNode {
  public:
    CDbFctIF() = default;
    ~CDbFctIF() override = default;

    // IDbNode
    uint32_t GetIntAttribute(uint32_t id, int32_t& value) override;

    // CNode
    uint32_t GetNodeType() const override { return NodeFctIF; }
    void Dump(CTreeLog& log) override;
    void ResolveMessageIds(MessageIdContext* context) override;

    // Reads the "RX" (direction 0) or "TX" (direction 1) child of the function's class element.
    virtual bool ImportSwConfig(const XmlElement* classElement, uint32_t fctClass, DiagnosticContext* log);
    virtual void SetDirection(uint8_t direction) { Direction = direction; }
    virtual uint8_t GetDirection() const { return Direction; }
    virtual bool HasOpCode(uint32_t opCode) const {
        return opCode < OpCodeCount && ((OpCodes >> opCode) & 1) != 0;
    }
    virtual bool IsByteSequence() const { return ByteSequence; }
    // Every message name of this interface is also one of other's (true when this has none).
    virtual bool IsMessageSubsetOf(const CDbFctIF* other) const;
    // Adds other's OpCodes; messages are not merged.
    virtual void MergeOpCodes(const CDbFctIF* other);

    uint8_t Direction = FctIFNoDirection;
    std::map<std::string, uint32_t> Messages;  // name -> CAN id, MessageIdUnresolved until resolved
    uint8_t OpCodes = 0;                       // bit n: carries OpCode n
    int32_t InterTelegramTime = 0;
    bool ByteSequence = false;
};

// Drops a leading "canrx" or "cantx" (any case) from a CAN message name.
std::string StripCanPrefix(const std::string& name);

}  // namespace BapDb

#endif
