/*
 * Checks what parameters have in common: the byte and hex helpers, dotted paths, the factories
 * that choose a parameter class from XML, and the import of names and basic data types. Most tests
 * are tables whose cases run through one loop, with a fresh XML document or context per case where
 * needed. The two catalog dialects are tested side by side, since FBlock describes a type by
 * nested elements and LCU by attributes and texts. Output strings often start as "stale" to show
 * that a call replaces them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "import/Diagnostics.h"
#include "params/DbParam.h"
#include "support/Chain.h"
#include "support/DumpCapture.h"
#include "support/LogCapture.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::Chain;
using Test::ChainNode;
using Test::DumpCapture;
using Test::LogCapture;
using Test::TestXml;

// The smallest concrete parameter: everything it does comes from the base.
class BaseParam : public CDbParam {
  public:
    BaseParam(const std::string& name, CNode* parent) {
        SetName(name);
        SetParent(parent);
    }
    // Needed only to make the class concrete; no test here checks the node type of a BaseParam.
    uint32_t GetNodeType() const override { return NodeParamVoid; }
    bool HasVariableLength() const override { return false; }
    // Left empty because the tests here use names, paths, imports and dumps but never decode
    // through this class.
    void Disassemble(CDisassemblyContext&) override {}
};

// HexDump keeps memory order, while HexValue puts the last byte first, so its text reads like the
// little-endian number: 02 01 gives "0201" and "0102", and both reads return 1 * 256 + 2 = 258.
TEST(ByteHelpers, HexTextsAndLittleEndianReads) {
    EXPECT_STREQ(HexByteTable[0x00], "00");
    EXPECT_STREQ(HexByteTable[0x0A], "0A");
    EXPECT_STREQ(HexByteTable[0xBF], "BF");
    EXPECT_STREQ(HexByteTable[0xFF], "FF");

    // The upper bytes are partly above 0x7F, so a sign extension would show: the 6-byte read must
    // be 0x80FF1B0A0102 with nothing set above it.
    const uint8_t bytes[] = {0x02, 0x01, 0x0A, 0x1B, 0xFF, 0x80, 0x7F, 0xEE};
    struct Case {
        int32_t N;
        const char* Dump;
        const char* Value;
        uint32_t LE32;
        uint64_t LE64;
    };
    // Zero and negative lengths give empty texts and the value 0. An unsupported width also gives
    // 0, not a partial number: at 5 bytes both reads return 0, although the two hex texts are
    // still complete.
    const Case cases[] = {
        {0, "", "", 0, 0},
        {1, "02", "02", 0x02, 0x02},
        {2, "0201", "0102", 258, 258},
        {3, "02010A", "0A0102", 0x0A0102, 0x0A0102},
        {4, "02010A1B", "1B0A0102", 0x1B0A0102u, 0x1B0A0102u},
        // Widths no type has: 32-bit reads stop at 4, 64-bit reads take only 6 and 8 beyond that.
        {5, "02010A1BFF", "FF1B0A0102", 0, 0},
        {6, "02010A1BFF80", "80FF1B0A0102", 0, 0x80FF1B0A0102ull},
        {7, "02010A1BFF807F", "7F80FF1B0A0102", 0, 0},
        {8, "02010A1BFF807FEE", "EE7F80FF1B0A0102", 0, 0xEE7F80FF1B0A0102ull},
        {-1, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.N);
        // A text that is merely appended to, or left alone for length 0, would still contain this
        // word.
        std::string dump = "stale";
        std::string value = "stale";
        HexDump(bytes, c.N, dump);
        HexValue(bytes, c.N, value);
        EXPECT_EQ(dump, c.Dump);
        EXPECT_EQ(value, c.Value);
        EXPECT_EQ(ReadLE32(bytes, c.N), c.LE32);
        EXPECT_EQ(ReadLE64(bytes, c.N), c.LE64);
    }
    std::string none = "stale";
    // A null pointer gives an empty text even with a length of 4, and the old content is cleared
    // here as well.
    HexDump(nullptr, 4, none);
    EXPECT_EQ(none, "");
    EXPECT_EQ(ReadLE64(nullptr, 8), 0u);
}

// The path is built from the chain of parents, but the function and the nodes above it do not
// appear in it. Index suffixes come from the context, which stores them by node, not from the
// parameters themselves.
TEST(ParamPath, DottedFromOutermostParameterWithIndexSuffixes) {
    Chain chain;
    BaseParam list("List", &chain.Fct);
    BaseParam entry("Entry", &list);
    BaseParam title("Title", &entry);
    BaseParam speed("Speed", &chain.Fct);

    CDisassemblyContext context;
    // The index belongs to Entry, so its suffix lands in the middle of the path to Title.
    context.SetArrayIndex(&entry, 2);
    std::string path = "stale";
    BuildParamPath(&title, path, &context);
    EXPECT_EQ(path, "List.Entry[2].Title");
    // Reuses the same string: the previous path must be replaced, and Entry's index must not show
    // up on an unrelated parameter.
    BuildParamPath(&speed, path, &context);
    EXPECT_EQ(path, "Speed");
    // Without a context no index is known, so the path has names only; the call must cope with
    // null here.
    BuildParamPath(&title, path, nullptr);
    EXPECT_EQ(path, "List.Entry.Title");

    // A negative index means "not inside an array now".
    context.SetArrayIndex(&entry, -1);
    // 0 is a real index and prints as [0]; only negative values suppress the suffix.
    context.SetArrayIndex(&title, 0);
    BuildParamPath(&title, path, &context);
    EXPECT_EQ(path, "List.Entry.Title[0]");

    // An unnamed outer parameter adds no leading dot.
    BaseParam unnamed("", &chain.Fct);
    BaseParam inner("Inner", &unnamed);
    BuildParamPath(&inner, path, &context);
    EXPECT_EQ(path, "Inner");
}

// BuildNodePath takes two nodes: the second is the one that is named, the first is the one whose
// array index goes on the last part. Suffixes further out still come from the nodes they belong
// to.
TEST(ParamPath, NodePathTakesTheLastSuffixFromTheKeyNode) {
    Chain chain;
    BaseParam list("List", &chain.Fct);
    BaseParam flags("Flags", &list);
    ChainNode bit("Bit3", &flags);  // a bool field is a plain node below its bit field

    CDisassemblyContext context;
    context.SetArrayIndex(&list, 4);
    context.SetArrayIndex(&flags, 1);
    std::string path;
    // Flags is the key, so its index 1 appears twice: once at Flags itself and once more behind
    // Bit3.
    BuildNodePath(&flags, &bit, path, &context);
    EXPECT_EQ(path, "List[4].Flags[1].Bit3[1]");
    // Bit3 is now its own key and has no index in the context, so the last suffix disappears while
    // the one on Flags stays.
    BuildNodePath(&bit, &bit, path, &context);
    EXPECT_EQ(path, "List[4].Flags[1].Bit3");
}

// The factory looks for a container element first and then for a type tag directly inside it. Both
// searches follow a fixed order of their own, so the order of elements in the document does not
// decide.
TEST(ParamFactory, FBlockContainersAndTypeTags) {
    struct Case {
        const char* Label;
        const char* Xml;
        uint32_t NodeType;  // 0: no parameter
    };
    // Two of the cases carry two candidates. With TVoid before TNumber in one container the number
    // wins. With PCParamType before PUParamType in the document, the array inside PUParamType
    // wins.
    const Case cases[] = {
        {"number", "<P><PUParamType><TNumber/></PUParamType></P>", NodeParamNumber},
        {"enum", "<P><PCParamType><TEnum/></PCParamType></P>", NodeParamEnum},
        {"string", "<P><PAParamType><TString/></PAParamType></P>", NodeParamString},
        {"bit field", "<P><MUParamType><TBitField/></MUParamType></P>", NodeParamBitField},
        {"record", "<P><TRecordFieldType><TRecord/></TRecordFieldType></P>", NodeParamRecord},
        {"array", "<P><TArrayElementType><TArray/></TArrayElementType></P>", NodeParamArray},
        {"void", "<P><PUParamType><TVoid/></PUParamType></P>", NodeParamVoid},
        {"unknown tag does not stop the search",
         "<P><PUParamType><TFloat/></PUParamType><PCParamType><TEnum/></PCParamType></P>", NodeParamEnum},
        {"tag order, not document order", "<P><PUParamType><TVoid/><TNumber/></PUParamType></P>",
         NodeParamNumber},
        {"container order, not document order",
         "<P><PCParamType><TNumber/></PCParamType><PUParamType><TArray/></PUParamType></P>", NodeParamArray},
        {"type tag must be a direct child", "<P><PUParamType><X><TNumber/></X></PUParamType></P>", 0},
        {"container must be a direct child", "<P><X><PUParamType><TNumber/></PUParamType></X></P>", 0},
        {"no container", "<P><TNumber/></P>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TestXml xml(c.Xml);
        ASSERT_NE(xml.Root(), nullptr);
        // The caller has to release the new parameter; the smart pointer does so at the end of the
        // case, also when an assertion leaves the test early.
        std::unique_ptr<CDbParam> param(CDbParam::CreateParamFromFBlock(xml.Root()));
        // These cases must leave the loop body here, because the checks below dereference the
        // parameter.
        if (c.NodeType == 0) {
            EXPECT_EQ(param, nullptr);
            continue;
        }
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->GetNodeType(), c.NodeType);
        // The factory only picks the class. Parent and name are still empty afterwards and have to
        // be supplied before paths or messages can use them.
        EXPECT_EQ(param->GetParent(), nullptr);
        EXPECT_EQ(param->GetName(), "");
    }
    // A null element is accepted and gives no parameter.
    EXPECT_EQ(CDbParam::CreateParamFromFBlock(nullptr), nullptr);
}

// The xsi:type text is compared without regard to case but in full, so "numberpar" matches and
// "Number" does not. A plain type attribute without the prefix is not considered.
TEST(ParamFactory, LcuTypeAttribute) {
    struct Case {
        const char* Label;
        const char* Xml;
        uint32_t NodeType;  // 0: no parameter
    };
    // RecordPAR stands for two classes. A Count above 1 makes it an array, and so does a Type of
    // arraydata in upper or lower case, whatever Count says. Count 0x10 is read as 16 and gives an
    // array; Count 1 without that Type stays a record.
    const Case cases[] = {
        {"number", "<Parameter xsi:type='NumberPAR'/>", NodeParamNumber},
        {"lower case", "<Parameter xsi:type='numberpar'/>", NodeParamNumber},
        {"enum", "<Parameter xsi:type='EnumPAR'/>", NodeParamEnum},
        {"string", "<Parameter xsi:type='StringPAR'/>", NodeParamString},
        {"bit field", "<Parameter xsi:type='BITFIELDPAR'/>", NodeParamBitField},
        {"void", "<Parameter xsi:type='VoidPAR'/>", NodeParamVoid},
        {"record, Count 1", "<Parameter xsi:type='RecordPAR'><Count>1</Count></Parameter>", NodeParamRecord},
        {"record without Count", "<Parameter xsi:type='RecordPAR'/>", NodeParamRecord},
        {"Count 2", "<Parameter xsi:type='RecordPAR'><Count>2</Count></Parameter>", NodeParamArray},
        {"hex Count", "<Parameter xsi:type='RecordPAR'><Count>0x10</Count></Parameter>", NodeParamArray},
        {"unreadable Count, Type arraydata",
         "<Parameter xsi:type='RecordPAR' Type='arraydata'><Count>many</Count></Parameter>", NodeParamArray},
        {"Count 1 with Type ArrayData",
         "<Parameter xsi:type='RecordPAR' Type='ArrayData'><Count>1</Count></Parameter>", NodeParamArray},
        {"other Type", "<Parameter xsi:type='RecordPAR' Type='Data'/>", NodeParamRecord},
        {"unknown type", "<Parameter xsi:type='FloatPAR'/>", 0},
        {"type prefix only", "<Parameter xsi:type='Number'/>", 0},
        {"no type", "<Parameter type='NumberPAR'/>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TestXml xml(c.Xml);
        ASSERT_NE(xml.Root(), nullptr);
        // Ownership passes to the caller here just as with the FBlock factory.
        std::unique_ptr<CDbParam> param(CDbParam::CreateParamFromLcu(xml.Root()));
        if (c.NodeType == 0) {
            EXPECT_EQ(param, nullptr);
            continue;
        }
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->GetNodeType(), c.NodeType);
    }
    EXPECT_EQ(CDbParam::CreateParamFromLcu(nullptr), nullptr);
}

// Three element names can hold the name, and ParamName is preferred even when it comes second in
// the document. The element must be a direct child.
TEST(ParamNameImport, FBlockNameElements) {
    struct Case {
        const char* Label;
        const char* Xml;
        bool Ok;
        const char* Name;
    };
    // Names are cleaned on import: outer blanks vanish, inner ones become underscores, and the
    // slash in "km/h" leaves no trace. An empty ParamName element is still present, so the import
    // succeeds with an empty name.
    const Case cases[] = {
        {"ParamName", "<P><ParamName>Speed</ParamName></P>", true, "Speed"},
        {"record field", "<P><TRecordFieldName>Field</TRecordFieldName></P>", true, "Field"},
        {"array", "<P><TArrayName>List</TArrayName></P>", true, "List"},
        {"ParamName first whatever the order",
         "<P><TArrayName>List</TArrayName><ParamName>Speed</ParamName></P>", true, "Speed"},
        {"sanitised", "<P><ParamName>  Vehicle speed (km/h) </ParamName></P>", true, "Vehicle_speed__kmh"},
        {"empty element", "<P><ParamName/></P>", true, ""},
        {"nested name does not count", "<P><X><ParamName>Speed</ParamName></X></P>", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TestXml xml(c.Xml);
        ASSERT_NE(xml.Root(), nullptr);
        Chain chain;
        // Starts without a name, so the name checked below can only come from the import.
        BaseParam param("", &chain.Fct);
        LogCapture log;
        EXPECT_EQ(param.ImportFBlockCatalog(xml.Root(), &log.Context, nullptr), c.Ok);
        EXPECT_EQ(param.GetName(), c.Name);
        // Return value and error counter must agree: a failed import logs exactly one error, a
        // successful one none.
        EXPECT_EQ(log.Context.ErrorCount, c.Ok ? 0u : 1u);
        if (!c.Ok) {
            // The message names ParamName whichever element the parameter should have had.
            EXPECT_EQ(log.Text(),
                      "Error #0047 in '/Net/Lsg/Fct/':\n  Can not find child element <ParamName>\n");
        }
    }
}

// This dialect keeps the name in an attribute and applies the same kind of cleaning: the blank
// turns into an underscore and the final full stop is gone.
TEST(ParamNameImport, LcuNameAttribute) {
    Chain chain;
    {
        TestXml xml("<Parameter Name='Outside temp.'/>");
        BaseParam param("", &chain.Fct);
        LogCapture log;
        EXPECT_TRUE(param.ImportLcuCatalog(xml.Root(), &log.Context, nullptr));
        EXPECT_EQ(param.GetName(), "Outside_temp");
        EXPECT_EQ(log.Context.ErrorCount, 0u);
    }
    {
        // A Name child element is no substitute for the attribute, so this import fails. The path
        // in the message ends in a slash because the parameter has no name yet.
        TestXml xml("<Parameter><Name>Speed</Name></Parameter>");
        BaseParam param("", &chain.Fct);
        LogCapture log;
        EXPECT_FALSE(param.ImportLcuCatalog(xml.Root(), &log.Context, nullptr));
        EXPECT_EQ(log.Context.ErrorCount, 1u);
        EXPECT_EQ(log.Text(), "Error #2019 in '/Net/Lsg/Fct/':\n  Missing required attribute Name\n");
    }
}

// ReadBasisDataType gives two answers: the code as return value and the tag it found in the last
// argument. The tag lets a caller tell an unknown type from an absent one.
TEST(BasisDataTypeRead, FBlockTags) {
    struct Case {
        const char* Label;
        const char* Xml;
        uint32_t Code;
        const char* Tag;
        uint32_t Errors;
    };
    // Known tags are tried in a fixed order, so TUWord wins over an earlier TSNibble. If none
    // matches, the first child's tag is handed back with NoBasisDataType and no error is logged.
    // Text inside the element is not a tag, so it yields an empty one. Only a missing
    // BasisDataType element counts as an error.
    const Case cases[] = {
        {"TUByte", "<T><BasisDataType><TUByte/></BasisDataType></T>", TUByte, "TUByte", 0},
        {"TUWord", "<T><BasisDataType><TUWord/></BasisDataType></T>", TUWord, "TUWord", 0},
        {"TULong", "<T><BasisDataType><TULong/></BasisDataType></T>", TULong, "TULong", 0},
        {"TSByte", "<T><BasisDataType><TSByte/></BasisDataType></T>", TSByte, "TSByte", 0},
        {"TSWord", "<T><BasisDataType><TSWord/></BasisDataType></T>", TSWord, "TSWord", 0},
        {"TSLong", "<T><BasisDataType><TSLong/></BasisDataType></T>", TSLong, "TSLong", 0},
        {"TString_6Bytes", "<T><BasisDataType><TString_6Bytes/></BasisDataType></T>", TString_6Bytes,
         "TString_6Bytes", 0},
        {"TString_8Bytes", "<T><BasisDataType><TString_8Bytes/></BasisDataType></T>", TString_8Bytes,
         "TString_8Bytes", 0},
        {"TUNibble", "<T><BasisDataType><TUNibble/></BasisDataType></T>", TUNibble, "TUNibble", 0},
        {"TSNibble", "<T><BasisDataType><TSNibble/></BasisDataType></T>", TSNibble, "TSNibble", 0},
        {"search order beats document order", "<T><BasisDataType><TSNibble/><TUWord/></BasisDataType></T>",
         TUWord, "TUWord", 0},
        {"6 bytes searched before 8",
         "<T><BasisDataType><TString_8Bytes/><TString_6Bytes/></BasisDataType></T>", TString_6Bytes,
         "TString_6Bytes", 0},
        {"unknown tag is handed back", "<T><BasisDataType> <TFloat/><TOther/></BasisDataType></T>",
         NoBasisDataType, "TFloat", 0},
        {"no child element", "<T><BasisDataType>TUByte</BasisDataType></T>", NoBasisDataType, "", 0},
        {"missing", "<T><TUByte/></T>", NoBasisDataType, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TestXml xml(c.Xml);
        ASSERT_NE(xml.Root(), nullptr);
        Chain chain;
        BaseParam param("Speed", &chain.Fct);
        LogCapture log;
        // Cases without a child element, or without the container, must clear this text too.
        std::string tag = "stale";
        EXPECT_EQ(param.ReadBasisDataType(xml.Root(), &log.Context, tag), c.Code);
        EXPECT_EQ(tag, c.Tag);
        EXPECT_EQ(log.Context.ErrorCount, c.Errors);
        EXPECT_EQ(log.Context.WarningCount, 0u);
        if (c.Errors) {
            EXPECT_EQ(log.Text(),
                      "Error #0059 in '/Net/Lsg/Fct/Speed':\n  Can not find element <BasisDataType>\n");
        }
    }
    Chain chain;
    BaseParam param("Speed", &chain.Fct);
    LogCapture log;
    std::string tag;
    // A null element is treated like a missing BasisDataType: no type, and one error in the log.
    EXPECT_EQ(param.ReadBasisDataType(nullptr, &log.Context, tag), NoBasisDataType);
    EXPECT_EQ(log.Context.ErrorCount, 1u);
}

// The LCU texts do not say whether a type is signed, so ReadBaseDataType derives it from the
// minimum passed in: below zero gives the signed code. Byte with 0.0 becomes TUByte, and Word with
// -0.5 becomes TSWord.
TEST(BasisDataTypeRead, LcuTypeTexts) {
    struct Case {
        const char* Label;
        const char* Xml;
        double Minimum;
        uint32_t Code;
        const char* Type;
        uint32_t Errors;
        uint32_t Warnings;
    };
    // ByteStream is settled by Length: 6 and 8 have codes, with 0x8 read as 8, while 7 or no
    // Length gives no type silently. A Length that is no number adds a warning. Unlike xsi:type,
    // these texts are case-sensitive, so "byte" is unknown but still handed back.
    const Case cases[] = {
        {"unsigned byte", "<P><BaseDataType>Byte</BaseDataType></P>", 0.0, TUByte, "Byte", 0, 0},
        {"signed byte", "<P><BaseDataType>Byte</BaseDataType></P>", -1.0, TSByte, "Byte", 0, 0},
        {"word", "<P><BaseDataType>Word</BaseDataType></P>", 5.0, TUWord, "Word", 0, 0},
        {"signed word", "<P><BaseDataType>Word</BaseDataType></P>", -0.5, TSWord, "Word", 0, 0},
        {"long", "<P><BaseDataType>Long</BaseDataType></P>", 0.0, TULong, "Long", 0, 0},
        {"signed long", "<P><BaseDataType>Long</BaseDataType></P>", -100.0, TSLong, "Long", 0, 0},
        {"nibble", "<P><BaseDataType>Nibble</BaseDataType></P>", 0.0, TUNibble, "Nibble", 0, 0},
        {"signed nibble", "<P><BaseDataType>Nibble</BaseDataType></P>", -8.0, TSNibble, "Nibble", 0, 0},
        {"empty", "<P><BaseDataType>Empty</BaseDataType></P>", 0.0, NoBasisDataType, "Empty", 0, 0},
        {"case-sensitive", "<P><BaseDataType>byte</BaseDataType></P>", 0.0, NoBasisDataType, "byte", 0, 0},
        {"unknown text is handed back", "<P><BaseDataType>Float</BaseDataType></P>", 0.0, NoBasisDataType,
         "Float", 0, 0},
        {"stream of 6", "<P><BaseDataType>ByteStream</BaseDataType><Length>6</Length></P>", 0.0,
         TString_6Bytes, "ByteStream", 0, 0},
        {"stream of 8", "<P><BaseDataType>ByteStream</BaseDataType><Length>0x8</Length></P>", 0.0,
         TString_8Bytes, "ByteStream", 0, 0},
        {"stream of 7", "<P><BaseDataType>ByteStream</BaseDataType><Length>7</Length></P>", 0.0,
         NoBasisDataType, "ByteStream", 0, 0},
        {"stream without Length", "<P><BaseDataType>ByteStream</BaseDataType></P>", 0.0, NoBasisDataType,
         "ByteStream", 0, 0},
        {"stream Length unreadable", "<P><BaseDataType>ByteStream</BaseDataType><Length>six</Length></P>",
         0.0, NoBasisDataType, "ByteStream", 0, 1},
        {"missing", "<P><DataType>Byte</DataType></P>", 0.0, NoBasisDataType, "", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TestXml xml(c.Xml);
        ASSERT_NE(xml.Root(), nullptr);
        Chain chain;
        BaseParam param("Speed", &chain.Fct);
        LogCapture log;
        std::string type = "stale";
        // The minimum must be known before this call, since the choice between signed and unsigned
        // is made inside it.
        EXPECT_EQ(param.ReadBaseDataType(xml.Root(), &log.Context, type, c.Minimum), c.Code);
        EXPECT_EQ(type, c.Type);
        // Only the missing element is an error; an unknown type is left for the caller to notice
        // by its code.
        EXPECT_EQ(log.Context.ErrorCount, c.Errors);
        EXPECT_EQ(log.Context.WarningCount, c.Warnings);
        if (c.Errors) {
            EXPECT_EQ(log.Text(),
                      "Error #2024 in '/Net/Lsg/Fct/Speed':\n  Can not find element <BaseDataType>\n");
        }
        if (c.Warnings) {
            EXPECT_EQ(log.Text(),
                      "Warning #2025 in '/Net/Lsg/Fct/Speed':\n  Failed to analyze value 'six'\n");
        }
    }
}

// On a plain parameter FindParam compares the full name with regard to case and returns the
// parameter itself. A dotted name finds nothing, because there is no inner parameter to descend
// to.
TEST(DbParamBase, FindParamAndDumpFields) {
    Chain chain;
    BaseParam param("Speed", &chain.Fct);
    EXPECT_EQ(param.FindParam("Speed"), &param);
    EXPECT_EQ(param.FindParam("speed"), nullptr);
    EXPECT_EQ(param.FindParam("Speed.X"), nullptr);
    EXPECT_EQ(param.FindParam(""), nullptr);

    // Fresh parameters are all zero.
    EXPECT_EQ(param.GetBytesInMsg(), 0u);
    EXPECT_EQ(param.GetPartType(), ParamPartBytes);
    EXPECT_EQ(param.GetMeaning(), MeaningNone);

    // Two fields get values other than zero, so the dump shows that they are really written;
    // PartType keeps its initial 0.
    param.BytesInMsg = 2;
    param.SetMeaning(MeaningRecordAddress);
    DumpCapture dump;
    ASSERT_TRUE(dump.Ok());
    // Writes just the line of shared fields, without the heading with class and name that a full
    // dump of a string or void parameter starts with.
    param.DumpParamFields(dump.Log);
    EXPECT_EQ(dump.Text(), "\t\t\t.BytesInMsg: 2 .PartType: 0 .Meaning: 3\n");
}

}  // namespace
}  // namespace BapDb
