// Opening a CAN log: gzip and BLF told from their first bytes, text formats from their first lines.
#include "bapdb-ext/CanLogReader.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "ReaderSupport.h"

#ifdef _WIN32
#include <io.h>
#endif

namespace BapDb {
namespace Ext {

using namespace Readers;

namespace {

struct FormatName {
    CanLogFormat Format;
    const char* Name;
};
// CanLogFormatName, CanLogFormatList and ParseCanLogFormat all work from this table, and the list
// keeps its order. A format without a row here is named "unknown" and cannot be chosen by name.
const FormatName FormatNames[] = {
    {CanLogFormat::Auto, "auto"},
    {CanLogFormat::CandumpLog, "candump"},
    {CanLogFormat::CandumpScreen, "candump-screen"},
    {CanLogFormat::CandumpDelta, "candump-delta"},
    {CanLogFormat::Crtd, "crtd"},
    {CanLogFormat::Asc, "asc"},
    {CanLogFormat::Csv, "csv"},
    {CanLogFormat::Blf, "blf"},
    {CanLogFormat::Trc, "trc"},
};

// Lines read to tell the format before giving up: headers and comments may come first.
constexpr size_t MaxDetectLines = 32;

bool IsGzip(const std::string& head) {
    // The casts matter where char is signed: 0x8B would be negative there and never match.
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F &&
           static_cast<unsigned char>(head[1]) == 0x8B;
}
// compare cuts the range to what head holds, so a head shorter than 4 bytes is just unequal.
bool IsBlf(const std::string& head) { return head.compare(0, 4, "LOGG") == 0; }

std::unique_ptr<CanLogReader> OpenText(std::unique_ptr<LineSplitter> lines, CanLogFormat format,
                                       std::string& error) {
    // The reader takes over the splitter, so a failed Start discards both and leaves only the
    // error text.
    auto reader = std::make_unique<TextLogReader>();
    if (!reader->Start(std::move(lines), format, error)) return nullptr;
    return reader;
}

// Looks at the first bytes of source: gzip is unpacked, BLF gets its reader, the rest is text.
std::unique_ptr<CanLogReader> OpenSource(std::unique_ptr<ByteSource> source, CanLogFormat format,
                                         bool compressed, std::string& error) {
    std::string head;
    // These bytes are now taken from source, which may be a pipe that cannot go back.
    // PrefixedSource puts them in front again in every branch that goes on.
    if (!ReadUpTo(*source, head, 4)) {
        error = "cannot read: " + source->Error();
        return nullptr;
    }
    if (IsGzip(head)) {
        if (compressed) {
            error = "gzip data inside gzip data";
            return nullptr;
        }
        // The unpacked bytes are examined afresh, so a gzipped BLF file and gzipped text both
        // open. Passing true limits this to one level.
        return OpenSource(GzipSource(PrefixedSource(head, std::move(source))), format, true, error);
    }
    if (format == CanLogFormat::Blf || (format == CanLogFormat::Auto && IsBlf(head))) {
        // With BLF named by the caller, a missing signature is an error and not a reason to try
        // text.
        if (!IsBlf(head)) {
            error = "not a BLF file (no LOGG signature)";
            return nullptr;
        }
        return MakeBlfReader(PrefixedSource(head, std::move(source)), error);
    }
    // format may still be Auto here; TextLogReader::Start then settles it from the lines.
    return OpenText(std::make_unique<LineSplitter>(PrefixedSource(head, std::move(source))), format, error);
}

}  // namespace

const char* CanLogFormatName(CanLogFormat format) {
    for (const FormatName& f : FormatNames)
        if (f.Format == format) return f.Name;
    return "unknown";
}

std::string CanLogFormatList(bool withAuto) {
    std::string list;
    for (const FormatName& f : FormatNames) {
        if (f.Format == CanLogFormat::Auto && !withAuto) continue;
        if (!list.empty()) list += ", ";
        list += f.Name;
    }
    return list;
}

// The name must match a table row exactly, including case; format is left alone when none does.
bool ParseCanLogFormat(const std::string& name, CanLogFormat& format) {
    for (const FormatName& f : FormatNames) {
        if (name == f.Name) {
            format = f.Format;
            return true;
        }
    }
    return false;
}

CanLogReader::~CanLogReader() = default;

std::unique_ptr<CanLogReader> CanLogReader::OpenFile(const std::string& path, CanLogFormat format,
                                                     std::string& error) {
    // "-" stands for standard input, passed as not owned because it was not opened here. A file of
    // that name can be given as "./-".
    if (path == "-") return OpenDescriptor(0, false, format, error);
#ifdef _WIN32
    // In text mode Windows would change line ends and stop at a Ctrl-Z byte, which would spoil
    // gzip and BLF data.
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    auto reader = OpenDescriptor(fd, true, format, error);
    // The inner error knows nothing of the path, so an empty file reads "a.log: the log is empty"
    // only through this line.
    if (!reader) error = path + ": " + error;
    return reader;
}

std::unique_ptr<CanLogReader> CanLogReader::OpenDescriptor(int fd, bool owned, CanLogFormat format,
                                                           std::string& error) {
    return OpenSource(DescriptorSource(fd, owned), format, false, error);
}

std::unique_ptr<CanLogReader> CanLogReader::OpenMemory(const void* data, size_t size, CanLogFormat format,
                                                       std::string& error) {
    const char* bytes = static_cast<const char*>(data);
    // Here the first bytes are only looked at, not consumed, so no prefix is needed and plain text
    // goes straight to the splitter.
    const std::string head(bytes, std::min<size_t>(size, 4));
    if (IsGzip(head) || format == CanLogFormat::Blf || (format == CanLogFormat::Auto && IsBlf(head)))
        return OpenSource(MemorySource(bytes, size), format, false, error);
    return OpenText(std::make_unique<LineSplitter>(bytes, size), format, error);
}

const std::string& CanLogReader::BusName(uint32_t bus) const {
    // The result is a reference, so a number without a name needs an empty string that outlives
    // the call.
    static const std::string None;
    return bus < Buses.size() ? Buses[bus] : None;
}

// Problems reported before this call are not passed to the new handler; they stay in Kept.
void CanLogReader::SetProblemHandler(std::function<void(const CanLogProblem&)> handler) {
    Handler = std::move(handler);
}

void CanLogReader::AddObjectProblem(uint64_t object, uint64_t offset, std::string text) {
    // Count goes up even when Kept is full and the text is dropped, so it remains the true total.
    ++Count;
    CanLogProblem p;
    // Line holds the object's number in this case; the Object flag tells a reader of the problem
    // which of the two it is.
    p.Line = object;
    p.Text = std::move(text);
    p.Object = true;
    p.Offset = offset;
    if (Handler)
        Handler(p);
    else if (Kept.size() < MaxKeptProblems)
        Kept.push_back(std::move(p));
}

void CanLogReader::SetReadError(const std::string& text) { Error = text; }

void CanLogReader::AddProblem(uint64_t line, std::string text) {
    ++Count;
    CanLogProblem p;
    p.Line = line;
    p.Text = std::move(text);
    if (Handler)
        Handler(p);
    else if (Kept.size() < MaxKeptProblems)
        Kept.push_back(std::move(p));
}

// Gives each interface name a number in order of first appearance. NoBus means the name was
// refused, and BusProblem then says why.
uint32_t CanLogReader::BusNumber(const char* name, size_t length) {
    // A run of frames from one interface is answered by this one comparison, without a lookup in
    // BusIndex.
    if (LastBus < Buses.size() && Buses[LastBus].size() == length &&
        std::memcmp(Buses[LastBus].data(), name, length) == 0)
        return static_cast<uint32_t>(LastBus);
    const auto found = BusIndex.find(std::string_view(name, length));
    if (found != BusIndex.end()) {
        LastBus = found->second;
        return found->second;
    }
    // Known names have returned by now, so they keep working once the table is full. The flag is
    // stored for BusProblem.
    BusTooLong = length > MaxBusName;
    if (BusTooLong || Buses.size() == MaxBuses) return NoBus;
    Buses.emplace_back(name, length);
    LastBus = Buses.size() - 1;
    BusIndex.emplace(Buses.back(), static_cast<uint32_t>(LastBus));
    return static_cast<uint32_t>(LastBus);
}

// Describes the latest refusal, so it has to be called before BusNumber meets another new name.
std::string CanLogReader::BusProblem() const {
    return BusTooLong ? "interface name longer than " + std::to_string(MaxBusName) + " bytes"
                      : "more than " + std::to_string(MaxBuses) + " CAN interfaces in one log";
}

namespace Readers {

// Settles the format and creates its parser. Under Auto, lines are read until one is recognised,
// and all of them are kept in Replay so that Next can parse them later. With a named format the
// loop does not run and no line is read yet.
bool TextLogReader::Start(std::unique_ptr<LineSplitter> lines, CanLogFormat format, std::string& error) {
    Lines = std::move(lines);
    size_t looked = 0, written = 0;  // lines read, and those that were not blank
    const bool detecting = format == CanLogFormat::Auto;
    while (format == CanLogFormat::Auto) {
        const char* line;
        size_t length;
        bool tooLong;
        if (!Lines->Next(line, length, tooLong)) {
            // A read error comes first, as it also ends the lines early; "empty" covers a log with
            // nothing but blank lines.
            error = !Lines->Error().empty() ? "cannot read: " + Lines->Error()
                    : written == 0          ? "the log is empty"
                                            : "cannot tell the log format from its first lines; name it";
            return false;
        }
        // The text of an overlong line is dropped, but its number and flag are kept so that Handle
        // can report it on replay.
        Replay.push_back(Pending{Lines->LineNumber(), std::string(line, tooLong ? 0 : length), tooLong});
        bool blank = false;
        format = tooLong ? CanLogFormat::Auto : DetectFromLine(line, length, blank);
        if (!blank) ++written;
        // Blank lines count too: whatever is read to tell the format is kept until it is parsed.
        if (++looked == MaxDetectLines && format == CanLogFormat::Auto) {
            // The 32nd line may still settle the format; this is reached only when it has not.
            error = "cannot tell the log format from its first " + std::to_string(MaxDetectLines) +
                    " lines; name it";
            return false;
        }
    }
    // Only a detected screen format is checked further; one the caller named is taken as given.
    // This has to come before the parser is chosen, since it may change format to CandumpDelta.
    if (detecting && format == CanLogFormat::CandumpScreen && !LooksAhead(format, error)) return false;
    TheFormat = format;
    switch (format) {
        case CanLogFormat::CandumpLog:
            Parser = MakeCandumpLogParser(*this);
            break;
        case CanLogFormat::CandumpScreen:
            Parser = MakeCandumpScreenParser(*this, false);
            break;
        case CanLogFormat::CandumpDelta:
            Parser = MakeCandumpScreenParser(*this, true);
            break;
        case CanLogFormat::Crtd:
            Parser = MakeCrtdParser(*this);
            break;
        case CanLogFormat::Asc:
            Parser = MakeAscParser(*this);
            break;
        case CanLogFormat::Csv:
            Parser = MakeCsvParser(*this);
            break;
        case CanLogFormat::Trc:
            Parser = MakeTrcParser(*this);
            break;
        // BLF would end here, as it is read by a reader of its own and not by a line parser.
        default:
            error = "not a text log format";
            return false;
    }
    return true;
}

namespace {

// The "(time)" that starts a line of candump's screen format.
bool ScreenTime(const std::string& line, double& time) {
    // Only the start of the line is examined; whatever follows the closing bracket is ignored.
    Cursor c{line.data(), line.data() + line.size()};
    c.SkipSpace();
    return c.Take('(') && ParseTime(c, time) && c.Take(')');
}

}  // namespace

// candump prints "(000.000000)" first under -t z (times from the first frame) and -t d (gaps to the
// previous frame) alike. Gaps go down as well as up, times from the start never do: the first frames
// tell the two apart. A log whose first gaps all grow is taken for -t z; name the format then.
bool TextLogReader::LooksAhead(CanLogFormat& format, std::string& error) {
    double first;
    // The last kept line is the one that settled the format. If its time is missing or not zero,
    // the screen format stands.
    if (!ScreenTime(Replay.back().Text, first) || first != 0) return true;
    double previous = first;
    // The first frame counts as timed already. read also limits lines without a time, so Replay
    // grows by at most 32 more lines.
    size_t timed = 1, read = 0;
    while (timed < LookAheadFrames && read++ < MaxDetectLines) {
        const char* line;
        size_t length;
        bool tooLong;
        if (!Lines->Next(line, length, tooLong)) {
            if (!Lines->Error().empty()) {
                error = "cannot read: " + Lines->Error();
                return false;
            }
            // The log ended before any time went down, so the format stays as it was.
            break;
        }
        Replay.push_back(Pending{Lines->LineNumber(), std::string(line, tooLong ? 0 : length), tooLong});
        double time;
        if (tooLong || !ScreenTime(Replay.back().Text, time)) continue;
        // Times 0, 0.010, 0.002 fall at the third frame and must be gaps. Equal times decide
        // nothing.
        if (time < previous) {
            format = CanLogFormat::CandumpDelta;
            break;
        }
        previous = time;
        ++timed;
    }
    return true;
}

// Returns true only when frame is ready to hand out. Every other line gives false, and Next goes
// on to the following one.
bool TextLogReader::Handle(const char* line, size_t length, uint64_t number, bool tooLong, CanFrame& frame) {
    if (tooLong) {
        AddProblem(number, "line longer than " + std::to_string(LineSplitter::MaxLine) + " bytes");
        return false;
    }
    // The parser may return Bad without a text, and an earlier line's problem must not be reported
    // for this one.
    Problem.clear();
    switch (Parser->Parse(Cursor{line, line + length}, frame, Problem)) {
        case LineResult::Frame:
            // The line itself was fine, but its interface name got no number.
            if (frame.Bus != NoBus) return true;
            AddProblem(number, BusProblem());
            return false;
        case LineResult::Skip:
            return false;
        case LineResult::Bad:
            AddProblem(number, Problem.empty() ? "not a frame" : Problem);
            return false;
    }
    return false;
}

// Hands out the next frame, first from the lines kept by Start and then from the splitter, so
// frames keep the order of the log.
bool TextLogReader::Next(CanFrame& frame) {
    while (ReplayNext < Replay.size()) {
        // The index moves on before the line is handled, so the next call resumes behind a frame
        // returned from here.
        const Pending& p = Replay[ReplayNext++];
        if (Handle(p.Text.data(), p.Text.size(), p.Line, p.TooLong, frame)) return true;
    }
    // Reached only when every kept line has been handled, so they can be dropped.
    if (!Replay.empty()) {
        Replay.clear();
        ReplayNext = 0;
    }
    const char* line;
    size_t length;
    bool tooLong;
    while (Lines->Next(line, length, tooLong)) {
        if (Handle(line, length, Lines->LineNumber(), tooLong, frame)) return true;
    }
    // False alone does not tell the end of the log from a failed read; the stored error does.
    if (!Lines->Error().empty()) SetReadError("cannot read: " + Lines->Error());
    return false;
}

}  // namespace Readers
}  // namespace Ext
}  // namespace BapDb
