// A software configuration with the example catalogs: import, import again (refused), message ids,
// version filter, every node and the dump.
#include "FuzzSupport.h"
#include "XmlMutator.h"

using namespace BapDb;

namespace {

class CountingResolver : public MessageIdResolver {
  public:
    // The id is written even when the answer is false. Calls 1 and 2 give ids 1 and 2 with true,
    // call 3 gives 3 with false, and so on in threes.
    bool GetMessageId(uint32_t& id, const char* name) override {
        BapDbFuzz::Touch(name);
        id = ++Next;
        return Next % 3 != 0;
    }
    uint32_t Next = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string config = BapDbFuzz::Dir().Write("Config.xml", data, size);
    BapDbFuzz::OnWorkerThread([&] {
        IManager* manager = BapDbManagerCreate();
        INetwork* network = manager->CreateNetwork(1, 0);
        if (network->AddSwConfig(config.c_str(), nullptr) == ResultOk) {
            BapDbFuzz::Require(network->AddSwConfig(config.c_str(), nullptr) == ResultFileAlreadyAdded,
                               "adding a file twice is refused");
        }
        // Both catalogs are added even if the configuration was refused, and their results are
        // ignored, since the input decides whether they fit.
        network->AddFunctionCatalog(BapDbFuzz::Example("Radio_Telephone_FBlock.xml").c_str(), nullptr);
        network->AddFunctionCatalog(BapDbFuzz::Example("Climate_LCU.xml").c_str(), nullptr);
        CountingResolver resolver;
        network->ResolveMessageIds(&resolver);
        network->HasBapMessages();
        // The range overlaps the resolver's small numbers: 1, 2, 4, 5 and 7 are ids it can accept,
        // 3 and 6 ones it turns down, and 0 one it never gives.
        for (uint32_t canId = 0; canId < 8; ++canId) {
            uint32_t extLsgId = 0;
            manager->IsBapMessageId(1, 0, canId);
            manager->GetExtLsgIdOfMessage(1, 0, canId, &extLsgId);
        }
        IVersionFilter* filter = manager->CreateVersionFilter();
        network->FillVersionFilterVisible(filter);
        // The same filter is filled a second time without being emptied in between, so filling
        // must cope with items already there.
        network->FillVersionFilterAll(filter);
        network->ApplyVersionFilter(filter);
        // Items belong to the filter, so they are looked up before its release.
        for (uint32_t i = 0; i < filter->GetCount(); ++i) network->FindLsgForFilterItem(filter->GetItem(i));
        filter->Release();
        BapDbFuzz::CheckNodeTree(manager->GetNetworkDb(1, 0));
        network->DumpToFile("/dev/null", 0);
        network->DumpToFile("/dev/null", 1);
        BapDbManagerDestroy(manager);
    });
    return 0;
}
