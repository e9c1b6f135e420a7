// Browses and decodes through the installed extension library.
#include <cstdio>
#include <string>

#include "bapdb-ext/Database.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/PayloadLineReader.h"
#include "bapdb-ext/Version.h"
#include "bapdb/BapDb.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    BapDb::Ext::Database db;
    if (!db.AddSwConfig(argv[1]).Complete() || !db.AddFunctionCatalog(argv[2]).Complete()) return 1;
    BapDb::Ext::PayloadRecord record;
    std::string error;
    if (BapDb::Ext::ParsePayloadLine("Radio Frequency Status 66 08", 1, record, error) !=
        BapDb::Ext::ReadStatus::Record)
        return 1;
    BapDb::IMsg* msg = db.Manager()->CreateMsg(BapDb::NetworkKindBap, 0, 0x2A, 17, 4);
    msg->SetFlags(BapDb::SetNames | BapDb::SetValueText | BapDb::SetSymbolText | BapDb::SetPhysValue |
                  BapDb::AddGroupEntries);
    msg->SetMaxParams(10);
    msg->SetData(record.Data.data(), static_cast<int32_t>(record.Data.size()));
    std::string values;
    BapDb::Ext::AppendValuesJson(values, msg);
    db.Manager()->DestroyMsg(msg);
    std::printf("%s %zu LSG versions %s\n", BAPDB_VERSION_TEXT, db.LsgVersions().size(), values.c_str());
    return 0;
}
