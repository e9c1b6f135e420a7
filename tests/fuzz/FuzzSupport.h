// Shared pieces of the fuzz targets: a scratch directory for the inputs (the library reads files and
// writes import logs beside them), host-like worker threads, and the property checks that read every
// node and every decoded entry. Only the exported interfaces are used, as a host would.
#ifndef BAPDB_TESTS_FUZZ_FUZZSUPPORT_H
#define BAPDB_TESTS_FUZZ_FUZZSUPPORT_H

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bapdb/BapDb.h"

namespace BapDbFuzz {

// A failed property: report it and abort, so that libFuzzer keeps the input as a crash.
inline void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

class Scratch {
  public:
    Scratch() {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/bapdb-fuzz-XXXXXX";
        if (char* made = mkdtemp(&pattern[0])) Root = made;
        Require(!Root.empty(), "scratch directory");
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
    std::string Path(const std::string& name) const { return Root + "/" + name; }
    std::string Write(const std::string& name, const uint8_t* data, size_t size) const {
        const std::string path = Path(name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        Require(file != nullptr, "scratch file");
        if (size > 0) std::fwrite(data, 1, size, file);
        std::fclose(file);
        return path;
    }
    std::string Write(const std::string& name, const std::string& text) const {
        return Write(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

  private:
    std::string Root;
};

inline const Scratch& Dir() {
    static Scratch scratch;
    return scratch;
}

inline std::string Example(const char* name) { return std::string(BAPDB_FUZZ_EXAMPLES_DIR) + "/" + name; }

// One operation: LSG, function, OpCode.
struct Target {
    uint32_t Lsg, Fct, Op;
};

// The example description in a manager of its own (network 1), and every operation it describes, in LSG,
// function and OpCode order: the targets that choose an operation by the input's first bytes.
struct ExampleOperations {
    BapDb::IManager* Manager = nullptr;
    std::vector<Target> Targets;

    ExampleOperations() {
        using namespace BapDb;
        Manager = BapDbManagerCreate();
        INetwork* network = Manager->CreateNetwork(1, 0);
        network->AddSwConfig(Example("Config.xml").c_str(), nullptr);
        network->AddFunctionCatalog(Example("Radio_Telephone_FBlock.xml").c_str(), nullptr);
        network->AddFunctionCatalog(Example("Climate_LCU.xml").c_str(), nullptr);
        for (uint32_t lsg : {0x25u, 0x28u, 0x2Au})
            for (uint32_t fct = 0; fct < 64; ++fct)
                for (uint32_t op = 0; op < 8; ++op) {
                    IDbNode* node = nullptr;
                    if (Manager->GetDbNode(1, 0, lsg, fct, op, node) == ResultOk && node != nullptr)
                        Targets.push_back({lsg, fct, op});
                }
        Require(Targets.size() > 20, "the examples load");
    }
};

// Hosts import and decode on worker threads whose stacks are far smaller than a main thread's.
constexpr size_t WorkerStack = 512u << 10;

template <typename Work>
void OnWorkerThread(Work&& work) {
    struct Job {
        Work* Body;
        static void* Run(void* self) {
            (*static_cast<Job*>(self)->Body)();
            return nullptr;
        }
    } job{&work};
    pthread_attr_t attributes;
    Require(pthread_attr_init(&attributes) == 0, "thread attributes");
    pthread_attr_setstacksize(&attributes, WorkerStack);
    pthread_t thread;
    Require(pthread_create(&thread, &attributes, &Job::Run, &job) == 0, "worker thread");
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
}

// Reading through a volatile sink keeps the compiler from dropping the reads.
inline void Touch(const char* text) {
    static volatile size_t sink;
    if (text != nullptr) sink = sink + std::strlen(text);
}
inline void Touch(const uint8_t* bytes, size_t size) {
    static volatile uint8_t sink;
    if (bytes == nullptr) return;
    for (size_t i = 0; i < size; ++i) sink = sink ^ bytes[i];
}

// Every attribute of every node, without recursion: a description may be deep.
inline void CheckNodeTree(BapDb::IDbNode* root) {
    static const uint32_t ids[] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   10,  11,  12,  13,  14, 15,
                                   16, 17, 18, 19, 20, 21, 200, 201, 202, 203, 204, 205, 300, 301, 999};
    std::vector<BapDb::IDbNode*> pending;
    if (root != nullptr) pending.push_back(root);
    while (!pending.empty()) {
        BapDb::IDbNode* node = pending.back();
        pending.pop_back();
        for (uint32_t id : ids) {
            int32_t number = 0;
            node->GetIntAttribute(id, number);
            const char* text = nullptr;
            if (node->GetStringAttribute(id, text) == BapDb::AttributeAnswered) {
                Require(text != nullptr, "an answered string attribute has a text");
                Touch(text);
            }
            double value = 0;
            node->GetFloatAttribute(id, value);
        }
        const uint64_t count = node->GetChildCount();
        for (uint64_t i = 0; i < count; ++i) {
            if (BapDb::IDbNode* child = node->GetChild(i)) pending.push_back(child);
        }
        Require(node->GetChild(count) == nullptr, "no child past the count");
    }
}

inline void CheckEntry(BapDb::IMsgParam* entry) {
    Require(entry != nullptr, "entries are not null");
    entry->GetKind();
    entry->GetErrorCode();
    entry->GetLevel();
    entry->IsMarked();
    Touch(entry->GetData(), entry->GetByteLength());
    entry->GetBitLength();
    entry->GetPosition();
    entry->GetPartType();
    Touch(entry->GetName());
    if (entry->HasRawHex()) Touch(entry->GetRawHex());
    if (entry->HasValueText()) Touch(entry->GetValueText());
    if (entry->HasSymbolText()) Touch(entry->GetSymbolText());
    if (entry->HasPhysValue()) entry->GetPhysValue();
    if (entry->HasRawValue()) entry->GetRawValue();
    if (entry->HasUnit()) Touch(entry->GetUnit());
    Require(entry->GetPath() != nullptr, "every entry has a path text");
    Touch(entry->GetPath());
    if (entry->HasArrayIndex()) entry->GetArrayIndex();
    if (entry->HasFactor()) entry->GetFactor();
}

// Every entry, the tree of entries, and: an entry is found by its own path, as the first entry of
// that path.
inline void CheckEntries(BapDb::IMsg* msg) {
    const uint64_t count = msg->GetParamCount();
    BapDb::IMsgParam* const* params = msg->GetParams();
    Require(count == 0 || params != nullptr, "entries behind a count");
    for (uint64_t i = 0; i < count; ++i) {
        BapDb::IMsgParam* entry = params[i];
        CheckEntry(entry);
        const char* path = entry->GetPath();
        if ((msg->GetFlags() & BapDb::SetPath) != 0 && path[0] != '\0') {
            BapDb::IMsgParam* found = msg->FindParamByPath(path);
            Require(found != nullptr, "FindParamByPath finds an entry by its own path");
            Require(std::strcmp(found->GetPath(), path) == 0, "FindParamByPath finds that path");
            msg->FindDbParam(path);
        }
    }
    std::vector<BapDb::IMsgParamNode*> pending;
    if (BapDb::IMsgParamNode* root = msg->GetParamTree()) pending.push_back(root);
    while (!pending.empty()) {
        BapDb::IMsgParamNode* node = pending.back();
        pending.pop_back();
        if (BapDb::IMsgParam* entry = node->GetParam()) CheckEntry(entry);
        const uint64_t children = node->GetChildCount();
        for (uint64_t i = 0; i < children; ++i) {
            BapDb::IMsgParamNode* child = node->GetChild(i);
            Require(child != nullptr, "tree children are not null");
            pending.push_back(child);
        }
    }
}

// Reads the input piece by piece; past the end every read gives zeros.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : Data(data), Size(size) {}
    uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
        return value;
    }
    const uint8_t* Rest() const { return Data + Pos; }
    size_t RestSize() const { return Pos < Size ? Size - Pos : 0; }
    // The next count bytes (fewer at the end).
    std::pair<const uint8_t*, size_t> Take(size_t count) {
        const size_t n = std::min(count, RestSize());
        const uint8_t* start = Data + Pos;
        Pos += n;
        return {start, n};
    }

  private:
    const uint8_t* Data;
    size_t Size;
    size_t Pos = 0;
};

}  // namespace BapDbFuzz

#endif
