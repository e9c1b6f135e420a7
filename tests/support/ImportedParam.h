// A parameter made by the factory from a catalog element and imported from it, as a function does.
#ifndef BAPDB_TESTS_SUPPORT_IMPORTEDPARAM_H
#define BAPDB_TESTS_SUPPORT_IMPORTEDPARAM_H

#include <memory>
#include <string>

#include "import/Diagnostics.h"
#include "import/Units.h"
#include "params/DbParam.h"
#include "support/TestXml.h"

namespace BapDb {
namespace Test {

struct ImportedParam {
    std::unique_ptr<CDbParam> Param;  // null when the factory knows no type in the element
    bool Ok = false;                  // made and imported

    // The parameter as the class the test expects, or null.
    template <typename T>
    T* As() const {
        return dynamic_cast<T*>(Param.get());
    }
};

// From an FBlock catalog element ("PUParam" and the like), without parent and with no units defined.
inline ImportedParam ImportFBlockParam(const std::string& xml, DiagnosticContext* log) {
    TestXml doc(xml);
    CImportPdService units;
    ImportedParam out;
    out.Param.reset(CDbParam::CreateParamFromFBlock(doc.Root()));
    if (out.Param) out.Ok = out.Param->ImportFBlockCatalog(doc.Root(), log, &units);
    return out;
}

// From an LCU catalog "Parameter" element, without parent and with no units defined.
inline ImportedParam ImportLcuParam(const std::string& xml, DiagnosticContext* log) {
    TestXml doc(xml);
    CImportPdService units;
    ImportedParam out;
    out.Param.reset(CDbParam::CreateParamFromLcu(doc.Root()));
    if (out.Param) out.Ok = out.Param->ImportLcuCatalog(doc.Root(), log, &units);
    return out;
}

}  // namespace Test
}  // namespace BapDb

#endif
