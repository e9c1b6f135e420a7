// What the description can decode, read once, and the per-thread decoder of traced messages.
#include <map>
#include <unordered_map>

#include "TracePlan.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/NameMatch.h"
#include "bapdb-ext/Trace.h"
#include "bapdb/IManager.h"

namespace BapDb {
namespace Ext {

// Keeps a snapshot of what the loaded description knows about each LSG and, when asked, the decode
// plans of its operations, and turns traced payloads into library messages. The catalog answers
// from that snapshot until the next Refresh rebuilds it. The decoder makes one message object per
// operation on first use, keeps it for later payloads and asks the catalog why an operation cannot
// be made. Both index operations by the same packed key. The decoder holds plain pointers to the
// catalog and the manager, so both must stay alive as long as it is used.
struct TraceCatalog::Impl {
    bool Known[64] = {};
    LsgInfo Lsgs[64];
    std::map<uint32_t, std::vector<FctInfo>> Functions;
    std::unordered_map<uint32_t, std::unique_ptr<TracePlan>> Plans;  // by (LSG * 64 + function) * 8 + OpCode
};

TraceCatalog::TraceCatalog(Database& db, bool plans) : Self(new Impl) { Refresh(db, plans); }

void TraceCatalog::Refresh(Database& db, bool plans) {
    // Starting from an empty snapshot drops LSGs that are no longer visible. It also frees the old
    // plans, so a pointer from Plan must not be used after a refresh.
    Self.reset(new Impl);
    for (const LsgInfo& lsg : db.VisibleLsgs()) {
        if (lsg.Id >= 64) continue;
        Self->Known[lsg.Id] = true;
        Self->Lsgs[lsg.Id] = lsg;
        Self->Functions[lsg.Id] = db.Functions(lsg.Id);
        if (!plans || !lsg.HasCatalog) continue;
        for (const FctInfo& f : Self->Functions[lsg.Id])
            for (const OpInfo& op : f.Ops) {
                // The key has six bits for the function and three for the OpCode; larger numbers
                // would land on another operation's key.
                if (f.Id >= 64 || op.OpCode >= 8) continue;
                std::unique_ptr<TracePlan> plan = TracePlan::Make(db, lsg, f, op);
                if (plan) Self->Plans[(lsg.Id * 64 + f.Id) * 8 + op.OpCode] = std::move(plan);
            }
    }
}

const TracePlan* TraceCatalog::Plan(const BapHeader& h) const {
    // LSG 2, function 3, OpCode 4 gives (2 * 64 + 3) * 8 + 4 = 1052.
    auto found =
        Self->Plans.find((static_cast<uint32_t>(h.Lsg & 63) * 64 + (h.Fct & 63)) * 8 + (h.OpCode & 7));
    return found == Self->Plans.end() ? nullptr : found->second.get();
}
TraceCatalog::~TraceCatalog() = default;

bool TraceCatalog::NoCatalog(uint32_t lsg) const {
    return lsg < 64 && Self->Known[lsg] && !Self->Lsgs[lsg].HasCatalog;
}

std::string TraceCatalog::LsgLabel(uint32_t lsg) const {
    return lsg < 64 && Self->Known[lsg] ? Ext::LsgLabel(Self->Lsgs[lsg]) : std::string();
}

std::string TraceCatalog::Undescribed(const BapHeader& h) const {
    if (h.Lsg >= 64 || !Self->Known[h.Lsg]) return "no LSG " + std::to_string(h.Lsg) + " in the description";
    const LsgInfo& lsg = Self->Lsgs[h.Lsg];
    if (!lsg.HasCatalog)
        return "LSG " + Ext::LsgLabel(lsg) + " has no function catalog loaded: its parameters are not known";
    auto functions = Self->Functions.find(h.Lsg);
    if (functions != Self->Functions.end())
        for (const FctInfo& f : functions->second)
            if (f.Id == h.Fct) {
                // An empty text means the operation is described, so the caller has to find
                // another reason.
                for (const OpInfo& op : f.Ops)
                    if (op.OpCode == h.OpCode) return "";
                return "function " + f.Name + " of LSG " + lsg.Name + " has no OpCode " + std::to_string(h.OpCode);
            }
    return "no function " + std::to_string(h.Fct) + " in LSG " + lsg.Name;
}

struct TraceDecoder::Impl {
    IManager* Manager = nullptr;
    const TraceCatalog* Catalog = nullptr;
    uint32_t Flags = 0, MaxParams = 0;
    std::vector<IMsg*> Msgs;         // by (LSG * 64 + function) * 8 + OpCode
    std::vector<uint8_t> Tried;      // an operation the library cannot make is asked once
    std::unordered_map<uint32_t, std::string> Problems;

    // Messages go back to the manager that made them. Without a manager Msgs is empty, so the null
    // pointer is not used.
    ~Impl() {
        for (IMsg* msg : Msgs)
            if (msg) Manager->DestroyMsg(msg);
    }
};

TraceDecoder::TraceDecoder(Database* db, const TraceCatalog* catalog, uint32_t flags, uint32_t maxParams)
    : Self(new Impl) {
    Self->Manager = db ? db->Manager() : nullptr;
    Self->Catalog = catalog;
    Self->Flags = flags;
    Self->MaxParams = maxParams;
    if (Self->Manager) {
        // One slot for each key: the largest is (63 * 64 + 63) * 8 + 7 = 32767.
        Self->Msgs.assign(64 * 64 * 8, nullptr);
        Self->Tried.assign(64 * 64 * 8, 0);
    }
}
TraceDecoder::~TraceDecoder() = default;

void TraceDecoder::Decode(TraceEvent& event) {
    event.Msg = nullptr;
    event.Problem.clear();
    if (!Self->Manager || event.IsBreak()) return;
    const BapHeader& h = event.Header;
    const uint32_t key = (static_cast<uint32_t>(h.Lsg & 63) * 64 + (h.Fct & 63)) * 8 + (h.OpCode & 7);
    IMsg* msg = Self->Msgs[key];
    if (!msg) {
        if (!Self->Tried[key]) {
            Self->Tried[key] = 1;
            // An LSG without catalog would decode into a bare "bytes left" entry: say why instead.
            if (!Self->Catalog || !Self->Catalog->NoCatalog(h.Lsg))
                msg = Self->Manager->CreateMsg(NetworkKindBap, 0, h.Lsg, h.Fct, h.OpCode);
            if (msg) {
                msg->SetFlags(Self->Flags);
                msg->SetMaxParams(Self->MaxParams);
                Self->Msgs[key] = msg;
            } else {
                std::string problem = Self->Catalog ? Self->Catalog->Undescribed(h) : std::string();
                if (problem.empty()) problem = "the library cannot make a message for this operation";
                Self->Problems[key] = problem;
            }
        }
        // Later payloads of an operation that failed come here with the reason stored at the first
        // try.
        if (!msg) {
            event.Problem = Self->Problems[key];
            return;
        }
    }
    msg->SetData(event.Length ? event.Data : nullptr, static_cast<int32_t>(event.Length));
    // The message stays the decoder's: the next payload of the same operation overwrites it.
    event.Msg = msg;
}

}  // namespace Ext
}  // namespace BapDb
