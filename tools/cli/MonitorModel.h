// What bapdb monitor shows, apart from the terminal: a trace sink that keeps one row per LSG and function
// (last OpCode, values on one line, count, rate, age), the counts of the status line and the BAP_Config
// versions of the header, and the screen as lines of text, so that a test reads the table without one.
#ifndef BAPDB_TOOLS_CLI_MONITORMODEL_H
#define BAPDB_TOOLS_CLI_MONITORMODEL_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bapdb-ext/Database.h"
#include "bapdb-ext/Trace.h"

namespace Cli {

struct MonitorRow {
    uint32_t Lsg = 0, Fct = 0;
    std::string Name;    // "Audio.Volume", or "Audio.16" for a function the description lacks
    std::string Op;      // the last OpCode's name, or its number
    uint32_t OpCode = 0;
    std::string Values;  // the last message's values on one line (its bytes when nothing decodes them)
    uint64_t Count = 0;
    double First = 0, Last = 0;
    double Changed = 0;  // when the OpCode or the values last changed (or the row appeared)
    std::deque<double> Recent;  // times within the rate window
    // The last message, decoded again for the tree view.
    BapDb::Ext::BapHeader Header;
    std::vector<uint8_t> Data;
    uint64_t Seq = 0;  // the order rows appeared in

    double Age(double now) const { return now > Last ? now - Last : 0; }
    double Rate(double now) const;
    bool Highlight(double now) const;
};

enum class MonitorSort { Name, Count, Age };
const char* SortName(MonitorSort sort);

// The state of the screen the keys change.
struct MonitorView {
    std::string Filter;  // rows whose name contains it, ignoring case
    bool Editing = false;  // typing the filter after '/'
    std::string Edit;
    MonitorSort Sort = MonitorSort::Name;
    size_t Selected = 0, Top = 0;  // in the filtered, sorted rows
    bool Paused = false;
    bool Tree = false;  // the selected row's last message as a tree
    std::vector<std::string> TreeLines;
    size_t TreeTop = 0;
    std::string Title;  // the input and how it is played
};

enum class LineStyle { Normal, Title, Header, Changed, Selected, SelectedChanged, Status };
struct ScreenLine {
    std::string Text;
    LineStyle Style = LineStyle::Normal;
};

class MonitorModel : public BapDb::Ext::TraceSink {
  public:
    // db may be null (then rows are named by numbers); the catalog tells undecodable operations.
    MonitorModel(BapDb::Ext::Database* db, const BapDb::Ext::TraceCatalog* catalog);
    ~MonitorModel();

    // The time of events that come without one (and of the screen, see Now).
    void SetClock(double now) { Clock = now; }
    void OnEvent(const BapDb::Ext::TraceEvent& event) override;
    void OnEnd(const BapDb::Ext::TraceStats& stats) override;

    // Counts, rates and the status counters back to zero; rows and their last values stay.
    void ClearCounts();
    // A note for the status area (the id map's, the input's read error).
    void AddNote(const std::string& note) { Notes.push_back(note); }

    bool Ended() const { return IsEnded; }
    uint64_t Messages() const { return MessageCount; }
    uint64_t Broken() const { return BrokenCount; }
    uint64_t Errors() const { return ErrorCount; }
    double LastTime() const { return LatestTime; }
    bool HaveTime() const { return AnyTime; }
    const std::map<uint32_t, std::string>& Configs() const { return ConfigText; }
    size_t RowCount() const { return Rows.size(); }

    // The rows the view shows, filtered and sorted.
    std::vector<const MonitorRow*> Visible(const MonitorView& view, double now) const;
    // The last message of the row as the indented tree of bapdb decode.
    std::vector<std::string> TreeOf(const MonitorRow& row);

    // The whole screen: title, BAP_Config lines, column header, rows, status line; width in columns
    // (UTF-8 text counted by characters). Keeps the view's selection and scroll inside the rows.
    std::vector<ScreenLine> Render(MonitorView& view, int width, int height, double now) const;

    static constexpr double RateWindow = 5;  // seconds
    static constexpr double ChangedFor = 1;  // seconds a changed row stays highlighted

  private:
    MonitorRow& RowOf(uint32_t lsg, uint32_t fct);
    std::string FctName(uint32_t lsg, uint32_t fct);
    std::string LsgName(uint32_t lsg);

    BapDb::Ext::Database* Db;
    const BapDb::Ext::TraceCatalog* Catalog;
    std::unique_ptr<BapDb::Ext::TraceDecoder> Decoder;
    std::map<uint32_t, MonitorRow> Rows;  // by LSG << 8 | function
    std::map<uint32_t, std::string> LsgNames;
    std::map<uint32_t, std::string> ConfigText;  // LSG -> "Audio (0x31): BAP 3.0, class 49.0, LSG 3.1"
    std::vector<std::string> Notes;
    double Clock = 0, LatestTime = 0;
    bool AnyTime = false, IsEnded = false;
    uint64_t MessageCount = 0, BrokenCount = 0, ErrorCount = 0;
};

// The width of text in the terminal's character set (UTF-8 counted by characters), and the text cut to a
// width.
size_t TextWidth(const std::string& text);
std::string Fit(const std::string& text, size_t width);

}  // namespace Cli

#endif
