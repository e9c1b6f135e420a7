#include "bapdb-ext/Database.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "Browse.h"
#include "EncodeMessage.h"
#include "FileProbe.h"
#include "bapdb/Constants.h"
#include "db/DbFct.h"
#include "db/DbLsg.h"
#include "db/DbNetwork.h"
#include "db/DbOp.h"
#include "import/Diagnostics.h"
#include "manager/Manager.h"
#include "manager/Network.h"
#include "plan/PlanCompiler.h"

namespace fs = std::filesystem;

namespace BapDb {
namespace Ext {

namespace {

constexpr uint32_t NetworkKind = 1;
constexpr uint16_t NetworkNumber = 0;

bool HasExtension(const std::string& path, const char* extension) {
    std::string found = fs::path(path).extension().string();
    if (found.size() != std::char_traits<char>::length(extension)) return false;
    for (size_t i = 0; i < found.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(found[i])) != extension[i]) return false;
    return true;
}

// The counts of the summary line that closes every import log.
void ReadLogSummary(FileReport& report) {
    std::ifstream log(report.LogPath);
    std::string line, summary;
    while (std::getline(log, line))
        if (line.rfind("fatal errors:", 0) == 0) summary = line;
    unsigned fatal = 0, errors = 0, warnings = 0;
    if (std::sscanf(summary.c_str(), "fatal errors: %u  errors: %u  warnings: %u", &fatal, &errors,
                    &warnings) == 3) {
        report.FatalErrors = fatal;
        report.Errors = errors;
        report.Warnings = warnings;
    }
}

}  // namespace

struct Database::State {
    CManager Manager;
    CNetwork* Network = nullptr;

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
        CDbNetwork* db = Db();
        size_t stops = db ? db->XmlStopReports.size() : 0;
        report.Result = kind == FileKind::SwConfig ? Network->AddSwConfig(path.c_str(), password)
                                                   : Network->AddFunctionCatalog(path.c_str(), password);
        if (report.LogWritten) ReadLogSummary(report);
        if (report.Result == ResultFileNotFound && !fs::exists(status)) {
            // The library's "file not found" also stands for a path it may not look into.
            report.Problem = !statusError || statusError == std::errc::no_such_file_or_directory
                                 ? "does not exist"
                                 : "cannot be reached: " + statusError.message();
        }
        if (db && db->XmlStopReports.size() > stops) {
            // A container may hold several documents; the first one the parser stopped in is told.
            const XmlStopReport& stop = db->XmlStopReports[stops];
            report.ParserLine = stop.Line;
            report.ParserColumn = stop.Column;
            report.ParserReport = "line " + std::to_string(stop.Line) + ", column " +
                                  std::to_string(stop.Column) + ": " + stop.Message;
            if (container) report.ParserReport = stop.Document + ": " + report.ParserReport;
            report.Problem = "is not well-formed XML";
            // Only the place is needed; the tree need not keep the reports.
            db->XmlStopReports.clear();
        } else if (report.Result == ResultLoadFailed && !container) {
            ProbeFile(report);  // the root element it found
        }
        return report;
    }
};

Database::Database() : Impl(new State) {
    Impl->Network = static_cast<CNetwork*>(Impl->Manager.CreateNetwork(NetworkKind, NetworkNumber));
}

Database::~Database() = default;

IManager* Database::Manager() { return &Impl->Manager; }

INetwork* Database::Network() { return Impl->Network; }

FileReport Database::AddSwConfig(const std::string& path, const char* password) {
    return Impl->Add(path, password, FileKind::SwConfig);
}

FileReport Database::AddFunctionCatalog(const std::string& path, const char* password) {
    return Impl->Add(path, password, FileKind::FunctionCatalog);
}

bool Database::ApplyVersionFilter(const std::string& text) {
    IVersionFilter* filter = Impl->Manager.CreateVersionFilter();
    bool ok = filter && filter->FromText(text.c_str());
    if (ok) Impl->Network->ApplyVersionFilter(filter);
    if (filter) filter->Release();
    return ok;
}

bool Database::Dump(std::FILE* stream, bool filtered) {
    CDbNetwork* db = Impl->Db();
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
    CDbNetwork* db = Impl->Db();
    if (!db) return out;
    for (uint64_t i = 0; i < db->AllLsgs.GetCount(); ++i) {
        auto* lsg = static_cast<CDbLsg*>(db->AllLsgs.GetAt(i));
        if (lsg) out.push_back(DescribeLsg(*lsg, db->GetLsg(lsg->Id) == lsg));
    }
    return out;
}

std::vector<LsgInfo> Database::VisibleLsgs() {
    std::vector<LsgInfo> out;
    CDbNetwork* db = Impl->Db();
    if (!db) return out;
    for (uint64_t i = 0; i < db->VisibleLsgs.GetCount(); ++i) {
        auto* lsg = static_cast<CDbLsg*>(db->VisibleLsgs.GetAt(i));
        if (lsg) out.push_back(DescribeLsg(*lsg, true));
    }
    return out;
}

std::vector<FctInfo> Database::Functions(uint32_t lsgId) {
    std::vector<FctInfo> out;
    CDbNetwork* db = Impl->Db();
    CDbLsg* lsg = db && lsgId <= MaxLsgId ? db->GetLsg(lsgId) : nullptr;
    if (!lsg) return out;
    for (uint64_t i = 0; i < lsg->FctList.GetCount(); ++i) {
        auto* fct = static_cast<CDbFct*>(lsg->FctList.GetAt(i));
        if (fct) out.push_back(DescribeFct(*fct, false));
    }
    return out;
}

bool Database::Function(uint32_t lsgId, uint32_t fctId, FctInfo& out) {
    CDbNetwork* db = Impl->Db();
    CDbLsg* lsg = db && lsgId <= MaxLsgId ? db->GetLsg(lsgId) : nullptr;
    CDbFct* fct = lsg && fctId <= MaxFctId ? lsg->GetFct(fctId) : nullptr;
    if (!fct) return false;
    out = DescribeFct(*fct, true);
    return true;
}

bool Database::HasCatalog(uint32_t lsgId) {
    CDbNetwork* db = Impl->Db();
    CDbLsg* lsg = db && lsgId <= MaxLsgId ? db->GetLsg(lsgId) : nullptr;
    return lsg && LsgHasCatalog(*lsg);
}

EncodeResult Database::Encode(uint32_t lsgId, uint32_t fctId, uint32_t opCode, const EncodeValues& values,
                              const EncodeOptions& options) {
    CDbNetwork* db = Impl->Db();
    CDbLsg* lsg = db && lsgId <= MaxLsgId ? db->GetLsg(lsgId) : nullptr;
    return EncodeMessage(lsg, fctId, opCode, values, options);
}

std::shared_ptr<const DecodePlan> Database::Plan(uint32_t lsgId, uint32_t fctId, uint32_t opCode) {
    CDbNetwork* db = Impl->Db();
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

std::string FailureReason(const FileReport& report) {
    std::string reason = report.Problem.empty() ? std::string(ResultText(report.Result)) + " (code " +
                                                      std::to_string(report.Result) + ")"
                                                : report.Problem;
    if (!report.ParserReport.empty()) reason += " (" + report.ParserReport + ")";
    return reason;
}

bool ParseNumber(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    int base = 10;
    size_t start = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        base = 16, start = 2;
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
        base = 2, start = 2;
    value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        int digit;
        char c = text[i];
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (digit >= base) return false;
        value = value * base + digit;
        if (value > 0xFFFFFFFFull) return false;
    }
    return true;
}

}  // namespace Ext
}  // namespace BapDb
