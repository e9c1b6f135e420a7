#include "import/Xml.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/XmlParser.h"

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

// The input is read as ISO-8859-1, so a character code below 0x100 is the document's byte. Larger codes
// come only from character references and have no byte: they become '?', as the local code page does.
char ToLatin1(XMLCh c) { return c > 0xFF ? '?' : static_cast<char>(c); }

// For texts shown to people (exception and parser messages): cut at the buffer limit instead of emptied.
std::string MessageToString(const XMLCh* text) {
    std::string result;
    if (!text) return result;
    try {
        for (size_t i = 0; text[i] && i < MaxTextChars; ++i) result += ToLatin1(text[i]);
    } catch (const std::bad_alloc&) {
    }
    return result;
}

// A tag or name the conversion buffer can hold; a longer one matches nothing.
bool TagFits(const char* tag) { return tag && std::strlen(tag) < MaxTextChars; }

// Most names differ in their first character; the length limit only matters for a name that matches.
bool NameIs(const char* name, const char* tag) {
    return name[0] == tag[0] && std::strcmp(name, tag) == 0 && std::strlen(tag) < MaxTextChars;
}

const XmlElement* Linked(const XmlElement* element, uint32_t index) {
    return index ? element->Document->At(index) : nullptr;
}

// The first element named tag among element and its following siblings.
bool FindElementFrom(const XmlElement* element, const char* tag, const XmlElement*& found) {
    for (; element; element = Linked(element, element->NextSibling)) {
        if (NameIs(element->Name, tag)) {
            found = element;
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- the document ----

namespace {

// The length and the first and last eight bytes: enough to tell a document's few dozen names apart in
// a few instructions; the table compares the whole name anyway.
uint32_t HashName(const char* name, size_t length) {
    uint64_t head = 0, tail = 0;
    if (length >= 8) {
        std::memcpy(&head, name, 8);
        std::memcpy(&tail, name + length - 8, 8);
    } else {
        std::memcpy(&head, name, length);
    }
    const uint64_t hash = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ length;
    return static_cast<uint32_t>(hash >> 32) ^ static_cast<uint32_t>(hash);
}

// How often c occurs in the bytes, not counting it where next follows it; memchr is vector code whatever
// the build's flags.
size_t CountByte(const uint8_t* bytes, size_t size, uint8_t c, int next = -1) {
    size_t count = 0;
    const uint8_t* end = bytes + size;
    for (const uint8_t* p = bytes; p < end; ++p) {
        p = static_cast<const uint8_t*>(std::memchr(p, c, static_cast<size_t>(end - p)));
        if (!p) break;
        count += p + 1 == end || p[1] != next;
    }
    return count;
}

}  // namespace

size_t XmlDocument::FindSlot(const char* name, size_t length, uint32_t hash) const {
    const size_t mask = Names.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const NameSlot& slot = Names[i];
        if (!slot.Name ||
            (slot.Hash == hash && slot.Length == length && std::memcmp(slot.Name, name, length) == 0))
            return i;
    }
}

void XmlDocument::GrowNames() {
    std::vector<NameSlot> old(Names.empty() ? 64 : Names.size() * 2, NameSlot{nullptr, 0, 0});
    old.swap(Names);
    const size_t mask = Names.size() - 1;
    for (const NameSlot& slot : old) {
        if (!slot.Name) continue;
        size_t i = slot.Hash & mask;
        while (Names[i].Name) i = (i + 1) & mask;
        Names[i] = slot;
    }
}

const char* XmlDocument::Intern(const char* name, size_t length) {
    if (Names.empty()) GrowNames();
    const uint32_t hash = HashName(name, length);
    size_t slot = FindSlot(name, length, hash);
    if (Names[slot].Name) return Names[slot].Name;
    if ((NameCount + 1) * 2 > Names.size()) {
        GrowNames();
        slot = FindSlot(name, length, hash);
    }
    char* kept = AllocText(length);
    std::memcpy(kept, name, length);
    kept[length] = 0;
    Names[slot] = NameSlot{kept, hash, static_cast<uint32_t>(length)};
    ++NameCount;
    return kept;
}

const char* XmlDocument::FindName(const char* name) const {
    if (Names.empty()) return nullptr;
    const size_t length = std::strlen(name);
    return Names[FindSlot(name, length, HashName(name, length))].Name;
}

char* XmlDocument::AllocText(size_t length) {
    if (length + 1 > BlockSize - BlockUsed) {
        constexpr size_t Block = 64 * 1024;
        const size_t size = length + 1 > Block ? length + 1 : Block;
        PageBlock block(size);
        if (!block.Bytes()) throw std::bad_alloc();
        Blocks.push_back(std::move(block));
        BlockSize = size;
        BlockUsed = 0;
    }
    char* kept = reinterpret_cast<char*>(Blocks.back().Bytes()) + BlockUsed;
    BlockUsed += length + 1;
    return kept;
}

void XmlDocument::Clear() {
    Elements.Free();
    Attributes.Free();
    std::vector<NameSlot>().swap(Names);
    NameCount = 0;
    std::vector<PageBlock>().swap(Blocks);
    BlockUsed = BlockSize = 0;
}

// ---- the parser's reports ----

void CXmlErrorHandler::warning(const SAXParseException& e) { Keep("Warning", e); }
void CXmlErrorHandler::error(const SAXParseException& e) { Keep("Error", e); }
void CXmlErrorHandler::fatalError(const SAXParseException& e) {
    if (!Fatal) {
        try {
            FatalMessage = MessageToString(e.getMessage());
            FatalLine = static_cast<uint64_t>(e.getLineNumber());
            FatalColumn = static_cast<uint64_t>(e.getColumnNumber());
            Fatal = true;
        } catch (const std::bad_alloc&) {
        }
    }
    Keep("Fatal error", e);
}

void CXmlErrorHandler::Keep(const char* kind, const SAXParseException& e) {
    Reported = true;
    try {
        char text[500];
        std::snprintf(text, sizeof text,
                      "%s at file '%s': Line: %" PRIu64 ", Char: %" PRIu64 "\n  Message: %s", kind,
                      MessageToString(e.getSystemId()).c_str(), static_cast<uint64_t>(e.getLineNumber()),
                      static_cast<uint64_t>(e.getColumnNumber()), MessageToString(e.getMessage()).c_str());
        LastReport = text;
        LastReport += '\n';
    } catch (const std::bad_alloc&) {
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
        } catch (const std::bad_alloc&) {
        }
        return false;
    } catch (...) {
        errorText = "Error during initialization!";
        return false;
    }
    XmlLibrary.Initialized = true;
    return true;
}

// ---- building the tree ----

namespace {

// Thrown from the declaration callback: it ends the parse at once, before any entity is used.
struct EntityRefused {};

// Builds the tree from the reader's events. Each open element keeps the state of its first text run:
// the run is the character data up to the next child element, CDATA section or processing instruction,
// which is where the DOM started a new node; comments and ignorable whitespace do not end it.
class CTreeBuilder : public DefaultHandler {
  public:
    explicit CTreeBuilder(XmlDocument& document) : Document(document) {}

    void Start(const uint8_t* bytes, uint32_t size) {
        Document.Clear();
        Open.clear();
        InCdata = false;
        // Every element starts with a '<' that no '/' follows: reserving that many never moves the array
        // while it is built, and pages reserved but never written cost no memory.
        const size_t tags = CountByte(bytes, size, '<', '/');
        const size_t equals = CountByte(bytes, size, '=');
        try {
            // A description's tree is about as large as its file; a file that only counts as a huge one
            // (a mass of '<') gets its pages as it fills them.
            const size_t bound = 2 * static_cast<size_t>(size);
            Document.Elements.reserve(tags, tags <= bound / sizeof(XmlElement));
            Document.Attributes.reserve(equals, equals <= bound / sizeof(XmlAttribute));
        } catch (const std::bad_alloc&) {
            // The arrays grow as needed instead.
        }
    }

    // Closes what a cut-off document left open.
    void Finish() {
        while (!Open.empty()) CloseTop();
        InCdata = false;
    }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const Attributes& attributes) override {
        EndRun();
        PageArray<XmlElement>& elements = Document.Elements;
        const uint32_t index = static_cast<uint32_t>(elements.size());
        XmlElement element{};
        element.Document = &Document;
        element.Name = Intern(qname);
        element.Index = index;
        element.FirstAttribute = static_cast<uint32_t>(Document.Attributes.size());
        const XMLSize_t count = attributes.getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            const char* name = Intern(attributes.getQName(i));
            Document.Attributes.push_back(XmlAttribute{name, KeepValue(attributes.getValue(i))});
        }
        element.AttributeCount = static_cast<uint32_t>(count);
        if (!Open.empty()) {
            Frame& parent = Open.back();
            if (parent.LastChild)
                elements[parent.LastChild].NextSibling = index;
            else
                elements[parent.Index].FirstChild = index;
            parent.LastChild = index;
        }
        elements.push_back(element);
        Open.push_back(Frame{index, 0, RunState::None});
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        if (!Open.empty()) CloseTop();
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        if (Open.empty() || InCdata) return;
        Frame& top = Open.back();
        if (top.Run == RunState::Done) return;
        if (top.Run == RunState::None) {
            top.Run = RunState::Open;
            RunLength = 0;
        }
        // Once the run is too long it reads as empty: nothing more is kept.
        if (length > MaxTextChars - RunLength || RunLength > MaxTextChars) {
            RunLength = MaxTextChars + 1;
            return;
        }
        Convert(chars, length, RunText + RunLength);
        RunLength += length;
    }

    void processingInstruction(const XMLCh* const, const XMLCh* const) override { EndRun(); }
    void startCDATA() override {
        EndRun();
        InCdata = true;
    }
    void endCDATA() override { InCdata = false; }

  private:
    enum class RunState : uint8_t { None, Open, Done };
    struct Frame {
        uint32_t Index;
        uint32_t LastChild;
        RunState Run;
    };

    void EndRun() {
        if (Open.empty() || Open.back().Run != RunState::Open) return;
        Frame& top = Open.back();
        top.Run = RunState::Done;
        Document.Elements[top.Index].Text = RunLength > MaxTextChars ? Empty : Keep(RunText, RunLength);
    }

    void CloseTop() {
        EndRun();
        Document.Elements[Open.back().Index].End = static_cast<uint32_t>(Document.Elements.size());
        Open.pop_back();
    }

    static void Convert(const XMLCh* text, size_t length, char* out) {
        for (size_t i = 0; i < length; ++i) out[i] = ToLatin1(text[i]);
    }

    const char* Keep(const char* text, size_t length) {
        if (length == 0) return Empty;
        char* kept = Document.AllocText(length);
        std::memcpy(kept, text, length);
        kept[length] = 0;
        return kept;
    }

    // One pass over the name: converted while its end is sought.
    const char* Intern(const XMLCh* name) {
        size_t length = 0;
        if (name) {
            for (; name[length]; ++length) {
                if (length == Scratch.size()) Scratch.resize(2 * length + 64);
                Scratch[length] = ToLatin1(name[length]);
            }
        }
        return Document.Intern(Scratch.data(), length);
    }

    // Same result as XmlToString: empty when longer than the buffer allows.
    const char* KeepValue(const XMLCh* value) {
        if (!value) return Empty;
        size_t length = 0;
        for (; value[length]; ++length) {
            if (length >= MaxTextChars) return Empty;
        }
        if (length == 0) return Empty;
        char* kept = Document.AllocText(length);
        Convert(value, length, kept);
        kept[length] = 0;
        return kept;
    }

    // Every empty text and value: nothing points into it to write.
    static constexpr const char* Empty = "";

    XmlDocument& Document;
    std::vector<Frame> Open;
    bool InCdata = false;
    // The run so far: no run longer than the conversion buffer is kept.
    char RunText[MaxTextChars];
    size_t RunLength = 0;
    std::vector<char> Scratch = std::vector<char>(256);
};

// Resolves nothing: with default resolution disabled the reader then opens no external entity.
class CNoResolver : public XMLEntityResolver {
  public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override { return nullptr; }
};

// The reader with the refusal of entity declarations. The declaration callback of the reader itself is
// used (not a declaration handler), so that every declaration is refused, a duplicate one included.
struct Refusal {
    bool Refused = false;
    std::string Name;
};

class CRefusingReader : public SAX2XMLReaderImpl {
  public:
    explicit CRefusingReader(Refusal& refusal) : State(refusal) {}
    void entityDecl(const DTDEntityDecl& declaration, const bool, const bool) override {
        State.Refused = true;
        try {
            State.Name = XmlToString(declaration.getName());
        } catch (const std::bad_alloc&) {
        }
        throw EntityRefused();
    }

  private:
    Refusal& State;
};

}  // namespace

struct CDescriptionParser::Impl {
    Impl() : Builder(Document) { MakeReader(); }
    void MakeReader() {
        Reader.reset(new CRefusingReader(Refused));
        // SAX2's defaults differ from the loader's: everything is set here.
        Reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
        Reader->setFeature(XMLUni::fgXercesDynamic, false);
        Reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
        Reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, false);
        Reader->setFeature(XMLUni::fgXercesSchema, false);
        Reader->setFeature(XMLUni::fgXercesSchemaFullChecking, false);
        Reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
        Reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
        Reader->setXMLEntityResolver(&NoResolver);
        Reader->setContentHandler(&Builder);
        Reader->setLexicalHandler(&Builder);
        if (Handler) Reader->setErrorHandler(Handler);
    }
    XmlDocument Document;
    CTreeBuilder Builder;
    CNoResolver NoResolver;
    Refusal Refused;
    CXmlErrorHandler* Handler = nullptr;
    std::unique_ptr<CRefusingReader> Reader;  // last: destroyed first, while what it refers to still lives
};

CDescriptionParser::CDescriptionParser() : Self(new Impl()) {}
CDescriptionParser::~CDescriptionParser() = default;
bool CDescriptionParser::RefusedEntity() const { return Self->Refused.Refused; }
const std::string& CDescriptionParser::RefusedEntityName() const { return Self->Refused.Name; }
const XmlDocument& CDescriptionParser::GetDocument() const { return Self->Document; }
void CDescriptionParser::ReleaseReader() { Self->Reader.reset(); }

namespace {

// The error text of a parse that threw; an exception of unknown type gives only the first line.
void AppendParseFailure(std::string& errorText, const std::string& fileName, bool withMessage,
                        const XMLCh* message) {
    try {
        errorText += std::string("Error during parsing") + " '" + fileName + "'\n";
        if (withMessage) {
            errorText += std::string("Exception message is") + ":\n" + MessageToString(message) + "\n";
        }
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

void ConfigureParser(CDescriptionParser& parser, CXmlErrorHandler& handler) {
    parser.Self->Handler = &handler;
    if (parser.Self->Reader) parser.Self->Reader->setErrorHandler(&handler);
}

bool ParseXmlBuffer(CDescriptionParser& parser, const uint8_t* bytes, uint32_t size,
                    const std::string& fileName, std::string& errorText) {
    if (!bytes) return false;
    errorText.clear();
    CDescriptionParser::Impl& parts = *parser.Self;
    try {
        // The mark read as ISO-8859-1 would be three characters before the root element.
        if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            bytes += 3;
            size -= 3;
        }
        if (!parts.Reader) parts.MakeReader();
        parts.Builder.Start(bytes, size);
        MemBufInputSource source(bytes, size, "SysID", false, XMLPlatformUtils::fgMemoryManager);
        // The bytes outlive the parse: the reader's stream reads them in place instead of from a copy
        // of the whole file.
        source.setCopyBufToStream(false);
        static const XMLCh latin1[] = u"ISO-8859-1";
        source.setEncoding(latin1);
        parts.Reader->parse(source);
        parts.Builder.Finish();
        return true;
    } catch (const EntityRefused&) {
        // The loader reports the refusal with its number; there is no parser message to add.
        errorText.clear();
    } catch (const XMLException& e) {
        AppendParseFailure(errorText, fileName, true, e.getMessage());
    } catch (const SAXException& e) {
        AppendParseFailure(errorText, fileName, true, e.getMessage());
    } catch (...) {
        AppendParseFailure(errorText, fileName, false, nullptr);
    }
    try {
        parts.Builder.Finish();
    } catch (const std::bad_alloc&) {
    }
    return false;
}

// ---- navigation ----

bool FindChildElement(const XmlElement* parent, const char* tag, const XmlElement*& element) {
    element = nullptr;
    return parent && tag && FindElementFrom(Linked(parent, parent->FirstChild), tag, element);
}

bool FindNextSiblingElement(const XmlElement* element, const char* tag, const XmlElement*& next) {
    next = nullptr;
    return element && tag && FindElementFrom(Linked(element, element->NextSibling), tag, next);
}

bool FindGrandchildElement(const XmlElement* parent, const char* tag, const XmlElement*& element) {
    element = nullptr;
    if (!parent || !tag) return false;
    for (const XmlElement* child = Linked(parent, parent->FirstChild); child;
         child = Linked(child, child->NextSibling)) {
        if (FindChildElement(child, tag, element)) return true;
    }
    return false;
}

const XmlElement* FirstChildElement(const XmlElement* parent) {
    return parent ? Linked(parent, parent->FirstChild) : nullptr;
}

const XmlElement* FindOnlyDescendant(const XmlElement* root, const char* tag) {
    if (!root || !TagFits(tag)) return nullptr;
    const char* name = root->Document->FindName(tag);
    if (!name) return nullptr;
    const XmlElement* found = nullptr;
    const XmlElement* end = root->Document->At(root->End);
    for (const XmlElement* element = root + 1; element < end; ++element) {
        if (element->Name != name) continue;
        if (found) return nullptr;
        found = element;
    }
    return found;
}

bool GetElementText(const XmlElement* element, std::string& text) {
    if (element && element->Text) text = element->Text;
    return true;
}

bool GetChildElementText(const XmlElement* parent, const char* tag, std::string& text) {
    text.clear();
    const XmlElement* child = nullptr;
    if (!FindChildElement(parent, tag, child)) return false;
    return GetElementText(child, text);
}

bool GetAttributeText(const XmlElement* element, const char* name, std::string& text) {
    text.clear();
    if (!element || !TagFits(name)) return false;
    const XmlAttribute* attributes = element->Document->Attributes.data() + element->FirstAttribute;
    for (uint32_t i = 0; i < element->AttributeCount; ++i) {
        if (std::strcmp(attributes[i].Name, name) == 0) {
            text = attributes[i].Value;
            return true;
        }
    }
    return false;
}

std::string GetElementName(const XmlElement* element) {
    if (!element || !TagFits(element->Name)) return std::string();
    return element->Name;
}

bool ElementNameIs(const XmlElement* element, const char* tag) {
    return element && tag && NameIs(element->Name, tag);
}

XmlElementList GetElementsByTag(const XmlElement* element, const char* tag) {
    XmlElementList list;
    if (!element || !TagFits(tag)) return list;
    try {
        const char* name = element->Document->FindName(tag);
        if (!name) return list;
        const XmlElement* end = element->Document->At(element->End);
        for (const XmlElement* e = element + 1; e < end; ++e) {
            if (e->Name == name) list.push_back(e);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: what was found so far.
    }
    return list;
}

// The descendants named tag that belong to owner itself: their nearest ancestor named ownerTag is
// owner. The fields of a record nested in one of the fields belong to that inner record. One scan in
// document order that jumps over inner owners, so every element is visited once per record that owns
// it, whatever the nesting depth.
void CollectOwnElements(const XmlElement* owner, const char* tag, const char* ownerTag,
                        std::vector<const XmlElement*>& out) {
    if (owner == nullptr || !TagFits(tag) || !TagFits(ownerTag)) return;
    const XmlDocument& document = *owner->Document;
    const char* name = document.FindName(tag);
    if (!name) return;
    const char* ownerName = document.FindName(ownerTag);
    const bool tagIsOwner = name == ownerName;
    const XmlElement* end = document.At(owner->End);
    const XmlElement* element = owner + 1;
    while (element < end) {
        bool enter = true;
        if (element->Name == name) {
            out.push_back(element);
            enter = !tagIsOwner;
        } else if (element->Name == ownerName) {
            enter = false;
        }
        element = enter ? element + 1 : document.At(element->End);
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
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

bool ReadIntAttribute(int32_t& out, const XmlElement* element, const char* attribute, int32_t lowest,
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
