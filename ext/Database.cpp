#include "bapdb-ext/Database.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "Browse.h"
#include "EncodeMessage.h"
#include "bapdb/Constants.h"
#include "db/DbFct.h"
#include "db/DbLsg.h"
#include "db/DbNetwork.h"
#include "db/DbOp.h"
#include "import/Diagnostics.h"
#include "import/Loading.h"
#include "manager/Manager.h"
#include "manager/Network.h"
#include "plan/PlanCompiler.h"

namespace fs = std::filesystem;

namespace BapDb {
namespace Ext {

namespace {

constexpr uint16_t NetworkNumber = 0;

// The extension must be passed in lower case with its dot, because only the file's side is
// lowered: "A.XM1" matches ".xm1". The cast to unsigned char is needed since tolower is undefined
// for negative values.
bool HasExtension(const std::string& path, const char* extension) {
    std::string found = fs::path(path).extension().string();
    if (found.size() != std::char_traits<char>::length(extension)) return false;
    for (size_t i = 0; i < found.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(found[i])) != extension[i]) return false;
    return true;
}

const char* ExpectedRoots(FileKind kind) {
    return kind == FileKind::SwConfig ? "<Config> (a software configuration)"
                                      : "<FunctionCatalog> or <LCU> (a function catalog)";
}

const char* RootMeaning(const std::string& root) {
    if (root == "Config") return " (a software configuration)";
    if (root == "FunctionCatalog" || root == "LCU") return " (a function catalog)";
    return "";
}

// The library reports a file with the wrong root element as "could not be loaded"; the root tells why.
void ExplainRoot(FileReport& report) {
    if (report.RootElement.empty() || !report.Problem.empty()) return;
    bool expected = report.Kind == FileKind::SwConfig
                        ? report.RootElement == "Config"
                        : report.RootElement == "FunctionCatalog" || report.RootElement == "LCU";
    if (!expected)
        report.Problem = "has the root element <" + report.RootElement + ">" +
                         RootMeaning(report.RootElement) + ", expected " + ExpectedRoots(report.Kind);
}

}  // namespace

struct Database::Impl {
    CManager Manager;
    // Points to the network created through Manager. The constructor of Database sets it.
    CNetwork* Network = nullptr;

    // Asked for on each use and not stored. It can be null, which callers must test.
    CDbNetwork* Db() const { return Network ? Network->GetDbNetwork() : nullptr; }

    FileReport Add(const std::string& path, const char* password, FileKind kind) {
        FileReport report;
        report.Path = path;
        report.Kind = kind;
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        const std::error_code statusError = error;
        bool container = HasExtension(path, kind == FileKind::SwConfig ? ".xm1" : ".xmb");
        if (fs::exists(status)) {
            // The library reports every one of these as "could not be loaded"; say which it is.
            if (fs::is_directory(status)) {
                report.Result = ResultLoadFailed;
                report.Problem = "is a directory";
                return report;
            }
            if (!std::ifstream(path, std::ios::binary)) {
                report.Result = ResultLoadFailed;
                report.Problem = "cannot be read";
                return report;
            }
            if (fs::is_regular_file(status) && fs::file_size(path, error) == 0 && !error) {
                report.Result = ResultLoadFailed;
                report.Problem = "is empty";
                return report;
            }
            if (!container) {
                report.LogPath = path + ".log";
                // The import replaces the log; when it cannot open it, a log from an earlier run stays
                // and must not pass for this one.
                FILE* log = std::fopen(report.LogPath.c_str(), "ab");
                if (log) std::fclose(log);
                report.LogWritten = log != nullptr;
            }
        }
        LoadOutcome outcome;
        report.Result = kind == FileKind::SwConfig
                            ? Network->AddSwConfig(path.c_str(), password, outcome)
                            : Network->AddFunctionCatalog(path.c_str(), password, outcome);
        report.FatalErrors = outcome.FatalErrors;
        report.Errors = outcome.Errors;
        report.Warnings = outcome.Warnings;
        if (report.Result == ResultFileNotFound && !fs::exists(status)) {
            // The library's "file not found" also stands for a path it may not look into.
            report.Problem = !statusError || statusError == std::errc::no_such_file_or_directory
                                 ? "does not exist"
                                 : "cannot be reached: " + statusError.message();
        }
        if (!outcome.StopReports.empty()) {
            // A container may hold several documents; the first one the parser stopped in is told.
            const XmlStopReport& stop = outcome.StopReports.front();
            report.ParserLine = stop.Line;
            report.ParserColumn = stop.Column;
            report.ParserReport = "line " + std::to_string(stop.Line) + ", column " +
                                  std::to_string(stop.Column) + ": " + stop.Message;
            if (container) report.ParserReport = stop.Document + ": " + report.ParserReport;
            report.Problem = "is not well-formed XML";
        } else if (report.Result == ResultLoadFailed && !container) {
            report.RootElement = outcome.RootElement;
            ExplainRoot(report);
        }
        return report;
    }
};

Database::Database() : Self(new Impl) {
    Self->Network = static_cast<CNetwork*>(Self->Manager.CreateNetwork(NetworkKindBap, NetworkNumber));
}

Database::~Database() = default;

IManager* Database::Manager() { return &Self->Manager; }

INetwork* Database::Network() { return Self->Network; }

FileReport Database::AddSwConfig(const std::string& path, const char* password) {
    return Self->Add(path, password, FileKind::SwConfig);
}

FileReport Database::AddFunctionCatalog(const std::string& path, const char* password) {
    return Self->Add(path, password, FileKind::FunctionCatalog);
}

bool Database::ApplyVersionFilter(const std::string& text) {
    IVersionFilter* filter = Self->Manager.CreateVersionFilter();
    bool ok = filter && filter->FromText(text.c_str());
    if (ok) Self->Network->ApplyVersionFilter(filter);
    if (filter) filter->Release();
    return ok;
}

bool Database::Dump(std::FILE* stream, bool filtered) {
    CDbNetwork* db = Self->Db();
    if (!stream) return false;
    if (db) {
        CTreeLog log(filtered, stream);
        try {
            db->Dump(log);
        } catch (...) {
            return false;
        }
    }
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

std::vector<LsgInfo> Database::LsgVersions() {
    std::vector<LsgInfo> out;
    CDbNetwork* db = Self->Db();
    if (!db) return out;
    for (uint64_t i = 0; i < db->AllLsgs.GetCount(); ++i) {
        auto* lsg = static_cast<CDbLsg*>(db->AllLsgs.GetAt(i));
        if (lsg) out.push_back(DescribeLsg(*lsg, db->GetLsg(lsg->Id) == lsg));
    }
    return out;
}

std::vector<LsgInfo> Database::VisibleLsgs() {
    std::vector<LsgInfo> out;
    CDbNetwork* db = Self->Db();
    if (!db) return out;
    for (uint64_t i = 0; i < db->VisibleLsgs.GetCount(); ++i) {
        auto* lsg = static_cast<CDbLsg*>(db->VisibleLsgs.GetAt(i));
        if (lsg) out.push_back(DescribeLsg(*lsg, true));
    }
    return out;
}

std::vector<FctInfo> Database::Functions(uint32_t lsgId) {
    std::vector<FctInfo> out;
    CDbNetwork* db = Self->Db();
    CDbLsg* lsg = db && lsgId <= MaxLsgId ? db->GetLsg(lsgId) : nullptr;
    if (!lsg) return out;
    for (uint64_t i = 0; i < lsg->FctList.GetCount(); ++i) {
        auto* fct = static_cast<CDbFct*>(lsg->FctList.GetAt(i));
        if (fct) out.push_back(DescribeFct(*fct, false));
    }
    return out;
}

bool Database::Function(uint32_t lsgId, uint32_t fctId, FctInfo& out) {
    CDbNetwork* db = Self->Db();
    CDbLsg* lsg = db && lsgId <= MaxLsgId ? db->GetLsg(lsgId) : nullptr;
    CDbFct* fct = lsg && fctId <= MaxFctId ? lsg->GetFct(fctId) : nullptr;
    if (!fct) return false;
    out = DescribeFct(*fct, true);
    return true;
}

bool Database::HasCatalog(uint32_t lsgId) {
    CDbNetwork* db = Self->Db();
    CDbLsg* lsg = db && lsgId <= MaxLsgId ? db->GetLsg(lsgId) : nullptr;
    return lsg && LsgHasCatalog(*lsg);
}

EncodeResult Database::Encode(uint32_t lsgId, uint32_t fctId, uint32_t opCode, const EncodeValues& values,
                              const EncodeOptions& options) {
    CDbNetwork* db = Self->Db();
    CDbLsg* lsg = db && lsgId <= MaxLsgId ? db->GetLsg(lsgId) : nullptr;
    return EncodeMessage(lsg, fctId, opCode, values, options);
}

std::shared_ptr<const DecodePlan> Database::Plan(uint32_t lsgId, uint32_t fctId, uint32_t opCode) {
    CDbNetwork* db = Self->Db();
    if (!db || lsgId > MaxLsgId || fctId > MaxFctId) return nullptr;
    CDbLsg* lsg = nullptr;
    CDbFct* fct = nullptr;
    CDbOp* op = nullptr;
    db->FindNodesForMessage(lsgId, fctId, opCode, lsg, fct, op);
    if (!op) return nullptr;
    auto plan = std::make_shared<DecodePlan>();
    PlanCompiler(*plan).AddOperation(*op);
    return plan;
}

const char* FileKindText(FileKind kind) {
    return kind == FileKind::SwConfig ? "software configuration" : "function catalog";
}

// A problem found while loading takes precedence over the general text of the result code. The
// parser's place follows in parentheses when there is one.
std::string FailureReason(const FileReport& report) {
    std::string reason = report.Problem.empty() ? std::string(ResultText(report.Result)) + " (code " +
                                                      std::to_string(report.Result) + ")"
                                                : report.Problem;
    if (!report.ParserReport.empty()) reason += " (" + report.ParserReport + ")";
    return reason;
}

}  // namespace Ext
}  // namespace BapDb
