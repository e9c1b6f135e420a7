// Value sets from assignments, and the encoding of one message.
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "EncodeMessage.h"
#include "MessageJsonReader.h"
#include "bapdb-ext/BapTransport.h"
#include "bapdb/Constants.h"
#include "db/DbFct.h"
#include "db/DbLsg.h"
#include "db/DbOp.h"

namespace BapDb {
namespace Ext {

namespace {

// Bounds how far one index can stretch a list: Assign resizes to the index plus one, so a step
// makes at most 4096 items.
constexpr size_t MaxAssignedIndex = 4095;

struct PathStep {
    bool IsIndex = false;
    std::string Name;
    size_t Index = 0;
};

// Scans left to right, one step per turn. On failure steps may hold the part already read, so it
// is of use only after true.
bool ParsePath(const std::string& path, std::vector<PathStep>& steps, std::string& error) {
    size_t i = 0;
    auto bad = [&](const std::string& why) {
        error = "bad path '" + (path.size() > 60 ? path.substr(0, 60) + "..." : path) + "': " + why;
        return false;
    };
    while (i < path.size()) {
        if (path[i] == '[') {
            const size_t close = path.find(']', i);
            if (close == std::string::npos || close == i + 1) return bad("an index needs [N]");
            PathStep step;
            step.IsIndex = true;
            for (size_t k = i + 1; k < close; ++k) {
                if (path[k] < '0' || path[k] > '9') return bad("an index is a number");
                step.Index = step.Index * 10 + static_cast<size_t>(path[k] - '0');
                // Tested after each digit, so Index never gets past 40959 (4095 * 10 + 9) and
                // cannot overflow, however many digits follow.
                if (step.Index > MaxAssignedIndex) return bad("an index is at most 4095");
            }
            steps.push_back(step);
            i = close + 1;
            if (i < path.size() && path[i] == '.') {
                ++i;
                // Without this the loop would just end, and a[1]. would pass as a[1].
                if (i >= path.size()) return bad("a name is missing after '.'");
            }
            continue;
        }
        size_t end = i;
        while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
        // Catches a leading dot and two dots in a row, as in a..b.
        if (end == i) return bad("a name is missing");
        PathStep step;
        step.Name = path.substr(i, end - i);
        steps.push_back(step);
        i = end;
        if (i < path.size() && path[i] == '.') {
            ++i;
            if (i >= path.size()) return bad("a name is missing after '.'");
        }
    }
    if (steps.empty() || steps.front().IsIndex) return bad("it starts with a parameter name");
    // Values nest no deeper than JSON may: the tree is freed recursively.
    if (steps.size() > static_cast<size_t>(MaxJsonDepth)) return bad("a path has at most 200 steps");
    return true;
}

}  // namespace

EncodeValues::EncodeValues() : Self(new Impl) { Self->Root.Type = CEncodeValue::Object; }
EncodeValues::~EncodeValues() = default;
EncodeValues::EncodeValues(const EncodeValues& other) : Self(new Impl(*other.Self)) {}
EncodeValues& EncodeValues::operator=(const EncodeValues& other) {
    if (this != &other) *Self = *other.Self;
    return *this;
}
EncodeValues::EncodeValues(EncodeValues&& other) noexcept : Self(std::move(other.Self)) {
    // The moved-from set gets an Impl of its own again; nothrow, because an exception leaving a
    // noexcept constructor would end the program.
    other.Self.reset(new (std::nothrow) Impl);
}
EncodeValues& EncodeValues::operator=(EncodeValues&& other) noexcept {
    // The old tree of this set lives on in other until that is destroyed or assigned to; moving a
    // set to itself changes nothing.
    Self.swap(other.Self);
    return *this;
}

// Path and text are read in full before the tree is touched, and the walk can fail only on nodes
// that were there before, so a false return leaves the set as it was.
bool EncodeValues::Assign(const std::string& path, const std::string& text, std::string& error) {
    std::vector<PathStep> steps;
    if (!ParsePath(path, steps, error)) return false;
    CEncodeValue leaf;
    // Only a leading bracket or brace makes the text JSON. Anything else, such as 12 or null, is
    // kept as Text.
    if (!text.empty() && (text[0] == '[' || text[0] == '{')) {
        if (!ReadJsonValue(text, leaf, error)) {
            error = path + ": " + error;
            return false;
        }
    } else {
        leaf.Type = CEncodeValue::Text;
        if (!Utf8ToLatin1(text, leaf.Str, error)) {
            error = path + ": " + error;
            return false;
        }
    }
    // With a[2].b on an empty set, Root gets the member a, which becomes a list of three items,
    // and item 2 becomes an object with the member b.
    CEncodeValue* node = &Self->Root;
    for (size_t s = 0; s < steps.size(); ++s) {
        const PathStep& step = steps[s];
        const bool last = s + 1 == steps.size();
        CEncodeValue* next = nullptr;
        if (step.IsIndex) {
            if (node->Type == CEncodeValue::Absent) node->Type = CEncodeValue::List;
            if (node->Type != CEncodeValue::List) {
                error = path + ": given both as a list and otherwise";
                return false;
            }
            // Skipped items stay absent, so a later path can still fill them. The address is taken
            // after the resize, which may move the items.
            if (node->Items.size() <= step.Index) node->Items.resize(step.Index + 1);
            next = &node->Items[step.Index];
        } else {
            if (node->Type == CEncodeValue::Absent) node->Type = CEncodeValue::Object;
            if (node->Type != CEncodeValue::Object) {
                error = path + ": given both as an object and otherwise";
                return false;
            }
            // The search does not stop at the first match: JSON may have given a name twice, and
            // the later member is taken.
            for (auto& m : node->Members)
                if (m.first == step.Name) next = &m.second;
            if (!next) {
                node->Members.emplace_back(step.Name, CEncodeValue());
                next = &node->Members.back().second;
            }
        }
        if (last) {
            // Once a.b is set, a is an object, so a value for a itself is refused here too.
            if (!next->IsAbsent()) {
                error = path + " is given more than once";
                return false;
            }
            *next = std::move(leaf);
            return true;
        }
        node = next;
    }
    return true;
}

EncodeResult EncodeMessage(CDbLsg* lsg, uint32_t fctId, uint32_t opCode, const EncodeValues& values,
                           const EncodeOptions& options) {
    EncodeResult result;
    // Ids out of range are never looked up and are reported like unknown ones. A null lsg falls
    // through both lines to the check below.
    CDbFct* fct = lsg && fctId <= MaxFctId ? lsg->GetFct(fctId) : nullptr;
    CDbOp* op = fct && opCode <= MaxOpCode ? fct->GetOp(opCode) : nullptr;
    if (!lsg) {
        result.Reason = "no such LSG";
        return result;
    }
    if (!op) {
        result.Reason = fct ? "the function has no such OpCode" : "the LSG has no such function";
        return result;
    }
    // The bytes grow in the buffer that becomes the result: one allocation for most payloads. No buffer
    // is kept per thread: a thread-local object with a destructor breaks hosts that unload the library.
    CEncodeContext context;
    context.Strict = options.Strict;
    context.Lsg = lsg;
    try {
        if (!op->Encode(context, EncodeValuesTree::Of(values))) {
            result.Path = context.ErrorPath;
            result.Reason = context.ErrorText;
            return result;
        }
    } catch (const std::bad_alloc&) {
        result.Reason = "out of memory";
        return result;
    }
    // The length is known only once all parameters are encoded, so the limit is applied to the
    // finished payload.
    if (context.Out.size() > MaxBapPayload) {
        result.Reason = "the payload has " + std::to_string(context.Out.size()) +
                        " bytes, and a BAP message carries at most " + std::to_string(MaxBapPayload);
        return result;
    }
    result.Ok = true;
    // Out.size() is the number of payload bytes, so Storage is brought to that length before it is
    // handed over.
    context.Out.Storage.resize(context.Out.size());
    result.Data = std::move(context.Out.Storage);
    return result;
}

}  // namespace Ext
}  // namespace BapDb
