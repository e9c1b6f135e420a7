#include "FileProbe.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <vector>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "import/Xml.h"

namespace BapDb {
namespace Ext {

using namespace BapDb;

namespace {

// Keeps the parser's first fatal report; the loader's handler keeps only the last one, as text.
class FirstFatalError : public xercesc::ErrorHandler {
  public:
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException&) override {}
    void fatalError(const xercesc::SAXParseException& e) override {
        if (Seen) return;
        Seen = true;
        Line = e.getLineNumber();
        Column = e.getColumnNumber();
        Message = XmlToString(e.getMessage());
    }
    void resetErrors() override {}

    bool Seen = false;
    uint64_t Line = 0, Column = 0;
    std::string Message;
};

const char* ExpectedRoots(FileKind kind) {
    return kind == FileKind::SwConfig ? "<Config> (a software configuration)"
                                      : "<FunctionCatalog> or <LCU> (a function catalog)";
}

const char* RootMeaning(const std::string& root) {
    if (root == "Config") return " (a software configuration)";
    if (root == "FunctionCatalog" || root == "LCU") return " (a function catalog)";
    return "";
}

}  // namespace

void ProbeFile(FileReport& report) {
    try {
        std::ifstream in(report.Path, std::ios::binary);
        if (!in) return;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return;
        std::string errorText;
        if (!InitializeXml(errorText)) return;
        FirstFatalError handler;
        xercesc::XercesDOMParser parser;
        parser.setDoNamespaces(false);
        parser.setErrorHandler(&handler);
        if (!ParseXmlBuffer(parser, bytes.data(), static_cast<uint32_t>(bytes.size()), report.Path,
                            errorText))
            return;
        if (handler.Seen) {
            report.ParserLine = handler.Line;
            report.ParserColumn = handler.Column;
            report.ParserReport = "line " + std::to_string(handler.Line) + ", column " +
                                  std::to_string(handler.Column) + ": " + handler.Message;
            if (report.Problem.empty()) report.Problem = "is not well-formed XML";
            return;
        }
        xercesc::DOMDocument* document = parser.getDocument();
        xercesc::DOMElement* root = document ? document->getDocumentElement() : nullptr;
        if (!root) return;
        report.RootElement = XmlToString(root->getNodeName());
        bool expected = report.Kind == FileKind::SwConfig
                            ? report.RootElement == "Config"
                            : report.RootElement == "FunctionCatalog" || report.RootElement == "LCU";
        if (!expected && report.Problem.empty())
            report.Problem = "has the root element <" + report.RootElement + ">" +
                             RootMeaning(report.RootElement) + ", expected " + ExpectedRoots(report.Kind);
    } catch (...) {
        // A diagnosis that fails leaves the report as the library gave it.
    }
}

}  // namespace Ext
}  // namespace BapDb
