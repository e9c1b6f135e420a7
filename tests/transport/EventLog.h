// A sink that writes each transport event as one line of text, so that tests compare whole sequences:
// "TIME ID CH LSG.FCT.OP HEX" for a message, "TIME ID CH REASON RECEIVED/ANNOUNCED" for a break
// (TIME "-" without a time, CH "-" for none, numbers of the header in hexadecimal).
#ifndef BAPDB_TESTS_TRANSPORT_EVENTLOG_H
#define BAPDB_TESTS_TRANSPORT_EVENTLOG_H

#include <cstdio>
#include <string>
#include <vector>

#include "bapdb-ext/BapTransport.h"

namespace BapDb {
namespace Ext {
namespace Testing {

inline std::string Hex(const uint8_t* data, size_t length) {
    std::string s;
    char b[3];
    for (size_t k = 0; k < length; ++k) {
        std::snprintf(b, sizeof b, "%02x", data[k]);
        s += b;
    }
    return s;
}

inline std::string Prefix(double time, bool hasTime, uint32_t id, int channel) {
    char b[64];
    if (hasTime)
        std::snprintf(b, sizeof b, "%.6f %x ", time, id);
    else
        std::snprintf(b, sizeof b, "- %x ", id);
    return std::string(b) + (channel == NoChannel ? "-" : std::to_string(channel));
}

struct EventLog : BapEventSink {
    std::vector<std::string> Lines;

    void OnMessage(const BapMessage& m) override {
        char h[32];
        std::snprintf(h, sizeof h, " %x.%x.%x ", m.Header.Lsg, m.Header.Fct, m.Header.OpCode);
        Lines.push_back(Prefix(m.Time, m.HasTime, m.CanId, m.Channel) + h + Hex(m.Data, m.Length));
    }
    void OnBreak(const BapBreak& b) override {
        Lines.push_back(Prefix(b.Time, b.HasTime, b.CanId, b.Channel) + " " + BapBreakReasonName(b.Reason) +
                        " " + std::to_string(b.Received) + "/" + std::to_string(b.Announced));
    }
};

}  // namespace Testing
}  // namespace Ext
}  // namespace BapDb

#endif
