// One CAN frame, as the log readers give it and the BAP transport takes it.
// The CAN layer's: can/, built into libbapdb-ext.
#ifndef BAPDB_EXT_CANFRAME_H
#define BAPDB_EXT_CANFRAME_H

#include <cstdint>

namespace BapDb {
namespace Ext {

// One CAN frame as a log reader gives it. Id holds 11 or 29 bits; Extended tells which.
struct CanFrame {
    double Time = 0;       // seconds, as the log states them
    bool HasTime = false;  // false for logs without time stamps: no timeouts apply then
    uint32_t Bus = 0;      // the reader's number for the interface or channel, from 0
    uint32_t Id = 0;
    bool Extended = false;
    bool Remote = false;
    bool Error = false;  // an error frame or a logged bus error
    bool Fd = false;     // a CAN FD frame (up to 64 data bytes)
    bool Brs = false;    // CAN FD: the data phase at the higher bit rate, where the log says so
    bool Esi = false;    // CAN FD: the sender was error passive, where the log says so
    bool Tx = false;     // sent by the logging node, where the log says so
    uint8_t Length = 0;  // data bytes in Data
    uint8_t Data[64] = {};
};

}  // namespace Ext
}  // namespace BapDb

#endif
