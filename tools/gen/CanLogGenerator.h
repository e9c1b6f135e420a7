// Deterministic CAN traffic of generated payloads, as a BAP sender puts them on the bus: payloads of up to
// 6 bytes in single frames, longer ones segmented on up to four channels at once, their frames
// interleaved, single frames in between. Ends after exactly the chosen number of frames, with no
// transfer left open.
#ifndef BAPDB_TOOLS_GEN_CANLOGGENERATOR_H
#define BAPDB_TOOLS_GEN_CANLOGGENERATOR_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DescriptionGenerator.h"

namespace BapDb {

struct GeneratedFrame {
    double Time = 0;
    uint32_t Id = 0;
    uint8_t Length = 0;
    uint8_t Data[8] = {};
};

class CCanLogGenerator {
  public:
    struct Options {
        uint64_t Frames = 1000000;
        uint32_t Channels = 4;  // segmented transfers in flight at once, 1 to 4
        double Gap = 0.0002;    // seconds between frames
    };

    // The CAN id of an LSG's messages.
    static uint32_t CanIdOf(uint32_t lsgId) { return 0x640 + lsgId; }

    // Payloads that a BAP header cannot address (LSG or function above 63) or that are longer than 4095
    // bytes are left out.
    CCanLogGenerator(const std::vector<GeneratedPayload>& payloads, const Options& options);

    // The next frame; false after the last.
    bool Next(GeneratedFrame& frame);
    // Messages started so far, single and segmented.
    uint64_t Messages() const { return MessageCount; }

    // "(0.000200) can0 650#3C4201\n"
    static void AppendCandump(std::string& out, const GeneratedFrame& frame);
    // Writes the whole log in candump -L format; false with error when the file cannot be written.
    static bool WriteCandumpLog(const std::string& path, const std::vector<GeneratedPayload>& payloads,
                                const Options& options, uint64_t& messages, std::string& error);

  private:
    struct Payload {
        uint16_t Header;
        uint32_t Id;
        std::vector<uint8_t> Data;
    };
    struct Lane {
        bool Active = false;
        const Payload* Transfer = nullptr;  // the segmented payload this lane sends
        size_t Offset = 0;
        uint8_t Seq = 0;
        uint64_t FramesLeft = 0;
    };

    static uint64_t FramesOf(const Payload& p);
    void Emit(GeneratedFrame& f, uint32_t id);

    Options Opts;
    std::vector<Payload> Short, Long;
    size_t NextShort = 0, NextLong = 0;
    std::vector<Lane> Lanes;
    uint32_t Turn = 0;  // lanes 0..Channels-1, then the single-frame slot
    uint64_t Emitted = 0;
    uint64_t Pending = 0;  // frames the open transfers still need
    uint64_t MessageCount = 0;
};

}  // namespace BapDb

#endif
