// The texts hosts hand over: version-filter texts, plain passwords and the LSG, function and OpCode
// names of ResolveLsgFctOp. The first byte chooses which; the rest is the text.
#include "FuzzSupport.h"

using namespace BapDb;

namespace {

// Built on the first call and kept for the whole process, so inputs share it and whatever a target
// changes in it stays for the next one. Network 1 exists with index 0 and index 1, both from the
// same configuration.
IManager* ExampleManager() {
    static IManager* manager = [] {
        IManager* made = BapDbManagerCreate();
        INetwork* network = made->CreateNetwork(1, 0);
        network->AddSwConfig(BapDbFuzz::Example("Config.xml").c_str(), nullptr);
        made->CreateNetwork(1, 1)->AddSwConfig(BapDbFuzz::Example("Config.xml").c_str(), nullptr);
        return made;
    }();
    return manager;
}

void VersionFilterText(IManager* manager, const std::string& text, uint8_t room) {
    IVersionFilter* filter = manager->CreateVersionFilter();
    if (filter->FromText(text.c_str())) {
        // Between 1 byte (room 0) and 4081 bytes (room 255), so that ToText also meets buffers too
        // small for the text. If it refuses, the round trip is skipped and the clone is still
        // checked.
        std::vector<char> first(static_cast<size_t>(room) * 16 + 1);
        if (filter->ToText(first.data(), static_cast<int32_t>(first.size()))) {
            // The text made from the filter reads back into the same items.
            IVersionFilter* again = manager->CreateVersionFilter();
            BapDbFuzz::Require(again->FromText(first.data()), "a filter text reads back");
            std::vector<char> second(first.size());
            BapDbFuzz::Require(again->ToText(second.data(), static_cast<int32_t>(second.size())),
                               "the text of a read-back filter fits where the first did");
            BapDbFuzz::Require(std::strcmp(first.data(), second.data()) == 0, "filter text round trip");
            BapDbFuzz::Require(again->GetCount() == filter->GetCount(),
                               "same item count after the round trip");
            again->Release();
        }
        IVersionFilter* clone = filter->Clone();
        BapDbFuzz::Require(clone != nullptr && clone->GetCount() == filter->GetCount(), "clone");
        for (IVersionFilterItem* item = clone->FindItem(nullptr, -1, nullptr); item != nullptr;
             item = clone->FindItem(item, -1, nullptr)) {
            const uint32_t* version = item->GetVersion();
            BapDbFuzz::Require(version != nullptr, "an item has a version");
            if (clone->FindItem(item, static_cast<int32_t>(item->GetLsgId()), version) != item) break;
            // Only the clone loses the item. The loop must end here, as its step would hand the
            // removed item back to FindItem.
            clone->RemoveItem(item);
            break;
        }
        clone->Release();
    }
    filter->Release();
}

void Password(IManager* manager, const std::string& plain, uint8_t room) {
    INetwork* network = manager->GetNetwork(1, 0);
    // The buffer holds 1 to 2041 bytes, none of them zero at first, so a terminator found
    // afterwards must have been written by ScramblePassword.
    std::vector<char> output(static_cast<size_t>(room) * 8 + 1, '\x7F');
    if (network->ScramblePassword(plain.c_str(), output.data(), output.size())) {
        BapDbFuzz::Require(std::memchr(output.data(), '\0', output.size()) != nullptr,
                           "a scrambled password ends within its buffer");
    }
}

// Splits the text for ResolveLsgFctOp. "A\nB" gives A, B and null, while "A\n" gives A, an empty
// second text and null; an empty input still passes one empty text. Anything after a third newline
// is dropped.
void Names(IManager* manager, const std::string& text, uint8_t networkChoice) {
    // Up to three texts separated by newlines; a missing one is passed as null.
    std::vector<std::string> parts(3);
    std::vector<bool> present(3, false);
    size_t at = 0;
    for (size_t i = 0; i < 3 && at <= text.size(); ++i) {
        // Without a further newline, find gives npos and min turns it into the text's end; at then
        // lies past the size and stops the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        parts[i] = text.substr(at, end - at);
        present[i] = true;
        at = end + 1;
    }
    // Odd choices give index 1 or 3: 5 gives 1, which ExampleManager creates, and 7 gives 3, which
    // it does not.
    uint16_t networkIndex =
        networkChoice % 2 == 0 ? AnyNetworkIndex : static_cast<uint16_t>(networkChoice % 4);
    uint8_t lsg = 0, fct = 0, op = 0;
    manager->ResolveLsgFctOp(networkIndex, present[0] ? parts[0].c_str() : nullptr,
                             present[1] ? parts[1].c_str() : nullptr, present[2] ? parts[2].c_str() : nullptr,
                             &lsg, &fct, &op);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BapDbFuzz::Reader in(data, size);
    const uint8_t mode = in.Byte();
    const uint8_t room = in.Byte();
    const std::string text(reinterpret_cast<const char*>(in.Rest()), in.RestSize());
    // Cut at the first zero byte, because the library takes C strings and would not see the rest;
    // with no zero byte the whole text stays.
    const std::string cText = text.substr(0, text.find('\0'));
    IManager* manager = ExampleManager();
    // The second byte has two uses: a buffer size for the first two modes, the network choice for
    // Names. A first byte of 4 selects Password.
    switch (mode % 3) {
        case 0:
            VersionFilterText(manager, cText, room);
            break;
        case 1:
            Password(manager, cText, room);
            break;
        default:
            Names(manager, cText, room);
            break;
    }
    return 0;
}
