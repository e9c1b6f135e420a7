// Descriptions as documents from Python: db.export() as dicts, db.doc(), db.lint(), db.diff_versions()
// and bapdb.diff(). Each is the extension library's JSON read back by the json module, so the dicts
// have exactly the shape the command prints.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Database.h"
#include "bapdb-ext/Describe.h"

namespace BapPy {

namespace {

using namespace BapDb::Ext;

// The text is decoded as UTF-8 on its way to json.loads. This makes Python objects, so it needs
// the GIL and is called after RunLocked has returned.
py::object FromJson(const std::string& json) { return py::module_::import("json").attr("loads")(json); }

// The model, taken under the database's lock.
Description Model(DatabaseObject& db) {
    // Held for the whole call, so that a close() from another thread cannot free the Core while
    // the model is built.
    std::shared_ptr<Core> keep = db.Shared();
    Description description;
    // Passing the threshold itself as the size selects the branch that releases the GIL, as
    // building a whole model is long work. Callers then use the returned model without the lock.
    RunLocked(*keep, ReleaseGilFrom, [&] { description = Describe(keep->Db); });
    return description;
}

// Each change is parsed on its own and becomes one dict in the order given; no changes give an
// empty list.
py::list Changes(const std::vector<Change>& changes) {
    py::list out;
    for (const Change& change : changes) out.append(FromJson(ChangeJson(change)));
    return out;
}

const char* const ExportDoc =
    "The whole description as dicts: {'format', 'version', 'networks': [{'kind', 'number', 'canMessages', "
    "'lsgs': [{'id', 'name', 'pv', 'df', 'visible', 'catalog', 'file', 'functions': [...]}]}]}, the shape "
    "of 'bapdb export --json' (docs/describe.md).";
const char* const DocDoc = "The documentation as text: one self-contained HTML page (format='html') or Markdown ('md').";
const char* const LintDoc =
    "Checks beyond the import log: a list of dicts with 'id', 'severity' ('error', 'warning', 'info'), "
    "'file', 'line', 'path', 'message' (and 'original', 'result' for texts the import changes).";
const char* const DiffVersionsDoc =
    "Changes from one LSG version to another of this description: versions as DF ('1.0') or PV:DF "
    "('3.0:1.0'). A list of dicts with 'change', 'class' ('wire', 'values', 'names'), 'path', 'what', "
    "'old', 'new'.";
const char* const DiffDoc =
    "Changes from the description old to new (LSGs by id, functions by id, operations by OpCode, "
    "parameters by position): a list of dicts as Database.diff_versions gives.";

}  // namespace

// The model is built anew at each call and not kept, so results follow the database's present
// state, and a closed database raises ValueError through Shared().
void BindDescribe(py::module_& m, py::class_<DatabaseObject>& database) {
    using namespace pybind11::literals;
    database
        .def(
            "export", [](DatabaseObject& db) { return FromJson(ExportJson(Model(db))); }, ExportDoc)
        .def(
            "doc",
            [](DatabaseObject& db, const std::string& format, const std::string& title) {
                // Refused before the model is built. After this check, whatever is not "md" below
                // can only be "html".
                if (format != "html" && format != "md")
                    throw py::value_error("format must be 'html' or 'md', not '" + format + "'");
                std::string text = WriteDoc(Model(db), format == "md" ? DocFormat::Markdown : DocFormat::Html, title);
                return py::str(text);
            },
            py::kw_only(), "format"_a = "html", "title"_a = "BAP description", DocDoc)
        .def(
            "lint",
            [](DatabaseObject& db) {
                LintInput input;
                for (const FileReport& report : db.Reports) {
                    // A catalog that failed under keep_going still has a report, and is left out
                    // here. Ok() is asked and not Complete(), which is the test for raising
                    // LoadError.
                    if (!report.Ok()) continue;
                    if (report.Kind == FileKind::SwConfig && input.Config.empty())
                        input.Config = report.Path;
                    else if (report.Kind == FileKind::FunctionCatalog)
                        input.Catalogs.push_back(report.Path);
                }
                // Reports outlive close(), so it is this call that raises for a closed database.
                std::shared_ptr<Core> keep = db.Shared();
                std::vector<Finding> findings;
                // Lint works on the live database, so all of it runs under the lock. The findings
                // are turned into dicts afterwards, when the GIL is held again.
                RunLocked(*keep, ReleaseGilFrom, [&] { findings = Lint(keep->Db, input); });
                py::list out;
                for (const Finding& finding : findings) out.append(FromJson(FindingJson(finding)));
                return out;
            },
            LintDoc)
        .def(
            "diff_versions",
            [](DatabaseObject& db, const py::handle& lsg, const std::string& oldVersion,
               const std::string& newVersion) {
                Description description = Model(db);
                // The lookup takes text, so the number 5 becomes "5". A negative number does not
                // fit uint32_t and fails the cast.
                std::string lsgText = py::isinstance<py::str>(lsg) ? lsg.cast<std::string>()
                                                                   : std::to_string(lsg.cast<uint32_t>());
                std::string error;
                // Both pointers lead into description, which must stay alive until DiffLsg has
                // finished.
                const LsgDesc* a = FindLsgVersion(description, lsgText, oldVersion, error);
                // Skipped when the old version is not found, so that error keeps the first reason.
                // A null b therefore stands for either failure.
                const LsgDesc* b = a ? FindLsgVersion(description, lsgText, newVersion, error) : nullptr;
                if (!b) RaiseLatin1(PyExc_ValueError, error);
                return Changes(DiffLsg(*a, *b));
            },
            "lsg"_a, "old"_a, "new"_a, DiffVersionsDoc);
    // Each model is taken under its own database's lock, one after the other, so the two locks are
    // never held together. Calls of diff(a, b) and diff(b, a) on two threads cannot block each
    // other for good, and comparing a database with itself works as well.
    m.def(
        "diff", [](DatabaseObject& oldDb, DatabaseObject& newDb) { return Changes(Diff(Model(oldDb), Model(newDb))); },
        "old"_a, "new"_a, DiffDoc);
}

}  // namespace BapPy
