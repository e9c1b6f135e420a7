// The extension library: a loaded description with what the 3.4 interfaces do not show (browsing the
// parameter trees, whether an LSG version has a catalog, why a file did not load), and the 3.4 manager
// for decoding.
//
// libbapdb-ext is no client of libbapdb: it is built from the library's own objects and carries them
// itself, so it owns its own manager, and by design it reaches below the 3.4 interfaces into db/,
// params/, manager/ and import/ (browsing walks the description tree, file reports take the import's
// outcome, plans and encoding walk the parameter classes). The CAN layer and the BAP transport are built
// into it too. None of those internal types shows in its public headers.
//
// A Database owns one manager with one BAP network (kind 1, number 0). Manager() and Network() give the
// 3.4 interfaces of that manager; they stay valid as long as the Database, and the host must neither
// destroy the manager nor the network. Everything else returns values the caller owns. One thread at a
// time per Database, as for a manager.
//
// Decoding on several threads, an addition to that rule: once loading is over, separate message
// objects of one Database's manager may be created (CreateMsg), used (SetFlags, SetMaxParams, SetData
// and everything that reads the decoded entries, their texts and the message's names) and destroyed
// (DestroyMsg) on different threads at the same time, each message by one thread at a time. The loaded
// description is only read then; nothing may import, filter versions, resolve message ids, dump or
// browse while such threads run. bapdb trace --jobs rests on this, and a ThreadSanitizer test keeps it.
#ifndef BAPDB_EXT_DATABASE_H
#define BAPDB_EXT_DATABASE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bapdb-ext/Encode.h"
#include "bapdb-ext/Export.h"
#include "bapdb-ext/Numbers.h"  // ParseNumber, the syntax of numbers given to the command
#include "bapdb-ext/Plan.h"
#include "bapdb/IManager.h"
#include "bapdb/INetwork.h"

namespace BapDb {
namespace Ext {

enum class FileKind { SwConfig, FunctionCatalog };

// The outcome of adding one description file.
struct FileReport {
    std::string Path;
    FileKind Kind = FileKind::SwConfig;
    uint32_t Result = 0;       // the library's result code (BapDb::ResultCode)
    std::string Problem;       // what is wrong in plain words when the result code says too little, or ""
    std::string ParserReport;  // the XML parser's first fatal report ("line L, column C: text"), or ""
    uint64_t ParserLine = 0;
    uint64_t ParserColumn = 0;
    std::string RootElement;  // name of the root element, when the file was read for a diagnosis
    std::string LogPath;      // the import log beside the file ("" for container files: one log per entry)
    bool LogWritten = false;  // the import wrote LogPath now (false: none, or one left from an earlier run)
    uint32_t FatalErrors = 0, Errors = 0, Warnings = 0;  // the import's counts, as its log sums them up
    bool Ok() const { return Result == 0; }
    // Loaded, and the XML was well-formed (a file the parser stopped in may load in part).
    bool Complete() const { return Result == 0 && ParserReport.empty(); }
};

// "software configuration" or "function catalog", as messages about a file name its kind.
BAPDB_EXT_API const char* FileKindText(FileKind kind);
// Why a file did not load whole: its problem, or the result code's text and number; the XML parser's
// report after either.
BAPDB_EXT_API std::string FailureReason(const FileReport& report);

// One value text of an enum (code range) or a bit field (bit number in Min and Max).
struct ValueText {
    int64_t Min = 0;
    int64_t Max = 0;
    std::string Text;       // enum text, or the bit's text for 1
    std::string FalseText;  // a bit's text for 0 ("" for enums)
    std::string Name;       // a bit's name ("" for enums)
};

// One parameter of an operation, with its fields or element as children.
struct ParamInfo {
    std::string Name;
    uint32_t NodeType = 0;    // BapDb::NodeType
    std::string Type;         // "number", "enum", "string", "bitfield", "bit", "record", "array", ...
    uint32_t Position = 0;    // 1-based position in the operation, or within its record; 0 for an element
    int32_t BytesInMsg = -1;  // encoded size in bytes, -1 when variable or not known
    int32_t BitWidth = -1;    // width in bits, -1 when not fixed
    bool Nibble = false;      // encoded in half a byte
    bool Signed = false;
    bool HasFactor = false;
    double Factor = 1.0;
    bool HasRange = false;
    double Minimum = 0.0, Maximum = 0.0;
    std::string Unit;
    int32_t MaxSize = -1;  // strings: most characters; arrays: most elements
    std::vector<ValueText> Values;
    std::vector<ParamInfo> Children;
};

struct OpInfo {
    uint32_t OpCode = 0;
    std::string Name;
    std::vector<ParamInfo> Params;  // in position order
};

struct FctInfo {
    uint32_t Id = 0;
    std::string Name;
    int32_t Class = -1;  // BapDb::FunctionClass, -1 when unknown
    bool HasCatalog = false;
    std::vector<OpInfo> Ops;  // in OpCode order; Params filled only by Database::Function
    // Bit n: the OpCode n is carried towards the function unit (requests) or from it (answers, reports).
    uint8_t RxOpCodes = 0, TxOpCodes = 0;
};

struct LsgInfo {
    uint32_t Id = 0;
    std::string Name;
    uint32_t PVMajor = 0, PVMinor = 0, DFMajor = 0, DFMinor = 0;
    bool Visible = false;     // the version the network shows for this id
    bool HasCatalog = false;  // a function catalog filled at least one of its functions
    std::string File;         // the software configuration it came from
    uint32_t FunctionCount = 0;
};

class BAPDB_EXT_API Database {
  public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The 3.4 manager and network of this database (owned by it), for decoding and everything else.
    BapDb::IManager* Manager();
    BapDb::INetwork* Network();

    // Loads a file through the network handle and explains a failure: a directory, an unreadable or an
    // empty file is not handed to the library; the parser's report of XML that is not well-formed comes
    // from the import (what was read before the stop still loads); a failed load is read once more for
    // the root element it found.
    FileReport AddSwConfig(const std::string& path, const char* password = nullptr);
    FileReport AddFunctionCatalog(const std::string& path, const char* password = nullptr);

    // Applies a version filter text; false when the text is malformed.
    bool ApplyVersionFilter(const std::string& text);

    // The network dump (what INetwork::DumpToFile writes) straight into an open stream: every imported
    // LSG version, or only the visible ones. False when writing to the stream failed.
    bool Dump(std::FILE* stream, bool filtered);

    // Every imported LSG version, in the network's order of ids and import.
    std::vector<LsgInfo> LsgVersions();
    // The visible LSGs in id order.
    std::vector<LsgInfo> VisibleLsgs();
    // Functions of the visible LSG version with the id, with their operations (no parameters).
    std::vector<FctInfo> Functions(uint32_t lsgId);
    // One function of the visible LSG version with its operations and their parameter trees; false when
    // the LSG or the function is not there.
    bool Function(uint32_t lsgId, uint32_t fctId, FctInfo& out);
    // Whether the visible version of the LSG has a catalog; false also for an unknown LSG.
    bool HasCatalog(uint32_t lsgId);

    // The payload of the visible LSG version's operation built from the values (see Encode.h). On failure
    // the result names the parameter path and the reason.
    EncodeResult Encode(uint32_t lsgId, uint32_t fctId, uint32_t opCode, const EncodeValues& values,
                        const EncodeOptions& options = EncodeOptions());

    // The decode plan of the visible LSG version's operation (see Plan.h), compiled now: keep it. Null when
    // the operation is not described. Like browsing, not while other threads decode.
    std::shared_ptr<const DecodePlan> Plan(uint32_t lsgId, uint32_t fctId, uint32_t opCode);

  private:
    struct Impl;
    std::unique_ptr<Impl> Self;
};

}  // namespace Ext
}  // namespace BapDb

#endif
