// The diff of two descriptions by what reaches the wire. Everything is matched by number (LSG id,
// function id, OpCode, parameter position), never by name, so a renamed parameter is one "names"
// change and not a removal and an addition.
#include <algorithm>
#include <map>

#include "DescribeSupport.h"
#include "bapdb-ext/Describe.h"
#include "bapdb-ext/NameMatch.h"

namespace BapDb {
namespace Ext {

namespace {

// Uses the export's number format, so numbers in a diff read as they do in the JSON.
std::string Num(double value) {
    std::string out;
    AppendJsonNumber(out, value);
    return out;
}

// Lists only the numbers, sorted so that the order of declaration makes no difference. The ranges
// 5..5 and 0..2 give "0..2,5", or "bits 0..2,5" when bits is set.
std::string Codes(const std::vector<ValueText>& values, bool bits) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const ValueText& value : values) ranges.push_back({value.Min, value.Max});
    std::sort(ranges.begin(), ranges.end());
    std::string out;
    for (const auto& range : ranges) {
        if (!out.empty()) out += ",";
        out += std::to_string(range.first);
        if (range.second != range.first) out += ".." + std::to_string(range.second);
    }
    return bits ? "bits " + out : out;
}

// Adds the meanings to the numbers, as in "0=off; 1..3=on". A bit with a text for its clear state
// shows both, as in "2=open/closed", with the set state first.
std::string Texts(const std::vector<ValueText>& values) {
    std::vector<ValueText> sorted = values;
    std::sort(sorted.begin(), sorted.end(), [](const ValueText& a, const ValueText& b) { return a.Min < b.Min; });
    std::string out;
    for (const ValueText& value : sorted) {
        if (!out.empty()) out += "; ";
        out += std::to_string(value.Min);
        if (value.Max != value.Min) out += ".." + std::to_string(value.Max);
        out += "=" + value.Text;
        if (!value.FalseText.empty()) out += "/" + value.FalseText;
    }
    return out;
}

// Kept apart from Texts because a renamed bit counts as a names change, while a changed meaning
// counts as a values change.
std::string BitNames(const std::vector<ValueText>& values) {
    std::vector<ValueText> sorted = values;
    std::sort(sorted.begin(), sorted.end(), [](const ValueText& a, const ValueText& b) { return a.Min < b.Min; });
    std::string out;
    for (const ValueText& value : sorted) {
        if (!out.empty()) out += "; ";
        out += std::to_string(value.Min) + "=" + value.Name;
    }
    return out;
}

// Unplaced parameters all give the same text, so two that follow a variable part do not differ in
// place.
std::string PlaceText(const ParamDesc& param) {
    if (!param.Placed) return "variable";
    return "byte " + std::to_string(param.Byte) + " bit " + std::to_string(param.Bit) + " width " +
           std::to_string(param.Bits);
}

// A nibble is named before the byte count is looked at, because whole bytes cannot express its
// size.
std::string Size(const ParamInfo& info) {
    if (info.Nibble) return "nibble";
    return info.BytesInMsg >= 0 ? std::to_string(info.BytesInMsg) + " bytes" : "variable";
}

// Walks two descriptions side by side from LSG to function, operation and parameter, and collects
// the differences in the order it meets them. In a pair, a is the old side and b the new one.
struct Differ {
    std::vector<Change> Changes;

    void Add(const char* kind, ChangeClass cls, const std::string& path, const std::string& what = "",
             const std::string& oldText = "", const std::string& newText = "") {
        Changes.push_back({kind, cls, path, what, oldText, newText});
    }

    // Compares the texts as they will be shown, so values that print alike count as equal.
    void Changed(ChangeClass cls, const std::string& path, const char* what, const std::string& a,
                 const std::string& b) {
        if (a != b) Add("changed", cls, path, what, a, b);
    }

    // Compares two parameters already matched by the caller. Widening the first of two one-byte
    // parameters to two bytes reports its size and its place (width 8 to 16), and also the second
    // one's place, which moves from byte 1 to byte 2.
    void Param(const std::string& path, const ParamDesc& a, const ParamDesc& b) {
        const ParamInfo& x = a.Info;
        const ParamInfo& y = b.Info;
        const auto wire = ChangeClass::Wire;
        const auto values = ChangeClass::Values;
        Changed(ChangeClass::Names, path, "name", x.Name, y.Name);
        Changed(wire, path, "type", x.Type, y.Type);
        Changed(wire, path, "size", Size(x), Size(y));
        Changed(wire, path, "place", PlaceText(a), PlaceText(b));
        // The sign is compared if either side is a number or an enum, so it is also reported when
        // the type changes to or from one of them.
        if (x.Type == "number" || x.Type == "enum" || y.Type == "number" || y.Type == "enum")
            Changed(wire, path, "sign", x.Signed ? "signed" : "unsigned", y.Signed ? "signed" : "unsigned");
        Changed(wire, path, "factor", x.HasFactor ? Num(x.Factor) : "none", y.HasFactor ? Num(y.Factor) : "none");
        Changed(values, path, "range", x.HasRange ? Num(x.Minimum) + " .. " + Num(x.Maximum) : "none",
                y.HasRange ? Num(y.Minimum) + " .. " + Num(y.Maximum) : "none");
        Changed(values, path, "unit", x.Unit, y.Unit);
        // The lists and limits mean different things for different types, so after a type change
        // they are not compared.
        if (x.Type == y.Type) {
            if (x.Type == "enum") {
                Changed(wire, path, "enum codes", Codes(x.Values, false), Codes(y.Values, false));
                // Texts contains the codes too, so comparing it after a code change would report
                // the same difference twice.
                if (Codes(x.Values, false) == Codes(y.Values, false))
                    Changed(values, path, "enum texts", Texts(x.Values), Texts(y.Values));
            } else if (x.Type == "bitfield") {
                Changed(wire, path, "bits", Codes(x.Values, true), Codes(y.Values, true));
                // As for enums, texts and names are compared only when both sides define the same
                // bits.
                if (Codes(x.Values, true) == Codes(y.Values, true)) {
                    Changed(values, path, "bit texts", Texts(x.Values), Texts(y.Values));
                    Changed(ChangeClass::Names, path, "bit names", BitNames(x.Values), BitNames(y.Values));
                }
            } else if (x.Type == "string") {
                Changed(values, path, "most characters", std::to_string(x.MaxSize), std::to_string(y.MaxSize));
            } else if (x.Type == "array") {
                Changed(values, path, "most elements", std::to_string(x.MaxSize), std::to_string(y.MaxSize));
            }
        }
        // Goes down into nested parameters, which come back through Param, so the recursion
        // follows the depth of the description.
        if (x.Type == y.Type && (x.Type == "record" || x.Type == "array")) Children(path, a.Children, b.Children, x.Type == "array");
    }

    static std::string Step(const ParamDesc& param, bool element) {
        return element ? param.Info.Name + "[]" : param.Info.Name;
    }

    // Matched by position; an array's one element by itself.
    void Children(const std::string& path, const std::vector<ParamDesc>& a, const std::vector<ParamDesc>& b,
                  bool element) {
        // An array has one element description, which has no position to match, so the two are
        // compared directly.
        if (element) {
            if (!a.empty() && !b.empty()) Param(path + "." + Step(a.front(), true), a.front(), b.front());
            return;
        }
        // Keyed by position, which also puts the report in position order; if a position occurs
        // twice, the first entry stays. With old A, B and new A, X, B numbered in sequence,
        // position 1 is compared as B against X and position 2 is reported as an added B.
        std::map<uint32_t, const ParamDesc*> left, right;
        for (const ParamDesc& p : a) left.emplace(p.Info.Position, &p);
        for (const ParamDesc& p : b) right.emplace(p.Info.Position, &p);
        for (const auto& entry : left) {
            auto other = right.find(entry.first);
            if (other == right.end())
                Add("removed", ChangeClass::Wire, path + "." + entry.second->Info.Name, "",
                    "position " + std::to_string(entry.first), "");
            else
                Param(path + "." + other->second->Info.Name, *entry.second, *other->second);
        }
        // Matches and removals were dealt with above, so only positions new on the right are left.
        for (const auto& entry : right)
            if (!left.count(entry.first))
                Add("added", ChangeClass::Wire, path + "." + entry.second->Info.Name, "", "",
                    "position " + std::to_string(entry.first));
    }

    static std::string OpName(const OpDesc& op) {
        return op.Name.empty() ? "Op" + std::to_string(op.OpCode) : op.Name;
    }

    // Joins the interfaces into one text, such as "rx: fixed; tx: byteSequence; ". The direction
    // is part of it, so an interface that was added or dropped shows up as a change as well.
    static std::string Interfaces(const FunctionDesc& fct, bool messages) {
        std::string out;
        for (const InterfaceDesc& fctIF : fct.Interfaces) {
            out += fctIF.Direction + ":";
            if (messages) {
                for (const std::string& name : fctIF.Messages) out += " " + name;
            } else {
                out += fctIF.ByteSequence ? " byteSequence" : " fixed";
            }
            out += "; ";
        }
        return out;
    }

    // Compares two functions with the same id. The path takes its name from the new side, so a
    // renamed function is reported under its new name with the old one in the change itself.
    void Function(const std::string& lsgPath, const FunctionDesc& a, const FunctionDesc& b) {
        std::string path = lsgPath + "." + (b.Name.empty() ? "Fct" + std::to_string(b.Id) : b.Name);
        Changed(ChangeClass::Names, path, "name", a.Name, b.Name);
        Changed(ChangeClass::Wire, path, "class", FunctionClassName(a.Class), FunctionClassName(b.Class));
        Changed(ChangeClass::Wire, path, "data type", Interfaces(a, false), Interfaces(b, false));
        Changed(ChangeClass::Wire, path, "CAN messages", Interfaces(a, true), Interfaces(b, true));
        Changed(ChangeClass::Values, path, "catalog", a.HasCatalog ? "yes" : "no", b.HasCatalog ? "yes" : "no");
        // Operations are matched by OpCode, and the maps keep pointers into a and b, so both must
        // outlive the call.
        std::map<uint32_t, const OpDesc*> left, right;
        for (const OpDesc& op : a.Ops) left.emplace(op.OpCode, &op);
        for (const OpDesc& op : b.Ops) right.emplace(op.OpCode, &op);
        for (const auto& entry : left) {
            auto other = right.find(entry.first);
            if (other == right.end()) {
                Add("removed", ChangeClass::Wire, path + "." + OpName(*entry.second), "",
                    "OpCode " + std::to_string(entry.first), "");
                continue;
            }
            std::string opPath = path + "." + OpName(*other->second);
            // OpName stands in for a missing name, so an operation that gains a name changes from,
            // say, "Op4" to that name.
            Changed(ChangeClass::Names, opPath, "name", OpName(*entry.second), OpName(*other->second));
            Children(opPath, entry.second->Params, other->second->Params, false);
        }
        for (const auto& entry : right)
            if (!left.count(entry.first))
                Add("added", ChangeClass::Wire, path + "." + OpName(*entry.second), "", "",
                    "OpCode " + std::to_string(entry.first));
    }

    // Compares two LSGs and does not check that their ids agree; the caller chooses the pair.
    void Lsg(const LsgDesc& a, const LsgDesc& b) {
        std::string path = b.Name.empty() ? "LSG" + std::to_string(b.Id) : b.Name;
        Changed(ChangeClass::Names, path, "name", a.Name, b.Name);
        Changed(ChangeClass::Values, path, "version", VersionText(a), VersionText(b));
        std::map<uint32_t, const FunctionDesc*> left, right;
        for (const FunctionDesc& f : a.Functions) left.emplace(f.Id, &f);
        for (const FunctionDesc& f : b.Functions) right.emplace(f.Id, &f);
        for (const auto& entry : left) {
            auto other = right.find(entry.first);
            // A removed function is shown under the old LSG's name and an added one under the new
            // LSG's, so the path fits the description it comes from.
            if (other == right.end())
                Add("removed", ChangeClass::Wire, FunctionPath(a, *entry.second), "",
                    "function " + std::to_string(entry.first), "");
            else
                Function(path, *entry.second, *other->second);
        }
        for (const auto& entry : right)
            if (!left.count(entry.first))
                Add("added", ChangeClass::Wire, FunctionPath(b, *entry.second), "", "",
                    "function " + std::to_string(entry.first));
    }
};

// Keeps only visible LSGs, since several versions may share an id and the diff needs one per id.
// If an id still repeats, the first one wins. The pointers lead into desc, which must outlive the
// map.
std::map<uint32_t, const LsgDesc*> VisibleById(const Description& desc) {
    std::map<uint32_t, const LsgDesc*> out;
    for (const NetworkDesc& net : desc.Networks)
        for (const LsgDesc& lsg : net.Lsgs)
            if (lsg.Visible) out.emplace(lsg.Id, &lsg);
    return out;
}

}  // namespace

// The returned texts are literals and need no freeing. Whatever is neither Wire nor Values is
// called "names".
const char* ChangeClassName(ChangeClass kind) {
    switch (kind) {
        case ChangeClass::Wire: return "wire";
        case ChangeClass::Values: return "values";
        default: return "names";
    }
}

// Compares two given LSGs whatever their Visible flag says, so two versions within one description
// can be compared too.
std::vector<Change> DiffLsg(const LsgDesc& oldLsg, const LsgDesc& newLsg) {
    Differ differ;
    differ.Lsg(oldLsg, newLsg);
    // Changes is a member, not a local variable, so without std::move it would be copied on
    // return.
    return std::move(differ.Changes);
}

// Compares whole descriptions by LSG id: first the removed and the common ones in ascending order,
// then the added ones.
std::vector<Change> Diff(const Description& oldDesc, const Description& newDesc) {
    Differ differ;
    auto left = VisibleById(oldDesc), right = VisibleById(newDesc);
    for (const auto& entry : left) {
        auto other = right.find(entry.first);
        if (other == right.end())
            differ.Add("removed", ChangeClass::Wire, entry.second->Name, "", "LSG " + std::to_string(entry.first), "");
        else
            differ.Lsg(*entry.second, *other->second);
    }
    for (const auto& entry : right)
        if (!left.count(entry.first))
            differ.Add("added", ChangeClass::Wire, entry.second->Name, "", "", "LSG " + std::to_string(entry.first));
    return std::move(differ.Changes);
}

// Leaves out what does not apply: an addition has no "old" and a removal no "new".
std::string ChangeJson(const Change& change) {
    std::string out = "{";
    Json::Str(out, "change", change.Kind);
    Json::Str(out, "class", ChangeClassName(change.Class));
    Json::Str(out, "path", change.Path);
    if (!change.What.empty()) Json::Str(out, "what", change.What);
    // A change keeps both sides even when one is empty; a unit that went from nothing to "km" must
    // still show its empty old value.
    if (!change.Old.empty() || change.Kind == "changed") Json::Str(out, "old", change.Old);
    if (!change.New.empty() || change.Kind == "changed") Json::Str(out, "new", change.New);
    Json::Close(out, '}');
    return out;
}

// Gives one line of text, such as "wire  changed A.B.C: size '1 bytes' -> '2 bytes'" or "wire
// added A.B (function 17)".
std::string ChangeText(const Change& change) {
    std::string out = std::string(ChangeClassName(change.Class)) + "  " + change.Kind + " " + change.Path;
    if (change.Kind == "changed")
        out += ": " + change.What + " '" + change.Old + "' -> '" + change.New + "'";
    else if (!change.Old.empty() || !change.New.empty())
        out += " (" + (change.Old.empty() ? change.New : change.Old) + ")";
    return out;
}

}  // namespace Ext
}  // namespace BapDb
