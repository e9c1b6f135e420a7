// What the CAN log readers share: byte sources (descriptor, memory, gzip), the line splitter, the text
// scanning helpers and the reader of each format.
#ifndef BAPDB_CAN_READERSUPPORT_H
#define BAPDB_CAN_READERSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/Numbers.h"

namespace BapDb {
namespace Ext {
namespace Readers {

// A stream of bytes. Read returns what one read gives (at least one byte), 0 at the end, -1 on an error.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual long Read(char* buffer, size_t capacity) = 0;
    const std::string& Error() const { return ErrorText; }

  protected:
    std::string ErrorText;
};

std::unique_ptr<ByteSource> DescriptorSource(int fd, bool owned);
std::unique_ptr<ByteSource> MemorySource(const char* data, size_t size);
// Bytes already taken from next (to look at them) come first.
std::unique_ptr<ByteSource> PrefixedSource(std::string prefix, std::unique_ptr<ByteSource> next);
// gzip (or zlib) data unpacked; members written one after another are read as one stream.
std::unique_ptr<ByteSource> GzipSource(std::unique_ptr<ByteSource> compressed);

// Reads until size bytes are there or the input ends; false on a read error.
bool ReadUpTo(ByteSource& source, std::string& out, size_t size);

// Splits a byte stream into lines without "\n" or "\r\n". Reads more only when no whole line is
// buffered. A line longer than MaxLine is cut there and flagged.
class LineSplitter {
  public:
    static constexpr size_t MaxLine = 1 << 16;

    explicit LineSplitter(std::unique_ptr<ByteSource> source);
    // Lines in place, without a copy.
    LineSplitter(const char* data, size_t size);

    // False at the end of the input or on a read error (Error() then tells).
    bool Next(const char*& line, size_t& length, bool& tooLong);
    uint64_t LineNumber() const { return Line; }
    const std::string& Error() const { return ErrorText; }

  private:
    bool Fill();

    std::unique_ptr<ByteSource> Source;
    std::vector<char> Buffer;
    const char* Data = nullptr;
    size_t Begin = 0, End = 0, Scanned = 0;
    bool AtEnd = false;
    bool Skipping = false;  // inside the rest of a line that was too long
    uint64_t Line = 0;
    std::string ErrorText;
};

// A cursor over one line.
struct Cursor {
    const char* Pos;  // the next character
    const char* End;

    bool AtEnd() const { return Pos >= End; }
    void SkipSpace() {
        while (Pos < End && (*Pos == ' ' || *Pos == '\t')) ++Pos;
    }
    // The next run of non-blank characters.
    bool Token(const char*& begin, size_t& length) {
        SkipSpace();
        begin = Pos;
        while (Pos < End && *Pos != ' ' && *Pos != '\t') ++Pos;
        length = static_cast<size_t>(Pos - begin);
        return length > 0;
    }
    bool Take(char c) {
        if (Pos < End && *Pos == c) {
            ++Pos;
            return true;
        }
        return false;
    }
};

inline int HexValue(char c) { return HexDigitValue(c); }

// Hex digits (at least one, at most maxDigits) into value.
bool ParseHex(Cursor& c, uint32_t maxDigits, uint32_t& value, size_t* digits = nullptr);
bool ParseDecimal(Cursor& c, uint32_t& value);
// A time "123.456789" (digits, optional fraction); also a leading sign and an exponent.
bool ParseTime(Cursor& c, double& value);
// No log spans 30,000 years: a time of 1e12 s or more (or not finite) is refused, so that no digit is lost
// and every time printed fits its field. False with problem set then.
constexpr double MaxTime = 1e12;
bool CheckTime(double value, std::string& problem);
bool TokenEquals(const char* begin, size_t length, const char* word);
inline bool StartsWith(const char* text, size_t length, const char* word) {
    const size_t wordLength = std::strlen(word);
    return length >= wordLength && std::memcmp(text, word, wordLength) == 0;
}

// The data bytes of a CAN FD frame by its DLC (0-15).
inline uint32_t FdDataLength(uint32_t dlc) {
    static constexpr uint8_t Lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return Lengths[dlc & 15];
}

// Every flag off and no data, before a reader fills in what its line or object says.
inline void ClearFrame(CanFrame& f) {
    f.Remote = f.Error = f.Fd = f.Brs = f.Esi = f.Tx = f.Extended = false;
    f.Length = 0;
}

enum class LineResult { Frame, Skip, Bad };

class TextLogReader;

// The reader of one text format: turns a line into a frame, skips a line that carries none, or says
// what is wrong with it.
class LineParser {
  public:
    virtual ~LineParser() = default;
    virtual LineResult Parse(Cursor line, CanFrame& frame, std::string& problem) = 0;

  protected:
    explicit LineParser(TextLogReader& reader) : Reader(reader) {}
    uint32_t Bus(const char* name, size_t length);
    TextLogReader& Reader;
};

std::unique_ptr<LineParser> MakeCandumpLogParser(TextLogReader& reader);
std::unique_ptr<LineParser> MakeCandumpScreenParser(TextLogReader& reader, bool deltas);
std::unique_ptr<LineParser> MakeCrtdParser(TextLogReader& reader);
std::unique_ptr<LineParser> MakeAscParser(TextLogReader& reader);
std::unique_ptr<LineParser> MakeCsvParser(TextLogReader& reader);
std::unique_ptr<LineParser> MakeTrcParser(TextLogReader& reader);

// The format a line shows, or Auto when the line does not tell (blank, or fits no format).
CanLogFormat DetectFromLine(const char* line, size_t length, bool& blank);

class TextLogReader : public CanLogReader {
  public:
    // Tells the format from the first lines when format is Auto; false with error when it cannot.
    bool Start(std::unique_ptr<LineSplitter> lines, CanLogFormat format, std::string& error);
    bool Next(CanFrame& frame) override;
    uint32_t Bus(const char* name, size_t length) { return BusNumber(name, length); }

  private:
    struct Pending {
        uint64_t Line;
        std::string Text;
        bool TooLong;
    };
    bool Handle(const char* line, size_t length, uint64_t number, bool tooLong, CanFrame& frame);
    bool LooksAhead(CanLogFormat& format, std::string& error);
    // Lines of candump's screen format read ahead to tell gaps from times.
    static constexpr size_t LookAheadFrames = 16;

    std::unique_ptr<LineSplitter> Lines;
    std::unique_ptr<LineParser> Parser;
    std::vector<Pending> Replay;  // lines read to tell the format, parsed first
    size_t ReplayNext = 0;
    std::string Problem;
};

// The binary log. Starts after the file header has been checked.
std::unique_ptr<CanLogReader> MakeBlfReader(std::unique_ptr<ByteSource> source, std::string& error);

}  // namespace Readers
}  // namespace Ext
}  // namespace BapDb

#endif
