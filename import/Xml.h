// The XML layer: one-time initialisation of the parser library, parsing from memory into an element tree
// of our own, and navigation in that tree (the descriptions' integer syntax is in Text.h). Xerces-C stays
// behind this header: the tree is built from the parser's SAX2 events and holds converted 8-bit texts.
#ifndef BAPDB_IMPORT_XML_H
#define BAPDB_IMPORT_XML_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/PageMemory.h"
#include "import/XmlFwd.h"

namespace BapDb {

struct DiagnosticContext;
class CXmlErrorHandler;
class XmlDocument;

// Every text conversion goes through a buffer of this many characters, terminator included: a longer text
// or attribute value reads as empty, a longer tag matches nothing.
constexpr size_t XmlTextBufferSize = 5000;

struct XmlAttribute {
    const char* Name;   // interned
    const char* Value;  // Latin-1, empty when longer than the buffer allows
};

// One element of a parsed document. Elements lie in document order in one array, so the descendants of
// an element are the elements after it up to End; links are positions in that array (0: none, since the
// root is first and is nobody's child or sibling).
struct XmlElement {
    const XmlDocument* Document;
    const char* Name;  // interned, Latin-1
    // The element's first run of character data (what the parser's DOM made its first text node: CDATA
    // sections, processing instructions and child elements end a run); null when there is none.
    const char* Text;
    uint32_t Index;
    uint32_t FirstChild;
    uint32_t NextSibling;
    uint32_t End;
    uint32_t FirstAttribute;
    uint32_t AttributeCount;
};

// A parsed document: the elements, their attributes, and the texts and names they point to.
class XmlDocument {
  public:
    XmlDocument() = default;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The document element, or null when the parser stopped before it.
    const XmlElement* Root() const { return Elements.empty() ? nullptr : Elements.data(); }
    const XmlElement* At(uint32_t index) const { return Elements.data() + index; }
    size_t ElementCount() const { return Elements.size(); }
    // The interned copy of name, or null when no element or attribute of the document has that name.
    const char* FindName(const char* name) const;
    void Clear();

    // For the builder. Intern returns the one copy of a name of length bytes; AllocText room for a text of
    // length bytes and its terminator, which the caller writes.
    const char* Intern(const char* name, size_t length);
    char* AllocText(size_t length);
    PageArray<XmlElement> Elements;
    PageArray<XmlAttribute> Attributes;

  private:
    // The interned names in an open-addressing table (a power of two, at most half full): a document has
    // a few dozen names, looked up for every element and attribute.
    struct NameSlot {
        const char* Name;  // null: free
        uint32_t Hash;
        uint32_t Length;
    };
    size_t FindSlot(const char* name, size_t length, uint32_t hash) const;
    void GrowNames();
    std::vector<NameSlot> Names;
    size_t NameCount = 0;
    // Texts in blocks that never move, so that elements can point into them.
    std::vector<PageBlock> Blocks;
    size_t BlockUsed = 0;
    size_t BlockSize = 0;
};

// The loader's parser: Xerces-C's SAX2 reader with the loader's settings, building an XmlDocument.
// Description files use no entities, so a document that declares one (general or parameter, internal or
// external) is refused the moment the declaration is read: nothing is ever expanded, so no entity bomb
// can grow, and nothing is fetched, so no local file, device or missing file can reach, block or spoil
// the import. External resolution is off besides (external DTD subset).
class CDescriptionParser {
  public:
    CDescriptionParser();
    ~CDescriptionParser();
    CDescriptionParser(const CDescriptionParser&) = delete;
    CDescriptionParser& operator=(const CDescriptionParser&) = delete;

    // The name of the refused entity; empty when none was declared.
    bool RefusedEntity() const;
    const std::string& RefusedEntityName() const;
    // The tree of the last parse (possibly partial); it lives until the next parse or the parser's end.
    const XmlDocument& GetDocument() const;
    // Frees the reader's own memory (its buffers and pools) once a parse is done; the tree and the refusal
    // stay, and the next parse makes a new reader.
    void ReleaseReader();

    struct Impl;

  private:
    std::unique_ptr<Impl> Self;
    friend void ConfigureParser(CDescriptionParser&, CXmlErrorHandler&);
    friend bool ParseXmlBuffer(CDescriptionParser&, const uint8_t*, uint32_t, const std::string&,
                               std::string&);
};

// Initialises the XML library once per process; it is terminated when the library unloads.
bool InitializeXml(std::string& errorText);

// Gives the parser the handler for its reports.
void ConfigureParser(CDescriptionParser& parser, CXmlErrorHandler& handler);

// Parses bytes (not adopted) as ISO-8859-1 whatever the document declares, after a leading UTF-8
// byte-order mark, which is skipped (editors on Windows write one). True when the parser
// produced a document (possibly partial); false with errorText on an exception or null bytes.
bool ParseXmlBuffer(CDescriptionParser& parser, const uint8_t* bytes, uint32_t size,
                    const std::string& fileName, std::string& errorText);

using XmlElementList = std::vector<const XmlElement*>;

bool FindChildElement(const XmlElement* parent, const char* tag, const XmlElement*& element);
bool FindNextSiblingElement(const XmlElement* element, const char* tag, const XmlElement*& next);
bool FindGrandchildElement(const XmlElement* parent, const char* tag, const XmlElement*& element);
// The first child element whatever its tag, or null.
const XmlElement* FirstChildElement(const XmlElement* parent);
// The only descendant element named tag, or null when there is none or more than one.
const XmlElement* FindOnlyDescendant(const XmlElement* root, const char* tag);
bool GetElementText(const XmlElement* element, std::string& text);
bool GetChildElementText(const XmlElement* parent, const char* tag, std::string& text);
bool GetAttributeText(const XmlElement* element, const char* name, std::string& text);
// The element's tag (empty for a null element or a tag longer than the buffer allows).
std::string GetElementName(const XmlElement* element);
bool ElementNameIs(const XmlElement* element, const char* tag);
// All descendant elements with the tag, in document order; empty for a null element.
XmlElementList GetElementsByTag(const XmlElement* element, const char* tag);
// The descendant elements named tag whose nearest ancestor named ownerTag is owner, in document order:
// the elements of an inner owner are not collected. One walk, no recursion.
void CollectOwnElements(const XmlElement* owner, const char* tag, const char* ownerTag,
                        std::vector<const XmlElement*>& out);

// Reads a numeric attribute with range check [lowest, highest]; reports missing, unreadable and
// out-of-range values with the caller's three message numbers at where. out keeps its value when the
// text is missing or unreadable.
bool ReadIntAttribute(int32_t& out, const XmlElement* element, const char* attribute, int32_t lowest,
                      int32_t highest, DiagnosticContext* log, const std::string& where, uint32_t missingNo,
                      uint32_t unreadableNo, uint32_t rangeNo);

}  // namespace BapDb

#endif
