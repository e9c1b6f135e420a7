// Payload decoding over the example description with every option: the input chooses the operation
// (LSG, function, OpCode: a byte each),
// the options and the entry limit, the rest is the payload. It is decoded twice, with two option sets,
// into the same message, as a host that changes its mind does.
#include "FuzzSupport.h"

using namespace BapDb;

namespace {

using BapDbFuzz::Target;

// The operations of the examples, and one that does not exist.
struct Examples : BapDbFuzz::ExampleOperations {
    Examples() { Targets.push_back({0x2A, 63, 7}); }
};

uint32_t Limit(uint8_t choice) {
    switch (choice % 4) {
        case 0:
            return 0xFFFFFFFFu;
        case 1:
            return 1000;
        case 2:
            return choice / 4;
        default:
            return 1u << (choice % 32);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Examples examples;
    BapDbFuzz::Reader in(data, size);
    // The operation by its numbers; numbers the examples do not have pick one of theirs.
    Target target{in.Byte(), in.Byte(), in.Byte()};
    IDbNode* node = nullptr;
    if (examples.Manager->GetDbNode(1, 0, target.Lsg, target.Fct, target.Op, node) != ResultOk)
        target = examples.Targets[(target.Lsg * 64 + target.Fct * 8 + target.Op) % examples.Targets.size()];
    const uint32_t flags[2] = {in.Word(), in.Word()};
    const uint32_t limit = Limit(in.Byte());
    const auto payload = in.Take(4095);
    BapDbFuzz::OnWorkerThread([&] {
        IMsg* msg = examples.Manager->CreateMsg(1, 0, target.Lsg, target.Fct, target.Op);
        if (msg == nullptr) return;
        msg->SetMaxParams(limit);
        msg->SetData(payload.first, static_cast<int32_t>(payload.second));
        for (uint32_t options : flags) {
            msg->SetFlags(options);
            BapDbFuzz::CheckEntries(msg);
        }
        BapDbFuzz::Touch(msg->GetLsgName());
        BapDbFuzz::Touch(msg->GetFctName());
        BapDbFuzz::Touch(msg->GetOpName());
        examples.Manager->DestroyMsg(msg);
    });
    return 0;
}
