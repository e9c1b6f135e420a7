// Thin layer over Xerces-C: one-time initialisation, parsing from memory, DOM navigation, and the
// integer syntax of all description files.
#ifndef BAPDB_IMPORT_XML_H
#define BAPDB_IMPORT_XML_H

#include <cstdint>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

namespace BapDb {

struct DiagnosticContext;

// Every text conversion goes through a buffer of this many characters, terminator included.
constexpr size_t XmlTextBufferSize = 5000;

// Accepts every parser report without throwing; keeps the last report's text for diagnosis, and the
// place and message of the first fatal one (where the parser stopped) for the user.
class CDOMErrorHandler : public xercesc::ErrorHandler {
  public:
    ~CDOMErrorHandler() override = default;
    void warning(const xercesc::SAXParseException& e) override;
    void error(const xercesc::SAXParseException& e) override;
    void fatalError(const xercesc::SAXParseException& e) override;
    void resetErrors() override {}

    bool HasReport() const { return Reported; }
    const std::string& GetLastReport() const { return LastReport; }
    bool HasFatal() const { return Fatal; }
    uint64_t GetFatalLine() const { return FatalLine; }
    uint64_t GetFatalColumn() const { return FatalColumn; }
    const std::string& GetFatalMessage() const { return FatalMessage; }

  private:
    void Keep(const char* kind, const xercesc::SAXParseException& e);
    bool Reported = false;
    std::string LastReport;
    bool Fatal = false;
    uint64_t FatalLine = 0;
    uint64_t FatalColumn = 0;
    std::string FatalMessage;
};

// The loader's parser. Description files use no entities, so a document that declares one (general or
// parameter, internal or external) is refused the moment the declaration is read: nothing is ever
// expanded, so no entity bomb can grow, and nothing is fetched, so no local file, device or missing
// file can reach, block or spoil the import. External resolution is off besides (external DTD subset).
class CDescriptionParser : public xercesc::XercesDOMParser {
  public:
    CDescriptionParser();
    ~CDescriptionParser() override = default;
    CDescriptionParser(const CDescriptionParser&) = delete;
    CDescriptionParser& operator=(const CDescriptionParser&) = delete;

    void entityDecl(const xercesc::DTDEntityDecl& declaration, bool isPEDecl, bool isIgnored) override;

    // The name of the refused entity; empty when none was declared.
    bool RefusedEntity() const { return Refused; }
    const std::string& RefusedEntityName() const { return RefusedName; }

  private:
    // Resolves nothing: with default resolution disabled the parser then opens no external entity.
    class CNoResolver : public xercesc::XMLEntityResolver {
      public:
        xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier*) override { return nullptr; }
    };
    CNoResolver NoResolver;
    bool Refused = false;
    std::string RefusedName;
};

// Initialises the XML library once per process; it is terminated when the library unloads.
bool InitializeXml(std::string& errorText);

// Parses bytes (not adopted) as ISO-8859-1 whatever the document declares, after a leading UTF-8
// byte-order mark, which is skipped (editors on Windows write one). True when the parser
// produced a document (possibly partial); false with errorText on an exception or null bytes.
bool ParseXmlBuffer(xercesc::XercesDOMParser& parser, const uint8_t* bytes, uint32_t size,
                    const std::string& fileName, std::string& errorText);

// Gives the parser the loader's settings (automatic validation, no namespaces, the handler).
void ConfigureParser(xercesc::XercesDOMParser& parser, CDOMErrorHandler& handler);

bool FindChildElement(const xercesc::DOMNode* parent, const char* tag, xercesc::DOMElement*& element);
bool FindNextSiblingElement(const xercesc::DOMNode* element, const char* tag, xercesc::DOMElement*& next);
bool FindGrandchildElement(const xercesc::DOMNode* parent, const char* tag, xercesc::DOMElement*& element);
bool GetElementText(const xercesc::DOMNode* element, std::string& text);
bool GetChildElementText(const xercesc::DOMNode* parent, const char* tag, std::string& text);
bool GetAttributeText(const xercesc::DOMElement* element, const char* name, std::string& text);
// All descendant elements with the tag, in document order; null for a null element.
xercesc::DOMNodeList* GetElementsByTag(const xercesc::DOMElement* element, const char* tag);
// The descendant elements named tag whose nearest ancestor named ownerTag is owner, in document order:
// the elements of an inner owner are not collected. One walk, no recursion.
void CollectOwnElements(const xercesc::DOMElement* owner, const char* tag, const char* ownerTag,
                        std::vector<const xercesc::DOMElement*>& out);
// 16-bit text to the document's 8-bit bytes (Latin-1, '?' for characters beyond it); empty when longer
// than the buffer allows.
std::string XmlToString(const XMLCh* text);

// Reads a numeric attribute with range check [lowest, highest]; reports missing, unreadable and
// out-of-range values with the caller's three message numbers at where. out keeps its value when the
// text is missing or unreadable.
bool ReadIntAttribute(int32_t& out, const xercesc::DOMElement* element, const char* attribute, int32_t lowest,
                      int32_t highest, DiagnosticContext* log, const std::string& where, uint32_t missingNo,
                      uint32_t unreadableNo, uint32_t rangeNo);

}  // namespace BapDb

#endif
