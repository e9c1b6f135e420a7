// The XML text of the model: the software configuration and the function catalogs in the FBlock and the
// LCU dialect.
#include <cstdio>

#include "DescriptionModel.h"

namespace BapDb {
namespace Gen {

namespace {

// Ten significant digits are enough for every unscaled 32-bit limit, such as 4294967295, and hide
// binary rounding in scaled ones. Larger results switch to exponent notation: 42949672950 prints
// as 4.294967295e+10.
std::string Num(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// The same three elements in both dialects.
std::string Range(const std::string& lo, const std::string& hi, const std::string& step) {
    return "<RangeMin>" + lo + "</RangeMin><RangeMax>" + hi + "</RangeMax><Step>" + step + "</Step>";
}

// A BAP_Config parameter holds its one version number.
std::string VersionRange(uint32_t version) {
    return Range(std::to_string(version), std::to_string(version), "1");
}

// Gives the limits of the raw code, before any scale. A signed byte has span 256 and gives -128 to
// 127, an unsigned nibble has span 16 and gives 0 to 15. Callers multiply both ends by the scale's
// value to get physical limits.
void RawRange(const Param& p, double& lo, double& hi) {
    const BasisInfo& b = Bases[p.Type];
    // Nibble is tested first, so the byte count plays no part for such a type. Any byte count
    // other than 4 or 2 is treated as one byte.
    double span = b.Nibble ? 16.0 : b.Bytes == 4 ? 4294967296.0 : b.Bytes == 2 ? 65536.0 : 256.0;
    lo = b.Signed ? -span / 2 : 0.0;
    hi = b.Signed ? span / 2 - 1 : span - 1;
}

// Collects the document in memory, one indented line at a time. Text goes in unchanged, with no
// escaping, so names and descriptions have to be valid XML content already. Balancing the tags is
// left to the callers.
class Xml {
  public:
    void Line(int depth, const std::string& text) {
        // Two spaces per level. depth must not be negative, since the cast would turn it into a
        // huge count.
        Out.append(static_cast<size_t>(depth) * 2, ' ');
        Out += text;
        Out += '\n';
    }
    std::string Out;
};

// Element name for an op code in the FBlock dialect. The tables are indexed by op, 0 to 7, in the
// same order as those of OpNameFor, so a change of order has to be made in both. An empty string
// marks an op code the class does not have; a parameter must not list it in Ops, or FBlockParam
// would write a tag without a name.
const char* OpTypeTagFor(FctClassCode cls, uint32_t op) {
    static const char* const property[] = {
        "PCmdSet",       "PCmdGet",          "PCmdSetGet", "PReportHeartbeatStatus",
        "PReportStatus", "PReportStatusAck", "PCmdAck",    "PReportError"};
    static const char* const array[] = {"PCmdSetArray",
                                        "PCmdGetArray",
                                        "PCmdSetGetArray",
                                        "PReportChangedArray",
                                        "PReportStatusArray",
                                        "",
                                        "",
                                        "PReportError"};
    static const char* const method[] = {
        "MCmdStart", "MCmdAbort", "MCmdStartResult", "MReportProcessing", "MReportResult",
        "",          "",          "MReportError"};
    return cls == ClassArray ? array[op] : cls == ClassMethod ? method[op] : property[op];
}

// FBlock type element of a parameter (the content of ...ParamType, TRecordFieldType or TArrayElementType).
void FBlockType(Xml& x, int d, const Param& p) {
    switch (p.Kind) {
        case ParamKind::Number: {
            double lo, hi;
            RawRange(p, lo, hi);
            const ScaleInfo& s = Scales[p.Scale];
            x.Line(d, "<TNumber>");
            x.Line(d + 1, std::string("<BasisDataType><") + Bases[p.Type].FBlockTag + "/></BasisDataType>");
            x.Line(d + 1, "<Exponent>" + std::to_string(s.Exponent) + "</Exponent>");
            // The limits are physical values, the step an integer beside the separate Exponent.
            // With a scale value of 0.5, an unsigned byte runs from 0 to 127.5.
            x.Line(d + 1, Range(Num(lo * s.Value), Num(hi * s.Value), std::to_string(s.Step)));
            x.Line(d + 1, std::string("<Unit UnitRef=\"") + Units[p.Unit].Ref + "\"/>");
            x.Line(d, "</TNumber>");
            break;
        }
        case ParamKind::Enum:
            x.Line(d, "<TEnum>");
            x.Line(d + 1, std::string("<BasisDataType><") + Bases[p.Type].FBlockTag + "/></BasisDataType>");
            for (const EnumValue& v : p.Values) {
                // A single code is written in decimal. A range has a decimal start and a
                // hexadecimal end: 6 to 255 becomes "6..0xFF". LcuParam uses the same form.
                std::string code =
                    v.Min == v.Max ? std::to_string(v.Min) : std::to_string(v.Min) + ".." + Hex(v.Max);
                x.Line(d + 1, "<TEnumValue Code=\"" + code + "\">" + v.Text + "</TEnumValue>");
            }
            x.Line(d, "</TEnum>");
            break;
        case ParamKind::String:
            x.Line(d, "<TString MaxSize=\"" + std::to_string(p.MaxSize) + "\"/>");
            break;
        case ParamKind::BitField:
            x.Line(d, "<TBitField>");
            x.Line(d + 1, std::string("<BasisDataType><") + Bases[p.Type].FBlockTag + "/></BasisDataType>");
            for (const Bit& b : p.Bits) {
                // Unlike enum ranges, both ends are decimal: bits 4 to 7 give "4..7".
                std::string pos = b.First == b.Last ? std::to_string(b.First)
                                                    : std::to_string(b.First) + ".." + std::to_string(b.Last);
                x.Line(d + 1, "<TBoolField BitPos=\"" + pos + "\"><BitTrueDesc>" + b.True +
                                  "</BitTrueDesc><BitFalseDesc>" + b.False + "</BitFalseDesc></TBoolField>");
            }
            x.Line(d, "</TBitField>");
            break;
        case ParamKind::Record:
        // An array header is an ordinary record in this dialect; only LcuParam marks it with a
        // Type attribute.
        case ParamKind::ArrayHeader:
            x.Line(d, "<TRecord>");
            for (const Param& f : p.Fields) {
                x.Line(d + 1, "<TRecordField>");
                x.Line(d + 2, "<TRecordFieldName>" + f.Name + "</TRecordFieldName>");
                x.Line(d + 2, "<TRecordFieldType>");
                // Fields may be records or arrays themselves, so the type is written by recursion,
                // three levels deeper to sit inside TRecordFieldType.
                FBlockType(x, d + 3, f);
                x.Line(d + 2, "</TRecordFieldType>");
                x.Line(d + 1, "</TRecordField>");
            }
            x.Line(d, "</TRecord>");
            break;
        case ParamKind::Array: {
            x.Line(d, "<TArray NMax=\"" + std::to_string(p.NMax) + "\">");
            x.Line(d + 1, "<TArrayName>" + p.ElementName + "</TArrayName>");
            x.Line(d + 1, "<TArrayElementType>");
            // The element type is written as a record, but the model keeps the fields directly on
            // the array. A temporary record parameter holding a copy of them lets the Record case
            // do the work. Its name is not needed, as that case prints only field names.
            Param element;
            element.Kind = ParamKind::Record;
            element.Fields = p.Fields;
            FBlockType(x, d + 2, element);
            x.Line(d + 1, "</TArrayElementType>");
            x.Line(d, "</TArray>");
            break;
        }
    }
}

// Writes one parameter with its type and, for each op code that carries it, its place in that op
// code's payload. positions holds the running counts up to and including this parameter, so the
// caller has to update them before the call.
void FBlockParam(Xml& x, int d, const Function& f, const Param& p, const std::vector<uint32_t>& positions) {
    // The prefix appears in four element names below and has to agree with the class tags
    // FBlockCatalog puts around them: PArray, MUnclassified or PUnclassified.
    const char* prefix = f.Class == ClassArray ? "PA" : f.Class == ClassMethod ? "MU" : "PU";
    x.Line(d, std::string("<") + prefix + "Param>");
    x.Line(d + 1, "<ParamName>" + p.Name + "</ParamName>");
    x.Line(d + 1, std::string("<") + prefix + "ParamType>");
    FBlockType(x, d + 2, p);
    x.Line(d + 1, std::string("</") + prefix + "ParamType>");
    x.Line(d + 1, std::string("<") + prefix + "ParamOPType>");
    for (uint32_t op = 0; op < 8; ++op) {
        // The count of a skipped op code belongs to an earlier parameter, or is still 0, and must
        // not be printed here.
        if (!(p.Ops & Op(op))) continue;
        std::string tag = OpTypeTagFor(f.Class, op);
        x.Line(d + 2,
               "<" + tag + "><ParamPos>" + std::to_string(positions[op]) + "</ParamPos></" + tag + ">");
    }
    x.Line(d + 1, std::string("</") + prefix + "ParamOPType>");
    x.Line(d, std::string("</") + prefix + "Param>");
}

// LCU form of a parameter. f is the owning function for a top-level parameter and null for a field
// inside a record or array, because op codes are listed on the top level only.
void LcuParam(Xml& x, int d, const Function* f, const Param& p) {
    // Each case opens a Parameter element and leaves it open. The op codes and the closing tag
    // come after the switch, so a new kind has to open the element in the same way.
    switch (p.Kind) {
        case ParamKind::Number: {
            double lo, hi;
            RawRange(p, lo, hi);
            const ScaleInfo& s = Scales[p.Scale];
            x.Line(d, "<Parameter xsi:type=\"NumberPAR\" Name=\"" + p.Name + "\">");
            // The limits match those of FBlockType, but the step is the scale's Factor, written
            // directly instead of being split into step and exponent.
            x.Line(d + 1, Range(Num(lo * s.Value), Num(hi * s.Value), s.Factor));
            x.Line(d + 1, std::string("<BaseDataType>") + Bases[p.Type].LcuType + "</BaseDataType><Unit>" +
                              Units[p.Unit].LcuId + "</Unit>");
            break;
        }
        case ParamKind::Enum:
            x.Line(d, "<Parameter xsi:type=\"EnumPAR\" Name=\"" + p.Name + "\">");
            x.Line(d + 1, std::string("<BaseDataType>") + Bases[p.Type].LcuType + "</BaseDataType>");
            for (const EnumValue& v : p.Values) {
                std::string code =
                    v.Min == v.Max ? std::to_string(v.Min) : std::to_string(v.Min) + ".." + Hex(v.Max);
                x.Line(d + 1, "<EnumValue Code=\"" + code + "\">" + v.Text + "</EnumValue>");
            }
            break;
        case ParamKind::String:
            x.Line(d, "<Parameter xsi:type=\"StringPAR\" Name=\"" + p.Name + "\">");
            x.Line(d + 1, "<Length>" + std::to_string(p.MaxSize) + "</Length>");
            break;
        case ParamKind::BitField:
            x.Line(d, "<Parameter xsi:type=\"BitfieldPAR\" Name=\"" + p.Name + "\">");
            x.Line(d + 1, std::string("<BaseDataType>") + Bases[p.Type].LcuType + "</BaseDataType>");
            for (const Bit& b : p.Bits) {
                std::string pos = b.First == b.Last ? std::to_string(b.First)
                                                    : std::to_string(b.First) + ".." + std::to_string(b.Last);
                x.Line(d + 1, "<Boolfield BitPosition=\"" + pos + "\"><TrueDescription>" + b.True +
                                  "</TrueDescription><FalseDescription>" + b.False +
                                  "</FalseDescription></Boolfield>");
            }
            break;
        case ParamKind::Record:
            x.Line(d, "<Parameter xsi:type=\"RecordPAR\" Name=\"" + p.Name + "\">");
            for (const Param& field : p.Fields) LcuParam(x, d + 1, nullptr, field);
            break;
        case ParamKind::ArrayHeader:
            x.Line(d, "<Parameter xsi:type=\"RecordPAR\" Name=\"" + p.Name + "\" Type=\"ArrayHeader\">");
            for (const Param& field : p.Fields) LcuParam(x, d + 1, nullptr, field);
            break;
        case ParamKind::Array:
            x.Line(d, "<Parameter xsi:type=\"RecordPAR\" Name=\"" + p.Name + "\" Type=\"ArrayData\">");
            x.Line(d + 1, "<Count>" + std::to_string(p.NMax) + "</Count>");
            // The fields follow Count directly, without the element record that FBlockType puts
            // between array and fields.
            for (const Param& field : p.Fields) LcuParam(x, d + 1, nullptr, field);
            break;
    }
    if (f) {
        for (uint32_t op = 0; op < 8; ++op) {
            // Op(op) is the mask for one op code; a parameter carried by several gets one OpCode
            // element for each, in ascending order.
            if (p.Ops & Op(op))
                x.Line(d + 1, std::string("<OpCode>") + OpNameFor(f->Class, op) + "</OpCode>");
        }
    }
    x.Line(d, "</Parameter>");
}

// A function class as the software configuration and the LCU catalogs name it, by FctClassCode.
const char* const ClassNames[] = {"Property", "Array", "Method", "Cache"};

// Indexed like Lsg::Version. Both catalogs pair name k with Version[k], and SwConfig writes the
// same four entries as PVMajor, PVMinor, DFMajor and DFMinor, so the order has to stay the same in
// all three.
const char* const VersionNames[] = {"BAP_Version_major", "BAP_Version_minor", "LSG_Version_major",
                                    "LSG_Version_minor"};

// Writes one Fct entry: its class element holding an RX line for requests and a TX line for
// answers. rx and tx are op code names joined by hyphens and are written as given. cls indexes
// ClassNames, which supplies the element name, so GetAll appears inside a Cache element.
void SwConfigFunction(Xml& x, const Lsg& lsg, uint32_t id, const std::string& name, FctClassCode cls,
                      bool byteSequence, const std::string& rx, const std::string& tx) {
    const char* dataType = byteSequence ? "byteSequence" : "fixed";
    // Only the TX side changes its interface with byteSequence. The RX line below names the
    // unsegmented interface in both cases, even when its dataType is byteSequence.
    std::string txInterface =
        byteSequence ? "<CanSegInterface canMessage=\"" + lsg.RspMsg + "\" interTelegramTime=\"5\"/>"
                     : "<CanNoneSegInterface canMessage=\"" + lsg.RspMsg + "\"/>";
    x.Line(3, "<Fct id=\"" + std::to_string(id) + "\" name=\"" + name + "\">");
    x.Line(4, std::string("<") + ClassNames[cls] + ">");
    x.Line(5, std::string("<RX dataType=\"") + dataType + "\" opCode=\"" + rx +
                  "\"><CanNoneSegInterface canMessage=\"" + lsg.ReqMsg + "\"/></RX>");
    x.Line(5,
           std::string("<TX dataType=\"") + dataType + "\" opCode=\"" + tx + "\">" + txInterface + "</TX>");
    x.Line(4, std::string("</") + ClassNames[cls] + ">");
    x.Line(3, "</Fct>");
}

}  // namespace

// At least two upper-case digits, more when needed: 5 gives 0x05 and 4660 gives 0x1234. The
// longest result, 0x and eight digits, fits the buffer.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", v);
    return text;
}

// Name of an op code in the LCU dialect. op indexes the tables unchecked and has to be 0 to 7.
// Classes other than array and method, the cache included, use the property names. An empty string
// means the class lacks that op code.
const char* OpNameFor(FctClassCode cls, uint32_t op) {
    static const char* const property[] = {"Set",    "Get",       "SetGet", "HeartbeatStatus",
                                           "Status", "StatusAck", "Ack",    "Error"};
    static const char* const array[] = {"SetArray", "GetArray", "SetGetArray", "ChangedArray", "StatusArray",
                                        "",         "",         "Error"};
    static const char* const method[] = {"Start", "Abort", "StartResult", "Processing", "Result",
                                         "",      "",      "Error"};
    return cls == ClassArray ? array[op] : cls == ClassMethod ? method[op] : property[op];
}

// Builds the catalog in the order units, functions 1 to 3, then the functions of the model. The
// first three are not in lsg.Fcts and are written by hand, so a change to them has to be repeated
// in LcuCatalog and SwConfig.
std::string FBlockCatalog(const Lsg& lsg) {
    Xml x;
    x.Line(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    x.Line(0, "<!-- Generated function catalog (FBlock dialect) of " + lsg.Name + " -->");
    x.Line(0, "<FunctionCatalog>");
    x.Line(1, "<Definition>");
    // The whole unit table is written, whether or not this LSG uses each entry, so that the
    // UnitRef of a number parameter finds its definition.
    for (const UnitInfo& u : Units) {
        x.Line(2, std::string("<UnitDef UnitID=\"") + u.Ref + "\"><UnitDefName>" + u.Name +
                      "</UnitDefName></UnitDef>");
    }
    x.Line(1, "</Definition>");
    x.Line(1, "<FBlock>");
    x.Line(2, "<FBlockID>" + Hex(lsg.Id) + "</FBlockID>");
    x.Line(2, "<FBlockName>" + lsg.Name + "</FBlockName>");
    x.Line(2, "<Function><FunctionID>1</FunctionID></Function>");
    x.Line(2, "<Function>");
    x.Line(3, "<FunctionID>2</FunctionID>");
    x.Line(3, "<FunctionName>BAP_Config</FunctionName>");
    x.Line(3, "<FunctionClass><Property><PUnclassified>");
    // BAP_Config has four one-byte numbers, all carried by Status alone, so their positions are
    // simply 1 to 4. Minimum and maximum are both the version number.
    for (uint32_t k = 0; k < 4; ++k) {
        x.Line(4, "<PUParam>");
        x.Line(5, std::string("<ParamName>") + VersionNames[k] + "</ParamName>");
        // PUParamType and TNumber are opened here and closed on the next line, so the two lines
        // have to be changed together.
        x.Line(5, "<PUParamType><TNumber><BasisDataType><TUByte/></BasisDataType><Exponent>0</Exponent>");
        x.Line(6, VersionRange(lsg.Version[k]) + "<Unit UnitRef=\"U_NONE\"/></TNumber></PUParamType>");
        x.Line(5, "<PUParamOPType><PReportStatus><ParamPos>" + std::to_string(k + 1) +
                      "</ParamPos></PReportStatus></PUParamOPType>");
        x.Line(4, "</PUParam>");
    }
    x.Line(3, "</PUnclassified></Property></FunctionClass>");
    x.Line(2, "</Function>");
    x.Line(2, "<Function><FunctionID>3</FunctionID></Function>");
    for (const Function& f : lsg.Fcts) {
        x.Line(2, "<Function>");
        x.Line(3, "<FunctionID>" + std::to_string(f.Id) + "</FunctionID>");
        x.Line(3, "<FunctionName>" + f.Name + "</FunctionName>");
        // This dialect has no class element for arrays: they are a Property with PArray inside it.
        const char* classTag = f.Class == ClassMethod ? "Method" : "Property";
        const char* subTag = f.Class == ClassArray    ? "PArray"
                             : f.Class == ClassMethod ? "MUnclassified"
                                                      : "PUnclassified";
        x.Line(3, std::string("<FunctionClass><") + classTag + "><" + subTag + ">");
        // One counter per op code, starting afresh for each function, since a parameter's position
        // depends on which earlier ones the same op code carries.
        std::vector<uint32_t> positions(8, 0);
        for (const Param& p : f.Params) {
            // Counting comes before the call, which makes positions start at 1. If the first
            // parameter has op codes 0 and 4 and the second only 4, the second gets position 2
            // under op code 4.
            for (uint32_t op = 0; op < 8; ++op) positions[op] += (p.Ops & Op(op)) ? 1 : 0;
            FBlockParam(x, 4, f, p, positions);
        }
        x.Line(3, std::string("</") + subTag + "></" + classTag + "></FunctionClass>");
        x.Line(2, "</Function>");
    }
    x.Line(1, "</FBlock>");
    x.Line(0, "</FunctionCatalog>");
    return x.Out;
}

// Holds the same functions as FBlockCatalog, but with id, name and class as attributes. There is
// no unit section: each number names its unit by LcuId.
std::string LcuCatalog(const Lsg& lsg) {
    Xml x;
    x.Line(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    x.Line(0, "<!-- Generated function catalog (LCU dialect) of " + lsg.Name + " -->");
    // The xsi prefix has to be declared on the root, because every Parameter below uses xsi:type;
    // a namespace-aware parser would reject an undeclared prefix.
    x.Line(0, "<LCU ID=\"" + Hex(lsg.Id) + "\" Name=\"" + lsg.Name +
                  "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");
    x.Line(1, "<Function ID=\"1\" Name=\"GetAll\" Type=\"Cache\"/>");
    x.Line(1, "<Function ID=\"2\" Name=\"BAP_Config\" Type=\"Property\">");
    for (uint32_t k = 0; k < 4; ++k) {
        x.Line(2, std::string("<Parameter xsi:type=\"NumberPAR\" Name=\"") + VersionNames[k] + "\">");
        x.Line(3, VersionRange(lsg.Version[k]) + "<BaseDataType>Byte</BaseDataType>");
        x.Line(3, "<OpCode>Status</OpCode>");
        x.Line(2, "</Parameter>");
    }
    x.Line(1, "</Function>");
    x.Line(1, "<Function ID=\"3\" Name=\"FunctionList\" Type=\"Property\"/>");
    for (const Function& f : lsg.Fcts) {
        x.Line(1, "<Function ID=\"" + std::to_string(f.Id) + "\" Name=\"" + f.Name + "\" Type=\"" +
                      ClassNames[f.Class] + "\">");
        for (const Param& p : f.Params) LcuParam(x, 2, &f, p);
        x.Line(1, "</Function>");
    }
    x.Line(0, "</LCU>");
    return x.Out;
}

// Makes two passes over the LSGs, so that all CAN messages stand before the first LSG that refers
// to them by name.
std::string SwConfig(const std::vector<Lsg>& lsgs) {
    Xml x;
    x.Line(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    x.Line(0, "<!-- Generated software configuration: " + std::to_string(lsgs.size()) + " LSG versions -->");
    x.Line(0, "<Config>");
    for (const Lsg& l : lsgs) {
        // The message entries carry ExtId, while the LSG element further down carries Id. RX is
        // the request message and TX the response, so directions are those of the side that
        // answers.
        x.Line(1, "<CanRxMessage id=\"" + l.ReqMsg + "\" LsgId=\"" + Hex(l.ExtId) + "\"/>");
        x.Line(1, "<CanTxMessage id=\"" + l.RspMsg + "\" LsgId=\"" + Hex(l.ExtId) + "\"/>");
    }
    for (const Lsg& l : lsgs) {
        const char* group = l.FLsg ? "FLsg" : "ALsg";
        x.Line(1, std::string("<") + group + " id=\"" + Hex(l.Id) + "\" name=\"" + l.Name + "\">");
        x.Line(2, "<LsgConfig>");
        x.Line(3, "<BapConfig PVMajor=\"" + std::to_string(l.Version[0]) + "\" PVMinor=\"" +
                      std::to_string(l.Version[1]) + "\" DFMajor=\"" + std::to_string(l.Version[2]) +
                      "\" DFMinor=\"" + std::to_string(l.Version[3]) + "\"/>");
        // The three functions every LSG has are written as fixed, with the unsegmented interface
        // in both directions.
        SwConfigFunction(x, l, 1, "GetAll", ClassCache, false, "GetAll", "StatusAll-Error");
        SwConfigFunction(x, l, 2, "BAP_Config", ClassProperty, false, "Get", "Status-Error");
        SwConfigFunction(x, l, 3, "FunctionList", ClassProperty, false, "Get", "Status-Error");
        for (const Function& f : l.Fcts) {
            switch (f.Class) {
                case ClassArray:
                    SwConfigFunction(x, l, f.Id, f.Name, f.Class, f.ByteSequence, "GetArray-SetArray",
                                     "StatusArray-Error");
                    break;
                case ClassMethod:
                    SwConfigFunction(x, l, f.Id, f.Name, f.Class, f.ByteSequence, "Start-AbortResult",
                                     "Processing-Result-Error");
                    break;
                // SetGet is tested before Settable, so a function with both flags gets
                // "Set-Get-SetGet". One with neither can only be read.
                default:
                    SwConfigFunction(x, l, f.Id, f.Name, f.Class, f.ByteSequence,
                                     f.SetGet     ? "Set-Get-SetGet"
                                     : f.Settable ? "Set-Get"
                                                  : "Get",
                                     "Status-Error");
                    break;
            }
        }
        x.Line(2, "</LsgConfig>");
        x.Line(1, std::string("</") + group + ">");
    }
    x.Line(0, "</Config>");
    return x.Out;
}

}  // namespace Gen
}  // namespace BapDb
