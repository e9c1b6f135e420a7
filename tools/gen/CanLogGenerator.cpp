/*
 * Makes a synthetic CAN log from a list of BAP payloads. The constructor sorts them into short
 * ones, sent in a single frame, and long ones, sent as a start frame and continuations. Next then
 * gives one frame per call, going round the channels' lanes and one slot for short messages, so
 * that transfers interleave. Pending counts the frames still owed to open transfers and is held
 * within the remaining frame budget, so the log ends with no transfer cut off. WriteCandumpLog
 * runs this to the end and writes the frames as candump text.
 */
#include "CanLogGenerator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bapdb-ext/BapTransport.h"
#include "bapdb/Constants.h"

namespace BapDb {

namespace {

// Bit 15 stays clear, which tells a short frame from the 0x80 and 0xC0 first bytes of long
// transfers. OpCode 4, LSG 0x21 and function 0x10 give 0x4000 | 0x0840 | 0x0010 = 0x4850.
uint16_t HeaderOf(uint32_t opCode, uint32_t lsg, uint32_t fct) {
    return static_cast<uint16_t>((opCode & 7) << 12 | (lsg & 0x3F) << 6 | (fct & 0x3F));
}

}  // namespace

CCanLogGenerator::CCanLogGenerator(const std::vector<GeneratedPayload>& payloads, const Options& options)
    : Opts(options) {
    // The channel takes two bits of a long frame's first byte, so a fifth one would run into the
    // bit that marks continuations.
    Opts.Channels = std::min<uint32_t>(std::max<uint32_t>(Opts.Channels, 1), 4);
    for (const GeneratedPayload& g : payloads) {
        if (g.LsgId > MaxLsgId || g.FctId > MaxFctId || g.OpCode > MaxOpCode ||
            g.Data.size() > Ext::MaxBapPayload)
            continue;
        // Six bytes and the two of the header fill a frame. Long payloads thus have at least 7
        // bytes, which FramesOf and the start frame's copy of 4 rely on.
        Payload p{HeaderOf(g.OpCode, g.LsgId, g.FctId), CanIdOf(g.LsgId), g.Data};
        (p.Data.size() <= 6 ? Short : Long).push_back(p);
    }
    // Without short payloads the single-frame slot sends Get requests (header only) of the long ones.
    if (Short.empty()) {
        // Only the OpCode bits change: 0x4850 becomes 0x1850.
        for (const Payload& p : Long)
            Short.push_back(Payload{static_cast<uint16_t>((p.Header & 0x0FFF) | 0x1000), p.Id, {}});
    }
    Lanes.resize(Opts.Channels);
}

// For long payloads only, as the unsigned subtraction needs at least 4 bytes. The start frame
// carries 4 and each further one up to 7: 11 bytes take 2 frames, 12 take 3.
uint64_t CCanLogGenerator::FramesOf(const Payload& p) { return 1 + (p.Data.size() - 4 + 6) / 7; }

// Multiplying the frame's index by the gap keeps rounding errors from adding up over a long log.
void CCanLogGenerator::Emit(GeneratedFrame& f, uint32_t id) {
    f.Time = static_cast<double>(Emitted) * Opts.Gap;
    f.Id = id;
    ++Emitted;
}

bool CCanLogGenerator::Next(GeneratedFrame& f) {
    if (Emitted >= Opts.Frames || Short.empty()) return false;
    while (true) {
        const uint32_t turn = Turn;
        // Advanced before any continue, so a slot that cannot send passes its turn on instead of
        // being tried forever.
        Turn = (Turn + 1) % (Opts.Channels + 1);
        const uint64_t budget = Opts.Frames - Emitted;
        if (turn < Opts.Channels) {
            Lane& lane = Lanes[turn];
            if (!lane.Active) {
                if (Long.empty()) continue;
                const Payload& p = Long[NextLong];
                // With 5 frames left and 3 owed, a transfer of 3 would need 6 and is not started.
                if (Pending + FramesOf(p) > budget) continue;  // only the open transfers fit now
                NextLong = (NextLong + 1) % Long.size();
                ++MessageCount;
                // The lane points into Long, so that list must not change while a transfer is
                // open. Offset starts at 4 because the start frame carries the first 4 bytes.
                lane = Lane{true, &p, 4, 0, FramesOf(p) - 1};
                Pending += lane.FramesLeft;
                const size_t n = p.Data.size();
                // The length's high bits share this byte with the channel: 300 bytes (0x12C) on
                // channel 1 give 0x91, then 0x2C.
                f.Data[0] = static_cast<uint8_t>(0x80 | turn << 4 | (n >> 8));
                f.Data[1] = static_cast<uint8_t>(n & 0xFF);
                f.Data[2] = static_cast<uint8_t>(p.Header >> 8);
                f.Data[3] = static_cast<uint8_t>(p.Header & 0xFF);
                std::memcpy(f.Data + 4, p.Data.data(), 4);
                f.Length = 8;
                Emit(f, p.Id);
                return true;
            }
            const size_t take = std::min<size_t>(7, lane.Transfer->Data.size() - lane.Offset);
            f.Data[0] = static_cast<uint8_t>(0xC0 | turn << 4 | lane.Seq);
            std::memcpy(f.Data + 1, lane.Transfer->Data.data() + lane.Offset, take);
            f.Length = static_cast<uint8_t>(1 + take);
            lane.Offset += take;
            lane.Seq = static_cast<uint8_t>((lane.Seq + 1) & 15);
            --Pending;
            // Closing the lane leaves Transfer set, so the id can still be read below.
            if (--lane.FramesLeft == 0) lane.Active = false;
            Emit(f, lane.Transfer->Id);
            return true;
        }
        // When every remaining frame is owed to open transfers, a short message would leave one of
        // them unfinished.
        if (Pending >= budget) continue;
        const Payload& p = Short[NextShort];
        NextShort = (NextShort + 1) % Short.size();
        ++MessageCount;
        f.Data[0] = static_cast<uint8_t>(p.Header >> 8);
        f.Data[1] = static_cast<uint8_t>(p.Header & 0xFF);
        std::memcpy(f.Data + 2, p.Data.data(), p.Data.size());
        f.Length = static_cast<uint8_t>(2 + p.Data.size());
        Emit(f, p.Id);
        return true;
    }
}

void CCanLogGenerator::AppendCandump(std::string& out, const GeneratedFrame& frame) {
    static const char Digits[] = "0123456789ABCDEF";
    char line[64];
    int n = std::snprintf(line, sizeof line, "(%.6f) can0 %03X#", frame.Time, frame.Id);
    for (uint8_t k = 0; k < frame.Length; ++k) {
        line[n++] = Digits[frame.Data[k] >> 4];
        line[n++] = Digits[frame.Data[k] & 15];
    }
    line[n++] = '\n';
    out.append(line, static_cast<size_t>(n));
}

bool CCanLogGenerator::WriteCandumpLog(const std::string& path, const std::vector<GeneratedPayload>& payloads,
                                       const Options& options, uint64_t& messages, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    CCanLogGenerator generator(payloads, options);
    GeneratedFrame f;
    std::string chunk;
    bool ok = true;
    while (ok && generator.Next(f)) {
        AppendCandump(chunk, f);
        if (chunk.size() > (1u << 20)) {
            ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
            chunk.clear();
        }
    }
    // Writes the rest below the 1 MiB mark; an empty chunk compares 0 with 0 and passes.
    if (ok) ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    // Buffered data may only reach the disk here, so a failed close counts as a write error.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) error = path + ": write error";
    messages = generator.Messages();
    return ok;
}

}  // namespace BapDb
