// The records of a trace: JSON, values, CSV rows and the stats, the same for the command and the module.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "TracePlan.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/Trace.h"
#include "bapdb/IMsgParam.h"

namespace BapDb {
namespace Ext {

namespace {

constexpr uint32_t MaxDepth = 256;

void AppendUnsigned(std::string& out, uint64_t value) {
    char buffer[24];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, static_cast<size_t>(end - buffer));
}

void AppendSigned(std::string& out, int64_t value) {
    char buffer[24];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, static_cast<size_t>(end - buffer));
}

void AppendHeader(std::string& out, const BapHeader& h) {
    out += ",\"lsg\":";
    AppendUnsigned(out, h.Lsg);
    out += ",\"fct\":";
    AppendUnsigned(out, h.Fct);
    out += ",\"op\":";
    AppendUnsigned(out, h.OpCode);
}

void AppendBreakJson(std::string& out, const TraceEvent& e) {
    out += '{';
    AppendTraceHead(out, e.Origin);
    if (e.HasHeader) AppendHeader(out, e.Header);
    out += ",\"error\":\"";
    out += BapBreakReasonName(e.Reason);
    out += "\",\"received\":";
    AppendUnsigned(out, e.Received);
    out += ",\"len\":";
    AppendUnsigned(out, e.Announced);
    out += '}';
}

bool IsUnknownCodeText(const char* text) { return text && std::strncmp(text, "# Unknown code", 14) == 0; }

void Leaves(IMsgParamNode* node, uint32_t depth, std::vector<TraceLeaf>& out) {
    if (depth > MaxDepth) return;
    uint64_t count = node->GetChildCount();
    for (uint64_t i = 0; i < count; ++i) {
        IMsgParamNode* child = node->GetChild(i);
        IMsgParam* p = child ? child->GetParam() : nullptr;
        if (!p) continue;
        uint32_t kind = p->GetKind();
        if (kind == EntryError) continue;
        if (child->GetChildCount() > 0 || kind == EntryRecord || kind == EntryArray || kind == EntryStatusAll ||
            kind == EntryFunctionList) {
            Leaves(child, depth + 1, out);
            continue;
        }
        TraceLeaf leaf;
        const char* path = p->GetPath();
        leaf.Path = path ? path : "";
        leaf.HasRaw = p->HasRawValue() != 0;
        if (leaf.HasRaw) leaf.Raw = p->GetRawValue();
        leaf.HasPhys = p->HasPhysValue() != 0;
        if (leaf.HasPhys) leaf.Phys = p->GetPhysValue();
        if (kind == EntryString) {
            leaf.Text = p->HasSymbolText() ? p->GetSymbolText() : p->HasValueText() ? p->GetValueText() : "";
        } else if ((kind == EntryEnum || kind == EntryBit || kind == EntryFunction) && p->HasSymbolText() &&
                   !IsUnknownCodeText(p->GetSymbolText())) {
            leaf.Text = p->GetSymbolText();
        } else if (!leaf.HasPhys && !leaf.HasRaw && p->HasValueText()) {
            leaf.Text = p->GetValueText();
        }
        leaf.Unit = p->HasUnit() ? p->GetUnit() : nullptr;
        out.push_back(leaf);
    }
}

// A CSV field of ISO-8859-1 text as UTF-8, quoted when it holds a separator, a quote, a line break or
// spaces at its ends.
void AppendCsvField(std::string& out, const char* text, size_t n) {
    bool quote = n && (text[0] == ' ' || text[n - 1] == ' ');
    bool plain = true;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == ',' || c == '"' || c == '\n' || c == '\r') quote = true;
        if (static_cast<unsigned char>(c) >= 0x80) plain = false;
    }
    if (!quote && plain) {
        out.append(text, n);
        return;
    }
    if (quote) out += '"';
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"') out += '"';
        if (c >= 0x80) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    if (quote) out += '"';
}
void AppendCsvField(std::string& out, const char* text) { AppendCsvField(out, text, std::strlen(text)); }

// Integers as integers, other values as the shortest text that reads back.
void AppendNumberText(std::string& out, double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        AppendSigned(out, static_cast<int64_t>(value));
    else
        AppendJsonNumber(out, value);
}

}  // namespace

void AppendTraceTime(std::string& out, double t) {
    if (!(t > -1e12 && t < 1e12)) {
        AppendJsonNumber(out, t);
        return;
    }
    long long micros = std::llround(t * 1e6);
    if (micros < 0) {
        out += '-';
        micros = -micros;
    }
    AppendUnsigned(out, static_cast<uint64_t>(micros / 1000000));
    long long fraction = micros % 1000000;
    if (!fraction) return;
    char digits[7] = {'.'};
    for (int i = 6; i > 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
    size_t n = 7;
    while (digits[n - 1] == '0') --n;
    out.append(digits, n);
}

void AppendJsonBytes(std::string& out, const char* data, size_t length) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (c >= 0xA0) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void AppendTraceHead(std::string& out, const TraceOrigin& o) {
    out += "\"t\":";
    if (o.HasTime)
        AppendTraceTime(out, o.Time);
    else
        out += "null";
    out += ",\"bus\":";
    AppendJsonBytes(out, o.BusName.data(), o.BusName.size());
    out += ",\"id\":";
    AppendUnsigned(out, o.CanId);
    if (o.Extended) out += ",\"extended\":true";
    out += ",\"ch\":";
    if (o.Channel < 0)
        out += "null";
    else
        AppendUnsigned(out, static_cast<uint64_t>(o.Channel));
    if (o.ExtLsg >= 0) {
        out += ",\"ext_lsg\":";
        AppendUnsigned(out, static_cast<uint64_t>(o.ExtLsg));
    }
}

void AppendEventJson(std::string& out, const TraceEvent& e, IMsg* msg) {
    if (e.IsBreak()) {
        AppendBreakJson(out, e);
        return;
    }
    if (!msg) {
        out += '{';
        AppendTraceHead(out, e.Origin);
        AppendHeader(out, e.Header);
        out += ",\"len\":";
        AppendUnsigned(out, e.Length);
        out += ",\"data\":\"";
        out += LowerHex(e.Data, e.Length);
        out += "\"}";
        return;
    }
    static thread_local std::string head;
    head.clear();
    AppendTraceHead(head, e.Origin);
    head += ",\"len\":";
    AppendUnsigned(head, e.Length);
    AppendMessageJson(out, msg, 0, head);
}

void AppendValuesHead(std::string& out, const TraceOrigin& origin, const BapHeader& header) {
    out += "{\"t\":";
    if (origin.HasTime)
        AppendTraceTime(out, origin.Time);
    else
        out += "null";
    out += ",\"bus\":";
    AppendJsonBytes(out, origin.BusName.data(), origin.BusName.size());
    out += ",\"id\":";
    AppendUnsigned(out, origin.CanId);
    out += ",\"ch\":";
    if (origin.Channel < 0)
        out += "null";
    else
        AppendUnsigned(out, static_cast<uint64_t>(origin.Channel));
    AppendHeader(out, header);
}

void AppendEventValues(std::string& out, const TraceEvent& e, IMsg* msg) {
    if (e.IsBreak()) {
        AppendBreakJson(out, e);
        return;
    }
    AppendValuesHead(out, e.Origin, e.Header);
    auto name = [&](const char* text) {
        if (text)
            AppendJsonString(out, text);
        else
            out += "null";
    };
    out += ",\"lsgName\":";
    name(msg ? msg->GetLsgName() : nullptr);
    out += ",\"fctName\":";
    name(msg ? msg->GetFctName() : nullptr);
    out += ",\"opName\":";
    name(msg ? msg->GetOpName() : nullptr);
    out += ",\"values\":";
    if (msg)
        AppendValuesJson(out, msg);
    else
        out += "{}";
    out += '}';
}

void CollectLeaves(IMsg* msg, std::vector<TraceLeaf>& leaves) {
    leaves.clear();
    if (!msg) return;
    IMsgParamNode* root = msg->GetParamTree();
    if (root) Leaves(root, 0, leaves);
}

void AppendCsvHeader(std::string& out) { out += "t,bus,id,lsg,fct,op,path,value,unit,raw\r\n"; }

void AppendEventCsv(std::string& out, const TraceEvent& e, IMsg* msg) {
    if (e.IsBreak() || !msg) return;
    static thread_local std::vector<TraceLeaf> leaves;
    CollectLeaves(msg, leaves);
    AppendCsvRows(out, e, leaves);
}

void AppendCsvRows(std::string& out, const TraceEvent& e, const std::vector<TraceLeaf>& leaves) {
    if (leaves.empty()) return;
    std::string start;
    if (e.Origin.HasTime) AppendTraceTime(start, e.Origin.Time);
    start += ',';
    AppendCsvField(start, e.Origin.BusName.data(), e.Origin.BusName.size());
    start += ',';
    AppendUnsigned(start, e.Origin.CanId);
    start += ',';
    AppendUnsigned(start, e.Header.Lsg);
    start += ',';
    AppendUnsigned(start, e.Header.Fct);
    start += ',';
    AppendUnsigned(start, e.Header.OpCode);
    start += ',';
    for (const TraceLeaf& leaf : leaves) {
        out += start;
        AppendCsvField(out, leaf.Path);
        out += ',';
        if (leaf.Text) {
            AppendCsvField(out, leaf.Text);
        } else if (leaf.HasPhys) {
            AppendNumberText(out, leaf.Phys);
        } else if (leaf.HasRaw) {
            AppendSigned(out, leaf.Raw);
        }
        out += ',';
        if (leaf.Unit) AppendCsvField(out, leaf.Unit);
        out += ',';
        if (leaf.HasRaw) AppendSigned(out, leaf.Raw);
        out += "\r\n";
    }
}

void AppendStatsJson(std::string& out, const TraceStats& stats) {
    const BapTransportStats& s = stats.Transport;
    out += "{\"stats\":{\"frames\":";
    AppendUnsigned(out, s.Frames);
    out += ",\"other_id_frames\":";
    AppendUnsigned(out, s.OtherIdFrames);
    out += ",\"remote_frames\":";
    AppendUnsigned(out, s.RemoteFrames);
    out += ",\"error_frames\":";
    AppendUnsigned(out, s.ErrorFrames);
    out += ",\"fd_frames\":";
    AppendUnsigned(out, s.FdFrames);
    out += ",\"messages\":";
    AppendUnsigned(out, stats.Messages);
    out += ",\"single\":";
    AppendUnsigned(out, s.SingleMessages);
    out += ",\"segmented\":";
    AppendUnsigned(out, s.SegmentedMessages);
    out += ",\"records\":";
    AppendUnsigned(out, stats.Records);
    out += ",\"broken\":{";
    bool first = true;
    for (int i = 0; i < BapBreakReasonCount; ++i) {
        if (!s.Breaks[i]) continue;
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, BapBreakReasonName(static_cast<BapBreakReason>(i)));
        out += ':';
        AppendUnsigned(out, s.Breaks[i]);
    }
    out += "},\"lsgs\":{";
    first = true;
    for (int i = 0; i < 64; ++i) {
        if (!stats.PerLsg[i]) continue;
        if (!first) out += ',';
        first = false;
        out += '"';
        AppendUnsigned(out, static_cast<uint64_t>(i));
        out += "\":";
        AppendUnsigned(out, stats.PerLsg[i]);
    }
    out += "},\"skipped_lines\":";
    AppendUnsigned(out, stats.SkippedLines);
    out += "}}";
}

void AppendStatsText(std::string& out, const TraceStats& stats, Database* db) {
    const BapTransportStats& s = stats.Transport;
    const uint64_t broken = stats.Broken();
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "frames: %llu (other ids %llu, remote %llu, error %llu, CAN FD %llu)\n"
                  "messages: %llu (single frame %llu, segmented %llu), records printed: %llu\n"
                  "broken transfers: %llu",
                  static_cast<unsigned long long>(s.Frames), static_cast<unsigned long long>(s.OtherIdFrames),
                  static_cast<unsigned long long>(s.RemoteFrames), static_cast<unsigned long long>(s.ErrorFrames),
                  static_cast<unsigned long long>(s.FdFrames), static_cast<unsigned long long>(stats.Messages),
                  static_cast<unsigned long long>(s.SingleMessages),
                  static_cast<unsigned long long>(s.SegmentedMessages),
                  static_cast<unsigned long long>(stats.Records), static_cast<unsigned long long>(broken));
    out += buffer;
    const char* sep = " (";
    for (int i = 0; i < BapBreakReasonCount; ++i) {
        if (!s.Breaks[i]) continue;
        out += sep;
        out += BapBreakReasonName(static_cast<BapBreakReason>(i));
        out += ' ';
        AppendUnsigned(out, s.Breaks[i]);
        sep = ", ";
    }
    if (broken) out += ')';
    out += '\n';
    std::vector<LsgInfo> lsgs;
    if (db) lsgs = db->VisibleLsgs();
    for (int i = 0; i < 64; ++i) {
        if (!stats.PerLsg[i]) continue;
        std::string name;
        for (const LsgInfo& lsg : lsgs)
            if (lsg.Id == static_cast<uint32_t>(i)) name = " " + lsg.Name;
        std::snprintf(buffer, sizeof buffer, "LSG 0x%02X", i);
        out += buffer;
        out += name;
        out += ": ";
        AppendUnsigned(out, stats.PerLsg[i]);
        out += " messages\n";
    }
    out += "skipped log lines: ";
    AppendUnsigned(out, stats.SkippedLines);
    out += '\n';
}

}  // namespace Ext
}  // namespace BapDb
