// Readers of recorded CAN traffic, one per log format, giving CanFrame records in log order. The format is
// told from the content (or forced); gzip-compressed input is unpacked on the fly. Reading streams: a
// reader asks its input for more bytes only when it has no complete line (or object) left, and takes what
// a read returns, so frames from a pipe come out as soon as their line has arrived.
//
// A line that cannot be read is reported with its line number (for BLF: the object's number and its byte
// in the file) and skipped; the rest of the log is still read. Bounds: see MaxBusName, MaxBuses; a time
// of 1e12 s or more is refused.
// Code in can/, built into libbapdb-ext.
#ifndef BAPDB_EXT_CANLOGREADER_H
#define BAPDB_EXT_CANLOGREADER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bapdb-ext/CanFrame.h"
#include "bapdb-ext/Export.h"

namespace BapDb {
namespace Ext {

enum class CanLogFormat {
    Auto,           // tell from the content
    CandumpLog,     // candump -L: "(1.5) can0 123#1122", " R"/" T" after it, "#R" remote, "##" CAN FD
    CandumpScreen,  // candump's screen format, "can0  123   [2]  11 22", with "(time)" first under -t a/-t z
    CandumpDelta,   // candump's screen format under -t d: the times are gaps to the previous frame
    Crtd,           // "1.5 1R11 00000123 11 22"; CXX, CER and CEV lines carry no frame
    Asc,            // the ASCII log: header block, then "1.5 1 123 Rx d 2 11 22"
    Csv,            // python-can's CSV: timestamp,arbitration_id,extended,remote,error,dlc,data (base64)
    Blf,            // the binary log: zlib-compressed containers of CAN message objects
    Trc,            // PEAK's trace file, versions 1.0, 1.1, 1.3, 2.0 and 2.1, told by ";$FILEVERSION="
};

// "candump", "candump-screen", "candump-delta", "crtd", "asc", "csv", "blf", "trc" (and "auto").
BAPDB_EXT_API const char* CanLogFormatName(CanLogFormat format);
BAPDB_EXT_API bool ParseCanLogFormat(const std::string& name, CanLogFormat& format);
// The names above as messages list them: "auto, candump, ..., trc" ("auto" left out on request).
BAPDB_EXT_API std::string CanLogFormatList(bool withAuto = true);

// A line (or BLF object) that was skipped, and why.
struct CanLogProblem {
    uint64_t Line = 0;  // from 1; for BLF the number of the object in the file
    std::string Text;
    bool Object = false;  // BLF: Line numbers an object, found at byte Offset of the file (for an object
    uint64_t Offset = 0;  // inside a compressed container, the container's byte)

    // "line N", or "object N at byte M" for BLF; empty when no place is known.
    std::string Position() const {
        if (!Line) return std::string();
        if (!Object) return "line " + std::to_string(Line);
        return "object " + std::to_string(Line) + " at byte " + std::to_string(Offset);
    }
};

class BAPDB_EXT_API CanLogReader {
  public:
    virtual ~CanLogReader();

    // Opens a file, or standard input for "-". Null with error when the file cannot be opened or its
    // format cannot be told from its first lines.
    static std::unique_ptr<CanLogReader> OpenFile(const std::string& path, CanLogFormat format,
                                                  std::string& error);
    // Reads an open file descriptor (a pipe, a socket, a file); closes it on destruction when owned.
    static std::unique_ptr<CanLogReader> OpenDescriptor(int fd, bool owned, CanLogFormat format,
                                                        std::string& error);
    // Reads bytes in memory, which must outlive the reader; lines are read in place, without a copy.
    static std::unique_ptr<CanLogReader> OpenMemory(const void* data, size_t size, CanLogFormat format,
                                                    std::string& error);

    // The next frame; false at the end of the log or when reading fails (ReadError then says why and
    // where, without the file's name, which the host adds as it names the file in other messages).
    virtual bool Next(CanFrame& frame) = 0;

    CanLogFormat Format() const { return TheFormat; }
    const std::string& ReadError() const { return Error; }

    // The interface or channel name of a bus number of CanFrame ("can0", or "1" for a numbered channel).
    const std::string& BusName(uint32_t bus) const;
    size_t BusCount() const { return Buses.size(); }
    // A frame on an interface whose name is longer, or beyond this many interfaces, is a bad line.
    static constexpr size_t MaxBusName = 64;
    static constexpr size_t MaxBuses = 4096;

    // Every skipped line goes to the handler when one is set; otherwise the first MaxKeptProblems are kept.
    void SetProblemHandler(std::function<void(const CanLogProblem&)> handler);
    static constexpr size_t MaxKeptProblems = 1000;
    const std::vector<CanLogProblem>& Problems() const { return Kept; }
    uint64_t ProblemCount() const { return Count; }

  protected:
    CanLogReader() = default;
    void AddProblem(uint64_t line, std::string text);
    void AddObjectProblem(uint64_t object, uint64_t offset, std::string text);
    void SetReadError(const std::string& text);
    // NoBus when the name is too long or there are too many: BusProblem() says which.
    static constexpr uint32_t NoBus = 0xFFFFFFFFu;
    uint32_t BusNumber(const char* name, size_t length);
    std::string BusProblem() const;

    CanLogFormat TheFormat = CanLogFormat::Auto;
    std::string Error;

  private:
    std::function<void(const CanLogProblem&)> Handler;
    std::vector<CanLogProblem> Kept;
    uint64_t Count = 0;
    std::deque<std::string> Buses;  // which do not move, so that the index can view them
    std::unordered_map<std::string_view, uint32_t> BusIndex;
    size_t LastBus = 0;
    bool BusTooLong = false;
};

}  // namespace Ext
}  // namespace BapDb

#endif
