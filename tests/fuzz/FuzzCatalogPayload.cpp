// A function catalog and a payload together: the payload is decoded by every operation of every
// function the catalog describes, so that odd descriptions meet odd payloads.
// Input: options (4 bytes), entry limit (1 byte), payload length (2 bytes), payload, catalog.
#include "FuzzSupport.h"
#include "XmlMutator.h"

using namespace BapDb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BapDbFuzz::Reader in(data, size);
    const uint32_t flags = in.Word();
    const uint8_t limitChoice = in.Byte();
    const uint32_t limit = limitChoice == 0 ? 0xFFFFFFFFu : limitChoice * 8u;
    const size_t length = (static_cast<size_t>(in.Byte()) << 8 | in.Byte()) % 4096;
    const auto payload = in.Take(length);
    const std::string catalog = BapDbFuzz::Dir().Write("Catalog.xml", in.Rest(), in.RestSize());
    BapDbFuzz::OnWorkerThread([&] {
        IManager* manager = BapDbManagerCreate();
        INetwork* network = manager->CreateNetwork(1, 0);
        network->AddSwConfig(BapDbFuzz::Example("Config.xml").c_str(), nullptr);
        if (network->AddFunctionCatalog(catalog.c_str(), nullptr) == ResultOk) {
            for (uint32_t lsg : {0x25u, 0x28u, 0x2Au}) {
                for (uint32_t fct = 0; fct < 64; ++fct) {
                    for (uint32_t op = 0; op < 8; ++op) {
                        IDbNode* node = nullptr;
                        if (manager->GetDbNode(1, 0, lsg, fct, op, node) != ResultOk) continue;
                        IMsg* msg = manager->CreateMsg(1, 0, lsg, fct, op);
                        if (msg == nullptr) continue;
                        msg->SetFlags(flags);
                        msg->SetMaxParams(limit);
                        msg->SetData(payload.first, static_cast<int32_t>(payload.second));
                        BapDbFuzz::CheckEntries(msg);
                        manager->DestroyMsg(msg);
                    }
                }
            }
        }
        BapDbManagerDestroy(manager);
    });
    return 0;
}
