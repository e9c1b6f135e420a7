// Forward declarations of the DOM types that import functions take, for headers that must not pull in
// the XML parser. Only the version header is included: it names the parser's versioned namespace.
#ifndef BAPDB_IMPORT_XMLFWD_H
#define BAPDB_IMPORT_XMLFWD_H

#include <xercesc/util/XercesVersion.hpp>

namespace XERCES_CPP_NAMESPACE {
class DOMElement;
class DOMNode;
}  // namespace XERCES_CPP_NAMESPACE
namespace xercesc = XERCES_CPP_NAMESPACE;

#endif
