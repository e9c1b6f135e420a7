// Example payloads decoded through the exported interfaces, checked against values worked out by hand
// from the example description (scaling, sign extension, nibble order, enum ranges, string prefixes,
// array headers, StatusAll shares).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bapdb/BapDb.h"
#include "support/EntryText.h"
#include "support/TestFiles.h"

namespace {

using BapDb::Test::ScratchDir;

// An entry of the flat list by its index, in the one entry notation of support/EntryText.h.
struct Expected {
    // Position in GetParams(), counted from 0. It has to stay below Count of the case, which the
    // test asserts before it uses it as an index.
    size_t At;
    std::string Line;
};

// One message to decode. Count covers the whole flat list while Entries may name just some of it:
// the StatusAll case expects 36 entries and spells out 10. An additional entry is therefore
// noticed even where its text is not listed.
struct Case {
    const char* Title;
    uint32_t Lsg, Fct, Op;
    std::vector<uint8_t> Payload;
    size_t Count;  // entries in the flat list
    std::vector<Expected> Entries;
};

using namespace BapDb;
// These go to CreateMsg as the Lsg argument, so they have to match the numbers in the example
// configuration and catalogs.
constexpr uint32_t Radio = 0x2A, Telephone = 0x28, Climate = 0x25;

// The order of the cases matters: the tree check at the end of the test takes the phone book
// transfer by its position, cases[11]. New cases belong behind it, or that index has to move
// along. Counts follow from the payload: in the function list 0x70 sets functions 1 to 3 and the
// third byte 0xFE sets 16 to 22, which makes ten entries below the one for the list itself, 11
// together. Bit field 0x13 gives one entry for the byte and one for each described bit, 5 in all,
// with bit 5 reported although it is clear.
std::vector<Case> Cases() {
    // In an expected line the number behind @ is the byte offset and the next pair is the size in
    // bytes and bits. For numbers, d= shows the bytes as they arrive and h= the value: d=6608 is
    // 0x0866, r=2150, times x=0.05 gives f=107.5. In this table pt3 marks a high nibble, pt2 a low
    // one and pt1 a single bit. The last case reads 0x41 as mode 4 and address 1, then start 0 and
    // 2 elements; each record takes 3 bytes, so the second starts at 3 + 3 = 6, and its D2 00 is
    // 210 steps of 0.1, or 21.
    return {
        {"number with factor 0.05: 0x0866 = 2150 steps = 107.5 MHz",
         Radio,
         17,
         4,
         {0x66, 0x08},
         1,
         {{0,
           "2@0 2/16 d=6608 pt0 L0 e0 n=Frequency v=107.500000 h=0866 s= p=Frequency f=107.5 r=2150 u=MHz "
           "x=0.05"}}},
        {"signed word with factor 0.1: 0xFFF6 = -10 = -1.0 C",
         Climate,
         16,
         4,
         {0xF6, 0xFF},
         1,
         {{0,
           "2@0 2/16 d=F6FF pt0 L0 e0 n=Temperature v=-1.000000 h=FFF6 s= p=Temperature f=-1 r=-10 u=C "
           "x=0.1"}}},
        {"signed nibble pair, high nibble first, factor 2; then a signed byte",
         Radio,
         21,
         4,
         {0x2F, 0xFD},
         3,
         {{0, "2@0 1/4 d=2F pt3 L0 e0 n=Bass v=4.000000 h=2 s= p=Bass f=4 r=2 u=dB x=2"},
          {1, "2@0 1/4 d=2F pt2 L0 e0 n=Treble v=-2.000000 h=F s= p=Treble f=-2 r=-1 u=dB x=2"},
          {2, "2@1 1/8 d=FD pt0 L0 e0 n=Balance v=-3 h=FD s= p=Balance f=-3 r=-3 u=step"}}},
        {"enum code that no value describes",
         Radio,
         22,
         0,
         {0x02},
         1,
         {{0, "3@0 1/8 d=02 pt0 L0 e0 n=Direction v=2 h=02 s=# Unknown code: 2 # p=Direction f=2 r=2"}}},
        {"enum code inside a described range",
         Radio,
         19,
         4,
         {0x07},
         1,
         {{0, "3@0 1/8 d=07 pt0 L0 e0 n=Band v=7 h=07 s=reserved p=Band f=7 r=7"}}},
        {"predefined error code enum",
         Radio,
         1,
         7,
         {0x41},
         1,
         {{0,
           "3@0 1/8 d=41 pt0 L0 e0 n=ErrorCode v=65 h=41 s=standard application error p=ErrorCode f=65 "
           "r=65"}}},
        {"string claiming 5 characters of which 2 arrive",
         Telephone,
         16,
         4,
         {0x05, 0x41, 0x42},
         2,
         {{0, "6@0 3/24 d=054142 pt0 L0 e0 n=CallerName v= h=054142 s=AB p=CallerName"},
          {1, "1@3 0/0 d= pt0 L0 e2 M n=# End of message while disassembling string # v= h= s= p="}}},
        {"one byte behind the last parameter",
         Radio,
         16,
         4,
         {0x0C, 0x01},
         2,
         {{0, "2@0 1/8 d=0C pt0 L0 e0 n=Volume v=12 h=0C s= p=Volume f=12 r=12 u=step"},
          {1, "1@1 1/8 d=01 pt0 L0 e4 n=# Bytes left # v= h=01 s= p="}}},
        {"bit field 0x13 with its described bits 0, 1, 4, 5",
         Radio,
         20,
         4,
         {0x13},
         5,
         {{0, "4@0 1/8 d=13 pt0 L0 e0 n=TrafficFlags v=19 h=13 s= p=TrafficFlags f=19 r=19"},
          {1, "5@0 1/1 d=01 pt1 L1 e0 n=Bit0 v=1 h=1 s=Traffic programme p=TrafficFlags.Bit0 f=1 r=1"},
          {2, "5@0 1/1 d=01 pt1 L1 e0 n=Bit1 v=1 h=1 s=Announcement active p=TrafficFlags.Bit1 f=1 r=1"},
          {3, "5@0 1/1 d=01 pt1 L1 e0 n=Bit4 v=1 h=1 s=Set p=TrafficFlags.Bit4 f=1 r=1"},
          {4, "5@0 1/1 d=00 pt1 L1 e0 n=Bit5 v=0 h=0 s=Clear p=TrafficFlags.Bit5 f=0 r=0"}}},
        {"function list: most significant bit of the first byte is function 0",
         Radio,
         3,
         4,
         {0x70, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00},
         11,
         {{0, "8@0 8/64 d=7000FE0000000000 pt0 L0 e0 n=FunctionList v= h=7000FE0000000000 s= p=FunctionList"},
          {1, "9@0 1/1 d=01 pt1 L1 e0 n=Function01 v= 1 h=01 s=GetAll p=FunctionList.Function01 f=1 r=1"},
          {3,
           "9@0 1/1 d=01 pt1 L1 e0 n=Function03 v= 3 h=03 s=FunctionList p=FunctionList.Function03 f=1 r=1"},
          {4, "9@2 1/1 d=01 pt1 L1 e0 n=Function16 v=16 h=10 s=Volume p=FunctionList.Function16 f=1 r=1"},
          {10,
           "9@2 1/1 d=01 pt1 L1 e0 n=Function22 v=22 h=16 s=StationSearch p=FunctionList.Function22 f=1 "
           "r=1"}}},
        {"StatusAll: fixed shares back to back, StationName's share behind a 2-byte length",
         Radio,
         1,
         4,
         {0x03, 0x00, 0x01, 0x00, 0x70, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x66, 0x08,
          0x09, 0x00, 0x08, 0x42, 0x41, 0x59, 0x45, 0x52, 0x4E, 0x20, 0x33, 0x02, 0x13, 0x2F, 0xFD},
         36,
         {{0, "13@0 0/0 d= pt0 L0 e0 M n=BAP_Config v= h= s= p=AllProperties"},
          {2,
           "2@1 1/8 d=00 pt0 L1 e0 n=BAP_Version_minor v=0 h=00 s= p=BAP_Config.BAP_Version_minor f=0 r=0"},
          {6,
           "8@4 8/64 d=7000FE0000000000 pt0 L1 e0 n=FunctionList v= h=7000FE0000000000 s= "
           "p=FunctionList.FunctionList"},
          {10,
           "9@6 1/1 d=01 pt1 L2 e0 n=Function16 v=16 h=10 s=Volume p=FunctionList.FunctionList.Function16 "
           "f=1 r=1"},
          {17, "13@12 0/0 d= pt0 L0 e0 M n=Volume v= h= s= p=AllProperties"},
          {20,
           "2@13 2/16 d=6608 pt0 L1 e0 n=Frequency v=107.500000 h=0866 s= p=Frequency.Frequency f=107.5 "
           "r=2150 u=MHz x=0.05"},
          {22, "2@15 2/16 d=0900 pt0 L1 e0 n=Length v=9 h=0009 s= p=StationName.Length f=9 r=9"},
          {23,
           "6@17 9/72 d=0842415945524E2033 pt0 L1 e0 n=StationName v= h=0842415945524E2033 s=BAYERN 3 "
           "p=StationName.StationName"},
          {31, "5@27 1/1 d=00 pt1 L2 e0 n=Bit5 v=0 h=0 s=Clear p=TrafficInfo.TrafficFlags.Bit5 f=0 r=0"},
          {35, "2@29 1/8 d=FD pt0 L1 e0 n=Balance v=-3 h=FD s= p=Tone.Balance f=-3 r=-3 u=step"}}},
        {"array, mode 0xC: 16-bit indices and positions, record address 0: all three fields",
         Telephone,
         18,
         4,
         {0xC0, 0x05, 0x00, 0x01, 0x00, 0x05, 0x00, 0x04, 0x43, 0x61, 0x72, 0x6C, 0x05, 0x31, 0x32, 0x33,
          0x34, 0x35, 0x01},
         15,
         {{0, "10@0 0/0 d= pt0 L0 e0 M n=ArrayHeader v= h= s= p=ArrayHeader"},
          {1, "4@0 1/4 d=C0 pt3 L1 e0 n=Mode_UN v=12 h=C s= p=ArrayHeader.Mode_UN f=12 r=12"},
          {2, "5@0 1/1 d=00 pt1 L2 e0 n=Shift v=0 h=0 s=Not shift p=ArrayHeader.Mode_UN.Shift f=0 r=0"},
          {4,
           "5@0 1/1 d=01 pt1 L2 e0 n=Transmit_Pos v=1 h=1 s=Transmitted p=ArrayHeader.Mode_UN.Transmit_Pos "
           "f=1 r=1"},
          {5, "5@0 1/1 d=01 pt1 L2 e0 n=IndexSize v=1 h=1 s=16 bits p=ArrayHeader.Mode_UN.IndexSize f=1 r=1"},
          {6,
           "3@0 1/4 d=C0 pt2 L1 e0 n=RecordAddress v=0 h=0 s=Name, Number, Type p=ArrayHeader.RecordAddress "
           "f=0 r=0"},
          {7, "12@1 2/16 d=0500 pt0 L1 e0 n=Start v=5 h=0005 s= p=ArrayHeader.Start f=5 r=5"},
          {8, "12@3 2/16 d=0100 pt0 L1 e0 n=Elements v=1 h=0001 s= p=ArrayHeader.Elements f=1 r=1"},
          {9, "11@5 0/0 d= pt0 L0 e0 M n=Contacts v= h= s= p=Contacts f=1 r=1"},
          {10, "10@5 0/0 d= pt0 L1 e0 M n=Contact v= h= s= p=Contacts.Contact[0] i=0"},
          {11, "12@5 2/16 d=0500 pt0 L2 e0 n=Pos v=5 h=0005 s= p=Contacts.Contact[0].Pos f=5 r=5"},
          {12, "6@7 5/40 d=044361726C pt0 L2 e0 n=Name v= h=044361726C s=Carl p=Contacts.Contact[0].Name"},
          {13,
           "6@12 6/48 d=053132333435 pt0 L2 e0 n=Number v= h=053132333435 s=12345 "
           "p=Contacts.Contact[0].Number"},
          {14, "3@18 1/8 d=01 pt0 L2 e0 n=Type v=1 h=01 s=Home p=Contacts.Contact[0].Type f=1 r=1"}}},
        {"LCU array, mode 4: 8-bit indices with positions, record address 1: temperature only",
         Climate,
         20,
         4,
         {0x41, 0x00, 0x02, 0x00, 0xE1, 0x00, 0x01, 0xD2, 0x00},
         16,
         {{0, "10@0 0/0 d= pt0 L0 e0 M n=Header v= h= s= p=Header"},
          {1, "4@0 1/4 d=41 pt3 L1 e0 n=Mode_UN v=4 h=4 s= p=Header.Mode_UN f=4 r=4"},
          {5, "5@0 1/1 d=00 pt1 L2 e0 n=IndexSize v=0 h=0 s=8 bits p=Header.Mode_UN.IndexSize f=0 r=0"},
          {6, "3@0 1/4 d=41 pt2 L1 e0 n=RecordAddress v=1 h=1 s=Temperature p=Header.RecordAddress f=1 r=1"},
          {7, "12@1 1/8 d=00 pt0 L1 e0 n=Start v=0 h=00 s= p=Header.Start f=0 r=0"},
          {8, "12@2 1/8 d=02 pt0 L1 e0 n=Elements v=2 h=02 s= p=Header.Elements f=2 r=2"},
          {9, "11@3 0/0 d= pt0 L0 e0 M n=Presets v= h= s= p=Presets f=2 r=2"},
          {10, "10@3 0/0 d= pt0 L1 e0 M n=Record v= h= s= p=Presets.Record[0] i=0"},
          {11, "12@3 1/8 d=00 pt0 L2 e0 n=Pos v=0 h=00 s= p=Presets.Record[0].Pos f=0 r=0"},
          {12,
           "2@4 2/16 d=E100 pt0 L2 e0 n=Temperature v=22.500000 h=00E1 s= p=Presets.Record[0].Temperature "
           "f=22.5 r=225 u=C x=0.1"},
          {13, "10@6 0/0 d= pt0 L1 e0 M n=Record v= h= s= p=Presets.Record[1] i=1"},
          {14, "12@6 1/8 d=01 pt0 L2 e0 n=Pos v=1 h=01 s= p=Presets.Record[1].Pos f=1 r=1"},
          {15,
           "2@7 2/16 d=D200 pt0 L2 e0 n=Temperature v=21.000000 h=00D2 s= p=Presets.Record[1].Temperature "
           "f=21 r=210 u=C x=0.1"}}},
    };
}

TEST(HostAcceptance, ExamplePayloadsDecodeToHandComputedValues) {
    // Loading at run time means that the test reaches the library as a host would, by exported
    // names and interfaces, with no link against its internals.
    void* library = BapDb::Test::LoadSharedLibrary(BAPDB_SHARED_LIBRARY);
    ASSERT_NE(library, nullptr) << BAPDB_SHARED_LIBRARY;
    auto create = reinterpret_cast<BapDbManagerCreateFn>(
        BapDb::Test::FindSharedLibraryFunction(library, "BapDbManagerCreate"));
    auto destroy = reinterpret_cast<BapDbManagerDestroyFn>(
        BapDb::Test::FindSharedLibraryFunction(library, "BapDbManagerDestroy"));
    // Both functions are needed before anything is created: a manager made by the library is also
    // handed back to the library.
    ASSERT_TRUE(create && destroy);

    // The import works on copies, because it leaves a log beside the file it reads
    // (HostSessionTest opens it as the file name plus ".log"). The examples directory stays as it
    // was.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string examples = BAPDB_EXAMPLES_DIR;
    IManager* manager = create();
    ASSERT_NE(manager, nullptr);
    INetwork* network = manager->CreateNetwork(1, 0);
    ASSERT_NE(network, nullptr);
    // The cases decode against what these three files describe, so a failed import ends the test
    // here instead of showing up as a row of wrong entries.
    ASSERT_EQ(network->AddSwConfig(dir.Copy(examples + "/Config.xml", "Config.xml").c_str(), nullptr),
              ResultOk);
    for (const char* catalog : {"Radio_Telephone_FBlock.xml", "Climate_LCU.xml"})
        ASSERT_EQ(network->AddFunctionCatalog(dir.Copy(examples + "/" + catalog, catalog).c_str(), nullptr),
                  ResultOk);

    // The expected lines and counts hold for this one set of flags. It decides what gets filled in
    // and which extra entries appear, so a change here means working out the table again. The tree
    // check below uses the same set.
    const uint32_t flags = ReportLengthErrors | ReportStringTruncation | ExpandBits | ExpandFunctions |
                           SetNames | SetRawHex | SetValueText | SetSymbolText | SetUnit | AddGroupEntries |
                           SetPhysValue | SetPath | SetRawValue;
    const std::vector<Case> cases = Cases();
    for (const Case& c : cases) {
        // Puts the title of the case into each failure message below, since the line numbers are
        // the same for the whole table.
        SCOPED_TRACE(c.Title);
        // Each case gets a message of its own, so nothing decoded earlier can show up in it. Flags
        // and limit are set before SetData, and the results are read after it.
        IMsg* msg = manager->CreateMsg(1, 0, c.Lsg, c.Fct, c.Op);
        ASSERT_NE(msg, nullptr);
        msg->SetFlags(flags);
        // Far above the largest list in the table, 36 entries, so the limit plays no part in the
        // counts.
        msg->SetMaxParams(1000);
        msg->SetData(c.Payload.data(), static_cast<int32_t>(c.Payload.size()));
        // An assertion rather than an expectation: the loop below indexes the list with positions
        // that are valid only if this count is right.
        ASSERT_EQ(msg->GetParamCount(), c.Count);
        for (const Expected& e : c.Entries) {
            // Guards against a slip in the table itself, where a position at or behind Count would
            // read past the list.
            ASSERT_LT(e.At, c.Count);
            // Comparing the whole line checks offset, size, level, value, text and path at once. A
            // mismatch does not end the loop, so one run shows all differing entries of the case.
            EXPECT_EQ(BapDb::Test::DescribeEntry(*msg->GetParams()[e.At]), e.Line) << "entry " << e.At;
        }
        manager->DestroyMsg(msg);
    }

    // The tree of the phone book transfer follows the levels: header and array at the top, the element
    // record below the array, its position and fields below the record.
    IMsg* msg = manager->CreateMsg(1, 0, Telephone, 18, 4);
    ASSERT_NE(msg, nullptr);
    // The tree needs the same flags as the flat list, because the child counts below include group
    // entries and single mode bits.
    msg->SetFlags(flags);
    msg->SetMaxParams(1000);
    // Index 11 is the twelfth case, the array with mode 0xC. Its Lsg, Fct and Op are written out
    // again in the CreateMsg call above and have to agree with it.
    const Case& phoneBook = cases[11];
    msg->SetData(phoneBook.Payload.data(), static_cast<int32_t>(phoneBook.Payload.size()));
    // Taken after SetData, so that it shows this payload. The root stands for no entry of the
    // payload; its two children are the entries at level L0 in the flat list, ArrayHeader and
    // Contacts.
    IMsgParamNode* root = msg->GetParamTree();
    ASSERT_NE(root, nullptr);
    // Has to stop the test on failure, since both children are dereferenced in the lines that
    // follow.
    ASSERT_EQ(root->GetChildCount(), 2u);
    EXPECT_EQ(root->GetChild(0)->GetChildCount(), 4u);  // Mode_UN, RecordAddress, Start, Elements
    EXPECT_EQ(root->GetChild(0)->GetChild(0)->GetChildCount(), 4u);  // the four mode bits
    IMsgParamNode* contacts = root->GetChild(1);
    EXPECT_STREQ(contacts->GetParam()->GetName(), "Contacts");
    // The payload announces one element (01 00 at byte 3), so the array has a single record. With
    // more elements there would be one child for each.
    ASSERT_EQ(contacts->GetChildCount(), 1u);
    EXPECT_EQ(contacts->GetChild(0)->GetChildCount(), 4u);  // Pos, Name, Number, Type
    // Root and contacts were obtained from this message, so their last use comes before it is
    // destroyed.
    manager->DestroyMsg(msg);

    // The manager goes first: its code lives in the library, so it cannot be called or destroyed
    // once the library is unloaded.
    destroy(manager);
    BapDb::Test::FreeSharedLibrary(library);
}

}  // namespace
