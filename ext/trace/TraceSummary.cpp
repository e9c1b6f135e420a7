// The summary of a trace: per LSG and function what was seen, when, the last values and the breaks.
#include <cstdio>
#include <map>

#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/Trace.h"

namespace BapDb {
namespace Ext {

namespace {

// Tally for one function of one LSG. Ops and OpNames share the OpCode, 0 to 7, as index; First and
// Last mean something only when HasTime is set.
struct FunctionSummary {
    uint32_t Lsg = 0, Fct = 0;
    uint64_t Ops[8] = {};
    std::string OpNames[8];
    std::string LsgName, FctName;
    bool HasTime = false;
    double First = 0, Last = 0;
    uint64_t Broken = 0;
    std::string Values;  // JSON of the last decoded message
};

}  // namespace

struct TraceSummary::Impl {
    // For LSG 2 and function 5 the key is 2 * 64 + 5 = 133. Keys stay distinct as long as function
    // numbers are below 64.
    std::map<uint32_t, FunctionSummary> Functions;  // by LSG * 64 + function: in id order
    uint64_t Unattributed = 0;                      // breaks before any start frame

    // Finds the entry or creates a zeroed one on first sight, so a function that was seen only in
    // broken transfers gets one too.
    FunctionSummary& Of(const BapHeader& h) {
        FunctionSummary& f = Functions[static_cast<uint32_t>(h.Lsg) * 64 + h.Fct];
        f.Lsg = h.Lsg;
        f.Fct = h.Fct;
        return f;
    }
};

TraceSummary::TraceSummary(Database*) : Self(new Impl) {}
TraceSummary::~TraceSummary() = default;

// Sorts each event into its function's tally. First and Last follow the order of arrival, not the
// smallest and largest time, so events are expected in time order.
void TraceSummary::OnEvent(const TraceEvent& e) {
    if (e.IsBreak() && !e.HasHeader) {
        ++Self->Unattributed;
        return;
    }
    FunctionSummary& f = Self->Of(e.Header);
    // Done before breaks are split off, so a broken transfer also extends the time range.
    if (e.Origin.HasTime) {
        if (!f.HasTime) f.First = e.Origin.Time;
        f.Last = e.Origin.Time;
        f.HasTime = true;
    }
    if (e.IsBreak()) {
        ++f.Broken;
        return;
    }
    // The mask keeps the index inside the eight slots. Messages are counted whether or not they
    // were decoded.
    ++f.Ops[e.Header.OpCode & 7];
    if (e.Msg) {
        // Names are taken from the first decoded message that has them and then kept.
        if (f.LsgName.empty() && e.Msg->GetLsgName()) f.LsgName = e.Msg->GetLsgName();
        if (f.FctName.empty() && e.Msg->GetFctName()) f.FctName = e.Msg->GetFctName();
        std::string& op = f.OpNames[e.Header.OpCode & 7];
        if (op.empty() && e.Msg->GetOpName()) op = e.Msg->GetOpName();
        // Cleared first because the values are appended. An undecoded message does not get here,
        // so the values of the last decoded one survive it.
        f.Values.clear();
        AppendValuesJson(f.Values, e.Msg);
    }
}

// Writes one line for each function, plus a second one if there are values. Three messages with
// OpCode 4 and no known name, on LSG 2 and function 5, start it as "LSG 0x02, function 5: OpCode 4
// 3".
void TraceSummary::AppendText(std::string& out) const {
    char buffer[64];
    for (const auto& item : Self->Functions) {
        const FunctionSummary& f = item.second;
        std::snprintf(buffer, sizeof buffer, "LSG 0x%02X", f.Lsg);
        out += buffer;
        if (!f.LsgName.empty()) out += " " + f.LsgName;
        out += ", function " + std::to_string(f.Fct);
        if (!f.FctName.empty()) out += " " + f.FctName;
        out += ':';
        const char* sep = " ";
        for (int op = 0; op < 8; ++op) {
            if (!f.Ops[op]) continue;
            out += sep;
            out += f.OpNames[op].empty() ? "OpCode " + std::to_string(op) : f.OpNames[op];
            out += ' ' + std::to_string(f.Ops[op]);
            sep = ", ";
        }
        if (f.HasTime) {
            out += "; ";
            AppendTraceTime(out, f.First);
            out += " to ";
            AppendTraceTime(out, f.Last);
            out += " s";
        }
        if (f.Broken) out += "; " + std::to_string(f.Broken) + " broken";
        out += '\n';
        // Text output leaves out an empty object, while AppendJson prints it.
        if (!f.Values.empty() && f.Values != "{}") out += "  last values " + f.Values + '\n';
    }
    if (Self->Unattributed)
        out += "broken transfers before any start frame: " + std::to_string(Self->Unattributed) + '\n';
}

// Writes one JSON object on each line, with no enclosing array, so the output can be read line by
// line. Unknown names and times become null, which keeps the same keys on each function's line.
void TraceSummary::AppendJson(std::string& out) const {
    for (const auto& item : Self->Functions) {
        const FunctionSummary& f = item.second;
        out += "{\"lsg\":" + std::to_string(f.Lsg) + ",\"fct\":" + std::to_string(f.Fct) + ",\"lsgName\":";
        if (f.LsgName.empty())
            out += "null";
        else
            AppendJsonString(out, f.LsgName.c_str());
        out += ",\"fctName\":";
        if (f.FctName.empty())
            out += "null";
        else
            AppendJsonString(out, f.FctName.c_str());
        out += ",\"ops\":{";
        bool first = true;
        for (int op = 0; op < 8; ++op) {
            if (!f.Ops[op]) continue;
            if (!first) out += ',';
            first = false;
            // An OpCode without a name uses its number as the key, quoted because JSON keys must
            // be strings.
            AppendJsonString(out, f.OpNames[op].empty() ? std::to_string(op).c_str() : f.OpNames[op].c_str());
            out += ':' + std::to_string(f.Ops[op]);
        }
        out += "},\"first\":";
        if (f.HasTime)
            AppendTraceTime(out, f.First);
        else
            out += "null";
        out += ",\"last\":";
        if (f.HasTime)
            AppendTraceTime(out, f.Last);
        else
            out += "null";
        out += ",\"broken\":" + std::to_string(f.Broken) + ",\"values\":";
        // Already JSON, so it goes in unquoted; null means that no message of this function was
        // decoded.
        out += f.Values.empty() ? "null" : f.Values;
        out += "}\n";
    }
    // These breaks have no function, so they get a line of their own with a null lsg, and only if
    // there were some.
    if (Self->Unattributed) out += "{\"lsg\":null,\"broken\":" + std::to_string(Self->Unattributed) + "}\n";
}

}  // namespace Ext
}  // namespace BapDb
