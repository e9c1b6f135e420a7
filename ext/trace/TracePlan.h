// The decode plan of one operation as the trace's values writers use it.
#ifndef BAPDB_EXT_TRACE_TRACEPLAN_H
#define BAPDB_EXT_TRACE_TRACEPLAN_H

#include <memory>
#include <string>
#include <vector>

#include "bapdb-ext/Database.h"
#include "bapdb-ext/Plan.h"
#include "bapdb-ext/Trace.h"

namespace BapDb {
namespace Ext {

struct TracePlan {
    std::shared_ptr<const DecodePlan> Plan;
    std::string LsgName, FctName, OpName;
    std::vector<std::string> Paths;  // per leaf: the names from the top, joined by '.'
    std::vector<uint8_t> Group;      // per leaf: a record, or a bit field with bits (an object of values)

    // Null when the operation has no complete plan, or one whose values would not give the entries'
    // shape (a record or a bit field without values).
    static std::unique_ptr<TracePlan> Make(Database& db, const LsgInfo& lsg, const FctInfo& fct,
                                           const OpInfo& op);
};

// A values record's opening up to the header: {"t":..,"bus":..,"id":..,"ch":..,"lsg":..,"fct":..,"op":..
// The entry and the plan writers both start their records with it.
void AppendValuesHead(std::string& out, const TraceOrigin& origin, const BapHeader& header);

}  // namespace Ext
}  // namespace BapDb

#endif
