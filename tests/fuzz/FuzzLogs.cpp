// The CAN log readers: the first byte forces a format (or leaves it to detection; the seeds use 0 for that,
// then the enum order), the second tells where the gzip copy is split into members; the rest is the log. It
// is read from memory, in place, and once more through gzip, in one member or several, by the streaming path:
// both must give the same format, frames, bus names and skipped lines. Every frame goes into reassembly and
// scan, whose counts must agree.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "bapdb-ext/BapTransport.h"
#include "bapdb-ext/CanLogReader.h"

using namespace BapDb::Ext;
using BapDbFuzz::Require;

namespace {

// Every format the library names (Auto first), so that a new reader is fuzzed without a change here.
const std::vector<CanLogFormat>& Formats() {
    static const std::vector<CanLogFormat> formats = [] {
        std::vector<CanLogFormat> all;
        for (int k = 0; k < 64; ++k) {
            const CanLogFormat f = static_cast<CanLogFormat>(k);
            if (std::string(CanLogFormatName(f)) != "unknown") all.push_back(f);
        }
        return all;
    }();
    return formats;
}

// One gzip member of the bytes.
void AppendGzip(std::string& out, const uint8_t* data, size_t size) {
    z_stream z{};
    Require(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflate starts");
    const size_t start = out.size();
    out.resize(start + deflateBound(&z, size) + 32);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(&out[start]);
    z.avail_out = static_cast<uInt>(out.size() - start);
    Require(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate ends");
    out.resize(start + z.total_out);
    deflateEnd(&z);
}

struct Log {
    bool Opened = false;
    std::string Error;
    CanLogFormat Format = CanLogFormat::Auto;
    std::vector<CanFrame> Frames;
    std::vector<std::string> Buses;
    std::vector<CanLogProblem> Problems;
    uint64_t ProblemCount = 0;
    std::string ReadError;
};

Log Read(const void* data, size_t size, CanLogFormat format) {
    Log log;
    std::unique_ptr<CanLogReader> reader = CanLogReader::OpenMemory(data, size, format, log.Error);
    if (!reader) {
        Require(!log.Error.empty(), "a log that cannot be opened says why");
        return log;
    }
    log.Opened = true;
    log.Format = reader->Format();
    reader->SetProblemHandler([&](const CanLogProblem& p) {
        Require(!p.Text.empty(), "a skipped line says why");
        log.Problems.push_back(p);
    });
    CanFrame f;
    while (reader->Next(f)) {
        Require(f.Length <= (f.Fd ? 64 : 8), "a frame's length fits its kind");
        Require(f.Extended ? f.Id <= 0x1FFFFFFF : f.Id <= 0x7FF, "an id fits its kind");
        Require(f.Bus < reader->BusCount() || reader->BusCount() == 0, "a bus has a name");
        log.Frames.push_back(f);
    }
    log.ReadError = reader->ReadError();
    log.ProblemCount = reader->ProblemCount();
    Require(log.ProblemCount == log.Problems.size(), "every skipped line reaches the handler");
    for (size_t bus = 0; bus < reader->BusCount(); ++bus) log.Buses.push_back(reader->BusName(bus));
    return log;
}

bool Same(const CanFrame& a, const CanFrame& b) {
    const bool sameTime =
        a.HasTime == b.HasTime && (!a.HasTime || std::memcmp(&a.Time, &b.Time, sizeof a.Time) == 0);
    return sameTime && a.Bus == b.Bus && a.Id == b.Id && a.Extended == b.Extended && a.Remote == b.Remote &&
           a.Error == b.Error && a.Fd == b.Fd && a.Tx == b.Tx && a.Length == b.Length &&
           std::memcmp(a.Data, b.Data, a.Length) == 0;
}

struct Counter : BapEventSink {
    uint64_t Messages = 0, Breaks = 0;
    void OnMessage(const BapMessage& m) override {
        BapDbFuzz::Touch(m.Data, m.Length);
        ++Messages;
    }
    void OnBreak(const BapBreak&) override { ++Breaks; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BapDbFuzz::Reader in(data, size);
    const CanLogFormat format = Formats()[in.Byte() % Formats().size()];
    const uint8_t split = in.Byte();
    const uint8_t* log = in.Rest();
    const size_t length = in.RestSize();

    const Log plain = Read(log, length, format);
    if (plain.Opened) {
        Counter sink;
        BapReassembler r(sink);
        BapScan scan;
        for (const CanFrame& f : plain.Frames) {
            r.Push(f);
            scan.Push(f);
        }
        r.Finish();
        scan.Finish();
        const BapTransportStats& s = r.Stats();
        Require(s.Frames == plain.Frames.size(), "reassembly counts every frame");
        Require(s.SingleMessages + s.SegmentedMessages == sink.Messages, "message counts agree");
        uint64_t breaks = 0;
        for (uint64_t b : s.Breaks) breaks += b;
        Require(breaks == sink.Breaks, "break counts agree");
        uint64_t frames = 0;
        for (const BapScanEntry& e : scan.Entries()) frames += e.Frames;
        Require(frames + scan.Overflow().Frames == s.Frames - s.RemoteFrames - s.ErrorFrames - s.FdFrames,
                "the scan counts every data frame");
    }

    // The same log through gzip; not for input that is gzip itself, which memory unpacks already.
    if (length >= 2 && log[0] == 0x1F && log[1] == 0x8B) return 0;
    std::string packed;
    const size_t members = 1 + split % 4;
    size_t at = 0;
    for (size_t m = 0; m < members; ++m) {
        // Cut points from the split byte: the same input always splits the same way.
        const size_t end =
            m + 1 == members ? length : std::min(length, at + (length * (split / 4 + 1 + m)) / 256);
        AppendGzip(packed, log + at, end - at);
        at = end;
    }
    const Log unpacked = Read(packed.data(), packed.size(), format);
    Require(plain.Opened == unpacked.Opened, "gzip opens what memory opens");
    if (!plain.Opened) {
        Require(plain.Error == unpacked.Error, "gzip refuses as memory does");
        return 0;
    }
    Require(plain.ReadError == unpacked.ReadError, "gzip fails to read where memory does");
    Require(plain.Format == unpacked.Format, "gzip tells the same format");
    Require(plain.Frames.size() == unpacked.Frames.size(), "gzip gives as many frames");
    for (size_t k = 0; k < plain.Frames.size(); ++k)
        Require(Same(plain.Frames[k], unpacked.Frames[k]), "gzip gives the same frames");
    Require(plain.Buses == unpacked.Buses, "gzip gives the same bus names");
    Require(plain.Problems.size() == unpacked.Problems.size(), "gzip skips as many lines");
    for (size_t k = 0; k < plain.Problems.size(); ++k)
        Require(plain.Problems[k].Line == unpacked.Problems[k].Line &&
                    plain.Problems[k].Text == unpacked.Problems[k].Text,
                "gzip skips the same lines for the same reasons");
    return 0;
}
