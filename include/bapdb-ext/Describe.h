// Descriptions as documents: the whole loaded description as one plain model (every LSG version, its
// functions, interfaces, operations and parameter trees with their byte and bit places), and the four
// views of it: the JSON export, the HTML or Markdown documentation, the lint and the diff.
//
// The model is a copy: it stays valid after the Database is gone and may be read on any thread.
// Texts are the description's ISO-8859-1 bytes; the writers turn them into UTF-8.
#ifndef BAPDB_EXT_DESCRIBE_H
#define BAPDB_EXT_DESCRIBE_H

#include <cstdint>
#include <string>
#include <vector>

#include "bapdb-ext/Database.h"
#include "bapdb-ext/Export.h"

namespace BapDb {
namespace Ext {

// One parameter of an operation (or a record's field, an array's element).
struct ParamDesc {
    ParamInfo Info;  // its Children are left empty: see Children below
    // Where the payload's bits of this parameter lie, when every parameter before it has a fixed size:
    // the first byte, the lowest bit in that byte (4 for a high nibble) and the width in bits.
    bool Placed = false;
    uint32_t Byte = 0;
    uint32_t Bit = 0;
    uint32_t Bits = 0;
    std::vector<ParamDesc> Children;
};

struct OpDesc {
    uint32_t OpCode = 0;
    std::string Name;
    std::string Direction;  // "rx", "tx" (the interface that carries it) or ""
    std::vector<ParamDesc> Params;
    // The fixed part of the payload in bytes (up to the first parameter of variable size), and whether
    // the whole payload has a fixed size.
    uint32_t FixedBytes = 0;
    bool FixedSize = true;
};

struct InterfaceDesc {
    std::string Direction;  // "rx" or "tx"
    std::vector<uint32_t> OpCodes;
    std::vector<std::string> Messages;  // CAN message names
    bool ByteSequence = false;
    int32_t InterTelegramTime = 0;  // ten times the described value, 0 when none
};

struct FunctionDesc {
    uint32_t Id = 0;
    std::string Name;
    int32_t Class = -1;
    bool HasCatalog = false;
    std::vector<InterfaceDesc> Interfaces;
    std::vector<OpDesc> Ops;
};

// An LSG version as browsing lists it, with its functions in full.
struct LsgDesc : LsgInfo {
    std::vector<FunctionDesc> Functions;
};

struct CanMessageDesc {
    std::string Name;
    uint32_t ExtLsgId = 0;
    uint32_t MessageId = 0xFFFFFFFFu;  // 0xFFFFFFFF until resolved
};

struct NetworkDesc {
    uint32_t Kind = 1, Number = 0;
    std::vector<CanMessageDesc> Messages;
    std::vector<LsgDesc> Lsgs;  // every imported version, in the network's order of ids and import
};

struct Description {
    std::vector<NetworkDesc> Networks;
};

// The model of everything the database holds.
BAPDB_EXT_API Description Describe(Database& db);

// "LSG.Function" as the documentation's anchors and the diff's paths name it.
BAPDB_EXT_API std::string FunctionPath(const LsgDesc& lsg, const FunctionDesc& fct);
// "3.0/1.0" (PV/DF).
BAPDB_EXT_API std::string VersionText(const LsgDesc& lsg);

// The whole model as one JSON document (UTF-8, ends in a newline); the schema is in docs/describe.md.
BAPDB_EXT_API std::string ExportJson(const Description& description);

// One self-contained HTML file (no network access, no script from elsewhere), or Markdown.
enum class DocFormat { Html, Markdown };
BAPDB_EXT_API std::string WriteDoc(const Description& description, DocFormat format,
                                   const std::string& title = "BAP description");

// ---- lint ----

enum class Severity { Info, Warning, Error };
BAPDB_EXT_API const char* SeverityName(Severity severity);

struct Finding {
    std::string Id;  // the check, e.g. "name-changed"
    Severity Level = Severity::Warning;
    std::string File;
    uint32_t Line = 0;  // 0: not known (the XML layer keeps no line numbers)
    std::string Path;   // node path, "Radio.Frequency.Status.Frequency"
    std::string Message;
    std::string Original, Result;  // for texts the import changes: the file's text and the imported one
};

struct LintInput {
    std::string Config;                 // the software configuration
    std::vector<std::string> Catalogs;  // the function catalogs
};

// Checks beyond the import log over the model and, read again through the XML layer, the files
// themselves (the import is not touched). Findings in file order, then model order.
BAPDB_EXT_API std::vector<Finding> Lint(Database& db, const LintInput& files);
BAPDB_EXT_API std::string FindingJson(const Finding& finding);  // one line, no newline
BAPDB_EXT_API std::string FindingText(const Finding& finding);  // one line, no newline

// ---- diff ----

enum class ChangeClass { Names, Values, Wire };
BAPDB_EXT_API const char* ChangeClassName(ChangeClass kind);

struct Change {
    std::string Kind;  // "added", "removed", "changed"
    ChangeClass Class = ChangeClass::Wire;
    std::string Path;  // LSG.Function.Op.Param (record fields and array elements further dotted)
    std::string What;  // for "changed": the property, e.g. "factor", "name", "enum codes"
    std::string Old, New;
};

// Compares two descriptions: LSGs by id (the visible version of each), functions by id, operations by
// OpCode, parameters by position, so that a rename is a rename.
BAPDB_EXT_API std::vector<Change> Diff(const Description& oldDesc, const Description& newDesc);
// Compares two LSG versions (of one description or two).
BAPDB_EXT_API std::vector<Change> DiffLsg(const LsgDesc& oldLsg, const LsgDesc& newLsg);
BAPDB_EXT_API std::string ChangeJson(const Change& change);  // one line, no newline
BAPDB_EXT_API std::string ChangeText(const Change& change);  // one line, no newline

// The LSG version of a description named by an LSG (name or number) and a version text: "1.0" (the
// DF) or "3.0:1.0" (PV:DF, where two versions share a DF). Null with error when there is none or the
// DF alone is ambiguous.
BAPDB_EXT_API const LsgDesc* FindLsgVersion(const Description& description, const std::string& lsg,
                                            const std::string& version, std::string& error);

}  // namespace Ext
}  // namespace BapDb

#endif
