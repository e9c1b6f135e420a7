// Browses and decodes through the installed extension library.
#include <cstdio>
#include <string>
#include <vector>

#include "bapdb-ext/BapTransport.h"
#include "bapdb-ext/CanIdMap.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/Encode.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/PayloadLineReader.h"
#include "bapdb-ext/Version.h"
#include "bapdb/BapDb.h"

// Keeps the one message of the log.
struct Sink : BapDb::Ext::BapEventSink {
    // Holds the text of the latest event, since each callback overwrites it; it stays empty when
    // neither callback runs.
    std::string Text;
    void OnMessage(const BapDb::Ext::BapMessage& m) override {
        // With 32-bit values at their largest the text has 60 characters, so 64 bytes also hold
        // the terminator.
        char text[64];
        std::snprintf(text, sizeof text, "0x%X %u.%u.%u %u bytes", static_cast<unsigned>(m.CanId),
                      m.Header.Lsg, m.Header.Fct, m.Header.OpCode, static_cast<unsigned>(m.Length));
        Text = text;
    }
    void OnBreak(const BapDb::Ext::BapBreak&) override { Text = "break"; }
};

// Exit code 2 means wrong arguments, 1 a step that failed or gave an unexpected result, 0 a
// complete run.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    BapDb::Ext::Database db;
    if (!db.AddSwConfig(argv[1]).Complete() || !db.AddFunctionCatalog(argv[2]).Complete()) return 1;
    BapDb::Ext::PayloadRecord record;
    std::string error;
    if (BapDb::Ext::ParsePayloadLine("Radio Frequency Status 66 08", 1, record, error) !=
        BapDb::Ext::ReadStatus::Record)
        return 1;
    // The numbers repeat the line parsed above: Radio is LSG 0x2A, Frequency function 17 and
    // Status OpCode 4.
    BapDb::IMsg* msg = db.Manager()->CreateMsg(BapDb::NetworkKindBap, 0, 0x2A, 17, 4);
    msg->SetFlags(BapDb::SetNames | BapDb::SetValueText | BapDb::SetSymbolText | BapDb::SetPhysValue |
                  BapDb::AddGroupEntries);
    msg->SetMaxParams(10);
    msg->SetData(record.Data.data(), static_cast<int32_t>(record.Data.size()));
    std::string values;
    BapDb::Ext::AppendValuesJson(values, msg);
    // The values were written to a std::string, so they outlive the message.
    db.Manager()->DestroyMsg(msg);

    // The values encoded again, and their frame.
    BapDb::Ext::EncodeValues parsed;
    if (!BapDb::Ext::EncodeValues::FromJson(values, parsed, error)) return 1;
    BapDb::Ext::EncodeResult encoded = db.Encode(0x2A, 17, 4, parsed);
    // Decoding to JSON and encoding again has to reproduce the parsed bytes exactly.
    if (!encoded.Ok || encoded.Data != record.Data) return 1;
    BapDb::Ext::BapHeader header;
    header.Lsg = 0x2A;
    header.Fct = 17;
    header.OpCode = 4;
    BapDb::Ext::BapFrameOptions frameOptions;
    frameOptions.CanId = 0x66C;
    std::vector<BapDb::Ext::CanFrame> built;
    // Two header bytes and two payload bytes fit one frame, hence a single CanFrame of length 4.
    if (!BapDb::Ext::BuildBapFrames(header, encoded.Data.data(), encoded.Data.size(), frameOptions, built,
                                    error) ||
        built.size() != 1 || built[0].Length != 4)
        return 1;

    // The same message as a CAN frame, through the log reader, the id map and the reassembler.
    static const char log[] = "(1.0) can0 66C#4A916608\n";
    std::string logError;
    // The size leaves out the literal's terminating zero. In the frame, 4A91 is the header, 4 <<
    // 12 | 0x2A << 6 | 17, and 66 08 the payload.
    auto reader =
        BapDb::Ext::CanLogReader::OpenMemory(log, sizeof log - 1, BapDb::Ext::CanLogFormat::Auto, logError);
    if (!reader) return 1;
    BapDb::Ext::CanIdMap map;
    map.Add("BAP_Radio", 0x66C);
    std::string note;
    // Declared before the reassembler that reports to it, so it is destroyed later.
    Sink sink;
    BapDb::Ext::BapReassembler reassembler(sink);
    reassembler.SetSelection(BapDb::Ext::ChooseIds(nullptr, &map, note));
    BapDb::Ext::CanFrame frame;
    while (reader->Next(frame)) reassembler.Push(frame);
    reassembler.Finish();
    std::printf("%s %zu LSG versions %s %s %s\n", BAPDB_VERSION_TEXT, db.LsgVersions().size(), values.c_str(),
                BapDb::Ext::CanLogFormatName(reader->Format()), sink.Text.c_str());
    return 0;
}
