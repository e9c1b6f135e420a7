// Decoding on several threads through separate message objects over one loaded description (what
// bapdb trace --jobs does): each thread must see exactly what one thread sees. Its real worth is under
// ThreadSanitizer (scripts/tsan.sh, run by CI), which fails it on any shared mutable state, such as a
// text made on first access in a description node.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DescriptionGenerator.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/PayloadLineReader.h"
#include "bapdb/BapDb.h"
#include "support/ExtDescriptions.h"
#include "support/TestFiles.h"

namespace {

using namespace BapDb;
using namespace BapDb::Ext;

using Payload = BapDb::Test::IdPayload;

// Every option bit, and a few subsets that take other paths through the decoder.
const uint32_t FlagSets[] = {
    ReportLengthErrors | ReportStringTruncation | ExpandBits | ExpandFunctions | SetNames | SetRawHex |
        SetValueText | SetSymbolText | SetUnit | AddGroupEntries | SetPhysValue | SetPath | SetRawValue,
    SetNames | SetValueText | SetSymbolText | SetPhysValue | AddGroupEntries | ExpandBits | ExpandFunctions,
    SetRawHex | SetRawValue | SetUnit,
    0,
};

// Everything a host reads of a decoded message: the JSON of every entry and the nested values.
std::string Render(IMsg* msg) {
    std::string out;
    AppendMessageJson(out, msg, 0);
    AppendValuesJson(out, msg);
    out += msg->GetLsgName() ? msg->GetLsgName() : "-";
    out += msg->GetFctName() ? msg->GetFctName() : "-";
    out += msg->GetOpName() ? msg->GetOpName() : "-";
    return out;
}

// Decodes every payload with every flag set through messages of its own; start rotates the order.
std::vector<std::string> DecodeAll(IManager* manager, const std::vector<Payload>& payloads, size_t start) {
    std::vector<std::string> out(payloads.size() * std::size(FlagSets));
    std::vector<IMsg*> msgs;
    for (size_t n = 0; n < payloads.size(); ++n) {
        size_t i = (n + start) % payloads.size();
        const Payload& p = payloads[i];
        IMsg* msg = manager->CreateMsg(NetworkKindBap, 0, p.Lsg, p.Fct, p.Op);
        if (!msg) continue;
        msgs.push_back(msg);
        for (size_t f = 0; f < std::size(FlagSets); ++f) {
            msg->SetFlags(FlagSets[f]);
            msg->SetMaxParams(100000);
            msg->SetData(p.Data.empty() ? nullptr : p.Data.data(), static_cast<int32_t>(p.Data.size()));
            out[i * std::size(FlagSets) + f] = Render(msg);
        }
    }
    for (IMsg* msg : msgs) manager->DestroyMsg(msg);
    return out;
}

void ExpectSameOnThreads(IManager* manager, const std::vector<Payload>& payloads) {
    ASSERT_FALSE(payloads.empty());
    const std::vector<std::string> reference = DecodeAll(manager, payloads, 0);
    constexpr size_t Threads = 4;
    std::vector<std::vector<std::string>> results(Threads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] { results[t] = DecodeAll(manager, payloads, t * 7); });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < Threads; ++t)
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ(results[t][i], reference[i])
                << "thread " << t << ", payload " << i / std::size(FlagSets);
}

TEST(ConcurrentDecode, ExamplesGiveTheSameOnEveryThread) {
    BapDb::Test::ScratchDir scratch;
    Database db;
    ASSERT_TRUE(BapDb::Test::LoadExamples(db, scratch));
    ExpectSameOnThreads(db.Manager(), BapDb::Test::ExamplePayloads(db));
}

TEST(ConcurrentDecode, AGeneratedDescriptionGivesTheSameOnEveryThread) {
    BapDb::Test::ScratchDir scratch;
    CDescriptionGenerator::Options options;
    options.Lsgs = 4;
    options.Functions = 20;
    GeneratedDescription generated;
    Database db;
    ASSERT_TRUE(BapDb::Test::LoadGenerated(db, scratch, options, generated));
    ExpectSameOnThreads(db.Manager(), BapDb::Test::GeneratedPayloads(generated));
}

}  // namespace
