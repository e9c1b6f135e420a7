// The Xerces-C side of the XML layer: the handler that receives the parser's reports and the conversion of
// the parser's 16-bit texts. Only the XML layer, its tests and the extension library's probe include it.
#ifndef BAPDB_IMPORT_XMLPARSER_H
#define BAPDB_IMPORT_XMLPARSER_H

#include <cstdint>
#include <string>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

namespace BapDb {

// Accepts every parser report without throwing; keeps the last report's text for diagnosis, and the
// place and message of the first fatal one (where the parser stopped) for the user.
class CXmlErrorHandler : public xercesc::ErrorHandler {
  public:
    ~CXmlErrorHandler() override = default;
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

// 16-bit text to the document's 8-bit bytes (Latin-1, '?' for characters beyond it); empty when longer
// than the buffer allows.
std::string XmlToString(const XMLCh* text);

}  // namespace BapDb

#endif
