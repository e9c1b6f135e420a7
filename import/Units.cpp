// Unit names of one catalog file.
#include "import/Units.h"

#include <cstddef>
#include <new>

#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"

namespace BapDb {

namespace {

// Every unit report names the element, not a node: units belong to no node of the tree.
constexpr const char* UnitsLocation = "Definition";
// Counted in bytes after KeepPrintable has run; a name of exactly 20 passes unchanged.
constexpr size_t MaxUnitNameChars = 20;

struct LcuUnit {
    const char* Identifier;
    const char* Name;
};

// Entries with an empty name are still known units: GetUnitName finds them and gives "", even when
// the caller asks for the reference as a fallback.
const LcuUnit LcuUnits[] = {
    {"unit_none", ""},
    {"unit_cm", "cm"},
    {"unit_m", "m"},
    {"unit_km", "km"},
    {"unit_mls", "mls"},
    {"unit_us", "us"},
    {"unit_ms", "ms"},
    {"unit_s", "s"},
    {"unit_min", "min"},
    {"unit_h", "h"},
    {"unit_d", "d"},
    {"unit_mon", "mon"},
    {"unit_a", "a"},
    {"unit_1_min", "1/min"},
    {"unit_Hz", "Hz"},
    {"unit_kHz", "kHz"},
    {"unit_MHz", "MHz"},
    {"unit_l_100km", "1/100km"},
    {"unit_mls_gal", "mls/gal"},
    {"unit_km_l", "km/l"},
    {"unit_km_h", "km/h"},
    {"unit_mls_h", "mls/h"},
    {"unit_C", "C"},
    {"unit_F", "F"},
    {"unit_dB", "dB"},
    {"unit_mV", "mV"},
    {"unit_V", "V"},
    {"unit_mA", "mA"},
    {"unit_A", "A"},
    {"unit_bar", "bar"},
    {"unit_const", ""},
    {"unit_not_defined", ""},
    {"InvalidUnit", ""},
};

}  // namespace

// Adds to Units without clearing it, so entries from an earlier call stay unless the same
// identifier comes again. A faulty unit is reported and skipped; the rest are still read.
void CUnitTable::ImportFBlockUnits(const XmlElement* root, DiagnosticContext* log) {
    try {
        const XmlElement* definition = nullptr;
        // Only direct children of root are searched; a null root also ends here with report 61.
        if (!FindChildElement(root, "Definition", definition)) {
            ReportError(log, 61, FormatText(MsgChildElementMissing, "Definition"), UnitsLocation);
            return;
        }
        // Takes UnitDef elements at any depth below Definition, in document order.
        for (const XmlElement* unitDef : GetElementsByTag(definition, "UnitDef")) {
            std::string name;
            // Checked before the identifier, so a unit lacking both gets report 57 only. An
            // element that is present but empty passes, with an empty name.
            if (!GetChildElementText(unitDef, "UnitDefName", name)) {
                ReportError(log, 57, FormatText(MsgElementMissing, "UnitDefName"), UnitsLocation);
                continue;
            }
            KeepPrintable(name);
            // The identifier is still entered, so a lookup gives "" and not the reference.
            if (NamesEqual(name, "not defined", false)) {
                name.clear();
            } else if (name.size() > MaxUnitNameChars) {
                name.resize(MaxUnitNameChars);
            }
            std::string id;
            if (!GetAttributeText(unitDef, "UnitID", id)) {
                ReportError(log, 58, FormatText(MsgAttributeMissing, "UnitID"), UnitsLocation);
                continue;
            }
            // For a repeated identifier the last definition wins.
            Units[id] = name;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the units read so far stay, the catalog import goes on.
    }
}

void CUnitTable::LoadLcuUnits(const XmlElement*, DiagnosticContext*) {
    try {
        for (const LcuUnit& unit : LcuUnits) Units[unit.Identifier] = unit.Name;
    } catch (const std::bad_alloc&) {
        // Out of memory: the units entered so far stay.
    }
}

std::string CUnitTable::GetUnitName(const std::string& reference, bool useReferenceWhenUnknown) const {
    auto it = Units.find(reference);
    // The flag plays no part once the key is found: "unit_const" from the LCU table gives ""
    // either way, while an unknown "unit_x" gives "unit_x" or "".
    if (it != Units.end()) return it->second;
    return useReferenceWhenUnknown ? reference : std::string();
}

}  // namespace BapDb
