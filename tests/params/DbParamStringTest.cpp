/*
 * Checks how a string parameter decodes its length prefix and text, how a void parameter leaves
 * the byte stream alone, and how string import and the dumps of both behave. The decoding tests
 * share one order: a parameter gets its parent, a Decoding is built from payload and flags, Pos
 * and NibbleState are preset where a case needs it, and Disassemble then moves Pos and appends
 * entries to the context. The import test feeds XML in two dialects through ChainImport and
 * compares the result, MaxSize and the complete log text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/MsgParam.h"
#include "db/DbOp.h"
#include "import/Diagnostics.h"
#include "params/DbParamString.h"
#include "params/DbParamVoid.h"
#include "support/Chain.h"
#include "support/Decoding.h"
#include "support/DumpCapture.h"
#include "support/ImportedParam.h"
#include "support/LogCapture.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::Chain;
using Test::ChainImport;
using Test::Decoding;
using Test::DumpCapture;
using Test::LogCapture;
using Test::LogRecord;
using Test::TestXml;

// ReportStringTruncation is left out on purpose of this set, so a case has to add it before a cut
// string produces an error entry.
constexpr uint32_t AllFields = ReportLengthErrors | SetNames | SetRawHex | SetValueText | SetSymbolText |
                               SetPhysValue | SetPath | SetRawValue;

// One decoding run: where it starts, what it is asked for, and the state the context must be left
// in.
struct StringDecodeCase {
    const char* Label;
    std::vector<uint8_t> Payload;
    int32_t Pos;
    // 1 means the decoder stands at a whole byte; 0 means the high nibble of the byte at Pos is
    // already taken and the low one is pending.
    int32_t NibbleState;
    uint32_t Flags;
    // Expected entries as text: kind@position, bytes/bits, data, part type, level, error code (M
    // if marked), then name, value, raw hex, symbol text and path. A field that was not requested
    // stays blank after its equals sign.
    std::vector<std::string> Entries;
    int32_t PosAfter;
    uint8_t ErrorAfter;
};

// A first byte below 0x80 is the length itself. With the top bit set, its low seven bits are the
// high part and the next byte is the low part, so 0x80 0x02 means 2 characters and the entry
// covers 4 bytes.
TEST(DbParamStringDecode, LengthPrefixAndTruncation) {
    // The cut-short cases run with and without this option. The shortened string entry and Pos 3
    // are the same both times; only the extra error entry and the Error flag depend on it.
    const uint32_t cut = AllFields | ReportStringTruncation;
    // A missing prefix and missing text end differently. For 0x81 alone no string entry appears
    // and Pos stays 0. For 05 41 42 the prefix asks for 5 characters, 2 are there, and the entry
    // keeps "AB" with 3 bytes and 24 bits.
    const std::vector<StringDecodeCase> cases = {
        {"one-byte prefix",
         {0x03, 0x41, 0x42, 0x43},
         0,
         1,
         AllFields,
         {"6@0 4/32 d=03414243 pt0 L0 e0 n=Title v= h=03414243 s=ABC p=Title"},
         4,
         0},
        {"empty text",
         {0x00, 0x99},
         0,
         1,
         AllFields,
         {"6@0 1/8 d=00 pt0 L0 e0 n=Title v= h=00 s= p=Title"},
         1,
         0},
        {"two-byte prefix",
         {0x80, 0x02, 0x41, 0x42},
         0,
         1,
         AllFields,
         {"6@0 4/32 d=80024142 pt0 L0 e0 n=Title v= h=80024142 s=AB p=Title"},
         4,
         0},
        {"starts at Pos",
         {0xFF, 0x01, 0x5A},
         1,
         1,
         AllFields,
         {"6@1 2/16 d=015A pt0 L0 e0 n=Title v= h=015A s=Z p=Title"},
         3,
         0},
        {"zero bytes kept in the text",
         {0x03, 0x41, 0x00, 0x42},
         0,
         1,
         AllFields,
         {"6@0 4/32 d=03410042 pt0 L0 e0 n=Title v= h=03410042 s=A\\0B p=Title"},
         4,
         0},
        {"second prefix byte missing",
         {0x81},
         0,
         1,
         AllFields,
         {"1@0 0/0 d= pt0 L0 e1 M n=# Parameter 'Title' exceeds message length # v= h= s= p="},
         0,
         1},
        {"no byte at all",
         {0x01},
         1,
         1,
         AllFields,
         {"1@1 0/0 d= pt0 L0 e1 M n=# Parameter 'Title' exceeds message length # v= h= s= p="},
         1,
         1},
        {"shortage without the option", {0x81}, 0, 1, AllFields & ~ReportLengthErrors, {}, 0, 0},
        {"cut short, reported",
         {0x05, 0x41, 0x42},
         0,
         1,
         cut,
         {"6@0 3/24 d=054142 pt0 L0 e0 n=Title v= h=054142 s=AB p=Title",
          "1@3 0/0 d= pt0 L0 e2 M n=# End of message while disassembling string # v= h= s= p="},
         3,
         1},
        {"cut short, not reported",
         {0x05, 0x41, 0x42},
         0,
         1,
         AllFields,
         {"6@0 3/24 d=054142 pt0 L0 e0 n=Title v= h=054142 s=AB p=Title"},
         3,
         0},
        {"two-byte prefix cut short",
         {0x81, 0x00, 0x41},
         0,
         1,
         cut,
         {"6@0 3/24 d=810041 pt0 L0 e0 n=Title v= h=810041 s=A p=Title",
          "1@3 0/0 d= pt0 L0 e2 M n=# End of message while disassembling string # v= h= s= p="},
         3,
         1},
        // The pending low nibble's byte is read as the length prefix.
        {"after a high nibble",
         {0x02, 0x41, 0x42},
         0,
         0,
         AllFields,
         {"6@0 3/24 d=024142 pt0 L0 e0 n=Title v= h=024142 s=AB p=Title"},
         3,
         0},
        {"only what is asked",
         {0x02, 0x41, 0x42},
         0,
         1,
         0,
         {"6@0 3/24 d=024142 pt0 L0 e0 n= v= h= s= p="},
         3,
         0},
    };
    for (const StringDecodeCase& c : cases) {
        SCOPED_TRACE(c.Label);
        Chain chain;
        CDbParamString param;
        param.SetParent(&chain.Fct);
        param.SetName("Title");
        Decoding d(c.Payload, c.Flags);
        // The start state has to be set between building the context and calling Disassemble,
        // because a fresh context starts at Pos 0 with NibbleState 1.
        d.Context.Pos = c.Pos;
        d.Context.NibbleState = c.NibbleState;
        param.Disassemble(d.Context);
        EXPECT_EQ(d.Entries(), c.Entries);
        // Error entries count too: the reported cut gives ParamCount 2, one for the string and one
        // for the message.
        EXPECT_EQ(d.Context.ParamCount, static_cast<int32_t>(c.Entries.size()));
        EXPECT_EQ(d.Context.Pos, c.PosAfter);
        EXPECT_EQ(d.Context.Error, c.ErrorAfter);
    }
}

// Guards the weight of the first prefix byte; a small length such as 0x80 0x02 would pass even if
// the high part were ignored.
TEST(DbParamStringDecode, TwoBytePrefixUsesHighPart) {
    // 0x81 0x02: (0x01 * 256) + 2 = 258 characters, then one byte of the next parameter.
    std::vector<uint8_t> payload = {0x81, 0x02};
    payload.insert(payload.end(), 258, 'x');
    payload.push_back(0x99);
    Chain chain;
    CDbParamString param;
    param.SetParent(&chain.Fct);
    param.SetName("Title");
    param.MaxSize = 3;  // informative only
    // Truncation reporting is on, so the single entry expected below also shows that 258
    // characters against a MaxSize of 3 are not taken for a cut string.
    Decoding d(payload, SetSymbolText | ReportStringTruncation);
    param.Disassemble(d.Context);
    ASSERT_EQ(d.Context.Params.size(), 1u);
    // 2 prefix bytes plus 258 characters; Pos ends at the same 260, which leaves the trailing 0x99
    // unread.
    EXPECT_EQ(d.Context.Params[0]->ByteLength, 260u);
    EXPECT_EQ(d.Context.Params[0]->SymbolText, std::string(258, 'x'));
    EXPECT_EQ(d.Context.Pos, 260);
}

TEST(DbParamStringDecode, PendingNibbleIsConsumedWithThePrefix) {
    // After the string the next byte parameter must not see the stale low-nibble state.
    Chain chain;
    CDbParamString param;
    param.SetParent(&chain.Fct);
    Decoding d({0x01, 0x41, 0x07}, 0);
    // Pretends that a nibble parameter has just taken the high half of byte 0. The string still
    // reads that whole byte, 0x01, as its length, so it ends at Pos 2 with byte 0x07 next.
    d.Context.NibbleState = 0;
    param.Disassemble(d.Context);
    EXPECT_EQ(d.Context.Pos, 2);
    EXPECT_EQ(d.Context.NibbleState, 1);
}

// Places a void parameter between two strings to show that it adds no entry and does not shift its
// successor.
TEST(DbParamVoid, ConsumesNothingBetweenTwoParameters) {
    Chain chain;
    auto* first = new CDbParamString();
    auto* nothing = new CDbParamVoid();
    auto* second = new CDbParamString();
    const char* names[] = {"First", "Nothing", "Second"};
    CDbParam* params[] = {first, nothing, second};
    CNodeList owner(true);
    // Declared after the list, so it is destroyed before the list that the parameters are appended
    // to.
    CDbOp op(4);
    op.SetParent(&chain.Fct);
    for (uint32_t i = 0; i < 3; ++i) {
        params[i]->SetParent(&chain.Fct);
        params[i]->SetName(names[i]);
        owner.Append(params[i]);
        op.AddParam(params[i], i + 1);
    }
    // First takes bytes 0 and 1, so Second must start at 2. If the void parameter used up a byte,
    // Second would start at 3 and take 0x42 for its length prefix.
    Decoding d({0x01, 0x41, 0x01, 0x42}, SetNames | ReportLengthErrors);
    op.Disassemble(d.Context);
    EXPECT_EQ(d.Entries(), (std::vector<std::string>{"6@0 2/16 d=0141 pt0 L0 e0 n=First v= h= s= p=",
                                                     "6@2 2/16 d=0142 pt0 L0 e0 n=Second v= h= s= p="}));

    // The void parameter alone, with a byte available and all of AllFields requested, still leaves
    // Pos, NibbleState and the entry list as they were.
    Decoding alone({0x01}, AllFields);
    nothing->Disassemble(alone.Context);
    EXPECT_TRUE(alone.Context.Params.empty());
    EXPECT_EQ(alone.Context.Pos, 0);
    EXPECT_EQ(alone.Context.NibbleState, 1);
    EXPECT_FALSE(nothing->HasVariableLength());
    EXPECT_TRUE(first->HasVariableLength());
}

// One import run; Lcu selects the dialect, and the XML has to match it.
struct StringImportCase {
    const char* Label;
    bool Lcu;
    std::string Xml;
    bool Ok;
    uint32_t MaxSize;
    // The complete expected log; an empty text means that no message at all may appear.
    std::string Log;
};

// A missing size is only a warning: the import succeeds and MaxSize stays 0. A missing name or a
// missing TString is an error and the import fails. Negative sizes become 0 without a message, and
// 0x10 is read as 16.
TEST(DbParamStringImport, BothDialects) {
    // Path shown in messages once the parameter has its name. Where the name itself is missing,
    // the path ends with the slash after Fct.
    const std::string at = "/Net/Lsg/Fct/Title";
    auto fblock = [](const std::string& type) {
        return "<PUParam><ParamName>Title</ParamName><PUParamType>" + type + "</PUParamType></PUParam>";
    };
    auto lcu = [](const std::string& content) {
        return "<Parameter xsi:type=\"StringPAR\" Name=\"Title\">" + content + "</Parameter>";
    };
    const std::vector<StringImportCase> cases = {
        {"FBlock MaxSize", false, fblock("<TString MaxSize=\"20\"/>"), true, 20, ""},
        {"FBlock hexadecimal MaxSize", false, fblock("<TString MaxSize=\"0x10\"/>"), true, 16, ""},
        {"FBlock negative MaxSize", false, fblock("<TString MaxSize=\"-5\"/>"), true, 0, ""},
        {"FBlock without MaxSize", false, fblock("<TString/>"), true, 0,
         LogRecord("Warning", 84, "Missing required attribute MaxSize", at)},
        {"FBlock without TString", false, fblock("<TNumber/>"), false, 0,
         LogRecord("Error", 83, "Can not find child element <TString>", at)},
        {"FBlock without name", false,
         "<PUParam><PUParamType><TString MaxSize=\"4\"/></PUParamType></PUParam>", false, 0,
         LogRecord("Error", 47, "Can not find child element <ParamName>", "/Net/Lsg/Fct/")},
        {"LCU Length", true, lcu("<Length>12</Length>"), true, 12, ""},
        {"LCU negative Length", true, lcu("<Length>-5</Length>"), true, 0, ""},
        {"LCU without Length", true, lcu(""), true, 0,
         LogRecord("Warning", 2034, "Can not find element <Length>", at)},
        {"LCU without Name", true, "<Parameter xsi:type=\"StringPAR\"><Length>3</Length></Parameter>", false,
         0, LogRecord("Error", 2019, "Missing required attribute Name", "/Net/Lsg/Fct/")},
    };
    for (const StringImportCase& c : cases) {
        SCOPED_TRACE(c.Label);
        ChainImport<CDbParamString> imported(c.Xml, c.Lcu);
        // Stops at a mistake in the test's own XML, which would otherwise look like a failed
        // import.
        ASSERT_NE(imported.Xml.Root(), nullptr);
        const CDbParamString& param = imported.Param;
        EXPECT_EQ(imported.Ok, c.Ok);
        EXPECT_EQ(param.MaxSize, c.MaxSize);
        EXPECT_EQ(imported.Log.Text(), c.Log);
        if (c.Ok) {
            EXPECT_EQ(param.GetName(), "Title");
        }
        // The byte count stays 0 even when MaxSize was read, since a string's length is known only
        // from the message.
        EXPECT_EQ(param.GetBytesInMsg(), 0u);
    }
}

// Both parameters write to one capture, so the text also fixes the order: heading, then MaxSize
// for the string only, then the line with the fields both kinds share.
TEST(DbParamStringDump, StringAndVoidLines) {
    Chain chain;
    CDbParamString text;
    text.SetParent(&chain.Fct);
    text.SetName("Title");
    text.MaxSize = 20;
    CDbParamVoid nothing;
    nothing.SetParent(&chain.Fct);
    nothing.SetName("Nothing");
    DumpCapture dump;
    ASSERT_TRUE(dump.Ok());
    text.Dump(dump.Log);
    nothing.Dump(dump.Log);
    EXPECT_EQ(dump.Text(),
              "\t\t\tParamString: Title\n"
              "\t\t\t.MaxSize: 20\n"
              "\t\t\t.BytesInMsg: 0 .PartType: 0 .Meaning: 0\n"
              "\t\t\tParamVoid: Nothing\n"
              "\t\t\t.BytesInMsg: 0 .PartType: 0 .Meaning: 0\n");
}

}  // namespace
}  // namespace BapDb
