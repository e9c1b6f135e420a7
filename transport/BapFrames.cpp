// Frame building, the sending side of reassembly: a single frame, or a start frame and continuation frames.
#include <algorithm>
#include <cstring>

#include "bapdb-ext/BapTransport.h"

namespace BapDb {
namespace Ext {

namespace {

// These three sizes are what remains of an 8-byte CAN frame after 2, 4 and 1 bytes of overhead.
constexpr size_t SinglePayload = 6;        // header in bytes 0-1
constexpr size_t StartPayload = 4;         // length in bytes 0-1, header in 2-3
constexpr size_t ContinuationPayload = 7;  // sequence in byte 0

CanFrame NewFrame(const BapFrameOptions& options) {
    CanFrame frame;
    frame.Id = options.CanId;
    frame.Extended = options.Extended;
    return frame;
}

}  // namespace

// Every check comes before the first frame is built, so a failure leaves frames empty and error
// set. An empty payload is valid, even with a null pointer, and gives a single frame of two bytes.
bool BuildBapFrames(const BapHeader& header, const uint8_t* data, size_t length,
                    const BapFrameOptions& options, std::vector<CanFrame>& frames, std::string& error) {
    frames.clear();
    if (header.OpCode > 7 || header.Lsg > 63 || header.Fct > 63) {
        error = "the header holds OpCodes 0 to 7, LSG and function ids 0 to 63";
        return false;
    }
    if (options.Channel < 0 || options.Channel > 3) {
        error = "the channel must be 0 to 3";
        return false;
    }
    if (length > MaxBapPayload) {
        error = "a BAP message carries at most " + std::to_string(MaxBapPayload) + " bytes, this one has " +
                std::to_string(length);
        return false;
    }
    if (options.CanId > (options.Extended ? 0x1FFFFFFFu : 0x7FFu)) {
        error = options.Extended ? "an extended CAN id has 29 bits" : "a standard CAN id has 11 bits";
        return false;
    }
    if (length > 0 && data == nullptr) {
        error = "no payload bytes";
        return false;
    }
    const uint16_t word = header.ToWord();
    const uint8_t high = static_cast<uint8_t>(word >> 8), low = static_cast<uint8_t>(word & 0xFF);
    // Segmented forces a start frame for a short payload too; up to 4 bytes then fit in it and no
    // continuation follows.
    if (length <= SinglePayload && !options.Segmented) {
        CanFrame frame = NewFrame(options);
        frame.Data[0] = high;
        frame.Data[1] = low;
        if (length) std::memcpy(frame.Data + 2, data, length);
        frame.Length = static_cast<uint8_t>(2 + length);
        frames.push_back(frame);
        return true;
    }
    const uint8_t channel = static_cast<uint8_t>(options.Channel << 4);
    CanFrame start = NewFrame(options);
    // The length takes 12 bits, the upper four here. For 300 bytes (0x12C) on channel 2 the two
    // bytes are 0xA1 and 0x2C.
    start.Data[0] = static_cast<uint8_t>(0x80 | channel | ((length >> 8) & 0x0F));
    start.Data[1] = static_cast<uint8_t>(length & 0xFF);
    start.Data[2] = high;
    start.Data[3] = low;
    // Of 300 bytes, 4 go into the start frame and 296 remain: 42 full continuation frames and a
    // last one with 2 bytes.
    size_t offset = std::min(length, StartPayload);
    if (offset) std::memcpy(start.Data + 4, data, offset);
    start.Length = static_cast<uint8_t>(4 + offset);
    frames.push_back(start);
    uint8_t sequence = 0;
    while (offset < length) {
        const size_t take = std::min(length - offset, ContinuationPayload);
        CanFrame next = NewFrame(options);
        next.Data[0] = static_cast<uint8_t>(0xC0 | channel | sequence);
        std::memcpy(next.Data + 1, data + offset, take);
        next.Length = static_cast<uint8_t>(1 + take);
        frames.push_back(next);
        offset += take;
        // Four bits, so 15 is followed by 0. The count starts at 0 for each message, as
        // BapReassembler expects in NextSeq; any other order would end the transfer as a sequence
        // break.
        sequence = static_cast<uint8_t>((sequence + 1) & 0x0F);
    }
    return true;
}

}  // namespace Ext
}  // namespace BapDb
