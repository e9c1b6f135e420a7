// A dump as a test reads it: a dump writer over a temporary file.
#ifndef BAPDB_TESTS_SUPPORT_DUMPCAPTURE_H
#define BAPDB_TESTS_SUPPORT_DUMPCAPTURE_H

#include <cstdio>
#include <string>

#include "core/Node.h"
#include "import/Diagnostics.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace Test {

class DumpCapture {
  public:
    explicit DumpCapture(bool filtered = false) : Log(filtered, OpenScratchStream()) {}
    ~DumpCapture() {
        if (Log.OutputStream) std::fclose(Log.OutputStream);
    }
    DumpCapture(const DumpCapture&) = delete;
    DumpCapture& operator=(const DumpCapture&) = delete;

    bool Ok() const { return Log.OutputStream != nullptr; }
    // Everything dumped so far; more may follow.
    std::string Text() { return ReadStream(Log.OutputStream); }

    CTreeLog Log;
};

// The dump of one node and all below it.
inline std::string DumpText(CNode& node, bool filtered = false) {
    DumpCapture dump(filtered);
    node.Dump(dump.Log);
    return dump.Text();
}

}  // namespace Test
}  // namespace BapDb

#endif
