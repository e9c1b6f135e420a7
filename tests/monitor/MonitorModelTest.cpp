// The monitor's table without a terminal: the bundled trace gives a row per LSG and function with its
// last values and the BAP_Config header; pushed frames give counts, rates, the change highlight, broken
// transfers and Error OpCodes; filter, sort, scrolling, the tree and the screen width.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MonitorModel.h"
#include "Output.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/Trace.h"
#include "support/TestFiles.h"

namespace {

using namespace BapDb;
using namespace BapDb::Ext;
using namespace Cli;
using BapDb::Test::ScratchDir;

const std::string Examples = BAPDB_EXAMPLES_DIR;

std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The screen line that starts with the text (trailing blanks cut), or "".
const ScreenLine* LineStarting(const std::vector<ScreenLine>& screen, const std::string& start) {
    for (const ScreenLine& line : screen)
        if (line.Text.compare(0, start.size(), start) == 0) return &line;
    return nullptr;
}

class MonitorModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DetectCharset();
        for (const char* name : {"Audio_Config.xml", "Audio_LCU.xml", "audio.idmap", "lsg31_audio_startup.candump-L.log"})
            Scratch.Copy(Examples + "/trace/" + name, name);
        ASSERT_TRUE(Db.AddSwConfig(Scratch.Path("Audio_Config.xml")).Ok());
        ASSERT_TRUE(Db.AddFunctionCatalog(Scratch.Path("Audio_LCU.xml")).Ok());
        Run.reset(new TraceRun(&Db));
        TraceSettings settings;
        settings.IdMap = Scratch.Path("audio.idmap");
        std::string error;
        ASSERT_EQ(Run->Configure(settings, error), TraceStatus::Ok) << error;
        Model.reset(new MonitorModel(&Db, Run->Catalog()));
    }
    void Push(double t, std::vector<uint8_t> bytes) {
        CanFrame f;
        f.Time = t;
        f.HasTime = true;
        f.Id = 0x66C;
        f.Length = static_cast<uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), f.Data);
        Run->Push(f, *Model);
    }
    void ReadBundledTrace() {
        std::string error;
        ASSERT_TRUE(Run->OpenFile(Scratch.Path("lsg31_audio_startup.candump-L.log"), CanLogFormat::Auto, error));
        Run->Run(*Model);
    }

    ScratchDir Scratch;
    Database Db;
    std::unique_ptr<TraceRun> Run;
    std::unique_ptr<MonitorModel> Model;
    MonitorView View;
};

TEST_F(MonitorModelTest, BundledTraceGivesARowPerFunctionWithItsLastValues) {
    ReadBundledTrace();
    ASSERT_TRUE(Model->Ended());
    const double end = Model->LastTime();
    EXPECT_DOUBLE_EQ(end, 30.262);
    std::vector<ScreenLine> screen = Model->Render(View, 200, 60, end);
    ASSERT_EQ(screen.size(), 60u);
    EXPECT_NE(screen[0].Text.find("[ended]"), std::string::npos);
    EXPECT_EQ(Trim(screen[1].Text), "Audio (0x31): BAP 3.0, class 49.0, LSG version 3.1");
    EXPECT_NE(screen[2].Text.find("NAME"), std::string::npos);
    EXPECT_EQ(Trim(screen.back().Text).substr(0, 32), "messages 54  broken 0  errors 0 ");

    // Every function of the trace once (17 of them), in name order, each with its last OpCode and values.
    std::vector<const MonitorRow*> rows = Model->Visible(View, end);
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows.front()->Name, "Audio.16");
    struct Expect {
        const char* Name;
        const char* Op;
        uint64_t Count;
        const char* Values;
    } expected[] = {
        {"Audio.ActiveSource", "Status", 3, "Name = \"Bluetooth\", Kind = \"Audio\", Number = 256, Flags = 0"},
        {"Audio.Volume", "HeartbeatStatus", 3, "Level = 30"},
        {"Audio.Mute", "HeartbeatStatus", 3, "State = 0 \"Off\""},
        {"Audio.HeartbeatTime", "HeartbeatStatus", 2, "Interval = 10 s"},
        {"Audio.26", "3", 3, "00 00"},  // a function the description lacks: its bytes
        {"Audio.GetAll", "StatusAll", 2, nullptr},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.Name);
        const ScreenLine* line = LineStarting(screen, std::string(e.Name) + " ");
        ASSERT_NE(line, nullptr);
        const MonitorRow* row = nullptr;
        for (const MonitorRow* r : rows)
            if (r->Name == e.Name) row = r;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Op, e.Op);
        EXPECT_EQ(row->Count, e.Count);
        if (e.Values) {
            EXPECT_EQ(row->Values, e.Values);
            EXPECT_NE(line->Text.find(std::string(e.Op) + " "), std::string::npos);
            EXPECT_EQ(Trim(line->Text).substr(Trim(line->Text).size() - std::string(e.Values).size()), e.Values);
        }
    }
}

TEST_F(MonitorModelTest, CountsRatesHighlightBreaksAndErrors) {
    for (int i = 0; i < 10; ++i) Push(0.5 * i, {0x4C, 0x4E, 0x1E});  // Volume.Status, Level 30, at 2/s
    Push(4.6, {0xC0, 1, 2, 3});                                      // a continuation without start
    Push(4.7, {0x7C, 0x4E, 0x01});                                   // Volume.Error
    const double now = 4.7;
    std::vector<ScreenLine> screen = Model->Render(View, 160, 20, now);
    EXPECT_EQ(Trim(screen.back().Text).substr(0, 31), "messages 11  broken 1  errors 1");
    std::vector<const MonitorRow*> rows = Model->Visible(View, now);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->Count, 11u);
    EXPECT_EQ(rows[0]->Op, "Error");
    // Over the 4.7 s since the row appeared (the first time is on the edge): 10 messages.
    EXPECT_DOUBLE_EQ(rows[0]->Rate(now), 10 / 4.7);
    EXPECT_EQ(Model->Errors(), 1u);

    // Changed: highlighted for a second; the same values again do not count as a change.
    Push(10.0, {0x4C, 0x4E, 0x1F});
    EXPECT_EQ(LineStarting(Model->Render(View, 160, 20, 10.5), "Audio.Volume")->Style, LineStyle::SelectedChanged);
    Push(11.5, {0x4C, 0x4E, 0x1F});
    screen = Model->Render(View, 160, 20, 11.6);
    const ScreenLine* line = LineStarting(screen, "Audio.Volume");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Style, LineStyle::Selected);
    EXPECT_NE(line->Text.find("Level = 31"), std::string::npos);
    EXPECT_NE(line->Text.find(" 0.1s"), std::string::npos);  // age
    EXPECT_DOUBLE_EQ(rows[0]->Rate(11.6), 2 / MonitorModel::RateWindow);

    // 'c': counts to zero, the row and its values stay.
    Model->ClearCounts();
    EXPECT_EQ(Trim(Model->Render(View, 160, 20, 12).back().Text).substr(0, 30), "messages 0  broken 0  errors 0");
    EXPECT_EQ(rows[0]->Count, 0u);
    EXPECT_EQ(rows[0]->Values, "Level = 31");
}

TEST_F(MonitorModelTest, FilterSortScrollTreeAndWidth) {
    ReadBundledTrace();
    const double end = Model->LastTime();

    View.Filter = "VOL";  // ignoring case
    std::vector<const MonitorRow*> rows = Model->Visible(View, end);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->Name, "Audio.Volume");
    // While typing after '/', the text typed so far filters.
    View.Filter.clear();
    View.Editing = true;
    View.Edit = "mute";
    EXPECT_EQ(Model->Visible(View, end).size(), 1u);
    EXPECT_NE(Model->Render(View, 80, 10, end).back().Text.find("filter: mute_"), std::string::npos);
    View.Editing = false;

    View.Sort = MonitorSort::Count;
    rows = Model->Visible(View, end);
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1]->Count, rows[i]->Count);
    View.Sort = MonitorSort::Age;
    rows = Model->Visible(View, end);
    EXPECT_EQ(rows[0]->Name, "Audio.26");  // the last message of the trace
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1]->Age(end), rows[i]->Age(end));

    // A small screen: the selection stays inside the rows and on the screen; nothing is wider than it.
    View.Sort = MonitorSort::Name;
    View.Selected = 1000;
    std::vector<ScreenLine> screen = Model->Render(View, 40, 8, end);
    ASSERT_EQ(screen.size(), 8u);
    EXPECT_EQ(View.Selected, 16u);
    EXPECT_EQ(View.Top, 13u);  // 4 lines of rows: title, config, column header and status take the rest
    EXPECT_EQ(screen[6].Style, LineStyle::Selected);
    for (const ScreenLine& line : screen) EXPECT_EQ(TextWidth(line.Text), 40u) << line.Text;
    View.Selected = 0;
    Model->Render(View, 40, 8, end);
    EXPECT_EQ(View.Top, 0u);

    // The tree of the selected function's last message.
    View.Filter = "Volume";
    rows = Model->Visible(View, end);
    ASSERT_EQ(rows.size(), 1u);
    View.TreeLines = Model->TreeOf(*rows[0]);
    View.Tree = true;
    ASSERT_GE(View.TreeLines.size(), 2u);
    EXPECT_EQ(View.TreeLines[0], "Audio.Volume.HeartbeatStatus [0x31 14 3]: 1E");
    EXPECT_EQ(View.TreeLines[1].substr(0, 13), "  Level = 30 ");
    screen = Model->Render(View, 80, 10, end);
    EXPECT_EQ(Trim(screen[1].Text), View.TreeLines[0]);
    EXPECT_NE(screen.back().Text.find("Enter/Esc"), std::string::npos);
}

// The terminal's character set as the command reads it from the locale variables.
void UseLocale(const char* name) {
#ifdef _WIN32
    _putenv_s("LC_ALL", name);
#else
    if (*name)
        setenv("LC_ALL", name, 1);
    else
        unsetenv("LC_ALL");
#endif
    DetectCharset();
}

TEST(MonitorText, FitCountsCharactersNotBytes) {
    UseLocale("C.UTF-8");
#ifndef _WIN32
    // (Windows' C library does not take the locale from these variables; the monitor is not built there.)
    ASSERT_EQ(GetCharset(), Charset::Utf8);
#endif
    if (GetCharset() == Charset::Utf8) {
        EXPECT_EQ(TextWidth("Gr\xC3\xBC\xC3\x9F"), 4u);
        EXPECT_EQ(Fit("Gr\xC3\xBC\xC3\x9F" "e", 3), "Gr\xC3\xBC");
    }
    EXPECT_EQ(Fit("abc", 5), "abc");
    EXPECT_EQ(Fit("abc", 0), "");
    // A control character in a note does not reach the terminal.
    MonitorModel model(nullptr, nullptr);
    model.AddNote("log\x1B[2Jname: unreadable");
    MonitorView view;
    std::vector<ScreenLine> screen = model.Render(view, 60, 8, 0);
    EXPECT_NE(LineStarting(screen, "note: log?[2Jname: unreadable"), nullptr);
    UseLocale("de_DE.ISO-8859-1");
    EXPECT_EQ(TextWidth("Gr\xFC\xDF"), 4u);  // a byte each
    EXPECT_EQ(Fit("Gr\xFC\xDF" "e", 3), "Gr\xFC");
    UseLocale("");
}

}  // namespace
