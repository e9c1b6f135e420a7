// Telling a text log's format from one of its first lines.
#include <cstring>

#include "ReaderSupport.h"

namespace BapDb {
namespace Ext {
namespace Readers {

namespace {

// Accepts the same tags as CrtdParser::Parse. A change to one needs the same change in the other,
// or a log is detected and then refused, or not detected at all.
bool IsCrtdTag(const char* t, size_t n) {
    if (TokenEquals(t, n, "CXX") || TokenEquals(t, n, "CER") || TokenEquals(t, n, "CEV")) return true;
    size_t bus = 0;
    while (bus < n && t[bus] >= '0' && t[bus] <= '9') ++bus;
    return bus > 0 && n == bus + 3 && (t[bus] == 'R' || t[bus] == 'T') &&
           (TokenEquals(t + bus + 1, 2, "11") || TokenEquals(t + bus + 1, 2, "29"));
}

// The length test demands a character between the brackets, so "[8]" and "[08]" pass and "[]" does
// not.
bool IsBracketLength(const char* t, size_t n) {
    if (n < 3 || t[0] != '[' || t[n - 1] != ']') return false;
    for (size_t k = 1; k + 1 < n; ++k)
        if (t[k] < '0' || t[k] > '9') return false;
    return true;
}

// Looks at no more than six tokens. The cursor is a copy, so the caller's position does not move.
bool HasBracketLength(Cursor c) {
    const char* t;
    size_t n;
    for (int k = 0; k < 6 && c.Token(t, n); ++k)
        if (IsBracketLength(t, n)) return true;
    return false;
}

}  // namespace

// Fixed opening words are tried first, then the shapes of a line from the most to the least
// distinctive. Auto means undecided; blank lets the caller tell an empty line from an unfamiliar
// one.
CanLogFormat DetectFromLine(const char* line, size_t length, bool& blank) {
    Cursor c{line, line + length};
    c.SkipSpace();
    blank = c.AtEnd();
    if (blank) return CanLogFormat::Auto;
    const size_t n = static_cast<size_t>(c.End - c.Pos);
    if (StartsWith(c.Pos, n, "timestamp,")) return CanLogFormat::Csv;
    if (StartsWith(c.Pos, n, ";$FILEVERSION=")) return CanLogFormat::Trc;
    for (const char* word : {"date ", "base ", "Begin Triggerblock", "Begin TriggerBlock", "internal events",
                             "no internal events", "//"})
        if (StartsWith(c.Pos, n, word)) return CanLogFormat::Asc;
    const char* t;
    size_t tn;
    if (c.Take('(')) {
        double time;
        if (!ParseTime(c, time) || !c.Take(')') || !c.Token(t, tn)) return CanLogFormat::Auto;
        // The interface name has been taken by now. "123#1122" as the next token means the log
        // format; otherwise the search for "[2]" starts again from this saved place, just after
        // the name.
        Cursor after = c;
        if (c.Token(t, tn) && std::memchr(t, '#', tn)) return CanLogFormat::CandumpLog;
        return HasBracketLength(after) ? CanLogFormat::CandumpScreen : CanLogFormat::Auto;
    }
    double time;
    // A copy, because the tests further down need c at the start of the line if this is no time.
    Cursor timed = c;
    // The blank after the number matters: "1)" of a PEAK trace also begins with a number, and has
    // to fall through to the test below.
    if (ParseTime(timed, time) && (timed.AtEnd() || *timed.Pos == ' ' || *timed.Pos == '\t')) {
        if (!timed.Token(t, tn)) return CanLogFormat::Auto;
        if (IsCrtdTag(t, tn)) return CanLogFormat::Crtd;
        if (TokenEquals(t, tn, "CANFD") || TokenEquals(t, tn, "Start")) return CanLogFormat::Asc;
        // "TIME CH ID Rx|Tx d ...".
        for (int k = 0; k < 3 && timed.Token(t, tn); ++k)
            if (TokenEquals(t, tn, "Rx") || TokenEquals(t, tn, "Tx")) return CanLogFormat::Asc;
        return CanLogFormat::Auto;
    }
    // A PEAK trace of version 1.0, which names no version: "1)  1841.0  0001  8  00 ...".
    Cursor numbered = c;
    if (numbered.Token(t, tn) && tn >= 2 && t[tn - 1] == ')') {
        size_t k = 0;
        while (k + 1 < tn && t[k] >= '0' && t[k] <= '9') ++k;
        // True when everything before the closing bracket is a digit.
        if (k + 1 == tn) return CanLogFormat::Trc;
    }
    // candump's screen format without time stamps: "can0  123   [2]  11 22".
    if (c.Token(t, tn) && HasBracketLength(c)) return CanLogFormat::CandumpScreen;
    return CanLogFormat::Auto;
}

}  // namespace Readers
}  // namespace Ext
}  // namespace BapDb
