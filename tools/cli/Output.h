// Output helpers of the bapdb command: texts made safe for a terminal, the decoded-entry tree, messages
// on stderr, and checked writing to stdout.
#ifndef BAPDB_TOOLS_CLI_OUTPUT_H
#define BAPDB_TOOLS_CLI_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "bapdb/IMsg.h"

namespace Cli {

// How bytes above 0x7F of the library's ISO-8859-1 texts reach the terminal.
enum class Charset { Utf8, Latin1, Ascii };

// Reads the locale's character set once (LC_ALL, LC_CTYPE, LANG).
void DetectCharset();
Charset GetCharset();

// ISO-8859-1 text for the terminal: control characters and bytes with no printable form as \xHH,
// other bytes above 0x7F in the terminal's character set.
std::string Show(const char* text);
inline std::string Show(const std::string& text) { return Show(text.c_str()); }
// Text that mixes arguments (as the terminal gave them) and library texts (ISO-8859-1), such as a message
// or a path: on a UTF-8 terminal well-formed UTF-8 sequences pass as they are, other bytes above 0x7F are
// taken for ISO-8859-1; controls are escaped as Show does.
std::string ShowMessage(const std::string& text);

// Called first in main: a closed standard input, output or error gets a placeholder descriptor, so no
// file opened later takes its number.
void GuardStandardStreams();
// True, with a message, when standard input was closed at the start (the commands that read it fail).
bool StandardInputClosed();
// Ctrl-C sets a flag the long-running loops check (they finish the record, then exit 130); a second one
// ends the process at once.
void CatchInterrupt();
bool Interrupted();

// "bapdb: " + text + newline on stderr, the text made safe for the terminal (arguments as the terminal
// gave them, library texts from ISO-8859-1). Standard output is flushed first, so the two do not
// interleave inside a record when both go to one file.
void Error(const std::string& text);
// Text as it is on stderr, after flushing standard output.
void PrintError(const std::string& text);
// Usage error: the message, the subcommand's usage line and where help is. Returns 2.
int UsageError(const std::string& command, const std::string& text, const std::string& usage);

// Writes to stdout; a failed write is reported at once (and once), later writes are dropped.
void Print(const std::string& text);
// True once a write to stdout failed: the loops stop reading.
bool OutputBroken();
// Flushes stdout; false (with a message) when anything written to it failed.
bool FinishOutput();

// The decoded message as an indented tree (header line, then one line per entry).
void AppendTree(std::string& out, BapDb::IMsg* msg);
// The decoded message on one line.
void AppendSingleLine(std::string& out, BapDb::IMsg* msg);
// Its values as the single line shows them after the header (no newline).
void AppendValuesLine(std::string& out, BapDb::IMsg* msg);

}  // namespace Cli

#endif
