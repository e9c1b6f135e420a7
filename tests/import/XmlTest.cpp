/*
 * Tests the XML layer from the bottom up: integer and range syntax, trimming, navigation and text
 * access, parsing of byte buffers, error reports, and attributes read with a range check. Most
 * document tests use Parsed, which runs InitializeXml, ConfigureParser and ParseXmlBuffer in that
 * order. It must stay in scope while its elements are used, since they are reached through the
 * document of the parser it owns. The syntax tests are tables of inputs and expected results,
 * traced by input so that a failure names its row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"
#include "import/XmlParser.h"
#include "support/TestXml.h"

using xercesc::SAXParseException;

namespace BapDb {
namespace {

// A parse as the loader runs it, with the handler and the error text in reach.
struct Parsed {
    // If initialization fails, Parser stays null, Ok stays false and Error keeps its start value,
    // so Root() gives null. Xerces objects may only be created once its platform is initialized,
    // hence the order.
    explicit Parsed(const std::string& bytes, const char* name = "test.xml") {
        std::string initError;
        if (!InitializeXml(initError)) return;
        Parser = std::make_unique<CDescriptionParser>();
        ConfigureParser(*Parser, Handler);
        Ok = ParseXmlBuffer(*Parser, reinterpret_cast<const uint8_t*>(bytes.data()),
                            static_cast<uint32_t>(bytes.size()), name, Error);
    }
    const XmlElement* Root() const { return Parser ? Parser->GetDocument().Root() : nullptr; }
    std::string Text(const char* tag) const {
        std::string text;
        // A missing tag fails the test but does not stop it; the caller then compares against an
        // empty text.
        EXPECT_TRUE(GetChildElementText(Root(), tag, text)) << tag;
        return text;
    }

    // Declared before Parser so that it is destroyed after it: members go in reverse order, and
    // the parser was configured with a reference to this handler.
    CXmlErrorHandler Handler;
    std::unique_ptr<CDescriptionParser> Parser;
    bool Ok = false;
    // Tells a parse that never ran from one that ran without an error, which leaves an empty text.
    std::string Error = "not parsed";
};

// Gives a null element a visible marker, so a failed lookup shows up as a text mismatch and not as
// a crash.
std::string Name(const XmlElement* element) { return element ? GetElementName(element) : "(null)"; }

// Keeps a missing attribute apart from one that is present but empty, which gives "".
std::string Attribute(const XmlElement* element, const char* name) {
    std::string text;
    return GetAttributeText(element, name, text) ? text : "(absent)";
}

// ---- value syntax ----

TEST(ParseInteger, AcceptsTheSyntaxOfTheDescriptionFiles) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    // Blank input counts as 0, and so do "-" and "--5". Text before a hexadecimal prefix, even a
    // minus, has no effect: "-0x10" gives 16. Blanks may separate binary digits, so "0b 1010 0101"
    // is 0xA5 or 165, but they are refused between hexadecimal or decimal digits. Decimal values
    // saturate at the 64-bit limits, whereas hexadecimal ones keep their low bits.
    const Case cases[] = {
        {"42", true, 42},
        {"  42 ", true, 42},
        {"\t\n-17\n", true, -17},
        {"0", true, 0},
        {"", true, 0},
        {"   ", true, 0},
        {"0x10", true, 16},
        {"0X1f", true, 31},
        {" 0xAbC ", true, 0xABC},
        {"-0x10", true, 16},
        {"id0x1F", true, 31},
        {"0xFFFFFFFFFFFFFFFF", true, -1},
        {"0x123456789ABCDEF01", true, 0x23456789ABCDEF01},  // low 64 bits
        {"0x1g", false, 0},
        {"0x 1", false, 0},
        {"0x1.0", false, 0},
        {"0x", false, 0},
        {"0b 1010 0101", true, 165},
        {"0B11", true, 3},
        {"0b", true, 0},
        {"0b11111111111111111111111111111111", true, -1},   // 32 bits, sign-extended
        {"0b1000000000000000000000000000000001", true, 1},  // beyond 32 bits: low bits
        {"0b102", false, 0},
        {"0b1_0", false, 0},
        {"+5", false, 0},
        {"1 000", false, 0},
        {"12a", false, 0},
        {"1.5", false, 0},
        {"1-2", true, 1},
        {"-", true, 0},
        {"--5", true, 0},
        {"99999999999999999999", true, INT64_MAX},
        {"-99999999999999999999", true, INT64_MIN},
        {"\r5\r", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // No row expects 12345, so the check shows that the output is written in every case, with
        // 0 when the text is refused.
        int64_t value = 12345;
        EXPECT_EQ(ParseInteger(c.text, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ParseIntegerOrZero, KeepsTheLow32BitsAndGivesZeroOnFailure) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Values are cut to 32 bits, not clamped: 4294967297 is 2^32 + 1 and gives 1, and -2147483649
    // wraps round to 2147483647.
    const Case cases[] = {
        {"abc", 0},
        {"0x1F", 31},
        {"4294967297", 1},
        {"-5", -5},
        {"0xFFFFFFFF", -1},
        {"0x123456789", 0x23456789},
        {"0b101", 5},
        {"0xzz", 0},
        {"", 0},
        {" 77 ", 77},
        {"-2147483649", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIntegerOrZero(c.text), c.value);
    }
}

TEST(ParseRange, ReadsSingleValuesAndTheThreeSeparators) {
    struct Case {
        const char* text;
        bool ok;
        int64_t min, max;
    };
    // The separators are "...", ".." and a minus with blanks around it; a minus without blanks
    // belongs to the number. Bounds given in falling order are swapped, so "10...2" becomes 2 to
    // 10. An absent lower bound counts as 0, but a wholly empty text is refused, unlike in
    // ParseInteger. With the inherited prefix, "0x10..20" reads its upper bound as 0x20, which is
    // 32.
    const Case cases[] = {
        {"5", true, 5, 5},
        {"10...2", true, 2, 10},
        {"1...2", true, 1, 2},
        {"0..255", true, 0, 255},
        {"0x10..20", true, 16, 32},  // upper bound inherits the hexadecimal prefix
        {"0x10..0x20", true, 16, 32},
        {"1..0x20", true, 1, 32},
        {"0X10..20", true, 16, 20},  // only a lower-case "0x" is inherited
        {"-5 - 5", true, -5, 5},
        {"-10 - -20", true, -20, -10},
        {"..5", true, 0, 5},
        {"-5--1", true, -5, -5},  // no separator: one decimal value
        {"-", true, 0, 0},
        {"a..b", false, 0, 0},
        {"", false, 0, 0},
        {"3..x", false, 0, 0},
        {"x..3", false, 0, 0},
        {"1..2..3", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t min = 99, max = 99;
        EXPECT_EQ(ParseRange(c.text, min, max), c.ok);
        // The bounds are compared only after success; what they hold after a refusal is left open.
        if (c.ok) {
            EXPECT_EQ(min, c.min);
            EXPECT_EQ(max, c.max);
        }
    }
}

TEST(TrimBlanks, StripsBlanksNewlinesAndTabsOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Blanks inside the text stay. A carriage return is not stripped and also shields what lies
    // behind it, which fits ParseInteger refusing "\r5\r".
    const Case cases[] = {
        {"  a  ", "a"}, {"\t\n a b \n\t", "a b"}, {"\r5\r", "\r5\r"}, {"", ""}, {" \t\n", ""}, {"x", "x"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        TrimBlanks(text);
        EXPECT_EQ(text, c.out);
    }
}

// ---- navigation ----

const char* const NavigationDocument =
    "<Root>"
    "<!-- comment -->"
    "<Function ID='1'><FunctionID>1</FunctionID><Name>One</Name></Function>"
    "<Other/>"
    "<Function ID='0x2'><FunctionID> 2 </FunctionID><Name>BAP_Config</Name></Function>"
    "<function/>"
    "<Function ID='2'><FunctionID>2</FunctionID></Function>"
    "<EmptyTag/>"
    "<StartEnd></StartEnd>"
    "<Cdata><![CDATA[hidden]]></Cdata>"
    "<Mixed><![CDATA[c]]><!--x--><Child/>tail</Mixed>"
    "<Spaced>  spaced  </Spaced>"
    "<Attr xsi:type='T' plain='v' blank=''/>"
    "</Root>";

TEST(FindChildElement, IteratesChildrenWithExactTagInDocumentOrder) {
    Parsed doc(NavigationDocument);
    ASSERT_TRUE(doc.Ok);
    std::vector<std::string> ids;
    const XmlElement* element = nullptr;
    // The same variable is passed as the current position and as the result, so
    // FindNextSiblingElement has to read the position before it overwrites it. When no sibling is
    // left, it sets the variable to null, which ends the walk and is checked below.
    for (bool found = FindChildElement(doc.Root(), "Function", element); found;
         found = FindNextSiblingElement(element, "Function", element)) {
        ids.push_back(Attribute(element, "ID"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "0x2", "2"}));
    EXPECT_EQ(element, nullptr);

    // Tags must match in case and in full length: neither "FUNCTION" nor the prefix "Func" finds
    // Function.
    EXPECT_FALSE(FindChildElement(doc.Root(), "FUNCTION", element));
    EXPECT_FALSE(FindChildElement(doc.Root(), "Func", element));
    EXPECT_FALSE(FindChildElement(doc.Root(), "Name", element));  // grandchild only
    EXPECT_FALSE(FindChildElement(nullptr, "Function", element));
    EXPECT_EQ(element, nullptr);
    EXPECT_FALSE(FindNextSiblingElement(nullptr, "Function", element));
}

TEST(FindGrandchildElement, TakesTheFirstHitBelowAnyChild) {
    Parsed doc(NavigationDocument);
    const XmlElement* element = nullptr;
    // Two of the Function elements have a Name; the one in the earlier parent wins.
    ASSERT_TRUE(FindGrandchildElement(doc.Root(), "Name", element));
    std::string text;
    GetElementText(element, text);
    EXPECT_EQ(text, "One");
    ASSERT_TRUE(FindGrandchildElement(doc.Root(), "Child", element));
    const XmlElement* mixed = nullptr;
    ASSERT_TRUE(FindChildElement(doc.Root(), "Mixed", mixed));
    // Comparing pointers shows that both ways lead to the same node of the tree. FirstChildElement
    // passes over the CDATA section and the comment that stand before Child.
    EXPECT_EQ(FirstChildElement(mixed), element);
    // Other exists, but as a direct child of the root, one level too high for this search. The
    // miss also clears the earlier hit from the output.
    EXPECT_FALSE(FindGrandchildElement(doc.Root(), "Other", element));
    EXPECT_EQ(element, nullptr);
}

TEST(GetChildElementText, EmptyCdataAndMixedContent) {
    Parsed doc(NavigationDocument);
    EXPECT_EQ(doc.Text("EmptyTag"), "");
    EXPECT_EQ(doc.Text("StartEnd"), "");
    EXPECT_EQ(doc.Text("Cdata"), "");  // a CDATA section is not text
    // Only a text node counts, so the CDATA "c" is passed over and the text after Child is the
    // first one found.
    EXPECT_EQ(doc.Text("Mixed"), "tail");
    EXPECT_EQ(doc.Text("Spaced"), "  spaced  ");

    // A missing child clears the output, so a caller that ignores the result does not go on with
    // an old text.
    std::string text = "stale";
    EXPECT_FALSE(GetChildElementText(doc.Root(), "Missing", text));
    EXPECT_EQ(text, "");

    // Without a text child the text is left as it was.
    const XmlElement* cdata = nullptr;
    ASSERT_TRUE(FindChildElement(doc.Root(), "Cdata", cdata));
    text = "previous";
    EXPECT_TRUE(GetElementText(cdata, text));
    EXPECT_EQ(text, "previous");
}

TEST(GetAttributeText, QualifiedNamesAreOrdinaryNames) {
    Parsed doc(NavigationDocument);
    const XmlElement* element = nullptr;
    ASSERT_TRUE(FindChildElement(doc.Root(), "Attr", element));
    // The prefix is part of the name. The document declares no xsi namespace and still parses, and
    // asking for "type" alone finds nothing.
    EXPECT_EQ(Attribute(element, "xsi:type"), "T");
    EXPECT_EQ(Attribute(element, "type"), "(absent)");
    EXPECT_EQ(Attribute(element, "plain"), "v");
    EXPECT_EQ(Attribute(element, "blank"), "");
    EXPECT_EQ(Attribute(element, "Plain"), "(absent)");
    EXPECT_EQ(Attribute(nullptr, "plain"), "(absent)");
}

TEST(GetElementsByTag, FindsAllDescendantsInDocumentOrder) {
    Parsed doc("<R><A n='1'><A n='2'/></A><B><A n='3'/></B></R>");
    // The search goes on below a match: the second A lies inside the first. The n values are
    // numbered in document order, so each must equal its list index plus one.
    XmlElementList list = GetElementsByTag(doc.Root(), "A");
    ASSERT_EQ(list.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Attribute(list[i], "n"), std::to_string(i + 1));
    EXPECT_TRUE(GetElementsByTag(doc.Root(), "Z").empty());
    EXPECT_TRUE(GetElementsByTag(nullptr, "A").empty());
}

// ---- parsing ----

TEST(ParseXmlBuffer, BytesAreReadAsLatin1AndHandedBackUnchanged) {
    // Declared UTF-8; each byte is still one character, even where UTF-8 would be invalid.
    Parsed doc(
        "<?xml version='1.0' encoding='UTF-8'?>"
        "<Root "
        "a\xE4='\xC3\xA4'><T\xE4g>\xC3\x84\xB0\x43</T\xE4g><Ref>&#xE4;</Ref><Wide>x&#x263A;y</Wide>"
        "<Attr w='&#x2013;5'/></Root>");
    ASSERT_TRUE(doc.Ok);
    EXPECT_FALSE(doc.Handler.HasReport()) << doc.Handler.GetLastReport();
    // Both bytes of what would be one UTF-8 character come back separately. The letter C is
    // written as \x43 because a plain C after \xB0 would be read as another digit of that escape.
    EXPECT_EQ(doc.Text("T\xE4g"), "\xC3\x84\xB0\x43");
    EXPECT_EQ(Attribute(doc.Root(), "a\xE4"), "\xC3\xA4");
    // A character reference ends up as the single Latin-1 byte, just like a character typed
    // directly.
    EXPECT_EQ(doc.Text("Ref"), "\xE4");
    // A character beyond Latin-1 becomes '?'; the rest of the text is kept.
    EXPECT_EQ(doc.Text("Wide"), "x?y");
    const XmlElement* attr = nullptr;
    ASSERT_TRUE(FindChildElement(doc.Root(), "Attr", attr));
    EXPECT_EQ(Attribute(attr, "w"), "?5");
}

TEST(ParseXmlBuffer, SkipsALeadingByteOrderMarkOnly) {
    // As ISO-8859-1 the mark would be three characters in front of the XML declaration, where XML
    // allows nothing, so it has to be skipped before parsing.
    Parsed marked("\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><Config><T>\xC3\xA4</T></Config>");
    ASSERT_TRUE(marked.Ok);
    EXPECT_FALSE(marked.Handler.HasReport()) << marked.Handler.GetLastReport();
    EXPECT_EQ(Name(marked.Root()), "Config");
    // The rest is still read byte by byte as ISO-8859-1.
    EXPECT_EQ(marked.Text("T"), "\xC3\xA4");
    // Inside the document the same bytes are text like any other.
    Parsed inside("<Config><T>\xEF\xBB\xBF</T></Config>");
    EXPECT_EQ(inside.Text("T"), "\xEF\xBB\xBF");
    // A mark alone leaves an empty document.
    Parsed alone("\xEF\xBB\xBF");
    // Success does not imply a root element, so callers have to check Root() as well.
    EXPECT_TRUE(alone.Ok);
    EXPECT_EQ(alone.Root(), nullptr);
}

TEST(ParseXmlBuffer, CutOffDocumentGivesAFatalReportAndAPartialDocument) {
    Parsed doc("<Config><Lsg Name='a'><Fct");
    // A syntax error does not make ParseXmlBuffer fail, and it leaves the error text empty. It
    // shows only in the handler, so a caller has to look at both.
    EXPECT_TRUE(doc.Ok);
    EXPECT_EQ(doc.Error, "");
    EXPECT_TRUE(doc.Handler.HasReport());
    // Only the start of the report is compared, because the column and the message come from the
    // parser.
    EXPECT_EQ(doc.Handler.GetLastReport().rfind("Fatal error at file 'SysID': Line: 1, Char: ", 0), 0u)
        << doc.Handler.GetLastReport();
    // Config and Lsg are in the tree although their end tags never arrived; elements read before
    // the stop stay usable.
    EXPECT_EQ(Name(doc.Root()), "Config");
    const XmlElement* lsg = nullptr;
    EXPECT_TRUE(FindChildElement(doc.Root(), "Lsg", lsg));
    // The first fatal report is kept apart with its place, for the user.
    ASSERT_TRUE(doc.Handler.HasFatal());
    EXPECT_EQ(doc.Handler.GetFatalLine(), 1u);
    // The input has 26 characters, so a column above 20 places the error near the cut without
    // fixing the exact position.
    EXPECT_GT(doc.Handler.GetFatalColumn(), 20u);
    EXPECT_FALSE(doc.Handler.GetFatalMessage().empty());
}

TEST(ParseXmlBuffer, EmptyBufferGivesNoRootAndNullBufferFails) {
    Parsed empty("");
    EXPECT_TRUE(empty.Ok);
    EXPECT_EQ(empty.Root(), nullptr);

    std::string error;
    ASSERT_TRUE(InitializeXml(error));
    EXPECT_EQ(error, "");
    CXmlErrorHandler handler;
    CDescriptionParser parser;
    ConfigureParser(parser, handler);
    error = "kept";
    // Null data is refused even though a size of 10 is given. The false result is the only sign,
    // since the error text keeps what it held before.
    EXPECT_FALSE(ParseXmlBuffer(parser, nullptr, 10, "x.xml", error));
    EXPECT_EQ(error, "kept");
}

TEST(ParseXmlBuffer, LoadsNoExternalDtdAndKeepsTextAcrossComments) {
    // An external DTD that does not exist is not loaded; a comment does not split the text.
    Parsed doc("<!DOCTYPE Config SYSTEM 'no_such_file.dtd'><Config><T>a<!-- c -->b</T><!-- c --></Config>");
    ASSERT_TRUE(doc.Ok);
    EXPECT_FALSE(doc.Handler.HasReport()) << doc.Handler.GetLastReport();
    EXPECT_EQ(doc.Text("T"), "ab");
    const XmlElement* t = nullptr;
    ASSERT_TRUE(FindChildElement(doc.Root(), "T", t));
    // Comments leave nothing in the element tree: T has no child elements although a comment
    // stands inside it.
    EXPECT_EQ(FirstChildElement(t), nullptr);
    EXPECT_EQ(FirstChildElement(doc.Root()), t);
}

TEST(CXmlErrorHandler, KeepsTheFormattedLastReport) {
    std::string error;
    // Needed before the exceptions are built below, because Xerces objects take their memory from
    // the initialized platform.
    ASSERT_TRUE(InitializeXml(error));
    CXmlErrorHandler handler;
    EXPECT_FALSE(handler.HasReport());

    const std::u16string message = u"bad thing";
    const std::u16string sysId = u"SysID";
    // The arguments are message, public id, system id, line and column; the public id may be null,
    // and the report names the system id.
    SAXParseException e(reinterpret_cast<const XMLCh*>(message.c_str()), nullptr,
                        reinterpret_cast<const XMLCh*>(sysId.c_str()), 3, 7);
    handler.warning(e);
    EXPECT_TRUE(handler.HasReport());
    EXPECT_EQ(handler.GetLastReport(), "Warning at file 'SysID': Line: 3, Char: 7\n  Message: bad thing\n");
    // Each call replaces the previous report, and only the leading words change with the severity.
    handler.error(e);
    EXPECT_EQ(handler.GetLastReport(), "Error at file 'SysID': Line: 3, Char: 7\n  Message: bad thing\n");
    handler.fatalError(e);
    EXPECT_EQ(handler.GetLastReport(),
              "Fatal error at file 'SysID': Line: 3, Char: 7\n  Message: bad thing\n");

    const std::u16string longMessage(700, u'm');
    SAXParseException longReport(reinterpret_cast<const XMLCh*>(longMessage.c_str()), nullptr,
                                 reinterpret_cast<const XMLCh*>(sysId.c_str()), 1, 1);
    handler.error(longReport);
    // A 700-character message does not fit, so the report is cut to 500 characters in total, the
    // last of which is still the newline.
    EXPECT_EQ(handler.GetLastReport().size(), 500u);
    EXPECT_EQ(handler.GetLastReport().back(), '\n');
}

TEST(XmlToString, ConvertsUpTo4999Characters) {
    EXPECT_EQ(XmlToString(nullptr), "");
    std::u16string text(4999, u'a');
    // Must become one byte. Encoded as UTF-8 it would take two, and the size checked below would
    // be 5000.
    text[0] = 0xE4;
    std::string converted = XmlToString(reinterpret_cast<const XMLCh*>(text.c_str()));
    ASSERT_EQ(converted.size(), 4999u);
    EXPECT_EQ(converted[0], '\xE4');
    text += u'a';
    // One character above the limit gives an empty string, not a shortened one.
    EXPECT_EQ(XmlToString(reinterpret_cast<const XMLCh*>(text.c_str())), "");

    // The same limit holds for texts and attribute values of a document.
    const std::string limit(4999, 'v'), over(5000, 'v');
    Parsed doc("<R a='" + limit + "' b='" + over + "'><A>" + limit + "</A><B>" + over + "</B></R>");
    EXPECT_EQ(Attribute(doc.Root(), "a"), limit);
    EXPECT_EQ(Attribute(doc.Root(), "b"), "");  // present but not convertible
    EXPECT_EQ(doc.Text("A"), limit);
    EXPECT_EQ(doc.Text("B"), "");
    const XmlElement* element = nullptr;
    // An overlong tag is an ordinary miss, although the document does contain an element A.
    EXPECT_FALSE(FindChildElement(doc.Root(), std::string(5000, 'A').c_str(), element));
}

TEST(InitializeXml, IsIdempotent) {
    std::string error = "stale";
    EXPECT_TRUE(InitializeXml(error));
    // Success clears whatever the caller's error text held before.
    EXPECT_EQ(error, "");
    EXPECT_TRUE(InitializeXml(error));
    // The shared test helper goes the same way.
    BapDb::Test::TestXml xml("<A><B/></A>");
    EXPECT_EQ(Name(xml.First("B")), "B");
}

TEST(ReadIntAttribute, ReportsMissingUnreadableAndOutOfRangeValues) {
    BapDb::Test::TestXml xml(
        "<E byte='300' hex='0x10' word=' 7 ' bad='12a' neg='-1' max='2147483647' wide='4294967296' "
        "empty=''/>");
    ASSERT_NE(xml.Root(), nullptr);
    const std::string where = "/Lsg/Fct";

    struct Case {
        const char* attribute;
        int32_t lowest, highest;
        bool ok;
        int32_t out;  // 77: left unchanged
        const char* record;
    };
    // The last argument is the highest allowed value, but messages print an exclusive end: 255
    // appears as 256, and 2147483647 as 2147483648, which no longer fits in 32 bits. A value out
    // of range is still stored, as the 300 of "byte" shows; a missing or unreadable one leaves the
    // output alone. An empty attribute reads as 0.
    const Case cases[] = {
        {"hex", 0, 255, true, 16, ""},
        {"word", 0, 255, true, 7, ""},
        {"empty", 0, 255, true, 0, ""},
        {"max", 0, 2147483647, true, 2147483647, ""},
        {"byte", 0, 255, false, 300, "Error #0013 in '/Lsg/Fct':\n  Value '300' out of range [0, 256)\n"},
        {"neg", 0, 2147483647, false, -1,
         "Error #0013 in '/Lsg/Fct':\n  Value '-1' out of range [0, 2147483648)\n"},
        {"max", -5, -1, false, 2147483647,
         "Error #0013 in '/Lsg/Fct':\n  Value '2147483647' out of range [-5, 0)\n"},
        // Beyond 32 bits: the low bits (0) would fit, the value does not.
        {"wide", 0, 255, false, 0,
         "Error #0013 in '/Lsg/Fct':\n  Value '4294967296' out of range [0, 256)\n"},
        {"bad", 0, 255, false, 77, "Error #0012 in '/Lsg/Fct':\n  Failed to analyze value '12a'\n"},
        {"none", 0, 255, false, 77, "Error #0011 in '/Lsg/Fct':\n  Missing required attribute none\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        DiagnosticContext log;
        // Each case gets its own stream, so the text read back holds only the record of that case.
        log.LogStream = BapDb::Test::OpenScratchStream();
        ASSERT_NE(log.LogStream, nullptr);
        int32_t out = 77;
        EXPECT_EQ(
            ReadIntAttribute(out, xml.Root(), c.attribute, c.lowest, c.highest, &log, where, 11, 12, 13),
            c.ok);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(BapDb::Test::ReadStream(log.LogStream), c.record);
        EXPECT_EQ(log.ErrorCount, c.ok ? 0u : 1u);
        EXPECT_EQ(log.WarningCount, 0u);
    }

    int32_t out = 77;
    // Without a context nothing is reported, but the result and the stored value are the same as
    // with one.
    EXPECT_FALSE(ReadIntAttribute(out, xml.Root(), "byte", 0, 255, nullptr, where, 11, 12, 13));
    EXPECT_EQ(out, 300);
    EXPECT_FALSE(ReadIntAttribute(out, nullptr, "byte", 0, 255, nullptr, where, 11, 12, 13));
}

}  // namespace
}  // namespace BapDb
