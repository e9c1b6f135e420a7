// Payload lines as 'bapdb decode' reads them from standard input. The reader gives what parsing each line
// alone gives, in order, with the right line numbers; a line over the length limit (made by the first
// byte's top bit) is one error, and the lines after it are still read.
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "bapdb-ext/PayloadLineReader.h"

using namespace BapDb::Ext;
using BapDbFuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 0x80)) text.insert(1, PayloadLineReader::MaxLine + data[0] % 4, 'a');

    // What each line alone gives.
    struct Expected {
        ReadStatus Status;
        PayloadRecord Record;
        std::string Error;
    };
    std::vector<Expected> expected;
    size_t start = 0;
    uint64_t number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        Expected e;
        if (line.size() > PayloadLineReader::MaxLine) {
            e.Status = ReadStatus::Error;
            e.Record.Line = number;
        } else {
            e.Status = ParsePayloadLine(line, number, e.Record, e.Error);
        }
        if (e.Status == ReadStatus::Record) {
            Require(e.Record.Data.size() <= MaxPayloadBytes, "a payload fits a BAP message");
            Require(!e.Record.Lsg.empty() && !e.Record.Op.empty(), "a record has its fields");
        }
        if (e.Status == ReadStatus::Error)
            Require(line.size() > PayloadLineReader::MaxLine || !e.Error.empty(), "a bad line says why");
        if (e.Status != ReadStatus::Skipped) expected.push_back(e);
    }

    std::istringstream input(text);
    PayloadLineReader reader(input);
    PayloadRecord record;
    std::string error;
    size_t k = 0;
    for (ReadStatus status; (status = reader.Next(record, error)) != ReadStatus::End; ++k) {
        Require(k < expected.size(), "no more records than lines");
        const Expected& e = expected[k];
        Require(status == e.Status && record.Line == e.Record.Line, "the reader gives each line's outcome");
        if (status == ReadStatus::Record)
            Require(record.Lsg == e.Record.Lsg && record.Fct == e.Record.Fct && record.Op == e.Record.Op &&
                        record.Data == e.Record.Data,
                    "the reader gives each line's record");
        else
            Require(!error.empty() && error.size() < 200, "an error is short and says why");
    }
    Require(k == expected.size(), "every line that is not skipped comes out");
    Require(reader.GetLineNumber() == number, "every line is counted");
    return 0;
}
