// Forward declaration of the element type that import functions take, for headers that need no more.
#ifndef BAPDB_IMPORT_XMLFWD_H
#define BAPDB_IMPORT_XMLFWD_H

namespace BapDb {
struct XmlElement;
}  // namespace BapDb

#endif
