// The SQLite sink of a trace (Debian's libsqlite3).
#include "bapdb-ext/TraceSqlite.h"

#include <sys/stat.h>

#include <vector>

#include "bapdb-ext/Database.h"
#include "bapdb-ext/MessageJson.h"

#ifdef BAPDB_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace BapDb {
namespace Ext {

#ifdef BAPDB_HAVE_SQLITE

namespace {

// Counts rows of messages, breaks and params together, because all three go through Step. The
// names written in Open and the rows from BeginFile bypass that counter.
constexpr int RowsPerTransaction = 5000;

// Every statement is IF NOT EXISTS, so running this on a file that already has the tables leaves
// their rows in place, as appending needs. An INTEGER PRIMARY KEY is an alias of SQLite's rowid,
// which is why sqlite3_last_insert_rowid yields the id that child rows store in file or message.
const char* const Schema = R"(
CREATE TABLE IF NOT EXISTS files (id INTEGER PRIMARY KEY, input TEXT, format TEXT);
CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY, file INTEGER REFERENCES files(id), t REAL,
  bus TEXT, can_id INTEGER, extended INTEGER, ch INTEGER, ext_lsg INTEGER, first_frame INTEGER,
  last_frame INTEGER, lsg INTEGER, fct INTEGER, op INTEGER, len INTEGER, payload BLOB, problem TEXT);
CREATE TABLE IF NOT EXISTS params (message INTEGER REFERENCES messages(id), lsg INTEGER, fct INTEGER,
  path TEXT, raw INTEGER, physical REAL, text TEXT, unit TEXT);
CREATE TABLE IF NOT EXISTS breaks (id INTEGER PRIMARY KEY, file INTEGER REFERENCES files(id), t REAL,
  bus TEXT, can_id INTEGER, extended INTEGER, ch INTEGER, first_frame INTEGER, last_frame INTEGER,
  lsg INTEGER, fct INTEGER, op INTEGER, reason TEXT, received INTEGER, announced INTEGER);
CREATE TABLE IF NOT EXISTS lsgs (id INTEGER PRIMARY KEY, name TEXT, has_catalog INTEGER);
CREATE TABLE IF NOT EXISTS functions (lsg INTEGER, fct INTEGER, name TEXT, PRIMARY KEY (lsg, fct));
)";

// Made when the rows are in: building an index once is much faster than keeping it along the inserts.
const char* const Indices = R"(
CREATE INDEX IF NOT EXISTS messages_t ON messages(t);
CREATE INDEX IF NOT EXISTS breaks_t ON breaks(t);
CREATE INDEX IF NOT EXISTS params_lsg_fct_path ON params(lsg, fct, path);
)";

}  // namespace

// Holds one connection, four INSERT statements that are prepared once and reused for each row, and
// the first error. Open fills it and starts a transaction, BeginFile sets FileId, OnEvent inserts,
// and Close commits, builds the indices and reports. Error is sticky: once it is set, OnEvent
// writes nothing more.
struct TraceSqlite::Impl {
    sqlite3* Db = nullptr;
    sqlite3_stmt *Message = nullptr, *Param = nullptr, *Break = nullptr, *File = nullptr;
    // Id of the files row that following messages and breaks refer to; it stays 0 until BeginFile
    // runs.
    int64_t FileId = 0;
    int Rows = 0;
    std::string Error;
    // Reused from event to event, so its capacity survives and a long trace does not allocate for
    // each message.
    std::vector<TraceLeaf> Leaves;
    const TraceCatalog* Catalog = nullptr;
    std::unique_ptr<TraceDecoder> Decoder;
    // Receives an event that has to be decoded here, since OnEvent gets its argument as const.
    TraceEvent Copy;

    // Only releases: the last COMMIT and the indices come from Close, so Close has to run first
    // for a complete file.
    ~Impl() { Release(); }
    void Release() {
        // Statements go before the connection, because sqlite3_close refuses with SQLITE_BUSY
        // while one is still prepared. Nulling the pointers afterwards makes a second call
        // harmless, such as the destructor after Close.
        for (sqlite3_stmt* s : {Message, Param, Break, File})
            if (s) sqlite3_finalize(s);
        Message = Param = Break = File = nullptr;
        if (Db) sqlite3_close(Db);
        Db = nullptr;
    }
    bool Check(int rc, const char* what) {
        // Stepping reports success as SQLITE_DONE or SQLITE_ROW rather than SQLITE_OK, so one
        // check serves both exec and step calls.
        if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
        // Only the first failure is kept, since later ones are often its consequences. The message
        // is copied at once because the next SQLite call on the connection may overwrite it.
        if (Error.empty()) Error = std::string(what) + ": " + (Db ? sqlite3_errmsg(Db) : sqlite3_errstr(rc));
        return false;
    }
    bool Exec(const char* sql) { return Check(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr), "SQLite"); }
    bool Prepare(const char* sql, sqlite3_stmt*& s) { return Check(sqlite3_prepare_v2(Db, sql, -1, &s, nullptr), "SQLite"); }
    // ISO-8859-1 text as UTF-8; ASCII (nearly all) is bound in place, valid until the statement steps.
    void Text(sqlite3_stmt* s, int i, const char* latin1) {
        if (!latin1) {
            sqlite3_bind_null(s, i);
            return;
        }
        // The scan also measures the length: if it reaches the terminating zero, all characters
        // are ASCII and p - latin1 is the byte count. The cast matters where char is signed, as
        // 0x80 and above would otherwise compare as negative and pass for ASCII.
        const char* p = latin1;
        while (*p && static_cast<unsigned char>(*p) < 0x80) ++p;
        if (!*p) {
            sqlite3_bind_text(s, i, latin1, static_cast<int>(p - latin1), SQLITE_STATIC);
            return;
        }
        std::string utf8 = Latin1ToUtf8(latin1);
        // SQLite must take its own copy here, because utf8 is destroyed when this method returns,
        // before the row is stepped.
        sqlite3_bind_text(s, i, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    // Like Text, but goes by the string's size instead of a terminating zero, and always has
    // SQLite copy the result.
    void Bytes(sqlite3_stmt* s, int i, const std::string& latin1) {
        std::string utf8;
        for (char c : latin1) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x80) {
                utf8 += c;
            } else {
                // A Latin-1 code above 0x7F needs exactly two UTF-8 bytes. For 0xFC, the top two
                // bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x3C = 0xBC.
                utf8 += static_cast<char>(0xC0 | (u >> 6));
                utf8 += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        sqlite3_bind_text(s, i, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    // Runs an insert and readies the statement for the next row. Clearing the bindings makes a
    // column that the next caller skips NULL instead of repeating the previous row's value, which
    // OnEvent relies on for its optional columns. It also drops pointers that were bound without a
    // copy.
    void Step(sqlite3_stmt* s, const char* what) {
        Check(sqlite3_step(s), what);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        // Committing in batches avoids the cost of a transaction for each row. The boundary can
        // fall between a message and its params. A new BEGIN follows directly, so a transaction is
        // open again for the next insert and for the COMMIT in Close.
        if (++Rows >= RowsPerTransaction) {
            Rows = 0;
            Exec("COMMIT; BEGIN");
        }
    }
    // The columns both tables start with after file: t, bus, can_id, extended, ch.
    void Origin(sqlite3_stmt* s, const TraceOrigin& o) {
        // Parameters 1 to 6 belong to this method in both INSERT statements; callers continue at
        // 7.
        sqlite3_bind_int64(s, 1, FileId);
        if (o.HasTime)
            sqlite3_bind_double(s, 2, o.Time);
        else
            sqlite3_bind_null(s, 2);
        Bytes(s, 3, o.BusName);
        sqlite3_bind_int64(s, 4, o.CanId);
        sqlite3_bind_int(s, 5, o.Extended ? 1 : 0);
        if (o.Channel < 0)
            sqlite3_bind_null(s, 6);
        else
            sqlite3_bind_int(s, 6, o.Channel);
    }
};

TraceSqlite::TraceSqlite() : Self(new Impl) {}
TraceSqlite::~TraceSqlite() = default;
bool TraceSqlite::Available() { return true; }

bool TraceSqlite::Open(const std::string& path, bool append, Database* db, std::string& error) {
    struct stat st;
    // Without append an existing path is refused before SQLite touches it. With append, a missing
    // file is simply created.
    if (!append && stat(path.c_str(), &st) == 0) {
        error = path + ": the file exists (give --append to add to it)";
        return false;
    }
    int rc = sqlite3_open_v2(path.c_str(), &Self->Db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a connection, which carries the error text and must be
        // closed, hence Release.
        error = path + ": " + (Self->Db ? sqlite3_errmsg(Self->Db) : sqlite3_errstr(rc));
        Self->Release();
        return false;
    }
    bool ok = Self->Exec(
                  "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536; PRAGMA "
                  "temp_store=MEMORY") &&
              Self->Exec(Schema) && Self->Exec("BEGIN") &&
              Self->Prepare(
                  "INSERT INTO messages (file, t, bus, can_id, extended, ch, ext_lsg, first_frame, "
                  "last_frame, lsg, fct, op, len, payload, problem) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                  Self->Message) &&
              Self->Prepare(
                  "INSERT INTO params (message, lsg, fct, path, raw, physical, text, unit) "
                  "VALUES (?,?,?,?,?,?,?,?)",
                  Self->Param) &&
              Self->Prepare(
                  "INSERT INTO breaks (file, t, bus, can_id, extended, ch, first_frame, last_frame, lsg, "
                  "fct, op, reason, received, announced) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                  Self->Break) &&
              Self->Prepare("INSERT INTO files (input, format) VALUES (?, ?)", Self->File);
    if (ok && db) {
        sqlite3_stmt *lsg = nullptr, *fct = nullptr;
        // OR REPLACE keeps one row for each LSG and for each LSG and function pair, so appending
        // another trace refreshes the names instead of failing on the primary key.
        ok = Self->Prepare("INSERT OR REPLACE INTO lsgs (id, name, has_catalog) VALUES (?,?,?)", lsg) &&
             Self->Prepare("INSERT OR REPLACE INTO functions (lsg, fct, name) VALUES (?,?,?)", fct);
        for (const LsgInfo& info : db->VisibleLsgs()) {
            // Tested before any binding, because a failed Prepare leaves the statements unusable.
            if (!ok) break;
            sqlite3_bind_int(lsg, 1, static_cast<int>(info.Id));
            Self->Text(lsg, 2, info.Name.c_str());
            sqlite3_bind_int(lsg, 3, info.HasCatalog ? 1 : 0);
            ok = Self->Check(sqlite3_step(lsg), "SQLite");
            sqlite3_reset(lsg);
            for (const FctInfo& f : db->Functions(info.Id)) {
                sqlite3_bind_int(fct, 1, static_cast<int>(info.Id));
                sqlite3_bind_int(fct, 2, static_cast<int>(f.Id));
                Self->Text(fct, 3, f.Name.c_str());
                // The leading ok keeps an earlier failure from being overwritten by a later
                // success, and skips the remaining inserts.
                ok = ok && Self->Check(sqlite3_step(fct), "SQLite");
                sqlite3_reset(fct);
            }
        }
        // These two are local and unknown to Release, so they must be finalized here, on failure
        // too, before the connection is closed.
        if (lsg) sqlite3_finalize(lsg);
        if (fct) sqlite3_finalize(fct);
    }
    if (!ok) {
        error = path + ": " + Self->Error;
        Self->Release();
        return false;
    }
    return true;
}

// Chooses where params come from. The catalog is kept as a plain pointer and must outlive the
// events; with a null db there is no decoder, leaving the plan and messages that arrive already
// decoded.
void TraceSqlite::Decode(Database* db, const TraceCatalog* catalog) {
    Self->Catalog = catalog;
    Self->Decoder.reset(db ? new TraceDecoder(db, catalog, TraceValueFlags, 100000) : nullptr);
}

void TraceSqlite::BeginFile(const std::string& input, const std::string& format) {
    if (!Self->Db) return;
    Self->Bytes(Self->File, 1, input);
    Self->Bytes(Self->File, 2, format);
    Self->Check(sqlite3_step(Self->File), "SQLite");
    sqlite3_reset(Self->File);
    // Must be read right after the insert, before another row changes it.
    Self->FileId = sqlite3_last_insert_rowid(Self->Db);
}

void TraceSqlite::OnEvent(const TraceEvent& event) {
    if (!Self->Db || !Self->Error.empty()) return;
    // The leaves from the plan, else from a message decoded here or by the run.
    const TraceEvent* ev = &event;
    // Tried first: when the plan yields the leaves, the message need not be decoded at all.
    bool planned = Self->Catalog && CollectPlanLeaves(event, *Self->Catalog, Self->Leaves);
    // Decoding here is the last resort: only for a complete message without a reported problem
    // that nobody has decoded yet.
    if (!planned && !event.IsBreak() && !event.Msg && Self->Decoder && event.Problem.empty()) {
        Self->Copy = event;
        Self->Decoder->Decode(Self->Copy);
        ev = &Self->Copy;
    }
    const TraceEvent& e = *ev;
    const TraceOrigin& o = e.Origin;
    if (e.IsBreak()) {
        sqlite3_stmt* s = Self->Break;
        Self->Origin(s, o);
        sqlite3_bind_int64(s, 7, static_cast<sqlite3_int64>(o.FirstFrame));
        sqlite3_bind_int64(s, 8, static_cast<sqlite3_int64>(o.LastFrame));
        // Without a header, lsg, fct and op stay unbound and are stored as NULL.
        if (e.HasHeader) {
            sqlite3_bind_int(s, 9, e.Header.Lsg);
            sqlite3_bind_int(s, 10, e.Header.Fct);
            sqlite3_bind_int(s, 11, e.Header.OpCode);
        }
        sqlite3_bind_text(s, 12, BapBreakReasonName(e.Reason), -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 13, e.Received);
        sqlite3_bind_int64(s, 14, e.Announced);
        Self->Step(s, "SQLite");
        return;
    }
    sqlite3_stmt* s = Self->Message;
    Self->Origin(s, o);
    if (o.ExtLsg >= 0) sqlite3_bind_int(s, 7, o.ExtLsg);
    sqlite3_bind_int64(s, 8, static_cast<sqlite3_int64>(o.FirstFrame));
    sqlite3_bind_int64(s, 9, static_cast<sqlite3_int64>(o.LastFrame));
    sqlite3_bind_int(s, 10, e.Header.Lsg);
    sqlite3_bind_int(s, 11, e.Header.Fct);
    sqlite3_bind_int(s, 12, e.Header.OpCode);
    sqlite3_bind_int64(s, 13, e.Length);
    // A null pointer would be stored as NULL, so an empty payload passes a non-null one and
    // becomes a blob of length zero.
    sqlite3_bind_blob(s, 14, e.Length ? e.Data : reinterpret_cast<const uint8_t*>(""), static_cast<int>(e.Length),
                      SQLITE_TRANSIENT);
    if (!e.Problem.empty()) Self->Text(s, 15, e.Problem.c_str());
    Self->Step(s, "SQLite");
    // Taken before the loop, since each params insert changes the last rowid.
    const int64_t message = sqlite3_last_insert_rowid(Self->Db);
    if (!planned) CollectLeaves(e.Msg, Self->Leaves);
    for (const TraceLeaf& leaf : Self->Leaves) {
        sqlite3_stmt* p = Self->Param;
        sqlite3_bind_int64(p, 1, message);
        sqlite3_bind_int(p, 2, e.Header.Lsg);
        sqlite3_bind_int(p, 3, e.Header.Fct);
        Self->Text(p, 4, leaf.Path);
        // The flags tell a value of 0 from a missing one, which stays NULL.
        if (leaf.HasRaw) sqlite3_bind_int64(p, 5, leaf.Raw);
        if (leaf.HasPhys) sqlite3_bind_double(p, 6, leaf.Phys);
        if (leaf.Text) Self->Text(p, 7, leaf.Text);
        if (leaf.Unit) Self->Text(p, 8, leaf.Unit);
        Self->Step(p, "SQLite");
    }
}

// A sink that was never opened, or is already closed, counts as success. Otherwise the result
// covers the whole run, as errors from BeginFile and OnEvent surface only here.
bool TraceSqlite::Close(std::string& error) {
    if (!Self->Db) return true;
    // Commits the last, partly filled batch; the indices are then built outside that transaction.
    Self->Exec("COMMIT");
    Self->Exec(Indices);
    bool ok = Self->Error.empty();
    if (!ok) error = Self->Error;
    Self->Release();
    return ok;
}

#else

struct TraceSqlite::Impl {};
TraceSqlite::TraceSqlite() : Self(new Impl) {}
TraceSqlite::~TraceSqlite() = default;
bool TraceSqlite::Available() { return false; }
// Built without SQLite, opening always fails with this text, while the other calls do nothing and
// Close succeeds.
bool TraceSqlite::Open(const std::string&, bool, Database*, std::string& error) {
    error = "this build of bapdb has no SQLite";
    return false;
}
void TraceSqlite::Decode(Database*, const TraceCatalog*) {}
void TraceSqlite::BeginFile(const std::string&, const std::string&) {}
void TraceSqlite::OnEvent(const TraceEvent&) {}
bool TraceSqlite::Close(std::string&) { return true; }

#endif

}  // namespace Ext
}  // namespace BapDb
