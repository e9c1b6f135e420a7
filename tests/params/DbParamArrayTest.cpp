#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MsgParam.h"
#include "db/DbFct.h"
#include "db/DbOp.h"
#include "import/Diagnostics.h"
#include "import/Units.h"
#include "params/DbParamArray.h"
#include "params/DbParamArrayIndex.h"
#include "params/DbParamRecord.h"
#include "support/Decoding.h"
#include "support/DumpCapture.h"
#include "support/FieldNames.h"
#include "support/ImportedParam.h"
#include "support/LogCapture.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::Decoding;
using Test::DumpCapture;
using Test::EntryFormat;
using Test::FieldNames;
using Test::FieldNamesByAddress;
using Test::ImportedParam;
using Test::ImportFBlockParam;
using Test::LogCapture;
using Test::TestXml;

using Codes = std::vector<std::string>;
using Lines = std::vector<std::string>;

std::string FbNumberType(const std::string& type) {
    return "<TNumber><BasisDataType><" + type +
           "/></BasisDataType><Exponent>0</Exponent><RangeMin>0</RangeMin>"
           "<RangeMax>255</RangeMax><Step>1</Step><Unit UnitRef=\"U_NONE\"/></TNumber>";
}

std::string FbField(const std::string& name, const std::string& type) {
    return "<TRecordField><TRecordFieldName>" + name + "</TRecordFieldName><TRecordFieldType>" + type +
           "</TRecordFieldType></TRecordField>";
}

// A "TArray" type with the element name and element type given.
std::string FbArrayType(const std::string& elementName, const std::string& elementType,
                        const std::string& nMax = " NMax=\"12\"") {
    // nMax is pasted in as a complete attribute with its leading blank, so a case can change the
    // value or leave the attribute out.
    return "<TArray" + nMax + "><TArrayName>" + elementName + "</TArrayName><TArrayElementType>" +
           elementType + "</TArrayElementType></TArray>";
}

// A position above 0 places the parameter in the report of the Status operation; without one it
// names no operation, which is enough for parameters imported on their own.
std::string FbParam(const std::string& name, const std::string& type, int pos = 0) {
    std::string opType = pos > 0 ? "<PUParamOPType><PReportStatus><ParamPos>" + std::to_string(pos) +
                                       "</ParamPos></PReportStatus></PUParamOPType>"
                                 : "";
    return "<PUParam><ParamName>" + name + "</ParamName><PUParamType>" + type + "</PUParamType>" + opType +
           "</PUParam>";
}

std::string FbFunction(const std::string& params) {
    return "<Function><FunctionID>20</FunctionID><FunctionName>F</FunctionName><FunctionClass><Property>"
           "<PUnclassified>" +
           params + "</PUnclassified></Property></FunctionClass></Function>";
}

const std::string EntryRecordType = "<TRecord>" + FbField("Title", FbNumberType("TUByte")) + "</TRecord>";

// A Property function whose Status operation exists, as the software configuration leaves it,
// then imported from a catalog "Function" element and finalized.
struct Function {
    LogCapture Log;
    CUnitTable Units;
    CDbFct Fct;
    CDbOp* Status = nullptr;
    bool Imported = false;
    bool Finalized = false;

    Function(const std::string& xml, bool lcu) {
        Fct.Id = 20;
        Fct.Class = 0;
        Status = new CDbOp(4);
        Status->SetParent(&Fct);
        // The list index is the operation's own code, 4, so both numbers have to change together.
        Fct.OpList.SetAtGrow(Status, 4);
        TestXml doc(xml);
        Imported = lcu ? Fct.ImportLcuCatalog(doc.Root(), &Log.Context, &Units)
                       : Fct.ImportFBlockCatalog(doc.Root(), &Log.Context, &Units);
        // Finalize runs even when the import failed; both results are kept so that a test can
        // expect either outcome.
        Finalized = Fct.Finalize(&Log.Context, &Units);
    }
    CDbParamArray* Array(const char* name) { return dynamic_cast<CDbParamArray*>(Fct.FindChild(name)); }
    CDbParamRecord* Element(const char* name) {
        CDbParamArray* array = Array(name);
        return array ? dynamic_cast<CDbParamRecord*>(array->Element) : nullptr;
    }
};

std::string Fixture(const char* name) {
    return Test::ReadFile(Test::TestDataPath(std::string("params/array/") + name));
}

// Group entries are left out here; tests that want lines for the header, the list and its records
// add AddGroupEntries themselves.
constexpr uint32_t BasicFlags = SetNames | SetRawValue | ReportLengthErrors;

// ---- Import ----

TEST(ArrayImportFBlock, RecordElementGetsPositionIndexAndAddressMap) {
    Function f(Fixture("track_list_fblock.xml"), false);
    EXPECT_TRUE(f.Imported);
    EXPECT_TRUE(f.Finalized);
    EXPECT_TRUE(f.Log.Errors().empty());
    CDbParamArray* list = f.Array("List");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->NMax, 20u);
    EXPECT_TRUE(list->HasVariableLength());
    EXPECT_EQ(list->GetBytesInMsg(), 0);
    CDbParamRecord* entry = f.Element("List");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetName(), "Entry");
    EXPECT_EQ(entry->GetParent(), list);
    EXPECT_EQ(FieldNames(entry->FieldList), (std::vector<std::string>{"Title", "Artist", "Year"}));
    // The position is held apart from FieldList, because a transfer may leave it out whatever
    // fields it selects.
    ASSERT_NE(entry->PosParam, nullptr);
    EXPECT_EQ(entry->PosParam->GetName(), "Pos");
    EXPECT_EQ(entry->PosParam->GetMeaning(), MeaningArrayPos);
    EXPECT_EQ(entry->PosParam->GetParent(), entry);
    // Maps a record address to its fields in sending order, so address 3 puts Year before Title.
    // Address 2 has no entry, which the decoding cases use for elements without fields.
    EXPECT_EQ(FieldNamesByAddress(*entry),
              (std::map<int, std::string>{{0, "Title Artist "}, {1, "Title "}, {3, "Year Title "}}));
    // The array answers only its own name.
    EXPECT_EQ(list->FindParam("List"), list);
    EXPECT_EQ(list->FindParam("List.Entry"), nullptr);
}

TEST(ArrayImportFBlock, HeaderAndElementDiagnostics) {
    struct Case {
        const char* Label;
        std::string Type;
        bool Ok;
        Codes Errors;
        Codes Warnings;
        uint32_t NMax;
    };
    const std::string number = FbNumberType("TUByte");
    const std::vector<Case> cases = {
        {"number element", FbArrayType("Item", number), true, {}, {}, 12},
        {"NMax missing", FbArrayType("Item", number, ""), true, {}, {"W94"}, 0},
        {"NMax no number", FbArrayType("Item", number, " NMax=\"many\""), true, {}, {}, 0},
        {"no TArray", "", false, {"E89"}, {}, 0},
        {"no element type", FbArrayType("Item", ""), false, {"E96"}, {}, 12},
        {"void element", FbArrayType("Item", "<TVoid/>"), false, {"E96"}, {}, 12},
        {"element record fails",
         FbArrayType("Item", "<TRecord>" + FbField("X", "<TFoo/>") + "</TRecord>"),
         false,
         {"E86", "E87"},
         {},
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        LogCapture log;
        TestXml doc(FbParam("List", c.Type));
        CUnitTable units;
        CDbParamArray array;
        EXPECT_EQ(array.ImportFBlockCatalog(doc.Root(), &log.Context, &units), c.Ok);
        EXPECT_EQ(log.Errors(), c.Errors);
        EXPECT_EQ(log.Warnings(), c.Warnings);
        EXPECT_EQ(array.NMax, c.NMax);
        EXPECT_EQ(array.Element != nullptr, c.Ok);
        if (array.Element) {
            EXPECT_EQ(array.Element->GetName(), "Item");
            EXPECT_EQ(array.Element->GetParent(), &array);
        }
    }
}

TEST(ArrayImportLcu, CountGivesAnElementRecordNamedRecord) {
    Function f(Fixture("track_list_lcu.xml"), true);
    EXPECT_TRUE(f.Imported);
    EXPECT_TRUE(f.Finalized);
    EXPECT_TRUE(f.Log.Errors().empty());
    CDbParamArray* list = f.Array("List");
    ASSERT_NE(list, nullptr);
    // The LCU import leaves NMax at 0 and names the element record itself, where the FBlock
    // catalog supplies both.
    EXPECT_EQ(list->NMax, 0u);
    CDbParamRecord* record = f.Element("List");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetName(), "Record");
    EXPECT_EQ(FieldNames(record->FieldList), (std::vector<std::string>{"Title", "Artist", "Year"}));
    ASSERT_NE(record->PosParam, nullptr);
    // The same map as from the FBlock catalog, which is what lets both share the decoding cases.
    EXPECT_EQ(FieldNamesByAddress(*record),
              (std::map<int, std::string>{{0, "Title Artist "}, {1, "Title "}, {3, "Year Title "}}));
}

TEST(ArrayImportLcu, Failures) {
    struct Case {
        const char* Label;
        std::string Xml;
        Codes Errors;
    };
    const std::vector<Case> cases = {
        {"no name", "<Parameter xsi:type=\"RecordPAR\"><Count>3</Count></Parameter>", {"E2019"}},
        {"no fields",
         "<Parameter xsi:type=\"RecordPAR\" "
         "Name=\"List\"><Count>3</Count><OpCode>Status</OpCode></Parameter>",
         {"E2035"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        LogCapture log;
        TestXml doc(c.Xml);
        CUnitTable units;
        CDbParamArray array;
        EXPECT_FALSE(array.ImportLcuCatalog(doc.Root(), &log.Context, &units));
        EXPECT_EQ(array.Element, nullptr);
        EXPECT_EQ(log.Errors(), c.Errors);
    }
}

// ---- Finalize ----

TEST(ArrayFinalize, RecordElementNeedsTheFunctionsArrayHeader) {
    const std::string recordArray = FbParam("List", FbArrayType("Entry", EntryRecordType), 1);
    const std::string headerWithoutAddress =
        FbParam("ArrayHeader", "<TRecord>" + FbField("Mode", FbNumberType("TUNibble")) + "</TRecord>", 1);
    struct Case {
        const char* Label;
        std::string Params;
        bool Finalized;
        Codes Errors;
    };
    // A number element has no fields to choose and needs no header. A record element takes its
    // field lists from the enumeration RecordAddress in ArrayHeader, where code 0 stands for Title
    // here; both names match in any case. A header lacking that field adds E93, and the array
    // still fails with E97.
    const std::vector<Case> cases = {
        {"number element needs no header",
         FbParam("List", FbArrayType("Item", FbNumberType("TUByte")), 1),
         true,
         {}},
        {"no header", recordArray, false, {"E97"}},
        {"record address spelt in another case",
         FbParam("arrayHeader",
                 "<TRecord>" +
                     FbField("RECORDADDRESS",
                             "<TEnum><BasisDataType><TUNibble/></BasisDataType>"
                             "<TEnumValue Code=\"0\">Title</TEnumValue></TEnum>") +
                     "</TRecord>",
                 1) +
             FbParam("List", FbArrayType("Entry", EntryRecordType), 2),
         true,
         {}},
        {"header without record address",
         headerWithoutAddress + FbParam("List", FbArrayType("Entry", EntryRecordType), 2),
         false,
         {"E93", "E97"}},
        {"array inside a record",
         FbParam("Outer",
                 "<TRecord>" + FbField("Inner", FbArrayType("Entry", EntryRecordType)) + "</TRecord>", 1),
         false,
         {"E97"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Function f(FbFunction(c.Params), false);
        EXPECT_TRUE(f.Imported);
        EXPECT_EQ(f.Finalized, c.Finalized);
        EXPECT_EQ(f.Log.Errors(), c.Errors);
    }
}

TEST(ArrayFinalize, SecondFinalizeIsRefused) {
    Function f(Fixture("track_list_fblock.xml"), false);
    ASSERT_TRUE(f.Finalized);
    // With this fixture the first Finalize logs no error, so both codes come from the second call.
    // The three address entries must survive it.
    EXPECT_FALSE(f.Fct.Finalize(&f.Log.Context, &f.Units));
    EXPECT_EQ(f.Log.Errors(), (Codes{"E123", "E97"}));
    EXPECT_EQ(f.Element("List")->ParamListMap.size(), 3u);
}

TEST(ArrayFinalize, NestedRecordArrayKeepsItsFieldsApart) {
    // With no header in the function Finalize cannot succeed here, but the import has already
    // built the field lists. Title must stay in the inner record and not turn up in the outer one.
    Function f(FbFunction(FbParam("Outer",
                                  "<TRecord>" + FbField("A", FbNumberType("TUByte")) +
                                      FbField("Inner", FbArrayType("Entry", EntryRecordType)) + "</TRecord>",
                                  1)),
               false);
    auto* outer = dynamic_cast<CDbParamRecord*>(f.Fct.FindChild("Outer"));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(FieldNames(outer->FieldList), (std::vector<std::string>{"A", "Inner"}));
}

// ---- Decoding ----

// Entry lists are written for the FBlock fixture; the LCU fixture names the header and the element
// differently.
Lines ForLcu(Lines tokens) {
    const std::string header = "10 n=ArrayHeader", element = "10 n=Entry";
    for (std::string& t : tokens) {
        // Just the start of a line is replaced, so the rest survives: "10 n=Entry i=1" becomes "10
        // n=Record i=1".
        if (t.rfind(header, 0) == 0) t = "10 n=Header" + t.substr(header.size());
        if (t.rfind(element, 0) == 0) t = "10 n=Record" + t.substr(element.size());
    }
    return tokens;
}

TEST(ArrayDisassemble, TransfersSelectFieldsByRecordAddress) {
    struct Case {
        const char* Label;
        std::vector<uint8_t> Payload;
        // One line per entry: the kind first, then n= the name, i= the element index, r= the raw
        // value, and e with an error code.
        Lines Entries;
    };
    // The first byte holds the mode in its high nibble and the record address in its low one;
    // Start and Elements follow, then the elements. In the modes used here 4 adds a position to
    // each element and 8 makes indices two bytes wide. 0xC1 is mode 12 with address 1, and bytes
    // 01 02 give Start 513, low byte first. List carries the number of elements decoded, not the
    // announced one: with address 2 and mode 0 an element takes no bytes, so the array stops after
    // one although Elements says 0.
    const std::vector<Case> cases = {
        {"8-bit indices, positions, address 0",
         {0x40, 0x00, 0x02, 0x00, 0x11, 0x22, 0x33, 0x01, 0x44, 0x55, 0x66},
         {"10 n=ArrayHeader", "4 n=Mode_UN r=4", "3 n=RecordAddress r=0", "12 n=Start r=0",
          "12 n=Elements r=2", "11 n=List r=2", "10 n=Entry i=0", "12 n=Pos r=0", "2 n=Title r=17",
          "2 n=Artist r=13090", "10 n=Entry i=1", "12 n=Pos r=1", "2 n=Title r=68", "2 n=Artist r=26197"}},
        {"16-bit indices, positions, address 1",
         {0xC1, 0x01, 0x02, 0x02, 0x00, 0x01, 0x02, 0x10, 0x02, 0x02, 0x20},
         {"10 n=ArrayHeader", "4 n=Mode_UN r=12", "3 n=RecordAddress r=1", "12 n=Start r=513",
          "12 n=Elements r=2", "11 n=List r=2", "10 n=Entry i=0", "12 n=Pos r=513", "2 n=Title r=16",
          "10 n=Entry i=1", "12 n=Pos r=514", "2 n=Title r=32"}},
        {"no positions, fields in the address's order",
         {0x03, 0x00, 0x02, 0x07, 0x08, 0x09, 0x0A},
         {"10 n=ArrayHeader", "4 n=Mode_UN r=0", "3 n=RecordAddress r=3", "12 n=Start r=0",
          "12 n=Elements r=2", "11 n=List r=2", "10 n=Entry i=0", "2 n=Year r=7", "2 n=Title r=8",
          "10 n=Entry i=1", "2 n=Year r=9", "2 n=Title r=10"}},
        {"address without fields and no positions: one empty element",
         {0x02, 0x00, 0x00, 0xAA, 0xBB},
         {"10 n=ArrayHeader", "4 n=Mode_UN r=0", "3 n=RecordAddress r=2", "12 n=Start r=0",
          "12 n=Elements r=0", "11 n=List r=1", "10 n=Entry i=0", "1 e4 n=# Bytes left #"}},
        {"address without fields, positions only",
         {0x42, 0x00, 0x03, 0x05, 0x06, 0x07},
         {"10 n=ArrayHeader", "4 n=Mode_UN r=4", "3 n=RecordAddress r=2", "12 n=Start r=0",
          "12 n=Elements r=3", "11 n=List r=3", "10 n=Entry i=0", "12 n=Pos r=5", "10 n=Entry i=1",
          "12 n=Pos r=6", "10 n=Entry i=2", "12 n=Pos r=7"}},
        {"element cut short",
         {0x40, 0x00, 0x01, 0x00, 0x11, 0x22},
         {"10 n=ArrayHeader", "4 n=Mode_UN r=4", "3 n=RecordAddress r=0", "12 n=Start r=0",
          "12 n=Elements r=1", "11 n=List r=1", "10 n=Entry i=0", "12 n=Pos r=0", "2 n=Title r=17",
          "1 e1 n=# Parameter 'Artist' exceeds message length #", "1 e4 n=# Bytes left #"}},
    };
    for (bool lcu : {false, true}) {
        // One function serves the whole table, so decoding must leave nothing behind in it that
        // alters the next case; the context is made anew per payload.
        Function f(Fixture(lcu ? "track_list_lcu.xml" : "track_list_fblock.xml"), lcu);
        ASSERT_TRUE(f.Finalized);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(lcu ? "LCU: " : "FBlock: ") + c.Label);
            Decoding d(c.Payload, BasicFlags | AddGroupEntries);
            f.Status->Disassemble(d.Context);
            EXPECT_EQ(d.Entries(EntryFormat::Structure), lcu ? ForLcu(c.Entries) : c.Entries);
        }
    }
}

TEST(ArrayDisassemble, IndexWidthFollowsTheModeNibble) {
    Function f(Fixture("track_list_fblock.xml"), false);
    ASSERT_TRUE(f.Finalized);
    // The mode nibble of 0xC1 asks for two-byte indices. Start is 01 02 in the payload, low byte
    // first, while RawHex shows the high byte first, 0201, which is 513.
    Decoding d({0xC1, 0x01, 0x02, 0x00, 0x00}, SetRawHex | SetValueText | SetNames);
    f.Status->Disassemble(d.Context);
    ASSERT_GE(d.Context.Params.size(), 4u);
    // Without group entries the list begins with the mode and the record address, both from byte
    // 0; Start is entry 2 at byte 1, and Elements follows at byte 3.
    const CMsgParam* start = d.Context.Params[2];
    EXPECT_EQ(start->Name, "Start");
    EXPECT_EQ(start->Kind, EntryArrayIndex);
    EXPECT_EQ(start->RawHex, "0201");
    EXPECT_EQ(start->ValueText, "513");
    EXPECT_EQ(start->ByteLength, 2u);
    EXPECT_EQ(start->Position, 1u);
    EXPECT_EQ(start->Marked, 0);
    EXPECT_EQ(d.Context.Params[3]->Position, 3u);
}

TEST(ArrayDisassemble, NumberElementsCarryTheRunningIndex) {
    LogCapture log;
    ImportedParam a =
        ImportFBlockParam(FbParam("List", FbArrayType("Item", FbNumberType("TUByte"))), log.Get());
    ASSERT_TRUE(a.Ok);
    Decoding d({5, 6, 7, 8, 9}, BasicFlags | AddGroupEntries | SetPath | SetPhysValue);
    a.Param->Disassemble(d.Context);
    EXPECT_EQ(d.Entries(EntryFormat::Structure),
              (Lines{"11 n=List r=5", "2 n=Item i=0 r=5", "2 n=Item i=1 r=6", "2 n=Item i=2 r=7",
                     "2 n=Item i=3 r=8", "2 n=Item i=4 r=9"}));
    // The group entry stands in front of its elements and carries their count, also as its
    // physical value.
    EXPECT_EQ(d.Context.Params[0]->PhysValue, 5.0);
    EXPECT_EQ(d.Context.Params[0]->Marked, 1);
    EXPECT_STREQ(d.Context.Params[1]->GetPath(), "List.Item[0]");
    EXPECT_STREQ(d.Context.Params[5]->GetPath(), "List.Item[4]");
    // The context keeps the last element number after the array.
    EXPECT_EQ(d.Context.GetArrayIndex(a.As<CDbParamArray>()->Element), 4);
}

TEST(ArrayDisassemble, NibbleElementsShareBytes) {
    LogCapture log;
    ImportedParam a =
        ImportFBlockParam(FbParam("List", FbArrayType("Item", FbNumberType("TUNibble"))), log.Get());
    ASSERT_TRUE(a.Ok);
    // High nibble first: 0x12 gives elements 1 and 2, 0x34 gives 3 and 4, and the position ends
    // behind both bytes.
    Decoding d({0x12, 0x34}, BasicFlags);
    a.Param->Disassemble(d.Context);
    EXPECT_EQ(d.Entries(EntryFormat::Structure),
              (Lines{"2 n=Item i=0 r=1", "2 n=Item i=1 r=2", "2 n=Item i=2 r=3", "2 n=Item i=3 r=4"}));
    EXPECT_EQ(d.Context.Pos, 2);
}

TEST(ArrayDisassemble, StopsAfterAThousandElements) {
    // The array is decoded through its operation, because the entry for leftover bytes comes from
    // there; Disassemble of a single parameter adds none.
    Function f(FbFunction(FbParam("List", FbArrayType("Item", FbNumberType("TUByte")), 1)), false);
    ASSERT_TRUE(f.Finalized);
    Decoding d(std::vector<uint8_t>(1005, 0x7F), BasicFlags, 5000);  // the array stops, not the entry limit
    f.Status->Disassemble(d.Context);
    // 1000 elements with indices 0 to 999, then one entry for the 5 bytes left. The NMax of 12
    // from the catalog does not stop the array.
    ASSERT_EQ(d.Context.Params.size(), 1001u);
    EXPECT_EQ(d.Context.Params[999]->ArrayIndex, 999u);
    const CMsgParam* left = d.Context.Params[1000];
    EXPECT_EQ(left->Kind, EntryError);
    EXPECT_EQ(left->ErrorCode, ErrorBytesLeft);
    EXPECT_EQ(left->Position, 1000u);
    EXPECT_EQ(left->ByteLength, 5u);
}

TEST(ArrayDisassemble, StopsWhenTheEntryLimitIsReached) {
    LogCapture log;
    ImportedParam a =
        ImportFBlockParam(FbParam("List", FbArrayType("Item", FbNumberType("TUByte"))), log.Get());
    ASSERT_TRUE(a.Ok);
    // The limit of 3 counts the group entry too, which leaves room for two elements; the count in
    // List follows, 2 and not 5.
    Decoding d({1, 2, 3, 4, 5}, BasicFlags | AddGroupEntries, 3);
    a.Param->Disassemble(d.Context);
    EXPECT_EQ(d.Entries(EntryFormat::Structure),
              (Lines{"11 n=List r=2", "2 n=Item i=0 r=1", "2 n=Item i=1 r=2"}));
}

TEST(ArrayDisassemble, WithoutHeaderEachElementIsTwoBytesOfPosition) {
    Function f(FbFunction(FbParam("List", FbArrayType("Entry", EntryRecordType), 1)), false);
    EXPECT_FALSE(f.Finalized);
    EXPECT_EQ(f.Log.Errors(), (Codes{"E97"}));
    // The failed Finalize leaves the address map empty, so no field is selected and an element
    // consists of its position alone. Pairs are read low byte first: 0x01 0x02 gives 513, 0x03
    // 0x04 gives 1027.
    EXPECT_TRUE(f.Element("List")->ParamListMap.empty());
    Decoding d({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, BasicFlags);
    f.Status->Disassemble(d.Context);
    EXPECT_EQ(d.Entries(EntryFormat::Structure),
              (Lines{"12 n=Pos r=513", "12 n=Pos r=1027", "12 n=Pos r=1541"}));
}

TEST(ArrayIndexDisassemble, WidthAlignmentAndShortage) {
    struct Case {
        const char* Label;
        uint8_t IndexSize16;
        // 1 means that reading stands at a whole byte, 0 that a low nibble is still to be read.
        int32_t NibbleState;
        uint32_t Flags;
        std::vector<uint8_t> Bytes;
        Lines Entries;
        // A shortage consumes nothing, so the position stays 0 there, whether or not an error
        // entry is made.
        int32_t PosAfter;
    };
    const uint32_t flags = BasicFlags | SetRawHex;
    // An index must start on a whole byte: with a low nibble pending it is reported as exceeding
    // the message even though two bytes are given. With SetNames alone a shortage leaves no entry
    // at all.
    const std::vector<Case> cases = {
        {"two bytes", 1, 1, flags, {0x01, 0x02, 0x03}, {"12 n=Start r=513"}, 2},
        {"one byte", 0, 1, flags, {0x01, 0x02}, {"12 n=Start r=1"}, 1},
        {"two bytes wanted, one there",
         1,
         1,
         flags,
         {0x01},
         {"1 e1 n=# Parameter 'Start' exceeds message length #"},
         0},
        {"low nibble pending",
         0,
         0,
         flags,
         {0x01, 0x02},
         {"1 e1 n=# Parameter 'Start' exceeds message length #"},
         0},
        {"shortage not reported", 1, 1, SetNames, {0x01}, {}, 0},
    };
    CDbParamArrayIndex index;
    index.SetName("Start");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Decoding d(c.Bytes, c.Flags);
        // Set by hand here; in a full transfer the mode nibble of the header decides the width.
        d.Context.IndexSize16 = c.IndexSize16;
        d.Context.NibbleState = c.NibbleState;
        index.Disassemble(d.Context);
        EXPECT_EQ(d.Entries(EntryFormat::Structure), c.Entries);
        EXPECT_EQ(d.Context.Pos, c.PosAfter);
        EXPECT_EQ(d.Context.NibbleState, c.NibbleState);
    }
    LogCapture log;
    TestXml doc(FbParam("Start", FbNumberType("TUByte")));
    // An index is not read from a catalog: the call refuses even a well-formed number parameter,
    // and does so without logging an error.
    EXPECT_FALSE(index.ImportFBlockCatalog(doc.Root(), &log.Context, nullptr));
    EXPECT_TRUE(log.Errors().empty());
}

// ---- Dump ----

TEST(ArrayDump, HeaderFieldsThenElement) {
    LogCapture log;
    ImportedParam a =
        ImportFBlockParam(FbParam("List", FbArrayType("Item", FbNumberType("TUByte"))), log.Get());
    ASSERT_TRUE(a.Ok);
    DumpCapture dump;
    ASSERT_TRUE(dump.Ok());
    // Array and index write to the same log, so the array is checked as the beginning of the text
    // and the index as its end; what Item writes after its first line is not compared.
    a.Param->Dump(dump.Log);
    CDbParamArrayIndex index;
    index.SetName("Start");
    index.SetMeaning(MeaningArrayStart);
    index.Dump(dump.Log);
    const std::string text = dump.Text();
    const std::string arrayHead =
        "ParamArray: List\n"
        ".NMax 12\n"
        ".BytesInMsg: 0 .PartType: 0 .Meaning: 0\n"
        "\tParamNumber: Item\n";
    EXPECT_EQ(text.substr(0, arrayHead.size()), arrayHead);
    const std::string indexDump =
        "ParamArrayIndex: Start\n"
        ".BytesInMsg: 0 .PartType: 0 .Meaning: 4\n";
    // Keeps the unsigned subtraction below from wrapping when the dump is too short.
    ASSERT_GE(text.size(), indexDump.size());
    EXPECT_EQ(text.substr(text.size() - indexDump.size()), indexDump);
}

}  // namespace
}  // namespace BapDb
