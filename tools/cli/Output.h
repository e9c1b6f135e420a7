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

// "bapdb: " + text + newline on stderr, the text made safe for the terminal.
void Error(const std::string& text);
// Usage error: the message, the subcommand's usage line and where help is. Returns 2.
int UsageError(const std::string& command, const std::string& text, const std::string& usage);

// Writes to stdout; false once a write failed.
void Print(const std::string& text);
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
