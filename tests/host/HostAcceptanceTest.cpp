// Example payloads decoded through the exported interfaces, checked against values worked out by hand
// from the example description (scaling, sign extension, nibble order, enum ranges, string prefixes,
// array headers, StatusAll shares).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bapdb/BapDb.h"
#include "support/TestFiles.h"

namespace {

using BapDb::Test::ScratchDir;

// One expected entry of the flat list. Texts not given must be absent; numbers not given are not checked.
struct Expect {
    Expect(size_t index, uint32_t kind, uint32_t level, const char* name, uint32_t position)
        : At(index), Kind(kind), Level(level), Name(name), Position(position) {}
    Expect& Value(const char* text) { return ValueText = text, *this; }
    Expect& Symbol(const char* text) { return SymbolText = text, *this; }
    Expect& Unit(const char* text) { return UnitText = text, *this; }
    Expect& Hex(const char* text) { return RawHex = text, *this; }
    Expect& Raw(int64_t value) { return CheckRaw = true, RawValue = value, *this; }
    Expect& Phys(double value) { return CheckPhys = true, PhysValue = value, *this; }
    Expect& Factor(double value) { return FactorValue = value, *this; }
    Expect& Path(const char* text) { return PathText = text, *this; }
    Expect& Index(int64_t value) { return ArrayIndex = value, *this; }
    Expect& Part(uint32_t partType, uint32_t bits) { return PartType = partType, BitLength = bits, *this; }
    Expect& Bytes(uint32_t n) { return ByteLength = n, *this; }
    Expect& Error(uint32_t code, bool marked) { return ErrorCode = code, Marked = marked, *this; }
    Expect& Group() { return Marked = true, *this; }

    size_t At;
    uint32_t Kind, Level;
    const char* Name;
    uint32_t Position;
    const char* ValueText = "";
    const char* SymbolText = "";
    const char* UnitText = "";
    const char* RawHex = "";
    bool CheckRaw = false, CheckPhys = false;
    int64_t RawValue = 0;
    double PhysValue = 0.0;
    double FactorValue = 0.0;  // 0: the entry has no factor
    const char* PathText = "";
    int64_t ArrayIndex = -2;  // -2: not checked, -1: none
    int64_t PartType = -1, BitLength = -1, ByteLength = -1;
    uint32_t ErrorCode = 0;
    bool Marked = false;
};

struct Case {
    const char* Title;
    uint32_t Lsg, Fct, Op;
    std::vector<uint8_t> Payload;
    size_t Count;  // entries in the flat list
    std::vector<Expect> Entries;
};

using namespace BapDb;
constexpr uint32_t Radio = 0x2A, Telephone = 0x28, Climate = 0x25;

std::vector<Case> Cases() {
    return {
        {"number with factor 0.05: 0x0866 = 2150 steps = 107.5 MHz",
         Radio,
         17,
         4,
         {0x66, 0x08},
         1,
         {Expect(0, EntryNumber, 0, "Frequency", 0)
              .Value("107.500000")
              .Unit("MHz")
              .Hex("0866")
              .Raw(2150)
              .Phys(107.5)
              .Factor(0.05)
              .Path("Frequency")
              .Index(-1)
              .Part(PartBytes, 16)
              .Bytes(2)}},
        {"signed word with factor 0.1: 0xFFF6 = -10 = -1.0 C",
         Climate,
         16,
         4,
         {0xF6, 0xFF},
         1,
         {Expect(0, EntryNumber, 0, "Temperature", 0)
              .Value("-1.000000")
              .Unit("C")
              .Hex("FFF6")
              .Raw(-10)
              .Phys(-1.0)
              .Factor(0.1)
              .Path("Temperature")}},
        {"signed nibble pair, high nibble first, factor 2; then a signed byte",
         Radio,
         21,
         4,
         {0x2F, 0xFD},
         3,
         {Expect(0, EntryNumber, 0, "Bass", 0)
              .Value("4.000000")
              .Unit("dB")
              .Hex("2")
              .Raw(2)
              .Phys(4.0)
              .Factor(2.0)
              .Path("Bass")
              .Part(PartHighNibble, 4)
              .Bytes(1),
          Expect(1, EntryNumber, 0, "Treble", 0)
              .Value("-2.000000")
              .Unit("dB")
              .Hex("F")
              .Raw(-1)
              .Phys(-2.0)
              .Factor(2.0)
              .Path("Treble")
              .Part(PartLowNibble, 4),
          Expect(2, EntryNumber, 0, "Balance", 1)
              .Value("-3")
              .Unit("step")
              .Hex("FD")
              .Raw(-3)
              .Phys(-3.0)
              .Path("Balance")
              .Part(PartBytes, 8)}},
        {"enum code that no value describes",
         Radio,
         22,
         0,
         {0x02},
         1,
         {Expect(0, EntryEnum, 0, "Direction", 0)
              .Value("2")
              .Symbol("# Unknown code: 2 #")
              .Hex("02")
              .Raw(2)
              .Phys(2.0)
              .Path("Direction")}},
        {"enum code inside a described range",
         Radio,
         19,
         4,
         {0x07},
         1,
         {Expect(0, EntryEnum, 0, "Band", 0).Value("7").Symbol("reserved").Hex("07").Raw(7).Path("Band")}},
        {"predefined error code enum",
         Radio,
         1,
         7,
         {0x41},
         1,
         {Expect(0, EntryEnum, 0, "ErrorCode", 0)
              .Value("65")
              .Symbol("standard application error")
              .Hex("41")
              .Raw(65)
              .Path("ErrorCode")}},
        {"string claiming 5 characters of which 2 arrive",
         Telephone,
         16,
         4,
         {0x05, 0x41, 0x42},
         2,
         {Expect(0, EntryString, 0, "CallerName", 0).Symbol("AB").Hex("054142").Path("CallerName").Bytes(3),
          Expect(1, EntryError, 0, "# End of message while disassembling string #", 3)
              .Error(ErrorStringTruncated, true)
              .Bytes(0)}},
        {"one byte behind the last parameter",
         Radio,
         16,
         4,
         {0x0C, 0x01},
         2,
         {Expect(0, EntryNumber, 0, "Volume", 0).Value("12").Unit("step").Hex("0C").Raw(12).Path("Volume"),
          Expect(1, EntryError, 0, "# Bytes left #", 1).Hex("01").Error(ErrorBytesLeft, false).Bytes(1)}},
        {"bit field 0x13 with its described bits 0, 1, 4, 5",
         Radio,
         20,
         4,
         {0x13},
         5,
         {Expect(0, EntryBitField, 0, "TrafficFlags", 0)
              .Value("19")
              .Hex("13")
              .Raw(19)
              .Phys(19.0)
              .Path("TrafficFlags"),
          Expect(1, EntryBit, 1, "Bit0", 0)
              .Value("1")
              .Symbol("Traffic programme")
              .Hex("1")
              .Raw(1)
              .Path("TrafficFlags.Bit0")
              .Part(PartBit, 1),
          Expect(2, EntryBit, 1, "Bit1", 0)
              .Value("1")
              .Symbol("Announcement active")
              .Hex("1")
              .Raw(1)
              .Path("TrafficFlags.Bit1"),
          Expect(3, EntryBit, 1, "Bit4", 0)
              .Value("1")
              .Symbol("Set")
              .Hex("1")
              .Raw(1)
              .Path("TrafficFlags.Bit4"),
          Expect(4, EntryBit, 1, "Bit5", 0)
              .Value("0")
              .Symbol("Clear")
              .Hex("0")
              .Raw(0)
              .Phys(0.0)
              .Path("TrafficFlags.Bit5")}},
        {"function list: most significant bit of the first byte is function 0",
         Radio,
         3,
         4,
         {0x70, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00},
         11,
         {Expect(0, EntryFunctionList, 0, "FunctionList", 0)
              .Hex("7000FE0000000000")
              .Path("FunctionList")
              .Bytes(8),
          Expect(1, EntryFunction, 1, "Function01", 0)
              .Value(" 1")
              .Symbol("GetAll")
              .Hex("01")
              .Raw(1)
              .Path("FunctionList.Function01")
              .Part(PartBit, 1),
          Expect(3, EntryFunction, 1, "Function03", 0)
              .Value(" 3")
              .Symbol("FunctionList")
              .Hex("03")
              .Path("FunctionList.Function03"),
          Expect(4, EntryFunction, 1, "Function16", 2)
              .Value("16")
              .Symbol("Volume")
              .Hex("10")
              .Path("FunctionList.Function16"),
          Expect(10, EntryFunction, 1, "Function22", 2)
              .Value("22")
              .Symbol("StationSearch")
              .Hex("16")
              .Path("FunctionList.Function22")}},
        {"StatusAll: fixed shares back to back, StationName's share behind a 2-byte length",
         Radio,
         1,
         4,
         {0x03, 0x00, 0x01, 0x00, 0x70, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x66, 0x08,
          0x09, 0x00, 0x08, 0x42, 0x41, 0x59, 0x45, 0x52, 0x4E, 0x20, 0x33, 0x02, 0x13, 0x2F, 0xFD},
         36,
         {Expect(0, EntryStatusAll, 0, "BAP_Config", 0).Path("AllProperties").Group().Bytes(0),
          Expect(2, EntryNumber, 1, "BAP_Version_minor", 1)
              .Value("0")
              .Hex("00")
              .Raw(0)
              .Path("BAP_Config.BAP_Version_minor"),
          Expect(6, EntryFunctionList, 1, "FunctionList", 4)
              .Hex("7000FE0000000000")
              .Path("FunctionList.FunctionList"),
          Expect(10, EntryFunction, 2, "Function16", 6)
              .Value("16")
              .Symbol("Volume")
              .Hex("10")
              .Path("FunctionList.FunctionList.Function16"),
          Expect(17, EntryStatusAll, 0, "Volume", 12).Path("AllProperties").Group(),
          Expect(20, EntryNumber, 1, "Frequency", 13)
              .Value("107.500000")
              .Unit("MHz")
              .Hex("0866")
              .Raw(2150)
              .Factor(0.05)
              .Path("Frequency.Frequency"),
          Expect(22, EntryNumber, 1, "Length", 15)
              .Value("9")
              .Hex("0009")
              .Raw(9)
              .Phys(9.0)
              .Path("StationName.Length")
              .Bytes(2),
          Expect(23, EntryString, 1, "StationName", 17)
              .Symbol("BAYERN 3")
              .Hex("0842415945524E2033")
              .Path("StationName.StationName")
              .Bytes(9),
          Expect(31, EntryBit, 2, "Bit5", 27)
              .Value("0")
              .Symbol("Clear")
              .Hex("0")
              .Raw(0)
              .Path("TrafficInfo.TrafficFlags.Bit5"),
          Expect(35, EntryNumber, 1, "Balance", 29)
              .Value("-3")
              .Unit("step")
              .Hex("FD")
              .Raw(-3)
              .Path("Tone.Balance")}},
        {"array, mode 0xC: 16-bit indices and positions, record address 0: all three fields",
         Telephone,
         18,
         4,
         {0xC0, 0x05, 0x00, 0x01, 0x00, 0x05, 0x00, 0x04, 0x43, 0x61, 0x72, 0x6C, 0x05, 0x31, 0x32, 0x33,
          0x34, 0x35, 0x01},
         15,
         {Expect(0, EntryRecord, 0, "ArrayHeader", 0).Path("ArrayHeader").Group(),
          Expect(1, EntryBitField, 1, "Mode_UN", 0)
              .Value("12")
              .Hex("C")
              .Raw(12)
              .Path("ArrayHeader.Mode_UN")
              .Part(PartHighNibble, 4),
          Expect(2, EntryBit, 2, "Shift", 0)
              .Value("0")
              .Symbol("Not shift")
              .Hex("0")
              .Raw(0)
              .Path("ArrayHeader.Mode_UN.Shift"),
          Expect(4, EntryBit, 2, "Transmit_Pos", 0)
              .Value("1")
              .Symbol("Transmitted")
              .Hex("1")
              .Raw(1)
              .Path("ArrayHeader.Mode_UN.Transmit_Pos"),
          Expect(5, EntryBit, 2, "IndexSize", 0)
              .Value("1")
              .Symbol("16 bits")
              .Hex("1")
              .Raw(1)
              .Path("ArrayHeader.Mode_UN.IndexSize"),
          Expect(6, EntryEnum, 1, "RecordAddress", 0)
              .Value("0")
              .Symbol("Name, Number, Type")
              .Hex("0")
              .Raw(0)
              .Path("ArrayHeader.RecordAddress")
              .Part(PartLowNibble, 4),
          Expect(7, EntryArrayIndex, 1, "Start", 1)
              .Value("5")
              .Hex("0005")
              .Raw(5)
              .Path("ArrayHeader.Start")
              .Bytes(2),
          Expect(8, EntryArrayIndex, 1, "Elements", 3)
              .Value("1")
              .Hex("0001")
              .Raw(1)
              .Path("ArrayHeader.Elements")
              .Bytes(2),
          Expect(9, EntryArray, 0, "Contacts", 5).Raw(1).Path("Contacts").Group().Bytes(0),
          Expect(10, EntryRecord, 1, "Contact", 5).Path("Contacts.Contact[0]").Index(0).Group(),
          Expect(11, EntryArrayIndex, 2, "Pos", 5)
              .Value("5")
              .Hex("0005")
              .Raw(5)
              .Path("Contacts.Contact[0].Pos")
              .Bytes(2),
          Expect(12, EntryString, 2, "Name", 7)
              .Symbol("Carl")
              .Hex("044361726C")
              .Path("Contacts.Contact[0].Name"),
          Expect(13, EntryString, 2, "Number", 12)
              .Symbol("12345")
              .Hex("053132333435")
              .Path("Contacts.Contact[0].Number"),
          Expect(14, EntryEnum, 2, "Type", 18)
              .Value("1")
              .Symbol("Home")
              .Hex("01")
              .Raw(1)
              .Path("Contacts.Contact[0].Type")}},
        {"LCU array, mode 4: 8-bit indices with positions, record address 1: temperature only",
         Climate,
         20,
         4,
         {0x41, 0x00, 0x02, 0x00, 0xE1, 0x00, 0x01, 0xD2, 0x00},
         16,
         {Expect(0, EntryRecord, 0, "Header", 0).Path("Header").Group(),
          Expect(1, EntryBitField, 1, "Mode_UN", 0).Value("4").Hex("4").Raw(4).Path("Header.Mode_UN"),
          Expect(5, EntryBit, 2, "IndexSize", 0)
              .Value("0")
              .Symbol("8 bits")
              .Hex("0")
              .Raw(0)
              .Path("Header.Mode_UN.IndexSize"),
          Expect(6, EntryEnum, 1, "RecordAddress", 0)
              .Value("1")
              .Symbol("Temperature")
              .Hex("1")
              .Raw(1)
              .Path("Header.RecordAddress"),
          Expect(7, EntryArrayIndex, 1, "Start", 1).Value("0").Hex("00").Raw(0).Path("Header.Start").Bytes(1),
          Expect(8, EntryArrayIndex, 1, "Elements", 2).Value("2").Hex("02").Raw(2).Path("Header.Elements"),
          Expect(9, EntryArray, 0, "Presets", 3).Raw(2).Path("Presets").Group(),
          Expect(10, EntryRecord, 1, "Record", 3).Path("Presets.Record[0]").Index(0).Group(),
          Expect(11, EntryArrayIndex, 2, "Pos", 3).Value("0").Hex("00").Raw(0).Path("Presets.Record[0].Pos"),
          Expect(12, EntryNumber, 2, "Temperature", 4)
              .Value("22.500000")
              .Unit("C")
              .Hex("00E1")
              .Raw(225)
              .Phys(22.5)
              .Factor(0.1)
              .Path("Presets.Record[0].Temperature"),
          Expect(13, EntryRecord, 1, "Record", 6).Path("Presets.Record[1]").Index(1).Group(),
          Expect(14, EntryArrayIndex, 2, "Pos", 6).Value("1").Hex("01").Raw(1).Path("Presets.Record[1].Pos"),
          Expect(15, EntryNumber, 2, "Temperature", 7)
              .Value("21.000000")
              .Unit("C")
              .Hex("00D2")
              .Raw(210)
              .Phys(21.0)
              .Factor(0.1)
              .Path("Presets.Record[1].Temperature")}},
    };
}

void CheckEntry(IMsgParam* p, const Expect& e) {
    SCOPED_TRACE("entry " + std::to_string(e.At) + " " + e.Name);
    EXPECT_EQ(p->GetKind(), e.Kind);
    EXPECT_EQ(p->GetLevel(), e.Level);
    EXPECT_STREQ(p->GetName(), e.Name);
    EXPECT_EQ(p->GetPosition(), e.Position);
    EXPECT_STREQ(p->GetValueText(), e.ValueText);
    EXPECT_EQ(p->HasValueText(), *e.ValueText != 0);
    EXPECT_STREQ(p->GetSymbolText(), e.SymbolText);
    EXPECT_STREQ(p->GetUnit(), e.UnitText);
    EXPECT_STREQ(p->GetRawHex(), e.RawHex);
    EXPECT_STREQ(p->GetPath(), e.PathText);
    if (e.CheckRaw) {
        EXPECT_TRUE(p->HasRawValue());
        EXPECT_EQ(p->GetRawValue(), e.RawValue);
    }
    if (e.CheckPhys) {
        EXPECT_TRUE(p->HasPhysValue());
        EXPECT_NEAR(p->GetPhysValue(), e.PhysValue, 1e-9);
    }
    EXPECT_EQ(p->HasFactor(), e.FactorValue != 0.0);
    if (e.FactorValue != 0.0) {
        EXPECT_NEAR(p->GetFactor(), e.FactorValue, 1e-12);
    }
    if (e.ArrayIndex == -1) {
        EXPECT_FALSE(p->HasArrayIndex());
    }
    if (e.ArrayIndex >= 0) {
        EXPECT_TRUE(p->HasArrayIndex());
        EXPECT_EQ(p->GetArrayIndex(), static_cast<uint32_t>(e.ArrayIndex));
    }
    if (e.PartType >= 0) {
        EXPECT_EQ(p->GetPartType(), static_cast<uint32_t>(e.PartType));
        EXPECT_EQ(p->GetBitLength(), static_cast<uint32_t>(e.BitLength));
    }
    if (e.ByteLength >= 0) {
        EXPECT_EQ(p->GetByteLength(), static_cast<uint32_t>(e.ByteLength));
    }
    EXPECT_EQ(p->GetErrorCode(), e.ErrorCode);
    EXPECT_EQ(p->IsMarked() != 0, e.Marked);
}

TEST(HostAcceptance, ExamplePayloadsDecodeToHandComputedValues) {
    void* library = dlopen(BAPDB_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<BapDbManagerCreateFn>(dlsym(library, "BapDbManagerCreate"));
    auto destroy = reinterpret_cast<BapDbManagerDestroyFn>(dlsym(library, "BapDbManagerDestroy"));
    ASSERT_TRUE(create && destroy);

    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string examples = BAPDB_EXAMPLES_DIR;
    IManager* manager = create();
    ASSERT_NE(manager, nullptr);
    INetwork* network = manager->CreateNetwork(1, 0);
    ASSERT_NE(network, nullptr);
    ASSERT_EQ(network->AddSwConfig(dir.Copy(examples + "/Config.xml", "Config.xml").c_str(), nullptr),
              ResultOk);
    for (const char* catalog : {"Radio_Telephone_FBlock.xml", "Climate_LCU.xml"})
        ASSERT_EQ(network->AddFunctionCatalog(dir.Copy(examples + "/" + catalog, catalog).c_str(), nullptr),
                  ResultOk);

    const uint32_t flags = ReportLengthErrors | ReportStringTruncation | ExpandBits | ExpandFunctions |
                           SetNames | SetRawHex | SetValueText | SetSymbolText | SetUnit | AddGroupEntries |
                           SetPhysValue | SetPath | SetRawValue;
    const std::vector<Case> cases = Cases();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        IMsg* msg = manager->CreateMsg(1, 0, c.Lsg, c.Fct, c.Op);
        ASSERT_NE(msg, nullptr);
        msg->SetFlags(flags);
        msg->SetMaxParams(1000);
        msg->SetData(c.Payload.data(), static_cast<int32_t>(c.Payload.size()));
        ASSERT_EQ(msg->GetParamCount(), c.Count);
        for (const Expect& e : c.Entries) {
            ASSERT_LT(e.At, c.Count);
            CheckEntry(msg->GetParams()[e.At], e);
        }
        manager->DestroyMsg(msg);
    }

    // The tree of the phone book transfer follows the levels: header and array at the top, the element
    // record below the array, its position and fields below the record.
    IMsg* msg = manager->CreateMsg(1, 0, Telephone, 18, 4);
    ASSERT_NE(msg, nullptr);
    msg->SetFlags(flags);
    msg->SetMaxParams(1000);
    const Case& phoneBook = cases[11];
    msg->SetData(phoneBook.Payload.data(), static_cast<int32_t>(phoneBook.Payload.size()));
    IMsgParamNode* root = msg->GetParamTree();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetChildCount(), 2u);
    EXPECT_EQ(root->GetChild(0)->GetChildCount(), 4u);  // Mode_UN, RecordAddress, Start, Elements
    EXPECT_EQ(root->GetChild(0)->GetChild(0)->GetChildCount(), 4u);  // the four mode bits
    IMsgParamNode* contacts = root->GetChild(1);
    EXPECT_STREQ(contacts->GetParam()->GetName(), "Contacts");
    ASSERT_EQ(contacts->GetChildCount(), 1u);
    EXPECT_EQ(contacts->GetChild(0)->GetChildCount(), 4u);  // Pos, Name, Number, Type
    manager->DestroyMsg(msg);

    destroy(manager);
    dlclose(library);
}

}  // namespace
