// Neutral records the input readers produce, whatever the format they read.
#ifndef BAPDB_EXT_RECORDS_H
#define BAPDB_EXT_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace BapDb {
namespace Ext {

// One BAP payload addressed by LSG, function and OpCode. The three are texts as the input gave them
// (numbers or names); the caller resolves them against a description.
struct PayloadRecord {
    std::string Lsg;
    std::string Fct;
    std::string Op;
    std::vector<uint8_t> Data;
    uint64_t Line = 0;  // 1-based line of the input the record came from
};

}  // namespace Ext
}  // namespace BapDb

#endif
