#include "import/Xml.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "import/Diagnostics.h"
#include "import/Text.h"

using namespace xercesc;

namespace BapDb {

namespace {

// Terminates the XML library when this library is unloaded (or the process ends), if it was initialised.
class XmlLibraryState {
  public:
    ~XmlLibraryState() {
        if (!Initialized) return;
        try {
            XMLPlatformUtils::Terminate();
        } catch (...) {
        }
    }
    bool Initialized = false;
};
XmlLibraryState XmlLibrary;

constexpr size_t MaxTextChars = XmlTextBufferSize - 1;

// The input is always read as ISO-8859-1, so each 8-bit character is the character of the same code.
bool ToXmlText(const char* text, XMLCh (&buffer)[XmlTextBufferSize]) {
    if (!text) return false;
    size_t n = 0;
    for (; text[n]; ++n) {
        if (n >= MaxTextChars) return false;
        buffer[n] = static_cast<unsigned char>(text[n]);
    }
    buffer[n] = 0;
    return true;
}

// Same result as converting name to 8-bit text and comparing bytes, without a conversion.
bool NameIs(const XMLCh* name, const char* tag) {
    if (!name) return false;
    size_t i = 0;
    for (; tag[i]; ++i) {
        if (i >= MaxTextChars || name[i] != static_cast<unsigned char>(tag[i])) return false;
    }
    return name[i] == 0;
}

bool IsElementNamed(const DOMNode* node, const char* tag) {
    return node->getNodeType() == DOMNode::ELEMENT_NODE && NameIs(node->getNodeName(), tag);
}

// The first element named tag among node and its following siblings.
bool FindElementFrom(DOMNode* node, const char* tag, DOMElement*& element) {
    for (; node; node = node->getNextSibling()) {
        if (IsElementNamed(node, tag)) {
            element = static_cast<DOMElement*>(node);
            return true;
        }
    }
    return false;
}

// The input is read as ISO-8859-1, so a character code below 0x100 is the document's byte. Larger codes
// come only from character references and have no byte: they become '?', as the local code page does.
char ToLatin1(XMLCh c) { return c > 0xFF ? '?' : static_cast<char>(c); }

// For texts shown to people (exception and parser messages): cut at the buffer limit instead of emptied.
std::string MessageToString(const XMLCh* text) {
    std::string result;
    if (!text) return result;
    try {
        for (size_t i = 0; text[i] && i < MaxTextChars; ++i) result += ToLatin1(text[i]);
    } catch (...) {
    }
    return result;
}

}  // namespace

void CDOMErrorHandler::warning(const SAXParseException& e) { Keep("Warning", e); }
void CDOMErrorHandler::error(const SAXParseException& e) { Keep("Error", e); }
void CDOMErrorHandler::fatalError(const SAXParseException& e) {
    if (!Fatal) {
        try {
            FatalMessage = MessageToString(e.getMessage());
            FatalLine = static_cast<uint64_t>(e.getLineNumber());
            FatalColumn = static_cast<uint64_t>(e.getColumnNumber());
            Fatal = true;
        } catch (...) {
        }
    }
    Keep("Fatal error", e);
}

void CDOMErrorHandler::Keep(const char* kind, const SAXParseException& e) {
    Reported = true;
    try {
        char text[500];
        std::snprintf(text, sizeof text,
                      "%s at file '%s': Line: %" PRIu64 ", Char: %" PRIu64 "\n  Message: %s", kind,
                      MessageToString(e.getSystemId()).c_str(), static_cast<uint64_t>(e.getLineNumber()),
                      static_cast<uint64_t>(e.getColumnNumber()), MessageToString(e.getMessage()).c_str());
        LastReport = text;
        LastReport += '\n';
    } catch (...) {
    }
}

bool InitializeXml(std::string& errorText) {
    errorText.clear();
    if (XmlLibrary.Initialized) return true;
    try {
        XMLPlatformUtils::Initialize(XMLUni::fgXercescDefaultLocale, nullptr, nullptr, nullptr);
    } catch (const XMLException& e) {
        try {
            errorText =
                std::string("Error during initialization!") + " :\n" + MessageToString(e.getMessage());
        } catch (...) {
        }
        return false;
    } catch (...) {
        errorText = "Error during initialization!";
        return false;
    }
    XmlLibrary.Initialized = true;
    return true;
}

namespace {

// The error text of a parse that threw; an exception of unknown type gives only the first line.
void AppendParseFailure(std::string& errorText, const std::string& fileName, bool withMessage,
                        const XMLCh* message) {
    try {
        errorText += std::string("Error during parsing") + " '" + fileName + "'\n";
        if (withMessage) {
            errorText += std::string("Exception message is") + ":\n" + MessageToString(message) + "\n";
        }
    } catch (...) {
    }
}

}  // namespace

namespace {

// Thrown from the declaration callback: it ends the parse at once, before any entity is used.
struct EntityRefused {};

}  // namespace

CDescriptionParser::CDescriptionParser() {
    setXMLEntityResolver(&NoResolver);
    setDisableDefaultEntityResolution(true);
}

void CDescriptionParser::entityDecl(const DTDEntityDecl& declaration, bool, bool) {
    Refused = true;
    try {
        RefusedName = XmlToString(declaration.getName());
    } catch (...) {
    }
    throw EntityRefused();
}

void ConfigureParser(XercesDOMParser& parser, CDOMErrorHandler& handler) {
    parser.setValidationScheme(XercesDOMParser::Val_Auto);
    parser.setDoNamespaces(false);
    parser.setErrorHandler(&handler);
}

bool ParseXmlBuffer(XercesDOMParser& parser, const uint8_t* bytes, uint32_t size, const std::string& fileName,
                    std::string& errorText) {
    if (!bytes) return false;
    errorText.clear();
    try {
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setLoadExternalDTD(false);
        parser.setCreateEntityReferenceNodes(false);
        parser.setIncludeIgnorableWhitespace(false);
        parser.setCreateCommentNodes(false);

        // The mark read as ISO-8859-1 would be three characters before the root element.
        if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            bytes += 3;
            size -= 3;
        }
        MemBufInputSource source(bytes, size, "SysID", false, XMLPlatformUtils::fgMemoryManager);
        static const XMLCh latin1[] = u"ISO-8859-1";
        source.setEncoding(latin1);
        parser.parse(source);
        return true;
    } catch (const EntityRefused&) {
        // The loader reports the refusal with its number; there is no parser message to add.
        errorText.clear();
        return false;
    } catch (const XMLException& e) {
        AppendParseFailure(errorText, fileName, true, e.getMessage());
    } catch (const DOMException& e) {
        AppendParseFailure(errorText, fileName, true, e.getMessage());
    } catch (...) {
        AppendParseFailure(errorText, fileName, false, nullptr);
    }
    return false;
}

bool FindChildElement(const DOMNode* parent, const char* tag, DOMElement*& element) {
    element = nullptr;
    return parent && tag && FindElementFrom(parent->getFirstChild(), tag, element);
}

bool FindNextSiblingElement(const DOMNode* element, const char* tag, DOMElement*& next) {
    next = nullptr;
    return element && tag && FindElementFrom(element->getNextSibling(), tag, next);
}

bool FindGrandchildElement(const DOMNode* parent, const char* tag, DOMElement*& element) {
    element = nullptr;
    if (!parent || !tag) return false;
    for (DOMNode* child = parent->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        if (FindChildElement(child, tag, element)) return true;
    }
    return false;
}

bool GetElementText(const DOMNode* element, std::string& text) {
    if (!element) return true;
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::TEXT_NODE) {
            text = XmlToString(child->getNodeValue());
            break;
        }
    }
    return true;
}

bool GetChildElementText(const DOMNode* parent, const char* tag, std::string& text) {
    text.clear();
    DOMElement* child = nullptr;
    if (!FindChildElement(parent, tag, child)) return false;
    return GetElementText(child, text);
}

bool GetAttributeText(const DOMElement* element, const char* name, std::string& text) {
    text.clear();
    if (!element) return false;
    XMLCh xmlName[XmlTextBufferSize];
    if (!ToXmlText(name, xmlName)) return false;
    const DOMAttr* attribute = element->getAttributeNode(xmlName);
    if (!attribute) return false;
    text = XmlToString(attribute->getValue());
    return true;
}

DOMNodeList* GetElementsByTag(const DOMElement* element, const char* tag) {
    if (!element) return nullptr;
    XMLCh xmlTag[XmlTextBufferSize];
    if (!ToXmlText(tag, xmlTag)) return nullptr;
    try {
        return element->getElementsByTagName(xmlTag);
    } catch (...) {
        return nullptr;
    }
}

// The descendants named tag that belong to owner itself: their nearest ancestor named ownerTag is
// owner. The fields of a record nested in one of the fields belong to that inner record. One walk in
// document order that does not enter inner owners, so every element is visited once per record that
// owns it, whatever the nesting depth; no recursion.
void CollectOwnElements(const DOMElement* owner, const char* tag, const char* ownerTag,
                        std::vector<const DOMElement*>& out) {
    if (owner == nullptr) return;
    const bool tagIsOwner = std::strcmp(tag, ownerTag) == 0;
    const DOMNode* node = owner->getFirstChild();
    while (node != nullptr) {
        bool enter = true;
        if (node->getNodeType() != DOMNode::ELEMENT_NODE) {
            enter = false;
        } else if (IsElementNamed(node, tag)) {
            out.push_back(static_cast<const DOMElement*>(node));
            enter = !tagIsOwner;
        } else if (IsElementNamed(node, ownerTag)) {
            enter = false;
        }
        if (enter && node->getFirstChild() != nullptr) {
            node = node->getFirstChild();
            continue;
        }
        // Next in document order without leaving owner's subtree.
        while (node != nullptr && node != owner && node->getNextSibling() == nullptr)
            node = node->getParentNode();
        node = (node == nullptr || node == owner) ? nullptr : node->getNextSibling();
    }
}

std::string XmlToString(const XMLCh* text) {
    if (!text) return std::string();
    size_t length = 0;
    for (; text[length]; ++length) {
        if (length >= MaxTextChars) return std::string();
    }
    try {
        std::string result(length, '\0');
        for (size_t i = 0; i < length; ++i) result[i] = ToLatin1(text[i]);
        return result;
    } catch (...) {
        return std::string();
    }
}

bool ReadIntAttribute(int32_t& out, const DOMElement* element, const char* attribute, int32_t lowest,
                      int32_t highest, DiagnosticContext* log, const std::string& where, uint32_t missingNo,
                      uint32_t unreadableNo, uint32_t rangeNo) {
    std::string text;
    if (!GetAttributeText(element, attribute, text)) {
        ReportError(log, missingNo, FormatText(MsgAttributeMissing, attribute ? attribute : ""), where);
        return false;
    }
    int64_t value = 0;
    if (!ParseInteger(text, value)) {
        ReportError(log, unreadableNo, FormatText(MsgValueUnreadable, text.c_str()), where);
        return false;
    }
    out = static_cast<int32_t>(value);
    // The check uses the full value: a text beyond 32 bits must not pass because its low bits fit.
    if (value >= lowest && value <= highest) return true;
    // Same text as MsgValueOutOfRange, with 64-bit arguments so that highest + 1 cannot overflow.
    ReportError(log, rangeNo,
                FormatText("Value '%" PRId64 "' out of range [%d, %" PRId64 ")", value, lowest,
                           static_cast<int64_t>(highest) + 1),
                where);
    return false;
}

}  // namespace BapDb
