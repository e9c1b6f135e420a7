// Hostile description files, generated here: each is imported in a child process of its own, with an
// address-space limit, so that a crash, a blow-up or a hang shows as a failed case instead of taking
// the test program down. The deep files are imported once more on a thread with a small stack, as host
// worker threads have. Everything goes through the exported interfaces.
#include <gtest/gtest.h>
#include <pthread.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bapdb/BapDb.h"
#include "support/Child.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace Test {
namespace {

#if !defined(_WIN32)
// Far above what a correct import of these files needs, far below what the blow-ups reach.
constexpr rlim_t AddressSpaceLimit = 768u << 20;
#endif
// What a host worker thread may have.
constexpr size_t SmallStack = 256u << 10;
// Below the ctest timeout, so that a hang reports itself here with its case name.
constexpr auto ChildDeadline = std::chrono::seconds(8);

// What only the local file holds: it must never show in a log or a dump.
const std::string Secret = "local-file-content-4711";

std::string Repeat(const std::string& text, size_t count) {
    std::string result;
    result.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i) result += text;
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Generated descriptions. The software configuration is the example one; the catalogs describe its
// Radio (FBlock dialect) and Climate (LCU dialect) with a deep parameter in one function and a plain
// one in the function after it, to show that the import goes on.

const char* const FBlockNumber =
    "<TNumber><BasisDataType><TUByte/></BasisDataType><Exponent>0</Exponent><RangeMin>0</RangeMin>"
    "<RangeMax>255</RangeMax><Step>1</Step><Unit UnitRef=\"U_NONE\"/></TNumber>";

std::string FBlockCatalog(const std::string& prolog, const std::string& blockName,
                          const std::string& deepType) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + prolog +
        "<FunctionCatalog><Definition><UnitDef UnitID=\"U_NONE\"><UnitDefName>none</UnitDefName>"
        "</UnitDef></Definition><FBlock><FBlockID>0x2A</FBlockID><FBlockName>" +
        blockName + "</FBlockName>";
    xml +=
        "<Function><FunctionID>2</FunctionID><FunctionName>BAP_Config</FunctionName><FunctionClass>"
        "<Property><PUnclassified>";
    const char* const names[] = {"BAP_Version_major", "BAP_Version_minor", "LSG_Version_major",
                                 "LSG_Version_minor"};
    const char* const versions[] = {"3", "0", "1", "0"};
    for (int i = 0; i < 4; ++i) {
        xml += std::string("<PUParam><ParamName>") + names[i] +
               "</ParamName><PUParamType><TNumber><BasisDataType><TUByte/></BasisDataType><Exponent>0"
               "</Exponent><RangeMin>" +
               versions[i] + "</RangeMin><RangeMax>" + versions[i] +
               "</RangeMax><Step>1</Step><Unit UnitRef=\"U_NONE\"/></TNumber></PUParamType><PUParamOPType>"
               "<PReportStatus><ParamPos>" +
               char('1' + i) + "</ParamPos></PReportStatus></PUParamOPType></PUParam>";
    }
    xml += "</PUnclassified></Property></FunctionClass></Function>";
    if (!deepType.empty()) {
        xml +=
            "<Function><FunctionID>16</FunctionID><FunctionName>Volume</FunctionName><FunctionClass>"
            "<Property><PUnclassified><PUParam><ParamName>Deep</ParamName><PUParamType>" +
            deepType +
            "</PUParamType><PUParamOPType><PReportStatus><ParamPos>1</ParamPos></PReportStatus>"
            "</PUParamOPType></PUParam></PUnclassified></Property></FunctionClass></Function>";
    }
    xml +=
        "<Function><FunctionID>17</FunctionID><FunctionName>Frequency</FunctionName><FunctionClass>"
        "<Property><PUnclassified><PUParam><ParamName>After</ParamName><PUParamType>";
    xml += FBlockNumber;
    xml +=
        "</PUParamType><PUParamOPType><PReportStatus><ParamPos>1</ParamPos></PReportStatus>"
        "</PUParamOPType></PUParam></PUnclassified></Property></FunctionClass></Function>"
        "</FBlock></FunctionCatalog>\n";
    return xml;
}

// Records nested depth deep around a number; with arrays, every second level is an array of records.
std::string FBlockNested(size_t depth, bool withArrays) {
    const std::string record =
        "<TRecord><TRecordField><TRecordFieldName>R</TRecordFieldName><TRecordFieldType>";
    const std::string recordEnd = "</TRecordFieldType></TRecordField></TRecord>";
    const std::string array = "<TArray NMax=\"2\"><TArrayName>A</TArrayName><TArrayElementType>";
    const std::string arrayEnd = "</TArrayElementType></TArray>";
    std::string open, close;
    open.reserve(depth * 140);
    close.reserve(depth * 80);
    for (size_t level = 0; level < depth; ++level) {
        const bool isArray = withArrays && level % 2 == 1;
        open += isArray ? array + record : record;
    }
    for (size_t level = depth; level-- > 0;) {
        const bool isArray = withArrays && level % 2 == 1;
        close += isArray ? recordEnd + arrayEnd : recordEnd;
    }
    return open + FBlockNumber + close;
}

std::string LcuCatalog(const std::string& prolog, const std::string& deepParameter) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + prolog +
        "<LCU ID=\"0x25\" Name=\"Climate\"><Function ID=\"2\" Name=\"BAP_Config\" Type=\"Property\">";
    const char* const names[] = {"BAP_Version_major", "BAP_Version_minor", "LSG_Version_major",
                                 "LSG_Version_minor"};
    const char* const versions[] = {"3", "1", "1", "2"};
    for (int i = 0; i < 4; ++i) {
        xml +=
            std::string("<Parameter xsi:type=\"NumberPAR\" Name=\"") + names[i] + "\"><RangeMin>" +
            versions[i] + "</RangeMin><RangeMax>" + versions[i] +
            "</RangeMax><Step>1</Step><BaseDataType>Byte</BaseDataType><OpCode>Status</OpCode></Parameter>";
    }
    xml += "</Function><Function ID=\"16\" Name=\"CabinTemperature\" Type=\"Property\">" + deepParameter +
           "</Function><Function ID=\"17\" Name=\"Fan\" Type=\"Property\"><Parameter xsi:type=\"NumberPAR\" "
           "Name=\"After\"><RangeMin>0</RangeMin><RangeMax>7</RangeMax><Step>1</Step><BaseDataType>Byte"
           "</BaseDataType><OpCode>Status</OpCode></Parameter></Function></LCU>\n";
    return xml;
}

std::string LcuNested(size_t depth, bool withArrays) {
    std::string xml;
    xml.reserve(depth * 70);
    for (size_t level = 0; level < depth; ++level) {
        xml += "<Parameter xsi:type=\"RecordPAR\" Name=\"R\">";
        if (withArrays && level % 2 == 1) xml += "<Count>2</Count>";
    }
    xml +=
        "<Parameter xsi:type=\"NumberPAR\" Name=\"Leaf\"><RangeMin>0</RangeMin><RangeMax>255</RangeMax>"
        "<Step>1</Step><BaseDataType>Byte</BaseDataType></Parameter>";
    // The outermost parameter carries the operation; the inner ones are its fields.
    for (size_t level = 0; level + 1 < depth; ++level) xml += "</Parameter>";
    xml += "<OpCode>Status</OpCode></Parameter>";
    return xml;
}

// A software configuration of one LSG whose name comes from text (an entity reference in the cases).
std::string Config(const std::string& prolog, const std::string& nameAttribute, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + prolog +
           "<Config><ALsg id=\"0x10\" name=\"" + nameAttribute +
           "\"><LsgConfig><BapConfig PVMajor=\"1\" PVMinor=\"0\" DFMajor=\"1\" DFMinor=\"0\"/><Fct id=\"16\" "
           "name=\"Volume\"><Property><TX dataType=\"fixed\" opCode=\"Status\"><CanNoneSegInterface "
           "canMessage=\"Rsp\"/></TX></Property>" +
           body + "</Fct></LsgConfig></ALsg></Config>\n";
}

// Ten levels of ten references: 10^10 expansions of "lol" if nothing stops them.
std::string EntityBomb() {
    std::string dtd = "<!DOCTYPE Config [\n<!ENTITY e0 \"lol\">\n";
    for (int i = 1; i <= 10; ++i) {
        dtd += "<!ENTITY e" + std::to_string(i) + " \"" + Repeat("&e" + std::to_string(i - 1) + ";", 10) +
               "\">\n";
    }
    dtd += "]>\n";
    return Config(dtd, "Radio", "<Note>&e10;</Note>");
}

// One entity of 40,000 characters referenced 20,000 times: 800 MB of text from 100 KB.
std::string QuadraticBlowup() {
    const std::string dtd = "<!DOCTYPE Config [\n<!ENTITY big \"" + Repeat("x", 40000) + "\">\n]>\n";
    return Config(dtd, "Radio", "<Note>" + Repeat("&big;", 20000) + "</Note>");
}

std::string ExternalEntity(const std::string& target) {
    return "<!DOCTYPE FunctionCatalog [\n<!ENTITY ext SYSTEM \"" + target + "\">\n]>\n";
}

// ---------------------------------------------------------------------------------------------------
// The child process.

enum class Stack { Main, Small };

using Outcome = ChildEnd;

struct Files {
    std::string Config;
    std::string Catalog;  // may be empty
    std::string Dump;
    uint32_t DeepLsg = 0;  // LSG whose function 16 holds the deep parameter, 0 for none
};

// The deep parameter decodes the longest payload with every option and the largest entry limit:
// decoding walks the imported depth only, so it ends on a small stack too.
bool DecodeDeepParameter(IManager* manager, uint32_t lsg) {
    for (uint8_t fill : {0x00, 0xFF}) {
        IMsg* msg = manager->CreateMsg(1, 0, lsg, 16, 4);
        if (msg == nullptr) return false;
        const std::vector<uint8_t> payload(4095, fill);
        msg->SetFlags(0x3FFFF);
        msg->SetMaxParams(0x7FFFFFFF);
        msg->SetData(payload.data(), static_cast<int32_t>(payload.size()));
        const uint64_t count = msg->GetParamCount();
        msg->GetParamTree();
        manager->DestroyMsg(msg);
        if (count == 0) return false;
    }
    return true;
}

// Both load results in one exit code: configuration * 16 + catalog.
int ImportAndDump(const Files& files) {
    IManager* manager = BapDbManagerCreate();
    if (manager == nullptr) return 255;
    INetwork* network = manager->CreateNetwork(1, 0);
    int code = 255;
    if (network != nullptr) {
        const uint32_t config = network->AddSwConfig(files.Config.c_str(), nullptr);
        const uint32_t catalog =
            files.Catalog.empty() ? 0 : network->AddFunctionCatalog(files.Catalog.c_str(), nullptr);
        network->DumpToFile(files.Dump.c_str(), 0);
        code = static_cast<int>(config * 16 + catalog);
        if (files.DeepLsg != 0 && !DecodeDeepParameter(manager, files.DeepLsg)) code = 252;
    }
    BapDbManagerDestroy(manager);
    return code;
}

struct ThreadJob {
    const Files* Input;
    int Code;
};

void* RunJob(void* argument) {
    ThreadJob* job = static_cast<ThreadJob*>(argument);
    job->Code = ImportAndDump(*job->Input);
    return nullptr;
}

int ImportOnSmallStack(const Files& files) {
    ThreadJob job{&files, 254};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return 253;
    pthread_attr_setstacksize(&attributes, SmallStack);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, RunJob, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return 253;
    pthread_join(thread, nullptr);
    return job.Code;
}

#if defined(_WIN32)
// Windows has no fork: the import runs in the test process, where a crash fails the whole program and a
// hang its ctest timeout, and without the address-space limit, which needs a process of its own.
Outcome ImportInChild(const Files& files, Stack stack) {
    Outcome outcome;
    outcome.ExitCode = stack == Stack::Small ? ImportOnSmallStack(files) : ImportAndDump(files);
    outcome.Finished = true;
    outcome.Exited = true;
    return outcome;
}
#else
Outcome ImportInChild(const Files& files, Stack stack) {
    Outcome outcome;
    // The child's standard input stays open and empty: a read from it blocks instead of ending.
    int input[2];
    if (pipe(input) != 0) return outcome;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        close(input[0]);
        close(input[1]);
#ifndef BAPDB_TEST_ASAN
        // AddressSanitizer reserves far more address space than this for its shadow memory.
        const rlimit limit{AddressSpaceLimit, AddressSpaceLimit};
        setrlimit(RLIMIT_AS, &limit);
#endif
        const int code = stack == Stack::Small ? ImportOnSmallStack(files) : ImportAndDump(files);
        // exit, not _exit: under the sanitizers the leak check runs at exit.
        std::exit(code);
    }
    close(input[0]);
    if (child < 0) {
        close(input[1]);
        return outcome;
    }
    outcome = AwaitChild(child, std::chrono::steady_clock::now() + ChildDeadline);
    close(input[1]);
    return outcome;
}
#endif

// ---------------------------------------------------------------------------------------------------
// The table.

enum class Target { Config, Catalog };

struct HostileCase {
    const char* Name;
    // Writes the files into the scratch directory (the local file is there already).
    std::string (*Make)(const ScratchDir& dir);
    Target Hostile;  // which of the two files is the hostile one
    uint32_t ExpectedResult;
    std::vector<std::string> ExpectedLog;  // texts the hostile file's import log holds
    std::vector<std::string> ExpectedDump;
    int ImportedLevels;  // parameter record and array lines in the dump, -1: not checked
    bool Deep;
};

const std::string DepthLimitText = "nested more than 64 records and arrays deep";
const std::string RefusedText = "entity declarations are not accepted";

std::vector<HostileCase> Cases() {
    return {
        {"FBlockRecords5k",
         [](const ScratchDir&) { return FBlockCatalog("", "Radio", FBlockNested(5000, false)); },
         Target::Catalog,
         ResultOk,
         {"Error #0127", DepthLimitText},
         {"Fct: Frequency", "ParamNumber: After"},
         64,
         true},
        {"FBlockRecords100k",
         [](const ScratchDir&) { return FBlockCatalog("", "Radio", FBlockNested(100000, false)); },
         Target::Catalog,
         ResultOk,
         {"Error #0127", DepthLimitText},
         {"Fct: Frequency", "ParamNumber: After"},
         64,
         true},
        {"FBlockRecordsAndArrays5k",
         [](const ScratchDir&) { return FBlockCatalog("", "Radio", FBlockNested(5000, true)); },
         Target::Catalog,
         ResultOk,
         {"Error #0127", DepthLimitText},
         {"Fct: Frequency", "ParamArray: "},
         64,
         true},
        {"LcuRecords5k",
         [](const ScratchDir&) { return LcuCatalog("", LcuNested(5000, false)); },
         Target::Catalog,
         ResultOk,
         {"Error #2046", DepthLimitText},
         {"Fct: Fan", "ParamNumber: After"},
         64,
         true},
        {"LcuRecords100k",
         [](const ScratchDir&) { return LcuCatalog("", LcuNested(100000, false)); },
         Target::Catalog,
         ResultOk,
         {"Error #2046", DepthLimitText},
         {"Fct: Fan", "ParamNumber: After"},
         64,
         true},
        {"LcuRecordsAndArrays5k",
         [](const ScratchDir&) { return LcuCatalog("", LcuNested(5000, true)); },
         Target::Catalog,
         ResultOk,
         {"Error #2046", DepthLimitText},
         {"Fct: Fan", "ParamArray: "},
         64,
         true},
        {"EntityBomb",
         [](const ScratchDir&) { return EntityBomb(); },
         Target::Config,
         ResultLoadFailed,
         {"Error #0128", RefusedText, "'e0'"},
         {},
         -1,
         false},
        {"QuadraticBlowup",
         [](const ScratchDir&) { return QuadraticBlowup(); },
         Target::Config,
         ResultLoadFailed,
         {"Error #0128", RefusedText, "'big'"},
         {},
         -1,
         false},
        {"ExternalEntityToLocalFile",
         [](const ScratchDir& d) {
             return FBlockCatalog(ExternalEntity("file://" + d.Path("local.txt")), "&ext;", "");
         },
         Target::Catalog,
         ResultLoadFailed,
         {"Error #0128", RefusedText, "'ext'"},
         {},
         -1,
         false},
        {"ExternalEntityToStdin",
         [](const ScratchDir&) { return FBlockCatalog(ExternalEntity("/dev/stdin"), "&ext;", ""); },
         Target::Catalog,
         ResultLoadFailed,
         {"Error #0128", RefusedText},
         {},
         -1,
         false},
        {"ExternalEntityToMissingFile",
         [](const ScratchDir& d) {
             return FBlockCatalog(ExternalEntity(d.Path("missing.txt")), "&ext;", "");
         },
         Target::Catalog,
         ResultLoadFailed,
         {"Error #0128", RefusedText},
         {},
         -1,
         false},
        {"ParameterEntityToLocalFile",
         [](const ScratchDir& d) {
             return FBlockCatalog("<!DOCTYPE FunctionCatalog [\n<!ENTITY % p SYSTEM \"" +
                                      d.Path("local.txt") + "\">\n%p;\n]>\n",
                                  "Radio", "");
         },
         Target::Catalog,
         ResultLoadFailed,
         {"Error #0128", RefusedText, "'p'"},
         {},
         -1,
         false},
        {"EntityInAttribute",
         [](const ScratchDir& d) {
             return Config("<!DOCTYPE Config [\n<!ENTITY ext SYSTEM \"" + d.Path("local.txt") + "\">\n]>\n",
                           "&ext;", "");
         },
         Target::Config,
         ResultLoadFailed,
         {"Error #0128", RefusedText},
         {},
         -1,
         false},
    };
}

void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.Name; }
void PrintTo(Stack stack, std::ostream* out) {
    *out << (stack == Stack::Small ? "small stack" : "main stack");
}

size_t CountLines(const std::string& text, const std::string& start) {
    size_t count = 0;
    size_t pos = 0;
    while ((pos = text.find(start, pos)) != std::string::npos) {
        ++count;
        pos += start.size();
    }
    return count;
}

class HostileFile : public ::testing::TestWithParam<std::tuple<HostileCase, Stack>> {};

TEST_P(HostileFile, ImportsWithinBoundsAndReportsIt) {
    const HostileCase& hostile = std::get<0>(GetParam());
    const Stack stack = std::get<1>(GetParam());
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    dir.Write("local.txt", Secret);

    Files files;
    files.Dump = dir.Path("network.dump");
    const std::string xml = hostile.Make(dir);
    if (hostile.Hostile == Target::Config) {
        files.Config = dir.Write("Config.xml", xml);
    } else {
        files.Config = dir.Copy(std::string(BAPDB_EXAMPLES_DIR) + "/Config.xml", "Config.xml");
        files.Catalog = dir.Write("Catalog.xml", xml);
    }
    if (hostile.Deep) files.DeepLsg = hostile.ExpectedLog.front() == "Error #2046" ? 0x25 : 0x2A;

    const Outcome outcome = ImportInChild(files, stack);
    ASSERT_TRUE(outcome.Finished) << "the import did not end within the deadline";
    ASSERT_TRUE(outcome.Exited) << "the import ended by signal " << outcome.Signal;
    const int config = outcome.ExitCode / 16;
    const int catalog = outcome.ExitCode % 16;
    if (hostile.Hostile == Target::Config) {
        EXPECT_EQ(config, static_cast<int>(hostile.ExpectedResult));
    } else {
        EXPECT_EQ(config, static_cast<int>(ResultOk));
        EXPECT_EQ(catalog, static_cast<int>(hostile.ExpectedResult));
    }

    const std::string log =
        ReadFile((hostile.Hostile == Target::Config ? files.Config : files.Catalog) + ".log");
    for (const std::string& text : hostile.ExpectedLog)
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log.substr(0, 2000);
    const std::string dump = ReadFile(files.Dump);
    for (const std::string& text : hostile.ExpectedDump)
        EXPECT_NE(dump.find(text), std::string::npos) << text;
    if (hostile.ImportedLevels >= 0) {
        const size_t levels = CountLines(dump, "ParamRecord: ") + CountLines(dump, "ParamArray: ");
        EXPECT_EQ(levels, static_cast<size_t>(hostile.ImportedLevels));
    }
    for (const std::string& text : {log, dump, ReadFile(files.Config + ".log")}) {
        EXPECT_EQ(text.find(Secret), std::string::npos) << "the local file's content reached the output";
    }
}

std::vector<std::tuple<HostileCase, Stack>> AllRuns() {
    std::vector<std::tuple<HostileCase, Stack>> runs;
    for (const HostileCase& hostile : Cases()) {
        runs.emplace_back(hostile, Stack::Main);
        if (hostile.Deep) runs.emplace_back(hostile, Stack::Small);
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFile, ::testing::ValuesIn(AllRuns()),
                         [](const ::testing::TestParamInfo<std::tuple<HostileCase, Stack>>& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) == Stack::Small ? "_SmallStack" : "");
                         });

}  // namespace
}  // namespace Test
}  // namespace BapDb
