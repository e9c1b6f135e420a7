// The lint: checks of a description beyond the import log. Some read the model (layouts, enum codes,
// bits, ranges, catalogs); the others read the files once more through the XML layer, since only the
// files still hold what the import changed or merged (names before they became identifiers, unit
// definitions, versions described twice). The import itself is not touched.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "DescribeSupport.h"
#include "bapdb-ext/Describe.h"
#include "import/Text.h"
#include "import/Units.h"
#include "import/Xml.h"
#include "import/XmlParser.h"

namespace BapDb {
namespace Ext {

namespace {

// Gathers the findings of a whole run. ReadFile is called for one file at a time and does the
// checks on the XML, while Model works on the imported description alone. Both append to Findings,
// so the order of the calls is the order of the report.
struct Checker {
    std::vector<Finding> Findings;

    // The caller passes original and result where a text can be set against its imported form or
    // against nothing; FindingJson leaves both out when both are empty. Line is not set here and
    // keeps its default.
    void Add(const char* id, Severity level, const std::string& file, const std::string& path,
             const std::string& message, const std::string& original = "", const std::string& result = "") {
        Finding finding;
        finding.Id = id;
        finding.Level = level;
        finding.File = file;
        finding.Path = path;
        finding.Message = message;
        finding.Original = original;
        finding.Result = result;
        Findings.push_back(std::move(finding));
    }

    // ---- the files ----

    static std::string Sanitized(std::string text) {
        // SanitizeIdentifier edits in place, so the parameter is taken by value and the caller's
        // text stays as the file has it, ready to be compared with the result.
        SanitizeIdentifier(text);
        return text;
    }

    static std::string Printable(std::string text) {
        KeepPrintable(text);
        return text;
    }

    // The size test keeps a bare "Name" tag out, so "FunctionName" matches and "Name" does not.
    // "UnitDefName" ends the same way but counts as free text: it is listed in IsTextTag and goes
    // through Printable instead of Sanitized.
    static bool IsNameTag(const std::string& tag) {
        return tag.size() > 4 && tag.compare(tag.size() - 4, 4, "Name") == 0 && tag != "UnitDefName";
    }

    static bool IsTextTag(const std::string& tag) {
        return tag == "TEnumValue" || tag == "EnumValue" || tag == "BitTrueDesc" || tag == "BitFalseDesc" ||
               tag == "TrueDescription" || tag == "FalseDescription" || tag == "UnitDefName";
    }

    // What an element adds to the node path: its name, from a "name"/"Name" attribute or a child
    // "...Name" element ("FunctionName"), in the form the import gives it.
    static std::string Label(const XmlElement* element) {
        std::string text;
        // The element's own attributes win over its children, and the first one found ends the
        // search. An empty label means that the element adds no part to the path.
        if (GetAttributeText(element, "name", text) || GetAttributeText(element, "Name", text) ||
            GetAttributeText(element, "UnitID", text))
            return Sanitized(text);
        // NextSibling is an index into the document, with 0 for no further sibling, so it has to
        // be turned into a pointer through At.
        for (const XmlElement* child = FirstChildElement(element); child;
             child = child->NextSibling ? child->Document->At(child->NextSibling) : nullptr) {
            std::string tag = GetElementName(child);
            // "TRecordFieldName" also ends in "Name" but is passed over here, so that it names an
            // element only when that element is itself a TRecordField, which the step below
            // handles.
            if (IsNameTag(tag) && tag != "TRecordFieldName" && GetElementText(child, text)) return Sanitized(text);
        }
        if (ElementNameIs(element, "TRecordField")) {
            const XmlElement* name = nullptr;
            if (FindChildElement(element, "TRecordFieldName", name) && GetElementText(name, text))
                return Sanitized(text);
        }
        return "";
    }

    // A file that cannot be opened or parsed yields one finding and a return, so Lint goes on with
    // the remaining files and the model. The flag config picks the checks that follow the common
    // text walk; model is needed for a catalog only.
    void ReadFile(const std::string& path, bool config, const Description& model) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            Add("file-unreadable", Severity::Error, path, "", "cannot be read");
            return;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The last four characters serve as the extension. A shorter path is taken whole, since
        // the subtraction would wrap around below zero.
        std::string lower = path.size() >= 4 ? path.substr(path.size() - 4) : path;
        // The lambda takes an unsigned char because std::tolower is undefined for negative values,
        // which a plain char can have for bytes above 127.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == ".xm1" || lower == ".xmb") {
            Add("container-skipped", Severity::Info, path, "",
                "a container file: the checks of the file's own texts need the plain XML");
            return;
        }
        std::string error;
        if (!InitializeXml(error)) {
            Add("file-unreadable", Severity::Error, path, "", error);
            return;
        }
        CXmlErrorHandler handler;
        CDescriptionParser parser;
        ConfigureParser(parser, handler);
        // The size is tested first, so the cast to 32 bits below cannot cut it. A fatal error kept
        // by the handler fails the file even when the parse call returns true, and its line and
        // message are then preferred to the plain error text.
        if (bytes.size() > 0xFFFFFFFFull ||
            !ParseXmlBuffer(parser, reinterpret_cast<const uint8_t*>(bytes.data()),
                            static_cast<uint32_t>(bytes.size()), path, error) ||
            handler.HasFatal()) {
            Add("xml-not-well-formed", Severity::Error, path, "",
                handler.HasFatal() ? "line " + std::to_string(handler.GetFatalLine()) + ": " +
                                         handler.GetFatalMessage()
                                   : error);
            return;
        }
        parser.ReleaseReader();
        const XmlDocument& document = parser.GetDocument();
        if (!document.Root()) return;
        // The stored pointers lead into the document of an earlier file, whose parser was local to
        // that call and is gone. WalkTexts fills the list anew and CatalogChecks reads it, so the
        // walk has to come first.
        UnitUses.clear();
        WalkTexts(path, document);
        if (config)
            ConfigChecks(path, document.Root());
        else
            CatalogChecks(path, document.Root(), model);
    }

    // Names and texts the import changes, with the node path built from the enclosing names.
    void WalkTexts(const std::string& file, const XmlDocument& document) {
        struct Open {
            uint32_t End;
            std::string Path;
        };
        // The elements lie in document order, and End is the index just past an element's last
        // descendant. The stack holds the elements that enclose index i: one at 3 with End 7
        // covers 4 to 6 and is popped when i reaches 7.
        std::vector<Open> open;
        for (uint32_t i = 0; i < document.ElementCount(); ++i) {
            const XmlElement* element = document.At(i);
            while (!open.empty() && i >= open.back().End) open.pop_back();
            std::string path = open.empty() ? "" : open.back().Path;
            std::string tag = GetElementName(element);
            std::string text;
            // Here path is still that of the enclosing element, so the finding appends the name
            // itself. A name of which nothing is left is an error, a merely altered one a warning.
            for (const char* attribute : {"name", "Name"}) {
                if (GetAttributeText(element, attribute, text) && Sanitized(text) != text)
                    Add("name-changed", text.empty() || Sanitized(text).empty() ? Severity::Error : Severity::Warning,
                        file, path.empty() ? Sanitized(text) : path + "." + Sanitized(text),
                        "the name '" + text + "' is imported as '" + Sanitized(text) + "'", text, Sanitized(text));
            }
            if (element->Text && (IsNameTag(tag) || IsTextTag(tag))) {
                text = element->Text;
                std::string trimmed = text;
                // The import reads element texts without the blanks around them.
                size_t first = trimmed.find_first_not_of(" \t\r\n");
                size_t last = trimmed.find_last_not_of(" \t\r\n");
                trimmed = first == std::string::npos ? "" : trimmed.substr(first, last - first + 1);
                // Names are held against the identifier form, texts against the printable form.
                // The comparison uses the trimmed text, as surrounding blanks alone are no change
                // worth a finding.
                std::string result = IsNameTag(tag) ? Sanitized(trimmed) : Printable(trimmed);
                if (result != trimmed)
                    Add(IsNameTag(tag) ? "name-changed" : "text-changed",
                        result.empty() ? Severity::Error : Severity::Warning, file, path,
                        std::string(IsNameTag(tag) ? "the name '" : "the text '") + trimmed + "' is imported as '" +
                            result + "'",
                        trimmed, result);
            }
            // The path stored is that of the element around the Unit, since the unit's own label
            // has not been added yet. Whether the unit exists is decided later in CatalogChecks.
            if (tag == "Unit") UnitUses.push_back({element, path});
            if (tag == "Step" && GetElementText(element, text)) {
                // The import takes a step of 0 as 1, so only the file still shows it.
                char* end = nullptr;
                double step = std::strtod(text.c_str(), &end);
                // A result of 0 from strtod is not enough, because it stops at the first character
                // it cannot read. "0.00" is reported; "0,5" may also give 0, but its comma and 5
                // are outside the allowed characters, so it is not taken for a zero step.
                if (end != text.c_str() && step == 0.0 && text.find_first_not_of(" \t\r\n0.+-") == std::string::npos)
                    Add("factor-zero", Severity::Error, file, path,
                        "the step (factor) is 0; the import takes 1 instead", text, "1");
            }
            std::string label = Label(element);
            // A name element does not extend the path, because its text already serves as the
            // label of its parent; otherwise the same name could show up twice.
            if (!label.empty() && !IsNameTag(tag)) path = path.empty() ? label : path + "." + label;
            // An End of i + 1 means that nothing lies inside the element, so there is no
            // descendant that would need its path.
            if (element->End > i + 1) open.push_back({element->End, path});
        }
    }

    std::vector<std::pair<const XmlElement*, std::string>> UnitUses;  // each Unit element and its path

    // LSG versions the configuration describes twice (the import merges or drops the second).
    void ConfigChecks(const std::string& file, const XmlElement* root) {
        // The map is shared by both element kinds, so an ALsg and an FLsg with the same id and
        // versions count as the same entry. The key is built from the attribute texts: id 50 with
        // PV 1.2 and DF 3.4 gives "50|1.2|3.4".
        std::map<std::string, int> seen;
        for (const char* kind : {"ALsg", "FLsg"}) {
            for (const XmlElement* lsg : GetElementsByTag(root, kind)) {
                std::string id, name;
                GetAttributeText(lsg, "id", id);
                GetAttributeText(lsg, "name", name);
                for (const XmlElement* config : GetElementsByTag(lsg, "LsgConfig")) {
                    const XmlElement* bap = nullptr;
                    if (!FindChildElement(config, "BapConfig", bap)) continue;
                    std::string v[4];
                    const char* names[4] = {"PVMajor", "PVMinor", "DFMajor", "DFMinor"};
                    for (int k = 0; k < 4; ++k) GetAttributeText(bap, names[k], v[k]);
                    std::string key = id + "|" + v[0] + "." + v[1] + "|" + v[2] + "." + v[3];
                    // Testing for exactly 2 reports a version once, at its second appearance; a
                    // third or fourth one adds no further finding.
                    if (++seen[key] == 2)
                        Add("version-twice", Severity::Warning, file, Sanitized(name),
                            "LSG " + id + " describes PV " + v[0] + "." + v[1] + " / DF " + v[2] + "." + v[3] +
                                " more than once; the import merges or drops the later ones");
                }
            }
        }
    }

    // Blanks around the number are cut before ParseNumber sees it. On a blank or unreadable text
    // the result is false and id keeps its value, so callers must test the result before using it.
    static bool ParseId(const std::string& text, uint32_t& id) {
        uint64_t value = 0;
        size_t first = text.find_first_not_of(" \t\r\n");
        size_t last = text.find_last_not_of(" \t\r\n");
        if (first == std::string::npos) return false;
        if (!ParseNumber(text.substr(first, last - first + 1), value)) return false;
        id = static_cast<uint32_t>(value);
        return true;
    }

    void CatalogFunctions(const std::string& file, uint32_t lsgId, const std::vector<uint32_t>& fctIds,
                          const std::string& lsgName, const Description& model) {
        // The functions are gathered over all networks and all versions of the LSG. A catalog
        // function is therefore reported only when no version in the model has it, not when a
        // single version lacks it.
        bool lsgKnown = false;
        std::set<uint32_t> known;
        for (const NetworkDesc& net : model.Networks)
            for (const LsgDesc& lsg : net.Lsgs)
                if (lsg.Id == lsgId) {
                    lsgKnown = true;
                    for (const FunctionDesc& fct : lsg.Functions) known.insert(fct.Id);
                }
        if (!lsgKnown) {
            Add("catalog-lsg-unknown", Severity::Error, file, lsgName,
                "the catalog describes LSG " + std::to_string(lsgId) + ", which the configuration lacks");
            // Without the LSG each of its functions would be unknown too, so the one error stands
            // for them all.
            return;
        }
        for (uint32_t id : fctIds)
            if (!known.count(id))
                Add("catalog-function-unknown", Severity::Warning, file, lsgName,
                    "the catalog describes function " + std::to_string(id) + ", which the configuration lacks");
    }

    void CatalogChecks(const std::string& file, const XmlElement* root, const Description& model) {
        std::string text;
        // The root element decides the dialect: an LCU root is one LSG with its ids in attributes,
        // while any other root is searched for FBlock elements with their ids in child elements.
        if (ElementNameIs(root, "LCU")) {
            uint32_t lsgId = 0;
            GetAttributeText(root, "ID", text);
            std::string lsgName;
            GetAttributeText(root, "Name", lsgName);
            std::vector<uint32_t> ids;
            for (const XmlElement* fct : GetElementsByTag(root, "Function")) {
                uint32_t id = 0;
                if (GetAttributeText(fct, "ID", text) && ParseId(text, id)) ids.push_back(id);
            }
            // The loop above has used text for the function ids, so the LSG's own ID must be read
            // again before it is parsed.
            if (GetAttributeText(root, "ID", text) && ParseId(text, lsgId))
                CatalogFunctions(file, lsgId, ids, Sanitized(lsgName), model);
            // The import's own loader fills the table of units, so the lint accepts the same
            // identifiers as that loader knows and needs no second list to be kept in step.
            CImportPdService fixed;
            fixed.LoadLcuUnits(root, nullptr);
            for (const auto& use : UnitUses)
                if (GetElementText(use.first, text) && !fixed.Units.count(text))
                    Add("unit-undefined", Severity::Error, file, use.second,
                        "unit '" + text + "' is not one of the dialect's unit identifiers", text, "");
            return;
        }
        // FBlock dialect: units are defined in the file and referenced by UnitRef.
        std::map<std::string, int> defined;
        // The value counts the uses of a unit and starts at 0. With emplace a second definition of
        // the same UnitID leaves the first entry as it is, and nothing is reported for it.
        for (const XmlElement* def : GetElementsByTag(root, "UnitDef"))
            if (GetAttributeText(def, "UnitID", text)) defined.emplace(text, 0);
        for (const XmlElement* fblock : GetElementsByTag(root, "FBlock")) {
            const XmlElement* idElement = nullptr;
            std::string lsgName;
            GetChildElementText(fblock, "FBlockName", lsgName);
            std::vector<uint32_t> ids;
            for (const XmlElement* fct : GetElementsByTag(fblock, "Function")) {
                uint32_t id = 0;
                if (GetChildElementText(fct, "FunctionID", text) && ParseId(text, id)) ids.push_back(id);
            }
            uint32_t lsgId = 0;
            if (FindChildElement(fblock, "FBlockID", idElement) && GetElementText(idElement, text) &&
                ParseId(text, lsgId))
                CatalogFunctions(file, lsgId, ids, Sanitized(lsgName), model);
        }
        for (const auto& use : UnitUses) {
            // A Unit element without a UnitRef refers to no definition, so it is neither an
            // undefined unit nor a use of one.
            if (!GetAttributeText(use.first, "UnitRef", text)) continue;
            auto found = defined.find(text);
            if (found == defined.end())
                Add("unit-undefined", Severity::Error, file, use.second,
                    "unit reference '" + text + "' has no UnitDef in the file", text, "");
            else
                ++found->second;
        }
        for (const auto& unit : defined)
            if (unit.second == 0)
                Add("unit-unused", Severity::Info, file, "", "unit '" + unit.first + "' is defined but never used",
                    unit.first, "");
    }

    // ---- the model ----

    void Duplicates(const std::string& file, const std::string& path, const std::vector<ParamDesc>& params,
                    const char* what) {
        // The names are those of the model, after the import. Two names that differ in the file
        // can thus meet here once they have become the same identifier. Three equal names still
        // give one finding.
        std::map<std::string, int> names;
        for (const ParamDesc& param : params)
            if (++names[param.Info.Name] == 2)
                Add("duplicate-name", Severity::Warning, file, path + "." + param.Info.Name,
                    std::string("two ") + what + " are named '" + param.Info.Name + "'");
    }

    // Flattens records to the parameters that occupy bits; a record itself adds just its name as a
    // prefix, as in "Position.Height". Parameters without a fixed place are left out. Each push to
    // out is paired with one to names, so an index is valid for both.
    static void Leaves(const ParamDesc& param, std::vector<const ParamDesc*>& out, const std::string& prefix,
                       std::vector<std::string>& names) {
        if (param.Info.Type == "record") {
            for (const ParamDesc& field : param.Children) Leaves(field, out, prefix + param.Info.Name + ".", names);
            return;
        }
        if (!param.Placed) return;
        out.push_back(&param);
        names.push_back(prefix + param.Info.Name);
    }

    void Param(const std::string& file, const std::string& path, const ParamDesc& param) {
        const ParamInfo& info = param.Info;
        std::string here = path + "." + info.Name;
        if (info.HasFactor && info.Factor == 0.0)
            Add("factor-zero", Severity::Error, file, here, "the factor is 0: every raw value gives 0");
        if (info.Type == "number" && info.HasRange) {
            // A width of 0 stands for one that is not known and turns the comparison with the
            // type's limits off; the test for an inverted range below does not depend on it.
            uint32_t bits = info.Nibble ? 4 : info.BytesInMsg > 0 ? static_cast<uint32_t>(info.BytesInMsg) * 8 : 0;
            if (bits > 0 && bits <= 64) {
                // The raw limits follow from the width: a signed byte has -128 to 127, an unsigned
                // one 0 to 255. A factor of 0.5 turns the signed limits into -64 to 63.5, which is
                // what the described range is compared with.
                double low = info.Signed ? -std::ldexp(1.0, static_cast<int>(bits) - 1) : 0.0;
                double high = info.Signed ? std::ldexp(1.0, static_cast<int>(bits) - 1) - 1 : std::ldexp(1.0, static_cast<int>(bits)) - 1;
                // A factor of 0 has been reported above. Used here it would shrink the limits to 0
                // and draw a second finding from the same cause, so 1 takes its place.
                double factor = info.HasFactor && info.Factor != 0.0 ? info.Factor : 1.0;
                double a = low * factor, b = high * factor;
                // A negative factor turns the limits round: 0 to 255 with a factor of -1 gives 0
                // and -255, which must be swapped before they serve as lower and upper limit.
                if (a > b) std::swap(a, b);
                // Ranges are often written rounded to fewer decimals than the factor has: a limit
                // within one step of the type's is taken as that limit.
                double slack = std::fabs(factor) * (1 + 1e-9);
                // For an unsigned byte with factor 0.1 the upper limit is 25.5 and the slack about
                // 0.1. A maximum of 25.6 is accepted, the tiny surplus in the slack absorbing
                // rounding errors, and 26 is reported.
                if (info.Minimum < a - slack || info.Maximum > b + slack)
                    Add("range-outside-type", Severity::Warning, file, here,
                        "the range " + Number(info.Minimum) + " .. " + Number(info.Maximum) +
                            " leaves the type's " + Number(a) + " .. " + Number(b));
            }
            if (info.Minimum > info.Maximum)
                Add("range-inverted", Severity::Warning, file, here,
                    "the range's minimum " + Number(info.Minimum) + " is above its maximum " + Number(info.Maximum));
        }
        if (info.Type == "enum") {
            // Sorted on a copy, since the model is const. Both ends of a code range are inclusive,
            // so neighbours overlap as soon as one starts at or below the Max of the one before:
            // 0..5 and 5..7 do, 0..5 and 6 do not.
            std::vector<ValueText> values = info.Values;
            std::sort(values.begin(), values.end(),
                      [](const ValueText& a, const ValueText& b) { return a.Min < b.Min; });
            for (size_t i = 1; i < values.size(); ++i) {
                const ValueText& earlier = values[i - 1];
                if (values[i].Min <= earlier.Max)
                    Add("enum-overlap", Severity::Warning, file, here,
                        "codes " + Range(earlier) + " ('" + earlier.Text + "') and " + Range(values[i]) + " ('" +
                            values[i].Text + "') overlap");
            }
        }
        if (info.Type == "bitfield") {
            // Bits are numbered within the bytes; a nibble's within its byte, so a high nibble has 4 to 7.
            int64_t low = 0, high = info.BytesInMsg > 0 ? info.BytesInMsg * 8 : -1;
            if (info.Nibble) {
                // A placed nibble accepts just the four bits of its half, from 4 for a high one.
                // Without a fixed place it is not known which half it gets, so all eight bits of
                // the byte are accepted.
                low = param.Placed ? param.Bit : 0;
                high = param.Placed ? param.Bit + 4 : 8;
            }
            for (const ValueText& bit : info.Values)
                if (high > 0 && (bit.Min < low || bit.Max >= high))
                    Add("bit-beyond-width", Severity::Error, file, here + (bit.Name.empty() ? "" : "." + bit.Name),
                        "bit " + Range(bit) + " lies outside the field's bits " + std::to_string(low) + " to " +
                            std::to_string(high - 1));
        }
        if (!param.Children.empty()) {
            Duplicates(file, here, param.Children, "fields");
            for (const ParamDesc& child : param.Children) Param(file, here, child);
        }
    }

    static std::string Number(double value) {
        std::string out;
        AppendJsonNumber(out, value);
        return out;
    }

    static std::string Range(const ValueText& value) {
        return value.Min == value.Max ? std::to_string(value.Min)
                                      : std::to_string(value.Min) + ".." + std::to_string(value.Max);
    }

    void Operation(const std::string& file, const std::string& path, const OpDesc& op) {
        Duplicates(file, path, op.Params, "parameters");
        // Positions count from 1 and are expected in ascending order. With parameters at 1 and 4,
        // expected is 2 when 4 comes up, and the finding names positions 2 to 3. A position at or
        // below the expected one is no gap.
        uint32_t expected = 1;
        for (const ParamDesc& param : op.Params) {
            if (param.Info.Position > expected)
                Add("place-gap", Severity::Error, file, path,
                    "no parameter at position " + std::to_string(expected) +
                        (param.Info.Position > expected + 1 ? " to " + std::to_string(param.Info.Position - 1) : "") +
                        ": the payload's places shift");
            expected = param.Info.Position + 1;
        }
        // Bits of the fixed part: each taken once, none left between parameters.
        std::vector<const ParamDesc*> leaves;
        std::vector<std::string> names;
        for (const ParamDesc& param : op.Params) Leaves(param, leaves, "", names);
        // One slot for each bit of the fixed part, holding the index of the leaf that took it, or
        // -1 while it is free. Both the overlap test and the search for unused halves work on this
        // table.
        std::vector<int> owner(static_cast<size_t>(op.FixedBytes) * 8, -1);
        for (size_t i = 0; i < leaves.size(); ++i) {
            const ParamDesc& leaf = *leaves[i];
            for (uint32_t b = 0; b < leaf.Bits; ++b) {
                // A leaf at byte 1 with Bit 4 and four bits claims slots 12 to 15. Slots past the
                // fixed part do not exist, so the loop has to stop there.
                size_t bit = static_cast<size_t>(leaf.Byte) * 8 + leaf.Bit + b;
                if (bit >= owner.size()) break;
                if (owner[bit] >= 0 && owner[bit] != static_cast<int>(i)) {
                    Add("place-overlap", Severity::Error, file, path + "." + names[i],
                        names[i] + " shares byte " + std::to_string(leaf.Byte) + " with " + names[owner[bit]] +
                            " (a whole-byte parameter after a single nibble): the payload does not decode");
                    // One shared bit is enough for a finding. The slots taken earlier keep their
                    // first owner, so a later leaf is compared with that one.
                    break;
                }
                owner[bit] = static_cast<int>(i);
            }
        }
        for (size_t byte = 0; byte < op.FixedBytes; ++byte) {
            bool free = false;
            // One free bit marks the byte, and a byte is reported once however many of its bits
            // are free.
            for (size_t b = 0; b < 8; ++b) free = free || owner[byte * 8 + b] < 0;
            if (free)
                Add("place-gap", Severity::Warning, file, path,
                    "half of byte " + std::to_string(byte) + " is carried by no parameter (a single nibble)");
        }
        for (const ParamDesc& param : op.Params) Param(file, path, param);
    }

    void Model(const Description& model) {
        for (const NetworkDesc& net : model.Networks) {
            // Versions of one LSG share both name and id, so a set of ids is kept for each name:
            // the name is a duplicate only when the set holds more than one id. The map is new for
            // each network, where equal names do not meet.
            std::map<std::string, std::set<uint32_t>> lsgNames;
            for (const LsgDesc& lsg : net.Lsgs) {
                lsgNames[lsg.Name].insert(lsg.Id);
                const std::string& file = lsg.File;
                std::string version = " (version " + VersionText(lsg) + ")";
                if (!lsg.HasCatalog)
                    Add("lsg-no-catalog", Severity::Info, file, lsg.Name,
                        "LSG version " + VersionText(lsg) + " has no catalog: its payloads cannot be decoded");
                // Counted anew for each LSG version, because the same function is expected to
                // return in the next version under the same name.
                std::map<std::string, int> fctNames;
                for (const FunctionDesc& fct : lsg.Functions) {
                    std::string path = FunctionPath(lsg, fct);
                    if (++fctNames[fct.Name] == 2)
                        Add("duplicate-name", Severity::Warning, file, path,
                            "two functions of LSG " + lsg.Name + version + " are named '" + fct.Name + "'");
                    // Restricted to versions that have a catalog; for the others the single
                    // lsg-no-catalog finding already covers all their functions.
                    if (lsg.HasCatalog && !fct.HasCatalog)
                        Add("function-no-catalog", Severity::Warning, file, path,
                            "function " + std::to_string(fct.Id) + version + " is in the configuration, but no catalog describes it");
                    // The model does not keep which catalog described a parameter: the path says where.
                    for (const OpDesc& op : fct.Ops)
                        Operation("", path + "." + (op.Name.empty() ? "Op" + std::to_string(op.OpCode) : op.Name), op);
                }
            }
            for (const auto& name : lsgNames)
                if (name.second.size() > 1)
                    Add("duplicate-name", Severity::Warning, "", name.first,
                        "several LSG ids are named '" + name.first + "'");
        }
    }
};

}  // namespace

const char* SeverityName(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        default: return "info";
    }
}

// The model is read from the database first, as the catalog checks look up LSGs and functions in
// it. An empty Config skips the configuration file, and the model checks run even when no file is
// given at all.
std::vector<Finding> Lint(Database& db, const LintInput& files) {
    Description model = Describe(db);
    Checker checker;
    if (!files.Config.empty()) checker.ReadFile(files.Config, true, model);
    for (const std::string& catalog : files.Catalogs) checker.ReadFile(catalog, false, model);
    checker.Model(model);
    // Findings is a member, not a local variable, so without the move the return would copy the
    // whole vector.
    return std::move(checker.Findings);
}

std::string FindingJson(const Finding& finding) {
    std::string out = "{";
    Json::Str(out, "id", finding.Id);
    Json::Str(out, "severity", SeverityName(finding.Level));
    Json::Str(out, "file", finding.File);
    // A line of 0 means that none is known and is written as null, so the key is there for every
    // finding.
    if (finding.Line) Json::Int(out, "line", finding.Line); else Json::Null(out, "line");
    Json::Str(out, "path", finding.Path);
    Json::Str(out, "message", finding.Message);
    // The two are written together or not at all. An undefined unit has an original but an empty
    // result, and the reader still gets both keys.
    if (!finding.Original.empty() || !finding.Result.empty()) {
        Json::Str(out, "original", finding.Original);
        Json::Str(out, "result", finding.Result);
    }
    Json::Close(out, '}');
    return out;
}

std::string FindingText(const Finding& finding) {
    // Findings from an operation's layout carry no file, so their text starts directly with the
    // severity; otherwise it reads like "a.xml: warning [enum-overlap] path: message".
    std::string out = finding.File.empty() ? "" : finding.File;
    if (finding.Line) out += ":" + std::to_string(finding.Line);
    if (!out.empty()) out += ": ";
    out += std::string(SeverityName(finding.Level)) + " [" + finding.Id + "]";
    if (!finding.Path.empty()) out += " " + finding.Path;
    out += ": " + finding.Message;
    return out;
}

}  // namespace Ext
}  // namespace BapDb
