// The monitor's table, kept from trace events, and the screen drawn from it as text.
#include "MonitorModel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Output.h"

namespace Cli {

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

constexpr uint32_t ConfigFct = 2;   // BAP_Config: six bytes of protocol, class and LSG versions
constexpr uint32_t ErrorOpCode = 7;  // "Error" in every function class

// Two digits a byte with blanks between: the bytes 10 and 255 give "0A FF". The buffer holds
// exactly the longest piece, a blank, two digits and the terminating zero.
std::string Hex(const uint8_t* data, size_t n) {
    std::string out;
    char buffer[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buffer, sizeof buffer, i ? " %02X" : "%02X", data[i]);
        out += buffer;
    }
    return out;
}

std::string Lower(std::string s) {
    // The cast to unsigned char is needed: tolower is undefined for negative values, which bytes
    // above 0x7F are where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Number(const char* format, double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string Hex2(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%02X", value);
    return buffer;
}

// Keeps an age short enough for its column of six: 99.5 gives "99.5s", 180 gives "3m" and 7200
// gives "2h".
std::string AgeText(double age) {
    if (age < 100) return Number("%.1fs", age);
    if (age < 6000) return Number("%.0fm", age / 60);
    return Number("%.0fh", age / 3600);
}

// Control characters (from a file name in a note, say) would move the cursor: shown as '?'.
std::string Printable(std::string text) {
    // Bytes from 0x80 up are left alone, as they may be part of a UTF-8 character. One byte
    // replaces one, so the width stays the same.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// Cuts or fills the text to the width, counted in characters and not bytes; std::setw or a printf
// width would misalign names with umlauts in UTF-8.
std::string Pad(const std::string& text, size_t width, bool right = false) {
    std::string fitted = Fit(text, width);
    size_t w = TextWidth(fitted);
    if (w >= width) return fitted;
    return right ? std::string(width - w, ' ') + fitted : fitted + std::string(width - w, ' ');
}

}  // namespace

// Texts reach the screen in the terminal's character set (Show): in UTF-8 a character may take several
// bytes, in the others one.
static bool Utf8Terminal() { return GetCharset() == Charset::Utf8; }

// In UTF-8 the bytes of the form 10xxxxxx continue a character, so counting the others counts
// characters: "ä" is C3 A4 and counts as 1.
size_t TextWidth(const std::string& text) {
    if (!Utf8Terminal()) return text.size();
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Stops at the first byte of the character that no longer fits, so the continuation bytes of the
// last one kept stay with it. For "äb" and width 1 the loop stops at byte 2 and both bytes of "ä"
// are returned.
std::string Fit(const std::string& text, size_t width) {
    if (!Utf8Terminal()) return text.substr(0, width);
    size_t n = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (n == width) break;
            ++n;
        }
    }
    return text.substr(0, i);
}

const char* SortName(MonitorSort sort) {
    switch (sort) {
        case MonitorSort::Count:
            return "count";
        case MonitorSort::Age:
            return "age";
        default:
            return "name";
    }
}

double MonitorRow::Rate(double now) const {
    // Over the window, or the time since the row appeared when that is shorter (at least a second).
    double span = std::min(MonitorModel::RateWindow, std::max(1.0, now - First));
    size_t n = 0;
    // Counted from the newest back, stopping at the first entry that is too old. OnEvent trims
    // Recent just when a message arrives, so a row that has gone quiet still holds old entries
    // that must not count.
    for (auto it = Recent.rbegin(); it != Recent.rend() && *it > now - span; ++it) ++n;
    return static_cast<double>(n) / span;
}

// Changed is the time of the last message that differed from the one before it, so a row that
// keeps repeating the same values does not stand out.
bool MonitorRow::Highlight(double now) const { return now - Changed < MonitorModel::ChangedFor; }

MonitorModel::MonitorModel(Database* db, const TraceCatalog* catalog) : Db(db), Catalog(catalog) {
    // This decoder serves TreeOf, apart from the run that feeds OnEvent. Without a database there
    // is none, and TreeOf falls back on hex.
    if (db) Decoder.reset(new TraceDecoder(db, catalog, TraceRecordFlags, 100000));
}

MonitorModel::~MonitorModel() = default;

// The result is cached, the number used for an LSG without a name included, so the list of LSGs is
// searched once for each id.
std::string MonitorModel::LsgName(uint32_t lsg) {
    auto found = LsgNames.find(lsg);
    if (found != LsgNames.end()) return found->second;
    std::string name;
    if (Db)
        for (const LsgInfo& info : Db->VisibleLsgs())
            if (info.Id == lsg) name = Show(info.Name);
    if (name.empty()) name = Hex2(lsg);
    LsgNames[lsg] = name;
    return name;
}

std::string MonitorModel::FctName(uint32_t lsg, uint32_t fct) {
    FctInfo info;
    if (Db && Db->Function(lsg, fct, info) && !info.Name.empty()) return Show(info.Name);
    return std::to_string(fct);
}

MonitorRow& MonitorModel::RowOf(uint32_t lsg, uint32_t fct) {
    // The function takes the low eight bits, so LSG 0x17 with function 3 becomes 0x1703. A
    // function number above 255 would run into the LSG's bits.
    uint32_t key = lsg << 8 | fct;
    auto found = Rows.find(key);
    if (found != Rows.end()) return found->second;
    MonitorRow& row = Rows[key];
    row.Lsg = lsg;
    row.Fct = fct;
    // The name is fixed when the row is created; filter and sort by name work on this text.
    row.Name = LsgName(lsg) + "." + FctName(lsg, fct);
    // The row is already in the map at this point, so numbering starts at 1.
    row.Seq = Rows.size();
    return row;
}

// Takes an event from the run and updates the totals and the row of its LSG and function. A break
// in a message moves the time and its own counter but touches no row.
void MonitorModel::OnEvent(const TraceEvent& event) {
    double t = event.Origin.HasTime ? event.Origin.Time : Clock;
    if (event.Origin.HasTime) {
        // The maximum keeps the time from running backwards when a frame carries an earlier time
        // than the one before. The first time is taken as it is, whatever LatestTime held.
        LatestTime = AnyTime ? std::max(LatestTime, t) : t;
        AnyTime = true;
    }
    if (event.IsBreak()) {
        ++BrokenCount;
        return;
    }
    ++MessageCount;
    const BapHeader& h = event.Header;
    MonitorRow& row = RowOf(h.Lsg, h.Fct);
    std::string op, values;
    if (event.Msg && event.Msg->GetOpName()) op = Show(event.Msg->GetOpName());
    if (op.empty()) op = std::to_string(h.OpCode);
    // Decoded parameters come first, then the raw bytes in hex, so a message the database does not
    // describe still shows its content.
    if (event.Msg && event.Msg->GetParamCount() > 0)
        AppendValuesLine(values, event.Msg);
    else if (event.Length)
        values = Hex(event.Data, event.Length);
    else
        values = "(empty payload)";
    if (h.OpCode == ErrorOpCode) ++ErrorCount;
    // Compared before the row is overwritten below; moved further down, it would find nothing
    // changed. A count of 0 means a new row or one just cleared, and both count as changed.
    bool changed = row.Count == 0 || row.OpCode != h.OpCode || row.Values != values;
    if (row.Count == 0) row.First = t;
    ++row.Count;
    row.Last = t;
    if (changed) row.Changed = t;
    row.Op = op;
    row.OpCode = h.OpCode;
    row.Values = std::move(values);
    row.Header = h;
    // The row keeps its own copy of the payload, from which TreeOf can decode the message again
    // long after the event is gone.
    row.Data.assign(event.Data, event.Data + event.Length);
    // Entries that have left the window are dropped from the front, which bounds the list by the
    // traffic of one window.
    row.Recent.push_back(t);
    while (!row.Recent.empty() && row.Recent.front() <= t - RateWindow) row.Recent.pop_front();

    // The unit's answer carries the versions; a request's payload is empty.
    if (h.Fct == ConfigFct && event.Length >= 6 && h.OpCode != ErrorOpCode) {
        const uint8_t* d = event.Data;
        char text[96];
        std::snprintf(text, sizeof text, ": BAP %u.%u, class %u.%u, LSG version %u.%u", d[0], d[1], d[2], d[3],
                      d[4], d[5]);
        // Stored by LSG, so a later answer replaces the earlier line and does not add another.
        ConfigText[h.Lsg] = LsgName(h.Lsg) + " (" + Hex2(h.Lsg) + ")" + text;
    }
}

void MonitorModel::OnEnd(const TraceStats&) { IsEnded = true; }

// The rows stay, with their last values and age. First moves up to the latest log time so that the
// rate is not spread over time before the clearing; the next message sets it again because the
// count is 0.
void MonitorModel::ClearCounts() {
    for (auto& entry : Rows) {
        entry.second.Count = 0;
        entry.second.Recent.clear();
        entry.second.First = LatestTime;
    }
    MessageCount = BrokenCount = ErrorCount = 0;
}

// The rows to show, filtered and sorted. Render and the Enter key both go through here, which is
// what makes an index into the list mean the same row to both. The pointers lead into Rows.
std::vector<const MonitorRow*> MonitorModel::Visible(const MonitorView& view, double now) const {
    std::vector<const MonitorRow*> rows;
    // While a filter is being typed, the unfinished text already applies, so the table narrows
    // with each key.
    std::string filter = Lower(view.Editing ? view.Edit : view.Filter);
    for (const auto& entry : Rows)
        if (filter.empty() || Lower(entry.second.Name).find(filter) != std::string::npos)
            rows.push_back(&entry.second);
    auto byName = [](const MonitorRow* a, const MonitorRow* b) {
        std::string x = Lower(a->Name), y = Lower(b->Name);
        if (x != y) return x < y;
        // Two rows may share a name, and std::sort does not keep the order of equal elements; the
        // numbers settle it so that such rows do not swap places between drawings.
        return (a->Lsg << 8 | a->Fct) < (b->Lsg << 8 | b->Fct);
    };
    switch (view.Sort) {
        case MonitorSort::Name:
            std::sort(rows.begin(), rows.end(), byName);
            break;
        case MonitorSort::Count:
            std::sort(rows.begin(), rows.end(), [&](const MonitorRow* a, const MonitorRow* b) {
                return a->Count != b->Count ? a->Count > b->Count : byName(a, b);
            });
            break;
        case MonitorSort::Age:
            std::sort(rows.begin(), rows.end(), [&](const MonitorRow* a, const MonitorRow* b) {
                // The most recently heard rows come first; equal ages fall back on the name.
                return a->Age(now) != b->Age(now) ? a->Age(now) < b->Age(now) : byName(a, b);
            });
            break;
    }
    return rows;
}

// Decodes the row's stored message afresh, because the row keeps just header and payload. If that
// yields no message, the text is the payload in hex, followed by the decoder's problem if it names
// one.
std::vector<std::string> MonitorModel::TreeOf(const MonitorRow& row) {
    std::string text;
    TraceEvent event;
    event.Header = row.Header;
    event.Data = row.Data.data();
    event.Length = static_cast<uint32_t>(row.Data.size());
    if (Decoder) Decoder->Decode(event);
    if (event.Msg)
        AppendTree(text, event.Msg);
    else
        text = row.Name + "." + row.Op + ": " + (row.Data.empty() ? "(empty payload)" : Hex(row.Data.data(), row.Data.size())) +
               "\n" + (event.Problem.empty() ? "" : "  " + Show(event.Problem) + "\n");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // Keeps a last line without a newline: "a\nb" gives two lines, while "a\n" gives one and no
    // empty line after it.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Draws the screen as text, so no ncurses is needed here. It also writes to the view: HandleKey
// moves Selected and TreeTop without knowing how many lines there are, and this is where they are
// brought back into range.
std::vector<ScreenLine> MonitorModel::Render(MonitorView& view, int width, int height, double now) const {
    std::vector<ScreenLine> screen;
    if (width < 1 || height < 1) return screen;
    const size_t w = static_cast<size_t>(width);
    // Lines are filled to the full width so that the reverse style of the selection and the status
    // line reaches the right edge.
    auto add = [&](const std::string& text, LineStyle style) { screen.push_back({Pad(Printable(text), w), style}); };

    std::string title = "bapdb monitor";
    if (!view.Title.empty()) title += "  " + view.Title;
    if (AnyTime) title += "  t=" + Number("%.3f", now);
    if (IsEnded) title += "  [ended]";
    if (view.Paused) title += "  [paused]";
    add(title, LineStyle::Title);

    // The status line, at the bottom.
    std::string status = "messages " + std::to_string(MessageCount) + "  broken " + std::to_string(BrokenCount) +
                         "  errors " + std::to_string(ErrorCount);
    if (view.Tree) {
        status += "  | Enter/Esc: back to the table  arrows: scroll  q: quit";
    } else if (view.Editing) {
        // The underscore stands in for the cursor, which RunMonitor hides.
        status = "filter: " + view.Edit + "_   (Enter: keep, Esc: clear)";
    } else {
        status += "  rows " + std::to_string(Rows.size()) + "  sort " + SortName(view.Sort);
        if (!view.Filter.empty()) status += "  filter '" + view.Filter + "'";
        status += "  | q quit  p pause  / filter  s sort  c clear  Enter tree";
    }

    int body = height - 1;  // lines above the status line
    if (view.Tree) {
        size_t room = static_cast<size_t>(std::max(0, body - 1));
        // TreeTop ends where the last line reaches the bottom: 30 lines with room for 20 allow at
        // most 10.
        if (view.TreeLines.size() <= room)
            view.TreeTop = 0;
        else if (view.TreeTop > view.TreeLines.size() - room)
            view.TreeTop = view.TreeLines.size() - room;
        for (size_t i = view.TreeTop; i < view.TreeLines.size() && screen.size() < static_cast<size_t>(body); ++i)
            add(view.TreeLines[i], LineStyle::Normal);
    } else {
        // The + 2 keeps space for the column heading and one row at least. With a body of 5, the
        // title and two such lines fit, then the heading and one row.
        for (const auto& config : ConfigText)
            if (screen.size() + 2 < static_cast<size_t>(body)) add(config.second, LineStyle::Header);
        for (const std::string& note : Notes)
            if (screen.size() + 2 < static_cast<size_t>(body)) add("note: " + note, LineStyle::Header);
        if (ConfigText.empty() && screen.size() + 2 < static_cast<size_t>(body))
            add("BAP_Config: none seen yet", LineStyle::Header);

        std::vector<const MonitorRow*> rows = Visible(view, now);
        size_t nameWidth = 12, opWidth = 6;
        // Measured over the filtered rows and not just those in sight, so the columns do not shift
        // while scrolling. The limits below keep a long name from pushing the values off the
        // screen.
        for (const MonitorRow* row : rows) {
            nameWidth = std::max(nameWidth, TextWidth(row->Name));
            opWidth = std::max(opWidth, TextWidth(row->Op));
        }
        nameWidth = std::min<size_t>(nameWidth, 32);
        opWidth = std::min<size_t>(opWidth, 20);
        auto columns = [&](const std::string& name, const std::string& op, const std::string& count,
                           const std::string& rate, const std::string& age, const std::string& values) {
            return Pad(name, nameWidth) + " " + Pad(op, opWidth) + " " + Pad(count, 7, true) + " " +
                   Pad(rate, 7, true) + " " + Pad(age, 6, true) + "  " + values;
        };
        if (screen.size() < static_cast<size_t>(body))
            add(columns("NAME", "OP", "COUNT", "RATE/s", "AGE", "VALUES"), LineStyle::Header);

        size_t room = static_cast<size_t>(std::max(0, body - static_cast<int>(screen.size())));
        if (rows.empty()) {
            view.Selected = view.Top = 0;
        } else {
            // Brings an overshooting selection, such as the one from the End key, back to the last
            // row.
            view.Selected = std::min(view.Selected, rows.size() - 1);
            if (view.Selected < view.Top) view.Top = view.Selected;
            // Scrolls just far enough: with room for 10 and row 25 selected, Top becomes 16 and
            // rows 16 to 25 are shown.
            if (room && view.Selected >= view.Top + room) view.Top = view.Selected - room + 1;
            // When a filter shortens the list, Top moves back so that the space is filled: 30 rows
            // with room for 10 allow at most 20.
            if (view.Top + room > rows.size()) view.Top = rows.size() > room ? rows.size() - room : 0;
        }
        for (size_t i = view.Top; i < rows.size() && i < view.Top + room; ++i) {
            const MonitorRow& row = *rows[i];
            bool changed = row.Highlight(now);
            LineStyle style = i == view.Selected ? (changed ? LineStyle::SelectedChanged : LineStyle::Selected)
                                                 : (changed ? LineStyle::Changed : LineStyle::Normal);
            add(columns(row.Name, row.Op, std::to_string(row.Count), Number("%.1f", row.Rate(now)),
                        AgeText(row.Age(now)), row.Values),
                style);
        }
    }
    while (screen.size() < static_cast<size_t>(body)) add("", LineStyle::Normal);
    // The blank lines before it push the status down to the bottom line even when the table is
    // short.
    add(status, LineStyle::Status);
    return screen;
}

}  // namespace Cli
