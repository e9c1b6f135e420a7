// Unit names of one catalog file, looked up by the number parameters.
#ifndef BAPDB_IMPORT_UNITS_H
#define BAPDB_IMPORT_UNITS_H

#include <map>
#include <string>

#include "import/XmlFwd.h"

namespace BapDb {

struct DiagnosticContext;

class CUnitTable {
  public:
    // FBlock dialect: the "UnitDef" elements below "Definition" of the catalog root.
    virtual void ImportFBlockUnits(const XmlElement* root, DiagnosticContext* log);
    // LCU dialect: the fixed identifier table; the element is not read.
    virtual void LoadLcuUnits(const XmlElement* root, DiagnosticContext* log);

    // The unit name for a reference; unknown references give the reference itself or "".
    std::string GetUnitName(const std::string& reference, bool useReferenceWhenUnknown) const;

    std::map<std::string, std::string> Units;
};

}  // namespace BapDb

#endif
