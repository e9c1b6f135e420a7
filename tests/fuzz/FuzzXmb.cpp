// Container files against our own container library (XMB64), loaded as a host loads them. The first
// byte chooses what the rest is: 0 the container file itself; 1 a body sealed as it is, so its digests
// fit and the table and the packed bytes are what the library judges; 2 such a body encrypted with the
// password the load gives; 3 encrypted with another password. The library stays mapped for the whole
// run (so its coverage counters stay valid) while the loader binds and frees it for every container.
#include <dlfcn.h>

#include "ContainerFormat.h"
#include "FuzzSupport.h"

using namespace BapDb;

namespace {

// Opening a container may cost what its key derivation asks; the fuzzer's own stay cheap.
constexpr uint32_t FuzzMemLimitKiB = 64;
constexpr uint32_t FuzzOpsLimit = 2;

void* const Pinned = dlopen("libXMB64.so", RTLD_NOW | RTLD_LOCAL);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BapDbFuzz::Require(Pinned != nullptr, "the container library is on the search path");
    if (size < 1 || data[0] > 3) return 0;
    const int mode = data[0];
    std::vector<uint8_t> file;
    if (mode == 0) {
        file.assign(data + 1, data + size);
        Container::ContainerInfo info;
        if (Container::ReadHeader(file.data(), file.size(), info).Ok() && info.Encrypted &&
            (info.MemLimitKiB > FuzzMemLimitKiB || info.OpsLimit > FuzzOpsLimit))
            return 0;
    } else {
        Container::PackOptions options;
        options.Password = mode == 1 ? "" : mode == 2 ? "fuzz" : "other";
        options.OpsLimit = 1;
        options.MemLimitKiB = Container::MinMemLimitKiB;
        const std::vector<uint8_t> body(data + 1, data + size);
        if (!Container::SealBody(body, options, file).Ok()) return 0;
    }
    const std::string container =
        BapDbFuzz::Dir().Write("Description.xm1", file.data(), file.size());
    const std::string catalogs = BapDbFuzz::Dir().Write("Description.xmb", file.data(), file.size());
    BapDbFuzz::OnWorkerThread([&] {
        IManager* manager = BapDbManagerCreate();
        INetwork* network = manager->CreateNetwork(1, 0);
        std::vector<char> password(256);
        BapDbFuzz::Require(network->ScramblePassword("fuzz", password.data(), password.size()),
                           "the password scrambles");
        const uint32_t config = network->AddSwConfig(container.c_str(), password.data());
        BapDbFuzz::Require(config == ResultOk || config == ResultBadPassword || config == ResultLoadFailed,
                           "a container gives 0, 6 or 7");
        if (mode == 2) BapDbFuzz::Require(config != ResultBadPassword, "the right password is accepted");
        if (mode == 3) BapDbFuzz::Require(config == ResultBadPassword, "another password is refused");
        const uint32_t catalog = network->AddFunctionCatalog(catalogs.c_str(), password.data());
        BapDbFuzz::Require(catalog == ResultOk || catalog == ResultBadPassword || catalog == ResultLoadFailed,
                           "a container gives 0, 6 or 7");
        BapDbFuzz::CheckNodeTree(manager->GetNetworkDb(1, 0));
        network->DumpToFile("/dev/null", 0);
        BapDbManagerDestroy(manager);
    });
    return 0;
}
