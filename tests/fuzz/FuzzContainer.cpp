// Container files against the test container library (the fake of tests/container): the input is a
// container in the fake's format, loaded as software configuration and as catalog with its own
// password, scrambled as a host does. The password must reach the container library unchanged.
#include "FakeXmbState.h"
#include "FuzzSupport.h"

using namespace BapDb;

namespace {

// The text of the input's "password " line, or nothing.
bool PlainPassword(const std::string& input, std::string& plain) {
    const std::string key = "\npassword ";
    const size_t at = input.find(key);
    if (at == std::string::npos) return false;
    const size_t begin = at + key.size();
    const size_t end = input.find('\n', begin);
    if (end == std::string::npos) return false;
    plain = input.substr(begin, end - begin);
    return !plain.empty() && plain.size() < 200 && plain.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string container = BapDbFuzz::Dir().Write("Description.xm1", data, size);
    BapDbFuzz::OnWorkerThread([&] {
        IManager* manager = BapDbManagerCreate();
        INetwork* network = manager->CreateNetwork(1, 0);
        std::string plain;
        std::vector<char> scrambled(1024);
        const bool withPassword =
            PlainPassword(input, plain) &&
            network->ScramblePassword(plain.c_str(), scrambled.data(), scrambled.size());
        const char* password = withPassword ? scrambled.data() : nullptr;

        FakeXmbState* state = FakeXmb_State();
        state->LastPassword[0] = '\0';
        const int calls = state->LoadCalls;
        const uint32_t result = network->AddSwConfig(container.c_str(), password);
        if (withPassword && state->LoadCalls > calls) {
            BapDbFuzz::Require(plain == state->LastPassword, "a scrambled password is accepted back");
        }
        if (result == ResultOk) {
            BapDbFuzz::Require(network->AddSwConfig(container.c_str(), password) == ResultFileAlreadyAdded,
                               "adding a container twice is refused");
        }
        network->AddFunctionCatalog(container.c_str(), password);
        BapDbFuzz::CheckNodeTree(manager->GetNetworkDb(1, 0));
        network->DumpToFile("/dev/null", 0);
        BapDbManagerDestroy(manager);
    });
    return 0;
}
