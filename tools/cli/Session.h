// What every subcommand that reads a description shares: the load options, loading with its messages,
// and the command's own name matching of LSGs, functions and OpCodes.
#ifndef BAPDB_TOOLS_CLI_SESSION_H
#define BAPDB_TOOLS_CLI_SESSION_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bapdb-ext/Database.h"
#include "bapdb-ext/NameMatch.h"

namespace CLI {
class App;
}

namespace Cli {

struct LoadOptions {
    std::vector<std::string> Files;  // the software configuration, then the catalogs
    std::string Password;
    std::string Filter;
    bool KeepGoing = false;

    // The positional files and --password, --filter, --keep-going.
    void AddTo(CLI::App& app);
};

class Session {
  public:
    // Loads the files; prints why and returns false when the command cannot go on. With --keep-going a
    // catalog that fails is reported and the rest still load; Failed() then tells the exit status.
    bool Load(const LoadOptions& options);
    bool Failed() const { return FailedCatalogs > 0; }
    // The exit status after Load returned false: 2 when no configuration was given, else 1.
    int LoadFailure() const { return LoadStatus; }

    BapDb::Ext::Database Db;

  private:
    uint32_t FailedCatalogs = 0;
    int LoadStatus = 1;
};

// LSG, function and OpCode texts (numbers or names) to numbers, matched by the command: an exact name
// first, then the name ignoring case. Errors name the choices of the level and where it looked.
class Resolver {
  public:
    explicit Resolver(BapDb::Ext::Database& db) : Db(db) {}

    bool ResolveLsg(const std::string& text, uint32_t& lsgId, std::string& error);
    bool ResolveFct(uint32_t lsgId, const std::string& text, uint32_t& fctId, std::string& error);
    bool ResolveOp(uint32_t lsgId, uint32_t fctId, const std::string& text, uint32_t& opCode,
                   std::string& error);
    // All three; the message when the LSG has no catalog, too.
    bool Resolve(const std::string& lsg, const std::string& fct, const std::string& op, uint32_t& lsgId,
                 uint32_t& fctId, uint32_t& opCode, std::string& error);

    const BapDb::Ext::LsgInfo* FindLsg(uint32_t lsgId);
    const BapDb::Ext::FctInfo* FindFct(uint32_t lsgId, uint32_t fctId);

  private:
    const std::vector<BapDb::Ext::FctInfo>& Functions(uint32_t lsgId);

    BapDb::Ext::Database& Db;
    bool HaveLsgs = false;
    std::vector<BapDb::Ext::LsgInfo> Lsgs;
    std::map<uint32_t, std::vector<BapDb::Ext::FctInfo>> FctsByLsg;
};

using BapDb::Ext::LsgLabel;

}  // namespace Cli

#endif
