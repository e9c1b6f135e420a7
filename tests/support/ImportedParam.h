// A parameter imported from a catalog element given as text.
#ifndef BAPDB_TESTS_SUPPORT_IMPORTEDPARAM_H
#define BAPDB_TESTS_SUPPORT_IMPORTEDPARAM_H

#include <memory>
#include <string>

#include "import/Diagnostics.h"
#include "import/Units.h"
#include "params/DbParam.h"
#include "support/Chain.h"
#include "support/LogCapture.h"
#include "support/TestXml.h"

namespace BapDb {
namespace Test {

// Made by the factory from the element and imported from it, as a function does.
struct ImportedParam {
    std::unique_ptr<CDbParam> Param;  // null when the factory knows no type in the element
    bool Ok = false;                  // made and imported

    // The parameter as the class the test expects, or null.
    template <typename T>
    T* As() const {
        return dynamic_cast<T*>(Param.get());
    }
};

// From an FBlock (lcu false) or LCU catalog element, without parent and with no units defined.
inline ImportedParam ImportParam(const std::string& xml, DiagnosticContext* log, bool lcu) {
    TestXml doc(xml);
    CUnitTable units;
    ImportedParam out;
    out.Param.reset(lcu ? CDbParam::CreateParamFromLcu(doc.Root())
                        : CDbParam::CreateParamFromFBlock(doc.Root()));
    if (!out.Param) return out;
    out.Ok = lcu ? out.Param->ImportLcuCatalog(doc.Root(), log, &units)
                 : out.Param->ImportFBlockCatalog(doc.Root(), log, &units);
    return out;
}
inline ImportedParam ImportFBlockParam(const std::string& xml, DiagnosticContext* log) {
    return ImportParam(xml, log, false);
}
inline ImportedParam ImportLcuParam(const std::string& xml, DiagnosticContext* log) {
    return ImportParam(xml, log, true);
}

// A parameter of class T below the Net/Lsg/Fct chain, imported from an FBlock (lcu false) or LCU element;
// the import is skipped when the text is no XML.
template <typename T>
struct ChainImport {
    ChainImport(const std::string& xml, bool lcu, CUnitTable* units = nullptr) : Xml(xml) {
        Param.SetParent(&Nodes.Fct);
        if (!Xml.Root()) return;
        Ok = lcu ? Param.ImportLcuCatalog(Xml.Root(), Log.Get(), units)
                 : Param.ImportFBlockCatalog(Xml.Root(), Log.Get(), units);
    }

    Chain Nodes;  // outlives the parameter below it
    TestXml Xml;
    LogCapture Log;
    T Param;
    bool Ok = false;
};

}  // namespace Test
}  // namespace BapDb

#endif
