// The trace core as a host uses it: the bundled audio trace through a TraceRun gives the command's
// golden records, with frame numbers, filters, option checks, a time window, pushed frames, the values
// and CSV writers, the summary, and an LSG without catalog.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "CanLogGenerator.h"
#include "DescriptionGenerator.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/Trace.h"
#include "support/ExtDescriptions.h"
#include "support/TestFiles.h"

namespace {

using namespace BapDb;
using namespace BapDb::Ext;
using BapDb::Test::ScratchDir;

// Without a trailing separator, unlike Golden, so users of this path add "/trace/" themselves
// while golden file names are appended directly.
const std::string Examples = BAPDB_EXAMPLES_DIR;
const std::string Golden = std::string(BAPDB_TEST_DATA_DIR) + "/tools/trace/";

// A file that cannot be opened gives an empty list and no error, so callers check the number of
// lines before they use them.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Keeps every event with its JSON, values and CSV records.
struct Collect : TraceSink {
    std::vector<TraceEvent> Events;
    std::vector<std::string> Json, Values;
    std::string Csv;
    bool Ended = false;
    void OnEvent(const TraceEvent& e) override {
        Events.push_back(e);
        // The kept copy loses both pointers, so no test can read through them once the callback
        // has returned. The records below are written from e, which still has them.
        Events.back().Data = nullptr;
        Events.back().Msg = nullptr;
        std::string out;
        AppendEventJson(out, e, e.Msg);
        Json.push_back(out);
        // The writers append to the string, so without this the values record would start with the
        // JSON of the same event.
        out.clear();
        AppendEventValues(out, e, e.Msg);
        Values.push_back(out);
        // Rows of all events gather in one string without a header; a test that wants a complete
        // table puts AppendCsvHeader in front.
        AppendEventCsv(Csv, e, e.Msg);
    }
    void OnEnd(const TraceStats&) override { Ended = true; }
};

// Each test gets its own scratch directory and a database with the audio configuration and catalog
// loaded. Tests go through Run for a whole log, or build a TraceRun on Db when they push frames or
// need the run object itself.
class TraceCore : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"Audio_Config.xml", "Audio_LCU.xml", "audio.idmap", "lsg31_audio_startup.candump-L.log"})
            Scratch.Copy(Examples + "/trace/" + name, name);
        // Copy reports no failure, so a missing example file shows up here as a failed load. A
        // fatal failure in SetUp also keeps the test body from running on a half-filled database.
        ASSERT_TRUE(Db.AddSwConfig(Scratch.Path("Audio_Config.xml")).Ok());
        ASSERT_TRUE(Db.AddFunctionCatalog(Scratch.Path("Audio_LCU.xml")).Ok());
    }

    // Configures, opens and reads the bundled log in one go, on the fixture's database unless
    // another is given. A refused configuration returns its own status, and a log that does not
    // open returns FileError; in both cases the sink sees no event and Stats and Notes keep the
    // values of the previous run.
    TraceStatus Run(TraceSettings settings, Collect& sink, std::string& error, Database* db = nullptr) {
        TraceRun run(db ? db : &Db);
        TraceStatus status = run.Configure(settings, error);
        if (status != TraceStatus::Ok) return status;
        if (!run.OpenFile(Log(), CanLogFormat::Auto, error)) return TraceStatus::FileError;
        run.Run(sink);
        // The TraceRun ends with this method, so what tests check afterwards is copied into the
        // fixture.
        Stats = run.Stats();
        Notes = run.Notes();
        return status;
    }
    std::string Log() const { return Scratch.Path("lsg31_audio_startup.candump-L.log"); }
    TraceSettings WithMap() const {
        TraceSettings s;
        s.IdMap = Scratch.Path("audio.idmap");
        return s;
    }

    // Declared before Db and so destroyed after it: the files go away only when the database is
    // gone.
    ScratchDir Scratch;
    Database Db;
    TraceStats Stats;
    std::vector<std::string> Notes;
};

TEST_F(TraceCore, GivesTheCommandsGoldenRecordsAndStats) {
    Collect sink;
    std::string error;
    ASSERT_EQ(Run(WithMap(), sink, error), TraceStatus::Ok) << error;
    std::vector<std::string> golden = Lines(Golden + "trace_audio_json.out");
    // 54 event records and one closing line of statistics. Stopping here on a mismatch also keeps
    // back() and pop_back() below off an empty list.
    ASSERT_EQ(golden.size(), 55u);
    std::string stats;
    AppendStatsJson(stats, Stats);
    EXPECT_EQ(stats, golden.back());
    // With the statistics line gone, the rest matches the sink's records one to one.
    golden.pop_back();
    EXPECT_EQ(sink.Json, golden);
    EXPECT_TRUE(sink.Ended);
    EXPECT_TRUE(Notes.empty());
}

TEST_F(TraceCore, NumbersTheFramesOfEachEvent) {
    Collect sink;
    std::string error;
    ASSERT_EQ(Run(TraceSettings(), sink, error), TraceStatus::Ok);
    // Must be fatal, as the checks below index up to Events[4].
    ASSERT_GE(sink.Events.size(), 5u);
    // Lines 1 to 4 are single frames; lines 5 to 11 one transfer on channel 0.
    for (uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sink.Events[i].Origin.FirstFrame, i + 1);
        EXPECT_EQ(sink.Events[i].Origin.LastFrame, i + 1);
    }
    EXPECT_EQ(sink.Events[4].Origin.FirstFrame, 5u);
    EXPECT_EQ(sink.Events[4].Origin.LastFrame, 11u);
    EXPECT_EQ(sink.Events[4].Origin.Channel, 0);
    // Without --ids or an id map every id is read, and the user is told.
    ASSERT_EQ(Notes.size(), 1u);
}

TEST_F(TraceCore, BreaksCarryTheFramesOfTheirTransfer) {
    TraceRun run(&Db);
    std::string error;
    ASSERT_EQ(run.Configure(TraceSettings(), error), TraceStatus::Ok);
    Collect sink;
    // Builds a timed frame on one fixed CAN id. The bytes are copied without a length check, so
    // callers pass no more than the 8 bytes of a classic CAN frame.
    auto frame = [](double t, std::vector<uint8_t> bytes) {
        CanFrame f;
        f.Time = t;
        f.HasTime = true;
        f.Id = 0x66C;
        f.Length = static_cast<uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), f.Data);
        return f;
    };
    // The two frames carry 6 and 7 bytes after their control bytes, 13 at most of the announced
    // 16, so the transfer is still open when the later frames arrive.
    run.Push(frame(0.0, {0x80, 0x10, 0x4C, 0x4E, 1, 2, 3, 4}), sink);  // start of 16 bytes
    run.Push(frame(0.1, {0xC0, 5, 6, 7, 8, 9, 10, 11}), sink);
    run.Push(frame(0.2, {0x4C, 0x4E, 0x1E}), sink);  // a single frame between
    run.Push(frame(2.0, {0x4C, 0x4E, 0x1F}), sink);  // after the timeout
    run.Finish(sink);
    // The single frame at 0.2 completes first, then the break, then the frame at 2.0. The break
    // comes before the event of frame 4, so it is the late frame that brings it out and not
    // Finish.
    ASSERT_EQ(sink.Events.size(), 3u);
    EXPECT_EQ(sink.Events[1].Reason, BapBreakReason::Timeout);
    EXPECT_EQ(sink.Events[1].Origin.FirstFrame, 1u);
    // Frame 3 arrived while the transfer was open but is no part of it, so the range ends at 2.
    EXPECT_EQ(sink.Events[1].Origin.LastFrame, 2u);
    EXPECT_EQ(sink.Events[2].Origin.FirstFrame, 4u);
}

TEST_F(TraceCore, FiltersResolveWithTheCommandsRules) {
    // Names match without regard to case, and numbers may be hexadecimal: audio/volume/status and
    // 0x31/14/4 select the same single record. Function 14 alone gives 3, its two HeartbeatStatus
    // records and that Status. Without an LSG there is nothing to look a function name up in, so
    // "Volume" must be a number there.
    struct Case {
        const char *Lsg, *Fct, *Op;
        TraceStatus Status;
        size_t Records;  // when Ok
        const char* Error;
    } cases[] = {
        {"audio", "volume", "status", TraceStatus::Ok, 1, ""},
        {"0x31", "14", "4", TraceStatus::Ok, 1, ""},
        {"", "14", "", TraceStatus::Ok, 3, ""},  // a function without LSG
        {"63", "", "", TraceStatus::Ok, 0, ""},  // an LSG the description lacks, by number
        {"Radio", "", "", TraceStatus::Failed, 0, "unknown LSG 'Radio'; the LSGs are: Audio (0x31)"},
        {"64", "", "", TraceStatus::BadValue, 0, "--lsg '64' is not a number from 0 to 63"},
        {"", "Volume", "", TraceStatus::BadValue, 0, "--fct 'Volume' is not a number from 0 to 63"},
        {"audio", "nothing", "", TraceStatus::Failed, 0, "unknown function 'nothing' in LSG Audio (0x31)"},
        {"audio", "volume", "Pause", TraceStatus::Failed, 0, "unknown OpCode 'Pause' in function Volume"},
    };
    for (const Case& c : cases) {
        TraceSettings s = WithMap();
        s.Lsg = c.Lsg;
        s.Fct = c.Fct;
        s.Op = c.Op;
        Collect sink;
        std::string error;
        SCOPED_TRACE(std::string(c.Lsg) + "/" + c.Fct + "/" + c.Op);
        ASSERT_EQ(Run(s, sink, error), c.Status) << error;
        // Searching backwards from position 0 can only match at the start, so Error is the
        // expected beginning of the message and the rest may vary.
        if (c.Status == TraceStatus::Ok)
            EXPECT_EQ(sink.Events.size(), c.Records);
        else
            EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
    }
}

TEST_F(TraceCore, RefusesBadSettings) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One map holds only a comment and the other only a line with an unreadable id. Both files can
    // be read but yield no entry, which gives Failed, while a file that does not exist gives
    // FileError.
    Scratch.Write("empty.idmap", "# nothing\n");
    Scratch.Write("bad.idmap", "BAP_Audio_Rsp zz\n");
    struct Case {
        const char* What;
        TraceSettings S;
        TraceStatus Status;
        const char* Error;
    };
    std::vector<Case> cases;
    // Starts from default settings and applies one change, so a refusal can only come from what
    // the case names. An empty expected error matches any message, leaving just the status to
    // check.
    auto add = [&](const char* what, TraceStatus status, const char* error, auto change) {
        Case c{what, TraceSettings(), status, error};
        change(c.S);
        cases.push_back(c);
    };
    add("NaN timeout", TraceStatus::BadValue, "--timeout nan: ", [&](TraceSettings& s) { s.Timeout = nan; });
    add("negative timeout", TraceStatus::BadValue, "--timeout -1: ", [](TraceSettings& s) { s.Timeout = -1; });
    // HaveIds is what separates an option given with empty text from one not given at all; default
    // settings, where it is unset, are accepted.
    add("empty ids", TraceStatus::BadValue, "--ids: empty CAN id", [](TraceSettings& s) {
        s.HaveIds = true;
        s.IdsText = "";
    });
    add("empty id list", TraceStatus::BadValue, "--ids: the list is empty", [](TraceSettings& s) { s.HaveIdList = true; });
    add("window backwards", TraceStatus::BadValue, "--start and --stop", [](TraceSettings& s) {
        s.Start = 5;
        s.Stop = 1;
    });
    add("empty id map", TraceStatus::Failed, "", [&](TraceSettings& s) { s.IdMap = Scratch.Path("empty.idmap"); });
    add("id map of bad lines", TraceStatus::Failed, "", [&](TraceSettings& s) { s.IdMap = Scratch.Path("bad.idmap"); });
    add("missing id map", TraceStatus::FileError, "", [&](TraceSettings& s) { s.IdMap = Scratch.Path("none.idmap"); });
    for (const Case& c : cases) {
        TraceRun run(&Db);
        std::string error;
        EXPECT_EQ(run.Configure(c.S, error), c.Status) << c.What;
        EXPECT_EQ(error.rfind(c.Error, 0), 0u) << c.What << ": " << error;
    }
    // Python's spelling of the same.
    TraceRun run(&Db);
    TraceSettings s;
    // The same refusal names the setting without the leading dashes of the command option.
    s.CommandSpelling = false;
    s.Timeout = -1;
    std::string error;
    EXPECT_EQ(run.Configure(s, error), TraceStatus::BadValue);
    EXPECT_EQ(error.rfind("timeout -1: ", 0), 0u) << error;
}

// One usable line is enough for the map to be accepted; the bad one is reported by its line
// number, counted from 1. Compare "bad.idmap" above, where no line is usable and Configure fails.
TEST_F(TraceCore, IdMapProblemsAreKeptApart) {
    Scratch.Write("mixed.idmap", "BAP_Audio_Rsp 0x66C\nthis line is wrong\n");
    TraceSettings s;
    s.IdMap = Scratch.Path("mixed.idmap");
    TraceRun run(&Db);
    std::string error;
    ASSERT_EQ(run.Configure(s, error), TraceStatus::Ok) << error;
    ASSERT_EQ(run.IdMapProblems().size(), 1u);
    EXPECT_EQ(run.IdMapProblems()[0].Line, 2u);
}

TEST_F(TraceCore, TimeWindowAndBusFilter) {
    TraceSettings s = WithMap();
    s.Start = 1.0;
    s.Stop = 10.0;
    Collect sink;
    std::string error;
    ASSERT_EQ(Run(s, sink, error), TraceStatus::Ok);
    // Without this the loop below would pass on an empty result.
    ASSERT_FALSE(sink.Events.empty());
    for (const TraceEvent& e : sink.Events) EXPECT_TRUE(e.Origin.Time >= 1.0 && e.Origin.Time <= 10.0);
    // Reading stops at the first frame after the window.
    EXPECT_LT(Stats.Transport.Frames, 68u);

    // Starting from fresh settings drops the time window, so the bus filter is tested alone.
    s = WithMap();
    s.Buses = {"can1"};
    Collect none;
    ASSERT_EQ(Run(s, none, error), TraceStatus::Ok);
    EXPECT_TRUE(none.Events.empty());
    s.Buses = {"can0"};
    Collect all;
    ASSERT_EQ(Run(s, all, error), TraceStatus::Ok);
    // As many as the unfiltered golden run, so the filter for the log's own interface drops
    // nothing.
    EXPECT_EQ(all.Events.size(), 54u);
}

TEST_F(TraceCore, PushedFramesWithTheirInterfaceNames) {
    TraceRun run(&Db);
    std::string error;
    ASSERT_EQ(run.Configure(WithMap(), error), TraceStatus::Ok);
    uint32_t bus = 0;
    // The explicit length keeps the embedded NUL; built from the literal alone the name would end
    // after "v".
    ASSERT_TRUE(run.BusOf(std::string("v\0can", 5), bus));
    // The refused name must leave bus untouched, since the frame below takes it and its record is
    // expected to show the first name.
    EXPECT_FALSE(run.BusOf(std::string(65, 'x'), bus));
    CanFrame f;
    f.Id = 0x66C;
    f.Bus = bus;
    f.Length = 3;
    // The first two bytes hold OpCode 4, LSG 49 and function 14, in 3, 6 and 6 bits below the top
    // bit of 0x4C4E; the third, 0x1E, is the Level of 30 expected below.
    f.Data[0] = 0x4C;
    f.Data[1] = 0x4E;
    f.Data[2] = 0x1E;
    Collect sink;
    run.Push(f, sink);
    run.Finish(sink);
    ASSERT_EQ(sink.Json.size(), 1u);
    // No time, the NUL of the name escaped, the extended LSG of the id map.
    EXPECT_EQ(sink.Json[0].substr(0, 62), "{\"t\":null,\"bus\":\"v\\u0000can\",\"id\":1644,\"ch\":null,\"ext_lsg\":113");
    EXPECT_EQ(sink.Values[0],
              "{\"t\":null,\"bus\":\"v\\u0000can\",\"id\":1644,\"ch\":null,\"lsg\":49,\"fct\":14,\"op\":4,"
              "\"lsgName\":\"Audio\",\"fctName\":\"Volume\",\"opName\":\"Status\",\"values\":{\"Level\":30}}");
}

TEST_F(TraceCore, CsvRowsInLongForm) {
    TraceSettings s = WithMap();
    s.Flags = TraceValueFlags;
    s.Lsg = "audio";
    s.Fct = "activesource";
    Collect sink;
    std::string error;
    ASSERT_EQ(Run(s, sink, error), TraceStatus::Ok) << error;
    std::string csv;
    AppendCsvHeader(csv);
    csv += sink.Csv;
    // getline removes only the "\n", which is why the expected rows still end in "\r".
    std::istringstream in(csv);
    std::vector<std::string> rows;
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], "t,bus,id,lsg,fct,op,path,value,unit,raw\r");
    // The message at 20.448 (README): Name "Bluetooth", Kind "Audio", Number 256, Flags 0.
    std::vector<std::string> at;
    for (const std::string& row : rows)
        if (row.rfind("20.448,", 0) == 0) at.push_back(row);
    // One row for each value of the message, in the order Name, Kind, Number, Flags. A text such
    // as Name leaves the raw column empty, while Number fills both value and raw.
    ASSERT_EQ(at.size(), 4u) << csv;
    EXPECT_EQ(at[0], "20.448,can0,1644,49,21,4,Name,Bluetooth,,\r");
    EXPECT_EQ(at[2], "20.448,can0,1644,49,21,4,Number,256,,256\r");
}

TEST_F(TraceCore, SummaryPerFunction) {
    TraceSettings s = WithMap();
    s.Flags = TraceValueFlags;
    TraceRun run(&Db);
    std::string error;
    ASSERT_EQ(run.Configure(s, error), TraceStatus::Ok);
    ASSERT_TRUE(run.OpenFile(Log(), CanLogFormat::Auto, error));
    // The summary is itself a sink and takes the place of Collect, so this test drives the
    // TraceRun directly instead of using the fixture's Run.
    TraceSummary summary(&Db);
    run.Run(summary);
    std::string text, json;
    summary.AppendText(text);
    summary.AppendJson(json);
    EXPECT_NE(text.find("LSG 0x31 Audio, function 14 Volume: HeartbeatStatus 2, Status 1; 4.689 to 21.348 s\n"), std::string::npos) << text;
    EXPECT_NE(json.find("{\"lsg\":49,\"fct\":14,\"lsgName\":\"Audio\",\"fctName\":\"Volume\",\"ops\":{\"HeartbeatStatus\":2,\"Status\":1}"),
              std::string::npos)
        << json;
}

TEST_F(TraceCore, AnLsgWithoutCatalogIsSaidSo) {
    // The configuration alone supplies the LSG's name, so the filter "audio" still resolves; only
    // the functions' parameters are missing.
    Database config;
    ASSERT_TRUE(config.AddSwConfig(Scratch.Path("Audio_Config.xml")).Ok());
    TraceSettings s = WithMap();
    s.Lsg = "audio";
    Collect sink;
    std::string error;
    ASSERT_EQ(Run(s, sink, error, &config), TraceStatus::Ok) << error;
    ASSERT_EQ(sink.Events.size(), 54u);
    EXPECT_EQ(sink.Events[0].Problem,
              "LSG Audio (0x31) has no function catalog loaded: its parameters are not known");
    // Every event may carry the problem, but the run notes it just once.
    ASSERT_EQ(Notes.size(), 1u);
    EXPECT_NE(Notes[0].find("has no function catalog loaded"), std::string::npos);
    // The record shows the payload, not a bare "bytes left" entry.
    EXPECT_EQ(sink.Json[2].find("entries"), std::string::npos);
}

}  // namespace

namespace {

// Compares the plan writers with the entry writers on every message of a run.
struct PlanCheck : TraceSink {
    // Two decoders are needed because the values record and the leaves are made with different
    // flags. The catalog is held by reference and must outlive the check.
    PlanCheck(Database& db, const TraceCatalog& catalog)
        : Catalog(catalog), Values(&db, &catalog, TraceValuesRecordFlags, 100000),
          Leaves(&db, &catalog, TraceValueFlags, 100000) {}
    void OnEvent(const TraceEvent& event) override {
        if (event.IsBreak()) return;
        // Decoding and the shortened payload at the end change the event, so they work on a copy.
        TraceEvent e = event;
        std::string planned, decoded;
        // A refusal is no failure: such a message is left to the entry writers and only counted.
        if (!AppendPlanValues(planned, e, Catalog)) {
            ++Decoded;
            return;
        }
        ++Planned;
        Values.Decode(e);
        AppendEventValues(decoded, e, e.Msg);
        EXPECT_EQ(planned, decoded);
        std::vector<TraceLeaf> fromPlan, fromEntries;
        ASSERT_TRUE(CollectPlanLeaves(e, Catalog, fromPlan));
        // Decodes the same message again with the leaf flags; the text from the first decoding is
        // already in decoded.
        Leaves.Decode(e);
        CollectLeaves(e.Msg, fromEntries);
        // Fatal, because the loop indexes both lists by the length of the first.
        ASSERT_EQ(fromPlan.size(), fromEntries.size()) << decoded;
        for (size_t i = 0; i < fromPlan.size(); ++i) {
            const TraceLeaf &a = fromPlan[i], &b = fromEntries[i];
            EXPECT_STREQ(a.Path, b.Path);
            EXPECT_EQ(a.Raw, b.Raw) << a.Path;
            // Compared exactly, without a tolerance: both ways must arrive at the same number.
            EXPECT_EQ(a.Phys, b.Phys) << a.Path;
            EXPECT_STREQ(a.Text ? a.Text : "-", b.Text ? b.Text : "-") << a.Path;
            EXPECT_STREQ(a.Unit ? a.Unit : "-", b.Unit ? b.Unit : "-") << a.Path;
        }
        // A payload that does not fill the layout is left to the entries.
        if (e.Length > 0) {
            e.Length -= 1;
            EXPECT_FALSE(AppendPlanValues(planned, e, Catalog));
        }
    }
    const TraceCatalog& Catalog;
    TraceDecoder Values, Leaves;
    size_t Planned = 0, Decoded = 0;
};

}  // namespace

TEST(TracePlans, GiveTheValuesAndLeavesOfTheEntries) {
    ScratchDir scratch;
    CDescriptionGenerator::Options options;
    options.Lsgs = 4;
    options.Functions = 30;
    GeneratedDescription generated;
    Database db;
    ASSERT_TRUE(BapDb::Test::LoadGenerated(db, scratch, options, generated));
    std::vector<GeneratedPayload> payloads = generated.Showcase;
    payloads.insert(payloads.end(), generated.StatusPayloads.begin(), generated.StatusPayloads.end());
    CCanLogGenerator::Options logOptions;
    logOptions.Frames = 20000;
    uint64_t messages = 0;
    std::string error;
    ASSERT_TRUE(CCanLogGenerator::WriteCandumpLog(scratch.Path("can.log"), payloads, logOptions, messages, error));
    TraceRun run(&db);
    TraceSettings s;
    s.HaveIds = true;
    s.IdsText = "all";
    // The run delivers events undecoded, so the plans work from the payload and PlanCheck's own
    // decoders make the entries to compare with.
    s.Decode = false;
    ASSERT_EQ(run.Configure(s, error), TraceStatus::Ok) << error;
    ASSERT_TRUE(run.OpenFile(scratch.Path("can.log"), CanLogFormat::Auto, error));
    // The catalog comes from the run, so it is taken after Configure has succeeded, and run is
    // declared earlier and outlives the check.
    PlanCheck check(db, *run.Catalog());
    run.Run(check);
    // Both counts need a floor: if the plans refused every message, nothing would be compared and
    // the test would pass, and without refusals the fallback would go unexercised.
    EXPECT_GT(check.Planned, 1000u);
    EXPECT_GT(check.Decoded, 100u);
}
