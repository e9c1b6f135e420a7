// BAP transport over CAN: the frame header, multi-frame reassembly, the choice of CAN ids that carry BAP
// and discovery statistics. Needs no description and no XML; a host feeds CAN frames in log order and
// gets completed messages and broken transfers back through a sink.
//
// Wire format. Byte 0 bit 7 clear: a single frame; bytes 0-1 are the 16-bit big-endian BAP header
// (OpCode bits 14-12, LSG id bits 11-6, function id bits 5-0), the payload is the rest of the frame.
// Bits 7-6 = 10: a start frame `10cc LLLL`, channel cc, the high 4 bits of a 12-bit payload length, then
// the length's low byte, the header and up to 4 payload bytes. Bits 7-6 = 11: a continuation frame
// `11cc ssss`, sequence ssss counting 0, 1, ... 15, 0 after its start frame, with up to 7 payload bytes.
//
// Threading: one thread at a time per reassembler or scan; separate objects share nothing.
// Code in transport/, built into libbapdb-ext; the CAN frame and id selection are the CAN layer's (can/).
#ifndef BAPDB_EXT_BAPTRANSPORT_H
#define BAPDB_EXT_BAPTRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bapdb-ext/CanFrame.h"
#include "bapdb-ext/CanIdSelection.h"
#include "bapdb-ext/Export.h"

namespace BapDb {
namespace Ext {

constexpr uint32_t MaxBapPayload = 4095;  // the 12-bit length of a start frame
constexpr int NoChannel = -1;             // the channel of a single frame

enum class BapFrameKind { Single, Start, Continuation };

inline BapFrameKind FrameKindOf(uint8_t byte0) {
    return (byte0 & 0x80) == 0 ? BapFrameKind::Single
                               : ((byte0 & 0x40) == 0 ? BapFrameKind::Start : BapFrameKind::Continuation);
}

// The fields of the 16-bit BAP header.
struct BapHeader {
    uint8_t OpCode = 0;  // 0-7
    uint8_t Lsg = 0;     // 0-63
    uint8_t Fct = 0;     // 0-63

    static BapHeader FromBytes(uint8_t high, uint8_t low) {
        const uint32_t word = (static_cast<uint32_t>(high) << 8) | low;
        BapHeader h;
        h.OpCode = static_cast<uint8_t>((word >> 12) & 0x7);
        h.Lsg = static_cast<uint8_t>((word >> 6) & 0x3F);
        h.Fct = static_cast<uint8_t>(word & 0x3F);
        return h;
    }
    // The 16-bit header, most significant byte first.
    uint16_t ToWord() const {
        return static_cast<uint16_t>(((OpCode & 0x7u) << 12) | ((Lsg & 0x3Fu) << 6) | (Fct & 0x3Fu));
    }
};

// How one message is put into frames. A payload of up to 6 bytes travels in a single frame unless
// Segmented is set; a longer one (or a forced one) in a start frame on Channel and continuation frames.
struct BapFrameOptions {
    uint32_t CanId = 0;
    bool Extended = false;
    int Channel = 0;  // 0-3
    bool Segmented = false;
};

// The frames of one message, in sending order, each as long as its bytes (the last one may be shorter than
// 8). False with error for a header field, a channel or a length out of range (at most 4095 bytes).
BAPDB_EXT_API bool BuildBapFrames(const BapHeader& header, const uint8_t* data, size_t length,
                                  const BapFrameOptions& options, std::vector<CanFrame>& frames,
                                  std::string& error);

// Why a transfer, or a frame, gave no message.
enum class BapBreakReason {
    Sequence,            // a continuation with the wrong sequence number ended the transfer
    OrphanContinuation,  // a continuation on a channel with no open transfer
    Replaced,            // a start frame on a channel whose transfer was not complete
    Timeout,             // no frame of the transfer for longer than the timeout
    TruncatedAtEnd,      // the log ended with the transfer open
    Malformed,           // a frame too short for its kind
    CanFd,               // a CAN FD frame on a BAP id: no mapping of BAP onto FD is known
    Dropped,             // ended to make room: more transfers were open than the limit, or memory ran out
};
constexpr int BapBreakReasonCount = 8;

// The JSON spelling: "sequence", "orphan-continuation", "replaced", "timeout", "truncated-at-end",
// "malformed", "canfd", "dropped".
BAPDB_EXT_API const char* BapBreakReasonName(BapBreakReason reason);

// A completed message. Data points into the reassembler's buffer (or into the frame, for a single
// frame) and stays valid only until the sink returns.
struct BapMessage {
    double Time = 0;  // of the message's last frame
    bool HasTime = false;
    uint32_t Bus = 0;
    uint32_t CanId = 0;
    bool Extended = false;
    int Channel = NoChannel;  // 0-3 for a message that came in a start frame
    BapHeader Header;
    const uint8_t* Data = nullptr;
    uint32_t Length = 0;
    // The numbers of the message's first and last frame among the frames given to Push, from 1.
    uint64_t FirstFrame = 0, LastFrame = 0;
};

// A broken transfer or a frame that could not be used.
struct BapBreak {
    double Time = 0;  // of the frame that showed the break; for a timeout, last frame + timeout
    bool HasTime = false;
    uint32_t Bus = 0;
    uint32_t CanId = 0;
    bool Extended = false;
    int Channel = NoChannel;
    BapBreakReason Reason = BapBreakReason::Malformed;
    bool HasHeader = false;  // true when the transfer's start frame was seen (Header is then valid)
    BapHeader Header;
    uint32_t Received = 0;   // payload bytes received
    uint32_t Announced = 0;  // payload length the start frame announced (0 when none was seen)
    // The transfer's start frame (or the frame that could not be used) and the frame that showed the
    // break (for a timeout or a log that ended: the transfer's last frame), counted from 1 as for
    // BapMessage.
    uint64_t FirstFrame = 0, LastFrame = 0;
};

class BapEventSink {
  public:
    virtual void OnMessage(const BapMessage& message) = 0;
    virtual void OnBreak(const BapBreak& report) = 0;

  protected:
    ~BapEventSink() = default;
};

struct BapTransportStats {
    uint64_t Frames = 0;         // every frame given to Push
    uint64_t OtherIdFrames = 0;  // frames of ids that are not selected
    uint64_t RemoteFrames = 0;
    uint64_t ErrorFrames = 0;
    uint64_t FdFrames = 0;
    uint64_t SingleMessages = 0;     // messages of one single frame
    uint64_t SegmentedMessages = 0;  // messages that came in a start frame
    uint64_t Breaks[BapBreakReasonCount] = {};
};

// Reassembly keyed by (bus, CAN id, channel): up to four transfers per id in flight, single frames in
// between. Every break ends the transfer with a report; bytes of unrelated transfers are never joined.
//
// Bounds: only open transfers hold state (single frames and closed transfers hold none), and at most
// GetMaxOpenTransfers() are open at once; opening one more ends the one silent for longest with a
// "dropped" break, so memory stays below about 4.2 KB per allowed transfer whatever the log's length or
// number of ids. A closed transfer's slot and buffer are kept for the next one, so that nothing is
// allocated per frame in steady state. Timeouts take logarithmic time per frame, whatever the number of
// open transfers. Push never throws for lack of memory: a transfer that cannot get its buffer ends with a
// "dropped" break.
//
// Times: a frame whose time is NaN counts, for the timeout, as at the time of the frame with a time
// before it. Times may go backwards (merged logs); a transfer times out when a frame comes later than its
// last frame plus the timeout.
class BAPDB_EXT_API BapReassembler {
  public:
    static constexpr double DefaultTimeout = 0.5;
    // Far above what a bus carries (a few hundred BAP ids, four channels each), far below what a hostile
    // log would fill memory with.
    static constexpr size_t DefaultMaxOpenTransfers = 16384;

    explicit BapReassembler(BapEventSink& sink);
    ~BapReassembler();
    BapReassembler(const BapReassembler&) = delete;
    BapReassembler& operator=(const BapReassembler&) = delete;

    // Silence in seconds after which an open transfer ends with a timeout; 0 or less disables timeouts.
    void SetTimeout(double seconds);
    double GetTimeout() const;
    // Frames of other ids are counted and skipped. Default: every id. Forgets open transfers.
    void SetSelection(const CanIdSelection& selection);
    // The most transfers open at once (at least 1); lowering it below the open count drops the oldest.
    void SetMaxOpenTransfers(size_t count);
    size_t GetMaxOpenTransfers() const;
    size_t OpenTransfers() const;

    // Feeds one frame, in log order. Events for it (and for transfers that timed out before it) reach the
    // sink before Push returns.
    void Push(const CanFrame& frame);
    // The log has ended: every open transfer is reported as truncated at the end. The reassembler can
    // then take a new log.
    void Finish();

    const BapTransportStats& Stats() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> Self;
};

// What discovery (a scan of a whole log) found for one CAN id.
struct BapScanEntry {
    uint32_t Bus = 0;
    uint32_t CanId = 0;
    bool Extended = false;
    uint64_t Frames = 0;        // data frames of the id, remote, error and FD frames excluded
    uint64_t SingleFrames = 0;  // frames whose header says single frame
    uint64_t Transfers = 0;     // segmented transfers that reassembled cleanly
    uint64_t Breaks = 0;        // broken transfers and malformed frames
    uint64_t LsgMask = 0;       // bit n set: a header named LSG n
    bool LooksLikeBap = false;

    BAPDB_EXT_API std::vector<uint32_t> Lsgs() const;  // the LSGs of LsgMask, ascending
};

// What a scan could not keep: ids seen after MaxIds ids had entries, and their frames.
struct BapScanOverflow {
    uint64_t Ids = 0;         // distinct ids beyond the limit (a lower bound when IdsAtLeast)
    bool IdsAtLeast = false;  // more than MaxCountedIds of them: the later ones are not told apart
    uint64_t Frames = 0;      // frames of those ids
};

// Discovery over every id: frame counts, the LSGs the headers name, clean and broken transfers, and
// whether an id looks like BAP. An id whose headers all name LSG 0 does not; neither does one whose
// headers name more than MaxLsgsPerId LSGs or whose breaks outnumber a quarter of its messages (plus two,
// for a log that starts or ends inside a transfer), which is what arbitrary signal bytes produce.
// At most MaxIds ids get an entry (a bus has 2048 standard ids; a log with more is mostly arbitrary
// data); the rest are counted in Overflow(), so memory stays bounded (about 25 MB at most).
class BAPDB_EXT_API BapScan {
  public:
    static constexpr uint32_t MaxLsgsPerId = 8;
    static constexpr size_t MaxIds = 65536;
    static constexpr size_t MaxCountedIds = 1u << 20;

    BapScan();
    ~BapScan();
    BapScan(const BapScan&) = delete;
    BapScan& operator=(const BapScan&) = delete;

    void SetTimeout(double seconds);
    void Push(const CanFrame& frame);
    // Ends the log; the entries are then complete.
    void Finish();
    // One entry per (bus, id), ordered by bus and id.
    std::vector<BapScanEntry> Entries() const;
    const BapScanOverflow& Overflow() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> Self;
};

}  // namespace Ext
}  // namespace BapDb

#endif
