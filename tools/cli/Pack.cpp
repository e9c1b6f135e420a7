// bapdb pack: descriptions into a container of bapdb's own format (docs/container.md), its table shown
// again with --list, and the password text of a password typed at the terminal.
#include <CLI/CLI.hpp>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "Commands.h"
#include "ContainerFormat.h"
#include "Output.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/Packing.h"

namespace Cli {

namespace {

namespace Fmt = BapDb::Container;

// Filled by the option parser in SetupPack and then read by the job functions. An option that was
// not given stays an empty string or false, so an empty value such as --password "" counts as not
// given.
struct PackOptions {
    std::string Output;
    std::string List;
    std::vector<std::string> Files;
    std::string PasswordText;
    std::string PasswordFile;
    bool Prompt = false;
    bool MakeText = false;
};

// A password that is wiped when it goes.
struct Secret {
    // Copying is deleted below so that a password does not silently get a second home; functions
    // take a Secret by reference and fill Text in place.
    std::string Text;
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { Wipe(); }
    void Wipe() {
        // sodium_memzero is used because a compiler may drop a plain memset on memory that is
        // about to be released. It has to run before clear(), while size() still covers the
        // password.
        if (!Text.empty()) sodium_memzero(&Text[0], Text.size());
        Text.clear();
    }
};

// ---- The terminal, without echo ----

#ifndef _WIN32
int TerminalFd = -1;
// Valid only while TerminalFd is 0 or more: AskTerminal fills it with tcgetattr before it sets
// TerminalFd. Both are globals because a signal handler gets no other argument than the signal
// number.
struct termios SavedTerminal;

// Shared by the normal end of AskTerminal and by OnSignal, so it is limited to tcsetattr, which
// POSIX allows in a signal handler. With TerminalFd at -1 it does nothing.
void RestoreTerminal() {
    if (TerminalFd >= 0) tcsetattr(TerminalFd, TCSANOW, &SavedTerminal);
}

// An interrupt while echo is off must not leave the terminal silent.
void OnSignal(int signal) {
    // Echo comes back first, then the default action is set and the signal raised again, so the
    // process ends by that signal and its parent sees the true cause. The signal is blocked while
    // its handler runs, so the raised one takes effect when this function returns.
    RestoreTerminal();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
#endif

// Asks on the terminal itself (not standard input, which may carry the files) and reads one line
// without echo. False when there is no terminal.
bool AskTerminal(const char* prompt, Secret& answer) {
    // Characters are appended below, so text left from an earlier use would otherwise become the
    // start of the new password.
    answer.Wipe();
#ifdef _WIN32
    // CONIN$ and CONOUT$ name the console itself, even when the standard streams are redirected to
    // files or pipes.
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    // GetConsoleMode comes last, so it is called only with two good handles. One handle may have
    // opened while the other failed, hence the separate closes.
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        return false;
    }
    DWORD written = 0;
    WriteConsoleA(out, prompt, static_cast<DWORD>(std::strlen(prompt)), &written, nullptr);
    // Only the echo and line bits change, the other modes stay as the user had them. Line input
    // lets the console handle backspace, so the loop below receives the finished line after Enter.
    SetConsoleMode(in, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    char c = 0;
    DWORD got = 0;
    // Enter arrives as "\r\n": the '\r' is skipped and the '\n' ends the loop, so neither becomes
    // part of the password.
    while (ReadConsoleA(in, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
        if (c != '\r') answer.Text.push_back(c);
    }
    c = 0;
    SetConsoleMode(in, mode);
    WriteConsoleA(out, "\r\n", 2, &written, nullptr);
    CloseHandle(in);
    CloseHandle(out);
    return true;
#else
    // /dev/tty is the controlling terminal whatever the standard streams point to; the open fails
    // for a process that has none, such as a background service. O_CLOEXEC keeps the descriptor
    // out of programs started later.
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct termios quiet;
    if (tcgetattr(fd, &SavedTerminal) != 0) {
        close(fd);
        return false;
    }
    // The order matters: SavedTerminal is filled, then TerminalFd is set, then the handlers are
    // installed, and only then does echo go off. A signal at any point after that finds what it
    // needs to restore the terminal.
    TerminalFd = fd;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    struct sigaction old[4];
    const int signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    // These replace the handlers in force, including one set by CatchInterrupt, so Ctrl-C at the
    // prompt ends the process instead of setting a flag nobody checks here. The previous ones are
    // kept in old and put back below.
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &action, &old[i]);
    quiet = SavedTerminal;
    // ECHONL is cleared too because in canonical mode it echoes the newline even when ECHO is off.
    // ICANON keeps the terminal's own line editing, so read delivers a line with the backspaces
    // already applied.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    quiet.c_lflag |= ICANON;
    // Echo goes off before the prompt shows, and what was typed before the prompt is dropped.
    tcsetattr(fd, TCSAFLUSH, &quiet);
    if (write(fd, prompt, std::strlen(prompt)) < 0) {
        // Nothing to do: the answer is read all the same.
    }
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') answer.Text.push_back(c);
    c = 0;
    // The reverse of the setup: echo returns while the handlers are still in place, then
    // TerminalFd is reset so that RestoreTerminal no longer touches the descriptor closed below,
    // and last the old handlers come back.
    RestoreTerminal();
    TerminalFd = -1;
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &old[i], nullptr);
    if (write(fd, "\n", 1) < 0) {
        // The newline the silent terminal did not show; harmless to lose.
    }
    close(fd);
    // End of input or a read error ends the loop like a newline does, so true means that a
    // terminal was there, not that something was typed. Callers that need a password check for an
    // empty answer themselves.
    return true;
#endif
}

// A new password from the terminal: asked twice, so a typing error does not lock the files away.
bool AskNewPassword(Secret& password) {
    Secret again;
    // The || skips the second question when the first could not be asked. When a check below
    // fails, password still holds what was typed; the caller's Secret wipes it on its way out.
    if (!AskTerminal("Password: ", password) || !AskTerminal("Password again: ", again)) {
        Error("cannot ask for the password: no terminal");
        return false;
    }
    if (password.Text.empty()) {
        Error("the password is empty");
        return false;
    }
    if (password.Text != again.Text) {
        Error("the two passwords differ");
        return false;
    }
    return true;
}

// ---- Where the password comes from ----

int PasswordFromOptions(const PackOptions& options, bool forPacking, Secret& password) {
    // Returns 0 to go on, otherwise the exit code, with the message already printed. Having no
    // source at all is no error: password stays empty, which RunPack takes as packing without
    // encryption. Example: --password together with --password-prompt gives 1 + 0 + 1 = 2 and is
    // refused.
    const int sources = (options.PasswordText.empty() ? 0 : 1) + (options.PasswordFile.empty() ? 0 : 1) +
                        (options.Prompt ? 1 : 0);
    if (sources > 1)
        return UsageError(PackCommand.Name,
                          "give at most one of --password, --password-file and --password-prompt",
                          PackCommand.Usage);
    if (options.Prompt) {
        // A new password is asked twice because a typing error would go unnoticed until the
        // container is opened. For listing the container exists already, so one question is
        // enough.
        if (forPacking) return AskNewPassword(password) ? 0 : ExitFailure;
        if (!AskTerminal("Password: ", password)) {
            Error("cannot ask for the password: no terminal");
            return ExitFailure;
        }
        return 0;
    }
    if (!options.PasswordText.empty()) {
        // Decodes the scrambled text into the password itself. A text that decodes to nothing is
        // refused as well, since an empty password would mean no encryption although the user
        // asked for it.
        if (!BapDb::Ext::PasswordFromText(options.PasswordText, password.Text) || password.Text.empty())
            return UsageError(PackCommand.Name,
                              "--password takes a password text (as every command does; 'bapdb pack "
                              "--password-text' makes one)",
                              PackCommand.Usage);
        return 0;
    }
    if (!options.PasswordFile.empty()) {
        Secret text;
        std::ifstream in(options.PasswordFile, std::ios::binary);
        char c = 0;
        // One line; a password text is never longer than a few thousand characters.
        while (in.get(c) && c != '\n' && text.Text.size() < 8192) text.Text.push_back(c);
        c = 0;
        // The file is read in binary mode, so a line ended by "\r\n" leaves a '\r' behind that is
        // not part of the password text.
        if (!text.Text.empty() && text.Text.back() == '\r') text.Text.pop_back();
        // Reaching the end of the file without a newline also makes the stream fail, and that is a
        // normal one-line file. Failing without end of file means it could not be opened or read.
        if (!in && !in.eof()) {
            Error("cannot read the password file " + options.PasswordFile);
            return ExitFailure;
        }
        if (!BapDb::Ext::PasswordFromText(text.Text, password.Text) || password.Text.empty()) {
            Error("the password file " + options.PasswordFile +
                  " does not hold a password text on its first line ('bapdb pack --password-text' makes one)");
            return ExitFailure;
        }
    }
    return 0;
}

// Changes ASCII letters only and so does not depend on the locale; it is meant for comparing file
// extensions, where ".XM1" becomes ".xm1".
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Uses MiB only when nothing is lost: 65536 gives "64 MiB", while 1536 stays "1536 KiB".
std::string Kib(uint32_t kib) {
    return kib % 1024 == 0 ? std::to_string(kib / 1024) + " MiB" : std::to_string(kib) + " KiB";
}

// ---- The three jobs ----

int RunPack(const PackOptions& options) {
    // The extension of the output decides which root elements are accepted below, so it is checked
    // before a password is asked for or a file is read.
    const std::string extension = Lower(std::filesystem::path(options.Output).extension().string());
    if (extension != ".xm1" && extension != ".xmb")
        return UsageError(PackCommand.Name,
                          "the container " + options.Output +
                              " must end in .xm1 (software configurations) or .xmb (function catalogs)",
                          PackCommand.Usage);
    if (options.Files.empty()) return UsageError(PackCommand.Name, "no files to pack", PackCommand.Usage);
    const bool configs = extension == ".xm1";

    Secret password;
    if (int status = PasswordFromOptions(options, true, password)) return status;
    // Counted in bytes, not characters: in UTF-8 a letter with an accent takes two.
    // RunPasswordText applies the same limit, so it does not hand out a password text that would
    // be refused here.
    if (password.Text.size() > Fmt::MaxPasswordBytes) {
        Error("the password is longer than " + std::to_string(Fmt::MaxPasswordBytes) + " bytes");
        return ExitFailure;
    }

    // Sized once, before the loop, because each PackInput is given a pointer into its string.
    // Growing this vector inside the loop could move the strings and leave those pointers dangling
    // until WriteContainer reads them.
    std::vector<std::string> contents(options.Files.size());
    std::vector<Fmt::PackInput> inputs;
    std::set<std::string> names;
    for (size_t i = 0; i < options.Files.size(); ++i) {
        const std::string& path = options.Files[i];
        std::string root, problem;
        if (!BapDb::Ext::ReadDescriptionRoot(path, root, problem)) {
            Error("cannot pack " + path + ": " + problem);
            return ExitFailure;
        }
        const bool isConfig = root == "Config";
        const bool isCatalog = root == "FunctionCatalog" || root == "LCU";
        // Example: an LCU file given for an .xm1 container has isConfig false and isCatalog true,
        // so it is refused, and the message calls it a function catalog.
        if (configs ? !isConfig : !isCatalog) {
            const char* meaning = isConfig ? " (a software configuration)"
                                           : isCatalog ? " (a function catalog)" : "";
            Error("cannot pack " + path + ": it has the root element <" + root + ">" + meaning + "; a " +
                  extension + " container holds " +
                  (configs ? "software configurations (<Config>)" : "function catalogs (<FunctionCatalog> or <LCU>)"));
            return ExitFailure;
        }
        // The loader names each file's import log after the container and this name.
        const std::string name = std::filesystem::path(path).filename().string();
        // Directories are dropped, so a/Audio.xml and b/Audio.xml collide and the second is
        // refused. The comparison is case-sensitive.
        if (!names.insert(name).second) {
            Error("cannot pack " + path + ": another file is named " + name +
                  " too; the container knows its files by name");
            return ExitFailure;
        }
        // ReadDescriptionRoot delivered just the root element's name, so the content is read here.
        // Binary mode keeps the bytes as they are, without newline conversion on Windows.
        std::ifstream in(path, std::ios::binary);
        contents[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) {
            Error("cannot read " + path);
            return ExitFailure;
        }
        inputs.push_back(Fmt::PackInput{name, reinterpret_cast<const uint8_t*>(contents[i].data()),
                                        contents[i].size()});
    }

    // This is the container library's PackOptions, not the struct of the command line above. Its
    // Password is a plain string without the wiping of Secret, so it is zeroed by hand right after
    // WriteContainer, before the outcome is looked at and the function can return.
    Fmt::PackOptions pack;
    pack.Password = password.Text;
    std::vector<uint8_t> bytes;
    Fmt::Outcome outcome = Fmt::WriteContainer(inputs, pack, bytes);
    if (!pack.Password.empty()) sodium_memzero(&pack.Password[0], pack.Password.size());
    if (!outcome.Ok()) {
        Error("cannot pack " + options.Output + ": " + outcome.Reason);
        return ExitFailure;
    }

    // Written beside the target and renamed, so a failed write leaves no half container behind.
    const std::string temporary = options.Output + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose writes out what stdio still buffers, so a full disk may show up only here. Its result
    // has to count before the rename puts the file in place of the target.
    if (file && std::fclose(file) != 0) written = false;
    std::error_code error;
    if (written) std::filesystem::rename(temporary, options.Output, error);
    if (!written || error) {
        // error is reused just to keep remove from throwing; whether the file could be removed
        // does not change the message or the exit code.
        std::filesystem::remove(temporary, error);
        Error("cannot write the container " + options.Output);
        return ExitFailure;
    }
    Print(options.Output + ": " + std::to_string(inputs.size()) + (inputs.size() == 1 ? " file" : " files") +
          ", " + std::to_string(bytes.size()) + " bytes, " +
          (password.Text.empty() ? "compressed" : "compressed and encrypted") + "\n");
    // The container is already in place by now. A failure here means that the summary line could
    // not be written to standard output, and it still gives a failing exit code.
    return FinishOutput() ? 0 : ExitFailure;
}

int RunList(const PackOptions& options) {
    if (!options.Files.empty())
        return UsageError(PackCommand.Name, "--list takes one container and no other files",
                          PackCommand.Usage);
    std::vector<uint8_t> bytes;
    {
        std::error_code error;
        // On failure file_size returns the largest uintmax_t, so error must be tested before the
        // size; otherwise a missing file would be reported as too large.
        const uintmax_t size = std::filesystem::file_size(options.List, error);
        std::ifstream in(options.List, std::ios::binary);
        if (error || !in) {
            Error("cannot open " + options.List);
            return ExitFailure;
        }
        // Refused by its size before anything is read, as the library refuses it.
        if (size > Fmt::MaxContainerBytes) {
            Error("cannot open " + options.List + ": it is larger than " +
                  std::to_string(Fmt::MaxContainerBytes >> 20) + " MiB");
            return ExitFailure;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Fmt::ContainerInfo info;
    // The header is read without a password and tells whether one is needed. For a container that
    // is not encrypted the password options are not looked at, and ReadContainer gets an empty
    // password.
    Fmt::Outcome header = Fmt::ReadHeader(bytes.data(), bytes.size(), info);
    if (!header.Ok()) {
        Error("cannot open " + options.List + ": " + header.Reason);
        return ExitFailure;
    }
    Secret password;
    if (info.Encrypted) {
        if (options.PasswordText.empty() && options.PasswordFile.empty() && !options.Prompt) {
            Error(options.List + " is encrypted: give its password with --password, --password-file or "
                                 "--password-prompt");
            return ExitFailure;
        }
        if (int status = PasswordFromOptions(options, false, password)) return status;
    }
    std::vector<Fmt::FileEntry> files;
    Fmt::Outcome opened = Fmt::ReadContainer(bytes, password.Text, info, files);
    if (!opened.Ok()) {
        Error("cannot open " + options.List + ": " + opened.Reason);
        return ExitFailure;
    }
    // The whole table is collected first and printed once, after the container has been opened
    // successfully, so a failure leaves no partial list on standard output.
    std::string out = options.List + ": format " + std::to_string(info.Version) + ", " +
                      (info.Encrypted ? "encrypted (Argon2id, " + std::to_string(info.OpsLimit) + " passes, " +
                                            Kib(info.MemLimitKiB) + ")"
                                      : std::string("not encrypted")) +
                      ", " + std::to_string(files.size()) + (files.size() == 1 ? " file\n" : " files\n");
    out += "      size    packed  name\n";
    for (const Fmt::FileEntry& file : files) {
        char line[64];
        // The widths match the heading: size ends in column 10, packed in column 20, and names
        // start in column 23. size is the length of the unpacked content. The name comes from the
        // container, so Show escapes control characters in it.
        std::snprintf(line, sizeof line, "%10zu %9u  ", file.Bytes.size(), file.PackedSize);
        out += line + Show(file.Name) + "\n";
    }
    Print(out);
    return FinishOutput() ? 0 : ExitFailure;
}

int RunPasswordText(const PackOptions& options) {
    // The new password comes from the terminal alone, so a password given in another form is
    // refused rather than ignored.
    if (!options.Files.empty() || !options.PasswordText.empty() || !options.PasswordFile.empty())
        return UsageError(PackCommand.Name, "--password-text takes no files and no other password",
                          PackCommand.Usage);
    Secret password;
    if (!AskNewPassword(password)) return ExitFailure;
    if (password.Text.size() > Fmt::MaxPasswordBytes) {
        Error("the password is longer than " + std::to_string(Fmt::MaxPasswordBytes) + " bytes");
        return ExitFailure;
    }
    // No description is loaded; the database is created for its Network(), whose ScramblePassword
    // makes the text that PasswordFromText turns back into the password.
    BapDb::Ext::Database db;
    std::vector<char> text(2 * (2 * Fmt::MaxPasswordBytes + 11) + 1);
    if (!db.Network()->ScramblePassword(password.Text.c_str(), text.data(), text.size())) {
        Error("cannot make a password text (is BAPDB_PASSWORD_KEY_TABLE malformed?)");
        return ExitFailure;
    }
    Print(std::string(text.data()) + "\n");
    sodium_memzero(text.data(), text.size());
    return FinishOutput() ? 0 : ExitFailure;
}

int RunPackCommand(const PackOptions& options) {
    // Each job is recognised by its own option, and exactly one must be given: no option gives 0,
    // and -o with --list gives 2, both refused. Files without -o end here too.
    const int jobs = (options.Output.empty() ? 0 : 1) + (options.List.empty() ? 0 : 1) + (options.MakeText ? 1 : 0);
    if (jobs != 1)
        return UsageError(PackCommand.Name, "give one of -o, --list and --password-text", PackCommand.Usage);
    if (options.MakeText) return RunPasswordText(options);
    if (!options.List.empty()) return RunList(options);
    return RunPack(options);
}

// The parser keeps references to the fields of options and fills them after this function has
// returned, so they live in a shared object that the returned function owns. That function must be
// kept until parsing is done and called only afterwards.
std::function<int()> SetupPack(CLI::App& app) {
    auto options = std::make_shared<PackOptions>();
    app.add_option("files", options->Files,
                   "the files to pack: software configurations into .xm1, function catalogs into .xmb");
    app.add_option("-o,--output", options->Output, "the container to write (FILE.xm1 or FILE.xmb)");
    app.add_option("--list", options->List, "show the files of a container instead");
    app.add_option("--password", options->PasswordText,
                   "scrambled password text, as every command takes it; packs encrypted");
    app.add_option("--password-file", options->PasswordFile, "read the password text from the file's first line");
    app.add_flag("--password-prompt", options->Prompt, "ask for the password on the terminal, without echo");
    app.add_flag("--password-text", options->MakeText,
                 "ask for a password on the terminal and print its password text for --password");
    return [options] { return RunPackCommand(*options); };
}

}  // namespace

// The usage errors above print Name and Usage from here, so a change to the options in SetupPack
// or to the rules in RunPackCommand needs the same change in these texts.
const Command PackCommand = {
    "pack", "pack descriptions into a container (.xm1, .xmb), or list one",
    "usage: bapdb pack -o FILE.xm1|FILE.xmb [--password TEXT | --password-file F | --password-prompt] "
    "FILE... | pack --list FILE [password option] | pack --password-text",
    "Packs software configurations into a .xm1 container, function catalogs into a .xmb one (each file's "
    "root element is checked), compressed, and with a password encrypted (Argon2id, XChaCha20-Poly1305). "
    "--password and --password-file take a password text, the scrambled form every command's --password "
    "takes, so the same text opens the container again; --password-prompt asks for the password itself. The "
    "container library of bapdb (libXMB64.so, XMB64.dll) opens these containers for every command; see the "
    "README.",
    &SetupPack};

}  // namespace Cli
