// Encoding of one message below the Database: the value tree behind EncodeValues and the walk into the
// operation's parameters.
#ifndef BAPDB_EXT_ENCODEMESSAGE_H
#define BAPDB_EXT_ENCODEMESSAGE_H

#include <cstdint>

#include "bapdb-ext/Encode.h"
#include "params/Encoding.h"

namespace BapDb {

class CDbLsg;

namespace Ext {

struct EncodeValues::Impl {
    CEncodeValue Root;
};

// What the encoder reads of a value set; hosts see only the set's methods.
struct EncodeValuesTree {
    static const CEncodeValue& Of(const EncodeValues& values) { return values.Self->Root; }
};

// The payload of the LSG's operation (a null LSG is reported as unknown).
EncodeResult EncodeMessage(CDbLsg* lsg, uint32_t fctId, uint32_t opCode, const EncodeValues& values,
                           const EncodeOptions& options);

}  // namespace Ext
}  // namespace BapDb

#endif
