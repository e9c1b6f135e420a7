// The element tree built from SAX2 events against the Xerces DOM the loader used before, for the same
// bytes and the same parser settings: reports, parse results, refusals and every element's name,
// attributes and text. The DOM lives only here. The import logs and dumps of the fixtures in
// tests/data/import/saxdom were recorded with the DOM loader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include "db/DbNetwork.h"
#include "import/Xml.h"
#include "import/XmlParser.h"
#include "support/DumpCapture.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace {

using namespace xercesc;

struct DomRefused {};

// The DOM parser as the loader configured it.
class DomParser : public XercesDOMParser {
  public:
    DomParser() {
        setXMLEntityResolver(&NoResolver);
        setDisableDefaultEntityResolution(true);
        setValidationScheme(Val_Never);
        setDoNamespaces(false);
        setLoadExternalDTD(false);
        setCreateEntityReferenceNodes(false);
        setIncludeIgnorableWhitespace(false);
        setCreateCommentNodes(false);
    }
    void entityDecl(const DTDEntityDecl& declaration, bool, bool) override {
        Refused = true;
        RefusedName = XmlToString(declaration.getName());
        throw DomRefused();
    }
    bool Refused = false;
    std::string RefusedName;

  private:
    class None : public XMLEntityResolver {
      public:
        InputSource* resolveEntity(XMLResourceIdentifier*) override { return nullptr; }
    } NoResolver;
};

struct Outcome {
    bool Ok = false;
    std::string Error;
    bool Refused = false;
    std::string RefusedName;
    bool Reported = false;
    std::string LastReport;
    bool Fatal = false;
    uint64_t Line = 0, Column = 0;
    std::string FatalMessage;
};

void KeepReports(const CXmlErrorHandler& handler, Outcome& outcome) {
    outcome.Reported = handler.HasReport();
    outcome.LastReport = handler.GetLastReport();
    outcome.Fatal = handler.HasFatal();
    outcome.Line = handler.GetFatalLine();
    outcome.Column = handler.GetFatalColumn();
    outcome.FatalMessage = handler.GetFatalMessage();
}

void ExpectSameOutcome(const Outcome& dom, const Outcome& sax) {
    EXPECT_EQ(sax.Ok, dom.Ok);
    EXPECT_EQ(sax.Error, dom.Error);
    EXPECT_EQ(sax.Refused, dom.Refused);
    EXPECT_EQ(sax.RefusedName, dom.RefusedName);
    EXPECT_EQ(sax.Reported, dom.Reported);
    EXPECT_EQ(sax.LastReport, dom.LastReport);
    EXPECT_EQ(sax.Fatal, dom.Fatal);
    EXPECT_EQ(sax.Line, dom.Line);
    EXPECT_EQ(sax.Column, dom.Column);
    EXPECT_EQ(sax.FatalMessage, dom.FatalMessage);
}

// Element by element: name, every attribute, the first text node, the child elements in order.
void ExpectSameElement(const DOMElement* dom, const XmlElement* sax, const std::string& path,
                       size_t& compared) {
    ASSERT_NE(sax, nullptr) << path;
    ++compared;
    const std::string name = XmlToString(dom->getTagName());
    ASSERT_EQ(GetElementName(sax), name) << path;
    const std::string here = path + "/" + name;

    DOMNamedNodeMap* attributes = dom->getAttributes();
    const XMLSize_t count = attributes ? attributes->getLength() : 0;
    EXPECT_EQ(sax->AttributeCount, count) << here;
    for (XMLSize_t i = 0; i < count; ++i) {
        const DOMNode* attribute = attributes->item(i);
        const std::string attributeName = XmlToString(attribute->getNodeName());
        std::string value;
        EXPECT_TRUE(GetAttributeText(sax, attributeName.c_str(), value)) << here << " @" << attributeName;
        EXPECT_EQ(value, XmlToString(attribute->getNodeValue())) << here << " @" << attributeName;
    }

    const std::string unset = "(no text)";
    std::string domText = unset, saxText = unset;
    for (const DOMNode* child = dom->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::TEXT_NODE) {
            domText = XmlToString(child->getNodeValue());
            break;
        }
    }
    GetElementText(sax, saxText);
    EXPECT_EQ(saxText, domText) << here;

    const XmlElement* saxChild = FirstChildElement(sax);
    for (const DOMNode* child = dom->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        ExpectSameElement(static_cast<const DOMElement*>(child), saxChild, here, compared);
        if (!saxChild) return;
        saxChild = saxChild->NextSibling ? sax->Document->At(saxChild->NextSibling) : nullptr;
    }
    EXPECT_EQ(saxChild, nullptr) << here << ": more children than the DOM has";
}

// Parses bytes both ways and compares everything; returns the number of elements compared.
size_t CompareBothWays(const std::string& bytes) {
    std::string error;
    EXPECT_TRUE(InitializeXml(error));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto size = static_cast<uint32_t>(bytes.size());

    Outcome dom;
    CXmlErrorHandler domHandler;
    DomParser domParser;
    domParser.setErrorHandler(&domHandler);
    try {
        uint32_t skip = size >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        MemBufInputSource source(data + skip, size - skip, "SysID", false);
        static const XMLCh latin1[] = u"ISO-8859-1";
        source.setEncoding(latin1);
        domParser.parse(source);
        dom.Ok = true;
    } catch (const DomRefused&) {
    } catch (const XMLException& e) {
        dom.Error =
            "Error during parsing 'x.xml'\nException message is:\n" + XmlToString(e.getMessage()) + "\n";
    } catch (const DOMException& e) {
        dom.Error =
            "Error during parsing 'x.xml'\nException message is:\n" + XmlToString(e.getMessage()) + "\n";
    } catch (...) {
        dom.Error = "Error during parsing 'x.xml'\n";
    }
    dom.Refused = domParser.Refused;
    dom.RefusedName = domParser.RefusedName;
    KeepReports(domHandler, dom);

    Outcome sax;
    CXmlErrorHandler saxHandler;
    CDescriptionParser saxParser;
    ConfigureParser(saxParser, saxHandler);
    sax.Ok = ParseXmlBuffer(saxParser, data, size, "x.xml", sax.Error);
    sax.Refused = saxParser.RefusedEntity();
    sax.RefusedName = saxParser.RefusedEntityName();
    KeepReports(saxHandler, sax);
    ExpectSameOutcome(dom, sax);

    size_t compared = 0;
    if (!dom.Ok || !sax.Ok) return compared;
    const DOMDocument* document = domParser.getDocument();
    const DOMElement* domRoot = document ? document->getDocumentElement() : nullptr;
    const XmlElement* saxRoot = saxParser.GetDocument().Root();
    if (!domRoot) {
        EXPECT_EQ(saxRoot, nullptr);
        return compared;
    }
    ExpectSameElement(domRoot, saxRoot, "", compared);
    EXPECT_EQ(saxParser.GetDocument().ElementCount(), compared);
    return compared;
}

TEST(XmlSaxAgainstDom, SameReportsTextsAndTreesForEveryKindOfDocument) {
    const std::string limit(4999, 't');
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<N i='" + std::to_string(i) + "'>" + std::to_string(i);
    for (int i = 0; i < 300; ++i) deep += "</N>";
    const std::vector<std::string> documents = {
        // Text runs: CDATA sections and processing instructions end one, comments do not.
        "<R><a>x<![CDATA[y]]>z</a><b><![CDATA[]]>t</b><c><?p d?>u</c><d>v<!--c-->w</d><e><![CDATA[only]]></e>"
        "<f><g/>after</f><h>before<g/>after</h><i>one<!--c--><?p?>two</i></R>",
        // Empty elements both ways, blank texts, whitespace between elements.
        "<R>\n  <e/>\n  <f></f>\n  <g> </g>\t<h>\r\n</h>\n</R>",
        // Attributes: character references (one beyond Latin-1, one beyond 16 bits), predefined entities,
        // normalised whitespace, quotes, empty values, qualified names.
        "<R a='&#x263A;&#65;&amp;&lt;' b='&#x1F600;' c='\t\n x\r' d=\"'\" e='' x:y='1' xmlns:x='u'/>",
        // Bytes above 0x7F in names, texts and values, read as ISO-8859-1 whatever the declaration says.
        "<?xml version='1.0' encoding='UTF-8'?><R\xE4 "
        "\xFC='\xC3\xA4'>\xE4\xFF\x80<x\xE9>\xA0</x\xE9></R\xE4>",
        "<?xml version='1.0' encoding='UTF-16'?><R>t</R>",
        "\xEF\xBB\xBF<R>marked</R>",
        // Line ends and character references in text.
        "<R>a&#xD;b\r\nc\rd&#x1F600;e&#233;</R>",
        // The text limit, reached by one run and by a run continued across a comment.
        "<R><a>" + limit + "</a><b>" + limit + "x</b><c>" + limit.substr(10) + "<!--c-->" +
            limit.substr(0, 11) + "</c><d v='" + limit + "' w='" + limit + "w'/></R>",
        // Broken and cut-off documents: the partial tree up to where the parser stopped.
        "<R><a>text</b></R>",
        "<R><a x='1'><b>t",
        "<R><a x='1",
        "<R",
        "",
        "   ",
        "<?xml version='1.0'?>",
        "<R/><S/>",
        "text<R/>",
        "<R/>trailing",
        "<R>&#0;</R>",
        "<R>a<b>c</R>",
        "<R><a b='1' b='2'>t</a></R>",
        "<R a='1' a='2'/>",
        "<R a='<'/>",
        "<R>]]></R>",
        // Entities: undeclared references, declarations of every kind (refused), DTDs without entities.
        "<R>&undefined;</R>",
        "<R>a&amp;b&lt;c&gt;d&quot;e&apos;f</R>",
        "<!DOCTYPE R [<!ENTITY e 'x'>]><R>&e;</R>",
        "<!DOCTYPE R [<!ENTITY % p 'x'>]><R/>",
        "<!DOCTYPE R [<!ENTITY lt '&#38;#60;'>]><R/>",
        "<!DOCTYPE R [<!ENTITY e SYSTEM '/etc/hostname'>]><R>&e;</R>",
        "<!DOCTYPE R SYSTEM 'missing.dtd'><R>&e;</R>",
        "<!DOCTYPE R SYSTEM 'missing.dtd'><R/>",
        "<!DOCTYPE R [<!ATTLIST R d CDATA 'def' f CDATA #FIXED 'fix' r CDATA #REQUIRED>]><R d='own'/>",
        "<!DOCTYPE R [<!ATTLIST R d CDATA 'def'><!ELEMENT R (a)*><!ELEMENT a EMPTY>]><R>\n <a/>\n</R>",
        deep,
    };
    for (size_t i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE("document " + std::to_string(i) + ": " + documents[i].substr(0, 80));
        CompareBothWays(documents[i]);
    }
}

const char* const Fixtures[] = {
    "config_broken",
    "config_cut",
    "config_empty_elements",
    "config_entity",
    "fblock_cut",
    "fblock_lexical",
    "fblock_undeclared_entity",
    "lcu_cut_in_tag",
    "lcu_duplicate_attribute",
    "lcu_lexical",
};

TEST(XmlSaxAgainstDom, SameTreesForTheExamplesAndFixtures) {
    for (const char* example : {"Config.xml", "Radio_Telephone_FBlock.xml", "Climate_LCU.xml"}) {
        SCOPED_TRACE(example);
        EXPECT_GT(CompareBothWays(BapDb::Test::ReadFile(std::string(BAPDB_EXAMPLES_DIR) + "/" + example)),
                  50u);
    }
    for (const char* fixture : Fixtures) {
        SCOPED_TRACE(fixture);
        CompareBothWays(BapDb::Test::ReadFile(
            BapDb::Test::TestDataPath(std::string("import/saxdom/") + fixture + ".xml")));
    }
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Each fixture imported (a catalog over the example configuration): the import log and the dump of
// what was imported are those the DOM loader wrote. The scratch directory, in the system's spelling,
// is DIR/ in the golden dumps.
TEST(XmlSaxAgainstDom, ImportLogsAndDumpsAsTheDomLoaderWroteThem) {
    for (const char* fixture : Fixtures) {
        SCOPED_TRACE(fixture);
        BapDb::Test::ScratchDir dir;
        ASSERT_TRUE(dir.Ok());
        const std::string name = std::string(fixture) + ".xml";
        const std::string path = dir.Copy(std::string("import/saxdom/") + name, name);
        CDbNetwork network;
        if (name.rfind("config_", 0) == 0) {
            network.LoadSwConfig(path.c_str(), nullptr);
        } else {
            network.LoadSwConfig(
                dir.Copy(std::string(BAPDB_EXAMPLES_DIR) + "/Config.xml", "base_config.xml").c_str(),
                nullptr);
            network.LoadFunctionCatalog(path.c_str(), nullptr);
        }
        const std::string golden = BapDb::Test::TestDataPath(std::string("import/saxdom/") + fixture);
        EXPECT_EQ(BapDb::Test::ReadTextFile(path + ".log"), BapDb::Test::ReadFile(golden + ".log"));
        const std::string dump = BapDb::Test::ReadFile(golden + ".dump");
        if (!dump.empty()) {
            EXPECT_EQ(
                Replaced(BapDb::Test::DumpText(network), dir.Root() + BapDb::Test::PathSeparator, "DIR/"),
                dump);
        }
    }
}

}  // namespace
}  // namespace BapDb
