/*
 * Dumps a parameter without payload: a heading line, then the base fields.
 */
#include "params/DbParamVoid.h"

#include "import/Diagnostics.h"

namespace BapDb {

void CDbParamVoid::Dump(CTreeLog& log) {
    WriteDumpLine(log, "ParamVoid: " + GetName(), GetDepth());
    DumpParamFields(log);
}

}  // namespace BapDb
