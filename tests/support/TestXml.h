// Parses an XML text for a test and hands out its root element; the document lives as long as the object.
#ifndef BAPDB_TESTS_SUPPORT_TESTXML_H
#define BAPDB_TESTS_SUPPORT_TESTXML_H

#include <memory>
#include <string>

#include "import/Xml.h"
#include "import/XmlParser.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace Test {

class TestXml {
  public:
    explicit TestXml(const std::string& xml) : Text(xml) {
        std::string error;
        Ok = InitializeXml(error);
        if (!Ok) return;
        Parser = std::make_unique<CDescriptionParser>();
        ConfigureParser(*Parser, Handler);
        Ok = ParseXmlBuffer(*Parser, reinterpret_cast<const uint8_t*>(Text.data()),
                            static_cast<uint32_t>(Text.size()), "test", error);
    }
    // The document element, or null.
    const XmlElement* Root() const {
        if (!Ok || !Parser) return nullptr;
        return Parser->GetDocument().Root();
    }
    // First element with the tag (the root included), or null.
    const XmlElement* First(const char* tag) const {
        const XmlElement* root = Root();
        if (!root) return nullptr;
        if (GetElementName(root) == tag) return root;
        XmlElementList list = GetElementsByTag(root, tag);
        return list.empty() ? nullptr : list[0];
    }

  private:
    std::string Text;
    bool Ok = false;
    CXmlErrorHandler Handler;  // declared before the parser: destroyed after it
    std::unique_ptr<CDescriptionParser> Parser;
};

}  // namespace Test
}  // namespace BapDb

#endif
