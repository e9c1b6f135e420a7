// A host built for the MSVC ABI (clang --target=x86_64-pc-windows-msvc, linked with lld-link against
// bapdb.lib) that runs a whole session through bapdb.dll, including its own message-id resolver called
// back from the DLL. There is no MSVC C runtime here: the program is freestanding, with its own entry
// point, and talks to the system through kernel32 only.
#include "bapdb/BapDb.h"

// What clang's MSVC target expects of the C runtime once floating point is used.
extern "C" int _fltused = 0;

extern "C" {
// Written by hand, so the compiler cannot check these against the system headers. Types and
// calling convention must match kernel32 exactly; unsigned long is 32 bits wide on this target.
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) int __stdcall CreateDirectoryA(const char* path, void* security);
__declspec(dllimport) int __stdcall CopyFileA(const char* from, const char* to, int failIfExists);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
}

namespace {

// GetStdHandle knows standard output as -11. Its parameter is unsigned, so the value is passed as
// 0xFFFFFFF5.
const unsigned long StdOutput = static_cast<unsigned long>(-11);

// Stands in for strlen, which would need the C runtime. The text must not be null.
uint32_t Length(const char* text) {
    uint32_t n = 0;
    while (text[n]) ++n;
    return n;
}

void Print(const char* text) {
    // WriteFile requires a place for the written count when no overlapped structure is passed,
    // even though the count is not used here.
    unsigned long written = 0;
    WriteFile(GetStdHandle(StdOutput), text, Length(text), &written, nullptr);
}

// Two null pointers are equal, a null and a text are not. The loop stops at the first difference
// or at the end of a, and the last comparison then tells "Radio" from "Radio1".
bool Equal(const char* a, const char* b) {
    if (!a || !b) return a == b;
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// dir + '\' + name into a fixed buffer; the paths here are short.
struct Path {
    char Text[512];
    Path(const char* dir, const char* name) {
        uint32_t n = 0;
        // The directory stops at 510 characters, which leaves room for the backslash and the
        // terminator; the name may fill up to index 510. Longer input is cut, never written past
        // the buffer.
        for (const char* p = dir; *p && n < sizeof Text - 2; ++p) Text[n++] = *p;
        Text[n++] = '\\';
        for (const char* p = name; *p && n < sizeof Text - 1; ++p) Text[n++] = *p;
        Text[n] = '\0';
    }
};

// Both counters have constant initial values, so they are ready without any startup code, which
// this program does not have.
uint32_t Checks = 0;
uint32_t Failures = 0;

// A failure is printed and counted, but the session goes on. Code that cannot continue after a
// failed check has to test the condition again itself.
void Check(bool ok, const char* what) {
    ++Checks;
    if (ok) return;
    ++Failures;
    Print("FAIL ");
    Print(what);
    Print("\n");
}

// The DLL calls this object through its vtable, so the call crosses the ABI border in the
// direction opposite to all other calls here. An unknown name returns false and leaves id
// untouched.
class HostResolver : public BapDb::MessageIdResolver {
  public:
    bool GetMessageId(uint32_t& id, const char* name) override {
        ++Calls;
        if (Equal(name, "BAP_Radio_Req"))
            id = 0x63B;
        else if (Equal(name, "BAP_Radio_Rsp"))
            id = 0x63C;
        else if (Equal(name, "BAP_Climate_Req"))
            id = 0x64B;
        else
            return false;
        return true;
    }
    uint32_t Calls = 0;
};

// The steps build on each other: descriptions are loaded before names are resolved, and the
// resolved numbers create the message that is decoded.
void Session() {
    Check(BapDbIsCompatibleInterface(3, 4) == 1, "interface version 3.4");
    Check(BapDbIsCompatibleInterface(3, 3) == 0, "interface version 3.3 refused");

    // The result is ignored because the directory may be left from an earlier run. If it really
    // cannot be created, the copy checks below fail.
    CreateDirectoryA(BAPDB_HOST_WORK_DIR, nullptr);
    const char* files[] = {"Config.xml", "Radio_Telephone_FBlock.xml", "Climate_LCU.xml"};
    for (const char* file : files) {
        // The temporary Path objects live until the end of the full expression, so their Text
        // stays valid during the call. The final 0 lets a copy overwrite one from an earlier run.
        Check(CopyFileA(Path(BAPDB_EXAMPLES_DIR, file).Text, Path(BAPDB_HOST_WORK_DIR, file).Text, 0) != 0,
              "copy the example description");
    }

    BapDb::IManager* manager = BapDbManagerCreate();
    Check(manager != nullptr, "BapDbManagerCreate");
    if (!manager) return;
    BapDb::INetwork* network = manager->CreateNetwork(1, 0);
    Check(network != nullptr && network->GetIndex() == 1, "CreateNetwork");
    if (!network) return;
    Check(network->AddSwConfig(Path(BAPDB_HOST_WORK_DIR, files[0]).Text, nullptr) == BapDb::ResultOk,
          "AddSwConfig");
    Check(network->AddFunctionCatalog(Path(BAPDB_HOST_WORK_DIR, files[1]).Text, nullptr) == BapDb::ResultOk,
          "AddFunctionCatalog FBlock");
    Check(network->AddFunctionCatalog(Path(BAPDB_HOST_WORK_DIR, files[2]).Text, nullptr) == BapDb::ResultOk,
          "AddFunctionCatalog LCU");
    Check(network->GetCatalogCount() == 2, "GetCatalogCount");

    // Used as input and output: it goes in as "any network" and must come back as 1, the index of
    // the network that matched.
    uint16_t index = BapDb::AnyNetworkIndex;
    uint8_t lsg = 0, fct = 0, op = 0;
    Check(
        manager->ResolveLsgFctOp(index, "Radio", "Frequency", "Status", &lsg, &fct, &op) == BapDb::ResultOk &&
            index == 1 && lsg == 0x2A && fct == 17 && op == 4,
        "ResolveLsgFctOp");

    HostResolver resolver;
    Check(network->ResolveMessageIds(&resolver) == BapDb::ResultOk, "ResolveMessageIds");
    Check(resolver.Calls > 0, "the DLL called the host's resolver back");
    // These lookups can only succeed with the ids that the resolver has just handed out: 0x63C for
    // BAP_Radio_Rsp and 0x63B for BAP_Radio_Req.
    Check(manager->IsBapMessageId(1, 0, 0x63C), "IsBapMessageId");
    uint32_t extLsgId = 0;
    Check(manager->GetExtLsgIdOfMessage(1, 0, 0x63B, &extLsgId) && extLsgId == 0x6A, "GetExtLsgIdOfMessage");

    BapDb::IMsg* msg = manager->CreateMsg(1, 0, lsg, fct, op);
    Check(msg != nullptr, "CreateMsg");
    if (msg) {
        msg->SetFlags(BapDb::SetNames | BapDb::SetRawValue | BapDb::SetPhysValue | BapDb::SetUnit |
                      BapDb::SetValueText | BapDb::SetPath);
        msg->SetMaxParams(100);
        // Low byte first: 0x0866 is 2150, and 2150 x 0.05 gives the 107.5 MHz checked below.
        const uint8_t payload[] = {0x66, 0x08};  // 2150 steps of 0.05 MHz
        msg->SetData(payload, 2);
        Check(msg->GetDataLength() == 2 && msg->GetParamCount() == 1, "one decoded entry");
        if (msg->GetParamCount() == 1) {
            BapDb::IMsgParam* frequency = msg->GetParams()[0];
            Check(Equal(frequency->GetName(), "Frequency"), "entry name");
            Check(frequency->HasRawValue() && frequency->GetRawValue() == 2150, "raw value (int64 return)");
            double phys = frequency->GetPhysValue();
            // Compared with a tolerance because 0.05 has no exact binary form, so the product may
            // be off in its last digits.
            Check(phys > 107.5 - 1e-9 && phys < 107.5 + 1e-9, "physical value (double return)");
            Check(Equal(frequency->GetUnit(), "MHz"), "unit");
            Check(msg->FindParamByPath("Frequency") == frequency, "FindParamByPath");
        }
        BapDb::IMsgParamNode* tree = msg->GetParamTree();
        // The root of the tree stands for no parameter itself; the single decoded entry is its
        // child.
        Check(tree && tree->GetParam() == nullptr && tree->GetChildCount() == 1, "GetParamTree");
        BapDb::IDbNode* param = msg->FindDbParam("Frequency");
        double factor = 0;
        Check(param && param->GetFloatAttribute(BapDb::AttrFactor, factor) == BapDb::AttributeAnswered &&
                  factor > 0.05 - 1e-12 && factor < 0.05 + 1e-12,
              "parameter description");
        manager->DestroyMsg(msg);
    }

    BapDb::IVersionFilter* all = manager->CreateVersionFilter();
    network->FillVersionFilterAll(all);
    Check(all->GetCount() == 4, "four LSG versions");
    char text[512];
    Check(all->ToText(text, sizeof text), "ToText");
    BapDb::IVersionFilter* copy = all->Clone();
    // PV major, PV minor, DF major, DF minor. The third number is the DF major of 2 that is read
    // back once the filter is applied.
    const uint32_t second[4] = {3, 0, 2, 0};
    // The item comes from copy, so copy is released only after the last use of wanted.
    BapDb::IVersionFilterItem* wanted = copy ? copy->FindItem(nullptr, 0x2A, second) : nullptr;
    Check(wanted != nullptr, "FindItem");
    if (wanted) {
        BapDb::IVersionFilter* choice = manager->CreateVersionFilter();
        choice->AddItem(wanted->GetLsgId(), wanted->GetVersion());
        Check(network->ApplyVersionFilter(choice) == BapDb::ResultOk, "ApplyVersionFilter");
        int32_t dfMajor = 0;
        Check(manager->GetDbNodeIntAttribute(1, 0, 0x2A, BapDb::StopLookup, BapDb::StopLookup,
                                             BapDb::AttrDFMajor, &dfMajor) == BapDb::AttributeAnswered &&
                  dfMajor == 2,
              "the chosen version is shown");
        choice->Release();
    }
    all->Release();
    if (copy) copy->Release();

    BapDb::IDbNode* root = manager->GetNetworkDb(1, 0);
    // Children are addressed by LSG id, so the highest id, 0x2A, makes 0x2B slots, not 0x2B LSGs.
    Check(root && root->GetChildCount() == 0x2B, "network node");
    const char* name = nullptr;
    BapDb::IDbNode* radio = root ? root->GetChild(0x2A) : nullptr;
    Check(radio && radio->GetStringAttribute(BapDb::AttrName, name) == BapDb::AttributeAnswered &&
              Equal(name, "Radio"),
          "LSG node name");

    network->DumpToFile(Path(BAPDB_HOST_WORK_DIR, "network.dump").Text, 1);
    manager->DestroyNetwork(network);
    Check(manager->GetNetwork(1, 0) == nullptr, "DestroyNetwork");
    BapDbManagerDestroy(manager);
}

void PrintNumber(uint32_t value) {
    char digits[12];
    int n = 0;
    // The digits come out lowest first and are reversed below. The do loop runs at least once so
    // that 0 prints as "0"; ten digits are enough for any 32-bit value, so 12 characters leave
    // room for the terminator.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    char text[12];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    Print(text);
}

}  // namespace

// The entry point has no C runtime to return to, so it must end with ExitProcess. The exit code is
// 0 only when no check failed, which lets a calling script judge the run without reading the
// output.
extern "C" void HostMain() {
    Session();
    Print("MSVC-ABI host session: ");
    PrintNumber(Checks - Failures);
    Print(" passed, ");
    PrintNumber(Failures);
    Print(" failed\n");
    ExitProcess(Failures == 0 ? 0 : 1);
}
