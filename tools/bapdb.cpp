// bapdb: lists, dumps and decodes BAP descriptions through the public interface of libbapdb.
#include "bapdb/BapDb.h"

#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace BapDb;

namespace {

// The tool works with one network only. This pair creates it and finds it again in every later
// lookup, so both places must use the same values.
constexpr uint32_t NetworkKindBap = 1;
constexpr uint16_t NetworkNumber = 0;

const char* const UsageMain =
    "usage: bapdb <command> [options] CONFIG [CATALOG...]\n"
    "\n"
    "Commands:\n"
    "  list     LSGs with their versions, functions with class and operations\n"
    "  dump     the network dump of the loaded description\n"
    "  decode   decode BAP payloads into parameters\n"
    "\n"
    "CONFIG is a software configuration (XML or .xm1 container), each CATALOG a function catalog\n"
    "(FBlock or LCU dialect, XML or .xmb container). Every imported file gets an import log beside it\n"
    "(<file>.log). Run 'bapdb <command> --help' for the options of a command.\n";

const char* const UsageList =
    "usage: bapdb list [--filter TEXT] CONFIG [CATALOG...]\n"
    "\n"
    "Lists every imported LSG version (the ones in effect are marked '*'), then, for each LSG in effect,\n"
    "its functions with id, name and class and their operations with OpCode and name.\n"
    "\n"
    "  --filter TEXT     a version filter text 'BapVersionFilter|1|id|PVMaj|PVMin|DFMaj|DFMin|...'\n"
    "  --password TEXT   scrambled password text for container files\n";

const char* const UsageDump =
    "usage: bapdb dump [--filtered] [--filter TEXT] [--output FILE] CONFIG [CATALOG...]\n"
    "\n"
    "Writes the network dump (one line per node, one tab per tree level) to standard output or FILE.\n"
    "\n"
    "  --filtered        only the LSG versions in effect (default: every imported version)\n"
    "  --filter TEXT     a version filter text applied before dumping\n"
    "  --output FILE     write the dump to FILE\n"
    "  --password TEXT   scrambled password text for container files\n";

const char* const UsageDecode =
    "usage: bapdb decode [options] CONFIG [CATALOG...] [--lsg L --fct F --op O --data HEX]\n"
    "\n"
    "Decodes one payload given by --lsg, --fct, --op and --data, or, without them, one payload per line\n"
    "of standard input in the form 'LSG FUNCTION OPCODE HEX...' (blank lines and lines starting with '#'\n"
    "are skipped). LSG, function and OpCode are numbers (decimal, 0x hex, 0b binary) or names. The payload\n"
    "is hexadecimal, bytes may be separated by blanks, commas or colons.\n"
    "\n"
    "Output: an indented tree, one line per decoded parameter: name, value text, unit, symbol text,\n"
    "raw hexadecimal value and byte position.\n"
    "\n"
    "  --json            one JSON object per payload instead of the tree\n"
    "  --max N           at most N entries per payload (default 100000)\n"
    "  --no-expand       no entries per bit of bit fields and per function of function lists\n"
    "  --no-groups       no group entries for records, arrays and StatusAll shares\n"
    "  --filter TEXT     a version filter text applied after loading\n"
    "  --password TEXT   scrambled password text for container files\n";

// Serves codes returned by the library as well as those that Session::Resolve chooses itself when
// a node lookup fails. The texts are literals, so callers may keep the pointer.
const char* ResultText(uint32_t code) {
    switch (code) {
        case ResultOk:
            return "success";
        case ResultNoDescriptions:
            return "the network cannot hold descriptions or the container has no content";
        case ResultMissingArgument:
            return "a required argument is missing";
        case ResultFileNotFound:
            return "file not found";
        case ResultFileAlreadyAdded:
            return "file already added";
        case ResultContainerLibrary:
            return "the container library is not available";
        case ResultBadPassword:
            return "the container password was rejected";
        case ResultLoadFailed:
            return "the description could not be loaded (unreadable file, XML error or wrong root element)";
        case ResultNetworkNotFound:
            return "network not found";
        case ResultLsgNotFound:
            return "LSG not found";
        case ResultFctNotFound:
            return "function not found";
        case ResultOpNotFound:
            return "OpCode not found";
        case ResultLsgAmbiguous:
            return "the LSG name stands for different LSG ids";
        case ResultFctAmbiguous:
            return "the function name stands for different function ids";
        case ResultOpAmbiguous:
            return "the OpCode name stands for different OpCodes";
        default:
            return "unknown result code";
    }
}

// A node without a class arrives here as -1, the fallback of NodeInt, and is shown as "unknown".
const char* ClassName(int32_t fctClass) {
    switch (fctClass) {
        case 0:
            return "Property";
        case 1:
            return "Array";
        case 2:
            return "Method";
        case 3:
            return "Cache";
        default:
            return "unknown";
    }
}

// Filled by ParseArguments and only read afterwards. An empty text means "not given", so an option
// with an empty value counts as absent.
struct Options {
    std::string Command;
    std::vector<std::string> Files;
    std::string Filter;
    std::string Password;
    std::string Output;
    std::string Lsg, Fct, Op, Data;
    bool Filtered = false;
    bool Json = false;
    bool Expand = true;
    bool Groups = true;
    uint32_t MaxParams = 100000;
    bool Help = false;
};

// The one integer syntax of the descriptions: decimal, "0x" hexadecimal or "0b" binary.
bool ParseNumber(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    int base = 10;
    size_t start = 0;
    // The length test requires at least one digit after the prefix. A bare "0x" is therefore read
    // as decimal and fails at the "x". A leading zero alone does not mean octal: "010" is ten.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        base = 16, start = 2;
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
        base = 2, start = 2;
    // Written before the digits are checked, so value may hold a partial number after a failure;
    // callers must look at the result first.
    value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        int digit;
        char c = text[i];
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Letters are accepted as digits above and sorted out here by base, so "0b12" and "1F"
        // without a prefix both fail.
        if (digit >= base) return false;
        value = value * base + digit;
        // Checked after every digit, so value is at most 0xFFFFFFFF before the next multiplication
        // and the 64-bit arithmetic cannot wrap, however long the text is.
        if (value > 0xFFFFFFFFull) return false;
    }
    return true;
}

// Hexadecimal payload text; blanks, commas, colons and "0x" prefixes are allowed between bytes.
bool ParseHexPayload(const std::string& text, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == ',' || c == ':' || c == '\r') {
            // A separator may only stand between whole bytes. "66 08" passes, while "6 608" fails
            // at position 2 instead of being quietly joined to the same digits.
            if (digits.size() % 2 != 0) {
                error = "odd number of hexadecimal digits before position " + std::to_string(i + 1);
                return false;
            }
            continue;
        }
        // A prefix counts only where a byte begins, so "0x66 0x08" gives 66 08. In "60x8" the 0
        // completes the first byte, and the x is then refused at position 3.
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            digits.size() % 2 == 0) {
            // Skips the 0 here and lets the loop step over the x.
            ++i;
            continue;
        }
        // The cast is needed because isxdigit is undefined for negative values, which a plain char
        // can hold for bytes from 0x80.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            error = std::string("'") + c + "' is not a hexadecimal digit (position " + std::to_string(i + 1) +
                    ")";
            return false;
        }
        digits += c;
    }
    if (digits.size() % 2 != 0) {
        error = "odd number of hexadecimal digits";
        return false;
    }
    // Text made only of separators or a bare "0x" ends here as well, so a payload always has at
    // least one byte.
    if (digits.empty()) {
        error = "empty payload";
        return false;
    }
    // The checks above guarantee an even number of valid digits, so every pair is complete and
    // stoul cannot throw.
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// A null node, an unanswered attribute and a null name all give an empty text, so callers can pass
// lookup results on unchecked.
std::string NodeName(IDbNode* node) {
    const char* name = nullptr;
    if (node && node->GetStringAttribute(AttrName, name) == AttributeAnswered && name) return name;
    return "";
}

// When the attribute is not answered, the fallback is returned whatever the call may have left in
// value. A null node gives the fallback too.
int32_t NodeInt(IDbNode* node, uint32_t id, int32_t fallback = -1) {
    int32_t value = fallback;
    if (node && node->GetIntAttribute(id, value) != AttributeAnswered) return fallback;
    return value;
}

// The summary line at the end of an import log, when the log reports any problem.
void ReportLogProblems(const std::string& file) {
    std::ifstream log(file + ".log");
    // A log that cannot be opened is no error; the import itself has already succeeded at this
    // point.
    if (!log) return;
    std::string line, summary;
    while (std::getline(log, line))
        if (line.rfind("fatal errors:", 0) == 0) summary = line;
    unsigned fatal = 0, errors = 0, warnings = 0;
    // All three numbers must be read before they are used. Without a summary line the text is
    // empty, sscanf does not return 3 and nothing is printed. Messages go to stderr, which keeps
    // the tree or JSON on standard output free of them.
    if (std::sscanf(summary.c_str(), "fatal errors: %u  errors: %u  warnings: %u", &fatal, &errors,
                    &warnings) == 3 &&
        fatal + errors + warnings > 0)
        std::fprintf(stderr, "bapdb: %s: %u errors, %u warnings; see %s.log\n", file.c_str(), errors,
                     warnings, file.c_str());
}

// Owns the manager for one command. Each command creates a Session on its stack and calls Load
// before anything else; Network is valid only after a successful Load. It must not be copied,
// because each copy would destroy the same manager.
class Session {
  public:
    // Runs on every way out of a command, also after a Load that failed halfway, so Load can
    // simply return false.
    ~Session() {
        if (Manager) BapDbManagerDestroy(Manager);
    }

    // Loads the configuration and catalogs; prints the reason and returns false on failure.
    bool Load(const Options& options) {
        // Has to come before the manager is created, because calls through its interface rely on
        // both sides agreeing on the layout.
        if (!BapDbIsCompatibleInterface(BAPDB_INTERFACE_MAJOR, BAPDB_INTERFACE_MINOR)) {
            std::fprintf(stderr, "bapdb: the library does not implement interface %d.%d\n",
                         BAPDB_INTERFACE_MAJOR, BAPDB_INTERFACE_MINOR);
            return false;
        }
        Manager = BapDbManagerCreate();
        if (!Manager) return Fail("cannot create the manager");
        Network = Manager->CreateNetwork(NetworkKindBap, NetworkNumber);
        if (!Network) return Fail("cannot create the network");
        if (options.Files.empty()) return Fail("no software configuration given (see --help)");
        // No password is passed as a null pointer, not as an empty text.
        const char* password = options.Password.empty() ? nullptr : options.Password.c_str();
        // The position decides the kind: the first file is the configuration, all others are
        // catalogs. Loading stops at the first file that fails.
        for (size_t i = 0; i < options.Files.size(); ++i) {
            const std::string& file = options.Files[i];
            uint32_t result = i == 0 ? Network->AddSwConfig(file.c_str(), password)
                                     : Network->AddFunctionCatalog(file.c_str(), password);
            if (result != ResultOk) {
                std::fprintf(stderr, "bapdb: cannot load %s %s: %s (code %u)\n",
                             i == 0 ? "software configuration" : "function catalog", file.c_str(),
                             ResultText(result), result);
                // The hint is printed only if the log can be read, since a file that was never
                // found may have none.
                if (access((file + ".log").c_str(), R_OK) == 0)
                    std::fprintf(stderr, "bapdb: see the import log %s.log\n", file.c_str());
                return false;
            }
            ReportLogProblems(file);
        }
        // Applied after the last file, so that the filter can choose among the versions of all
        // catalogs.
        if (!options.Filter.empty()) {
            IVersionFilter* filter = Manager->CreateVersionFilter();
            bool ok = filter && filter->FromText(options.Filter.c_str());
            if (ok) Network->ApplyVersionFilter(filter);
            // Released before the failure is reported, so that both outcomes give the filter back.
            if (filter) filter->Release();
            if (!ok) return Fail("malformed version filter text: " + options.Filter);
        }
        return true;
    }

    // LSG, function and OpCode texts to numbers. Numbers are taken as they are (and checked against the
    // description); names are looked up, a number above them first turned into its name.
    bool Resolve(const std::string& lsg, const std::string& fct, const std::string& op, uint32_t& lsgId,
                 uint32_t& fctId, uint32_t& opCode, std::string& error) {
        uint64_t number = 0;
        uint16_t index = Network->GetIndex();
        // Buffers for the library's answers. Each later lookup may overwrite all three, so a
        // number is copied to its output parameter right after its own step.
        uint8_t l = 255, f = 255, o = 255;
        // The null function and OpCode limit this lookup to the LSG. Its text goes to the library
        // even if it is a number, unlike the two below.
        uint32_t result = Manager->ResolveLsgFctOp(index, lsg.c_str(), nullptr, nullptr, &l, &f, &o);
        if (result != ResultOk) return ResolveError(result, "LSG '" + lsg + "'", error);
        lsgId = l;
        IDbNode* node = nullptr;
        // Confirms that the LSG exists in this network and supplies the node whose name the next
        // lookups need.
        if (Manager->GetDbNode(NetworkKindBap, NetworkNumber, lsgId, StopLookup, StopLookup, node) !=
            ResultOk)
            return ResolveError(ResultLsgNotFound, "LSG '" + lsg + "'", error);
        std::string lsgName = NodeName(node);

        // Function ids have six bits, so only 0 to 63 are taken directly. A larger number such as
        // 64 is handed to the name lookup, which then decides the error text.
        if (ParseNumber(fct, number) && number <= 63) {
            fctId = static_cast<uint32_t>(number);
        } else {
            result = Manager->ResolveLsgFctOp(index, lsgName.c_str(), fct.c_str(), nullptr, &l, &f, &o);
            if (result != ResultOk) return ResolveError(result, "function '" + fct + "'", error);
            fctId = f;
        }
        // A number typed by the user has not been compared with the description yet; this lookup
        // does that. It also fetches the node for the function name used below.
        if (Manager->GetDbNode(NetworkKindBap, NetworkNumber, lsgId, fctId, StopLookup, node) != ResultOk)
            return ResolveError(ResultFctNotFound, "function '" + fct + "'", error);
        std::string fctName = NodeName(node);

        // OpCodes have three bits, so 0 to 7 are taken directly and anything else is looked up as
        // a name.
        if (ParseNumber(op, number) && number <= 7) {
            opCode = static_cast<uint32_t>(number);
        } else {
            result =
                Manager->ResolveLsgFctOp(index, lsgName.c_str(), fctName.c_str(), op.c_str(), &l, &f, &o);
            if (result != ResultOk) return ResolveError(result, "OpCode '" + op + "'", error);
            opCode = o;
        }
        // Only the existence of the operation matters here; the node itself is not used again.
        if (Manager->GetDbNode(NetworkKindBap, NetworkNumber, lsgId, fctId, opCode, node) != ResultOk)
            return ResolveError(ResultOpNotFound, "OpCode '" + op + "'", error);
        return true;
    }

    IManager* Manager = nullptr;
    INetwork* Network = nullptr;

  private:
    static bool Fail(const std::string& text) {
        std::fprintf(stderr, "bapdb: %s\n", text.c_str());
        return false;
    }
    // Always returns false, so that a caller can set the error text and leave in a single
    // statement.
    static bool ResolveError(uint32_t result, const std::string& what, std::string& error) {
        error = what + ": " + ResultText(result);
        return false;
    }
};

// ---- list ----------------------------------------------------------------------------------------

int RunList(const Options& options) {
    Session session;
    if (!session.Load(options)) return 1;
    IManager* manager = session.Manager;
    INetwork* network = session.Network;

    // One filter lists every imported version, the other only those in effect. A line gets its "*"
    // when the same id and version are found in the second.
    IVersionFilter* all = manager->CreateVersionFilter();
    IVersionFilter* visible = manager->CreateVersionFilter();
    network->FillVersionFilterAll(all);
    network->FillVersionFilterVisible(visible);
    std::printf("LSG versions ('*' = in effect):\n");
    for (uint32_t i = 0; i < all->GetCount(); ++i) {
        IVersionFilterItem* item = all->GetItem(i);
        const uint32_t* v = item->GetVersion();
        bool shown = visible->FindItem(nullptr, static_cast<int32_t>(item->GetLsgId()), v) != nullptr;
        IDbNode* lsg = network->FindLsgForFilterItem(item);
        // The version numbers are unsigned but printed as signed, so 0xFFFFFFFF appears as -1, the
        // same value NodeInt gives for a missing attribute in the list below.
        std::printf("  %c 0x%02X %-20s PV %d.%d  DF %d.%d\n", shown ? '*' : ' ', item->GetLsgId(),
                    NodeName(lsg).c_str(), static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                    static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]));
    }
    // Released only after the loop, because the items and version arrays read there come from
    // these filters.
    all->Release();
    visible->Release();

    IDbNode* root = manager->GetNetworkDb(NetworkKindBap, NetworkNumber);
    // The child index is a slot and not a running count, so empty slots come back as null and are
    // skipped. The same holds for functions and operations below.
    for (uint64_t l = 0; root && l < root->GetChildCount(); ++l) {
        IDbNode* lsg = root->GetChild(l);
        if (!lsg) continue;
        std::printf("\nLSG 0x%02X %s (PV %d.%d, DF %d.%d)\n", NodeInt(lsg, AttrId), NodeName(lsg).c_str(),
                    NodeInt(lsg, AttrPVMajor), NodeInt(lsg, AttrPVMinor), NodeInt(lsg, AttrDFMajor),
                    NodeInt(lsg, AttrDFMinor));
        for (uint64_t f = 0; f < lsg->GetChildCount(); ++f) {
            IDbNode* fct = lsg->GetChild(f);
            if (!fct) continue;
            std::printf("  %2d %-24s %-8s", NodeInt(fct, AttrId), NodeName(fct).c_str(),
                        ClassName(NodeInt(fct, AttrFctClass)));
            for (uint64_t o = 0; o < fct->GetChildCount(); ++o) {
                IDbNode* op = fct->GetChild(o);
                if (!op) continue;
                std::string name = NodeName(op);
                // The dash keeps an operation without a name visible, as in "4:-".
                std::printf(" %d:%s", NodeInt(op, AttrId), name.empty() ? "-" : name.c_str());
            }
            std::printf("\n");
        }
    }
    return 0;
}

// ---- dump ----------------------------------------------------------------------------------------

int RunDump(const Options& options) {
    Session session;
    if (!session.Load(options)) return 1;
    // With a target file the library writes straight to it. Without one the dump takes a detour
    // through a temporary file, because DumpToFile takes a path and not a stream.
    if (!options.Output.empty()) {
        session.Network->DumpToFile(options.Output.c_str(), options.Filtered ? 1 : 0);
        return 0;
    }
    // Must be a writable array: mkstemp replaces the X characters with the name it has chosen.
    char path[] = "/tmp/bapdb-dump-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        std::fprintf(stderr, "bapdb: cannot create a temporary file\n");
        return 1;
    }
    // Only the name is needed from here on, as DumpToFile opens the file by its path. The file
    // itself stays in place, so the name remains taken.
    close(fd);
    session.Network->DumpToFile(path, options.Filtered ? 1 : 0);
    // Binary mode copies the bytes unchanged, so the output equals what --output would have
    // written.
    std::ifstream in(path, std::ios::binary);
    std::cout << in.rdbuf();
    std::cout.flush();
    // Done after the copy, since the stream above opens the file by name.
    unlink(path);
    return 0;
}

// ---- decode --------------------------------------------------------------------------------------

std::string JsonString(const char* text) {
    std::string out = "\"";
    // A null text becomes an empty JSON string. Reading through unsigned char keeps bytes from
    // 0x80 positive, which the range test and the escape below depend on.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);  // descriptions are Latin-1
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value) {
    char buffer[32];
    // Seventeen significant digits are enough to read back exactly the same double, at the price
    // of long forms: 0.05 prints as 0.050000000000000003.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// These words are the "kind" values of the JSON output, so changing one changes the format for
// whoever reads it.
const char* KindName(uint32_t kind) {
    switch (kind) {
        case EntryError:
            return "error";
        case EntryNumber:
            return "number";
        case EntryEnum:
            return "enum";
        case EntryBitField:
            return "bitfield";
        case EntryBit:
            return "bit";
        case EntryString:
            return "string";
        case EntryFunctionList:
            return "functionlist";
        case EntryFunction:
            return "function";
        case EntryRecord:
            return "record";
        case EntryArray:
            return "array";
        case EntryArrayIndex:
            return "arrayindex";
        case EntryStatusAll:
            return "statusall";
        default:
            return "unknown";
    }
}

std::string HexText(const uint8_t* data, size_t n) {
    std::string out;
    char buffer[4];
    for (size_t i = 0; i < n; ++i) {
        // The blank goes before every byte except the first, so the text has none at either end:
        // "66 08".
        std::snprintf(buffer, sizeof buffer, i ? " %02X" : "%02X", data[i]);
        out += buffer;
    }
    return out;
}

// Collects the whole object first and prints it with a single line break, which gives exactly one
// line per payload. Entries are a flat list in which "level" carries the nesting that PrintText
// shows by indentation.
void PrintJson(IMsg* msg, const std::vector<uint8_t>& payload) {
    std::ostringstream out;
    out << "{\"lsg\":" << msg->GetLsgId() << ",\"lsgName\":" << JsonString(msg->GetLsgName())
        << ",\"fct\":" << msg->GetFctId() << ",\"fctName\":" << JsonString(msg->GetFctName())
        << ",\"op\":" << msg->GetOpCode() << ",\"opName\":" << JsonString(msg->GetOpName())
        << ",\"data\":" << JsonString(HexText(payload.data(), payload.size()).c_str()) << ",\"params\":[";
    IMsgParam* const* params = msg->GetParams();
    for (uint64_t i = 0; i < msg->GetParamCount(); ++i) {
        IMsgParam* p = params[i];
        out << (i ? "," : "") << "{\"kind\":\"" << KindName(p->GetKind()) << "\",\"level\":" << p->GetLevel()
            << ",\"name\":" << JsonString(p->GetName()) << ",\"position\":" << p->GetPosition()
            << ",\"byteLength\":" << p->GetByteLength() << ",\"bitLength\":" << p->GetBitLength()
            << ",\"partType\":" << p->GetPartType();
        // Optional keys are written only if the entry has that value, so a missing key means "not
        // present" and must not be read as zero or empty.
        if (p->HasValueText()) out << ",\"value\":" << JsonString(p->GetValueText());
        if (p->HasSymbolText()) out << ",\"symbol\":" << JsonString(p->GetSymbolText());
        if (p->HasUnit()) out << ",\"unit\":" << JsonString(p->GetUnit());
        if (p->HasRawHex()) out << ",\"rawHex\":" << JsonString(p->GetRawHex());
        if (p->HasPhysValue()) out << ",\"phys\":" << JsonNumber(p->GetPhysValue());
        if (p->HasRawValue()) out << ",\"raw\":" << p->GetRawValue();
        if (p->HasFactor()) out << ",\"factor\":" << JsonNumber(p->GetFactor());
        // An empty path drops the key. The test reads the first character, so GetPath has to
        // return a text and not null.
        if (*p->GetPath()) out << ",\"path\":" << JsonString(p->GetPath());
        if (p->HasArrayIndex()) out << ",\"arrayIndex\":" << p->GetArrayIndex();
        if (p->GetKind() == EntryError) out << ",\"errorCode\":" << p->GetErrorCode();
        if (p->IsMarked()) out << ",\"marked\":true";
        out << "}";
    }
    out << "]}";
    std::printf("%s\n", out.str().c_str());
}

void PrintEntry(IMsgParam* p, int depth) {
    // Two blanks per level plus two for the heading line above the tree, so depth 0 starts at
    // column 2 and depth 2 at column 6.
    std::string line(static_cast<size_t>(depth) * 2 + 2, ' ');
    line += p->GetName();
    if (p->HasArrayIndex() && p->GetKind() != EntryError)
        line += "[" + std::to_string(p->GetArrayIndex()) + "]";
    bool group = p->GetKind() == EntryRecord || p->GetKind() == EntryArray || p->GetKind() == EntryStatusAll;
    // Records and StatusAll entries show no value text because their children carry the values;
    // arrays do show theirs. The unit depends on the value and is printed only with it.
    if (p->HasValueText() && !(group && p->GetKind() != EntryArray)) {
        line += " = ";
        line += p->GetValueText();
        if (p->HasUnit()) {
            line += " ";
            line += p->GetUnit();
        }
    }
    if (p->HasSymbolText()) {
        // The symbol follows the value if there is one, as in 'Name = 1 "On"'. Without a value it
        // takes its place: 'Name = "On"'.
        line += p->HasValueText() ? " \"" : " = \"";
        line += p->GetSymbolText();
        line += "\"";
    }
    // For an array the raw value is its number of elements, and exactly 1 selects the singular.
    if (p->GetKind() == EntryArray && p->HasRawValue())
        line +=
            " (" + std::to_string(p->GetRawValue()) + (p->GetRawValue() == 1 ? " element)" : " elements)");
    std::string where;
    if (p->HasRawHex()) where = "raw " + std::string(p->GetRawHex()) + ", ";
    // A group that covers no bytes has no position worth showing. Any other entry gets one, even
    // if its length is zero.
    if (p->GetByteLength() > 0 || !group) {
        where += "byte " + std::to_string(p->GetPosition());
        if (p->GetPartType() == PartHighNibble) where += " high nibble";
        if (p->GetPartType() == PartLowNibble) where += " low nibble";
    }
    if (!where.empty()) line += "  (" + where + ")";
    std::printf("%s\n", line.c_str());
}

// Called with the root, which has no parameter of its own and so prints nothing. A node without a
// parameter gives no line, but its children still move one level deeper.
void PrintTree(IMsgParamNode* node, int depth) {
    for (uint64_t i = 0; i < node->GetChildCount(); ++i) {
        IMsgParamNode* child = node->GetChild(i);
        if (!child) continue;
        if (child->GetParam()) PrintEntry(child->GetParam(), depth);
        PrintTree(child, depth + 1);
    }
}

void PrintText(IMsg* msg, const std::vector<uint8_t>& payload) {
    // A name can be null when the description has none, and printf must not receive a null pointer
    // for %s.
    auto orDash = [](const char* s) { return s ? s : "-"; };
    std::printf("%s.%s.%s [0x%02X %u %u]: %s\n", orDash(msg->GetLsgName()), orDash(msg->GetFctName()),
                orDash(msg->GetOpName()), msg->GetLsgId(), msg->GetFctId(), msg->GetOpCode(),
                HexText(payload.data(), payload.size()).c_str());
    // Returns before the tree is requested, so a message without entries still gives a visible
    // line.
    if (msg->GetParamCount() == 0) {
        std::printf("  (no parameters)\n");
        return;
    }
    PrintTree(msg->GetParamTree(), 0);
}

bool DecodeOne(Session& session, const Options& options, const std::string& lsg, const std::string& fct,
               const std::string& op, const std::string& hex, const std::string& where) {
    uint32_t lsgId = 0, fctId = 0, opCode = 0;
    std::string error;
    std::vector<uint8_t> payload;
    // The payload is checked before the names, so if both are wrong only the payload is reported.
    if (!ParseHexPayload(hex, payload, error)) {
        std::fprintf(stderr, "bapdb: %sbad payload '%s': %s\n", where.c_str(), hex.c_str(), error.c_str());
        return false;
    }
    if (!session.Resolve(lsg, fct, op, lsgId, fctId, opCode, error)) {
        std::fprintf(stderr, "bapdb: %s%s\n", where.c_str(), error.c_str());
        return false;
    }
    IMsg* msg = session.Manager->CreateMsg(NetworkKindBap, NetworkNumber, lsgId, fctId, opCode);
    if (!msg) {
        std::fprintf(stderr, "bapdb: cannot create a message\n");
        return false;
    }
    // The fields that both output forms print are always requested. Only bit and function
    // expansion and group entries can be switched off by option.
    uint32_t flags = ReportLengthErrors | ReportStringTruncation | SetNames | SetRawHex | SetValueText |
                     SetSymbolText | SetUnit | SetPhysValue | SetPath | SetRawValue;
    if (options.Expand) flags |= ExpandBits | ExpandFunctions;
    if (options.Groups) flags |= AddGroupEntries;
    // Flags and entry limit are in place before the payload is handed over and the entries are
    // read.
    msg->SetFlags(flags);
    msg->SetMaxParams(options.MaxParams);
    // The vector lives until the end of this function, longer than the message, so the bytes stay
    // valid while the entries are printed.
    msg->SetData(payload.data(), static_cast<int32_t>(payload.size()));
    if (options.Json)
        PrintJson(msg, payload);
    else
        PrintText(msg, payload);
    // Comes after printing, because the entries and the tree are reached through the message.
    session.Manager->DestroyMsg(msg);
    // Error entries inside the decoded message are part of the output and do not make this a
    // failure.
    return true;
}

int RunDecode(const Options& options) {
    Session session;
    if (!session.Load(options)) return 1;
    // A single one of the four options is enough to select this mode, so a forgotten one is
    // reported instead of leaving the tool waiting for standard input.
    bool single =
        !options.Lsg.empty() || !options.Fct.empty() || !options.Op.empty() || !options.Data.empty();
    if (single) {
        if (options.Lsg.empty() || options.Fct.empty() || options.Op.empty() || options.Data.empty()) {
            std::fprintf(stderr, "bapdb: decode needs all of --lsg, --fct, --op and --data (see --help)\n");
            // 2 stands for wrong usage, as in main, while 1 means that loading or decoding failed.
            return 2;
        }
        return DecodeOne(session, options, options.Lsg, options.Fct, options.Op, options.Data, "") ? 0 : 1;
    }
    bool ok = true;
    std::string line;
    // Counts every line, also the skipped ones, so the number in a message matches the user's
    // input file.
    for (unsigned number = 1; std::getline(std::cin, line); ++number) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::string lsg, fct, op, rest, piece;
        // Fields end at white space, so a name containing blanks cannot be given here; --lsg,
        // --fct and --op can take one.
        fields >> lsg >> fct >> op;
        while (fields >> piece) rest += piece + " ";
        std::string where = "line " + std::to_string(number) + ": ";
        // Also catches lines with fewer than three fields, since nothing is left for the payload
        // then.
        if (rest.empty()) {
            std::fprintf(stderr, "bapdb: %sexpected 'LSG FUNCTION OPCODE HEX...'\n", where.c_str());
            ok = false;
            continue;
        }
        // A bad line does not stop the run. The rest is still decoded and the exit code becomes 1
        // at the end.
        if (!DecodeOne(session, options, lsg, fct, op, rest, where)) ok = false;
        // The empty line separates the trees. JSON leaves it out to keep strictly one object per
        // line.
        if (!options.Json) std::printf("\n");
    }
    return ok ? 0 : 1;
}

// ---- arguments -----------------------------------------------------------------------------------

bool ParseArguments(int argc, char** argv, Options& options, std::string& error) {
    if (argc < 2) return false;
    // Stored before any option is examined, so main can choose the right usage text even if
    // parsing fails later.
    options.Command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Fetches the value of the current option and moves i past it, so that the loop does not
        // see it as an argument of its own. Whatever comes next is taken, even if it starts with a
        // dash: "--filter --json" makes "--json" the filter text.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h")
            options.Help = true;
        else if (arg == "--json")
            options.Json = true;
        else if (arg == "--filtered")
            options.Filtered = true;
        else if (arg == "--no-expand")
            options.Expand = false;
        else if (arg == "--no-groups")
            options.Groups = false;
        else if (arg == "--filter") {
            if (!value(options.Filter)) return false;
        } else if (arg == "--password") {
            if (!value(options.Password)) return false;
        } else if (arg == "--output") {
            if (!value(options.Output)) return false;
        } else if (arg == "--lsg") {
            if (!value(options.Lsg)) return false;
        } else if (arg == "--fct") {
            if (!value(options.Fct)) return false;
        } else if (arg == "--op") {
            if (!value(options.Op)) return false;
        } else if (arg == "--data") {
            if (!value(options.Data)) return false;
        } else if (arg == "--max") {
            std::string text;
            uint64_t number = 0;
            if (!value(text)) return false;
            // ParseNumber accepts up to 0xFFFFFFFF, so the narrower range from 1 to 0x7FFFFFFF
            // needs its own check.
            if (!ParseNumber(text, number) || number == 0 || number > 0x7FFFFFFF) {
                error = "--max needs a positive number";
                return false;
            }
            options.MaxParams = static_cast<uint32_t>(number);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Options are not matched with the command: "list --json" is accepted and the switch
            // has no effect. A lone "-" does not get here and counts as a file name.
            error = "unknown option " + arg;
            return false;
        } else {
            // Files and options may be mixed freely. Only the order of the files counts, because
            // the first one becomes the configuration.
            options.Files.push_back(arg);
        }
    }
    return true;
}

}  // namespace

// Exit codes: 0 for success or requested help, 1 when loading or processing fails, 2 for a wrong
// command line.
int main(int argc, char** argv) {
    Options options;
    std::string error;
    // Comes first because the code below relies on argv[1]. Requested help goes to standard
    // output, while a missing command prints the same text to stderr.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(UsageMain, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    bool parsed = ParseArguments(argc, argv, options, error);
    const char* usage = options.Command == "list"     ? UsageList
                        : options.Command == "dump"   ? UsageDump
                        : options.Command == "decode" ? UsageDecode
                                                      : nullptr;
    // Tested before the parse result, so an unknown command is reported as such even if its
    // options are wrong too.
    if (!usage) {
        std::fprintf(stderr, "bapdb: unknown command '%s'\n\n%s", options.Command.c_str(), UsageMain);
        return 2;
    }
    if (!parsed) {
        std::fprintf(stderr, "bapdb: %s\n\n%s", error.c_str(), usage);
        return 2;
    }
    // Answered before any file is touched, so "bapdb list --help" works without a CONFIG. An error
    // in the options still takes precedence.
    if (options.Help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (options.Command == "list") return RunList(options);
    if (options.Command == "dump") return RunDump(options);
    // Only "decode" can be left, because an unknown command has already returned above. A new
    // command needs a usage text in the selection as well as a call here.
    return RunDecode(options);
}
