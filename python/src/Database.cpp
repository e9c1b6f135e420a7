// The Python Database: the loading of a configuration and its catalogs with their reports, and its
// lifetime; the topics of its methods are bound from their own files.
#include "Database.h"

#include <pybind11/stl.h>

#include <mutex>
#include <string>
#include <vector>

namespace BapPy {

using namespace BapDb;
using BapDb::Ext::FileKind;
using BapDb::Ext::FileReport;

namespace {

// The package's class, taken when the module is made. A strong reference kept for the life of the process:
// a py::object static would release it after the interpreter has ended.
PyObject* LoadErrorType = nullptr;

// os.fspath gives back a str as it is, calls __fspath__ on a path object and raises TypeError for
// anything else. It also lets bytes paths through, which the check below refuses. This runs Python
// code, so the constructor turns its paths into std::string before it lets go of the GIL.
std::string PathText(const py::handle& path) {
    py::object text = py::module_::import("os").attr("fspath")(path);
    if (!py::isinstance<py::str>(text)) throw py::type_error("a path must be str or os.PathLike of str");
    return text.cast<std::string>();
}

// Builds the exception by calling the Python class, so the GIL must be held and BindLoadError must
// have run. It never returns.
[[noreturn]] void RaiseLoadError(const FileReport& report) {
    std::string message = "cannot load " + std::string(Ext::FileKindText(report.Kind)) + " " + report.Path +
                          ": " + Ext::FailureReason(report);
    if (report.LogWritten) message += "; see the import log " + report.LogPath;
    // The arguments go by position, so their order is a contract with the class's constructor:
    // message, path, result code, result text, log path or None, parser report or None.
    py::object error = py::handle(LoadErrorType)(
        message, report.Path, report.Result, ResultText(report.Result),
        report.LogWritten ? py::object(py::str(report.LogPath)) : py::none(),
        report.ParserReport.empty() ? py::none() : py::object(py::str(report.ParserReport)));
    // The error has to be pending before the throw, because error_already_set picks up the
    // interpreter's current error when it is constructed.
    PyErr_SetObject(LoadErrorType, error.ptr());
    throw py::error_already_set();
}

}  // namespace

// Works in three stages: Python arguments become C++ values, the imports run without the GIL, then
// warnings and errors are raised with the GIL back. An exception from any stage leaves no Database
// object, and the new Core goes with it.
DatabaseObject::DatabaseObject(const py::object& config, const py::object& catalogs,
                               const py::object& versionFilter, const py::object& password, bool keepGoing)
    : SharedCore(std::make_shared<Core>()) {
    std::string configPath = PathText(config);
    std::vector<std::string> catalogPaths;
    // A single path is tested for first because a str is iterable itself: "a.xml" would otherwise
    // be taken as five catalogs of one character each.
    if (py::isinstance<py::str>(catalogs) || py::hasattr(catalogs, "__fspath__")) {
        catalogPaths.push_back(PathText(catalogs));
    } else {
        for (py::handle item : catalogs) catalogPaths.push_back(PathText(item));
    }
    std::string filter = versionFilter.is_none() ? std::string() : versionFilter.cast<std::string>();
    std::string secret = password.is_none() ? std::string() : password.cast<std::string>();
    // None becomes a null pointer, while a str becomes a pointer into secret, which therefore has
    // to stay in scope until the last import is done.
    const char* pass = password.is_none() ? nullptr : secret.c_str();

    FileReport configReport;
    std::vector<FileReport> catalogReports;
    // Stays true when no filter is given or the configuration fails, so only a filter that was
    // really applied and refused raises at the end.
    bool filterOk = true;
    {
        // The GIL goes first: a thread that waited for another import while holding it would stop
        // every Python thread. The import lock comes before the Core's lock, and the scope's end
        // releases both before the GIL is taken again. Nothing in this block may touch a Python
        // object.
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> imports(ImportLock());
        Core::Guard guard(*SharedCore, false);
        configReport = SharedCore->Db.AddSwConfig(configPath, pass);
        if (configReport.Complete()) {
            for (const std::string& path : catalogPaths) {
                catalogReports.push_back(SharedCore->Db.AddFunctionCatalog(path, pass));
                // Without keepGoing the first incomplete catalog ends the loop, so its report is
                // the last one and later paths get none.
                if (!catalogReports.back().Complete() && !keepGoing) break;
            }
            if (!filter.empty()) filterOk = SharedCore->Db.ApplyVersionFilter(filter);
        }
    }
    // The configuration's report comes first and the catalogs follow in the order given, which the
    // logs property promises. The loops below depend on Reports being complete here.
    Reports.push_back(configReport);
    Reports.insert(Reports.end(), catalogReports.begin(), catalogReports.end());
    // As the command warns: an import that read the file but could not replace its log (an older log
    // may still be there and must not pass for this one).
    for (const FileReport& report : Reports)
        if (!report.LogPath.empty() && !report.LogWritten &&
            (report.Ok() || report.Result == ResultLoadFailed)) {
            std::string text = "cannot write the import log " + report.LogPath;
            // A negative result means that the warning filters turned the warning into an
            // exception. That exception then goes out in place of a load error found further down.
            if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) < 0) throw py::error_already_set();
        }
    // An incomplete configuration raises even with keepGoing, which covers catalogs only.
    if (!configReport.Complete()) RaiseLoadError(configReport);
    for (const FileReport& report : catalogReports)
        if (!report.Complete() && !keepGoing) RaiseLoadError(report);
    // Checked last, so a file that failed to load is reported before a malformed filter.
    if (!filterOk) throw py::value_error("malformed version filter text: " + filter);
}

// The reference is good only while this object keeps its Core. Code that may release the GIL takes
// Shared() instead, since another thread can call Close meanwhile.
Core& DatabaseObject::Open() {
    if (IsClosed()) throw py::value_error("the database is closed");
    return *SharedCore;
}

// Open is called for its check alone. The returned copy keeps the Core alive even if Close runs
// before the caller has finished.
std::shared_ptr<Core> DatabaseObject::Shared() {
    Open();
    return SharedCore;
}

// May be called again: the second call finds no Core and returns.
void DatabaseObject::Close() {
    if (!SharedCore) return;
    // Set before this object's reference is dropped, so that whoever still shares the Core can see
    // that the database was closed.
    SharedCore->Closed = true;
    // Messages still alive keep the description until the last of them goes.
    SharedCore.reset();
    // The lookup caches hold references to Python objects that callers passed in, so clearing them
    // needs the GIL.
    Resolved = py::dict();
    KnownKeys.clear();
    for (RecentCall& recent : Recent) recent = RecentCall();
}

namespace {

// release() hands the reference over to the static without lowering its count. RaiseLoadError
// calls through this pointer, so it must be set before a Database can be constructed.
void BindLoadError(py::module_& m) {
    // The package defines LoadError before it imports this module.
    LoadErrorType = py::object(py::module_::import("bapdb").attr("LoadError")).release().ptr();
    m.attr("LoadError") = py::handle(LoadErrorType);
}

// Attributes are read-only views of one report. Note that ok follows Complete() and not Ok(), the
// same test that decides whether the constructor raises.
void BindFileLog(py::module_& m) {
    py::class_<FileReport>(m, "FileLog", "How one description file loaded, and its import log.")
        .def_readonly("path", &FileReport::Path)
        .def_property_readonly(
            "kind", [](const FileReport& r) { return r.Kind == FileKind::SwConfig ? "swconfig" : "catalog"; },
            "'swconfig' or 'catalog'")
        .def_readonly("code", &FileReport::Result, "the library's result code (0: loaded)")
        .def_property_readonly("ok", &FileReport::Complete, "loaded, and the XML was well-formed")
        .def_property_readonly(
            "log_path",
            [](const FileReport& r) -> py::object {
                // A report can name a log path although nothing was written there, so the path is
                // given out only when this load wrote the log.
                return r.LogWritten ? py::object(py::str(r.LogPath)) : py::none();
            },
            "the import log this load wrote, or None")
        .def_readonly("errors", &FileReport::Errors)
        .def_readonly("fatal_errors", &FileReport::FatalErrors)
        .def_readonly("warnings", &FileReport::Warnings)
        .def_property_readonly(
            "problem",
            [](const FileReport& r) -> py::object {
                return r.Complete() ? py::none() : py::object(py::str(Ext::FailureReason(r)));
            },
            "why the file did not load, or None")
        .def("__repr__", [](const FileReport& r) {
            // The errors shown here include the fatal ones: 2 errors and 1 fatal error print as
            // "errors 3", while the errors attribute still gives 2.
            return py::str("<FileLog {} code {} errors {} warnings {}>")
                .format(r.Path, r.Result, r.Errors + r.FatalErrors, r.Warnings);
        });
}

}  // namespace

void BindDatabase(py::module_& m) {
    using namespace pybind11::literals;

    BindLoadError(m);
    BindBrowsingTypes(m);
    BindFileLog(m);

    py::class_<DatabaseObject> database(
        m, "Database",
        "A loaded BAP description: a software configuration and its function catalogs.\n\n"
        "Database(config, catalogs=(), version_filter=None, *, password=None, keep_going=False)\n\n"
        "Raises LoadError for a file that does not load (with keep_going=True a failed catalog is only\n"
        "recorded in logs); an import log that cannot be written gives a UserWarning. Use it as a\n"
        "context manager, or call close(); messages decoded from it stay valid after either. One thread\n"
        "at a time works on a database (the others wait, with the GIL released); imports of all\n"
        "databases in the process run one at a time.");
    // password and keep_going can be given by keyword only. The logs property builds a new list at
    // each access, so changing that list leaves Reports alone, and it still works after close()
    // because Close keeps the reports.
    database
        .def(py::init<const py::object&, const py::object&, const py::object&, const py::object&, bool>(),
             "config"_a, "catalogs"_a = py::tuple(), "version_filter"_a = py::none(), py::kw_only(),
             "password"_a = py::none(), "keep_going"_a = false)
        .def_property_readonly(
            "logs", [](DatabaseObject& db) { return db.Reports; },
            "each file's load report and import log, the configuration first (list of FileLog)");
    BindBrowsing(database);
    database
        .def("close", &DatabaseObject::Close,
             "Releases the description. Messages decoded from it stay valid (they keep what they need).")
        .def_property_readonly("closed", &DatabaseObject::IsClosed)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](DatabaseObject& db, py::args) {
            // Returning false lets an exception raised inside the with block go on to the caller
            // after the database is closed.
            db.Close();
            return false;
        });

    BindDecode(database);
    BindTrace(m, database);
    BindEncode(database);
    BindCheck(m, database);
    BindDescribe(m, database);
}

}  // namespace BapPy
