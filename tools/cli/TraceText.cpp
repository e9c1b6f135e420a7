// The records of bapdb trace: the text tree and single lines here, the JSON, values and CSV records from
// the core's writers.
#include <cstdio>

#include "Output.h"
#include "TraceCommand.h"
#include "bapdb-ext/MessageJson.h"

namespace Cli {

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

// The space goes before each byte but the first, so 0A FF has none at either end and n = 0 appends
// nothing.
void AppendHexSpaced(std::string& out, const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
}

}  // namespace

// The plan functions are given no entry limit, while Decoder is. So a small --max, such as 999,
// drops the catalog here and the limit is kept by the decoder. Without a database, Decodes stays
// false and the decoder is not called.
EventFormatter::EventFormatter(const TraceOptions& options, Database* db, const TraceCatalog* catalog)
    : Mode(options.Mode()),
      Decodes(db != nullptr),
      Catalog(options.MaxParams >= 1000 ? catalog : nullptr),
      Decoder(db, catalog, options.Flags(), options.MaxParams) {}

// Tries the plan first, then the decoder, then prints whatever the event holds. It may change the
// event, and it uses the members Decoder and Leaves as working storage, so two threads must not
// share a formatter.
void EventFormatter::Append(std::string& out, TraceEvent& e) {
    // Values and CSV rows straight from the decode plan where the operation has one.
    if (Catalog && !e.Msg) {
        // A false result falls through to the decoder path below, so operations without a plan are
        // still printed.
        if (Mode == TraceMode::Values && AppendPlanValues(out, e, *Catalog)) {
            out += '\n';
            return;
        }
        if (Mode == TraceMode::Csv && CollectPlanLeaves(e, *Catalog, Leaves)) {
            AppendCsvRows(out, e, Leaves);
            return;
        }
    }
    // Breaks have no message to decode, and an event with a Problem is left as it is; in the text
    // modes it then prints as raw bytes.
    if (!e.IsBreak() && Decodes && !e.Msg && e.Problem.empty()) Decoder.Decode(e);
    switch (Mode) {
        case TraceMode::Json:
            AppendEventJson(out, e, e.Msg);
            out += '\n';
            return;
        case TraceMode::Values:
            AppendEventValues(out, e, e.Msg);
            out += '\n';
            return;
        case TraceMode::Csv:
            AppendEventCsv(out, e, e.Msg);
            return;
        case TraceMode::Tree:
        case TraceMode::SingleLine:
            break;
        default:
            return;
    }
    // Breaks must be taken out before the test of Msg, as they have none and would be printed as
    // raw messages.
    if (e.IsBreak()) {
        AppendBreak(out, e);
        return;
    }
    if (!e.Msg) {
        AppendRaw(out, e);
        return;
    }
    AppendTextHead(out, e);
    if (Mode == TraceMode::SingleLine) {
        AppendSingleLine(out, e.Msg);
    } else {
        AppendTree(out, e.Msg);
        out += '\n';
    }
}

// Gives for example "(1.500000) can0 66C ch2 ". Extended ids take 8 digits, others at least 3. A
// missing channel prints as four characters, as wide as " ch2", so the columns stay aligned.
void EventFormatter::AppendTextHead(std::string& out, const TraceEvent& e) {
    const TraceOrigin& o = e.Origin;
    char buffer[64];
    if (o.HasTime)
        std::snprintf(buffer, sizeof buffer, "(%.6f) ", o.Time);
    else
        std::snprintf(buffer, sizeof buffer, "(-) ");
    out += buffer;
    out += Show(o.BusName);
    std::snprintf(buffer, sizeof buffer, o.Extended ? " %08X" : " %03X", static_cast<unsigned>(o.CanId));
    out += buffer;
    if (o.Channel == NoChannel)
        out += " -  ";
    else {
        std::snprintf(buffer, sizeof buffer, " ch%d", o.Channel);
        out += buffer;
    }
    // A negative ExtLsg means there is none; 0 is a value and is printed.
    if (o.ExtLsg >= 0) {
        std::snprintf(buffer, sizeof buffer, " ext 0x%02X", static_cast<unsigned>(o.ExtLsg));
        out += buffer;
    }
    out += ' ';
}

void EventFormatter::AppendBreak(std::string& out, const TraceEvent& e) {
    AppendTextHead(out, e);
    out += "broken transfer: ";
    out += BapBreakReasonName(e.Reason);
    char buffer[96];
    // A transfer can break before its header is known. The empty string then lets the append below
    // add nothing.
    if (e.HasHeader)
        std::snprintf(buffer, sizeof buffer, " [0x%02X %u %u]", e.Header.Lsg, e.Header.Fct, e.Header.OpCode);
    else
        buffer[0] = 0;
    out += buffer;
    std::snprintf(buffer, sizeof buffer, ", %u of %u bytes\n", static_cast<unsigned>(e.Received),
                  static_cast<unsigned>(e.Announced));
    out += buffer;
    // The tree mode separates records with a blank line; single-line mode must keep to one line
    // each.
    if (Mode != TraceMode::SingleLine) out += '\n';
}

void EventFormatter::AppendRaw(std::string& out, const TraceEvent& e) {
    AppendTextHead(out, e);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "[0x%02X %u %u] len %u", e.Header.Lsg, e.Header.Fct, e.Header.OpCode,
                  static_cast<unsigned>(e.Length));
    out += buffer;
    // A message without data ends after "len 0", with no colon.
    if (e.Length) {
        out += ": ";
        AppendHexSpaced(out, e.Data, e.Length);
    }
    out += '\n';
}

void TraceOutput::WriteText(const std::string& text) {
    // Text still in the buffer is older than this batch, so it has to go out first to keep the
    // order.
    if (!Buffer.empty()) Write();
    Print(text);
    if (Live) std::fflush(stdout);
}

// Done calls this at 65536 bytes, or after each record when live; the flush then makes the record
// visible at once to a reader behind a pipe.
void TraceOutput::Write() {
    Print(Buffer);
    Buffer.clear();
    if (Live) std::fflush(stdout);
}

}  // namespace Cli
