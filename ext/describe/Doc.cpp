// The documentation of a description: one self-contained HTML file (an index, a page per function with
// parameter tables and layout drawings, a search box, deep links) or Markdown.
//
// Description texts are outside input: every text goes through Html() or, inside the one embedded data
// script, through JSON with '<' written as \u003c, so no text can end the script or open an element.
// The page loads nothing from elsewhere, and its Content-Security-Policy says so.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "DescribeSupport.h"
#include "bapdb-ext/Describe.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/NameMatch.h"

namespace BapDb {
namespace Ext {

namespace {

// The layout drawing shows at most this many bytes of a payload's fixed part.
constexpr uint32_t MaxDrawnBytes = 64;

// Escapes both quote characters too, so the result fits element content and quoted attributes
// alike. The input is Latin-1 and the output UTF-8, as the page's charset says. Passing c_str()
// means a text ends at its first NUL. Escape a text once only: a second pass would turn "&lt;"
// into "&amp;lt;".
std::string Html(const std::string& latin1) {
    std::string utf8 = Latin1ToUtf8(latin1.c_str());
    std::string out;
    out.reserve(utf8.size() + 8);
    for (char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be
                // negative there and pass for control characters. Line breaks count as control
                // characters here and become U+FFFD; only tab is kept.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                    out += "&#xFFFD;";
                else
                    out += c;
        }
    }
    return out;
}

// JSON for a <script> element: no '<' can appear as such, so neither "</script>" nor "<!--" can.
std::string ScriptJson(const std::string& json) {
    std::string out;
    out.reserve(json.size() + 16);
    for (char c : json) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

// Fifteen significant digits hide binary rounding: 0.1 prints as "0.1", where 17 digits would give
// 0.10000000000000001. The longest result, with sign and exponent, is well under 40 characters.
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string Bytes(uint32_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Two is the least number of digits, not the most: 5 gives "0x05" and 0x1234 gives "0x1234". The
// largest 32-bit value takes 10 characters, so the buffer holds any input.
std::string Hex2(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// A single code prints alone, such as "3"; a span prints both ends, such as "3..7".
std::string Codes(const ValueText& value) {
    return value.Min == value.Max ? std::to_string(value.Min)
                                  : std::to_string(value.Min) + ".." + std::to_string(value.Max);
}

// The order of the tests decides the text. A nibble is answered before its byte count is looked
// at, a negative BytesInMsg falls through to MaxSize, and a parameter with neither is "variable".
// Both output formats use this text, so it is plain and escaped by the caller.
std::string SizeText(const ParamDesc& param) {
    const ParamInfo& info = param.Info;
    if (info.Nibble) return "4 bits";
    if (info.BytesInMsg >= 0 && info.Type != "record" && info.Type != "array")
        return std::to_string(info.BytesInMsg) + (info.BytesInMsg == 1 ? " byte" : " bytes");
    if (info.MaxSize > 0)
        return info.Type == "array" ? "up to " + std::to_string(info.MaxSize) + " elements"
                                    : "up to " + std::to_string(info.MaxSize) + " characters";
    return "variable";
}

// Whole bytes are named by byte and all else by bits. Byte 2 with 16 bits gives "bytes 2-3", since
// 2 + 16/8 - 1 = 3; byte 1, bit 4 with 4 bits gives "byte 1 bits 4-7". A parameter without a fixed
// place gives an empty text, which leaves its table cell blank.
std::string PlaceText(const ParamDesc& param) {
    if (!param.Placed) return "";
    if (param.Bits % 8 == 0 && param.Bit == 0)
        return param.Bits == 8 ? "byte " + std::to_string(param.Byte)
                               : "bytes " + std::to_string(param.Byte) + "-" +
                                     std::to_string(param.Byte + param.Bits / 8 - 1);
    // Bit numbers count from bit 0 of the named byte and run on past 7 when the parameter reaches
    // into the next one: bit 6 with 4 bits gives "bits 6-9".
    return "byte " + std::to_string(param.Byte) + " bits " + std::to_string(param.Bit) + "-" +
           std::to_string(param.Bit + param.Bits - 1);
}

// Page ids: "Lsg.Function" for the version in effect, "Lsg.Function@PV-DF" for the others; unique.
struct Anchors {
    // The page's own elements: an LSG of one of these names gets "~2".
    std::set<std::string> Used{"index", "search", "count", "bapdb-data", "can-messages"};
    // insert() both tests and reserves the id, so the first caller gets the plain name and later
    // ones "~2", "~3" and so on. Which item gets the suffix depends on the order of the calls, and
    // so do links into the page.
    std::string Make(std::string base) {
        std::string id = base;
        for (int n = 2; !Used.insert(id).second; ++n) id = base + "~" + std::to_string(n);
        return id;
    }
};

// A version not in effect gets a suffix such as "@1.2-3.4" (PV 1.2, DF 3.4), which keeps its pages
// apart from those of the visible version of the same LSG. The result is only a base:
// Anchors::Make still has to make it unique.
std::string PageBase(const LsgDesc& lsg, const FunctionDesc& fct) {
    std::string base = FunctionPath(lsg, fct);
    if (!lsg.Visible)
        base += "@" + std::to_string(lsg.PVMajor) + "." + std::to_string(lsg.PVMinor) + "-" +
                std::to_string(lsg.DFMajor) + "." + std::to_string(lsg.DFMinor);
    return base;
}

// Articles are hidden by default; one shows when the body has class "page" and the article has
// class "current", both set by route() in the script. The [hidden] rule is !important so that it
// beats that display:block. The class names d1 to d9, p, n, r and free are built in ParamRows and
// Layout and must stay in step with this sheet.
const char* const Style = R"(
:root{--fg:#1d232a;--muted:#5b6570;--line:#d5dae0;--head:#eef2f6;--accent:#0b5cad;--bits:#e8f1fb;--nib:#fdf3e1;--rec:#eaf6ec}
*{box-sizing:border-box}body{font:15px/1.45 system-ui,sans-serif;color:var(--fg);margin:0}
header{position:sticky;top:0;background:#fff;border-bottom:1px solid var(--line);padding:.6em 1.2em;display:flex;gap:1em;align-items:center;z-index:1}
header h1{font-size:1.15em;margin:0;flex:0 0 auto}header input{flex:1;max-width:32em;font:inherit;padding:.35em .6em;border:1px solid var(--line);border-radius:4px}
#count{color:var(--muted);font-size:.9em}main,nav{padding:0 1.2em}a{color:var(--accent);text-decoration:none}a:hover{text-decoration:underline}
h2{font-size:1.2em;margin:1.2em 0 .3em}h3{font-size:1.02em;margin:1.1em 0 .3em}.muted{color:var(--muted)}
table{border-collapse:collapse;margin:.3em 0 .8em}th,td{border:1px solid var(--line);padding:.2em .5em;vertical-align:top;text-align:left}
th{background:var(--head);font-weight:600}.fcts{columns:3 16em;padding-left:1.2em}.fcts li{break-inside:avoid}
.layout td{text-align:center;min-width:4.2em;font-size:.85em}.layout td.byte{background:var(--head);font-weight:600}
.layout td.p{background:var(--bits)}.layout td.n{background:var(--nib)}.layout td.r{background:var(--rec)}.layout td.free{color:#b0b6bc}
.values{margin:0;padding-left:1.1em}.d1{padding-left:1.7em}.d2{padding-left:2.9em}.d3{padding-left:4.1em}
.d4,.d5,.d6,.d7,.d8,.d9{padding-left:5.3em}.values li{list-style:square}code{font-size:.92em}
article{border-top:2px solid var(--line);margin-top:1.5em;display:none;scroll-margin-top:6em}body.page nav{display:none}body.page article.current{display:block}
body.page article{border-top:0}.back{display:none}body.page .back{display:inline}[hidden]{display:none!important}
)";

// Filters the index and the pages by the search box (also ?q=...), and shows one function as a page
// when the address names it (#Lsg.Function).
const char* const Script = R"(
(function(){
var data=JSON.parse(document.getElementById('bapdb-data').textContent);
var box=document.getElementById('search'),count=document.getElementById('count');
function norm(s){return String(s).toLowerCase();}
data.forEach(function(f){f.hay=norm([f.lsg,f.fct].concat(f.params,f.texts).join('\n'));});
function filter(){
  var q=norm(box.value.trim()),shown=0,lsgs={};
  data.forEach(function(f){
    var hit=!q||f.hay.indexOf(q)>=0;if(hit){shown++;lsgs[f.section]=true;}
    var li=document.getElementById('i:'+f.id),page=document.getElementById(f.id);
    if(li)li.hidden=!hit;if(page)page.hidden=!hit;});
  document.querySelectorAll('nav section.lsg').forEach(function(s){s.hidden=!!q&&!lsgs[s.id];});
  count.textContent=q?shown+' of '+data.length+' functions':data.length+' functions';
  if(q)document.body.classList.remove('page');
}
function route(){
  var id=decodeURIComponent(location.hash.slice(1)),page=id&&document.getElementById(id);
  document.querySelectorAll('article.current').forEach(function(a){a.classList.remove('current');});
  if(page&&page.tagName==='ARTICLE'){page.classList.add('current');document.body.classList.add('page');
    window.scrollTo(0,0);setTimeout(function(){window.scrollTo(0,0);},0);}
  else document.body.classList.remove('page');
}
box.addEventListener('input',filter);window.addEventListener('hashchange',route);
var q=new URLSearchParams(location.search).get('q');if(q)box.value=q;
filter();if(!q)route();
})();
)";

// Builds one HTML document. The methods append finished HTML to Out, and where a piece must be
// kept apart, the caller swaps Out with a local string around the call. Ids and Functions are not
// reset between runs, so each document needs a new Writer.
struct Writer {
    // Held by reference: the description must outlive the Writer.
    const Description& Desc;
    std::string Out;
    Anchors Ids;
    std::string Data;  // the search index, JSON
    uint32_t Functions = 0;

    explicit Writer(const Description& desc) : Desc(desc) {}

    // Walks a parameter and its children to gather what the search can find. The sets drop
    // repeats, so a parameter that several operations share is listed once per function. Empty
    // value names, texts and units are skipped.
    static void CollectNames(const ParamDesc& param, std::set<std::string>& names,
                             std::set<std::string>& texts) {
        names.insert(param.Info.Name);
        for (const ValueText& value : param.Info.Values) {
            if (!value.Name.empty()) names.insert(value.Name);
            if (!value.Text.empty()) texts.insert(value.Text);
            if (!value.FalseText.empty()) texts.insert(value.FalseText);
        }
        if (!param.Info.Unit.empty()) texts.insert(param.Info.Unit);
        for (const ParamDesc& child : param.Children) CollectNames(child, names, texts);
    }

    // Adds one function to the search index. The keys written here are the ones the page's script
    // reads: it joins lsg, fct, params and texts into one lower-case string to search in, and uses
    // id and section to find the elements to hide.
    void AddData(const std::string& id, const std::string& section, const LsgDesc& lsg,
                 const FunctionDesc& fct) {
        std::set<std::string> names, texts;
        for (const OpDesc& op : fct.Ops)
            for (const ParamDesc& param : op.Params) CollectNames(param, names, texts);
        std::string item = "{";
        // The id goes in without Html(). The browser decodes the entities of an id attribute, so
        // the script has to look for the plain text.
        Json::Str(item, "id", id);
        Json::Str(item, "section", section);
        Json::Str(item, "lsg", lsg.Name);
        Json::Str(item, "fct", fct.Name);
        item += "\"params\":[";
        for (const std::string& name : names) {
            AppendJsonString(item, name.c_str());
            item += ',';
        }
        // The loop puts a comma after each name, the last one too, so the list is ended through
        // Json::Close and not with a bare ']'.
        Json::Close(item, ']');
        item += ",\"texts\":[";
        for (const std::string& text : texts) {
            AppendJsonString(item, text.c_str());
            item += ',';
        }
        Json::Close(item, ']');
        item += '}';
        // HtmlDoc starts Data with "[", so a size above 1 means that an item is already there and
        // a comma is due.
        if (Data.size() > 1) Data += ',';
        Data += item;
    }

    // Writes a row for the parameter, then one for each descendant, depth first. The nine cells
    // must match the header row in Operation in number and order.
    void ParamRows(const ParamDesc& param, const std::string& prefix, int depth) {
        const ParamInfo& info = param.Info;
        Out += "<tr><td>";
        if (info.Position) Out += std::to_string(info.Position);
        // Depth sets only the indent, and a top-level parameter gets no class. The cap at 9 is the
        // last class the style sheet defines; deeper levels share its indent.
        Out += "</td><td" + (depth ? " class=\"d" + std::to_string(std::min(depth, 9)) + "\"" : std::string()) + "><code>" +
               Html(prefix + info.Name) + "</code></td><td>" + Html(info.Type);
        if (info.Type == "number" || info.Type == "enum") Out += info.Signed ? ", signed" : ", unsigned";
        Out += "</td><td>" + Html(SizeText(param)) + "</td><td>" + Html(PlaceText(param)) + "</td><td>";
        // A factor of 1 changes nothing, so its cell stays empty as if no factor were given.
        if (info.HasFactor && info.Factor != 1.0) Out += Html(Number(info.Factor));
        Out += "</td><td>";
        if (info.HasRange) Out += Html(Number(info.Minimum) + " .. " + Number(info.Maximum));
        Out += "</td><td>" + Html(info.Unit) + "</td><td>";
        if (!info.Values.empty()) {
            Out += "<ul class=\"values\">";
            for (const ValueText& value : info.Values) {
                // For a bit field Min is a bit number, and the entry has a text for each state of
                // that bit. For other types Min to Max is a code or a span of codes with a single
                // text.
                if (info.Type == "bitfield")
                    Out += "<li>bit " + std::to_string(value.Min) + " <code>" + Html(value.Name) +
                           "</code>: 1 = " + Html(value.Text) + ", 0 = " + Html(value.FalseText) + "</li>";
                else
                    Out += "<li>" + Html(Codes(value)) + " = " + Html(value.Text) + "</li>";
            }
            Out += "</ul>";
        }
        Out += "</td></tr>\n";
        // Children carry the full path in their names: a field Title in an array List shows as
        // "List[].Title", in a record List as "List.Title".
        std::string inner = prefix + info.Name + (info.Type == "array" ? "[]." : ".");
        for (const ParamDesc& child : param.Children) ParamRows(child, inner, depth + 1);
    }

    // One cell per bit of the drawn bytes: which parameter (or which bit of a bit field) it carries.
    struct Cell {
        std::string Label;
        std::string Title;
        char Kind = 0;  // 'p' bytes, 'n' nibble, 'r' record field
        // Layout joins neighbouring bits with equal Owner into one table cell, so this number
        // decides where the borders fall. -1 marks a bit nobody has claimed.
        int Owner = -1;
    };

    // Claims the bits of one parameter in the drawing. The owner counter is passed by reference
    // through the recursion, so each placed parameter or record field of the operation gets its
    // own number.
    static void MarkCells(const ParamDesc& param, std::vector<Cell>& cells, int& owner, bool inRecord,
                          const std::string& prefix) {
        // A record claims no bits itself; its fields do, under names such as "Rec.Field". Other
        // types are not descended into, so an array with a fixed place is drawn as one block.
        if (param.Info.Type == "record") {
            for (const ParamDesc& field : param.Children)
                MarkCells(field, cells, owner, true, prefix + param.Info.Name + ".");
            return;
        }
        if (!param.Placed) return;
        ++owner;
        const std::string name = prefix + param.Info.Name;
        for (uint32_t i = 0; i < param.Bits; ++i) {
            // Cells are indexed by payload bit, lowest bit of each byte first: byte 1, bit 4 with
            // 4 bits covers cells 12 to 15. The index grows with i, so the first one beyond the
            // drawn bytes ends the loop.
            uint32_t bit = param.Byte * 8 + param.Bit + i;
            if (bit >= cells.size()) break;
            Cell& cell = cells[bit];
            // A bit already taken stays with its first owner; the lint tells of the overlap.
            if (cell.Owner >= 0) continue;
            cell.Owner = owner;
            cell.Kind = inRecord ? 'r' : param.Info.Nibble ? 'n' : 'p';
            cell.Label = name;
            if (param.Bits > 8 && param.Bit == 0) {
                // Multi-byte values are little-endian: say which bits of the value each byte holds.
                uint32_t low = i / 8 * 8;
                // For a 16-bit value, i from 0 to 7 gives "[7:0]" and i from 8 to 15 gives
                // "[15:8]". Both bytes keep the same owner, but they are separate table rows, so
                // each shows its own label.
                cell.Label += " [" + std::to_string(low + 7) + ":" + std::to_string(low) + "]";
            }
            cell.Title = cell.Label;
            if (param.Info.Type == "bitfield") {
                const auto& values = param.Info.Values;
                // Value entries are matched by the bit's number counted from the start of the
                // parameter's byte, not from the parameter's own first bit: with Bit 4 and i 1 the
                // entry for bit 5 applies. There is no break, so the last matching entry wins.
                // Bits without an entry keep the label and owner of the whole field.
                for (size_t v = 0; v < values.size(); ++v)
                    if (values[v].Min <= static_cast<int64_t>(param.Bit + i) &&
                        static_cast<int64_t>(param.Bit + i) <= values[v].Max) {
                        cell.Label = values[v].Name.empty() ? name + "." + std::to_string(param.Bit + i) : values[v].Name;
                        cell.Title = name + " bit " + std::to_string(param.Bit + i);
                        // Gives each entry its own owner so that named bits are not joined: in the
                        // third placed parameter the second entry gets 3002, which differs from
                        // both 3001 and the plain 3. An entry that spans several bits keeps them
                        // together in one cell.
                        cell.Owner = owner * 1000 + static_cast<int>(v) + 1;
                    }
            }
        }
    }

    // Draws one row per byte with bit 7 on the left. Without a fixed part nothing is drawn.
    void Layout(const OpDesc& op) {
        uint32_t bytes = std::min(op.FixedBytes, MaxDrawnBytes);
        if (bytes == 0) return;
        std::vector<Cell> cells(bytes * 8);
        int owner = 0;
        // Parameters are marked in list order, and that order decides who keeps a bit that two of
        // them claim.
        for (const ParamDesc& param : op.Params) MarkCells(param, cells, owner, false, "");
        Out += "<table class=\"layout\"><tr><th>byte</th>";
        for (int bit = 7; bit >= 0; --bit) Out += "<th>" + std::to_string(bit) + "</th>";
        Out += "</tr>\n";
        for (uint32_t byte = 0; byte < bytes; ++byte) {
            Out += "<tr><td class=\"byte\">" + std::to_string(byte) + "</td>";
            int bit = 7;
            // Walks from bit 7 down and takes the longest run with one owner as a single cell.
            // With a nibble in bits 7 to 4 and the rest free, the first run has span 4, bit
            // becomes 3, and the free run of 4 ends the row. The spans of a row add up to 8, which
            // keeps the columns aligned. Label and title come from the run's highest bit.
            while (bit >= 0) {
                const Cell& cell = cells[byte * 8 + static_cast<uint32_t>(bit)];
                int span = 1;
                while (bit - span >= 0 && cells[byte * 8 + static_cast<uint32_t>(bit - span)].Owner == cell.Owner)
                    ++span;
                Out += span > 1 ? "<td colspan=\"" + std::to_string(span) + "\"" : std::string("<td");
                if (cell.Owner < 0) {
                    Out += " class=\"free\">-</td>";
                } else {
                    // The title differs from the label only for the named bits of a bit field,
                    // where it tells which parameter and bit the short name stands for.
                    Out += std::string(" class=\"") + cell.Kind + "\"" +
                           (cell.Title != cell.Label ? " title=\"" + Html(cell.Title) + "\"" : std::string()) + ">" +
                           Html(cell.Label) + "</td>";
                }
                bit -= span;
            }
            Out += "</tr>\n";
        }
        Out += "</table>\n";
        if (op.FixedBytes > bytes)
            Out += "<p class=\"muted\">" + std::to_string(op.FixedBytes - bytes) + " more fixed bytes not drawn.</p>\n";
    }

    void Operation(const OpDesc& op) {
        Out += "<h3>OpCode " + std::to_string(op.OpCode) + " " + Html(op.Name.empty() ? "-" : op.Name);
        if (!op.Direction.empty()) Out += " <span class=\"muted\">(" + Html(op.Direction) + ")</span>";
        Out += "</h3>\n";
        Out += "<p class=\"muted\">" +
               std::string(op.FixedSize ? "Payload of " + Bytes(op.FixedBytes) + "."
                                        : op.FixedBytes ? "Fixed part of " + Bytes(op.FixedBytes) +
                                                              ", then parameters of variable size."
                                                        : "Parameters of variable size.") +
               "</p>\n";
        // Set, SetGet and Status often carry the same parameters: their tables are written once.
        std::string body;
        // Sets the page text written so far aside in body and leaves Out empty, so that ParamRows
        // and Layout write only this operation's tables. The second swap restores the page and
        // leaves the tables in body. An early return between the two would lose the page.
        std::swap(Out, body);
        Out += "<table class=\"params\"><tr><th>pos</th><th>name</th><th>type</th><th>size</th><th>place</th>"
               "<th>factor</th><th>range</th><th>unit</th><th>values</th></tr>\n";
        for (const ParamDesc& param : op.Params) ParamRows(param, "", 0);
        Out += "</table>\n";
        Layout(op);
        std::swap(Out, body);
        // The key is the complete HTML of the tables and the drawing, so any difference in a
        // place, range or text makes the operation print its own. The heading and payload size are
        // already in Out and appear either way.
        auto same = Written.find(body);
        if (same != Written.end()) {
            // The stored name was escaped when it was put into the map, so it goes in as it is.
            Out += "<p>The parameters of " + same->second + ".</p>\n";
            return;
        }
        Written.emplace(body, "OpCode " + std::to_string(op.OpCode) + " " + Html(op.Name));
        Out += body;
    }
    std::map<std::string, std::string> Written;  // an operation's tables -> the first operation with them

    // Writes the article of one function. The id must come from Ids.Make and be the one given to
    // the index entry and AddData, since the link, the search and the page find each other by it.
    void Page(const std::string& id, const LsgDesc& lsg, const FunctionDesc& fct) {
        // The back link goes to "#": with an empty hash the script's route() finds no article and
        // shows the index again.
        Out += "<article id=\"" + Html(id) + "\"><h2>" + Html(lsg.Name) + "." + Html(fct.Name) +
               " <span class=\"muted\">(LSG " + Html(Hex2(lsg.Id)) + " version " + Html(VersionText(lsg)) +
               ", function " + std::to_string(fct.Id) + ", " + Html(FunctionClassName(fct.Class)) +
               ")</span></h2>\n<p><a class=\"back\" href=\"#\">&larr; index</a> ";
        for (const InterfaceDesc& fctIF : fct.Interfaces) {
            Out += "<span class=\"muted\">" + Html(fctIF.Direction) + ":</span> OpCodes ";
            for (size_t i = 0; i < fctIF.OpCodes.size(); ++i)
                Out += (i ? "," : "") + std::to_string(fctIF.OpCodes[i]);
            Out += " in ";
            for (size_t i = 0; i < fctIF.Messages.size(); ++i)
                Out += (i ? ", " : "") + std::string("<code>") + Html(fctIF.Messages[i]) + "</code>";
            if (fctIF.ByteSequence) Out += " (byte sequence)";
            Out += "; ";
        }
        Out += "</p>\n";
        if (!fct.HasCatalog) Out += "<p class=\"muted\">No catalog describes its parameters.</p>\n";
        // Operations are compared only within one page. Without this, a reference such as "The
        // parameters of OpCode 1" could mean an operation of another function.
        Written.clear();
        std::string bare;
        // Operations without parameters are gathered into one line ahead of the tables, which
        // spares each an empty section of its own. The names are escaped here, so bare is ready
        // HTML.
        for (const OpDesc& op : fct.Ops) {
            if (!op.Params.empty()) continue;
            bare += (bare.empty() ? "" : ", ") + std::string("OpCode ") + std::to_string(op.OpCode) + " " +
                    Html(op.Name.empty() ? "-" : op.Name) + (op.Direction.empty() ? "" : " (" + Html(op.Direction) + ")");
        }
        if (!bare.empty()) Out += "<p><span class=\"muted\">Without parameters:</span> " + bare + "</p>\n";
        for (const OpDesc& op : fct.Ops)
            if (!op.Params.empty()) Operation(op);
        Out += "</article>\n";
    }

    // Collects index, pages and search data in a single pass and puts the document together
    // afterwards, because the header shows a function count that is known only once all pages are
    // written.
    std::string HtmlDoc(const std::string& title) {
        Data = "[";
        std::string nav, pages;
        // Only the first network is documented. With none, the result is still a complete page,
        // with an empty index and 0 functions.
        const NetworkDesc* net = Desc.Networks.empty() ? nullptr : &Desc.Networks.front();
        nav += "<nav id=\"index\">\n";
        if (net) {
            for (const LsgDesc& lsg : net->Lsgs) {
                // Section ids and page ids come from the same pool, as both are element ids of one
                // document. The section takes its id before its functions do.
                std::string section = Ids.Make(
                    lsg.Visible ? lsg.Name : lsg.Name + "@" + std::to_string(lsg.PVMajor) + "." +
                                                 std::to_string(lsg.PVMinor) + "-" + std::to_string(lsg.DFMajor) +
                                                 "." + std::to_string(lsg.DFMinor));
                nav += "<section class=\"lsg\" id=\"" + Html(section) + "\"><h2>" + Html(lsg.Name) +
                       " <span class=\"muted\">" + Html(Hex2(lsg.Id)) + ", PV/DF " + Html(VersionText(lsg)) +
                       (lsg.Visible ? ", in effect" : ", not in effect") +
                       (lsg.HasCatalog ? "" : ", no catalog") + "</span></h2>\n<ul class=\"fcts\">\n";
                // Page appends to Out, so the pages so far are swapped in for the functions of
                // this LSG and swapped back below. The index grows in nav meanwhile.
                std::swap(Out, pages);
                for (const FunctionDesc& fct : lsg.Functions) {
                    std::string id = Ids.Make(PageBase(lsg, fct));
                    nav += "<li id=\"i:" + Html(id) + "\"><a href=\"#" + Html(id) + "\">" + Html(fct.Name) +
                           "</a> <span class=\"muted\">" + std::to_string(fct.Id) + "</span></li>\n";
                    Page(id, lsg, fct);
                    AddData(id, section, lsg, fct);
                    ++Functions;
                }
                std::swap(Out, pages);
                nav += "</ul></section>\n";
            }
            // No function in the search data names this section, so the script hides it while a
            // search is active.
            if (!net->Messages.empty()) {
                nav += "<section class=\"lsg\" id=\"can-messages\"><h2>CAN messages</h2><table><tr><th>name</th>"
                       "<th>extended LSG id</th></tr>\n";
                for (const CanMessageDesc& message : net->Messages)
                    nav += "<tr><td><code>" + Html(message.Name) + "</code></td><td>" + Html(Hex2(message.ExtLsgId)) +
                           "</td></tr>\n";
                nav += "</table></section>\n";
            }
        }
        nav += "</nav>\n";
        Data += "]";
        Out.clear();
        // The policy stands ahead of the style and script elements because a policy in a meta
        // element does not cover what comes before it. It allows inline style and script, which
        // the page consists of, and no other source except data: images.
        Out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
               "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n"
               "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n<title>" +
               Html(title) + "</title>\n<style>" + Style + "</style>\n"
               // Without scripts every page is shown, one after the other.
               "<noscript><style>article{display:block}</style></noscript></head>\n<body>\n<header><h1>" + Html(title) +
               "</h1><input id=\"search\" type=\"search\" placeholder=\"Search LSGs, functions, parameters\" "
               "aria-label=\"Search\"><span id=\"count\">" +
               std::to_string(Functions) + " functions</span></header>\n";
        Out += nav;
        Out += "<main>\n" + pages + "</main>\n";
        // The data comes before the code because the script runs as soon as it is parsed and reads
        // this element and the search box at once. Style and Script are put in unescaped, so
        // neither may contain its own closing tag.
        Out += "<script id=\"bapdb-data\" type=\"application/json\">" + ScriptJson(Data) + "</script>\n";
        Out += std::string("<script>") + Script + "</script>\n</body></html>\n";
        return Out;
    }
};

// ---- Markdown ----

std::string Md(const std::string& latin1) {
    // Escapes what Markdown or embedded HTML would act on, for use in table cells and headings
    // alike: "a|b_c" becomes "a\|b\_c". An unescaped '|' would start a new column.
    std::string utf8 = Latin1ToUtf8(latin1.c_str());
    std::string out;
    for (char c : utf8) {
        switch (c) {
            case '|': out += "\\|"; break;
            case '\\': out += "\\\\"; break;
            case '*': case '_': case '`': case '[': case ']': case '#':
                out += '\\';
                out += c;
                break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            // Table rows and headings end at a line break, so a break inside a text has to become
            // a space.
            case '\n': case '\r': out += ' '; break;
            default: out += c;
        }
    }
    return out;
}

// Markdown counterpart of ParamRows with the same nine columns. There is no indent here; nesting
// shows only in the path, such as "List[].Title".
void MdParam(std::string& out, const ParamDesc& param, const std::string& prefix) {
    const ParamInfo& info = param.Info;
    out += "| " + (info.Position ? std::to_string(info.Position) : std::string()) + " | " +
           Md(prefix + info.Name) + " | " + Md(info.Type) + " | " + Md(SizeText(param)) + " | " +
           Md(PlaceText(param)) + " | " + (info.HasFactor && info.Factor != 1.0 ? Md(Number(info.Factor)) : "") +
           " | " + (info.HasRange ? Md(Number(info.Minimum) + " .. " + Number(info.Maximum)) : "") + " | " +
           Md(info.Unit) + " | ";
    // A table cell cannot hold a list, so the values run on in one line parted by "; ". Bit field
    // entries give the text for 1 first, then the one for 0.
    for (size_t i = 0; i < info.Values.size(); ++i) {
        const ValueText& value = info.Values[i];
        if (i) out += "; ";
        if (info.Type == "bitfield")
            out += "bit " + std::to_string(value.Min) + " " + Md(value.Name) + ": " + Md(value.Text) + " / " +
                   Md(value.FalseText);
        else
            out += Md(Codes(value)) + " = " + Md(value.Text);
    }
    out += " |\n";
    std::string inner = prefix + info.Name + (info.Type == "array" ? "[]." : ".");
    for (const ParamDesc& child : param.Children) MdParam(out, child, inner);
}

// Writes a summary table of the LSGs and then a section for each. Like the HTML form it covers
// only the first network; without one, just the title remains.
std::string MarkdownDoc(const Description& desc, const std::string& title) {
    std::string out = "# " + Md(title) + "\n\n";
    if (desc.Networks.empty()) return out;
    const NetworkDesc& net = desc.Networks.front();
    out += "| LSG | id | PV/DF | in effect | catalog | functions |\n|---|---|---|---|---|---|\n";
    for (const LsgDesc& lsg : net.Lsgs)
        out += "| " + Md(lsg.Name) + " | " + Hex2(lsg.Id) + " | " + VersionText(lsg) + " | " +
               (lsg.Visible ? "yes" : "no") + " | " + (lsg.HasCatalog ? "yes" : "no") + " | " +
               std::to_string(lsg.Functions.size()) + " |\n";
    for (const LsgDesc& lsg : net.Lsgs) {
        out += "\n## " + Md(lsg.Name) + " (" + Hex2(lsg.Id) + ", PV/DF " + VersionText(lsg) +
               (lsg.Visible ? "" : ", not in effect") + ")\n";
        for (const FunctionDesc& fct : lsg.Functions) {
            out += "\n### " + Md(FunctionPath(lsg, fct)) + " (function " + std::to_string(fct.Id) + ", " +
                   FunctionClassName(fct.Class) + ")\n\n";
            if (!fct.HasCatalog) out += "No catalog describes its parameters.\n\n";
            // Operations keep their order here, those without parameters included. Each one with
            // parameters gets its full table even if another has the same, and there is no layout
            // drawing.
            for (const OpDesc& op : fct.Ops) {
                out += "**OpCode " + std::to_string(op.OpCode) + " " + Md(op.Name.empty() ? "-" : op.Name) + "**" +
                       (op.Direction.empty() ? "" : " (" + op.Direction + ")");
                if (op.Params.empty()) {
                    out += ": no parameters.\n\n";
                    continue;
                }
                // An operation with no fixed part reads "0 bytes fixed, then variable."
                out += op.FixedSize ? ": " + Bytes(op.FixedBytes) + ".\n\n"
                                    : ": " + Bytes(op.FixedBytes) + " fixed, then variable.\n\n";
                out += "| pos | name | type | size | place | factor | range | unit | values |\n"
                       "|---|---|---|---|---|---|---|---|---|\n";
                for (const ParamDesc& param : op.Params) MdParam(out, param, "");
                out += "\n";
            }
        }
    }
    return out;
}

}  // namespace

// Every format other than Markdown gives HTML. The Writer lives only for this call, so its
// reference to the description stays valid and its ids start afresh for each document.
std::string WriteDoc(const Description& description, DocFormat format, const std::string& title) {
    if (format == DocFormat::Markdown) return MarkdownDoc(description, title);
    Writer writer(description);
    return writer.HtmlDoc(title);
}

}  // namespace Ext
}  // namespace BapDb
