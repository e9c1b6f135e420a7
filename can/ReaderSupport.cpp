/*
 * Carries a log from raw bytes to scanned values. A ByteSource delivers bytes, and sources can be
 * stacked: a prefix or gzip source owns the one beneath it and copies up its error text, so a
 * caller asks only the outermost. LineSplitter pulls from the source and hands out lines as
 * pointers into its own buffer or the caller's memory, not as copies. The format parsers then walk
 * each line with a Cursor and the scanning functions below, which move the cursor as they read and
 * may leave it advanced when they fail.
 */
#include "ReaderSupport.h"

#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace BapDb {
namespace Ext {
namespace Readers {

namespace {

// Closes the descriptor on destruction only when it was handed over as owned; otherwise the caller
// still has to close it.
class FdSource : public ByteSource {
  public:
    FdSource(int fd, bool owned) : Fd(fd), Owned(owned) {}
    ~FdSource() override {
        if (Owned) {
#ifdef _WIN32
            _close(Fd);
#else
            close(Fd);
#endif
        }
    }
    long Read(char* buffer, size_t capacity) override {
        // A read interrupted by a signal is no error and is tried again, so the loop ends with
        // data, the end of input or a real error.
        while (true) {
#ifdef _WIN32
            // The cap keeps the request within the type _read takes and the count within a 32-bit
            // long.
            const long n =
                _read(Fd, buffer, static_cast<unsigned>(capacity > (1u << 30) ? (1u << 30) : capacity));
#else
            const long n = static_cast<long>(read(Fd, buffer, capacity));
#endif
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            ErrorText = std::strerror(errno);
            return -1;
        }
    }

  private:
    int Fd;
    bool Owned;
};

// The bytes are borrowed: they must outlive this source. Once Pos reaches Size, reads copy nothing
// and return 0, which is the end of the stream.
class MemSource : public ByteSource {
  public:
    MemSource(const char* data, size_t size) : Data(data), Size(size) {}
    long Read(char* buffer, size_t capacity) override {
        size_t n = std::min(capacity, Size - Pos);
        if (n > (1u << 30)) n = 1u << 30;
        std::memcpy(buffer, Data + Pos, n);
        Pos += n;
        return static_cast<long>(n);
    }

  private:
    const char* Data;
    size_t Size;
    size_t Pos = 0;
};

// Replays the prefix, then passes reads through. One read does not mix the two, so a short count
// here does not mean the end. An empty prefix goes straight to the inner source.
class Prefixed : public ByteSource {
  public:
    Prefixed(std::string prefix, std::unique_ptr<ByteSource> next)
        : Prefix(std::move(prefix)), Rest(std::move(next)) {}
    long Read(char* buffer, size_t capacity) override {
        if (Pos < Prefix.size()) {
            const size_t n = std::min(capacity, Prefix.size() - Pos);
            std::memcpy(buffer, Prefix.data() + Pos, n);
            Pos += n;
            return static_cast<long>(n);
        }
        const long n = Rest->Read(buffer, capacity);
        if (n < 0) ErrorText = Rest->Error();
        return n;
    }

  private:
    std::string Prefix;
    size_t Pos = 0;
    std::unique_ptr<ByteSource> Rest;
};

// Between calls zlib keeps pointers into In and its unread bytes, so In must keep its size and is
// refilled only when used up. StreamEnded says that a member has finished and the inflater needs a
// reset; MemberOpen says that one has started and not finished.
class Gzip : public ByteSource {
  public:
    explicit Gzip(std::unique_ptr<ByteSource> compressed) : Inner(std::move(compressed)), In(1 << 16) {
        std::memset(&Inflater, 0, sizeof Inflater);
        // A constructor has no result to return, so a failed start is remembered in Ready and
        // reported by the first Read.
        Ready = inflateInit2(&Inflater, 15 + 32) == Z_OK;  // 32: gzip or zlib header, told from the data
    }
    ~Gzip() override {
        if (Ready) inflateEnd(&Inflater);
    }
    long Read(char* buffer, size_t capacity) override {
        if (!Ready) {
            ErrorText = "cannot start zlib";
            return -1;
        }
        // zlib counts in uInt and the result is a long, so one call is limited to a size that both
        // can hold.
        if (capacity > (1u << 30)) capacity = 1u << 30;
        while (true) {
            if (Inflater.avail_in == 0 && !InnerEnded) {
                const long n = Inner->Read(In.data(), In.size());
                if (n < 0) {
                    ErrorText = Inner->Error();
                    return -1;
                }
                if (n == 0) InnerEnded = true;
                Inflater.next_in = reinterpret_cast<Bytef*>(In.data());
                Inflater.avail_in = static_cast<uInt>(n);
            }
            // With no input left, the end is clean only between members. Inside one, the data was
            // cut off and must not pass for a complete log. Empty input opens no member and simply
            // ends.
            if (Inflater.avail_in == 0 && InnerEnded) {
                if (MemberOpen) {
                    ErrorText = "the compressed input ends inside its data";
                    return -1;
                }
                return 0;
            }
            // The reset waits until more input is known to exist, which is why it stands after the
            // end test: a file that stops right after a member then ends normally.
            if (StreamEnded) {
                // Another gzip member follows the one that ended.
                inflateReset(&Inflater);
                StreamEnded = false;
            }
            MemberOpen = true;
            Inflater.next_out = reinterpret_cast<Bytef*>(buffer);
            Inflater.avail_out = static_cast<uInt>(capacity);
            // Z_BUF_ERROR, let through below, only says that no progress was possible with the
            // buffers at hand; the loop then goes back for more input.
            const int rc = inflate(&Inflater, Z_NO_FLUSH);
            const size_t produced = capacity - Inflater.avail_out;
            if (rc == Z_STREAM_END) {
                StreamEnded = true;
                MemberOpen = false;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                ErrorText = std::string("compressed data is corrupt") +
                            (Inflater.msg ? std::string(": ") + Inflater.msg : "");
                return -1;
            }
            // Returning 0 would tell the caller that the stream has ended. A step that used up
            // input without giving output, such as part of a header, therefore goes round again.
            if (produced > 0) return static_cast<long>(produced);
        }
    }

  private:
    std::unique_ptr<ByteSource> Inner;
    std::vector<char> In;
    z_stream Inflater;
    bool Ready = false;
    bool InnerEnded = false;
    bool StreamEnded = false;
    bool MemberOpen = false;
};

}  // namespace

std::unique_ptr<ByteSource> DescriptorSource(int fd, bool owned) {
    return std::make_unique<FdSource>(fd, owned);
}
std::unique_ptr<ByteSource> MemorySource(const char* data, size_t size) {
    return std::make_unique<MemSource>(data, size);
}
std::unique_ptr<ByteSource> PrefixedSource(std::string prefix, std::unique_ptr<ByteSource> next) {
    return std::make_unique<Prefixed>(std::move(prefix), std::move(next));
}
std::unique_ptr<ByteSource> GzipSource(std::unique_ptr<ByteSource> compressed) {
    return std::make_unique<Gzip>(std::move(compressed));
}

// What out already holds counts towards size, and no byte beyond size is taken from the source.
// True can still mean fewer bytes, if the input was short; after a read error, those already read
// stay in out.
bool ReadUpTo(ByteSource& source, std::string& out, size_t size) {
    char buffer[4096];
    while (out.size() < size) {
        const long n = source.Read(buffer, std::min(sizeof buffer, size - out.size()));
        if (n < 0) return false;
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// --- lines -------------------------------------------------------------------------------------------

LineSplitter::LineSplitter(std::unique_ptr<ByteSource> source) : Source(std::move(source)), Buffer(1 << 16) {
    Data = Buffer.data();
}

// AtEnd is set from the start, so Next never calls Fill, which would need the Source and Buffer
// that this form does not have. The memory must outlive the splitter.
LineSplitter::LineSplitter(const char* data, size_t size) : Data(data), End(size), AtEnd(true) {}

// Moves the unread bytes to the front and reads more behind them, so a line handed out earlier is
// no longer valid. Begin, Scanned and End shift together, which keeps Begin <= Scanned <= End.
bool LineSplitter::Fill() {
    if (Begin > 0) {
        std::memmove(Buffer.data(), Buffer.data() + Begin, End - Begin);
        End -= Begin;
        Scanned -= Begin;
        Begin = 0;
    }
    if (End == Buffer.size()) Buffer.resize(Buffer.size() * 2);
    Data = Buffer.data();
    const long n = Source->Read(Buffer.data() + End, Buffer.size() - End);
    if (n < 0) {
        ErrorText = Source->Error();
        AtEnd = true;
        return false;
    }
    if (n == 0) AtEnd = true;
    End += static_cast<size_t>(n);
    return n > 0;
}

// A line ends at a newline, at the end of the input or at MaxLine bytes, and more is read while
// none of these is reached. The returned pointer holds only until the next call.
bool LineSplitter::Next(const char*& line, size_t& length, bool& tooLong) {
    while (true) {
        // The search resumes at Scanned, so a line that arrives in many small reads is not
        // searched from its start each time.
        const void* nl = Scanned < End ? std::memchr(Data + Scanned, '\n', End - Scanned) : nullptr;
        size_t stop;
        bool complete = nl != nullptr;
        if (complete) {
            stop = static_cast<size_t>(static_cast<const char*>(nl) - Data);
        } else if (!AtEnd && End - Begin < MaxLine) {
            Scanned = End;
            Fill();
            if (!ErrorText.empty()) return false;
            continue;
        } else if (End > Begin) {
            stop = std::min(End, Begin + MaxLine);  // the last line has no newline, or is too long
        } else {
            return false;
        }
        const bool wasSkipping = Skipping;
        const size_t start = Begin;
        size_t len = stop - start;
        Begin = complete ? stop + 1 : stop;
        Scanned = Begin;
        // Set when the line was cut before its newline. For a streamed line of 70000 bytes, the
        // first 65536 are returned with tooLong set, and the next call finds the newline and drops
        // the other 4464. In memory the newline is found at once, and the len > MaxLine test does
        // the cutting.
        Skipping = !complete && (stop < End || !AtEnd);
        if (wasSkipping) continue;  // the rest of a line already reported as too long
        // Counted after the skip above, so a line that is too long counts once and LineNumber
        // agrees with the input.
        ++Line;
        tooLong = Skipping || len > MaxLine;
        if (len > MaxLine) len = MaxLine;
        if (len > 0 && Data[start + len - 1] == '\r') --len;
        line = Data + start;
        length = len;
        return true;
    }
}

// --- scanning ----------------------------------------------------------------------------------------

bool ParseHex(Cursor& c, uint32_t maxDigits, uint32_t& value, size_t* digits) {
    uint32_t v = 0;
    size_t n = 0;
    int h;
    while (c.Pos < c.End && (h = HexValue(*c.Pos)) >= 0) {
        // One digit too many is a failure, not a place to stop: "123" with maxDigits 2 is refused
        // rather than read as 12. Callers pass at most 8, which fits the 32-bit value.
        if (n == maxDigits) return false;
        v = (v << 4) | static_cast<uint32_t>(h);
        ++n;
        ++c.Pos;
    }
    if (digits) *digits = n;
    value = v;
    return n > 0;
}

bool ParseDecimal(Cursor& c, uint32_t& value) {
    uint64_t v = 0;
    size_t n = 0;
    while (c.Pos < c.End && *c.Pos >= '0' && *c.Pos <= '9') {
        v = v * 10 + static_cast<uint64_t>(*c.Pos - '0');
        // Testing after each digit keeps v far from the 64-bit limit. 4294967295 is accepted and
        // 4294967296 refused.
        if (v > 0xFFFFFFFFull) return false;
        ++n;
        ++c.Pos;
    }
    value = static_cast<uint32_t>(v);
    return n > 0;
}

bool ParseTime(Cursor& c, double& value) {
    static const double Scale[] = {1,    1e-1, 1e-2, 1e-3,  1e-4,  1e-5, 1e-6,
                                   1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12};
    // Both parts are gathered as integers and scaled once at the end, so rounding errors do not
    // pile up digit by digit. "12.345" gives whole 12, fraction 345 and f 3, thus 12 + 345 * 1e-3.
    // The start is kept for the exponent case.
    const char* start = c.Pos;
    bool negative = c.Take('-');
    if (!negative) c.Take('+');
    uint64_t whole = 0;
    double beyond = 1;  // the scale of digits past the 18th, which a 64-bit whole cannot take
    size_t n = 0;
    while (c.Pos < c.End && *c.Pos >= '0' && *c.Pos <= '9') {
        // Below 1e17 one more digit still gives less than 1e18, well inside 64 bits. Later digits
        // lose their value but keep the magnitude through beyond.
        if (whole < 100000000000000000ull)
            whole = whole * 10 + static_cast<uint64_t>(*c.Pos - '0');
        else
            beyond *= 10;
        ++n;
        ++c.Pos;
    }
    uint64_t fraction = 0;
    size_t f = 0;
    if (c.Take('.')) {
        while (c.Pos < c.End && *c.Pos >= '0' && *c.Pos <= '9') {
            // Digits past the twelfth are consumed but dropped, which also keeps f within Scale.
            if (f < 12) {
                fraction = fraction * 10 + static_cast<uint64_t>(*c.Pos - '0');
                ++f;
            }
            ++c.Pos;
            ++n;
        }
    }
    // Digits on either side of the point are enough, so ".5" and "5." pass while "-" and "." do
    // not.
    if (n == 0 || n > 30) return false;
    if (c.Pos < c.End && (*c.Pos == 'e' || *c.Pos == 'E')) {
        // Rare (python writes 1e-05): leave it to strtod on a copy of the number.
        ++c.Pos;
        if (c.Pos < c.End && (*c.Pos == '-' || *c.Pos == '+')) ++c.Pos;
        uint32_t exponent;
        if (!ParseDecimal(c, exponent)) return false;
        // strtod needs a terminated string, and the number sits in the middle of a line that has
        // no terminator.
        const std::string text(start, static_cast<size_t>(c.Pos - start));
        value = std::strtod(text.c_str(), nullptr);
        return true;  // CheckTime refuses what is out of range
    }
    value = static_cast<double>(whole) * beyond + static_cast<double>(fraction) * Scale[f];
    if (negative) value = -value;
    return true;
}

bool CheckTime(double value, std::string& problem) {
    // This has to come first: a comparison with NaN is false, so the range test below would let it
    // through.
    if (!std::isfinite(value)) {
        problem = "time is not a finite number";
        return false;
    }
    if (std::fabs(value) >= MaxTime) {
        problem = "time out of range (1e12 s or more)";
        return false;
    }
    return true;
}

bool TokenEquals(const char* begin, size_t length, const char* word) {
    // Tokens are not terminated, so the length decides first and memcmp stays within both texts.
    // Case matters.
    return std::strlen(word) == length && std::memcmp(begin, word, length) == 0;
}

// Defined here because TextLogReader is only forward declared where the header declares
// LineParser.
uint32_t LineParser::Bus(const char* name, size_t length) { return Reader.Bus(name, length); }

}  // namespace Readers
}  // namespace Ext
}  // namespace BapDb
