// bapdb monitor: the BAP traffic of a pipe or a replayed log as a table that updates in place, with
// ncurses. The log is read on a thread of its own (a pipe blocks), the trace core runs on the main thread
// with the keys and the drawing; the table itself is MonitorModel.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Commands.h"
#include "MonitorModel.h"
#include "Output.h"
#include "Session.h"
#include "TraceInput.h"

#ifdef BAPDB_HAVE_CURSES
#include <curses.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#endif

namespace Cli {

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

// ReplayOption is kept beside the string because a bare --replay leaves Replay empty, just as
// leaving the option out does; its count tells the two apart.
struct MonitorOptions : TraceInputOptions {
    CLI::Option* ReplayOption = nullptr;
    std::string Replay;
};

#ifdef BAPDB_HAVE_CURSES

// Seconds on the steady clock, which does not jump when the system time is set. Its zero point
// means nothing, so use differences between two calls.
double WallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Frames from the reading thread to the main one; bounded, so a replay reads ahead only so far.
struct Feed {
    // The bus travels as a name because the number in the frame belongs to the reader; the main
    // thread turns the name into the number of its TraceRun.
    struct Item {
        CanFrame Frame;
        std::string Bus;
    };
    static constexpr size_t MaxQueued = 1 << 16;
    // Guards the fields below it, which both threads touch.
    std::mutex Mutex;
    // Signalled when the main thread has taken frames, and once more with Stop set, so that a
    // reader waiting on a full queue wakes up.
    std::condition_variable Space;
    std::deque<Item> Queue;
    // Done is set by the reading thread as its last act, Stop by the main thread when it wants
    // that thread to end.
    bool Done = false, Stop = false;
    std::string Error;         // the input could not be opened or read
    uint64_t Skipped = 0;      // lines of the log that could not be read
    std::string FirstSkipped;  // and why the first one was
};

// Body of the reading thread. A null reader stands for standard input, which is opened here and
// not on the main thread. Whatever goes wrong is left in the feed as text, since ncurses owns the
// screen by now and a message printed here would spoil it.
void ReadFeed(Feed& feed, std::unique_ptr<CanLogReader> reader, CanLogFormat format, const std::string& name) {
    std::string error;
    if (!reader) reader = CanLogReader::OpenFile("-", format, error);
    if (reader) {
        // The handler takes the feed's mutex itself, and std::mutex is not recursive. So Next must
        // be called without the lock, which is why the loop below locks after Next has returned.
        reader->SetProblemHandler([&feed, &name](const CanLogProblem& p) {
            std::lock_guard<std::mutex> lock(feed.Mutex);
            if (feed.Skipped++ == 0)
                feed.FirstSkipped = name + ": " + (p.Line ? p.Position() + ": " : "") + p.Text;
        });
        CanFrame frame;
        while (reader->Next(frame)) {
            std::unique_lock<std::mutex> lock(feed.Mutex);
            // Stop is part of the condition so that quitting releases a thread held up by a full
            // queue; without it the join at the end of RunMonitor could hang.
            feed.Space.wait(lock, [&feed] { return feed.Stop || feed.Queue.size() < Feed::MaxQueued; });
            if (feed.Stop) break;
            feed.Queue.push_back({frame, reader->BusName(frame.Bus)});
        }
        if (!reader->ReadError().empty()) error = name + ": " + reader->ReadError();
    } else {
        error = "standard input: " + error;
    }
    // Error and Done change under one lock, so a main thread that sees Done also sees the final
    // error text. Nothing may touch the feed after this block.
    std::lock_guard<std::mutex> lock(feed.Mutex);
    feed.Error = error;
    feed.Done = true;
}

// Gives the terminal back on whichever early return RunMonitor takes. The screen goes before the
// file because ncurses reads its keys from Tty.
struct Terminal {
    FILE* Tty = nullptr;
    SCREEN* Screen = nullptr;
    ~Terminal() {
        if (Screen) {
            endwin();
            delscreen(Screen);
        }
        if (Tty) std::fclose(Tty);
    }
};

// Colour pair 1 exists only after init_pair, so without colours a changed row is told apart by
// bold alone.
int StyleAttr(LineStyle style, bool colors) {
    switch (style) {
        case LineStyle::Title:
        case LineStyle::Header:
            return A_BOLD;
        case LineStyle::Changed:
            return A_BOLD | (colors ? COLOR_PAIR(1) : 0);
        case LineStyle::Selected:
            return A_REVERSE;
        case LineStyle::SelectedChanged:
            return A_REVERSE | A_BOLD | (colors ? COLOR_PAIR(1) : 0);
        case LineStyle::Status:
            return A_REVERSE;
        default:
            return A_NORMAL;
    }
}

// Uses erase and not clear: clear would force a full repaint at the next refresh and flicker,
// while erase lets ncurses send just the cells that differ.
void Draw(const std::vector<ScreenLine>& lines, bool colors) {
    erase();
    for (size_t i = 0; i < lines.size(); ++i) {
        attrset(StyleAttr(lines[i].Style, colors));
        mvaddstr(static_cast<int>(i), 0, lines[i].Text.c_str());
    }
    attrset(A_NORMAL);
    refresh();
}

// What a key does to the view; false for quit.
bool HandleKey(int ch, MonitorView& view, MonitorModel& model, double now, int height) {
    // Six lines less than the screen, so some rows stay in sight from one page to the next; a
    // height of 24 gives 18. The minimum of 1 keeps the page keys working on a tiny terminal.
    const size_t page = static_cast<size_t>(std::max(1, height - 6));
    // Editing comes before the other keys because letters such as q, p and s are text while a
    // filter is typed.
    if (view.Editing) {
        if (ch == '\n' || ch == '\r' || ch == KEY_ENTER) {
            view.Filter = view.Edit;
            view.Editing = false;
        } else if (ch == 27) {
            view.Filter.clear();
            view.Editing = false;
        } else if (ch == KEY_BACKSPACE || ch == 127 || ch == 8) {
            if (!view.Edit.empty()) view.Edit.pop_back();
        } else if (ch >= 32 && ch < 127) {
            // Just printable ASCII gets in, so the pop_back above removes one whole character and
            // cannot split a UTF-8 sequence.
            view.Edit += static_cast<char>(ch);
        }
        // The filter already applies while it is typed, so the row list may change with this key
        // and an old position would point at some other row.
        view.Selected = view.Top = 0;
        return true;
    }
    if (ch == 'q' || ch == 'Q' || ch == 3) return false;
    // The tree has its own keys and returns early, so sorting, pausing and clearing do nothing
    // while it is open. TreeTop may run past the end here; Render pulls it back.
    if (view.Tree) {
        if (ch == '\n' || ch == '\r' || ch == KEY_ENTER || ch == 27 || ch == KEY_LEFT) view.Tree = false;
        if (ch == KEY_UP && view.TreeTop > 0) --view.TreeTop;
        if (ch == KEY_DOWN) ++view.TreeTop;
        if (ch == KEY_PPAGE) view.TreeTop = view.TreeTop > page ? view.TreeTop - page : 0;
        if (ch == KEY_NPAGE) view.TreeTop += page;
        if (ch == KEY_HOME) view.TreeTop = 0;
        return true;
    }
    switch (ch) {
        case 'p':
        case 'P':
            view.Paused = !view.Paused;
            break;
        case '/':
            view.Editing = true;
            view.Edit = view.Filter;
            break;
        case 's':
        case 'S':
            view.Sort = view.Sort == MonitorSort::Name    ? MonitorSort::Count
                        : view.Sort == MonitorSort::Count ? MonitorSort::Age
                                                          : MonitorSort::Name;
            break;
        case 'c':
        case 'C':
            model.ClearCounts();
            break;
        case KEY_UP:
            if (view.Selected > 0) --view.Selected;
            break;
        case KEY_DOWN:
            ++view.Selected;  // kept inside the rows when drawn
            break;
        case KEY_PPAGE:
            view.Selected = view.Selected > page ? view.Selected - page : 0;
            break;
        case KEY_NPAGE:
            view.Selected += page;
            break;
        case KEY_HOME:
            view.Selected = 0;
            break;
        case KEY_END:
            // Stands for "the last row", which Render cuts down to the real one. Half the maximum
            // leaves headroom, so a Down or Page Down handled before the next drawing does not
            // wrap around to 0.
            view.Selected = static_cast<size_t>(-1) / 2;
            break;
        case '\n':
        case '\r':
        case KEY_ENTER: {
            // Built with the filter and sort in force, so Selected counts in the order Render
            // uses. The bounds check covers an empty table and a selection that has not been cut
            // to size yet.
            std::vector<const MonitorRow*> rows = model.Visible(view, now);
            if (view.Selected < rows.size()) {
                // The tree is a snapshot: messages that arrive while it is open do not change it.
                view.TreeLines = model.TreeOf(*rows[view.Selected]);
                view.TreeTop = 0;
                view.Tree = true;
            }
            break;
        }
        default:
            break;
    }
    return true;
}

// Runs in three stages: check options and load everything that can fail while errors can still be
// printed as plain text, then take over the terminal and start the reading thread, then loop over
// keys, frames and drawing until quit. Anything new that reports through Error belongs in the
// first stage.
int RunMonitor(const MonitorOptions& o) {
    if (!isatty(STDOUT_FILENO))
        return UsageError(MonitorCommand.Name,
                          "standard output is not a terminal: the monitor draws a full screen "
                          "(use 'bapdb trace' for records)",
                          MonitorCommand.Usage);
    bool replay = o.ReplayOption && o.ReplayOption->count() > 0;
    // A pipe sets its own pace, so its frames are passed on as soon as they arrive.
    bool asFastAsPossible = !replay;
    double speed = 1;
    if (replay) {
        if (o.Input.empty() || o.Input == "-")
            return UsageError(MonitorCommand.Name, "--replay needs --input LOG", MonitorCommand.Usage);
        if (o.Replay == "max") {
            asFastAsPossible = true;
        } else if (!o.Replay.empty()) {
            char* end = nullptr;
            speed = std::strtod(o.Replay.c_str(), &end);
            // The whole text must be a number: "2x" fails because *end is 'x'. Writing !(speed >
            // 0) also turns away NaN, which speed <= 0 would let through, and the upper limit
            // catches infinity.
            if (end == o.Replay.c_str() || *end || !(speed > 0) || speed > 1e9)
                return UsageError(MonitorCommand.Name,
                                  "--replay: '" + o.Replay + "' is not a speed (a number above 0, or max)",
                                  MonitorCommand.Usage);
        }
    }
    const bool fromStdin = o.Input.empty() || o.Input == "-";
    // Standard input is the keyboard here, so no log would come and the table would stay empty.
    if (fromStdin && isatty(STDIN_FILENO))
        return UsageError(
            MonitorCommand.Name,
            "no input: pipe a log into standard input (candump -L can0 | ...) or give --input LOG",
            MonitorCommand.Usage);
    CanLogFormat format;
    if (!ParseCanLogFormat(o.Format, format))
        return UsageError(MonitorCommand.Name, "--format: unknown log format '" + o.Format + "'",
                          MonitorCommand.Usage);

    Session session;
    if (!session.Load(o.Load)) return ExitFailure;
    TraceRun run(&session.Db);
    TraceSettings settings;
    o.ApplyTo(settings);
    // Set after ApplyTo so that it wins over the options. The model's own decoder uses the same
    // flags, which keeps the tree in step with the values in the table.
    settings.Flags = TraceRecordFlags;
    std::string error;
    TraceStatus status = run.Configure(settings, error);
    if (status != TraceStatus::Ok) {
        Error(error);
        return status == TraceStatus::BadValue ? ExitUsage : ExitFailure;
    }
    MonitorModel model(&session.Db, run.Catalog());
    for (const std::string& note : run.Notes()) model.AddNote(note);
    for (const CanLogProblem& p : run.IdMapProblems())
        model.AddNote(o.IdMap + ": " + (p.Line ? p.Position() + ": " : "") + p.Text);
    std::unique_ptr<CanLogReader> reader;
    // A file is opened before ncurses starts, so a wrong path ends in an ordinary error message
    // and not in a note on the screen.
    if (!fromStdin) {
        reader = CanLogReader::OpenFile(o.Input, format, error);
        if (!reader) {
            Error(error);
            return ExitFailure;
        }
    }

    Terminal term;
    // Standard input may be carrying the log, so the keys are read from the controlling terminal.
    term.Tty = std::fopen("/dev/tty", "r");
    if (!term.Tty) {
        Error("monitor: cannot open the terminal /dev/tty for the keys");
        return ExitFailure;
    }
    // The table's texts are in the terminal's character set already (Show); ncurses needs the locale to
    // pass UTF-8 through.
    std::setlocale(LC_CTYPE, "");
    term.Screen = newterm(nullptr, stdout, term.Tty);
    if (!term.Screen) {
        std::setlocale(LC_CTYPE, "C");
        Error("monitor: the terminal (TERM) is not one ncurses knows");
        return ExitFailure;
    }
    set_term(term.Screen);
    raw();  // Ctrl-C is a key here: quitting through it restores the terminal
    noecho();
    keypad(stdscr, TRUE);
    // How many milliseconds ncurses waits after an Esc byte to see whether an arrow or function
    // key sequence follows; short, so that Esc itself reacts at once.
    set_escdelay(25);
    curs_set(0);
    // getch gives up after 50 ms and returns ERR. This paces the loop, which without keys goes
    // round at most about 20 times a second.
    timeout(50);
    bool colors = has_colors();
    if (colors) {
        start_color();
        use_default_colors();
        // The background -1 is the terminal's own and is valid only after use_default_colors.
        init_pair(1, COLOR_YELLOW, -1);
    }

    Feed feed;
    const std::string inputName = fromStdin ? std::string("standard input") : o.Input;
    // The thread holds references to feed and inputName, so both must outlive it: the function
    // ends either with the join or by ending the process.
    std::thread reading(ReadFeed, std::ref(feed), std::move(reader), format, std::cref(inputName));

    MonitorView view;
    view.Title = inputName;
    if (replay) view.Title += asFastAsPossible ? "  replay max" : "  replay " + o.Replay + (o.Replay.empty() ? "1x" : "x");
    const double wallStart = WallSeconds();
    // position is the log time a replay has reached; wallAtEvent is the wall time at which frames
    // were last taken from the queue.
    double lastWall = wallStart, lastDraw = 0, position = 0, wallAtEvent = wallStart;
    bool started = false, quit = false, dirty = true, failed = false;
    std::vector<Feed::Item> batch;
    double now = 0;
    while (!quit) {
        int ch = getch();
        double wall = WallSeconds();
        if (ch == KEY_RESIZE) dirty = true;
        else if (ch != ERR) {
            quit = !HandleKey(ch, view, model, now, LINES);
            dirty = true;
        }
        if (quit) break;

        // The frames due now: for a replay those up to the log time it has reached.
        bool playing = !(replay && view.Paused);
        // Moves the replay on by the wall time since the last round: at speed 2, a round of 0.05 s
        // adds 0.1 s of log time. lastWall is updated even while paused, so the length of a pause
        // is not made up for afterwards.
        if (replay && !asFastAsPossible && playing && started) position += (wall - lastWall) * speed;
        lastWall = wall;
        bool inputDone = false;
        batch.clear();
        {
            std::lock_guard<std::mutex> lock(feed.Mutex);
            // The limit on a batch lets keys and drawing have their turn when a long log is read
            // at full speed.
            while (playing && !feed.Queue.empty() && batch.size() < 20000) {
                const CanFrame& f = feed.Queue.front().Frame;
                if (replay && !asFastAsPossible && f.HasTime) {
                    // The first frame with a time sets the position, so a log that begins at 5000
                    // s starts playing at once and does not wait 5000 s.
                    if (!started) {
                        position = f.Time;
                        started = true;
                    }
                    if (f.Time > position) break;
                }
                // Frames are moved out under the lock and decoded after it is released, so the
                // reading thread is not held up by the trace core.
                batch.push_back(std::move(feed.Queue.front()));
                feed.Queue.pop_front();
            }
            // The end of the input counts only once the queue is drained; a paused replay with
            // frames left is therefore not ended.
            inputDone = feed.Done && feed.Queue.empty();
            if (inputDone && !model.Ended()) {
                // Runs once, because Finish below ends the model in the same round. An input error
                // makes the exit code a failure; skipped lines just add a note.
                if (!feed.Error.empty()) model.AddNote(feed.Error), failed = true;
                if (feed.Skipped)
                    model.AddNote(std::to_string(feed.Skipped) + " log lines skipped; the first: " + feed.FirstSkipped);
            }
        }
        if (!batch.empty()) feed.Space.notify_one();
        for (Feed::Item& item : batch) {
            uint32_t bus = 0;
            // The reader's bus number is replaced by the run's own; frames whose bus BusOf turns
            // down are dropped.
            if (!run.BusOf(item.Bus, bus)) continue;
            item.Frame.Bus = bus;
            // The model falls back on this clock for events whose frames carry no time, so it is
            // set before Push.
            model.SetClock(wall - wallStart);
            run.Push(item.Frame, model);
            dirty = true;
        }
        // Lets the time shown run on between frames: with the last event at 12.5 s and 0.3 s of
        // wall time since this point, a live log shows 12.8 s.
        if (!batch.empty()) wallAtEvent = wall;
        if (inputDone && !model.Ended()) {
            run.Finish(model);
            dirty = true;
        }

        // The screen's time: the replay's position, else the log's time running on with the wall clock.
        if (model.Ended())
            now = model.HaveTime() ? model.LastTime() : now;
        else if (replay && !asFastAsPossible)
            now = position;
        else if (model.HaveTime())
            now = model.LastTime() + (wall - wallAtEvent);
        else
            now = wall - wallStart;

        // Paused on a pipe: the screen holds still while the input is still read.
        bool frozen = view.Paused && !replay;
        // Even without news the screen is redrawn every 0.2 s or so, because ages, rates and
        // highlights depend on the time.
        if (dirty || (!frozen && wall - lastDraw >= 0.2)) {
            // While a paused pipe is frozen, a key press still redraws, or moving the selection
            // and typing a filter would show nothing.
            if (!frozen || ch != ERR) Draw(model.Render(view, COLS, LINES, now), colors);
            lastDraw = wall;
            dirty = false;
        }
    }

    // Done by hand and not left to the destructor, because the _Exit below runs no destructors and
    // would leave the terminal in raw mode. The pointers are nulled so that the destructor does
    // not release them twice.
    endwin();
    delscreen(term.Screen);
    term.Screen = nullptr;
    std::fclose(term.Tty);
    term.Tty = nullptr;
    std::setlocale(LC_CTYPE, "C");
    {
        std::lock_guard<std::mutex> lock(feed.Mutex);
        // Set under the lock, so the reading thread cannot check its condition, miss the change
        // and then sleep through the notification.
        feed.Stop = true;
    }
    feed.Space.notify_all();
    // A thread blocked reading a pipe that stays open cannot be called back: the command ends without it.
    for (int i = 0; i < 20; ++i) {
        {
            std::lock_guard<std::mutex> lock(feed.Mutex);
            if (feed.Done) break;
        }
        // 20 rounds of 10 ms give the thread about 0.2 s to finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool done;
    {
        std::lock_guard<std::mutex> lock(feed.Mutex);
        done = feed.Done;
    }
    // A normal return would destroy a thread that is still joinable, which calls std::terminate,
    // and would pull the feed away from under it. _Exit avoids both but does not flush stdio,
    // hence the fflush.
    if (!done) {
        std::fflush(stdout);
        std::_Exit(failed ? ExitFailure : 0);
    }
    reading.join();
    return failed ? ExitFailure : 0;
}

#else

// The command stays registered in a build without ncurses, so calling it gives this message and
// not an unknown command.
int RunMonitor(const MonitorOptions&) {
    Error("monitor: this build has no terminal library (ncurses)");
    return ExitFailure;
}

#endif

// The options live in a shared_ptr because CLI11 writes into them while parsing, after this
// function has returned. The returned function holds a copy of the pointer and so keeps them alive
// until the command runs.
std::function<int()> SetupMonitor(CLI::App& app) {
    auto o = std::make_shared<MonitorOptions>();
    TraceInputLayout layout;
    layout.Selection = false;
    AddTraceInputOptions(app, *o, layout);
    o->ReplayOption = app.add_option("--replay", o->Replay,
                                     "play --input with its own timing: SPEED times as fast (default 1), or max")
                          ->expected(0, 1);
    return [o]() { return RunMonitor(*o); };
}

}  // namespace

const Command MonitorCommand = {
    "monitor", "a live table of the BAP traffic of a pipe or a replayed log, in the terminal",
    "usage: bapdb monitor [options] CONFIG [CATALOG...] [--input LOG [--replay [SPEED|max]]]",
    "A full-screen table of the BAP traffic, one row per LSG and function: last OpCode, count, rate, age and "
    "the last values on one line; rows changed in the last second stand out. The log comes on standard input "
    "(candump -L can0 | bapdb monitor ...) or from --input, played with its own timing with --replay (1x by "
    "default, 'max' as fast as possible). Keys: q quit, p pause, / filter by name, arrows and page keys "
    "scroll, Enter the selected function's last message as a tree, c clear the counts, s sort by name, count "
    "or age. Needs a terminal on standard output.",
    &SetupMonitor};

}  // namespace Cli
