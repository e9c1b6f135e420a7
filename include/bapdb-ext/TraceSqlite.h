// A trace as a SQLite database: the sink behind 'bapdb trace --sqlite FILE' and db.trace_to_sqlite. The
// schema is in docs/trace-outputs.md. Rows go in within transactions of some thousands; the description's
// LSGs and functions are written when the database is opened.
#ifndef BAPDB_EXT_TRACESQLITE_H
#define BAPDB_EXT_TRACESQLITE_H

#include <memory>
#include <string>

#include "bapdb-ext/Export.h"
#include "bapdb-ext/Trace.h"

namespace BapDb {
namespace Ext {

class BAPDB_EXT_API TraceSqlite final : public TraceSink {
  public:
    TraceSqlite();
    ~TraceSqlite();
    TraceSqlite(const TraceSqlite&) = delete;
    TraceSqlite& operator=(const TraceSqlite&) = delete;

    // False when this build has no SQLite (the Windows build).
    static bool Available();
    // Creates the database (an existing file is refused unless append) with the description's tables
    // (db may be null). False with error.
    bool Open(const std::string& path, bool append, Database* db, std::string& error);
    // Values through the operations' decode plans where they apply, else decoded here through message
    // objects of its own (for a run that does not decode, which is faster). Without this call, messages
    // need a decoded message with TraceValueFlags.
    void Decode(Database* db, const TraceCatalog* catalog);
    // The input the next events come from (a row of 'files').
    void BeginFile(const std::string& input, const std::string& format);
    void OnEvent(const TraceEvent& event) override;
    // Commits and closes; false with error when anything failed.
    bool Close(std::string& error);

  private:
    struct Impl;
    std::unique_ptr<Impl> Self;
};

}  // namespace Ext
}  // namespace BapDb

#endif
