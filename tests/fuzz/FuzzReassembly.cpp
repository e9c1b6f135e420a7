// The reassembler fed arbitrary frames and times (NaN, infinities, times going backwards, frames without a
// time) under every kind of timeout and limit of open transfers, changed in the middle of the log. Every
// transfer opened must end exactly once (as a message, a break that names its header, or still open), the
// open count stays within the limit, the statistics agree with the events the sink saw, and timeouts of one
// frame come earliest first. A scan takes the same frames.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "FuzzSupport.h"
#include "bapdb-ext/BapTransport.h"

using namespace BapDb::Ext;
using BapDbFuzz::Require;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
// Indexed with a byte modulo 10, as is Timeouts, so both tables must keep ten entries or the
// modulus must change with them.
const double Times[] = {std::nan(""), Inf, -Inf, 0, -1, 1e12, 1e300, -1e300, 0.5, 5e-324};
const double Timeouts[] = {0, -1, std::nan(""), Inf, 1e-9, 0.001, 0.5, 2, 1e300, -Inf};
// Eight entries, because one byte serves as a bit mask over them and an id byte modulo 8 picks
// one. 0x7FF and 0x800 sit on either side of the 11-bit boundary.
const uint32_t Ids[] = {0x66C, 0x67C, 0x123, 0x1FFFFFFF, 0, 0x7FF, 0x17333, 0x800};

// Keeps a tally independent of the reassembler's own statistics. The fuzz loop sets InContinuation
// and Timeout from outside, since the events alone do not tell them.
struct Checker : BapEventSink {
    BapReassembler* Owner = nullptr;
    bool InContinuation = false;
    double Timeout = 0;
    uint64_t Messages[2] = {};  // single, segmented
    uint64_t MultiFrame = 0;    // segmented messages completed by a continuation
    uint64_t Closed = 0;        // breaks of an opened transfer (they carry its header)
    uint64_t Breaks[BapBreakReasonCount] = {};
    double LastTimeout = -Inf;  // of this frame's timeouts

    void OnMessage(const BapMessage& m) override {
        Require(m.Length <= MaxBapPayload, "a message fits the 12-bit length");
        Require(m.Length == 0 || m.Data != nullptr, "message bytes are there");
        BapDbFuzz::Touch(m.Data, m.Length);
        ++Messages[m.Channel == NoChannel ? 0 : 1];
        if (m.Channel != NoChannel) {
            Require(m.Channel >= 0 && m.Channel < 4, "a channel is 0-3");
            // A segmented message that fits its start frame was never counted as opened, so only
            // those finished by a continuation enter the balance.
            if (InContinuation) ++MultiFrame;
        }
    }
    void OnBreak(const BapBreak& b) override {
        const int reason = static_cast<int>(b.Reason);
        Require(reason >= 0 && reason < BapBreakReasonCount, "a known reason");
        ++Breaks[reason];
        if (b.HasHeader) {
            ++Closed;
            Require(b.Received <= b.Announced && b.Announced <= MaxBapPayload, "received within announced");
            // Strictly less: a transfer with all its bytes has to arrive as a message, not as a
            // break.
            Require(b.Received < b.Announced, "a broken transfer was incomplete");
        }
        if (b.Reason == BapBreakReason::Timeout) {
            Require(Timeout > 0, "timeouts only when enabled");
            Require(b.HasHeader && b.HasTime, "a timeout names its transfer and time");
            // Written as a negation so that equal times pass.
            Require(!(b.Time < LastTimeout), "timeouts of a frame come earliest first");
            LastTimeout = b.Time;
        }
    }
};

}  // namespace

// Predicts from each frame what the reassembler has to count, then compares that with its events,
// open count and statistics.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BapDbFuzz::Reader in(data, size);
    Checker sink;
    BapReassembler r(sink);
    BapScan scan;
    sink.Owner = &r;
    const uint8_t setup = in.Byte();
    // The setup byte serves twice: 0x35 is 53, so 53 % 10 = 3 picks an infinite timeout, and the
    // high digit gives a limit of 3.
    double timeout = Timeouts[setup % 10];
    r.SetTimeout(timeout);
    scan.SetTimeout(timeout);
    // Read back from the reassembler, so the sink judges by the timeout in force rather than the
    // raw table value.
    sink.Timeout = r.GetTimeout();
    size_t limit = (setup >> 4) == 0 ? BapReassembler::DefaultMaxOpenTransfers : (setup >> 4);
    r.SetMaxOpenTransfers(limit);
    CanIdSelection selection = CanIdSelection::AllIds();
    const uint8_t chosen = in.Byte();
    // Zero keeps all ids; otherwise each bit adds one, so 0x05 selects 0x66C and 0x123.
    if (chosen != 0) {
        std::vector<uint32_t> ids;
        for (int k = 0; k < 8; ++k)
            if (chosen & (1u << k)) ids.push_back(Ids[k]);
        selection = CanIdSelection();
        selection.Add(ids);
        r.SetSelection(selection);
    }

    uint64_t pushed = 0, opened = 0, remote = 0, error = 0, fd = 0, other = 0;
    double time = 0;
    // A record cut off by the end of the input is filled with zeros, and each round takes at least
    // one byte, so the loop ends.
    while (in.RestSize() > 0) {
        const uint8_t flags = in.Byte();
        const uint8_t idByte = in.Byte();
        const uint8_t timeByte = in.Byte();
        const uint8_t lengthByte = in.Byte();
        if (flags == 0xFF) {  // a new timeout in the middle of the log
            timeout = Timeouts[timeByte % 10];
            r.SetTimeout(timeout);
            sink.Timeout = r.GetTimeout();
            continue;
        }
        if (flags == 0xFE) {  // a new limit: the oldest transfers beyond it are dropped
            // Gives 1 to 16. Transfers dropped here must be reported as breaks with a header, or
            // the balance after the next frame fails.
            limit = 1 + lengthByte % 16;
            r.SetMaxOpenTransfers(limit);
            Require(r.OpenTransfers() <= limit, "lowering the limit drops transfers");
            continue;
        }
        CanFrame f;
        // Cases 0 and 1 move the running time by up to 2.55; case 2 leaves it untouched, so later
        // frames carry on from it.
        switch (flags & 3) {
            case 0:
                time += timeByte * 0.01;
                f.Time = time;
                break;
            case 1:
                time -= timeByte * 0.01;
                f.Time = time;
                break;
            case 2:
                f.Time = Times[timeByte % 10];
                break;
            default:
                break;
        }
        f.HasTime = (flags & 3) != 3;
        f.Remote = (flags & 4) != 0;
        f.Error = (flags & 8) != 0;
        f.Fd = (flags & 16) != 0;
        f.Extended = (flags & 32) != 0;
        f.Bus = (flags & 64) ? 1 : 0;
        // The offset reaches neighbouring ids: byte 45 picks 0x7FF plus 5, which is 0x804, and the
        // mask below makes it 0x004 in a standard frame.
        f.Id = Ids[idByte % 8] + (idByte >> 3);
        if (!f.Extended) f.Id &= 0x7FF;
        // With the top bit set the length may exceed the data array, hence the caps below.
        f.Length = (flags & 128) ? lengthByte : static_cast<uint8_t>(lengthByte % 9);
        const auto bytes = in.Take(std::min<size_t>(f.Length, sizeof f.Data));
        for (size_t k = 0; k < bytes.second; ++k) f.Data[k] = bytes.first[k];

        // What the frame must do, told from the frame alone.
        const uint32_t length = std::min<uint32_t>(f.Length, sizeof f.Data);
        const bool selected = selection.Contains(f.Id);
        // The order matters: a frame both remote and error counts as remote only, while an FD
        // frame with an unselected id counts under both fd and other.
        if (f.Remote) {
            ++remote;
        } else if (f.Error) {
            ++error;
        } else {
            if (f.Fd) ++fd;
            if (!selected) {
                ++other;
            } else if (!f.Fd && length >= 4 && FrameKindOf(f.Data[0]) == BapFrameKind::Start) {
                const uint32_t announced = (static_cast<uint32_t>(f.Data[0] & 0x0F) << 8) | f.Data[1];
                // Four bytes are header, so an 8-byte start frame announcing 4 is complete at
                // once, while one announcing 300 (low digit 1, then 0x2C) opens a transfer.
                if (announced > length - 4) ++opened;
            }
        }
        // Must be set before Push, which calls the sink while it runs.
        sink.InContinuation = !f.Remote && !f.Error && !f.Fd && length >= 2 &&
                              FrameKindOf(f.Data[0]) == BapFrameKind::Continuation;
        // Timeouts are ordered only within one frame, so the comparison starts afresh.
        sink.LastTimeout = -Inf;
        r.Push(f);
        scan.Push(f);
        ++pushed;
        Require(r.OpenTransfers() <= limit, "open transfers within the limit");
        // For example, 5 opened may be 2 completed, 2 broken and 1 still open.
        Require(opened == sink.MultiFrame + sink.Closed + r.OpenTransfers(),
                "every opened transfer is open or ended exactly once");
    }
    // Otherwise a message during Finish could pass as completed by the last continuation.
    sink.InContinuation = false;
    r.Finish();
    scan.Finish();
    Require(r.OpenTransfers() == 0, "nothing is open after the end");
    Require(opened == sink.MultiFrame + sink.Closed, "every transfer ended exactly once");

    // Taken after Finish, so that breaks reported there are in both tallies.
    const BapTransportStats& s = r.Stats();
    Require(s.Frames == pushed, "every frame is counted");
    Require(
        s.RemoteFrames == remote && s.ErrorFrames == error && s.FdFrames == fd && s.OtherIdFrames == other,
        "frames counted by kind");
    Require(s.SingleMessages == sink.Messages[0] && s.SegmentedMessages == sink.Messages[1],
            "message counts agree with the sink");
    for (int k = 0; k < BapBreakReasonCount; ++k)
        Require(s.Breaks[k] == sink.Breaks[k], "break counts agree with the sink");

    uint64_t scanned = 0;
    for (const BapScanEntry& e : scan.Entries()) {
        Require(e.SingleFrames <= e.Frames, "single frames are frames of the id");
        scanned += e.Frames;
    }
    // The scan was given no selection, so frames of unselected ids are not subtracted.
    Require(scanned + scan.Overflow().Frames == pushed - remote - error - fd,
            "the scan counts every data frame");
    return 0;
}
