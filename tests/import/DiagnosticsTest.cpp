/*
 * Checks the text helpers of the import: log records and their counters, bounded formatting, dump
 * lines, and the cleaning, comparing and splitting of names. The log tests write through a
 * DiagnosticContext, then compare the complete output with a literal or a reference file, so a
 * changed blank or line break fails. Most of the other tests run a table of cases, with
 * SCOPED_TRACE naming the failing row. Helpers that change their argument in place get a copy of
 * the input, which leaves the table intact for the comparison.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "import/Diagnostics.h"
#include "import/Text.h"
#include "support/DumpCapture.h"
#include "support/TestFiles.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::DumpCapture;
using Test::ReadFile;
using Test::ReadStream;
using Test::ReadTextFile;
using Test::ScratchDir;
using Test::TestDataPath;

TEST(ImportLog, WrongRootOfASoftwareConfiguration) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string logPath = dir.Path("RootNotConfig.xml.log");
    {
        DiagnosticContext log;
        ASSERT_TRUE(log.OpenLog(logPath));
        log.WriteLog(std::string("\nImport of software configuration\n") + "\n");
        BapDb::Test::TestXml xml(ReadFile(TestDataPath("import/RootNotConfig.xml")));
        ASSERT_NE(xml.Root(), nullptr);
        // The test does the root check itself and reports the mismatch; the single blank passed as
        // location stands for no element path and is printed between the quotes.
        if (GetElementName(xml.Root()) != "Config") {
            ReportError(&log, 1, "Cannot find root tag Config", " ");
        }
        log.WriteSummaryAndClose();
        // Closing resets the stream to null but leaves the counters, so they can still be read
        // after the log is finished.
        EXPECT_EQ(log.LogStream, nullptr);
        EXPECT_EQ(log.ErrorCount, 1u);
    }
    EXPECT_EQ(ReadTextFile(logPath), ReadFile(TestDataPath("import/RootNotConfig.log")));
}

TEST(ImportLog, OpeningReplacesAnOlderLogAndDestructionClosesIt) {
    ScratchDir dir;
    const std::string logPath = dir.Path("x.log");
    {
        DiagnosticContext log;
        ASSERT_TRUE(log.OpenLog(logPath));
        log.WriteLog("an older, longer log text\n");
    }
    {
        // A second context on the same path must start from an empty file; appending would leave
        // the older text in front of the warning.
        DiagnosticContext log;
        ASSERT_TRUE(log.OpenLog(logPath));
        ReportWarning(&log, 5, "w", "/N");
        // destroyed without summary: what was written still reaches the file
    }
    EXPECT_EQ(ReadTextFile(logPath), "Warning #0005 in '/N':\n  w\n");
}

TEST(ImportLog, WithoutLogTheCountsAreStillKept) {
    ScratchDir dir;
    DiagnosticContext log;
    // Neither a missing directory nor an empty path may leave a stream behind. The calls below
    // then run without one and must still count one error and two warnings.
    EXPECT_FALSE(log.OpenLog(dir.Path("no_such_dir/x.log")));
    EXPECT_FALSE(log.OpenLog(""));
    EXPECT_EQ(log.LogStream, nullptr);
    log.WriteLog("ignored");
    ReportError(&log, 1, "e", " ");
    ReportWarning(&log, 2, "w", " ");
    ReportWarning(&log, 3, "w", " ");
    log.WriteSummaryAndClose();
    EXPECT_EQ(log.ErrorCount, 1u);
    EXPECT_EQ(log.WarningCount, 2u);
    EXPECT_EQ(log.FatalErrorCount, 0u);

    // A null context is allowed and does nothing.
    ReportError(nullptr, 1, "e", " ");
    ReportWarning(nullptr, 1, "w", " ");
}

TEST(ReportError, RecordFormats) {
    struct Case {
        bool error;
        uint32_t number;
        const char* where;
        const char* message;
        const char* record;
    };
    // The number is padded with zeros to at least four digits and never cut: 7 becomes #0007,
    // while 123456 keeps all six. An empty message still yields its indented line.
    const Case cases[] = {
        {true, 7, "/Net/Lsg", "Missing required attribute ID",
         "Error #0007 in '/Net/Lsg':\n  Missing required attribute ID\n"},
        {false, 2012, "//Lsg/Fct", "text", "Warning #2012 in '//Lsg/Fct':\n  text\n"},
        {true, 123456, " ", "", "Error #123456 in ' ':\n  \n"},
        // Location and message are data, never formats.
        {false, 0, "/%s%d", "100% %s", "Warning #0000 in '/%s%d':\n  100% %s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        DiagnosticContext log;
        // The stream is set directly instead of through OpenLog, so the record can be read back
        // while the context still holds it.
        log.LogStream = BapDb::Test::OpenScratchStream();
        ASSERT_NE(log.LogStream, nullptr);
        if (c.error) {
            // The message is passed before the location, although the record prints the location
            // first.
            ReportError(&log, c.number, c.message, c.where);
        } else {
            ReportWarning(&log, c.number, c.message, c.where);
        }
        EXPECT_EQ(ReadStream(log.LogStream), c.record);
        EXPECT_EQ(log.ErrorCount, c.error ? 1u : 0u);
        EXPECT_EQ(log.WarningCount, c.error ? 0u : 1u);
    }
}

TEST(FormatText, FormatsAndCutsAt4999Characters) {
    EXPECT_EQ(FormatText(MsgValueOutOfRange, 300, 0, 256), "Value '300' out of range [0, 256)");
    EXPECT_EQ(FormatText(MsgChildElementMissing, "Name"), "Can not find child element <Name>");
    EXPECT_EQ(FormatText("%s", ""), "");
    EXPECT_EQ(FormatText("%s", std::string(4999, 'x').c_str()).size(), 4999u);
    // The limit applies to the whole result: 2 + 6000 characters are cut to 4999, and the
    // beginning is what remains.
    const std::string cut = FormatText("ab%s", std::string(6000, 'x').c_str());
    EXPECT_EQ(cut.size(), 4999u);
    EXPECT_EQ(cut.substr(0, 3), "abx");
}

TEST(WriteDumpLine, IndentsByDepthAndWritesTheTextLiterally) {
    DumpCapture dump(true);
    ASSERT_TRUE(dump.Ok());
    WriteDumpLine(dump.Log, "Network: ", 0);
    // Depth is the number of leading tabs, and the percent signs must come out unchanged because
    // the text is not a format.
    WriteDumpLine(dump.Log, "LSG: 100%s %d", 1);
    WriteDumpLine(dump.Log, ".ID: 5", 3);
    // An empty text still produces its tab and line break.
    WriteDumpLine(dump.Log, "", 1);
    EXPECT_EQ(dump.Text(), "Network: \n\tLSG: 100%s %d\n\t\t\t.ID: 5\n\t\n");

    CTreeLog closed;
    EXPECT_FALSE(closed.Filtered);
    WriteDumpLine(closed, "nothing", 2);  // no stream: nothing happens
}

TEST(SanitizeIdentifier, TurnsNamesIntoIdentifiers) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Blanks and punctuation such as '.' or '(' become underscores inside a name but vanish at its
    // ends, while '/', '%', '~', control and non-ASCII characters are dropped. Underscores already
    // present at the ends stay, as in "__x__". The cut to 255 comes after the replacement: 254
    // letters, a blank and "c" end in the underscore made from the blank.
    const Case cases[] = {
        {"  Vol. (dB) ", "Vol___dB"},
        {"-5", "5"},
        {"Seat heating/left", "Seat_heatingleft"},
        {"a.b", "a_b"},
        {"(x)", "x"},
        {"%%%", ""},
        {"", ""},
        {"a{b}c[d]e", "a_b_c_d_e"},
        {"a+b,c;d:e", "a_b_c_d_e"},
        {"a\tb~c\x7F"
         "d\xE4"
         "e",
         "abcde"},
        {"__x__", "__x__"},
        {"Volume_1", "Volume_1"},
        {std::string(300, 'a'), std::string(255, 'a')},
        {"  " + std::string(254, 'b') + " c", std::string(254, 'b') + "_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 40));
        std::string text = c.in;
        SanitizeIdentifier(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(IsValidIdentifier, HoldsExactlyForTextsSanitizingKeeps) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {"abc_1", true},
        {"1abc", true},
        {"_", true},
        {"a b", false},
        {" a", false},
        {"a-", false},
        {"a.b", false},
        {std::string(255, 'z'), true},
        {std::string(256, 'z'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(IsValidIdentifier(c.text), c.valid);
        std::string sanitized = c.text;
        SanitizeIdentifier(sanitized);
        // Ties both functions together: a text is valid exactly when it is not empty and
        // sanitizing leaves it unchanged. The empty text needs its own check, since sanitizing
        // does not change it either. 256 letters fail because they are cut to 255.
        EXPECT_EQ(!c.text.empty() && sanitized == c.text, c.valid);
    }
}

TEST(KeepPrintable, DropsControlAndNonAsciiCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Unlike SanitizeIdentifier, this drops characters without a replacement and keeps blanks,
    // even at the ends. The limit of 255 counts kept characters: 100 tabs before 255 letters cost
    // nothing.
    const Case cases[] = {
        {"a\tb\nc\r", "abc"},
        {"\xC4\xB0"
         "C",
         "C"},  // 'Ä°C' in Latin-1
        {"\xC3\x84\xC2\xB0"
         "C",
         "C"},  // and in UTF-8
        {"x\x7F\x01", "x"},
        {" ~ 100% {ok} ", " ~ 100% {ok} "},
        {std::string(300, 'p'), std::string(255, 'p')},
        {std::string(100, '\t') + std::string(255, 'p'), std::string(255, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 40));
        std::string text = c.in;
        KeepPrintable(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(NamesEqual, ComparesWithOrWithoutAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        bool caseSensitive;
        bool equal;
    };
    // Ignoring case may fold ASCII letters alone. '[' and '{' differ by 0x20, just as 'A' and 'a'
    // do, and so do 0xC4 and 0xE4, so folding by that bit alone would wrongly make them equal.
    const Case cases[] = {
        {"abc", "abc", true, true},    {"abc", "ABC", true, false}, {"abc", "ABC", false, true},
        {"abc", "abcd", false, false}, {"", "", true, true},        {"", "", false, true},
        {"a_1", "A_1", false, true},   {"[", "{", false, false},    {"\xE4", "\xC4", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(NamesEqual(c.a, c.b, c.caseSensitive), c.equal);
    }
}

TEST(SplitText, AppendsTheNonEmptyRunsBetweenSeparators) {
    struct Case {
        const char* text;
        const char* separators;
        std::vector<std::string> tokens;
    };
    // The separators are a set of single characters, not one string: ", " splits at a comma as
    // well as at a blank. Without separators the whole text is one token.
    const Case cases[] = {
        {"Get-Set--Status", "-", {"Get", "Set", "Status"}},
        {"|0x10|Volume||", "|", {"0x10", "Volume"}},
        {"on, off,mute", ", ", {"on", "off", "mute"}},
        {"---", "-", {}},
        {"", "-", {}},
        {"whole", "", {"whole"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The entry already present shows that SplitText appends to the vector and does not clear
        // it, even when the text yields no token.
        std::vector<std::string> tokens = {"kept"};
        SplitText(c.text, c.separators, tokens);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(tokens, expected);
    }
}

}  // namespace
}  // namespace BapDb
