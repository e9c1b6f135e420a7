// Parses an XML text for a test and hands out its root element; the document lives as long as the object.
#ifndef BAPDB_TESTS_SUPPORT_TESTXML_H
#define BAPDB_TESTS_SUPPORT_TESTXML_H

#include <memory>
#include <string>

#include "import/Xml.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace Test {

class TestXml {
  public:
    explicit TestXml(const std::string& xml) : Text(xml) {
        std::string error;
        Ok = InitializeXml(error);
        if (!Ok) return;
        Parser = std::make_unique<xercesc::XercesDOMParser>();
        ConfigureParser(*Parser, Handler);
        Ok = ParseXmlBuffer(*Parser, reinterpret_cast<const uint8_t*>(Text.data()),
                            static_cast<uint32_t>(Text.size()), "test", error);
    }
    // The document element, or null.
    xercesc::DOMElement* Root() const {
        if (!Ok || !Parser || !Parser->getDocument()) return nullptr;
        return Parser->getDocument()->getDocumentElement();
    }
    // First descendant element with the tag, or null.
    xercesc::DOMElement* First(const char* tag) const {
        xercesc::DOMElement* root = Root();
        if (!root) return nullptr;
        if (XmlToString(root->getTagName()) == tag) return root;
        xercesc::DOMNodeList* list = GetElementsByTag(root, tag);
        if (!list || list->getLength() == 0) return nullptr;
        return static_cast<xercesc::DOMElement*>(list->item(0));
    }

  private:
    std::string Text;
    bool Ok = false;
    CDOMErrorHandler Handler;  // declared before the parser: destroyed after it
    std::unique_ptr<xercesc::XercesDOMParser> Parser;
};

}  // namespace Test
}  // namespace BapDb

#endif
