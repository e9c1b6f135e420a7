// Values to encode, without a description: one JSON document (the first byte's low bit clear) or NAME=VALUE
// assignments, one per line. Whatever is refused says why; a path assigned twice is refused the second
// time; what is read survives copies and moves.
#include <string>
#include <utility>

#include "FuzzSupport.h"
#include "bapdb-ext/Encode.h"

using namespace BapDb::Ext;
using BapDbFuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BapDbFuzz::Reader in(data, size);
    const uint8_t mode = in.Byte();
    const auto rest = in.Take(1 << 16);
    const std::string text(reinterpret_cast<const char*>(rest.first), rest.second);
    EncodeValues values;
    std::string error;
    if ((mode & 1) == 0) {
        if (!EncodeValues::FromJson(text, values, error)) {
            Require(!error.empty(), "a JSON refusal says why");
            return 0;
        }
    } else {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string path = line.substr(0, equals);
            error.clear();
            if (values.Assign(path, line.substr(equals + 1), error)) {
                std::string again;
                Require(!values.Assign(path, "1", again) && !again.empty(), "a path given twice is refused");
            } else {
                Require(!error.empty(), "a refused assignment says why");
            }
        }
    }
    EncodeValues copy(values);
    EncodeValues moved(std::move(copy));
    copy = moved;
    moved = std::move(values);
    return 0;
}
