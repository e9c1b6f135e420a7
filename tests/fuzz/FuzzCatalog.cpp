// A function catalog (either dialect; one target per dialect for the corpora) over the example
// software configuration: import, import again (refused), version filter, every node, the dump, and
// the Status payload of every function it describes.
#include "FuzzSupport.h"
#include "XmlMutator.h"

using namespace BapDb;

namespace {

// Tries one fixed payload on each function node of an LSG, always as OpCode 4. A null child or a
// function that does not answer AttrId is passed over, because without an id no message can be
// made for it. The caller must pass a non-null lsg.
void DecodeEveryStatus(IManager* manager, IDbNode* lsg, uint32_t lsgId, const uint8_t* payload, size_t size) {
    const uint64_t functions = lsg->GetChildCount();
    for (uint64_t i = 0; i < functions; ++i) {
        IDbNode* function = lsg->GetChild(i);
        int32_t id = 0;
        if (function == nullptr || function->GetIntAttribute(AttrId, id) != AttributeAnswered) continue;
        IMsg* msg = manager->CreateMsg(1, 0, lsgId, static_cast<uint32_t>(id), 4);
        if (msg == nullptr) continue;
        msg->SetFlags(0x3FFFF);
        // The entry limit bounds the work per message, whatever sizes the catalog describes.
        msg->SetMaxParams(5000);
        msg->SetData(payload, static_cast<int32_t>(size));
        // The entries are read through the message, so this has to come before DestroyMsg.
        BapDbFuzz::CheckEntries(msg);
        manager->DestroyMsg(msg);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BapDbFuzz::Scratch& dir = BapDbFuzz::Dir();
    const std::string catalog = dir.Write("Catalog.xml", data, size);
    BapDbFuzz::OnWorkerThread([&] {
        IManager* manager = BapDbManagerCreate();
        INetwork* network = manager->CreateNetwork(1, 0);
        // This file is fixed, so a failure here is a broken setup and aborts; the fuzzed catalog
        // below may be refused.
        BapDbFuzz::Require(
            network->AddSwConfig(BapDbFuzz::Example("Config.xml").c_str(), nullptr) == ResultOk,
            "the example configuration loads");
        // A refused catalog does not end the run: filter, node walk and dumps still go over what
        // the manager holds then.
        const uint32_t result = network->AddFunctionCatalog(catalog.c_str(), nullptr);
        if (result == ResultOk) {
            BapDbFuzz::Require(
                network->AddFunctionCatalog(catalog.c_str(), nullptr) == ResultFileAlreadyAdded,
                "adding a file twice is refused");
        }
        IVersionFilter* filter = manager->CreateVersionFilter();
        network->FillVersionFilterAll(filter);
        network->ApplyVersionFilter(filter);
        filter->Release();
        IDbNode* root = manager->GetNetworkDb(1, 0);
        BapDbFuzz::CheckNodeTree(root);
        network->DumpToFile("/dev/null", 0);
        network->DumpToFile("/dev/null", 1);
        // The example payload bytes are as good as any: the catalog is what varies.
        static const uint8_t payload[] = {0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x08, 0x41, 0x42,
                                          0x43, 0x03, 0x10, 0x20, 0x30, 0x40, 0xFF, 0x01, 0x02, 0x03};
        // CheckNodeTree accepts a null root, but this loop needs its own guard: null counts as
        // zero LSGs.
        const uint64_t lsgs = root ? root->GetChildCount() : 0;
        for (uint64_t i = 0; i < lsgs; ++i) {
            IDbNode* lsg = root->GetChild(i);
            int32_t id = 0;
            if (lsg != nullptr && lsg->GetIntAttribute(AttrId, id) == AttributeAnswered)
                DecodeEveryStatus(manager, lsg, static_cast<uint32_t>(id), payload, sizeof payload);
        }
        // Nodes and messages come from the manager, so it goes last.
        BapDbManagerDestroy(manager);
    });
    return 0;
}
