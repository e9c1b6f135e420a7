#include "bapdb-ext/Packing.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "import/PasswordText.h"
#include "import/Xml.h"
#include "import/XmlParser.h"

namespace BapDb {
namespace Ext {

bool ReadDescriptionRoot(const std::string& path, std::string& root, std::string& problem) {
    root.clear();
    problem.clear();
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            problem = "cannot be read";
            return false;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            problem = "is empty";
            return false;
        }
        if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
            problem = "is too large";
            return false;
        }
        std::string errorText;
        if (!InitializeXml(errorText)) {
            problem = errorText;
            return false;
        }
        CXmlErrorHandler handler;
        CDescriptionParser parser;
        ConfigureParser(parser, handler);
        if (!ParseXmlBuffer(parser, bytes.data(), static_cast<uint32_t>(bytes.size()), path, errorText)) {
            problem = errorText.empty() ? "is not XML" : errorText;
            return false;
        }
        if (handler.HasFatal()) {
            problem = "is not well-formed XML: line " + std::to_string(handler.GetFatalLine()) + ", column " +
                      std::to_string(handler.GetFatalColumn()) + ": " + handler.GetFatalMessage();
            return false;
        }
        const XmlElement* element = parser.GetDocument().Root();
        if (!element) {
            problem = "has no root element";
            return false;
        }
        root = GetElementName(element);
        return true;
    } catch (...) {
        problem = "cannot be read (out of memory)";
        return false;
    }
}

bool PasswordFromText(const std::string& text, std::string& password) {
    try {
        return DescramblePasswordText(text, password);
    } catch (...) {
        WipeText(password);
        return false;
    }
}

}  // namespace Ext
}  // namespace BapDb
