// Decodes one example payload through the installed libbapdb.
#include <cstdio>
#include <cstring>

#include "bapdb/BapDb.h"

int main(int argc, char** argv) {
    // The macros carry the interface version this host was compiled with; the installed library
    // checks it before any object is created.
    if (argc != 3 || !BapDbIsCompatibleInterface(BAPDB_INTERFACE_MAJOR, BAPDB_INTERFACE_MINOR)) return 2;
    BapDb::IManager* manager = BapDbManagerCreate();
    BapDb::INetwork* network = manager->CreateNetwork(BapDb::NetworkKindBap, 0);
    // The catalog is only tried once the configuration has loaded.
    if (network->AddSwConfig(argv[1], nullptr) != BapDb::ResultOk ||
        network->AddFunctionCatalog(argv[2], nullptr) != BapDb::ResultOk) {
        std::puts(BapDb::ResultText(BapDb::ResultLoadFailed));
        return 1;
    }
    BapDb::IMsg* msg = manager->CreateMsg(BapDb::NetworkKindBap, 0, 0x2A, 17, 4);
    msg->SetFlags(BapDb::SetNames | BapDb::SetValueText | BapDb::SetUnit);
    msg->SetMaxParams(10);
    const uint8_t payload[] = {0x66, 0x08};
    msg->SetData(payload, sizeof payload);
    // Stays 1 unless exactly one parameter is decoded; the cleanup below runs either way.
    int status = 1;
    if (msg->GetParamCount() == 1) {
        BapDb::IMsgParam* p = msg->GetParams()[0];
        std::printf("%s = %s %s\n", p->GetName(), p->GetValueText(), p->GetUnit());
        status = 0;
    }
    // The message goes before the manager that created it.
    manager->DestroyMsg(msg);
    BapDbManagerDestroy(manager);
    return status;
}
