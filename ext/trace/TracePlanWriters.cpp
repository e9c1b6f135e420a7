// The values, CSV and SQLite rows of a message straight from its operation's decode plan: no message
// object, no entries. Only for payloads that fill the plan's fixed layout exactly; others are decoded.
#include <vector>

#include "TracePlan.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/Trace.h"

namespace BapDb {
namespace Ext {

// Writes a message's values straight from a decode plan, as a nested JSON record or as flat leaves
// for rows. Make prepares the plan once per operation with names, paths and group marks, and
// refuses layouts whose groups could not be written like the decoded entries. For each event, Run
// looks the plan up and decodes the payload, and both writers return false with nothing written
// when it does not fit, so that the caller can decode it another way. The value buffers are kept
// per thread and reused between calls.
std::unique_ptr<TracePlan> TracePlan::Make(Database& db, const LsgInfo& lsg, const FctInfo& fct, const OpInfo& op) {
    std::shared_ptr<const DecodePlan> plan = db.Plan(lsg.Id, fct.Id, op.OpCode);
    if (!plan || !plan->Complete() || plan->Leaves().empty()) return nullptr;
    std::unique_ptr<TracePlan> p(new TracePlan);
    p->Plan = plan;
    p->LsgName = lsg.Name;
    p->FctName = fct.Name;
    p->OpName = op.Name;
    const std::vector<PlanLeaf>& leaves = plan->Leaves();
    p->Paths.resize(leaves.size());
    p->Group.assign(leaves.size(), 0);
    std::vector<uint8_t> hasValue(leaves.size(), 0);
    for (size_t i = 0; i < leaves.size(); ++i) {
        const PlanLeaf& leaf = leaves[i];
        // Parents have to come before their children, since a leaf's path is built from its
        // parent's finished path. With paths "A" and "A.B" done, leaf C below B becomes "A.B.C".
        if (leaf.Parent >= static_cast<int32_t>(i)) return nullptr;
        p->Paths[i] = leaf.Parent < 0 ? leaf.Name : p->Paths[static_cast<size_t>(leaf.Parent)] + "." + leaf.Name;
        if (leaf.Kind == EntryRecord) p->Group[i] = 1;
        if (leaf.Parent >= 0) {
            p->Group[static_cast<size_t>(leaf.Parent)] = 1;
            // A value marks every group above it, up to the top, so a record that holds only
            // records still counts as filled when a value lies deeper.
            if (leaf.Kind != EntryRecord)
                for (int32_t a = leaf.Parent; a >= 0; a = leaves[static_cast<size_t>(a)].Parent)
                    hasValue[static_cast<size_t>(a)] = 1;
        }
    }
    // An empty record would never be opened by the writer, which opens groups only on the way to a
    // value.
    for (size_t i = 0; i < leaves.size(); ++i)
        if (leaves[i].Kind == EntryRecord && !hasValue[i]) return nullptr;
    return p;
}

namespace {

// The plan's values of the event's payload: false unless the payload fills the layout exactly.
bool Run(const TraceEvent& e, const TraceCatalog& catalog, const TracePlan*& plan, std::vector<PlanValue>& values,
         uint32_t& count) {
    if (e.IsBreak()) return false;
    plan = catalog.Plan(e.Header);
    // The length is compared before decoding and the end position after it, so a shorter or longer
    // payload is refused.
    if (!plan || e.Length != plan->Plan->FixedLength()) return false;
    values.resize(plan->Plan->MaxValues());
    PlanResult r = plan->Plan->Decode(e.Data, e.Length, values.data(), values.size());
    if (r.Short || r.End != e.Length) return false;
    count = r.Count;
    return true;
}

}  // namespace

bool AppendPlanValues(std::string& out, const TraceEvent& e, const TraceCatalog& catalog) {
    static thread_local std::vector<PlanValue> values;
    static thread_local std::vector<int32_t> open;  // the groups whose object is open, outermost first
    static thread_local std::vector<uint8_t> first;  // per open level: no member written yet
    const TracePlan* plan = nullptr;
    uint32_t count = 0;
    if (!Run(e, catalog, plan, values, count)) return false;
    const std::vector<PlanLeaf>& leaves = plan->Plan->Leaves();
    AppendValuesHead(out, e.Origin, e.Header);
    out += ",\"lsgName\":";
    AppendJsonString(out, plan->LsgName.c_str());
    out += ",\"fctName\":";
    AppendJsonString(out, plan->FctName.c_str());
    out += ",\"opName\":";
    AppendJsonString(out, plan->OpName.c_str());
    out += ",\"values\":{";
    open.clear();
    // The first mark is for the "values" object itself, so while values are written, first has one
    // entry more than open.
    first.assign(1, 1);
    auto member = [&](const PlanLeaf& leaf) {
        if (!first.back()) out += ',';
        first.back() = 0;
        AppendJsonString(out, leaf.Name.c_str());
        out += ':';
    };
    std::vector<int32_t> chain;
    for (uint32_t i = 0; i < count; ++i) {
        const PlanValue& v = values[i];
        const PlanLeaf& leaf = leaves[v.Leaf];
        // The groups the value lies in, outermost first.
        chain.clear();
        for (int32_t a = leaf.Parent; a >= 0; a = leaves[static_cast<size_t>(a)].Parent) chain.push_back(a);
        // The chain runs innermost first, hence the reversed index. With groups 2 and 5 open and a
        // value in 2 and 7, keep is 1: 5 is closed, 2 stays open and 7 is opened.
        size_t keep = 0;
        while (keep < open.size() && keep < chain.size() && open[keep] == chain[chain.size() - 1 - keep]) ++keep;
        while (open.size() > keep) {
            out += '}';
            open.pop_back();
            first.pop_back();
        }
        for (size_t k = keep; k < chain.size(); ++k) {
            const int32_t group = chain[chain.size() - 1 - k];
            member(leaves[static_cast<size_t>(group)]);
            out += '{';
            open.push_back(group);
            first.push_back(1);
        }
        if (plan->Group[v.Leaf]) {
            // A bit field with bits: an object of them.
            member(leaf);
            out += '{';
            // Left open, so that its bits, whose parent it is, are written as members of this
            // object.
            open.push_back(static_cast<int32_t>(v.Leaf));
            first.push_back(1);
            continue;
        }
        member(leaf);
        const char* text =
            leaf.Kind == EntryEnum || leaf.Kind == EntryBit ? plan->Plan->Text(v.Leaf, v.Raw) : nullptr;
        if (text)
            AppendJsonString(out, text);
        else
            AppendJsonNumber(out, v.Phys);
    }
    while (!open.empty()) {
        out += '}';
        open.pop_back();
    }
    out += "}}";
    return true;
}

bool CollectPlanLeaves(const TraceEvent& e, const TraceCatalog& catalog, std::vector<TraceLeaf>& out) {
    static thread_local std::vector<PlanValue> values;
    const TracePlan* plan = nullptr;
    uint32_t count = 0;
    // Cleared before the plan is tried, so a refused event does not return the leaves of an
    // earlier one.
    out.clear();
    if (!Run(e, catalog, plan, values, count)) return false;
    const std::vector<PlanLeaf>& leaves = plan->Plan->Leaves();
    for (uint32_t i = 0; i < count; ++i) {
        const PlanValue& v = values[i];
        if (plan->Group[v.Leaf]) continue;
        const PlanLeaf& leaf = leaves[v.Leaf];
        TraceLeaf l;
        l.Path = plan->Paths[v.Leaf].c_str();
        l.HasRaw = true;
        l.Raw = v.Raw;
        l.HasPhys = true;
        l.Phys = v.Phys;
        if (leaf.Kind == EntryEnum || leaf.Kind == EntryBit) l.Text = plan->Plan->Text(v.Leaf, v.Raw);
        // Unit points into the plan held by the catalog, so count on it only until the catalog is
        // refreshed.
        l.Unit = leaf.Unit.empty() ? nullptr : leaf.Unit.c_str();
        out.push_back(l);
    }
    return true;
}

}  // namespace Ext
}  // namespace BapDb
