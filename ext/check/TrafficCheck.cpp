// The traffic check: the conversation of each LSG and function followed over the trace core's events.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "bapdb-ext/Check.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/Missing.h"
#include "bapdb-ext/NameMatch.h"
#include "bapdb/Constants.h"
#include "bapdb/IMsgParam.h"

namespace BapDb {
namespace Ext {

namespace {

constexpr uint32_t FctBapConfig = 2, FctFunctionList = 3, FctHeartbeatTime = 4;
constexpr uint32_t OpHeartbeat = 3, OpStatus = 4, OpError = 7;

const char* const KindNames[CheckKindCount] = {"unanswered", "error",  "heartbeat", "version",
                                               "function-list", "opcode", "length",   "transport"};

std::string Seconds(double s) {
    std::string out;
    AppendTraceTime(out, s);
    return out + " s";
}

std::string Version(uint32_t pvMajor, uint32_t pvMinor, uint32_t dfMajor, uint32_t dfMinor) {
    return "PV " + std::to_string(pvMajor) + "." + std::to_string(pvMinor) + " DF " + std::to_string(dfMajor) + "." +
           std::to_string(dfMinor);
}

std::string Version(const LsgInfo& lsg) { return Version(lsg.PVMajor, lsg.PVMinor, lsg.DFMajor, lsg.DFMinor); }

// Keys of a unit's function: interface, LSG, function.
uint64_t Key(uint32_t bus, uint32_t lsg, uint32_t fct) {
    return (static_cast<uint64_t>(bus) << 12) | ((lsg & 63u) << 6) | (fct & 63u);
}

// The factor that makes seconds of a unit text; 0 for a unit that is not a time.
double SecondsPerUnit(const std::string& unit) {
    if (unit.empty() || unit == "s" || unit == "sec") return 1;
    if (unit == "ms") return 0.001;
    if (unit == "min") return 60;
    if (unit == "h") return 3600;
    return 0;
}

}  // namespace

const char* CheckKindName(CheckKind kind) {
    int i = static_cast<int>(kind);
    return i >= 0 && i < CheckKindCount ? KindNames[i] : "?";
}

const char* CheckSeverityName(CheckSeverity severity) {
    switch (severity) {
        case CheckSeverity::Info:
            return "info";
        case CheckSeverity::Warning:
            return "warning";
        default:
            return "error";
    }
}

bool ParseCheckSeverity(const std::string& text, CheckSeverity& severity) {
    for (CheckSeverity s : {CheckSeverity::Info, CheckSeverity::Warning, CheckSeverity::Error})
        if (text == CheckSeverityName(s)) {
            severity = s;
            return true;
        }
    return false;
}

std::string CheckSettingsProblem(const CheckSettings& s) {
    auto name = [&](const char* command, const char* python) {
        return std::string(s.CommandSpelling ? command : python);
    };
    if (!(std::isfinite(s.AnswerTimeout) && s.AnswerTimeout > 0 && s.AnswerTimeout <= 1e9))
        return name("--answer-timeout", "answer_timeout") + " takes seconds above 0, at most 1e9";
    if (!(std::isfinite(s.HeartbeatSlack) && s.HeartbeatSlack >= 1 && s.HeartbeatSlack <= 1e6))
        return name("--heartbeat-slack", "heartbeat_slack") + " takes a factor from 1 to 1e6";
    if (!(std::isfinite(s.Heartbeat) && s.Heartbeat >= 0 && s.Heartbeat <= 1e9))
        return name("--heartbeat", "heartbeat") + " takes seconds from 0 to 1e9 (0: none)";
    return "";
}

struct TrafficCheck::Impl {
    Impl(Database* db, const CheckSettings& s) : Db(db), Settings(s) {}

    struct Lsg {
        bool Known = false;  // the description has the LSG
        LsgInfo Info;
        std::map<uint32_t, FctInfo> Fcts;
        std::map<uint32_t, std::vector<std::vector<std::string>>> Params;  // top-level names by OpCode
    };
    struct Request {
        TraceOrigin Origin;
        BapHeader Header;
    };
    struct Heartbeat {  // a function that sends heartbeats, on one interface
        bool Started = false;
        double Last = 0;
        TraceOrigin Origin;
        BapHeader Header;
    };
    struct Unit {  // an LSG on one interface
        std::string BusName;
        double HeartbeatTime = 0;  // seconds, 0 when not known
        bool FromTraffic = false;
        std::string HeartbeatProblem;
        bool Announced = false;
        uint64_t Functions = 0;  // bit n: the FunctionList announces function n
        std::map<uint32_t, TraceOrigin> Used;
        std::map<uint32_t, BapHeader> UsedHeader;
        std::set<std::string> Versions;  // announced and shown versions already reported
    };

    Database* Db;
    CheckSettings Settings;
    Lsg Lsgs[64];
    bool Read[64] = {};
    std::map<uint64_t, std::vector<Request>> Pending;
    std::map<uint64_t, Heartbeat> Heartbeats;
    std::map<uint64_t, Unit> Units;  // by Key(bus, lsg, 0)
    std::map<std::string, std::pair<size_t, uint64_t>> Repeats;  // finding index and count by subject
    std::vector<CheckFinding> Found;
    std::vector<std::string> Notes;
    double EndTime = 0;
    bool HaveEnd = false;
    uint64_t Messages = 0, Requests = 0, Answered = 0, OpenAtEnd = 0;
    bool Ended = false;

    Lsg& LsgOf(uint32_t id) {
        id &= 63;
        if (!Read[id]) {
            Read[id] = true;
            Lsg& l = Lsgs[id];
            l = Lsg();
            if (Db)
                for (const LsgInfo& info : Db->VisibleLsgs())
                    if (info.Id == id) {
                        l.Known = true;
                        l.Info = info;
                        for (FctInfo& f : Db->Functions(id)) l.Fcts[f.Id] = f;
                    }
        }
        return Lsgs[id];
    }
    const FctInfo* FctOf(uint32_t lsg, uint32_t fct) {
        Lsg& l = LsgOf(lsg);
        auto found = l.Fcts.find(fct);
        return found == l.Fcts.end() ? nullptr : &found->second;
    }
    // The names of the operation's top-level parameters, read once.
    const std::vector<std::string>* ParamsOf(uint32_t lsg, uint32_t fct, uint32_t op) {
        Lsg& l = LsgOf(lsg);
        auto found = l.Params.find(fct);
        if (found == l.Params.end()) {
            std::vector<std::vector<std::string>> ops(8);
            FctInfo info;
            if (Db && Db->Function(lsg, fct, info))
                for (const OpInfo& o : info.Ops)
                    if (o.OpCode < 8)
                        for (const ParamInfo& p : o.Params) ops[o.OpCode].push_back(p.Name);
            found = l.Params.emplace(fct, std::move(ops)).first;
        }
        return &found->second[op & 7];
    }

    std::string FctLabel(const BapHeader& h) {
        const FctInfo* f = FctOf(h.Lsg, h.Fct);
        return f && !f->Name.empty() ? f->Name + " (" + std::to_string(h.Fct) + ")" : "function " + std::to_string(h.Fct);
    }
    std::string OpLabel(const BapHeader& h) {
        // The description names it by its class ("Set"); the unit sends it as Reset.
        if (h.Fct == FctBapConfig && h.OpCode == 0 && !IsRequest(h)) return "Reset";
        const FctInfo* f = FctOf(h.Lsg, h.Fct);
        if (f)
            for (const OpInfo& op : f->Ops)
                if (op.OpCode == h.OpCode && !op.Name.empty()) return op.Name;
        return "OpCode " + std::to_string(h.OpCode);
    }
    std::string LsgName(uint32_t lsg) {
        Lsg& l = LsgOf(lsg);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", lsg & 63u);
        return l.Known ? LsgLabel(l.Info) : std::string(hex);
    }

    // Requests go to the unit, everything else comes from it. The description's interfaces say which
    // OpCodes travel which way; without them, OpCodes 0 to 2 are requests but BAP_Config's Reset.
    bool IsRequest(const BapHeader& h) {
        const FctInfo* f = FctOf(h.Lsg, h.Fct);
        const uint8_t bit = static_cast<uint8_t>(1u << (h.OpCode & 7));
        if (f) {
            const bool rx = (f->RxOpCodes & bit) != 0, tx = (f->TxOpCodes & bit) != 0;
            if (rx != tx) return rx;
        }
        return h.OpCode <= 2 && !(h.Fct == FctBapConfig && h.OpCode == 0);
    }

    CheckFinding& Add(const TraceOrigin& origin, const BapHeader* header, CheckKind kind, CheckSeverity severity,
                      std::string text) {
        Found.emplace_back();
        CheckFinding& f = Found.back();
        f.Origin = origin;
        f.HasHeader = header != nullptr;
        if (header) f.Header = *header;
        f.Kind = kind;
        f.Severity = severity;
        f.Text = std::move(text);
        f.Frames.push_back({origin.FirstFrame, origin.LastFrame});
        return f;
    }
    // A finding that would repeat with every message of its subject is given once, with the count.
    void AddOnce(const std::string& subject, const TraceOrigin& origin, const BapHeader& header, CheckKind kind,
                 std::string text) {
        auto found = Repeats.find(subject);
        if (found != Repeats.end()) {
            ++found->second.second;
            return;
        }
        Add(origin, &header, kind, CheckSeverity::Warning, std::move(text));
        Repeats.emplace(subject, std::make_pair(Found.size() - 1, uint64_t(1)));
    }

    void Unanswered(const Request& r) {
        Add(r.Origin, &r.Header, CheckKind::Unanswered, CheckSeverity::Error,
            OpLabel(r.Header) + " of " + FctLabel(r.Header) + " got no answer within " + Seconds(Settings.AnswerTimeout));
    }
    void OnMessage(const TraceEvent& e);
    void OnBreak(const TraceEvent& e);
    void CheckDescription(const TraceEvent& e);
    void CheckLength(const TraceEvent& e);
    void CheckVersion(const TraceEvent& e, Unit& unit);
    void ReadHeartbeatTime(const TraceEvent& e, Unit& unit);
    void ReadFunctionList(const TraceEvent& e, Unit& unit);
    void Answer(const TraceEvent& e);
    void Beat(const TraceEvent& e, Unit& unit, bool heartbeat, bool status);
    void End();
};

void TrafficCheck::Impl::OnBreak(const TraceEvent& e) {
    std::string text = "broken transfer: ";
    text += BapBreakReasonName(e.Reason);
    text += ", " + std::to_string(e.Received) + " of " + std::to_string(e.Announced) + " bytes";
    Add(e.Origin, e.HasHeader ? &e.Header : nullptr, CheckKind::Transport, CheckSeverity::Error, text);
}

// An LSG, a function or an OpCode the description lacks.
void TrafficCheck::Impl::CheckDescription(const TraceEvent& e) {
    if (!Db) return;
    const BapHeader& h = e.Header;
    Lsg& l = LsgOf(h.Lsg);
    const std::string lsg = std::to_string(h.Lsg);
    if (!l.Known) {
        AddOnce("lsg " + lsg, e.Origin, h, CheckKind::Opcode, "LSG " + LsgName(h.Lsg) + " is not in the description");
        return;
    }
    const FctInfo* f = FctOf(h.Lsg, h.Fct);
    if (!f) {
        AddOnce("fct " + lsg + " " + std::to_string(h.Fct), e.Origin, h, CheckKind::Opcode,
                "LSG " + LsgName(h.Lsg) + " has no function " + std::to_string(h.Fct) + " in the description");
        return;
    }
    bool carried = false;
    for (const OpInfo& op : f->Ops) carried = carried || op.OpCode == h.OpCode;
    if (!carried) {
        std::string ops;
        for (const OpInfo& op : f->Ops) ops += (ops.empty() ? "" : ", ") + (op.Name.empty() ? std::to_string(op.OpCode) : op.Name);
        AddOnce("op " + lsg + " " + std::to_string(h.Fct) + " " + std::to_string(h.OpCode), e.Origin, h,
                CheckKind::Opcode,
                "OpCode " + std::to_string(h.OpCode) + " is not carried by " + FctLabel(h) + " of LSG " +
                    LsgName(h.Lsg) + " (its OpCodes: " + (ops.empty() ? "none" : ops) + ")");
    }
}

// A payload shorter than the operation's parameters or with bytes left over: an entry that does not fit
// is an error entry; a payload that ends exactly before a parameter gives no entry for it, which
// MissingParameters tells (asked only when fewer top-level entries than parameters came out).
void TrafficCheck::Impl::CheckLength(const TraceEvent& e) {
    IMsg* msg = e.Msg;
    if (!msg) return;
    const FctInfo* f = FctOf(e.Header.Lsg, e.Header.Fct);
    if (!f || !f->HasCatalog) return;
    const uint64_t count = msg->GetParamCount();
    IMsgParam* const* params = msg->GetParams();
    if (count >= msg->GetMaxParams()) return;
    const std::vector<std::string>* names = ParamsOf(e.Header.Lsg, e.Header.Fct, e.Header.OpCode);
    // An Error's payload is its code, described or not.
    if (e.Header.OpCode == OpError && names->empty()) return;
    size_t top = 0;
    std::string problem;
    for (uint64_t i = 0; i < count; ++i) {
        IMsgParam* p = params[i];
        if (!p) continue;
        if (p->GetKind() == EntryError) {
            if (!problem.empty()) continue;
            const char* name = p->GetName();
            if (p->GetErrorCode() == ErrorBytesLeft)
                problem = std::to_string(p->GetByteLength()) + " bytes left over after the parameters";
            else
                problem = std::string("too short: ") + (name ? name : "a parameter does not fit");
            continue;
        }
        if (p->GetLevel() == 0) ++top;
    }
    if (problem.empty() && top < names->size()) {
        std::vector<std::string> missing = MissingParameters(msg);
        if (!missing.empty()) {
            problem = "too short: the payload ends before ";
            for (size_t i = 0; i < missing.size(); ++i) problem += (i ? ", " : "") + missing[i];
        }
    }
    if (problem.empty()) return;
    // Once per operation and kind of fault (short, or bytes over), whatever the lengths.
    const std::string subject = "length " + std::to_string(e.Header.Lsg) + " " + std::to_string(e.Header.Fct) +
                                " " + std::to_string(e.Header.OpCode) + (problem[0] == 't' ? " short" : " over");
    AddOnce(subject, e.Origin, e.Header, CheckKind::Length,
            OpLabel(e.Header) + " of " + FctLabel(e.Header) + " with " + std::to_string(e.Length) + " bytes: " +
                problem);
}

void TrafficCheck::Impl::CheckVersion(const TraceEvent& e, Unit& unit) {
    if (!e.VersionChoice.empty())
        Add(e.Origin, &e.Header, CheckKind::Version, CheckSeverity::Info, "--auto-version: " + e.VersionChoice);
    if (e.Length < 6) return;
    // The values as the description's BAP_Config parameters decode them, else the bytes they occupy.
    uint32_t v[4] = {e.Data[0], e.Data[1], e.Data[4], e.Data[5]};
    static const char* const names[4] = {"BAP_Version_major", "BAP_Version_minor", "LSG_Version_major",
                                         "LSG_Version_minor"};
    if (e.Msg) {
        IMsgParam* const* params = e.Msg->GetParams();
        for (uint64_t i = 0; i < e.Msg->GetParamCount(); ++i) {
            IMsgParam* p = params[i];
            const char* name = p ? p->GetName() : nullptr;
            if (!name || !p->HasRawValue()) continue;
            for (int k = 0; k < 4; ++k)
                if (std::strcmp(name, names[k]) == 0) v[k] = static_cast<uint32_t>(p->GetRawValue());
        }
    }
    // A version choice may have changed what is shown: read the LSG again.
    if (!e.VersionChoice.empty()) Read[e.Header.Lsg & 63] = false;
    Lsg& l = LsgOf(e.Header.Lsg);
    if (!l.Known) return;
    const std::string unitVersion = Version(v[0], v[1], v[2], v[3]);
    if (v[0] == l.Info.PVMajor && v[1] == l.Info.PVMinor && v[2] == l.Info.DFMajor && v[3] == l.Info.DFMinor) return;
    const std::string subject = unitVersion + " " + Version(l.Info);
    if (!unit.Versions.insert(subject).second) return;
    std::string loaded;
    for (const LsgInfo& lsg : Db->LsgVersions())
        if (lsg.Id == e.Header.Lsg) loaded += (loaded.empty() ? "" : ", ") + Version(lsg);
    Add(e.Origin, &e.Header, CheckKind::Version, CheckSeverity::Error,
        "the unit speaks " + unitVersion + ", the description shows " + Version(l.Info) + " (loaded: " + loaded + ")");
}

void TrafficCheck::Impl::ReadHeartbeatTime(const TraceEvent& e, Unit& unit) {
    if (!e.Msg) return;
    IMsgParam* const* params = e.Msg->GetParams();
    for (uint64_t i = 0; i < e.Msg->GetParamCount(); ++i) {
        IMsgParam* p = params[i];
        if (!p || p->GetLevel() != 0 || p->GetKind() != EntryNumber || !p->HasPhysValue()) continue;
        const std::string unitText = p->HasUnit() && p->GetUnit() ? p->GetUnit() : "";
        const double factor = SecondsPerUnit(unitText);
        if (factor == 0) {
            unit.HeartbeatProblem = "HeartbeatTime in '" + unitText + "', not a time unit";
            return;
        }
        const double seconds = p->GetPhysValue() * factor;
        if (!(seconds >= 0 && seconds < 1e9)) return;
        unit.HeartbeatTime = seconds;
        unit.FromTraffic = true;
        unit.HeartbeatProblem.clear();
        return;
    }
}

void TrafficCheck::Impl::ReadFunctionList(const TraceEvent& e, Unit& unit) {
    if (e.Length == 0) return;
    uint64_t bits = 0;
    const uint32_t n = std::min<uint32_t>(e.Length, 8);
    for (uint32_t k = 0; k < n * 8; ++k)
        if ((e.Data[k / 8] >> (7 - k % 8)) & 1) bits |= uint64_t(1) << k;
    unit.Announced = true;
    unit.Functions = bits;
    Lsg& l = LsgOf(e.Header.Lsg);
    if (!l.Known) return;
    std::string lacking;
    for (uint32_t k = 0; k < 64; ++k)
        if (((bits >> k) & 1) && !FctOf(e.Header.Lsg, k)) lacking += (lacking.empty() ? "" : ", ") + std::to_string(k);
    if (!lacking.empty())
        AddOnce("announced " + std::to_string(e.Header.Lsg) + " " + lacking, e.Origin, e.Header,
                CheckKind::FunctionList,
                "the FunctionList announces functions the description of LSG " + LsgName(e.Header.Lsg) +
                    " lacks: " + lacking);
}

// An answer settles every request of its function waiting on the same interface: in time, or late.
void TrafficCheck::Impl::Answer(const TraceEvent& e) {
    auto found = Pending.find(Key(e.Origin.Bus, e.Header.Lsg, e.Header.Fct));
    if (found == Pending.end()) return;
    for (const Request& r : found->second) {
        const double waited = e.Origin.Time - r.Origin.Time;
        if (!r.Origin.HasTime || !e.Origin.HasTime || waited <= Settings.AnswerTimeout) {
            ++Answered;
            continue;
        }
        CheckFinding& f = Add(r.Origin, &r.Header, CheckKind::Unanswered, CheckSeverity::Error,
                              OpLabel(r.Header) + " of " + FctLabel(r.Header) + " got no answer within " +
                                  Seconds(Settings.AnswerTimeout) + "; " + OpLabel(e.Header) + " came late, after " +
                                  Seconds(waited));
        f.Frames.push_back({e.Origin.FirstFrame, e.Origin.LastFrame});
    }
    Pending.erase(found);
}

// A function with HeartbeatStatus in its description: the time since its last heartbeat.
// A Status sent in the meantime stands for the heartbeat: it tells the same.
void TrafficCheck::Impl::Beat(const TraceEvent& e, Unit& unit, bool heartbeat, bool status) {
    const FctInfo* f = FctOf(e.Header.Lsg, e.Header.Fct);
    if (!f || f->Class != FunctionClassProperty || !e.Origin.HasTime) return;
    bool has = false;
    for (const OpInfo& op : f->Ops) has = has || op.OpCode == OpHeartbeat;
    if (!has) return;
    Heartbeat& b = Heartbeats[Key(e.Origin.Bus, e.Header.Lsg, e.Header.Fct)];
    const double t = e.Origin.Time;
    if (unit.HeartbeatTime > 0 && b.Started) {
        const double limit = unit.HeartbeatTime * Settings.HeartbeatSlack;
        if ((heartbeat || status) && t - b.Last > limit) {
            TraceOrigin at = b.Origin;
            at.Time = b.Last + limit;
            CheckFinding& finding =
                Add(at, &b.Header, CheckKind::Heartbeat, CheckSeverity::Warning,
                    "no HeartbeatStatus or Status of " + FctLabel(e.Header) + " for " + Seconds(t - b.Last) + " (limit " +
                        Seconds(limit) + ": heartbeat time " + Seconds(unit.HeartbeatTime) + " x " +
                        [&] {
                            std::string x;
                            AppendJsonNumber(x, Settings.HeartbeatSlack);
                            return x;
                        }() +
                        ")");
            finding.Frames.push_back({e.Origin.FirstFrame, e.Origin.LastFrame});
        }
    }
    if (heartbeat || status || !b.Started) {
        b.Started = unit.HeartbeatTime > 0;
        b.Last = t;
        b.Origin = e.Origin;
        b.Header = e.Header;
    }
}

void TrafficCheck::Impl::OnMessage(const TraceEvent& e) {
    ++Messages;
    const BapHeader& h = e.Header;
    Unit& unit = Units[Key(e.Origin.Bus, h.Lsg, 0)];
    if (unit.BusName.empty()) unit.BusName = e.Origin.BusName;
    if (!unit.Used.count(h.Fct)) {
        unit.Used[h.Fct] = e.Origin;
        unit.UsedHeader[h.Fct] = h;
    }
    if (!e.VersionChoice.empty() || (h.Fct == FctBapConfig && (h.OpCode == OpStatus || h.OpCode == OpHeartbeat || h.OpCode == 0) && !IsRequest(h)))
        CheckVersion(e, unit);
    CheckDescription(e);
    CheckLength(e);
    if (IsRequest(h)) {
        ++Requests;
        std::vector<Request>& waiting = Pending[Key(e.Origin.Bus, h.Lsg, h.Fct)];
        // Requests repeated without an answer: the older ones are judged now, so that a display asking a
        // unit that never answers keeps only the requests of the last timeout.
        if (e.Origin.HasTime && !waiting.empty() && waiting.front().Origin.HasTime &&
            e.Origin.Time - waiting.front().Origin.Time > Settings.AnswerTimeout) {
            size_t kept = 0;
            for (const Request& r : waiting) {
                if (r.Origin.HasTime && e.Origin.Time - r.Origin.Time > Settings.AnswerTimeout)
                    Unanswered(r);
                else
                    waiting[kept++] = r;
            }
            waiting.resize(kept);
        }
        waiting.push_back({e.Origin, h});
        return;
    }
    Answer(e);
    if (h.OpCode == OpError) {
        std::string code;
        if (e.Msg) {
            IMsgParam* const* params = e.Msg->GetParams();
            for (uint64_t i = 0; i < e.Msg->GetParamCount(); ++i) {
                IMsgParam* p = params[i];
                if (!p || p->GetKind() != EntryEnum || !p->HasRawValue()) continue;
                char hex[16];
                std::snprintf(hex, sizeof hex, "0x%02llX", static_cast<unsigned long long>(p->GetRawValue()));
                code = hex;
                if (p->HasSymbolText() && p->GetSymbolText() && *p->GetSymbolText())
                    code += std::string(" (") + p->GetSymbolText() + ")";
                break;
            }
        }
        if (code.empty() && e.Length) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%02X", e.Data[0]);
            code = hex;
        }
        Add(e.Origin, &h, CheckKind::Error, CheckSeverity::Error,
            "Error of " + FctLabel(h) + ": " + (code.empty() ? std::string("no error code") : "error code " + code));
    }
    if (h.Fct == FctHeartbeatTime && (h.OpCode == OpStatus || h.OpCode == OpHeartbeat)) ReadHeartbeatTime(e, unit);
    if (h.Fct == FctFunctionList && (h.OpCode == OpStatus || h.OpCode == OpHeartbeat)) ReadFunctionList(e, unit);
    if (!unit.FromTraffic && Settings.Heartbeat > 0) unit.HeartbeatTime = Settings.Heartbeat;
    Beat(e, unit, h.OpCode == OpHeartbeat, h.OpCode == OpStatus);
}

void TrafficCheck::Impl::End() {
    if (Ended) return;
    Ended = true;
    // Requests still waiting: unanswered once the log went on for longer than the timeout after them.
    for (auto& entry : Pending)
        for (const Request& r : entry.second) {
            if (HaveEnd && r.Origin.HasTime && EndTime - r.Origin.Time < Settings.AnswerTimeout) {
                ++OpenAtEnd;
                continue;
            }
            Unanswered(r);
        }
    Pending.clear();
    // Heartbeats that stopped before the log ended.
    for (auto& entry : Heartbeats) {
        Heartbeat& b = entry.second;
        Unit& unit = Units[Key(static_cast<uint32_t>(entry.first >> 12), b.Header.Lsg, 0)];
        if (!b.Started || unit.HeartbeatTime <= 0 || !HaveEnd) continue;
        const double limit = unit.HeartbeatTime * Settings.HeartbeatSlack;
        if (EndTime - b.Last <= limit) continue;
        TraceOrigin at = b.Origin;
        at.Time = b.Last + limit;
        Add(at, &b.Header, CheckKind::Heartbeat, CheckSeverity::Warning,
            "no HeartbeatStatus or Status of " + FctLabel(b.Header) + " for the last " + Seconds(EndTime - b.Last) +
                " of the log (limit " + Seconds(limit) + ")");
    }
    // Functions used that the unit's FunctionList does not announce.
    for (auto& entry : Units) {
        Unit& unit = entry.second;
        if (!unit.Announced) continue;
        for (auto& used : unit.Used)
            if (!((unit.Functions >> used.first) & 1)) {
                const BapHeader& h = unit.UsedHeader[used.first];
                Add(used.second, &h, CheckKind::FunctionList, CheckSeverity::Warning,
                    FctLabel(h) + " is used, but the FunctionList of LSG " + LsgName(h.Lsg) + " does not announce it");
            }
    }
    for (auto& entry : Repeats)
        if (entry.second.second > 1)
            Found[entry.second.first].Text += " (" + std::to_string(entry.second.second) + " messages)";
    std::stable_sort(Found.begin(), Found.end(), [](const CheckFinding& a, const CheckFinding& b) {
        const double ta = a.Origin.HasTime ? a.Origin.Time : 0, tb = b.Origin.HasTime ? b.Origin.Time : 0;
        if (ta != tb) return ta < tb;
        return a.Origin.FirstFrame < b.Origin.FirstFrame;
    });
}

TrafficCheck::TrafficCheck(Database* db, const CheckSettings& settings) : Self(new Impl(db, settings)) {}
TrafficCheck::~TrafficCheck() = default;

void TrafficCheck::OnEvent(const TraceEvent& e) {
    if (e.Origin.HasTime && (!Self->HaveEnd || e.Origin.Time > Self->EndTime)) {
        Self->EndTime = e.Origin.Time;
        Self->HaveEnd = true;
    }
    if (e.IsBreak())
        Self->OnBreak(e);
    else
        Self->OnMessage(e);
}

void TrafficCheck::OnEnd(const TraceStats&) { Self->End(); }

const std::vector<CheckFinding>& TrafficCheck::Findings() const { return Self->Found; }

size_t TrafficCheck::Count(CheckSeverity atLeast) const {
    size_t n = 0;
    for (const CheckFinding& f : Self->Found) n += f.Severity >= atLeast;
    return n;
}

namespace {

struct Counts {
    uint64_t Kind[CheckKindCount] = {};
    uint64_t Severity[3] = {};
};

// Every finding by kind and severity, and by kind per LSG (findings with a header).
void CountFindings(const std::vector<CheckFinding>& found, Counts& all, std::map<uint32_t, Counts>& perLsg) {
    for (const CheckFinding& f : found) {
        ++all.Kind[static_cast<int>(f.Kind)];
        ++all.Severity[static_cast<int>(f.Severity)];
        if (f.HasHeader) ++perLsg[f.Header.Lsg].Kind[static_cast<int>(f.Kind)];
    }
}

}  // namespace

void TrafficCheck::AppendSummaryJson(std::string& out) const {
    Counts all;
    std::map<uint32_t, Counts> perLsg;
    CountFindings(Self->Found, all, perLsg);
    auto kinds = [&](const Counts& c) {
        out += '{';
        for (int k = 0; k < CheckKindCount; ++k) {
            if (k) out += ',';
            out += '"';
            out += KindNames[k];
            out += "\":" + std::to_string(c.Kind[k]);
        }
        out += '}';
    };
    out += "{\"summary\":{\"findings\":" + std::to_string(Self->Found.size());
    for (int s = 0; s < 3; ++s)
        out += std::string(",\"") + CheckSeverityName(static_cast<CheckSeverity>(s)) + "\":" +
               std::to_string(all.Severity[s]);
    out += ",\"kinds\":";
    kinds(all);
    out += ",\"lsgs\":{";
    bool first = true;
    for (auto& entry : perLsg) {
        if (!first) out += ',';
        first = false;
        out += "\"" + std::to_string(entry.first) + "\":";
        kinds(entry.second);
    }
    out += "},\"messages\":" + std::to_string(Self->Messages) + ",\"requests\":" + std::to_string(Self->Requests) +
           ",\"answered\":" + std::to_string(Self->Answered) + ",\"open_at_end\":" + std::to_string(Self->OpenAtEnd);
    // One entry per LSG and interface: {"bus","lsg","time","limit","from"}, time null when not checked.
    out += ",\"heartbeat\":[";
    first = true;
    for (auto& entry : Self->Units) {
        const uint32_t lsg = static_cast<uint32_t>((entry.first >> 6) & 63);
        const Impl::Unit& u = entry.second;
        if (!Self->LsgOf(lsg).Known) continue;
        if (!first) out += ',';
        first = false;
        out += "{\"bus\":";
        AppendJsonBytes(out, u.BusName.data(), u.BusName.size());
        out += ",\"lsg\":" + std::to_string(lsg) + ",\"time\":";
        if (u.HeartbeatTime > 0) {
            AppendJsonNumber(out, u.HeartbeatTime);
            out += ",\"limit\":";
            AppendJsonNumber(out, u.HeartbeatTime * Self->Settings.HeartbeatSlack);
            out += u.FromTraffic ? ",\"from\":\"traffic\"}" : ",\"from\":\"--heartbeat\"}";
        } else {
            out += "null}";
        }
    }
    out += "]}}";
}

void TrafficCheck::AppendSummaryText(std::string& out) const {
    Counts all;
    std::map<uint32_t, Counts> perLsg;
    CountFindings(Self->Found, all, perLsg);
    auto kinds = [&](const Counts& c) {
        std::string text;
        for (int k = 0; k < CheckKindCount; ++k)
            if (c.Kind[k]) text += (text.empty() ? "" : ", ") + std::string(KindNames[k]) + " " + std::to_string(c.Kind[k]);
        return text.empty() ? std::string("none") : text;
    };
    out += "findings: " + std::to_string(Self->Found.size()) + " (error " + std::to_string(all.Severity[2]) +
           ", warning " + std::to_string(all.Severity[1]) + ", info " + std::to_string(all.Severity[0]) + ")\n";
    out += "by kind: " + kinds(all) + "\n";
    for (auto& entry : perLsg) out += "LSG " + Self->LsgName(entry.first) + ": " + kinds(entry.second) + "\n";
    out += "messages: " + std::to_string(Self->Messages) + ", requests: " + std::to_string(Self->Requests) +
           ", answered in time: " + std::to_string(Self->Answered) + ", still open at the end: " +
           std::to_string(Self->OpenAtEnd) + "\n";
    for (auto& entry : Self->Units) {
        const uint32_t lsg = static_cast<uint32_t>((entry.first >> 6) & 63);
        const Impl::Unit& u = entry.second;
        if (!Self->LsgOf(lsg).Known) continue;
        out += "heartbeat of LSG " + Self->LsgName(lsg) + " on " + u.BusName + ": ";
        if (u.HeartbeatTime > 0) {
            out += Seconds(u.HeartbeatTime) + (u.FromTraffic ? " (HeartbeatTime Status)" : " (--heartbeat)") +
                   ", limit " + Seconds(u.HeartbeatTime * Self->Settings.HeartbeatSlack) + "\n";
        } else {
            out += "not checked: " +
                   (u.HeartbeatProblem.empty() ? std::string("no HeartbeatTime Status in the traffic and no --heartbeat")
                                               : u.HeartbeatProblem) +
                   "\n";
        }
    }
}

void AppendFindingJson(std::string& out, const CheckFinding& f) {
    out += '{';
    AppendTraceHead(out, f.Origin);
    if (f.HasHeader) {
        out += ",\"lsg\":" + std::to_string(f.Header.Lsg) + ",\"fct\":" + std::to_string(f.Header.Fct) +
               ",\"op\":" + std::to_string(f.Header.OpCode);
    }
    out += ",\"kind\":\"";
    out += CheckKindName(f.Kind);
    out += "\",\"severity\":\"";
    out += CheckSeverityName(f.Severity);
    out += "\",\"text\":";
    AppendJsonBytes(out, f.Text.data(), f.Text.size());
    out += ",\"frames\":[";
    for (size_t i = 0; i < f.Frames.size(); ++i)
        out += (i ? ",[" : "[") + std::to_string(f.Frames[i].First) + "," + std::to_string(f.Frames[i].Last) + "]";
    out += "]}";
}

void AppendFindingText(std::string& out, const CheckFinding& f) {
    char buffer[96];
    if (f.Origin.HasTime)
        std::snprintf(buffer, sizeof buffer, "(%.6f) ", f.Origin.Time);
    else
        std::snprintf(buffer, sizeof buffer, "(-) ");
    out += buffer;
    // The log's interface name, with no byte that could drive the terminal.
    for (unsigned char c : f.Origin.BusName) {
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
        out += buffer;
    }
    std::snprintf(buffer, sizeof buffer, f.Origin.Extended ? " %08X" : " %03X", static_cast<unsigned>(f.Origin.CanId));
    out += buffer;
    if (f.Origin.Channel == NoChannel)
        out += " -  ";
    else {
        std::snprintf(buffer, sizeof buffer, " ch%d", f.Origin.Channel);
        out += buffer;
    }
    out += ' ';
    out += CheckSeverityName(f.Severity);
    out += ' ';
    out += CheckKindName(f.Kind);
    if (f.HasHeader) {
        std::snprintf(buffer, sizeof buffer, " [0x%02X %u %u]", f.Header.Lsg, f.Header.Fct, f.Header.OpCode);
        out += buffer;
    }
    out += ": ";
    out += f.Text;
    out += '\n';
}

}  // namespace Ext
}  // namespace BapDb
