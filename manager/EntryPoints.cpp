// The three exported C functions: the only way into the library besides the interfaces.
#include <new>

#include "bapdb/BapDb.h"
#include "manager/Manager.h"

extern "C" {

BAPDB_API BapDb::IManager* BapDbManagerCreate() { return new (std::nothrow) BapDb::CManager(); }

BAPDB_API void BapDbManagerDestroy(BapDb::IManager* manager) {
    delete static_cast<BapDb::CManager*>(manager);
}

BAPDB_API int32_t BapDbIsCompatibleInterface(int32_t major, int32_t minor) {
    return major == BAPDB_INTERFACE_MAJOR && minor == BAPDB_INTERFACE_MINOR ? 1 : 0;
}

}  // extern "C"
