// Encoding over the example description: the input chooses the operation (LSG, function, OpCode: a byte
// each) and strict mode, then gives the values as JSON or, one per line, as NAME=VALUE assignments. Whatever
// is encoded must decode, and the decoded values must encode (unless a value is outside its described range,
// as a value left out may be) to bytes that decode to the same values again.
#include <string>

#include "EncodeMessage.h"
#include "FuzzSupport.h"
#include "bapdb-ext/MessageJson.h"
#include "db/DbLsg.h"

using namespace BapDb;

namespace {

using BapDbFuzz::Target;

struct Examples : BapDbFuzz::ExampleOperations {
    CDbLsg* Lsg(uint32_t id) {
        IDbNode* node = nullptr;
        if (Manager->GetDbNode(1, 0, id, StopLookup, StopLookup, node) != ResultOk) node = nullptr;
        return dynamic_cast<CDbLsg*>(node);
    }

    // The values decoding gives for the payload.
    std::string Values(const Target& t, const std::vector<uint8_t>& data) {
        IMsg* msg = Manager->CreateMsg(1, 0, t.Lsg, t.Fct, t.Op);
        BapDbFuzz::Require(msg != nullptr, "a message for an encoded operation");
        msg->SetFlags(ReportLengthErrors | ReportStringTruncation | SetNames | SetValueText | SetSymbolText |
                      SetPhysValue | AddGroupEntries | ExpandBits | ExpandFunctions);
        msg->SetMaxParams(100000);
        msg->SetData(data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()));
        BapDbFuzz::CheckEntries(msg);
        std::string json;
        Ext::AppendValuesJson(json, msg);
        Manager->DestroyMsg(msg);
        return json;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Examples examples;
    BapDbFuzz::Reader in(data, size);
    Target target{in.Byte(), in.Byte(), in.Byte()};
    const uint8_t mode = in.Byte();
    IDbNode* node = nullptr;
    if (examples.Manager->GetDbNode(1, 0, target.Lsg, target.Fct, target.Op, node) != ResultOk)
        target = examples.Targets[(target.Lsg * 64 + target.Fct * 8 + target.Op) % examples.Targets.size()];
    const auto rest = in.Take(1 << 16);
    const std::string text(reinterpret_cast<const char*>(rest.first), rest.second);

    Ext::EncodeValues values;
    std::string error;
    if (mode & 1) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                values.Assign(line.substr(0, equals), line.substr(equals + 1), error);
            start = end + 1;
        }
    } else if (!Ext::EncodeValues::FromJson(text, values, error)) {
        BapDbFuzz::Require(!error.empty(), "a JSON refusal says why");
        return 0;
    }
    Ext::EncodeOptions options;
    options.Strict = (mode & 2) != 0;
    CDbLsg* lsg = examples.Lsg(target.Lsg);
    Ext::EncodeResult first = Ext::EncodeMessage(lsg, target.Fct, target.Op, values, options);
    if (!first.Ok) {
        BapDbFuzz::Require(!first.Reason.empty(), "a refusal says why");
        return 0;
    }
    BapDbFuzz::Require(first.Data.size() <= 4095, "a payload fits a BAP message");
    const std::string decoded = examples.Values(target, first.Data);
    Ext::EncodeValues again;
    BapDbFuzz::Require(Ext::EncodeValues::FromJson(decoded, again, error), "decoded values read back");
    Ext::EncodeResult second = Ext::EncodeMessage(lsg, target.Fct, target.Op, again, Ext::EncodeOptions());
    // A value left out is raw 0, which the described range may exclude: given back, it is refused.
    if (!second.Ok) {
        BapDbFuzz::Require(second.Reason.find("outside the described range") != std::string::npos,
                           "decoded values encode");
        return 0;
    }
    BapDbFuzz::Require(examples.Values(target, second.Data) == decoded, "decoded values come back the same");
    return 0;
}
