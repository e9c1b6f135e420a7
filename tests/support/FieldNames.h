// Names of a record's fields, for comparing the structure an import built.
#ifndef BAPDB_TESTS_SUPPORT_FIELDNAMES_H
#define BAPDB_TESTS_SUPPORT_FIELDNAMES_H

#include <map>
#include <string>
#include <vector>

#include "core/Node.h"
#include "params/DbParamRecord.h"

namespace BapDb {
namespace Test {

// The names in list order, "-" for an empty index.
inline std::vector<std::string> FieldNames(const CNodeList& list) {
    std::vector<std::string> names;
    for (uint64_t i = 0; i < list.GetCount(); ++i)
        names.push_back(list.GetAt(i) ? list.GetAt(i)->GetName() : "-");
    return names;
}

// Per record address, the names of the fields it selects, each followed by a blank.
inline std::map<int, std::string> FieldNamesByAddress(const CDbParamRecord& record) {
    std::map<int, std::string> out;
    for (const auto& entry : record.ParamListMap) {
        std::string names;
        for (uint64_t i = 0; i < entry.second->GetCount(); ++i)
            names += entry.second->GetAt(i)->GetName() + " ";
        out[entry.first] = names;
    }
    return out;
}

}  // namespace Test
}  // namespace BapDb

#endif
