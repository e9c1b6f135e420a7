// The trace run: input, id selection and id map, reassembly, filters, decoding and counts in one place.
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "bapdb-ext/Database.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/NameMatch.h"
#include "bapdb-ext/Trace.h"
#include "bapdb/Constants.h"

namespace BapDb {
namespace Ext {

namespace {

// Interface names of pushed frames: longer ones are no interface name (and would make every record long).
constexpr size_t MaxBusName = 64;

// Turns CAN frames, read from a log or pushed by the caller, into trace events for a sink.
// Configure comes first: it checks the settings and sets up the catalog, decoder, CAN id selection
// and header filter. Read or Push then feeds the reassembler, which calls back OnMessage and
// OnBreak; these filter, count and decode, and hand one shared event to the sink of the current
// call. A message that names the unit's version can switch the loaded version in mid-run, which
// rebuilds catalog and decoder. Finish flushes the reassembler and reports the counts once.
struct HeaderFilter {
    // -1 means no restriction at that level; the levels that are given must all match.
    int Lsg = -1, Fct = -1, Op = -1;
    bool Any() const { return Lsg >= 0 || Fct >= 0 || Op >= 0; }
    bool Keeps(const BapHeader& h) const {
        return (Lsg < 0 || h.Lsg == Lsg) && (Fct < 0 || h.Fct == Fct) && (Op < 0 || h.OpCode == Op);
    }
};

// AppendJsonNumber gives null for a value JSON cannot hold; an error text shows nan, inf or -inf
// instead.
std::string NumberText(double value) {
    std::string out;
    AppendJsonNumber(out, value);
    return out == "null" ? (std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf") : out;
}

bool IsNumber(const std::string& text, uint64_t limit, uint64_t& value) {
    return ParseNumber(text, value) && value <= limit;
}

// A number in the descriptions' syntax, whatever its size (a name never starts with a digit or '-').
bool LooksNumeric(const std::string& text) {
    // A lone "-" and an empty text are no numbers. "-5", "0x1F" and "0b101" are; "0x" without
    // digits is not, as it falls through to the decimal check, where the x fails.
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    if (i >= text.size()) return false;
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        for (size_t k = i + 2; k < text.size(); ++k)
            if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
        return true;
    }
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'b' || text[i + 1] == 'B')) {
        for (size_t k = i + 2; k < text.size(); ++k)
            if (text[k] != '0' && text[k] != '1') return false;
        return true;
    }
    for (size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    return true;
}

// Folds only the ASCII letters, independent of the locale; other bytes must be equal.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

struct TraceRun::Impl final : BapEventSink {
    explicit Impl(Database* db) : Db(db), Reassembler(*this) {}

    Database* Db;
    TraceSettings Settings;
    bool Configured = false;
    std::unique_ptr<TraceCatalog> Catalog;
    std::shared_ptr<CanIdMap> Map;
    std::vector<std::string> Notes;
    std::vector<CanLogProblem> MapProblems;
    HeaderFilter Filter;
    std::unique_ptr<CanLogReader> Reader;
    std::vector<std::string> PushedBuses;
    std::unordered_map<std::string, uint32_t> PushedBusNumbers;
    std::vector<int8_t> BusKept;  // by bus number: 1 kept, 0 left out, -1 not looked at yet
    std::unordered_map<uint32_t, int> ExtLsgs;
    BapReassembler Reassembler;
    // Declared after Catalog, so that it is destroyed first: it holds a plain pointer to the
    // catalog.
    std::unique_ptr<TraceDecoder> Decoder;
    TraceSink* Current = nullptr;
    // One event object serves all records; a sink that keeps data beyond its call has to copy it.
    TraceEvent Event;
    // Mutable because the const Stats() fills in the transport and line counts on request.
    mutable TraceStats Stats;
    bool Ended = false;
    bool Past = false;
    bool NotedNoCatalog[64] = {};
    bool VersionChosen[64] = {};
    // Copied from the catalog to save a call per message; it must be filled again after each
    // Refresh.
    bool NoCatalog[64] = {};

    std::string Name(const char* command, const char* python) const {
        return Settings.CommandSpelling ? command : python;
    }

    const std::string& BusName(uint32_t bus) const {
        static const std::string none = "-";
        // With a reader the bus numbers are the reader's; otherwise they are those BusOf gave out.
        if (Reader) return bus < Reader->BusCount() ? Reader->BusName(bus) : none;
        return bus < PushedBuses.size() ? PushedBuses[bus] : none;
    }

    bool KeepsBus(uint32_t bus) {
        if (Settings.Buses.empty()) return true;
        // The answer is looked up once per bus number and kept, so a number has to keep its name
        // for the whole run. Names must match exactly, case included.
        if (bus >= BusKept.size()) BusKept.resize(bus + 1, -1);
        if (BusKept[bus] < 0) {
            BusKept[bus] = 0;
            for (const std::string& name : Settings.Buses)
                if (name == BusName(bus)) BusKept[bus] = 1;
        }
        return BusKept[bus] == 1;
    }

    template <typename T>
    bool Origin(const T& e) {
        // Both ends of the window belong to it, and events without a time pass. Frames before
        // Start still went through the reassembler, as Push only looks at Stop, so early messages
        // are dropped here, once they are complete.
        if (e.HasTime && (e.Time < Settings.Start || e.Time > Settings.Stop)) return false;
        if (!KeepsBus(e.Bus)) return false;
        TraceOrigin& o = Event.Origin;
        o.Time = e.Time;
        o.HasTime = e.HasTime;
        o.Bus = e.Bus;
        o.BusName = BusName(e.Bus);
        o.CanId = e.CanId;
        o.Extended = e.Extended;
        o.Channel = e.Channel;
        o.FirstFrame = e.FirstFrame;
        o.LastFrame = e.LastFrame;
        o.ExtLsg = -1;
        if (!ExtLsgs.empty()) {
            auto found = ExtLsgs.find(e.CanId);
            if (found != ExtLsgs.end()) o.ExtLsg = found->second;
        }
        return true;
    }

    void OnMessage(const BapMessage& m) override {
        // Messages and PerLsg count before the filters, Records only what reaches the sink.
        ++Stats.Messages;
        ++Stats.PerLsg[m.Header.Lsg & 63];
        if (!Filter.Keeps(m.Header) || !Origin(m)) return;
        Event.Kind = TraceEventKind::Message;
        Event.Header = m.Header;
        Event.HasHeader = true;
        Event.Data = m.Data;
        Event.Length = m.Length;
        Event.Msg = nullptr;
        Event.Problem.clear();
        Event.Received = Event.Announced = 0;
        Event.VersionChoice.clear();
        if (Settings.AutoVersion && Db && m.Header.Fct == 2 && (m.Header.OpCode == 4 || m.Header.OpCode == 3 || m.Header.OpCode == 0) && !VersionChosen[m.Header.Lsg & 63]) {
            // Set before the attempt: the first such message that passes the filters decides, even
            // if it names no version, and later ones are not looked at.
            VersionChosen[m.Header.Lsg & 63] = true;
            ChooseVersion(m);
        }
        // Decoding comes after the version choice, which may replace the decoder, so this message
        // is already read with the new version.
        if (Decoder) Decoder->Decode(Event);
        // NoCatalog is set only from a catalog, so Catalog is not null here. The note is written
        // once per LSG.
        if (NoCatalog[m.Header.Lsg & 63] && !NotedNoCatalog[m.Header.Lsg & 63]) {
            NotedNoCatalog[m.Header.Lsg & 63] = true;
            Notes.push_back("LSG " + Catalog->LsgLabel(m.Header.Lsg) +
                            " has no function catalog loaded: its messages are not decoded");
        }
        ++Stats.Records;
        Current->OnEvent(Event);
    }

    void OnBreak(const BapBreak& b) override {
        // A break without a header cannot be matched, so any header filter drops it.
        if (Filter.Any() && (!b.HasHeader || !Filter.Keeps(b.Header))) return;
        if (!Origin(b)) return;
        Event.Kind = TraceEventKind::Break;
        Event.Header = b.Header;
        Event.HasHeader = b.HasHeader;
        Event.Data = nullptr;
        Event.Length = 0;
        Event.Msg = nullptr;
        Event.Problem.clear();
        Event.VersionChoice.clear();
        Event.Reason = b.Reason;
        Event.Received = b.Received;
        Event.Announced = b.Announced;
        ++Stats.Records;
        Current->OnEvent(Event);
    }

    TraceStatus Fail(TraceStatus status, std::string& error, const std::string& text) {
        error = text;
        return status;
    }

    void ChooseVersion(const BapMessage& m);
    TraceStatus ResolveFilter(std::string& error);
    TraceStatus Configure(const TraceSettings& settings, std::string& error);
};

// Splits at each bar and reads groups of five fields after the first two, the LSG id first in
// each. "BapVersionFilter|1|5|3|1|2|0|" has 5 in fields[2]; the next group would start at index 7,
// where no full group is left, so the result is {5}. Ids that are no number or above MaxLsgId are
// skipped.
std::vector<uint32_t> VersionFilterLsgs(const std::string& text) {
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == '|')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    std::vector<uint32_t> lsgs;
    for (size_t i = 2; i + 4 < fields.size(); i += 5) {
        uint64_t id = 0;
        if (ParseNumber(fields[i], id) && id <= MaxLsgId) lsgs.push_back(static_cast<uint32_t>(id));
    }
    return lsgs;
}

static std::string VersionText(uint32_t pvMajor, uint32_t pvMinor, uint32_t dfMajor, uint32_t dfMinor) {
    return "PV " + std::to_string(pvMajor) + "." + std::to_string(pvMinor) + " DF " + std::to_string(dfMajor) + "." +
           std::to_string(dfMinor);
}

// The unit's BAP_Config Status names the versions it speaks; show the loaded LSG version that matches.
void TraceRun::Impl::ChooseVersion(const BapMessage& m) {
    const uint32_t id = m.Header.Lsg;
    // The pointers visible, match and known point into this list, so it must stay unchanged until
    // the text is done.
    std::vector<LsgInfo> versions = Db->LsgVersions();
    const LsgInfo* visible = nullptr;
    const LsgInfo* match = nullptr;
    const LsgInfo* known = nullptr;
    std::string label;
    // The versions are read from bytes 0, 1, 4 and 5, so six bytes are the minimum. A shorter
    // payload changes nothing, and is noted only if the LSG is loaded.
    if (m.Length < 6) {
        for (const LsgInfo& lsg : versions)
            if (lsg.Id == id) label = LsgLabel(lsg);
        if (label.empty()) return;
        Event.VersionChoice = "LSG " + label + ": BAP_Config Status of " + std::to_string(m.Length) +
                              " bytes names no version; the version in effect stays";
        Notes.push_back(Event.VersionChoice);
        return;
    }
    const uint32_t pvMajor = m.Data[0], pvMinor = m.Data[1], dfMajor = m.Data[4], dfMinor = m.Data[5];
    for (const LsgInfo& lsg : versions) {
        if (lsg.Id != id) continue;
        known = &lsg;
        if (lsg.Visible) visible = &lsg;
        if (lsg.PVMajor == pvMajor && lsg.PVMinor == pvMinor && lsg.DFMajor == dfMajor && lsg.DFMinor == dfMinor)
            match = &lsg;
    }
    if (!known) return;
    // Without a visible version the last loaded one lends its name to the text.
    const LsgInfo& shown = visible ? *visible : *known;
    const std::string unit = VersionText(pvMajor, pvMinor, dfMajor, dfMinor);
    const std::string inEffect = visible ? VersionText(visible->PVMajor, visible->PVMinor, visible->DFMajor,
                                                       visible->DFMinor)
                                         : std::string("none");
    std::string& text = Event.VersionChoice;
    text = "LSG " + LsgLabel(shown) + ": the unit speaks " + unit;
    // A version fixed in the settings wins over the unit's, even if a matching one is loaded.
    bool fixed = false;
    for (uint32_t lsg : Settings.FixedVersions) fixed = fixed || lsg == id;
    if (fixed) {
        text += "; the version filter keeps " + inEffect;
    } else if (!match) {
        text += ", which is not loaded; " + inEffect + " stays";
    } else if (match == visible) {
        text += ", the version in effect";
    } else {
        // Every visible LSG is named, so that the filter changes this one only.
        std::string filter = "BapVersionFilter|1|";
        const LsgInfo chosen = *match;
        for (const LsgInfo& lsg : Db->VisibleLsgs()) {
            if (lsg.Id == id) continue;
            // Each group is id, PV major, PV minor, DF major, DF minor: LSG 5 with PV 3.1 DF 2.0
            // adds "5|3|1|2|0|".
            for (uint32_t n : {lsg.Id, lsg.PVMajor, lsg.PVMinor, lsg.DFMajor, lsg.DFMinor})
                filter += std::to_string(static_cast<int32_t>(n)) + "|";
        }
        // The chosen version goes last, in the same form. The cast to signed writes 0xFFFFFFFF as
        // -1.
        for (uint32_t n : {chosen.Id, chosen.PVMajor, chosen.PVMinor, chosen.DFMajor, chosen.DFMinor})
            filter += std::to_string(static_cast<int32_t>(n)) + "|";
        if (!Db->ApplyVersionFilter(filter)) {
            text += "; the version filter could not be changed, " + inEffect + " stays";
        } else {
            text += ": decoding with it from here on (was " + inEffect + ")";
            // The map's message ids are resolved again and the catalog is rebuilt for the new
            // version. Refresh frees the old plans, and the NoCatalog flags are copied from the
            // new catalog afterwards.
            if (Map) Db->Network()->ResolveMessageIds(Map.get());
            if (Catalog) {
                Catalog->Refresh(*Db, Settings.Plans);
                for (uint32_t lsg = 0; lsg < 64; ++lsg) NoCatalog[lsg] = Catalog->NoCatalog(lsg);
            }
            // The old decoder's messages and stored reasons belong to the former version.
            // Event.Msg is still null here, as OnMessage decodes later, so the event does not
            // point to a message destroyed with it.
            if (Decoder) Decoder.reset(new TraceDecoder(Db, Catalog.get(), Settings.Flags, Settings.MaxParams));
        }
    }
    Notes.push_back(text);
}

// Goes from LSG to function to OpCode, since a name can only be looked up inside the level above.
// It takes labels and notes from the catalog, so Configure calls it last. A failure leaves the
// levels already resolved in Filter.
TraceStatus TraceRun::Impl::ResolveFilter(std::string& error) {
    const std::string lsgOption = Name("--lsg", "lsg"), fctOption = Name("--fct", "fct"), opOption = Name("--op", "op");
    auto notNumber = [&](const std::string& option, const std::string& text, uint64_t limit) {
        // The module names a number out of range as given, as its other calls do.
        if (!Settings.CommandSpelling && LooksNumeric(text))
            return Fail(TraceStatus::BadValue, error,
                        std::string(option == "lsg" ? "LSG " : option == "fct" ? "function " : "OpCode ") + text +
                            " is out of range 0-" + std::to_string(limit));
        return Fail(TraceStatus::BadValue, error,
                    option + " '" + text + "' is not a number from 0 to " + std::to_string(limit) +
                        " (names need a description, and " + fctOption + " and " + opOption + " names need " +
                        lsgOption + " and " + fctOption + ")");
    };
    uint64_t n = 0;
    // Numbers are taken as they are (a log may carry LSGs and functions the description lacks); names
    // need the description and the level above.
    if (!Settings.Lsg.empty()) {
        if (IsNumber(Settings.Lsg, MaxLsgId, n)) {
            Filter.Lsg = static_cast<int>(n);
        } else if (!Db || LooksNumeric(Settings.Lsg)) {
            return notNumber(lsgOption, Settings.Lsg, MaxLsgId);
        } else {
            std::vector<LsgInfo> lsgs = Db->VisibleLsgs();
            std::vector<Choice> choices, candidates;
            for (const LsgInfo& lsg : lsgs) choices.push_back({lsg.Id, lsg.Name});
            uint32_t id = 0;
            switch (MatchName(Settings.Lsg, choices, MaxLsgId, id, candidates)) {
                case NameMatch::Found:
                    Filter.Lsg = static_cast<int>(id);
                    break;
                case NameMatch::Ambiguous:
                    return Fail(TraceStatus::Failed, error,
                                "LSG '" + Settings.Lsg + "' is ambiguous: " + ChoiceList(candidates, true));
                default:
                    // Only visible LSGs were offered, so a name known from a hidden version gets
                    // its own text instead of "unknown".
                    for (const LsgInfo& lsg : Db->LsgVersions())
                        if (!lsg.Visible && SameIgnoringCase(lsg.Name, Settings.Lsg))
                            return Fail(TraceStatus::Failed, error,
                                        "LSG '" + Settings.Lsg + "' is hidden by the version filter (" + LsgLabel(lsg) +
                                            ", version " + std::to_string(lsg.PVMajor) + "." +
                                            std::to_string(lsg.PVMinor) + ")");
                    return Fail(TraceStatus::Failed, error,
                                "unknown LSG '" + Settings.Lsg + "'; the LSGs are: " + ChoiceList(choices, true));
            }
        }
        // Noted at once, whether or not such a message turns up, and marked so that OnMessage does
        // not repeat it.
        if (Catalog && Catalog->NoCatalog(static_cast<uint32_t>(Filter.Lsg))) {
            NotedNoCatalog[Filter.Lsg] = true;
            Notes.push_back("LSG " + Catalog->LsgLabel(static_cast<uint32_t>(Filter.Lsg)) +
                            " has no function catalog loaded: its messages are not decoded");
        }
    }
    // Kept for the OpCode lookup below, which loads them itself when the function was given as a
    // number.
    std::vector<FctInfo> functions;
    if (!Settings.Fct.empty()) {
        if (IsNumber(Settings.Fct, MaxFctId, n)) {
            Filter.Fct = static_cast<int>(n);
        } else if (!Db || Filter.Lsg < 0 || LooksNumeric(Settings.Fct)) {
            return notNumber(fctOption, Settings.Fct, MaxFctId);
        } else {
            functions = Db->Functions(static_cast<uint32_t>(Filter.Lsg));
            std::vector<Choice> choices, candidates;
            for (const FctInfo& f : functions) choices.push_back({f.Id, f.Name});
            std::string where = Catalog ? Catalog->LsgLabel(static_cast<uint32_t>(Filter.Lsg)) : "";
            if (where.empty()) where = std::to_string(Filter.Lsg);
            uint32_t id = 0;
            switch (MatchName(Settings.Fct, choices, MaxFctId, id, candidates)) {
                case NameMatch::Found:
                    Filter.Fct = static_cast<int>(id);
                    break;
                case NameMatch::Ambiguous:
                    return Fail(TraceStatus::Failed, error,
                                "function '" + Settings.Fct + "' is ambiguous in LSG " + where + ": " +
                                    ChoiceList(candidates, false));
                default:
                    return Fail(TraceStatus::Failed, error,
                                "unknown function '" + Settings.Fct + "' in LSG " + where +
                                    "; its functions are: " + ChoiceList(choices, false));
            }
        }
    }
    if (!Settings.Op.empty()) {
        if (IsNumber(Settings.Op, MaxOpCode, n)) {
            Filter.Op = static_cast<int>(n);
        } else if (!Db || Filter.Lsg < 0 || Filter.Fct < 0 || LooksNumeric(Settings.Op)) {
            return notNumber(opOption, Settings.Op, MaxOpCode);
        } else {
            if (functions.empty()) functions = Db->Functions(static_cast<uint32_t>(Filter.Lsg));
            std::vector<Choice> choices, candidates;
            // Stays the number when the description lacks the function; there are then no choices
            // to match either.
            std::string fctName = std::to_string(Filter.Fct);
            for (const FctInfo& f : functions)
                if (f.Id == static_cast<uint32_t>(Filter.Fct)) {
                    fctName = f.Name;
                    for (const OpInfo& op : f.Ops) choices.push_back({op.OpCode, op.Name});
                }
            std::string lsg = Catalog ? Catalog->LsgLabel(static_cast<uint32_t>(Filter.Lsg)) : "";
            if (lsg.empty()) lsg = std::to_string(Filter.Lsg);
            const std::string where = "function " + fctName + " of LSG " + lsg;
            uint32_t id = 0;
            switch (MatchName(Settings.Op, choices, MaxOpCode, id, candidates)) {
                case NameMatch::Found:
                    Filter.Op = static_cast<int>(id);
                    break;
                case NameMatch::Ambiguous:
                    return Fail(TraceStatus::Failed, error,
                                "OpCode '" + Settings.Op + "' is ambiguous in " + where + ": " +
                                    ChoiceList(candidates, false));
                default:
                    return Fail(TraceStatus::Failed, error,
                                "unknown OpCode '" + Settings.Op + "' in " + where +
                                    "; its OpCodes are: " + ChoiceList(choices, false));
            }
        }
    }
    return TraceStatus::Ok;
}

// Checks the settings, then builds the catalog and decoder, the id selection and map, and last the
// header filter, which needs the catalog. The first failure returns with error set, and what was
// built before it stays.
TraceStatus TraceRun::Impl::Configure(const TraceSettings& settings, std::string& error) {
    Settings = settings;
    // Written as a negated condition, so that NaN and infinity fail as well as negative values.
    if (!(std::isfinite(Settings.Timeout) && Settings.Timeout >= 0 && Settings.Timeout <= 1e9))
        return Fail(TraceStatus::BadValue, error,
                    Name("--timeout", "timeout") + " " + NumberText(Settings.Timeout) +
                        ": give the seconds of silence that end a transfer, 0 to 1e9 (0: never)");
    // Infinite bounds are accepted, and so is a window of one instant, with Start equal to Stop.
    // NaN is tested on its own, since an ordering comparison with it is false.
    if (std::isnan(Settings.Start) || std::isnan(Settings.Stop) || Settings.Start > Settings.Stop)
        return Fail(TraceStatus::BadValue, error,
                    Name("--start", "start") + " and " + Name("--stop", "stop") +
                        " need times in seconds, the start not after the stop");
    if (Settings.MaxParams < 1 || Settings.MaxParams > 0x7FFFFFFFu)
        return Fail(TraceStatus::BadValue, error, Name("--max", "max_params") + " takes 1 to 2147483647");
    // Without a description there is neither catalog nor decoder: events then go out undecoded,
    // with Msg null.
    if (Db) {
        Catalog.reset(new TraceCatalog(*Db, Settings.Plans));
        for (uint32_t lsg = 0; lsg < 64; ++lsg) NoCatalog[lsg] = Catalog->NoCatalog(lsg);
        if (Settings.Decode) Decoder.reset(new TraceDecoder(Db, Catalog.get(), Settings.Flags, Settings.MaxParams));
    }

    CanIdSelection ids;
    bool haveIds = false;
    // The id text takes precedence; the list is used only without it.
    if (Settings.HaveIds) {
        std::string text;
        if (!CanIdSelection::Parse(Settings.IdsText, ids, text))
            return Fail(TraceStatus::BadValue, error, Name("--ids", "ids") + ": " + text);
        haveIds = true;
    } else if (Settings.HaveIdList) {
        if (Settings.Ids.empty()) return Fail(TraceStatus::BadValue, error, Name("--ids", "ids") + ": the list is empty");
        for (uint32_t id : Settings.Ids) {
            // CAN ids have at most 29 bits, in the extended format.
            if (id > 0x1FFFFFFF)
                return Fail(TraceStatus::BadValue, error,
                            Name("--ids", "ids") + ": CAN id out of range (0 to 0x1FFFFFFF)");
            ids.Add(id);
        }
        haveIds = true;
    }
    if (!Settings.IdMap.empty()) {
        Map = std::make_shared<CanIdMap>();
        std::string text;
        std::vector<CanLogProblem> problems;
        if (!Map->Load(Settings.IdMap, text, problems)) return Fail(TraceStatus::FileError, error, text);  // names the file
        MapProblems = std::move(problems);
        if (Map->Empty())
            return Fail(TraceStatus::Failed, error,
                        Settings.IdMap + ": the id map has no entries (lines 'NAME ID'" +
                            (MapProblems.empty() ? std::string(")") : std::string("; every line was skipped)")));
        if (Db) {
            Db->Network()->ResolveMessageIds(Map.get());
            // The extended LSG ids of the map's CAN ids, asked once: nothing asks the description while
            // frames are read.
            IManager* manager = Db->Manager();
            for (const auto& entry : Map->Entries()) {
                uint32_t ext = 0;
                // Several names may share a CAN id; one question is enough, as a refusal is
                // remembered as -1 too.
                if (ExtLsgs.count(entry.second)) continue;
                ExtLsgs[entry.second] =
                    manager->GetExtLsgIdOfMessage(NetworkKindBap, 0, entry.second, &ext) ? static_cast<int>(ext) : -1;
            }
            // Drops the -1 entries. If none is left, Origin sees an empty map and skips the lookup
            // for each message.
            for (auto it = ExtLsgs.begin(); it != ExtLsgs.end();)
                it = it->second < 0 ? ExtLsgs.erase(it) : std::next(it);
        }
    }
    std::string note;
    // Null stands for a source that was not given; ChooseIds settles which ids count and may leave
    // a note.
    Reassembler.SetSelection(ChooseIds(haveIds ? &ids : nullptr, Map ? Map.get() : nullptr, note));
    if (!note.empty()) Notes.push_back(note);
    Reassembler.SetTimeout(Settings.Timeout);
    TraceStatus status = ResolveFilter(error);
    if (status != TraceStatus::Ok) return status;
    Configured = true;
    return TraceStatus::Ok;
}

TraceRun::TraceRun(Database* db) : Self(new Impl(db)) {}
TraceRun::~TraceRun() = default;

TraceStatus TraceRun::Configure(const TraceSettings& settings, std::string& error) {
    return Self->Configure(settings, error);
}
const std::vector<std::string>& TraceRun::Notes() const { return Self->Notes; }
const std::vector<CanLogProblem>& TraceRun::IdMapProblems() const { return Self->MapProblems; }
std::shared_ptr<CanIdMap> TraceRun::IdMap() const { return Self->Map; }

bool TraceRun::OpenFile(const std::string& path, CanLogFormat format, std::string& error) {
    std::unique_ptr<CanLogReader> reader = CanLogReader::OpenFile(path, format, error);
    // A failed open keeps the reader set before.
    if (!reader) return false;
    Self->Reader = std::move(reader);
    return true;
}
void TraceRun::UseReader(std::unique_ptr<CanLogReader> reader) { Self->Reader = std::move(reader); }
CanLogReader* TraceRun::Reader() const { return Self->Reader.get(); }

// Numbers are given out from 0 in the order the names first appear: "can0" then "can1" get 0 and
// 1, and "can0" again gets 0. A name over 64 characters is refused and bus is left as it was.
bool TraceRun::BusOf(const std::string& name, uint32_t& bus) {
    if (name.size() > MaxBusName) return false;
    auto found = Self->PushedBusNumbers.find(name);
    if (found != Self->PushedBusNumbers.end()) {
        bus = found->second;
        return true;
    }
    bus = static_cast<uint32_t>(Self->PushedBuses.size());
    Self->PushedBuses.push_back(name);
    Self->PushedBusNumbers.emplace(name, bus);
    return true;
}

// Handles up to maxFrames frames, so a caller can work in portions: true means call again, false
// that the run has ended and OnEnd was sent. With maxFrames 0 nothing is read and a run not yet
// ended answers true.
bool TraceRun::Read(TraceSink& sink, size_t maxFrames) {
    if (Self->Ended) return false;
    CanFrame frame;
    for (size_t n = 0; n < maxFrames; ++n) {
        if (!Self->Reader || !Self->Reader->Next(frame)) {
            Finish(sink);
            return false;
        }
        Push(frame, sink);
        if (Self->Past) {
            Finish(sink);
            return false;
        }
    }
    return true;
}

// A frame later than Stop is not passed on and only sets Past. A caller that pushes frames itself
// checks PastWindow and calls Finish; Read does both. Frames without a time go through.
void TraceRun::Push(const CanFrame& frame, TraceSink& sink) {
    if (frame.HasTime && frame.Time > Self->Settings.Stop) {
        Self->Past = true;
        return;
    }
    // The reassembler calls OnMessage and OnBreak from inside Push, so the sink has to be set
    // first.
    Self->Current = &sink;
    Self->Reassembler.Push(frame);
}

// The sink is set first for events the reassembler may still deliver while it finishes, and the
// counts are read after that. Ended makes a second call do nothing, so OnEnd comes once.
void TraceRun::Finish(TraceSink& sink) {
    if (Self->Ended) return;
    Self->Current = &sink;
    Self->Reassembler.Finish();
    Self->Ended = true;
    sink.OnEnd(Stats());
}

bool TraceRun::PastWindow() const { return Self->Past; }

const std::string& TraceRun::ReadError() const {
    static const std::string none;
    return Self->Reader ? Self->Reader->ReadError() : none;
}

const TraceStats& TraceRun::Stats() const {
    // Taken afresh on each call; a reference returned earlier shows the new counts too.
    Self->Stats.Transport = Self->Reassembler.Stats();
    Self->Stats.SkippedLines = Self->Reader ? Self->Reader->ProblemCount() : 0;
    return Self->Stats;
}

const std::string& TraceRun::BusName(uint32_t bus) const { return Self->BusName(bus); }
Database* TraceRun::Db() const { return Self->Db; }
const TraceCatalog* TraceRun::Catalog() const { return Self->Catalog.get(); }
const TraceSettings& TraceRun::Settings() const { return Self->Settings; }

}  // namespace Ext
}  // namespace BapDb
