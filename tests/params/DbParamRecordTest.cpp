/*
 * Tests parameters that group others: their import from both catalog dialects, the fixed layout
 * given to array headers, the choice of fields by record address, decoding, lookup by dotted path
 * and dumping. String builders compose XML fragments, and the import helpers turn these into
 * parameter trees whose FieldList the checks walk. A plain record decodes its fields straight
 * after import. A record that is an array element first needs BuildParamListMap with an address
 * enum, and then the context's record address picks one of the field lists. ArrayOfRecords carries
 * out both preparations for the tests that need such an element.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "import/Units.h"
#include "params/DbParamArray.h"
#include "params/DbParamArrayIndex.h"
#include "params/DbParamEnum.h"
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
using Test::ImportLcuParam;
using Test::LogCapture;
using Test::TestXml;

using Codes = std::vector<std::string>;

// The type is the bare tag name placed inside BasisDataType, so passing a string type yields a
// field whose own import fails. Scaling and unit reference are complete, which keeps diagnostics
// about missing elements away from the record tests.
std::string FbNumber(const std::string& name, const std::string& type = "TUByte") {
    return "<TRecordField><TRecordFieldName>" + name +
           "</TRecordFieldName><TRecordFieldType><TNumber>"
           "<BasisDataType><" +
           type +
           "/></BasisDataType><Exponent>0</Exponent><RangeMin>0</RangeMin>"
           "<RangeMax>255</RangeMax><Step>1</Step><Unit "
           "UnitRef=\"U_NONE\"/></TNumber></TRecordFieldType></TRecordField>";
}

// The values are inserted as ready-made TEnumValue elements. The type matters for record
// addresses, where a nibble is accepted and a byte is not.
std::string FbEnum(const std::string& name, const std::string& type, const std::string& values) {
    return "<TRecordField><TRecordFieldName>" + name +
           "</TRecordFieldName><TRecordFieldType><TEnum>"
           "<BasisDataType><" +
           type + "/></BasisDataType>" + values + "</TEnum></TRecordFieldType></TRecordField>";
}

// Wraps the fields as a record that is itself a field. The result can be passed on as a field of
// another record, so nesting can go as deep as a test wants.
std::string FbInnerRecord(const std::string& name, const std::string& fields) {
    return "<TRecordField><TRecordFieldName>" + name + "</TRecordFieldName><TRecordFieldType><TRecord>" +
           fields + "</TRecord></TRecordFieldType></TRecordField>";
}

// The outermost record is named by ParamName inside PUParam, whereas fields are named by
// TRecordFieldName; hence a builder separate from the one for inner records.
std::string FbRecord(const std::string& name, const std::string& fields) {
    return "<PUParam><ParamName>" + name + "</ParamName><PUParamType><TRecord>" + fields +
           "</TRecord></PUParamType></PUParam>";
}

std::string LcuNumber(const std::string& name, const std::string& type = "Byte") {
    return "<Parameter xsi:type=\"NumberPAR\" Name=\"" + name +
           "\"><RangeMin>0</RangeMin><RangeMax>255</RangeMax>"
           "<Step>1</Step><BaseDataType>" +
           type + "</BaseDataType></Parameter>";
}

// A single value is enough, since the header tests look at the enum's name, kind and width and
// build no field lists from its texts.
std::string LcuEnum(const std::string& name, const std::string& type) {
    return "<Parameter xsi:type=\"EnumPAR\" Name=\"" + name + "\"><BaseDataType>" + type +
           "</BaseDataType><EnumValue Code=\"0\">Title</EnumValue></Parameter>";
}

// Takes the attributes as one text, so a case can leave out Name or add Type. Records and fields
// use the same Parameter element here, so the result can be nested directly as a field.
std::string LcuRecord(const std::string& attributes, const std::string& fields) {
    return "<Parameter xsi:type=\"RecordPAR\" " + attributes + ">" + fields + "</Parameter>";
}

// Limits entries to names, raw values and length errors to keep the expected texts short. Tests
// that want an entry for the record itself add AddGroupEntries.
constexpr uint32_t BasicFlags = SetNames | SetRawValue | ReportLengthErrors;

// ---- FBlock import ----

TEST(RecordImportFBlock, FieldsInDocumentOrder) {
    LogCapture log;
    ImportedParam r =
        ImportFBlockParam(FbRecord("Track", FbNumber("Title") + FbNumber("Artist", "TUWord")), log.Get());
    ASSERT_TRUE(r.Ok);
    ASSERT_NE(r.As<CDbParamRecord>(), nullptr);
    EXPECT_EQ(r.Param->GetNodeType(), NodeParamRecord);
    EXPECT_EQ(r.Param->GetName(), "Track");
    EXPECT_EQ(FieldNames(r.As<CDbParamRecord>()->FieldList), (std::vector<std::string>{"Title", "Artist"}));
    EXPECT_EQ(r.Param->GetMeaning(), MeaningNone);
    // A record claims no bytes of its own; the payload belongs to its fields.
    EXPECT_EQ(r.Param->GetBytesInMsg(), 0);
    EXPECT_EQ(r.As<CDbParamRecord>()->PosParam, nullptr);  // not an array element
    // Fields are held in FieldList and not counted as generic children, so code that walks the
    // children alone would miss them.
    EXPECT_EQ(r.Param->GetChildCount(), 0u);
    // Numbers have a fixed width, so nothing in this record can vary. The array header below
    // contains indices and answers the opposite.
    EXPECT_FALSE(r.Param->HasVariableLength());
    // Each field must point back to its record, as paths and levels are found through the parents.
    EXPECT_EQ(r.As<CDbParamRecord>()->FieldList.GetAt(1)->GetParent(), r.Param.get());
    EXPECT_TRUE(log.Errors().empty());
}

// B and C belong to Inner and must not show up in the list of Outer, which sees the inner record
// as one field between A and D.
TEST(RecordImportFBlock, NestedRecordKeepsItsOwnFields) {
    LogCapture log;
    ImportedParam r = ImportFBlockParam(
        FbRecord("Outer",
                 FbNumber("A") + FbInnerRecord("Inner", FbNumber("B") + FbNumber("C")) + FbNumber("D")),
        log.Get());
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(FieldNames(r.As<CDbParamRecord>()->FieldList), (std::vector<std::string>{"A", "Inner", "D"}));
    auto* inner = dynamic_cast<CDbParamRecord*>(r.As<CDbParamRecord>()->FieldList.GetAt(1));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(FieldNames(inner->FieldList), (std::vector<std::string>{"B", "C"}));
    // The path begins with the name of the record that is asked and then descends one field per
    // dot.
    EXPECT_EQ(r.Param->FindParam("Outer.Inner.C"), inner->FieldList.GetAt(1));
    EXPECT_TRUE(log.Errors().empty());
}

// An import is all or nothing: A has been read correctly before B fails, yet the list must end up
// empty. The codes show how an error travels upwards: the field's own reason comes first (86 for
// an unknown type, 101 for an unusable number), then 87 from the record. A void field is
// understood but not allowed, so 87 stands alone.
TEST(RecordImportFBlock, FailuresDropAllFields) {
    struct Case {
        const char* Label;
        std::string Xml;
        Codes Errors;
    };
    const std::vector<Case> cases = {
        {"no name",
         "<PUParam><PUParamType><TRecord>" + FbNumber("A") + "</TRecord></PUParamType></PUParam>",
         {"E47"}},
        {"no TRecord", "<PUParam><ParamName>R</ParamName><PUParamType/></PUParam>", {"E85"}},
        {"no TRecordField", FbRecord("R", ""), {"E88"}},
        {"second field of unknown type",
         FbRecord("R", FbNumber("A") +
                           "<TRecordField><TRecordFieldName>B</TRecordFieldName><TRecordFieldType><TFoo/>"
                           "</TRecordFieldType></TRecordField>" +
                           FbNumber("C")),
         {"E86", "E87"}},
        {"void field",
         FbRecord("R", FbNumber("A") +
                           "<TRecordField><TRecordFieldName>V</TRecordFieldName><TRecordFieldType><TVoid/>"
                           "</TRecordFieldType></TRecordField>"),
         {"E87"}},
        {"field that fails its own import",
         FbRecord("R", FbNumber("A") + FbNumber("B", "TString_6Bytes")),
         {"E101", "E87"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        LogCapture log;
        TestXml doc(c.Xml);
        CUnitTable units;
        // A local record is imported directly, without the helper, so that its field list can be
        // inspected after the import has returned false.
        CDbParamRecord record;
        EXPECT_FALSE(record.ImportFBlockCatalog(doc.Root(), &log.Context, &units));
        EXPECT_EQ(record.FieldList.GetCount(), 0u);
        EXPECT_EQ(log.Errors(), c.Errors);
    }
}

// ---- Array headers ----

const char* const RecordAddressValues =
    "<TEnumValue Code=\"0\">Title</TEnumValue><TEnumValue Code=\"1\">Title, Artist</TEnumValue>";

// Shared by both dialects, because a header gets these four fields in this order whatever the
// catalog listed. Being a void helper, it may use fatal assertions; a failure returns to the
// calling test, which continues.
void ExpectHeaderLayout(CDbParamRecord* header) {
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetMeaning(), MeaningArrayHeader);
    EXPECT_EQ(FieldNames(header->FieldList),
              (std::vector<std::string>{"Mode_UN", "RecordAddress", "Start", "Elements"}));
    // Fatal, unlike the comparison of names above, because the loop below reads four fields and
    // must not run on a shorter list.
    ASSERT_EQ(header->FieldList.GetCount(), 4u);
    const uint32_t types[] = {NodeParamBitField, NodeParamEnum, NodeParamArrayIndex, NodeParamArrayIndex};
    const uint32_t meanings[] = {MeaningArrayMode, MeaningRecordAddress, MeaningArrayStart,
                                 MeaningArrayElements};
    for (uint64_t i = 0; i < 4; ++i) {
        auto* field = static_cast<CDbParam*>(header->FieldList.GetAt(i));
        EXPECT_EQ(field->GetNodeType(), types[i]) << i;
        EXPECT_EQ(field->GetMeaning(), meanings[i]) << i;
        EXPECT_EQ(field->GetParent(), header) << i;
    }
    EXPECT_TRUE(header->HasVariableLength());  // the indices are
}

// Both the header's name and that of its RecordAddress field are matched without regard to case.
// The catalog's spelling is not kept: "recordaddress" becomes the field RecordAddress. The
// catalog's number field Start does not survive either; an array index takes its place.
TEST(RecordArrayHeader, RecognisedInAnyCaseAndBuiltToFixedLayout) {
    for (const char* name : {"ArrayHeader", "arrayheader", "ARRAYHEADER"}) {
        SCOPED_TRACE(name);
        LogCapture log;
        // Catalog fields other than RecordAddress are ignored, whatever their order.
        ImportedParam r = ImportFBlockParam(
            FbRecord(name, FbNumber("Extra", "TUWord") +
                               FbEnum("recordaddress", "TUNibble", RecordAddressValues) + FbNumber("Start")),
            log.Get());
        ASSERT_TRUE(r.Ok);
        ExpectHeaderLayout(r.As<CDbParamRecord>());
        EXPECT_TRUE(log.Errors().empty());
    }
}

// In this dialect a bad record address does not make the import fail. The header keeps its
// meaning, so it can still be recognised, but has no fields at all. Each cause has its own code:
// 93 for a missing field, 90 for an unknown type, 91 for something other than an enum, 92 for an
// enum that is not a nibble.
TEST(RecordArrayHeader, RecordAddressFailuresLeaveAnEmptyHeader) {
    struct Case {
        const char* Label;
        std::string AddressField;
        Codes Errors;
    };
    const std::vector<Case> cases = {
        {"no RecordAddress", FbNumber("Other"), {"E93"}},
        {"unknown type",
         "<TRecordField><TRecordFieldName>RecordAddress</TRecordFieldName><TRecordFieldType><TFoo/></"
         "TRecordFieldType>"
         "</TRecordField>",
         {"E90"}},
        {"number", FbNumber("RecordAddress", "TUNibble"), {"E91"}},
        {"byte enum", FbEnum("RecordAddress", "TUByte", RecordAddressValues), {"E92"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        LogCapture log;
        ImportedParam r = ImportFBlockParam(
            FbRecord("ArrayHeader", FbNumber("Mode", "TUNibble") + c.AddressField), log.Get());
        EXPECT_TRUE(r.Ok);  // the function keeps the header
        ASSERT_NE(r.As<CDbParamRecord>(), nullptr);
        EXPECT_EQ(r.As<CDbParamRecord>()->FieldList.GetCount(), 0u);
        EXPECT_EQ(r.Param->GetMeaning(), MeaningArrayHeader);
        EXPECT_EQ(log.Errors(), c.Errors);
    }
}

// ---- LCU import ----

TEST(RecordImportLcu, FieldsAndNestedRecords) {
    LogCapture log;
    // Both levels use the same Parameter tag, so this fails if the import gathers all descendants
    // instead of the direct children: B and C would then appear in Outer as well.
    ImportedParam r = ImportLcuParam(
        LcuRecord("Name=\"Outer\"", LcuNumber("A") +
                                        LcuRecord("Name=\"Inner\"", LcuNumber("B") + LcuNumber("C")) +
                                        LcuNumber("D", "Word")),
        log.Get());
    ASSERT_TRUE(r.Ok);
    ASSERT_NE(r.As<CDbParamRecord>(), nullptr);
    EXPECT_EQ(FieldNames(r.As<CDbParamRecord>()->FieldList), (std::vector<std::string>{"A", "Inner", "D"}));
    auto* inner = dynamic_cast<CDbParamRecord*>(r.As<CDbParamRecord>()->FieldList.GetAt(1));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(FieldNames(inner->FieldList), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(r.Param->GetMeaning(), MeaningNone);
    EXPECT_TRUE(log.Errors().empty());
}

// Either the Name or the Type attribute marks a header, again in any case. With Type the record
// may carry another name, here Hdr, and still gets the fixed layout.
TEST(RecordImportLcu, ArrayHeaderByNameOrByType) {
    const std::string fields =
        LcuNumber("Mode", "Nibble") + LcuEnum("RecordAddress", "Nibble") + LcuNumber("Start");
    for (const char* attributes : {"Name=\"ARRAYHEADER\"", "Name=\"Hdr\" Type=\"arrayHeader\""}) {
        SCOPED_TRACE(attributes);
        LogCapture log;
        ImportedParam r = ImportLcuParam(LcuRecord(attributes, fields), log.Get());
        ASSERT_TRUE(r.Ok);
        ExpectHeaderLayout(r.As<CDbParamRecord>());
        EXPECT_TRUE(log.Errors().empty());
    }
}

// Follows the FBlock failures with codes of its own: 2036 for an unknown type or 2019 for a
// missing name comes from the field, then 2037 from the record. Code 2019 alone means that the
// record itself has no name. A header without RecordAddress reports 93 in both dialects.
TEST(RecordImportLcu, Failures) {
    struct Case {
        const char* Label;
        std::string Xml;
        Codes Errors;
    };
    const std::string header = "Name=\"ArrayHeader\"";
    const std::vector<Case> cases = {
        {"no name", LcuRecord("", LcuNumber("A")), {"E2019"}},
        {"no Parameter", LcuRecord("Name=\"R\"", ""), {"E2035"}},
        {"unknown field type",
         LcuRecord("Name=\"R\"", LcuNumber("A") + "<Parameter xsi:type=\"FooPAR\" Name=\"B\"/>"),
         {"E2036", "E2037"}},
        {"void field",
         LcuRecord("Name=\"R\"", LcuNumber("A") + "<Parameter xsi:type=\"VoidPAR\" Name=\"V\"/>"),
         {"E2037"}},
        {"field without name",
         LcuRecord("Name=\"R\"", LcuNumber("A") +
                                     "<Parameter xsi:type=\"NumberPAR\"><BaseDataType>Byte</BaseDataType>"
                                     "</Parameter>"),
         {"E2019", "E2037"}},
        // In this dialect a header whose record address fails fails as a whole.
        {"header without RecordAddress", LcuRecord(header, LcuNumber("Mode", "Nibble")), {"E93"}},
        {"header RecordAddress of unknown type",
         LcuRecord(header, "<Parameter xsi:type=\"FooPAR\" Name=\"RecordAddress\"/>"),
         {"E2038"}},
        {"header RecordAddress number", LcuRecord(header, LcuNumber("RecordAddress", "Nibble")), {"E2039"}},
        {"header RecordAddress byte enum", LcuRecord(header, LcuEnum("RecordAddress", "Byte")), {"E2040"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        LogCapture log;
        TestXml doc(c.Xml);
        CUnitTable units;
        CDbParamRecord record;
        EXPECT_FALSE(record.ImportLcuCatalog(doc.Root(), &log.Context, &units));
        EXPECT_EQ(record.FieldList.GetCount(), 0u);
        EXPECT_EQ(log.Errors(), c.Errors);
    }
}

// ---- Record-address map ----

std::unique_ptr<CDbParamEnum> ImportAddressEnum(const std::string& values, LogCapture& log) {
    // The type is fixed to a nibble, the one width that headers accept for a record address;
    // callers supply just the values.
    TestXml doc(
        "<PUParam><ParamName>RecordAddress</ParamName><PUParamType><TEnum><BasisDataType><TUNibble/>"
        "</BasisDataType>" +
        values + "</TEnum></PUParamType></PUParam>");
    CUnitTable units;
    std::unique_ptr<CDbParamEnum> e(new CDbParamEnum());
    // Not fatal on purpose: the fatal assertions of the test library work only in functions
    // returning void, and this one returns the enum. A failed import is recorded and the enum is
    // handed back all the same.
    EXPECT_TRUE(e->ImportFBlockCatalog(doc.Root(), &log.Context, &units));
    return e;
}

// Each value text is split into words at commas and blanks, and each word is looked up among the
// record's fields. A list keeps the order of the text and not that of the record, so code 6 gives
// Artist before Title. Words in brackets and "reserved" in any case are skipped without an error;
// a text of nothing else, as for code 1, gets no map entry. The range 4..5 fills both codes.
TEST(RecordParamListMap, SplitsValueTextsIntoFieldLists) {
    LogCapture log;
    ImportedParam r = ImportFBlockParam(
        FbRecord("Entry", FbNumber("Title") + FbNumber("Artist") + FbNumber("Year")), log.Get());
    ASSERT_TRUE(r.Ok);
    std::unique_ptr<CDbParamEnum> address = ImportAddressEnum(
        "<TEnumValue Code=\"0\">Title, Artist</TEnumValue>"
        "<TEnumValue Code=\"1\">reserved</TEnumValue>"
        "<TEnumValue Code=\"2\">Title,Artist , Year</TEnumValue>"
        "<TEnumValue Code=\"3\">Unknown Title</TEnumValue>"
        "<TEnumValue Code=\"4..5\">Year</TEnumValue>"
        "<TEnumValue Code=\"6\">Artist (old) RESERVED Title</TEnumValue>",
        log);
    ASSERT_TRUE(log.Errors().empty());

    // An unknown word does not make the call fail: code 3 logs error 98 for "Unknown" but keeps
    // Title, and the result is still true.
    EXPECT_TRUE(r.As<CDbParamRecord>()->BuildParamListMap(address.get(), &log.Context));
    // The helper writes a blank after each name, which is why the expected texts end with one.
    const std::map<int, std::string> expected = {{0, "Title Artist "}, {2, "Title Artist Year "},
                                                 {3, "Title "},        {4, "Year "},
                                                 {5, "Year "},         {6, "Artist Title "}};
    EXPECT_EQ(FieldNamesByAddress(*r.As<CDbParamRecord>()), expected);
    EXPECT_EQ(log.Errors(), (Codes{"E98"}));
    EXPECT_NE(log.Text().find("RecordAddress: Cannot find parameter 'Unknown' in the array's record"),
              std::string::npos);
    // The lists refer to the fields, they do not copy them.
    EXPECT_EQ(r.As<CDbParamRecord>()->ParamListMap.at(2)->GetAt(2),
              r.As<CDbParamRecord>()->FieldList.GetAt(2));

    // A second evaluation is refused and leaves the map as it was.
    EXPECT_FALSE(r.As<CDbParamRecord>()->BuildParamListMap(address.get(), &log.Context));
    // The log keeps growing during the test, so the earlier 98 is still in front of the new 123.
    EXPECT_EQ(log.Errors(), (Codes{"E98", "E123"}));
    EXPECT_EQ(FieldNamesByAddress(*r.As<CDbParamRecord>()), expected);
}

// ---- Decoding ----

TEST(RecordDisassemble, OutsideArrayDecodesAllFieldsInOrder) {
    LogCapture log;
    ImportedParam r = ImportFBlockParam(
        FbRecord("Track", FbNumber("Title") + FbNumber("Artist", "TUWord") + FbNumber("Year")), log.Get());
    ASSERT_TRUE(r.Ok);
    // Title takes 01, Artist the word 02 03 with the low byte first, 0x0302 = 770, and Year the
    // last byte 04.
    Decoding d({0x01, 0x02, 0x03, 0x04}, BasicFlags | AddGroupEntries);
    d.Context.LevelOffset = 0;
    d.Context.RecordAddress = 3;  // irrelevant outside an array
    r.Param->Disassemble(d.Context);
    EXPECT_EQ(d.Entries(EntryFormat::Structure),
              (std::vector<std::string>{"10 n=Track", "2 n=Title r=1", "2 n=Artist r=770", "2 n=Year r=4"}));
    // The record's own entry comes before its fields and merely groups them: it is marked, covers
    // no bytes and sits one level above the first field.
    const CMsgParam* group = d.Context.Params[0];
    EXPECT_EQ(group->Marked, 1);
    EXPECT_EQ(group->ByteLength, 0u);
    EXPECT_EQ(group->Position, 0u);
    EXPECT_EQ(group->Level + 1, d.Context.Params[1]->Level);
    EXPECT_EQ(d.Context.Pos, 4);
}

// The end of the payload is tested before each field. With one byte, Title uses it up and Artist
// is never begun, so there is no error. With two bytes Artist begins at byte 1, lacks its second
// byte and reports that itself; Year then adds nothing.
TEST(RecordDisassemble, StopsAtPayloadEndAndLetsACutFieldReport) {
    LogCapture log;
    ImportedParam r = ImportFBlockParam(
        FbRecord("Track", FbNumber("Title") + FbNumber("Artist", "TUWord") + FbNumber("Year")), log.Get());
    ASSERT_TRUE(r.Ok);
    struct Case {
        std::vector<uint8_t> Bytes;
        std::vector<std::string> Entries;
    };
    const std::vector<Case> cases = {
        {{0x01}, {"2 n=Title r=1"}},  // the rest lies behind the end: nothing, no error
        {{0x01, 0x02},
         {"2 n=Title r=1",
          "1 e1 n=# Parameter 'Artist' exceeds message length #"}},  // Artist starts inside but is cut
    };
    for (const Case& c : cases) {
        Decoding d(c.Bytes, BasicFlags);
        r.Param->Disassemble(d.Context);
        EXPECT_EQ(d.Entries(EntryFormat::Structure), c.Entries);
    }
    // The third argument caps the number of entries. All four bytes are present, yet decoding ends
    // after two entries without an error and Year is left out.
    Decoding limited({0x01, 0x02, 0x03, 0x04}, BasicFlags, 2);
    r.Param->Disassemble(limited.Context);
    EXPECT_EQ(limited.Entries(EntryFormat::Structure),
              (std::vector<std::string>{"2 n=Title r=1", "2 n=Artist r=770"}));
}

// An array of records "Entry" (fields Title, Artist) with its map built from a record-address enum.
struct ArrayOfRecords {
    LogCapture Log;
    ImportedParam Array;
    std::unique_ptr<CDbParamEnum> Address;
    // Points into the tree held by Array and owns nothing, so it is valid only as long as this
    // object. It stays null if the import did not yield an array of records.
    CDbParamRecord* Entry = nullptr;

    // Fatal assertions cannot be used in a constructor. A failed setup therefore just leaves Entry
    // null, and each test has to check Entry before using it.
    ArrayOfRecords() {
        Array = ImportFBlockParam(
            "<PUParam><ParamName>List</ParamName><PUParamType><TArray NMax=\"9\"><TArrayName>Entry"
            "</TArrayName><TArrayElementType><TRecord>" +
                FbNumber("Title") + FbNumber("Artist") +
                "</TRecord></TArrayElementType></TArray></PUParamType></PUParam>",
            Log.Get());
        auto* array = dynamic_cast<CDbParamArray*>(Array.Param.get());
        if (!Array.Ok || !array) return;
        Entry = dynamic_cast<CDbParamRecord*>(array->Element);
        // Only addresses 1 and 3 get a field list. Address 2 is left without one, which the
        // decoding test uses for an element that has no fields.
        Address = ImportAddressEnum(
            "<TEnumValue Code=\"1\">Artist</TEnumValue>"
            "<TEnumValue Code=\"3\">Title, Artist</TEnumValue>",
            Log);
        if (Entry) Entry->BuildParamListMap(Address.get(), &Log.Context);
    }
};

// The position index comes first if it is transmitted, then the fields of the list chosen by the
// record address. Address 3 with position reads 10 as Pos, 20 as Title (32) and 30 as Artist (48);
// without position everything moves forward and Title is 16. Fields that are not selected take no
// bytes: with address 1, Artist is read from the second byte. An address without a list, or the
// unset value 255, yields no fields and no error.
TEST(RecordDisassemble, ArrayElementDecodesSelectedFieldsAfterItsPosition) {
    ArrayOfRecords a;
    ASSERT_NE(a.Entry, nullptr);
    // An array element owns a position index beside its fields, whereas a plain record has a null
    // pointer here.
    ASSERT_NE(a.Entry->PosParam, nullptr);
    struct Case {
        const char* Label;
        uint8_t RecordAddress;
        uint8_t PosTransmitted;
        std::vector<std::string> Entries;
    };
    const std::vector<Case> cases = {
        {"address 3 with position",
         3,
         1,
         {"10 n=Entry i=2", "12 n=Pos r=16", "2 n=Title r=32", "2 n=Artist r=48"}},
        {"address 1 with position", 1, 1, {"10 n=Entry i=2", "12 n=Pos r=16", "2 n=Artist r=32"}},
        {"address 3 without position", 3, 0, {"10 n=Entry i=2", "2 n=Title r=16", "2 n=Artist r=32"}},
        {"address without fields", 2, 1, {"10 n=Entry i=2", "12 n=Pos r=16"}},
        {"address still unset", 255, 0, {"10 n=Entry i=2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Decoding d({0x10, 0x20, 0x30}, BasicFlags | AddGroupEntries);
        // No header is decoded in this test, so the values that steer the element are put into the
        // context by hand.
        d.Context.RecordAddress = c.RecordAddress;
        d.Context.PosTransmitted = c.PosTransmitted;
        // With 0 the position index is one byte wide, here 0x10, and the first field starts at the
        // second byte.
        d.Context.IndexSize16 = 0;
        // The array sets the element index of its element node; the fields show it in their paths.
        d.Context.SetArrayIndex(a.Entry, 2);
        a.Entry->Disassemble(d.Context);
        EXPECT_EQ(d.Entries(EntryFormat::Structure), c.Entries);
    }
}

// The index is set on Entry alone, yet the paths of Pos and of the fields carry it as well, since
// they are built through Entry. PosTransmitted keeps its initial value, and the four expected
// entries show that this value lets the position be read.
TEST(RecordDisassemble, PathsCarryTheElementIndex) {
    ArrayOfRecords a;
    ASSERT_NE(a.Entry, nullptr);
    Decoding d({0x10, 0x20, 0x30}, SetPath | AddGroupEntries);
    d.Context.RecordAddress = 3;
    d.Context.IndexSize16 = 0;
    d.Context.SetArrayIndex(a.Entry, 2);
    a.Entry->Disassemble(d.Context);
    ASSERT_EQ(d.Context.Params.size(), 4u);
    EXPECT_STREQ(d.Context.Params[0]->GetPath(), "List.Entry[2]");
    EXPECT_EQ(d.Context.Params[0]->ArrayIndex, 2u);
    EXPECT_STREQ(d.Context.Params[1]->GetPath(), "List.Entry[2].Pos");
    EXPECT_STREQ(d.Context.Params[3]->GetPath(), "List.Entry[2].Artist");
}

// ---- Lookup and dump ----

TEST(RecordFindParam, ResolvesDottedPathsThroughFields) {
    ArrayOfRecords a;
    ASSERT_NE(a.Entry, nullptr);
    // FindParam expects the path to begin with the record's own name and returns the record itself
    // when nothing follows.
    EXPECT_EQ(a.Entry->FindParam("Entry"), a.Entry);
    EXPECT_EQ(a.Entry->FindParam("Entry.Artist"), a.Entry->FieldList.GetAt(1));
    // FindChild, in contrast, takes the bare name of a field, without the record's name in front.
    EXPECT_EQ(a.Entry->FindChild("Title"), a.Entry->FieldList.GetAt(0));
    EXPECT_EQ(a.Entry->FindParam("Entry.Pos"), nullptr);  // the position index is no field
    EXPECT_EQ(a.Entry->FindParam("Entry.Nothing"), nullptr);
    EXPECT_EQ(a.Entry->FindParam("Other.Title"), nullptr);
}

// The map is printed in ascending order of address, with the field names of each list. The
// position index does not appear in the dump, just as it cannot be found by path.
TEST(RecordDump, ListsTheAddressMapOfAnArrayElement) {
    ArrayOfRecords a;
    ASSERT_NE(a.Entry, nullptr);
    DumpCapture dump;
    ASSERT_TRUE(dump.Ok());
    a.Entry->Dump(dump.Log);
    const std::string text = dump.Text();
    // Depth 1 below the parentless array; the fields' own dumps follow one level deeper.
    const std::string head =
        "\tParamRecord: Entry\n"
        "\t.BytesInMsg: 0 .PartType: 0 .Meaning: 0\n"
        "\t.ParamListMap: \n"
        "\t   1: Artist \n"
        "\t   3: Title Artist \n"
        "\t\tParamNumber: Title\n";
    // Only the beginning is compared exactly. What follows is the numbers' own dump format, so
    // Artist is merely searched for and this test does not depend on those details.
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\t\tParamNumber: Artist\n"), std::string::npos);
    // Searches the whole text, so a dumped word that merely contains "Pos" would make this fail
    // too.
    EXPECT_EQ(text.find("Pos"), std::string::npos);
}

// Without a map the heading is left out entirely and the fields follow at once. The record has no
// parent, so its lines are not indented and the field is one tab deeper.
TEST(RecordDump, PlainRecordHasNoAddressMap) {
    LogCapture log;
    ImportedParam r = ImportFBlockParam(FbRecord("Track", FbNumber("Title")), log.Get());
    ASSERT_TRUE(r.Ok);
    DumpCapture dump;
    ASSERT_TRUE(dump.Ok());
    r.Param->Dump(dump.Log);
    const std::string text = dump.Text();
    const std::string head =
        "ParamRecord: Track\n.BytesInMsg: 0 .PartType: 0 .Meaning: 0\n\tParamNumber: Title\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
}

}  // namespace
}  // namespace BapDb
