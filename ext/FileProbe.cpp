/*
 * Parses the file at a report's path and compares its root element with those the report's kind
 * allows. A file that cannot be opened, is empty or does not parse to a root leaves the report as
 * it was. Otherwise the root's name is recorded, even when it is the expected one, and a mismatch
 * is put into words.
 */
#include "FileProbe.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "import/Xml.h"
#include "import/XmlParser.h"

namespace BapDb {
namespace Ext {

namespace {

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
        // The parser takes a 32-bit length, so a larger file is turned away here and the cast
        // below loses nothing.
        if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return;
        std::string errorText;
        if (!InitializeXml(errorText)) return;
        // Declared before the parser that is configured with it, so it is destroyed after it.
        CXmlErrorHandler handler;
        CDescriptionParser parser;
        ConfigureParser(parser, handler);
        if (!ParseXmlBuffer(parser, bytes.data(), static_cast<uint32_t>(bytes.size()), report.Path,
                            errorText))
            return;
        if (handler.HasFatal()) return;  // the import has told where the parser stopped
        const XmlElement* root = parser.GetDocument().Root();
        if (!root) return;
        report.RootElement = GetElementName(root);
        bool expected = report.Kind == FileKind::SwConfig
                            ? report.RootElement == "Config"
                            : report.RootElement == "FunctionCatalog" || report.RootElement == "LCU";
        // A problem already in the report is kept. Otherwise an LCU root in a SwConfig report
        // gives a text that calls LCU a function catalog and names Config as expected.
        if (!expected && report.Problem.empty())
            report.Problem = "has the root element <" + report.RootElement + ">" +
                             RootMeaning(report.RootElement) + ", expected " + ExpectedRoots(report.Kind);
    } catch (...) {
        // A diagnosis that fails leaves the report as the library gave it.
    }
}

}  // namespace Ext
}  // namespace BapDb
