// The description model: random functions and parameters of every kind, the four showcase functions, and
// the LSG that holds them.
#include "DescriptionModel.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "DescriptionGenerator.h"

namespace BapDb {
namespace Gen {

namespace {

const char* const Nouns[] = {
    "Volume",  "Temperature", "Seat",    "Window",   "Mirror",  "Light",   "Door",       "Fan",
    "Speed",   "Range",       "Battery", "Charge",   "Route",   "Track",   "Station",    "Phone",
    "Contact", "Message",     "Climate", "Display",  "Sensor",  "Camera",  "Wiper",      "Horn",
    "Lock",    "Trunk",       "Roof",    "Heater",   "Pump",    "Valve",   "Tyre",       "Pressure",
    "Fuel",    "Oil",         "Brake",   "Steering", "Lane",    "Parking", "Cruise",     "Media",
    "Clock",   "Calendar",    "Profile", "Sound",    "Ambient", "Compass", "Navigation", "Traffic"};
const char* const Suffixes[] = {"State", "Mode", "Level", "Setting", "Info", "Control", "Value", "Config"};
const char* const Words[] = {
    "Off",    "On",      "Auto",     "Low",    "Medium", "High",     "Left",    "Right",  "Front",
    "Rear",   "Open",    "Closed",   "Init",   "Ready",  "Busy",     "Standby", "Active", "Inactive",
    "Eco",    "Comfort", "Sport",    "Normal", "Manual", "Timer",    "Day",     "Night",  "Up",
    "Down",   "Locked",  "Unlocked", "Valid",  "Cold",   "Warm",     "Hot",     "Slow",   "Fast",
    "Single", "Double",  "Idle",     "Armed",  "Muted",  "Charging", "Full",    "Empty",  "Heating"};
const char* const ParamWords[] = {"Value", "Level",   "Current", "Target",   "Offset",  "Minimum",  "Maximum",
                                  "Count", "Voltage", "Amps",    "Distance", "Time",    "Delay",    "Angle",
                                  "Rate",  "Limit",   "Step",    "Index",    "Reading", "Setpoint", "Gain",
                                  "Total", "Remain",  "Average", "Peak",     "Ratio",   "Duration"};
constexpr uint32_t WordCount = sizeof Words / sizeof Words[0];

template <size_t N>
const char* Pick(Random& rng, const char* const (&list)[N]) {
    return list[rng.Below(N)];
}

// Names unique within one scope (function, record), as hosts address parameters by name.
class NameScope {
  public:
    std::string Make(const std::string& base) {
        std::string name = base;
        for (uint32_t k = 2; !Used.insert(name).second; ++k) name = base + std::to_string(k);
        return name;
    }

  private:
    std::set<std::string> Used;
};

Param MakeNumber(Random& rng, const std::string& name, Basis type) {
    Param p;
    p.Kind = ParamKind::Number;
    p.Name = name;
    p.Type = type;
    p.Scale = rng.Percent(55) ? 0 : rng.Between(1, 5);
    p.Unit = rng.Below(UnitCount);
    return p;
}

Basis RandomByteBasis(Random& rng) {
    static const Basis weighted[] = {UByte, UByte, UByte, UWord, UWord, UWord,
                                     ULong, SByte, SWord, SWord, SLong};
    return weighted[rng.Below(sizeof weighted / sizeof weighted[0])];
}

std::vector<EnumValue> MakeEnumValues(Random& rng, uint32_t maxCode, uint32_t count, bool reserved) {
    std::vector<EnumValue> values;
    uint32_t start = rng.Below(WordCount);
    for (uint32_t k = 0; k < count; ++k) values.push_back({k, k, Words[(start + k) % WordCount]});
    if (reserved && count <= maxCode) values.push_back({count, maxCode, "reserved"});
    return values;
}

Param MakeEnum(Random& rng, const std::string& name, Basis type) {
    Param p;
    p.Kind = ParamKind::Enum;
    p.Name = name;
    p.Type = type;
    uint32_t maxCode = type == UNibble ? 15 : type == UWord ? 65535 : 255;
    uint32_t count = std::min<uint32_t>(rng.Between(2, 12), maxCode + 1);
    p.Values = MakeEnumValues(rng, maxCode, count, rng.Percent(50));
    return p;
}

Param MakeString(Random& rng, const std::string& name) {
    Param p;
    p.Kind = ParamKind::String;
    p.Name = name;
    static const uint32_t sizes[] = {8, 16, 24, 32, 64, 100};
    p.MaxSize = sizes[rng.Below(6)];
    return p;
}

Param MakeBitField(Random& rng, const std::string& name, Basis type, uint32_t described) {
    Param p;
    p.Kind = ParamKind::BitField;
    p.Name = name;
    p.Type = type;
    uint32_t width = type == UNibble ? 4 : Bases[type].Bytes * 8;
    std::vector<uint32_t> bits;
    for (uint32_t b = 0; b < width; ++b) bits.push_back(b);
    for (uint32_t b = width; b > 1; --b) std::swap(bits[b - 1], bits[rng.Below(b)]);
    bits.resize(std::min(described, width));
    std::sort(bits.begin(), bits.end());
    for (uint32_t b : bits) {
        std::string word = Pick(rng, Nouns);
        p.Bits.push_back({b, b, word + " active", word + " inactive"});
    }
    // A range of bits sharing one meaning, as catalogs write "4..5".
    if (p.Bits.size() >= 2 && p.Bits.back().First == width - 1 &&
        p.Bits[p.Bits.size() - 2].First == width - 2) {
        p.Bits[p.Bits.size() - 2].Last = width - 1;
        p.Bits.pop_back();
    }
    return p;
}

// A scalar or string field; nibbles come in pairs so that every parameter starts on a byte.
void AddScalars(Random& rng, NameScope& scope, std::vector<Param>& out, uint32_t count, bool allowString) {
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t pick = rng.Below(100);
        if (pick < 50) {
            out.push_back(MakeNumber(rng, scope.Make(Pick(rng, ParamWords)), RandomByteBasis(rng)));
        } else if (pick < 72) {
            out.push_back(MakeEnum(rng, scope.Make(std::string(Pick(rng, Nouns)) + "State"),
                                   rng.Percent(90) ? UByte : UWord));
        } else if (pick < 82) {
            out.push_back(
                MakeNumber(rng, scope.Make(Pick(rng, ParamWords)), rng.Percent(50) ? UNibble : SNibble));
            if (rng.Percent(50)) {
                out.push_back(MakeEnum(rng, scope.Make(std::string(Pick(rng, Nouns)) + "Mode"), UNibble));
            } else {
                out.push_back(MakeNumber(rng, scope.Make(Pick(rng, ParamWords)), UNibble));
            }
        } else if (pick < 92 || !allowString) {
            out.push_back(MakeBitField(rng, scope.Make(std::string(Pick(rng, Nouns)) + "Flags"), UByte,
                                       rng.Between(3, 8)));
        } else {
            out.push_back(MakeString(rng, scope.Make(std::string(Pick(rng, Nouns)) + "Name")));
            allowString = false;
        }
    }
}

Param MakeArrayHeader(const std::vector<Param>& elementFields) {
    Param h;
    h.Kind = ParamKind::ArrayHeader;
    h.Name = "ArrayHeader";
    Param mode;
    mode.Kind = ParamKind::Number;
    mode.Name = "Mode";
    mode.Type = UNibble;
    Param address;
    address.Kind = ParamKind::Enum;
    address.Name = "RecordAddress";
    address.Type = UNibble;
    // Address 0 transmits every field, address 1 the first one; the rest is reserved.
    std::string all;
    for (const Param& f : elementFields) all += (all.empty() ? "" : ",") + f.Name;
    address.Values.push_back({0, 0, all});
    address.Values.push_back({1, 1, elementFields.front().Name});
    address.Values.push_back({2, 15, "reserved"});
    Param start;
    start.Kind = ParamKind::Number;
    start.Name = "Start";
    start.Type = UByte;
    Param elements = start;
    elements.Name = "Elements";
    h.Fields = {mode, address, start, elements};
    return h;
}

Param MakeArray(const std::string& name, const std::string& elementName, std::vector<Param> fields,
                uint32_t nmax) {
    Param a;
    a.Kind = ParamKind::Array;
    a.Name = name;
    a.ElementName = elementName;
    a.Fields = std::move(fields);
    a.NMax = nmax;
    return a;
}

void BindAll(Function& f, uint8_t ops) {
    for (Param& p : f.Params) p.Ops = ops;
}

// Property functions carry their parameters on Status and HeartbeatStatus, and on Set (SetGet) when the
// host may change them.
void BindProperty(Function& f) {
    uint8_t ops = Op(3) | Op(4);
    if (f.Settable) ops |= Op(0);
    if (f.SetGet) ops |= Op(2);
    BindAll(f, ops);
}

void MakeRandomFunction(Random& rng, Function& f) {
    NameScope scope;
    uint32_t pick = rng.Below(100);
    f.Settable = rng.Percent(60);
    f.SetGet = f.Settable && rng.Percent(25);
    if (pick < 30) {
        AddScalars(rng, scope, f.Params, rng.Between(1, 4), false);
        BindProperty(f);
    } else if (pick < 48) {
        f.Params.push_back(MakeEnum(rng, scope.Make(f.Name), rng.Percent(85) ? UByte : UWord));
        if (rng.Percent(40)) AddScalars(rng, scope, f.Params, 1, false);
        BindProperty(f);
    } else if (pick < 56) {
        f.ByteSequence = true;
        f.Params.push_back(MakeString(rng, scope.Make(f.Name)));
        BindProperty(f);
    } else if (pick < 70) {
        f.Params.push_back(
            MakeBitField(rng, scope.Make(f.Name), rng.Percent(70) ? UByte : UWord, rng.Between(3, 12)));
        if (rng.Percent(30)) AddScalars(rng, scope, f.Params, 1, false);
        BindProperty(f);
    } else if (pick < 82) {
        Param r;
        r.Kind = ParamKind::Record;
        r.Name = scope.Make(f.Name);
        NameScope fields;
        AddScalars(rng, fields, r.Fields, rng.Between(2, 5), true);
        for (const Param& field : r.Fields)
            f.ByteSequence = f.ByteSequence || field.Kind == ParamKind::String;
        f.Params.push_back(r);
        BindProperty(f);
    } else if (pick < 91) {
        f.Class = ClassArray;
        f.ByteSequence = true;
        NameScope fields;
        std::vector<Param> element;
        AddScalars(rng, fields, element, rng.Between(2, 4), true);
        f.Params.push_back(MakeArrayHeader(element));
        f.Params.push_back(MakeArray(scope.Make(f.Name + "List"), "Entry", element, rng.Between(10, 100)));
        f.ArrayElements = rng.Between(1, 8);
        BindAll(f, Op(0) | Op(4));
    } else {
        f.Class = ClassMethod;
        AddScalars(rng, scope, f.Params, rng.Between(1, 2), false);
        BindAll(f, Op(0));
        size_t results = f.Params.size();
        f.Params.push_back(MakeEnum(rng, scope.Make("Result"), UByte));
        if (rng.Percent(50)) AddScalars(rng, scope, f.Params, 1, false);
        for (size_t k = results; k < f.Params.size(); ++k) f.Params[k].Ops = Op(3) | Op(4);
    }
}

// The four payloads every benchmark decodes, on the first four user functions of every LSG.
void MakeShowcaseFunction(uint32_t slot, Function& f) {
    NameScope scope;
    Random rng(slot + 1);
    f.Settable = true;
    switch (slot) {
        case 0: {
            f.Name = "Numbers";
            Param speed = MakeNumber(rng, "Speed", UWord);
            speed.Scale = 1;
            speed.Unit = 1;
            Param temperature = MakeNumber(rng, "Temperature", SWord);
            temperature.Scale = 2;
            temperature.Unit = 2;
            Param odometer = MakeNumber(rng, "Odometer", ULong);
            odometer.Unit = 6;
            Param gear = MakeNumber(rng, "Gear", UNibble);
            Param trim = MakeNumber(rng, "Trim", SNibble);
            Param level = MakeNumber(rng, "Level", UByte);
            f.Params = {speed, temperature, odometer, gear, trim, level};
            break;
        }
        case 1:
            f.Name = "Flags";
            f.Params = {MakeBitField(rng, "Flags", UWord, 16)};
            break;
        case 2:
            f.Name = "Text";
            f.ByteSequence = true;
            f.Params = {MakeString(rng, "Text")};
            f.Params[0].MaxSize = 64;
            break;
        default: {
            f.Name = "List";
            f.Class = ClassArray;
            f.ByteSequence = true;
            Param id = MakeNumber(rng, "Id", UWord);
            id.Scale = 0;
            Param state = MakeEnum(rng, "State", UByte);
            Param value = MakeNumber(rng, "Value", SWord);
            value.Scale = 1;
            value.Unit = 2;
            Param label = MakeString(rng, "Label");
            label.MaxSize = 16;
            std::vector<Param> element = {id, state, value, label};
            f.Params = {MakeArrayHeader(element), MakeArray("List", "Entry", element, 100)};
            f.ArrayElements = CDescriptionGenerator::ShowcaseArrayElements;
            BindAll(f, Op(0) | Op(4));
            return;
        }
    }
    BindProperty(f);
}

// Function ids 16 to 63 first, the way user functions are usually numbered, then 4 to 15.
uint32_t UserFunctionId(uint32_t k) { return k < 48 ? 16 + k : 4 + (k - 48); }

constexpr uint32_t DistinctLsgIds = 224;
constexpr uint32_t FirstLsgId = 0x10;

}  // namespace

Lsg MakeLsg(uint64_t seed, uint32_t index, uint32_t functions) {
    Random rng(Mix(seed, index));
    Lsg l;
    l.Index = index;
    l.Id = FirstLsgId + index % DistinctLsgIds;
    l.Lcu = index % 2 == 1;
    l.FLsg = index % 5 == 4;
    l.Version[0] = 3;
    l.Version[1] = rng.Below(2);
    l.Version[2] = 1 + index / DistinctLsgIds;
    l.Version[3] = rng.Below(10);
    char name[32];
    std::snprintf(name, sizeof name, "%s%03u", Pick(rng, Nouns), index);
    l.Name = name;
    char msg[32];
    std::snprintf(msg, sizeof msg, "BAP_L%03u_Req", index);
    l.ReqMsg = msg;
    std::snprintf(msg, sizeof msg, "BAP_L%03u_Rsp", index);
    l.RspMsg = msg;
    l.ExtId = 64 + index % 192;
    NameScope names;
    for (uint32_t k = 0; k < functions; ++k) {
        Function f;
        f.Id = UserFunctionId(k);
        if (k < 4) {
            MakeShowcaseFunction(k, f);
            names.Make(f.Name);
        } else {
            f.Name = names.Make(std::string(Pick(rng, Nouns)) + Pick(rng, Suffixes));
            MakeRandomFunction(rng, f);
        }
        // The showcase string is long enough to be more than a few bytes.
        f.StatusSample = OpSample(f, 4, Mix(seed, index * 64 + f.Id), f.Name == "Text" && k < 4 ? 24 : 0);
        l.Fcts.push_back(std::move(f));
    }
    std::sort(l.Fcts.begin(), l.Fcts.end(), [](const Function& a, const Function& b) { return a.Id < b.Id; });
    return l;
}

}  // namespace Gen
}  // namespace BapDb
