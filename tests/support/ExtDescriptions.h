// The descriptions the extension library's tests load again and again, loaded one way: the bundled examples
// and the generator's, each with the payloads that come with it.
#ifndef BAPDB_TESTS_SUPPORT_EXTDESCRIPTIONS_H
#define BAPDB_TESTS_SUPPORT_EXTDESCRIPTIONS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "DescriptionGenerator.h"
#include "TestFiles.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/PayloadLineReader.h"

namespace BapDb {
namespace Test {

struct IdPayload {
    uint32_t Lsg, Fct, Op;
    std::vector<uint8_t> Data;
};

// The examples' configuration and both catalogs, copied into scratch so that the import logs land there.
inline ::testing::AssertionResult LoadExamples(Ext::Database& db, const ScratchDir& scratch) {
    const std::string examples = BAPDB_EXAMPLES_DIR;
    if (!db.AddSwConfig(scratch.Copy(examples + "/Config.xml", "Config.xml")).Ok())
        return ::testing::AssertionFailure() << "the examples' configuration did not load";
    for (const char* catalog : {"Radio_Telephone_FBlock.xml", "Climate_LCU.xml"})
        if (!db.AddFunctionCatalog(scratch.Copy(examples + "/" + catalog, catalog)).Ok())
            return ::testing::AssertionFailure() << catalog << " did not load";
    return ::testing::AssertionSuccess();
}

// The records of the examples' payloads.txt whose names the loaded description resolves.
inline std::vector<IdPayload> ExamplePayloads(Ext::Database& db) {
    std::ifstream lines(std::string(BAPDB_EXAMPLES_DIR) + "/payloads.txt");
    Ext::PayloadLineReader reader(lines);
    Ext::PayloadRecord record;
    std::string error;
    std::vector<IdPayload> payloads;
    for (Ext::ReadStatus status; (status = reader.Next(record, error)) != Ext::ReadStatus::End;) {
        if (status != Ext::ReadStatus::Record) continue;
        uint16_t network = AnyNetworkIndex;
        uint8_t lsg = 0, fct = 0, op = 0;
        if (db.Manager()->ResolveLsgFctOp(network, record.Lsg.c_str(), record.Fct.c_str(), record.Op.c_str(),
                                          &lsg, &fct, &op) == 0)
            payloads.push_back({lsg, fct, op, record.Data});
    }
    return payloads;
}

// Writes the generator's description with these options into scratch and loads it.
inline ::testing::AssertionResult LoadGenerated(Ext::Database& db, const ScratchDir& scratch,
                                                const CDescriptionGenerator::Options& options,
                                                GeneratedDescription& generated) {
    std::string error;
    if (!CDescriptionGenerator(options).Write(scratch.Root(), generated, error))
        return ::testing::AssertionFailure() << "the generator failed: " << error;
    if (!db.AddSwConfig(generated.SwConfigPath).Ok())
        return ::testing::AssertionFailure() << "the generated configuration did not load";
    for (const std::string& catalog : generated.CatalogPaths)
        if (!db.AddFunctionCatalog(catalog).Ok())
            return ::testing::AssertionFailure() << catalog << " did not load";
    return ::testing::AssertionSuccess();
}

// The generated description's showcase and Status payloads.
inline std::vector<IdPayload> GeneratedPayloads(const GeneratedDescription& generated) {
    std::vector<IdPayload> payloads;
    for (const auto* list : {&generated.Showcase, &generated.StatusPayloads})
        for (const GeneratedPayload& p : *list) payloads.push_back({p.LsgId, p.FctId, p.OpCode, p.Data});
    return payloads;
}

}  // namespace Test
}  // namespace BapDb

#endif
