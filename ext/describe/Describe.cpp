// The model of a loaded description and its JSON export.
#include "bapdb-ext/Describe.h"

#include <algorithm>
#include <cstdio>

#include "../Browse.h"
#include "DescribeSupport.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/NameMatch.h"
#include "db/DbFct.h"
#include "db/DbFctIF.h"
#include "db/DbLsg.h"
#include "db/DbNetwork.h"
#include "manager/Network.h"

namespace BapDb {
namespace Ext {

using namespace Json;

namespace {

// Where the decoder's cursor is while the fixed part of a payload is laid out. The decoder reads a
// nibble's high half first and moves on after the low half; a whole-byte parameter that follows a lone
// high nibble is placed on that byte, so the overlap shows (the decoder refuses it).
struct Cursor {
    // Byte that the next parameter starts on. While HighTaken is set, this byte is already half
    // used.
    uint32_t Pos = 0;
    // Set after a lone high nibble; the low half of byte Pos is then still free.
    bool HighTaken = false;
    // Cleared at the first parameter of variable size and not set again, so Pos and HighTaken stay
    // at the end of the fixed part from then on.
    bool Fixed = true;
};

// A negative BytesInMsg means the message gives no size. The listed types are refused even with a
// size, because they do not count as one plain field. Place handles "record" before it asks here,
// since a record can still be fixed through its fields.
bool HasFixedSize(const ParamInfo& info) {
    return info.BytesInMsg >= 0 && info.Type != "array" && info.Type != "record" &&
           info.Type != "statusall" && info.Type != "arrayindex" && info.Type != "string";
}

// Turns the tree of ParamInfo into a tree of ParamDesc by calling itself for the children. The
// result is unplaced; Place fills in the position afterwards.
ParamDesc Convert(ParamInfo info) {
    ParamDesc desc;
    // The children are taken out before info is moved into desc.Info. They end up only in
    // desc.Children, and desc.Info.Children stays empty, so code that walks the tree must use the
    // former.
    std::vector<ParamInfo> children = std::move(info.Children);
    info.Children.clear();
    desc.Info = std::move(info);
    for (ParamInfo& child : children) desc.Children.push_back(Convert(std::move(child)));
    return desc;
}

// Gives param its byte, bit and width at the cursor and moves the cursor past it. Parameters must
// come in wire order, since a position is the sum of what was placed before. For two nibbles and a
// two-byte number the results are byte 0 bit 4 width 4, byte 0 bit 0 width 4, and byte 1 bit 0
// width 16, leaving Pos at 3.
void Place(ParamDesc& param, Cursor& cursor) {
    // Behind a parameter of variable size no position is known in advance, so the rest stays
    // unplaced.
    if (!cursor.Fixed) return;
    const ParamInfo& info = param.Info;
    if (info.Type == "record") {
        uint32_t start = cursor.Pos;
        uint32_t startBit = cursor.HighTaken ? 0 : 8;
        // The fields advance the same cursor as the parameters around the record. If one of them
        // is variable, the fields before it keep their places, but the record and whatever follows
        // get none.
        for (ParamDesc& field : param.Children) Place(field, cursor);
        if (cursor.Fixed && !param.Children.empty()) {
            param.Placed = true;
            // A record has no bytes of its own, so it starts where its first field starts. An
            // empty record stays unplaced and leaves the cursor alone.
            param.Byte = param.Children.front().Byte;
            param.Bit = param.Children.front().Bit;
            // The end is counted in bits so that a record closing on a lone high nibble counts
            // only that half: Pos 2 with HighTaken gives 20.
            uint32_t endBits = cursor.Pos * 8 + (cursor.HighTaken ? 4 : 0);
            uint32_t startBits = start * 8 + (8 - startBit);
            param.Bits = endBits > startBits ? endBits - startBits : 0;
        }
        return;
    }
    if (!HasFixedSize(info)) {
        cursor.Fixed = false;
        return;
    }
    param.Placed = true;
    param.Byte = cursor.Pos;
    if (info.Nibble) {
        param.Bits = 4;
        // The first nibble takes bits 4 to 7 and leaves Pos alone; the second takes bits 0 to 3
        // and completes the byte, so only then does Pos advance.
        if (!cursor.HighTaken) {
            param.Bit = 4;
            cursor.HighTaken = true;
        } else {
            param.Bit = 0;
            cursor.HighTaken = false;
            ++cursor.Pos;
        }
        return;
    }
    param.Bit = 0;
    param.Bits = static_cast<uint32_t>(info.BytesInMsg) * 8;
    // A whole-byte parameter uses up the pending nibble's byte. After a nibble in byte 0, a
    // one-byte parameter is placed at byte 0 with width 8, and Pos becomes 1.
    cursor.HighTaken = false;
    cursor.Pos += static_cast<uint32_t>(info.BytesInMsg);
}

// OpCodes is a bit mask in which bit n stands for OpCode n, so 0x16 gives 1, 2 and 4. For the
// messages only the keys of the map are kept.
InterfaceDesc DescribeInterface(const CDbFctIF& fctIF, const char* direction) {
    InterfaceDesc desc;
    desc.Direction = direction;
    for (uint32_t op = 0; op < 8; ++op)
        if ((fctIF.OpCodes >> op) & 1) desc.OpCodes.push_back(op);
    for (const auto& message : fctIF.Messages) desc.Messages.push_back(message.first);
    desc.ByteSequence = fctIF.ByteSequence;
    desc.InterTelegramTime = fctIF.InterTelegramTime;
    return desc;
}

// Builds the exportable form of one function. DescribeFct supplies the operations and parameters,
// the receive and transmit interfaces come from fct itself, and the byte layout is worked out
// here.
FunctionDesc DescribeFunction(CDbFct& fct) {
    FctInfo info = DescribeFct(fct, true);
    FunctionDesc desc;
    desc.Id = info.Id;
    desc.Name = info.Name;
    desc.Class = info.Class;
    desc.HasCatalog = info.HasCatalog;
    // Either interface may be absent. Rx comes before tx, and the diff relies on this order
    // because it compares the interfaces as one joined text.
    if (fct.GetRx()) desc.Interfaces.push_back(DescribeInterface(*fct.GetRx(), "rx"));
    if (fct.GetTx()) desc.Interfaces.push_back(DescribeInterface(*fct.GetTx(), "tx"));
    for (OpInfo& opInfo : info.Ops) {
        OpDesc op;
        op.OpCode = opInfo.OpCode;
        op.Name = opInfo.Name;
        CDbFctIF* carrier = fct.GetFctIFByOpCode(op.OpCode);
        // Without a carrier the direction stays empty, which ExportJson writes as null.
        if (carrier) op.Direction = carrier == fct.GetRx() ? "rx" : "tx";
        // A fresh cursor for each operation, because every payload starts at byte 0.
        Cursor cursor;
        for (ParamInfo& paramInfo : opInfo.Params) {
            op.Params.push_back(Convert(std::move(paramInfo)));
            // Placed straight after the push, since a later push_back may move the elements and
            // make this reference invalid.
            Place(op.Params.back(), cursor);
        }
        op.FixedSize = cursor.Fixed;
        // A lone high nibble still takes a whole byte. For a variable payload this is the size of
        // the part in front of the first variable parameter: two bytes, a nibble and a string give
        // 3, with FixedSize false.
        op.FixedBytes = cursor.Pos + (cursor.HighTaken ? 1 : 0);
        desc.Ops.push_back(std::move(op));
    }
    return desc;
}

// Writes one parameter as an object without a comma behind it; the caller adds that. Optional
// values are written as null, so the common keys are present for each type, while "values",
// "bitNames", "fields" and "element" appear only for the type they belong to.
void AppendParam(std::string& out, const ParamDesc& param) {
    const ParamInfo& info = param.Info;
    out += '{';
    Str(out, "name", info.Name);
    Str(out, "type", info.Type);
    Int(out, "position", info.Position);
    if (info.BytesInMsg >= 0) Int(out, "bytes", info.BytesInMsg); else Null(out, "bytes");
    if (info.BitWidth >= 0) Int(out, "bitWidth", info.BitWidth); else Null(out, "bitWidth");
    Bool(out, "nibble", info.Nibble);
    Bool(out, "signed", info.Signed);
    if (info.HasFactor) Num(out, "factor", info.Factor); else Null(out, "factor");
    if (info.HasRange) {
        Num(out, "min", info.Minimum);
        Num(out, "max", info.Maximum);
    } else {
        Null(out, "min");
        Null(out, "max");
    }
    if (!info.Unit.empty()) Str(out, "unit", info.Unit); else Null(out, "unit");
    if (info.MaxSize >= 0) Int(out, "maxSize", info.MaxSize); else Null(out, "maxSize");
    Key(out, "place");
    if (param.Placed) {
        // Written by hand as a nested object, so it must end in a comma like the Json helpers, or
        // the next member would run into it.
        out += "{\"byte\":" + std::to_string(param.Byte) + ",\"bit\":" + std::to_string(param.Bit) +
               ",\"bits\":" + std::to_string(param.Bits) + "},";
    } else {
        out += "null,";
    }
    if (info.Type == "enum") {
        Key(out, "values");
        out += '[';
        for (const ValueText& value : info.Values) {
            out += '{';
            Int(out, "min", value.Min);
            Int(out, "max", value.Max);
            Str(out, "text", value.Text);
            Close(out, '}');
            out += ',';
        }
        Close(out, ']');
        out += ',';
    } else if (info.Type == "bitfield") {
        Key(out, "bitNames");
        out += '[';
        for (const ValueText& value : info.Values) {
            out += '{';
            // A bit's number is held in Min, and Text and FalseText are its meanings when set and
            // when clear.
            Int(out, "bit", value.Min);
            Str(out, "name", value.Name);
            Str(out, "true", value.Text);
            Str(out, "false", value.FalseText);
            Close(out, '}');
            out += ',';
        }
        Close(out, ']');
        out += ',';
    } else if (info.Type == "record") {
        Key(out, "fields");
        out += '[';
        for (const ParamDesc& field : param.Children) {
            AppendParam(out, field);
            out += ',';
        }
        Close(out, ']');
        out += ',';
    } else if (info.Type == "array") {
        Key(out, "element");
        // All elements of an array share one description, so only the first child is written, or
        // null if there is none.
        if (param.Children.empty()) {
            out += "null,";
        } else {
            AppendParam(out, param.Children.front());
            out += ',';
        }
    }
    Close(out, '}');
}

}  // namespace

// Reads the loaded database into plain structures. The result has one network entry even when
// nothing is loaded; its lists are then empty.
Description Describe(Database& db) {
    Description description;
    auto* network = static_cast<CNetwork*>(db.Network());
    CDbNetwork* dbNetwork = network ? network->GetDbNetwork() : nullptr;
    NetworkDesc net;
    if (dbNetwork) {
        for (const auto& message : dbNetwork->Messages)
            net.Messages.push_back({message.first, message.second.ExtLsgId, message.second.MsgId});
        for (uint64_t i = 0; i < dbNetwork->AllLsgs.GetCount(); ++i) {
            // AllLsgs can hold several versions under one id, and its slots may be null.
            auto* lsg = static_cast<CDbLsg*>(dbNetwork->AllLsgs.GetAt(i));
            if (!lsg) continue;
            LsgDesc desc;
            // Assigns only the LsgInfo base of desc; Functions is filled below. The flag tells
            // DescribeLsg whether this is the very object that GetLsg returns for the id, which
            // sets it apart from other entries with the same id.
            static_cast<LsgInfo&>(desc) = DescribeLsg(*lsg, dbNetwork->GetLsg(lsg->Id) == lsg);
            for (uint64_t f = 0; f < lsg->FctList.GetCount(); ++f) {
                auto* fct = static_cast<CDbFct*>(lsg->FctList.GetAt(f));
                if (fct) desc.Functions.push_back(DescribeFunction(*fct));
            }
            net.Lsgs.push_back(std::move(desc));
        }
    }
    description.Networks.push_back(std::move(net));
    return description;
}

// Builds the "LSG.Function" path used in reports. An empty name is replaced by a number, so an
// unnamed function 17 in an unnamed LSG 5 becomes "LSG5.Fct17".
std::string FunctionPath(const LsgDesc& lsg, const FunctionDesc& fct) {
    return (lsg.Name.empty() ? "LSG" + std::to_string(lsg.Id) : lsg.Name) + "." +
           (fct.Name.empty() ? "Fct" + std::to_string(fct.Id) : fct.Name);
}

// Gives PV before DF, as in "3.0/1.0". Four 32-bit numbers and three separators need at most 43
// characters, so the buffer holds them.
std::string VersionText(const LsgDesc& lsg) {
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u/%u.%u", lsg.PVMajor, lsg.PVMinor, lsg.DFMajor, lsg.DFMinor);
    return text;
}

// Writes the whole description in one pass. The member writers leave a comma behind each value and
// Close removes the last one, so after a Close the next sibling needs its comma added by hand.
std::string ExportJson(const Description& description) {
    std::string out;
    out.reserve(1 << 16);
    out += "{\"format\":\"bapdb-description\",\"version\":1,\"networks\":[";
    for (const NetworkDesc& net : description.Networks) {
        out += '{';
        Int(out, "kind", net.Kind);
        Int(out, "number", net.Number);
        Key(out, "canMessages");
        out += '[';
        for (const CanMessageDesc& message : net.Messages) {
            out += '{';
            Str(out, "name", message.Name);
            Int(out, "extLsg", message.ExtLsgId);
            // An id of 0xFFFFFFFF marks a message without one and is exported as null rather than
            // as a number.
            if (message.MessageId != 0xFFFFFFFFu) Int(out, "id", message.MessageId); else Null(out, "id");
            Close(out, '}');
            out += ',';
        }
        Close(out, ']');
        // Starts with a comma because Close has just ended the previous array without one. The
        // "functions" literal further down has none, as Str already left it.
        out += ",\"lsgs\":[";
        for (const LsgDesc& lsg : net.Lsgs) {
            out += '{';
            Int(out, "id", lsg.Id);
            Str(out, "name", lsg.Name);
            Str(out, "pv", std::to_string(lsg.PVMajor) + "." + std::to_string(lsg.PVMinor));
            Str(out, "df", std::to_string(lsg.DFMajor) + "." + std::to_string(lsg.DFMinor));
            Bool(out, "visible", lsg.Visible);
            Bool(out, "catalog", lsg.HasCatalog);
            Str(out, "file", lsg.File);
            out += "\"functions\":[";
            for (const FunctionDesc& fct : lsg.Functions) {
                out += '{';
                Int(out, "id", fct.Id);
                Str(out, "name", fct.Name);
                Str(out, "class", FunctionClassName(fct.Class));
                Bool(out, "catalog", fct.HasCatalog);
                out += "\"interfaces\":[";
                for (const InterfaceDesc& fctIF : fct.Interfaces) {
                    out += '{';
                    Str(out, "direction", fctIF.Direction);
                    out += "\"opCodes\":[";
                    for (uint32_t op : fctIF.OpCodes) out += std::to_string(op) + ",";
                    Close(out, ']');
                    out += ",\"messages\":[";
                    for (const std::string& name : fctIF.Messages) {
                        AppendJsonString(out, name.c_str());
                        out += ',';
                    }
                    Close(out, ']');
                    out += ',';
                    Bool(out, "byteSequence", fctIF.ByteSequence);
                    Int(out, "interTelegramTime", fctIF.InterTelegramTime);
                    Close(out, '}');
                    out += ',';
                }
                Close(out, ']');
                out += ",\"operations\":[";
                for (const OpDesc& op : fct.Ops) {
                    out += '{';
                    Int(out, "opCode", op.OpCode);
                    Str(out, "name", op.Name);
                    if (!op.Direction.empty()) Str(out, "direction", op.Direction); else Null(out, "direction");
                    Int(out, "fixedBytes", op.FixedBytes);
                    Bool(out, "fixedSize", op.FixedSize);
                    out += "\"parameters\":[";
                    for (const ParamDesc& param : op.Params) {
                        AppendParam(out, param);
                        out += ',';
                    }
                    Close(out, ']');
                    Close(out, '}');
                    out += ',';
                }
                Close(out, ']');
                Close(out, '}');
                out += ',';
            }
            Close(out, ']');
            Close(out, '}');
            out += ',';
        }
        Close(out, ']');
        Close(out, '}');
        out += ',';
    }
    Close(out, ']');
    Close(out, '}');
    out += '\n';
    return out;
}

// Finds one LSG by name or number and version. On failure it returns null and sets error to a
// message that lists the possible choices; on success error is untouched. The returned pointer
// leads into description and is valid only while that stays alive and unchanged.
const LsgDesc* FindLsgVersion(const Description& description, const std::string& lsgText,
                              const std::string& version, std::string& error) {
    if (description.Networks.empty()) {
        error = "no description is loaded";
        return nullptr;
    }
    const auto& lsgs = description.Networks.front().Lsgs;
    std::vector<Choice> choices;
    // One choice per version, so an LSG with three versions appears three times under the same id.
    for (const LsgDesc& lsg : lsgs) choices.push_back({lsg.Id, lsg.Name});
    uint32_t id = 0;
    std::vector<Choice> candidates;
    if (MatchName(lsgText, choices, 255, id, candidates) != NameMatch::Found) {
        // Versions share an id, so duplicates are dropped here to name each LSG once in the
        // message.
        std::vector<Choice> unique;
        for (const Choice& choice : choices)
            if (std::none_of(unique.begin(), unique.end(), [&](const Choice& c) { return c.Id == choice.Id; }))
                unique.push_back(choice);
        error = "unknown LSG '" + lsgText + "'; the LSGs are: " + ChoiceList(unique, true);
        return nullptr;
    }
    // "PV:DF" or "DF", each "major.minor".
    auto parse = [](const std::string& text, uint32_t& major, uint32_t& minor) {
        unsigned a = 0, b = 0;
        char tail = 0;
        // The extra %c catches trailing text: "1.0" converts two values and passes, "1.0x"
        // converts three and "1" only one, and both fail.
        if (std::sscanf(text.c_str(), "%u.%u%c", &a, &b, &tail) != 2) return false;
        major = a;
        minor = b;
        return true;
    };
    bool withPv = version.find(':') != std::string::npos;
    uint32_t pvMajor = 0, pvMinor = 0, dfMajor = 0, dfMinor = 0;
    // The split is at the first colon, so "3.0:1.0" gives PV 3.0 and DF 1.0. A second colon stays
    // in the DF part and makes it fail there.
    bool ok = withPv ? parse(version.substr(0, version.find(':')), pvMajor, pvMinor) &&
                           parse(version.substr(version.find(':') + 1), dfMajor, dfMinor)
                     : parse(version, dfMajor, dfMinor);
    if (!ok) {
        error = "version '" + version + "' is neither DF ('1.0') nor PV:DF ('3.0:1.0')";
        return nullptr;
    }
    const LsgDesc* found = nullptr;
    std::string versions;
    int matches = 0;
    for (const LsgDesc& lsg : lsgs) {
        if (lsg.Id != id) continue;
        // Collected before the filters below, so that the error messages can list the versions
        // that did not match as well.
        versions += (versions.empty() ? "" : ", ") + std::to_string(lsg.PVMajor) + "." +
                    std::to_string(lsg.PVMinor) + ":" + std::to_string(lsg.DFMajor) + "." +
                    std::to_string(lsg.DFMinor);
        if (lsg.DFMajor != dfMajor || lsg.DFMinor != dfMinor) continue;
        if (withPv && (lsg.PVMajor != pvMajor || lsg.PVMinor != pvMinor)) continue;
        if (!found) found = &lsg;
        ++matches;
    }
    if (!found) {
        error = "LSG '" + lsgText + "' has no version " + version + "; its versions (PV:DF) are: " + versions;
        return nullptr;
    }
    // A DF alone can fit several versions: with 2.0:1.0 and 3.0:1.0 present, "1.0" matches both
    // and the caller has to add the PV.
    if (matches > 1) {
        error = "LSG '" + lsgText + "' has several versions with DF " + version +
                "; name one as PV:DF: " + versions;
        return nullptr;
    }
    return found;
}

}  // namespace Ext
}  // namespace BapDb
