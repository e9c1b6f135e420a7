// The traffic check over synthetic conversations: payloads made with the encoder, frames with the frame
// builder, pushed through a trace run. Each fault is found, and the same conversation without it gives
// no finding; answers late, on another channel, from a unit on another interface; version choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "bapdb-ext/Check.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/Trace.h"
#include "support/TestFiles.h"

namespace {

using namespace BapDb;
using namespace BapDb::Ext;
using BapDb::Test::ScratchDir;

const std::string Examples = BAPDB_EXAMPLES_DIR;
// The requests to the audio unit go out on Req, and the unit itself sends on Rsp.
constexpr uint32_t Req = 0x67C, Rsp = 0x66C;
constexpr uint8_t Audio = 0x31;
// The numbers as they stand in the three OpCode bits of a BAP header.
constexpr uint8_t Set = 0, Get = 1, Heartbeat = 3, Status = 4, StatusAck = 5, Error = 7;

// One message of a conversation: values to encode (NAME=VALUE, ';' between them), or raw bytes.
struct Say {
    // In seconds; all frames of a segmented message get this same time.
    double T;
    uint32_t Id;
    uint8_t Lsg, Fct, Op;
    std::string Values;
    std::vector<uint8_t> Bytes = {};
    // Chooses Bytes over Values. It must be set even for an empty payload, since an empty Bytes
    // alone would send Values through the encoder. Messages the encoder could not make, such as
    // one for an unknown function, need it too.
    bool Raw = false;
    std::string Bus = "can0";
    int Channel = -1;  // >= 0: a segmented transfer on that channel
};

// Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Changes the first match only, and returns the text unchanged if there is none.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Holds a database with the example audio description and runs conversations through the check.
// Each test gets a fresh fixture, so what one test does to Db does not reach the next.
class TrafficCheckTest : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp keeps the test body from running on a half loaded database.
    void SetUp() override {
        for (const char* name : {"Audio_Config.xml", "Audio_LCU.xml"}) Scratch.Copy(Examples + "/trace/" + name, name);
        ASSERT_TRUE(Db.AddSwConfig(Scratch.Path("Audio_Config.xml")).Ok());
        ASSERT_TRUE(Db.AddFunctionCatalog(Scratch.Path("Audio_LCU.xml")).Ok());
    }

    // A second version of the audio LSG, 3.0/3.2, beside the bundled 3.0/3.1.
    void LoadSecondVersion(Database& db) {
        std::string config = ReadFile(Scratch.Path("Audio_Config.xml"));
        // The block is taken with its indentation and its closing tag, whose 12 characters the +
        // 12 adds.
        const size_t begin = config.find("    <LsgConfig>"), end = config.find("</LsgConfig>") + 12;
        // Replace works on the copied block, so the original entry keeps its DFMinor of 1.
        std::string second = Replace(config.substr(begin, end - begin), "DFMinor=\"1\"", "DFMinor=\"2\"");
        // Both versions of the LSG now stand in one configuration, while their catalogs stay two
        // files.
        config.insert(end, "\n" + second);
        std::string catalog = ReadFile(Scratch.Path("Audio_LCU.xml"));
        // The copied catalog's first range of 1 to 1 becomes 2 to 2, so that it fits the second
        // entry and not the first.
        catalog = Replace(catalog, "<RangeMin>1</RangeMin><RangeMax>1</RangeMax>", "<RangeMin>2</RangeMin><RangeMax>2</RangeMax>");
        Scratch.Write("Two_Config.xml", config);
        Scratch.Write("Audio32_LCU.xml", catalog);
        ASSERT_TRUE(db.AddSwConfig(Scratch.Path("Two_Config.xml")).Ok());
        ASSERT_TRUE(db.AddFunctionCatalog(Scratch.Path("Audio_LCU.xml")).Ok());
        ASSERT_TRUE(db.AddFunctionCatalog(Scratch.Path("Audio32_LCU.xml")).Ok());
    }

    // Plays a conversation through a new run and a new check and returns the findings. Without db
    // it uses the fixture's database. Messages are pushed in the order given, without sorting, so
    // talk must already be in the order of time the test wants.
    std::vector<CheckFinding> Check(const std::vector<Say>& talk, CheckSettings settings = CheckSettings(),
                                    Database* db = nullptr, TraceSettings trace = TraceSettings()) {
        if (!db) db = &Db;
        // These three replace whatever the caller set. AutoVersion and FixedVersions are left
        // alone, so a test can pass them in.
        trace.HaveIds = true;
        trace.IdsText = "all";
        trace.Flags = CheckFlags;
        TraceRun run(db);
        std::string error;
        EXPECT_EQ(run.Configure(trace, error), TraceStatus::Ok) << error;
        TrafficCheck check(db, settings);
        for (const Say& say : talk) {
            // Replaced below by the encoder's output unless Raw is set.
            std::vector<uint8_t> payload = say.Bytes;
            if (!say.Raw) {
                EncodeValues values;
                std::stringstream assignments(say.Values);
                for (std::string a; std::getline(assignments, a, ';');) {
                    if (a.empty()) continue;
                    // Splits at the first '=', so a value may hold further ones. Commas are free
                    // for lists such as FunctionList=[2,3,4,14], because ';' parts the
                    // assignments.
                    EXPECT_TRUE(values.Assign(a.substr(0, a.find('=')), a.substr(a.find('=') + 1), error)) << error;
                }
                // Uses the database under test, so the function and its parameters must be
                // described in it.
                EncodeResult encoded = db->Encode(say.Lsg, say.Fct, say.Op, values);
                EXPECT_TRUE(encoded.Ok) << encoded.Message();
                payload = encoded.Data;
            }
            BapHeader h;
            h.Lsg = say.Lsg;
            h.Fct = say.Fct;
            h.OpCode = say.Op;
            BapFrameOptions options;
            options.CanId = say.Id;
            // -1 stands for an unsegmented message; its channel of 0 just fills the field.
            options.Channel = say.Channel < 0 ? 0 : say.Channel;
            options.Segmented = say.Channel >= 0;
            std::vector<CanFrame> frames;
            EXPECT_TRUE(BuildBapFrames(h, payload.data(), payload.size(), options, frames, error)) << error;
            // Frames carry a bus number, not a name. The run hands out the number, so a name must
            // be looked up in the same run that gets the frames.
            uint32_t bus = 0;
            EXPECT_TRUE(run.BusOf(say.Bus, bus));
            for (CanFrame& f : frames) {
                f.Time = say.T;
                f.HasTime = true;
                f.Bus = bus;
                run.Push(f, check);
            }
        }
        // Must follow the last frame: transfers still open and heartbeats missing up to the end of
        // the trace are found here.
        run.Finish(check);
        Notes = run.Notes();
        return check.Findings();
    }

    ScratchDir Scratch;
    Database Db;
    std::vector<std::string> Notes;
};

// Joins the findings for the message of a failed expectation.
std::string Describe(const std::vector<CheckFinding>& findings) {
    std::string out;
    for (const CheckFinding& f : findings) AppendFindingText(out, f);
    return out;
}

// The unit's HeartbeatTime of 1 s, and its own heartbeats until 3 s.
std::vector<Say> WithHeartbeatTime(std::vector<Say> talk) {
    // Function 4 would itself be missed if it fell silent, so it gets heartbeats of its own at
    // 1.4, 2.8 and 3.0 s. No gap is over 1.4 s, under the limit of 1.5 s, which leaves the
    // functions in talk as the only possible fault. The last one also carries the trace on to 3 s.
    std::vector<Say> out = {{0.0, Rsp, Audio, 4, Status, "Interval=1"}};
    for (Say& say : talk) out.push_back(say);
    for (double t : {1.4, 2.8, 3.0}) out.push_back({t, Rsp, Audio, 4, Heartbeat, "Interval=1"});
    // Puts the added heartbeats among the messages of talk. The sort is stable, so messages of the
    // same time keep their order: at 3.0 s the one from talk comes first.
    std::stable_sort(out.begin(), out.end(), [](const Say& a, const Say& b) { return a.T < b.T; });
    return out;
}

// Each row: a conversation with one fault, the kind and a part of the text found, and the same
// conversation mended, which gives no finding.
struct Row {
    // Text need only occur somewhere in the finding, but the faulty conversation must give exactly
    // one finding.
    const char* Name;
    std::vector<Say> Faulty;
    CheckKind Kind;
    CheckSeverity Severity;
    const char* Text;
    std::vector<Say> Mended;
};

TEST_F(TrafficCheckTest, FindsEachFaultAndNothingWithoutIt) {
    const Say getVolume{0.0, Req, Audio, 14, Get, ""};
    const Say later{3.0, Rsp, Audio, 15, Status, "State=Off"};  // time goes on past the answer timeout
    // A late answer, 1.6 s after the Get, gives one finding, not a second one for the missing
    // answer. A Status ends a silence as a heartbeat does: the mended row has one at 2.0 s between
    // heartbeats at 1.0 and 3.0 s. In the raw FunctionList the top bit of the first byte is
    // function 0, so 0x38 announces 2, 3 and 4, and 0x80 in the sixth byte announces 5 * 8 = 40.
    // BAP_Config's last two bytes are the DF version, here 3.2 against 3.1.
    const std::vector<Row> rows = {
        {"unanswered", {getVolume, later}, CheckKind::Unanswered, CheckSeverity::Error,
         "Get of Volume (14) got no answer within 1 s",
         {getVolume, {0.3, Rsp, Audio, 14, Status, "Level=12"}, later}},
        {"late answer", {getVolume, {1.6, Rsp, Audio, 14, Status, "Level=12"}}, CheckKind::Unanswered,
         CheckSeverity::Error, "Status came late, after 1.6 s",
         {getVolume, {0.9, Rsp, Audio, 14, Status, "Level=12"}}},
        {"answer of a unit on another interface", {getVolume, {0.2, Rsp, Audio, 14, Status, "Level=12", {}, false, "can1"}, later},
         CheckKind::Unanswered, CheckSeverity::Error, "got no answer",
         {getVolume, {0.2, Rsp, Audio, 14, Status, "Level=12", {}, false, "can0", 2}, later}},
        {"error", {getVolume, {0.1, Rsp, Audio, 14, Error, "", {0x41}, true}}, CheckKind::Error, CheckSeverity::Error,
         "Error of Volume (14): error code 0x41", {getVolume, {0.1, Rsp, Audio, 14, Status, "Level=1"}}},
        {"heartbeat stops",
         WithHeartbeatTime({{0.1, Rsp, Audio, 14, Heartbeat, "Level=3"}, {1.0, Rsp, Audio, 14, Heartbeat, "Level=3"},
                            {3.0, Rsp, Audio, 14, Heartbeat, "Level=3"}}),
         CheckKind::Heartbeat, CheckSeverity::Warning, "for 2 s (limit 1.5 s: heartbeat time 1 s x 1.5)",
         WithHeartbeatTime({{0.1, Rsp, Audio, 14, Heartbeat, "Level=3"}, {1.0, Rsp, Audio, 14, Heartbeat, "Level=3"},
                            {2.0, Rsp, Audio, 14, Status, "Level=4"}, {3.0, Rsp, Audio, 14, Heartbeat, "Level=3"}})},
        {"heartbeat stops before the end",
         WithHeartbeatTime({{0.1, Rsp, Audio, 15, Heartbeat, "State=On"}}), CheckKind::Heartbeat,
         CheckSeverity::Warning, "no HeartbeatStatus or Status of Mute (15) for the last 2.9 s",
         WithHeartbeatTime({{0.1, Rsp, Audio, 15, Heartbeat, "State=On"}, {1.5, Rsp, Audio, 15, Heartbeat, "State=On"},
                            {2.8, Rsp, Audio, 15, Heartbeat, "State=On"}})},
        {"version", {{0.0, Rsp, Audio, 2, Status, "", {3, 0, 1, 2, 3, 2}, true}}, CheckKind::Version,
         CheckSeverity::Error, "the unit speaks PV 3.0 DF 3.2, the description shows PV 3.0 DF 3.1 (loaded: PV 3.0 DF 3.1)",
         {{0.0, Rsp, Audio, 2, Status, "", {3, 0, 1, 2, 3, 1}, true}}},
        {"used, not announced",
         {{0.0, Rsp, Audio, 3, Status, "FunctionList=[2,3,4,14]"}, {0.5, Rsp, Audio, 15, Status, "State=On"}},
         CheckKind::FunctionList, CheckSeverity::Warning, "Mute (15) is used, but the FunctionList",
         {{0.0, Rsp, Audio, 3, Status, "FunctionList=[2,3,4,14,15]"}, {0.5, Rsp, Audio, 15, Status, "State=On"}}},
        {"announced, not described", {{0.0, Rsp, Audio, 3, Status, "", {0x38, 0, 0, 0, 0, 0x80, 0, 0}, true}},
         CheckKind::FunctionList, CheckSeverity::Warning, "lacks: 40",
         {{0.0, Rsp, Audio, 3, Status, "", {0x38, 0, 0, 0, 0, 0, 0, 0}, true}}},
        {"OpCode not carried", {{0.0, Rsp, Audio, 14, StatusAck, "", {1}, true}}, CheckKind::Opcode,
         CheckSeverity::Warning, "OpCode 5 is not carried by Volume (14)", {{0.0, Rsp, Audio, 14, Status, "", {1}, true}}},
        {"function not described", {{0.0, Rsp, Audio, 40, Status, "", {1}, true}}, CheckKind::Opcode,
         CheckSeverity::Warning, "has no function 40", {{0.0, Rsp, Audio, 15, Status, "", {1}, true}}},
        {"LSG not described", {{0.0, 0x76C, 0x20, 14, Status, "", {1}, true}}, CheckKind::Opcode, CheckSeverity::Warning,
         "LSG 0x20 is not in the description", {{0.0, Rsp, Audio, 14, Status, "", {1}, true}}},
        {"bytes left over", {{0.0, Rsp, Audio, 14, Status, "", {1, 2}, true}}, CheckKind::Length,
         CheckSeverity::Warning, "1 bytes left over", {{0.0, Rsp, Audio, 14, Status, "", {1}, true}}},
        {"payload ends before a parameter", {{0.0, Rsp, Audio, 14, Status, "", {}, true}}, CheckKind::Length,
         CheckSeverity::Warning, "too short: the payload ends before Level",
         {{0.0, Rsp, Audio, 14, Status, "", {7}, true}}},
        {"parameter cut", {{0.0, Rsp, Audio, 21, Status, "", {0x05, 'A', 'B'}, true, "can0", 0}}, CheckKind::Length,
         CheckSeverity::Warning, "too short", {{0.0, Rsp, Audio, 21, Status, "Name=AB", {}, false, "can0", 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::vector<CheckFinding> found = Check(row.Faulty);
        // ASSERT rather than EXPECT, since found[0] is read next.
        ASSERT_EQ(found.size(), 1u) << Describe(found);
        EXPECT_EQ(found[0].Kind, row.Kind);
        EXPECT_EQ(found[0].Severity, row.Severity);
        EXPECT_NE(found[0].Text.find(row.Text), std::string::npos) << found[0].Text;
        // The mended conversation runs on the same database, so neither run may leave anything
        // behind that changes the next.
        EXPECT_TRUE(Check(row.Mended).empty()) << Describe(Check(row.Mended));
    }
}

TEST_F(TrafficCheckTest, ABrokenTransferIsATransportError) {
    // Set up by hand, because Check sends complete messages and this transfer has to stay open.
    TraceRun run(&Db);
    TraceSettings s;
    s.HaveIds = true;
    s.IdsText = "all";
    std::string error;
    ASSERT_EQ(run.Configure(s, error), TraceStatus::Ok);
    TrafficCheck check(&Db, CheckSettings());
    CanFrame start;
    start.HasTime = true;
    start.Id = Rsp;
    start.Length = 8;
    // 0x80 0x20 starts a segmented transfer on channel 0 with length 0x020 = 32. The header 0x4C55
    // splits into OpCode 4, LSG 0x31 and function 0x15 = 21, the values expected in the JSON
    // below.
    const uint8_t bytes[] = {0x80, 0x20, 0x4C, 0x55, 1, 2, 3, 4};  // 32 bytes announced, 4 sent
    std::copy(bytes, bytes + 8, start.Data);
    run.Push(start, check);
    // No frame follows, so it is the end of the trace that breaks the transfer, as the finding's
    // truncated-at-end says.
    run.Finish(check);
    ASSERT_EQ(check.Findings().size(), 1u);
    const CheckFinding& f = check.Findings()[0];
    EXPECT_EQ(f.Kind, CheckKind::Transport);
    EXPECT_EQ(f.Severity, CheckSeverity::Error);
    EXPECT_EQ(f.Text, "broken transfer: truncated-at-end, 4 of 32 bytes");
    std::string json;
    AppendFindingJson(json, f);
    // The id 0x66C is written in decimal as 1644. The bus is "-" as no interface was named, and
    // the frame range [1,1] counts frames from 1.
    EXPECT_EQ(json,
              "{\"t\":0,\"bus\":\"-\",\"id\":1644,\"ch\":0,\"lsg\":49,\"fct\":21,\"op\":4,\"kind\":\"transport\","
              "\"severity\":\"error\",\"text\":\"broken transfer: truncated-at-end, 4 of 32 bytes\",\"frames\":[[1,1]]}");
}

TEST_F(TrafficCheckTest, RequestsRepeatedOrOpenAtTheEnd) {
    // Two Gets, one answer in time for both; a Get the log ends right after is not judged.
    std::vector<CheckFinding> found =
        Check({{0.0, Req, Audio, 14, Get, ""}, {0.5, Req, Audio, 14, Get, ""}, {0.7, Rsp, Audio, 14, Status, "Level=2"},
               {5.0, Req, Audio, 15, Get, ""}});
    // The answer at 0.7 s is 0.7 s after the first Get and 0.2 s after the second, both within the
    // second allowed.
    EXPECT_TRUE(found.empty()) << Describe(found);
    // BAP_Config's Reset comes from the unit: no request.
    found = Check({{0.0, Rsp, Audio, 2, 0, "", {3, 0, 1, 2, 3, 1}, true}, {4.0, Rsp, Audio, 15, Status, "State=On"}});
    // The Status at 4.0 s takes the trace well past the timeout, so a Reset mistaken for a request
    // would show up as unanswered.
    EXPECT_TRUE(found.empty()) << Describe(found);
}

TEST_F(TrafficCheckTest, HeartbeatTimeFromTheSettingWhenTheTrafficHasNone) {
    const std::vector<Say> talk = {{0.0, Rsp, Audio, 14, Heartbeat, "Level=3"}, {5.0, Rsp, Audio, 14, Heartbeat, "Level=3"}};
    // With neither a HeartbeatTime in the traffic nor a setting there is no limit, and even 5 s of
    // silence passes.
    EXPECT_TRUE(Check(talk).empty());
    CheckSettings s;
    // The limit becomes 2 s x 1.5 = 3 s, and the gap of 5 s exceeds it.
    s.Heartbeat = 2;
    std::vector<CheckFinding> found = Check(talk, s);
    ASSERT_EQ(found.size(), 1u) << Describe(found);
    EXPECT_NE(found[0].Text.find("limit 3 s: heartbeat time 2 s"), std::string::npos) << found[0].Text;
    EXPECT_DOUBLE_EQ(found[0].Origin.Time, 3.0);  // when the limit ran out
    // The frames on both sides of the gap; the second is frame 2, counted from 1.
    ASSERT_EQ(found[0].Frames.size(), 2u);
    EXPECT_EQ(found[0].Frames[1].First, 2u);
}

TEST_F(TrafficCheckTest, AutoVersionDecodesWithTheVersionTheUnitSpeaks) {
    Database db;
    LoadSecondVersion(db);
    // Selects LSG 49 (0x31) with PV 3.0 and DF 3.1, so the run starts with the version the unit
    // does not speak.
    ASSERT_TRUE(db.ApplyVersionFilter("BapVersionFilter|1|49|3|0|3|1|"));
    const std::vector<Say> talk = {{0.0, Rsp, Audio, 2, Status, "", {3, 0, 1, 2, 3, 2}, true},
                                   {0.1, Rsp, Audio, 14, Status, "", {1}, true}};
    // Without the choice the unit's version is an error, naming both loaded versions.
    std::vector<CheckFinding> found = Check(talk, CheckSettings(), &db);
    ASSERT_EQ(found.size(), 1u) << Describe(found);
    EXPECT_EQ(found[0].Text,
              "the unit speaks PV 3.0 DF 3.2, the description shows PV 3.0 DF 3.1 (loaded: PV 3.0 DF 3.1, PV 3.0 DF 3.2)");

    CheckSettings settings;
    // The check and the trace each have their own AutoVersion, and both are set: the trace
    // decodes, the check reports.
    settings.AutoVersion = true;
    TraceSettings trace;
    trace.AutoVersion = true;
    found = Check(talk, settings, &db, trace);
    ASSERT_EQ(found.size(), 1u) << Describe(found);
    EXPECT_EQ(found[0].Severity, CheckSeverity::Info);
    EXPECT_EQ(found[0].Text,
              "--auto-version: LSG Audio (0x31): the unit speaks PV 3.0 DF 3.2: decoding with it from here on (was PV "
              "3.0 DF 3.1)");
    // The choice stays in the database after the run, which is why the filter is applied again
    // before the next one.
    for (const LsgInfo& lsg : db.VisibleLsgs()) EXPECT_EQ(lsg.DFMinor, 2u);

    // A filter that names the LSG wins.
    ASSERT_TRUE(db.ApplyVersionFilter("BapVersionFilter|1|49|3|0|3|1|"));
    // The run does not read this from the filter applied to the database; the LSG has to be listed
    // here as well.
    trace.FixedVersions = {Audio};
    found = Check(talk, settings, &db, trace);
    // A note that the filter was kept, then the version error that the automatic choice had
    // replaced.
    ASSERT_EQ(found.size(), 2u) << Describe(found);
    EXPECT_NE(found[0].Text.find("the version filter keeps PV 3.0 DF 3.1"), std::string::npos) << found[0].Text;
    EXPECT_EQ(found[1].Kind, CheckKind::Version);
    EXPECT_EQ(found[1].Severity, CheckSeverity::Error);
}

// Arbitrary bytes on the audio ids (random headers, lengths, channels, times that jump back): the check
// takes everything the core hands it, and its findings stay within one per event or so.
TEST_F(TrafficCheckTest, ArbitraryTrafficIsTakenAsItComes) {
    TraceRun run(&Db);
    TraceSettings s;
    s.HaveIds = true;
    s.IdsText = "0x66C,0x67C";
    s.Flags = CheckFlags;
    s.AutoVersion = true;
    std::string error;
    ASSERT_EQ(run.Configure(s, error), TraceStatus::Ok) << error;
    CheckSettings settings;
    settings.AutoVersion = true;
    // With the factor of 1.5 the limit is 0.3 s, short enough to be passed often in a trace of 20
    // s.
    settings.Heartbeat = 0.2;
    TrafficCheck check(&Db, settings);
    // A fixed seed, so each run of the test sees the same bytes and a failure can be repeated.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // Drops the low 8 bits, which repeat after short periods in a generator of this kind.
        return state >> 8;
    };
    for (int i = 0; i < 20000; ++i) {
        CanFrame f;
        // About one frame in 50 has no time.
        f.HasTime = next() % 50 != 0;
        // Time moves on by 1 ms a frame, but about one frame in seven is set back to half the time
        // reached: frame 1000 to 0.5 s instead of 1.0 s.
        f.Time = (next() % 7 == 0) ? 0.5 * i * 0.001 : i * 0.001;
        f.Id = next() & 1 ? Req : Rsp;
        f.Length = static_cast<uint8_t>(next() % 9);
        for (uint8_t k = 0; k < f.Length; ++k) f.Data[k] = static_cast<uint8_t>(next());
        // Mostly the audio LSG, so that the rules meet its functions.
        if (f.Length >= 2 && next() % 2) {
            // Keeps the random OpCode bits and clears the top bit, so the frame is unsegmented.
            // 0x0C and the 0x40 of the next byte hold the LSG's upper four and lower two bits:
            // 1100 and 01 make 0x31. The function stays random.
            f.Data[0] = static_cast<uint8_t>((f.Data[0] & 0x70) | 0x0C);
            f.Data[1] = static_cast<uint8_t>(0x40 | (f.Data[1] & 0x3F));
        }
        run.Push(f, check);
    }
    run.Finish(check);
    // One finding for each record, and two more for each pair of LSG and function, which have 6
    // bits and so 64 values each.
    EXPECT_LE(check.Findings().size(), run.Stats().Records + 64 * 64 * 2);
    // The writers must cope with whatever the findings hold; what they write is not compared.
    std::string out;
    check.AppendSummaryJson(out);
    check.AppendSummaryText(out);
    for (const CheckFinding& finding : check.Findings()) {
        AppendFindingJson(out, finding);
        AppendFindingText(out, finding);
    }
    EXPECT_FALSE(out.empty());
}

// An empty string means the settings are good. They are reset between the cases, so that each has
// a single wrong value.
TEST_F(TrafficCheckTest, SettingsAreChecked) {
    CheckSettings s;
    EXPECT_EQ(CheckSettingsProblem(s), "");
    s.AnswerTimeout = 0;
    EXPECT_EQ(CheckSettingsProblem(s), "--answer-timeout takes seconds above 0, at most 1e9");
    s = CheckSettings();
    s.HeartbeatSlack = 0.5;
    // Without the command spelling the message names the setting heartbeat_slack instead of an
    // option with dashes.
    s.CommandSpelling = false;
    EXPECT_EQ(CheckSettingsProblem(s), "heartbeat_slack takes a factor from 1 to 1e6");
    s = CheckSettings();
    // Every ordered comparison with NaN is false, so a plain test for values too small or too
    // large would let it through.
    s.Heartbeat = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(CheckSettingsProblem(s), "");
}

}  // namespace

namespace {

// The real parking-aid trace with the description written for it, worked out by hand: BAP_Config says
// 03 01 0A 00 04 01 (PV 3.1, DF 4.1, the description's version: no version finding); the FunctionList
// 78 07 FF E1 C0 00 00 00 announces 1-4, 13-26 and 31-33, of which the description lacks 33; the
// HeartbeatTime Status says 10 s, and HeartbeatTime's own HeartbeatStatus comes at 3.884169 and
// 23.884607, 20.000438 s apart: past the limit of 15 s from 18.884169 on.
TEST(TrafficCheckRealTrace, ParkingAidWorkedOutByHand) {
    ScratchDir scratch;
    const std::string data = BAPDB_TEST_DATA_DIR;
    Database db;
    ASSERT_TRUE(db.AddSwConfig(scratch.Copy(data + "/check/Parking_Config.xml", "Parking_Config.xml")).Ok());
    ASSERT_TRUE(db.AddFunctionCatalog(scratch.Copy(data + "/check/Parking_LCU.xml", "Parking_LCU.xml")).Ok());
    TraceRun run(&db);
    TraceSettings s;
    s.HaveIds = true;
    s.IdsText = "all";
    s.Flags = CheckFlags;
    std::string error;
    ASSERT_EQ(run.Configure(s, error), TraceStatus::Ok) << error;
    ASSERT_TRUE(run.OpenFile(data + "/traces/lsg0a_parking_aid_startup.crtd", CanLogFormat::Auto, error)) << error;
    TrafficCheck check(&db, CheckSettings());
    run.Run(check);
    // A reference into check, which must outlive it.
    const std::vector<CheckFinding>& found = check.Findings();
    size_t versions = 0, lacking = 0, heartbeatTime = 0;
    for (const CheckFinding& f : found) {
        // Adds 1 for a match and 0 otherwise.
        versions += f.Kind == CheckKind::Version;
        if (f.Kind == CheckKind::FunctionList) {
            EXPECT_EQ(f.Text, "the FunctionList announces functions the description of LSG ParkingAid (0x0A) lacks: 33 (3 messages)");
            ++lacking;
        }
        // Limited to function 4, whose times were worked out. Heartbeat findings of other
        // functions are not judged here, nor is the total number of findings.
        if (f.Kind == CheckKind::Heartbeat && f.Header.Fct == 4) {
            ++heartbeatTime;
            // The finding is dated to when the limit ran out, 3.884169 + 15 s, not to the
            // heartbeat that ended the silence.
            EXPECT_NEAR(f.Origin.Time, 18.884169, 1e-9);
            EXPECT_EQ(f.Text, "no HeartbeatStatus or Status of HeartbeatTime (4) for 20.000438 s (limit 15 s: heartbeat time 10 s x 1.5)");
        }
    }
    EXPECT_EQ(versions, 0u);
    // The list comes in 3 messages but is reported once. The counts are needed because the
    // expectations in the loop would pass if there were no such finding.
    EXPECT_EQ(lacking, 1u);
    EXPECT_EQ(heartbeatTime, 1u);
}

}  // namespace
