// The log readers frame by frame against python-can 4.1's readers, over fixtures python-can wrote (and a
// few lines and objects its writers cannot make, added by hand; see tests/data/readers/make_fixtures.py).
// NAME.frames holds python-can's reading of NAME; for the .trc versions python-can does not read, a
// reading worked out by hand from the published column layout. The reference is the format: where
// python-can reads a frame otherwise, the case is a listed known difference with its reason, and every
// listed difference must still occur.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "bapdb-ext/CanLogReader.h"

using namespace BapDb::Ext;

namespace {

// Ends with a slash, so file names are appended as they stand.
const std::string Dir = std::string(BAPDB_TEST_DATA_DIR) + "/readers/";

struct Fixture {
    const char* File;
    const char* PythonFormat;  // python-can's reader of it; null where python-can 4.1 reads none
};

const Fixture Fixtures[] = {
    {"frames.asc", "asc"},       {"frames.blf", "blf"},
    {"frames.csv", "csv"},       {"frames.candump.log", "candump"},
    {"frames-1.0.trc", "trc"},   {"frames-1.1.trc", "trc"},
    {"frames-1.3.trc", nullptr}, {"frames-2.0.trc", nullptr},
    {"frames-2.1.trc", "trc"},
};

// One field of one frame where the two readings may disagree. File, Frame and Field must all
// match, and Field must be spelled as in Fields; otherwise the entry excuses nothing and is itself
// reported as no longer occurring.
struct KnownDifference {
    const char* File;
    size_t Frame;  // from 0
    const char* Field;
    const char* Reason;
};

// Frame is the index among the frames that came out, not a line number, so a frame added to a
// fixture ahead of a listed one shifts the entries behind it.
const KnownDifference Known[] = {
    {"frames.asc", 3, "ext", "an error frame has no id; python-can marks it extended"},
    {"frames.asc", 7, "remote",
     "CAN FD has no remote frames: the line's flags (0x1000) say CAN FD data of 0 bytes; python-can takes a "
     "data length of 0 for a remote frame"},
    {"frames.asc", 9, "ext", "an error frame has no id; python-can marks it extended"},
    {"frames.asc", 9, "fd",
     "an error frame has no frame format; python-can takes every CANFD line for CAN FD"},
    {"frames.asc", 10, "fd",
     "flags without 0x1000: a classic frame on a CANFD line; python-can ignores the flags"},
    {"frames.asc", 11, "fd",
     "flags 0x10: a classic remote frame on a CANFD line; python-can ignores the flags"},
    {"frames.blf", 9, "data",
     "the object's data field holds 8 of the 12 bytes: the frame is padded with zeros as the format's tools "
     "do; python-can 4.1 copies the next object's header bytes (\"LOBJ\") into it"},
    {"frames.csv", 4, "fd", "python-can's CSV has no FD column; a frame of more than 8 bytes is CAN FD"},
    {"frames.csv", 5, "fd", "python-can's CSV has no FD column; a frame of more than 8 bytes is CAN FD"},
    {"frames.candump.log", 3, "channel", "python-can gives an error frame no channel"},
    {"frames.candump.log", 3, "id",
     "the id of a SocketCAN error frame holds its error class (0x80: bus "
     "error); python-can drops it"},
};

// In the order FrameLine prints them: the comparison takes word k of a line to be Fields[k], so
// the two must change together.
const char* const Fields[] = {"time", "channel", "id",  "ext", "remote", "error",
                              "fd",   "brs",     "esi", "tx",  "length", "data"};
constexpr size_t FieldCount = sizeof Fields / sizeof Fields[0];

// Splits on runs of white space, so an empty field vanishes and a field with a space in it becomes
// two. Either changes the word count, which the comparison checks before it pairs words with
// names.
std::vector<std::string> Split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// A frame in the fields python_can_frames.py prints.
std::string FrameLine(const CanLogReader& reader, const CanFrame& f) {
    char head[96];
    // Eleven fields and a space for the data to follow. The id is hex without prefix or leading
    // zeros, because it is compared as text. What goes beyond the size of head is cut off.
    std::snprintf(head, sizeof head, "%.9f %s %x %d %d %d %d %d %d %d %d ", f.Time,
                  reader.BusName(f.Bus).c_str(), f.Id, f.Extended, f.Remote, f.Error, f.Fd, f.Brs, f.Esi,
                  f.Tx, f.Length);
    std::string line = head;
    static const char Digits[] = "0123456789abcdef";
    for (size_t k = 0; k < f.Length; ++k) {
        line += Digits[f.Data[k] >> 4];
        line += Digits[f.Data[k] & 15];
    }
    // A frame without data ends in "-", which keeps the line at 12 words.
    return f.Length ? line : line + "-";
}

// Blank lines are dropped, so the count is the number of frames. A stream that failed to open
// gives no lines.
std::vector<std::string> Lines(std::istream& in) {
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(ReaderComparison, EveryFrameAgreesWithPythonCanButTheListedDifferences) {
    // Keys of the disagreements met, such as "frames.asc#3 ext", gathered over all fixtures for
    // the check of Known at the end.
    std::set<std::string> seen;
    for (const Fixture& fixture : Fixtures) {
        SCOPED_TRACE(fixture.File);
        std::string error;
        // With Auto each fixture also tests that its format is recognised.
        auto reader = CanLogReader::OpenFile(Dir + fixture.File, CanLogFormat::Auto, error);
        ASSERT_TRUE(reader) << error;
        std::vector<std::string> ours;
        CanFrame f;
        while (reader->Next(f)) ours.push_back(FrameLine(*reader, f));
        EXPECT_EQ(reader->ProblemCount(), 0u)
            << (reader->Problems().empty() ? "" : reader->Problems()[0].Text);
        std::ifstream in(Dir + fixture.File + ".frames");
        ASSERT_TRUE(in) << "no " << fixture.File << ".frames";
        const std::vector<std::string> theirs = Lines(in);
        // Frames are paired by index, so one missing frame would shift all those behind it. A
        // failed ASSERT ends the whole test, including the later fixtures and the check of Known.
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            const std::vector<std::string> a = Split(ours[i]), b = Split(theirs[i]);
            ASSERT_EQ(a.size(), FieldCount) << ours[i];
            ASSERT_EQ(b.size(), FieldCount) << theirs[i];
            for (size_t k = 0; k < FieldCount; ++k) {
                const std::string field = Fields[k];
                bool same = a[k] == b[k];
                // Times are doubles: near 1.7e9 s, neighbouring values lie about 2.4e-7 s apart,
                // so the nine printed decimals need not agree. Differences under a microsecond
                // pass.
                if (field == "time") same = std::fabs(std::stod(a[k]) - std::stod(b[k])) < 1e-6;
                if (field == "channel" && b[k] == "-") same = true;  // python-can's CSV has no channel
                if (same) continue;
                const std::string key = std::string(fixture.File) + "#" + std::to_string(i) + " " + field;
                bool listed = false;
                // d.File becomes a string so that the text is compared, not the pointers.
                for (const KnownDifference& d : Known)
                    listed =
                        listed || (fixture.File == std::string(d.File) && d.Frame == i && field == d.Field);
                EXPECT_TRUE(listed) << key << ": ours " << a[k] << ", python-can " << b[k]
                                    << "\n  ours:   " << ours[i] << "\n  theirs: " << theirs[i];
                // Unlisted disagreements go in too, which does no harm: the loop below looks up
                // listed keys only.
                seen.insert(key);
            }
        }
    }
    for (const KnownDifference& d : Known) {
        const std::string key = std::string(d.File) + "#" + std::to_string(d.Frame) + " " + d.Field;
        EXPECT_TRUE(seen.count(key)) << "listed difference no longer occurs: " << key << " (" << d.Reason
                                     << ")";
    }
}

// The committed readings are python-can's own: its reader, run now, gives them again.
TEST(ReaderComparison, CommittedReadingsAreWhatPythonCanReads) {
#ifdef _WIN32
    GTEST_SKIP() << "python-can runs in the native build";
#else
    const std::string python = BAPDB_TEST_PYTHON;
    const std::string script = std::string(BAPDB_TEST_DATA_DIR) + "/../can/python_can_frames.py";
    // The empty check comes first, so no command is run without an interpreter. A result of 0
    // means the import worked.
    if (python.empty() || std::system((python + " -c 'import can' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python-can is not installed";
    for (const Fixture& fixture : Fixtures) {
        if (!fixture.PythonFormat) continue;
        SCOPED_TRACE(fixture.File);
        const std::string command =
            python + " " + script + " " + fixture.PythonFormat + " " + Dir + fixture.File + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string output;
        char buffer[4096];
        // Reads to the end of the output before pclose, so the script is not held up by a full
        // pipe.
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        // A script that breaks off is caught by its exit status, before its partial output is
        // compared.
        ASSERT_EQ(pclose(pipe), 0);
        std::istringstream now(output);
        std::ifstream committed(Dir + fixture.File + ".frames");
        // Exact text, times included, without the tolerance of the frame by frame test.
        EXPECT_EQ(Lines(now), Lines(committed));
    }
#endif
}

}  // namespace
