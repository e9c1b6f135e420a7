// Hostile CAN logs and payload lines, generated here and fed to the bapdb command through a pipe: each run
// is a child process with a deadline and a memory limit, so that a crash, a blow-up or a hang shows as a
// failed case. Each case checks the outcome, the report, that the good frames around the bad ones come
// out exactly as they do alone, and (plain build) the peak memory against the same command on the good
// frames alone. Under AddressSanitizer, which reserves terabytes of shadow memory, the limit is its
// hard_rss_limit_mb with allocator_may_return_null, and the times are scaled for its slowdown.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/BlfWriter.h"
#include "support/Child.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace Test {
namespace {

#if defined(BAPDB_TEST_ASAN) || defined(_WIN32)
constexpr double Slowdown = 3;  // AddressSanitizer's cost on this work, or Wine's on the input files
constexpr size_t Scale = 3;     // the longest logs are shorter there
#else
constexpr double Slowdown = 1;
constexpr size_t Scale = 1;
#endif
// The budget of every hostile log: its time, and its memory above the same command on the good frames.
// Each case takes under 4 s on an idle machine; the time limit is twice the 10 s budget so that a slow or
// busy machine passes while a quadratic blow-up (25 s and more for these sizes) still fails.
constexpr double DeadlineSeconds = 20 * Slowdown;
constexpr long BudgetKb = 256 * 1024;

// Feeds the child's standard input: fills chunk with the next piece, false at the end.
using Generator = std::function<bool(std::string& chunk)>;

struct Outcome : ChildEnd {
    double Seconds = 0;
    long PeakKb = 0;
    std::string Out, Err;
};

#if !defined(_WIN32)
Outcome RunCommand(const ScratchDir& dir, const std::vector<std::string>& args, const Generator& input) {
    Outcome outcome;
    const std::string outPath = dir.Path("out.txt"), errPath = dir.Path("err.txt");
    // A child that stops reading ends the writer's writes with EPIPE, not the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return outcome;
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(pipeFds[0], STDIN_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
#ifdef BAPDB_TEST_ASAN
        setenv("ASAN_OPTIONS",
               "hard_rss_limit_mb=1536:allocator_may_return_null=1:detect_leaks=1:halt_on_error=1", 1);
#else
        const rlim_t limit = 1536u << 20;
        const rlimit as{limit, limit};
        setrlimit(RLIMIT_AS, &as);
#endif
        std::vector<char*> argv;
        std::string command = BAPDB_CLI;
        argv.push_back(&command[0]);
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[0]);
    if (child < 0) {
        close(pipeFds[1]);
        return outcome;
    }
    // The input is written on a thread of its own, so that the deadline holds while the child reads.
    std::thread writer([&] {
        std::string chunk;
        while (input(chunk)) {
            size_t done = 0;
            while (done < chunk.size()) {
                const ssize_t n = write(pipeFds[1], chunk.data() + done, chunk.size() - done);
                if (n <= 0) {
                    close(pipeFds[1]);
                    return;  // the child stopped reading
                }
                done += static_cast<size_t>(n);
            }
            chunk.clear();
        }
        close(pipeFds[1]);
    });
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(DeadlineSeconds));
    rusage usage{};
    static_cast<ChildEnd&>(outcome) = AwaitChild(child, deadline, &usage);
    writer.join();
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.PeakKb = usage.ru_maxrss;
    outcome.Out = ReadFile(outPath);
    outcome.Err = ReadFile(errPath);
    return outcome;
}
#else
// Windows has no fork: the input goes to a file first, the command runs with its standard streams on
// files, and only the outcome and the time are checked (ctest's timeout bounds a hang).
Outcome RunCommand(const ScratchDir& dir, const std::vector<std::string>& args, const Generator& input) {
    Outcome outcome;
    const std::string inPath = dir.Path("in.txt"), outPath = dir.Path("out.txt"),
                      errPath = dir.Path("err.txt");
    {
        std::FILE* in = std::fopen(inPath.c_str(), "wb");
        if (!in) return outcome;
        std::string chunk;
        while (input(chunk)) {
            std::fwrite(chunk.data(), 1, chunk.size(), in);
            chunk.clear();
        }
        std::fclose(in);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved[3] = {_dup(0), _dup(1), _dup(2)};
    const int files[3] = {_open(inPath.c_str(), _O_RDONLY | _O_BINARY),
                          _open(outPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644),
                          _open(errPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644)};
    for (int k = 0; k < 3; ++k) _dup2(files[k], k);
    std::string command = BAPDB_CLI;
    std::vector<std::string> quoted;
    for (std::string a : args) {
        // The build's paths are the Linux ones; under Wine they are on drive Z:, and a leading '/' would
        // read as a Windows-style option.
        if (!a.empty() && a[0] == '/') {
            for (char& ch : a)
                if (ch == '/') ch = '\\';
            a = "Z:" + a;
        }
        quoted.push_back("\"" + a + "\"");
    }
    std::vector<const char*> argv{command.c_str()};
    for (const std::string& a : quoted) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const intptr_t code = _spawnv(_P_WAIT, command.c_str(), argv.data());
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int k = 0; k < 3; ++k) {
        _dup2(saved[k], k);
        _close(saved[k]);
        _close(files[k]);
    }
    outcome.Finished = code >= 0;
    outcome.Exited = code >= 0;
    outcome.ExitCode = static_cast<int>(code);
    outcome.Out = ReadFile(outPath);
    outcome.Err = ReadFile(errPath);
    return outcome;
}
#endif

// ---------------------------------------------------------------------------------------------------
// The logs: candump -L lines, a block of good frames at the start, in the middle and at the end.

std::string Line(double time, uint32_t id, bool extended, const char* data) {
    char b[96];
    std::snprintf(b, sizeof b, extended ? "(%.6f) can0 %08X#%s\n" : "(%.6f) can0 %03X#%s\n", time, id, data);
    return b;
}

// A single frame and a whole transfer of LSG 0x31 on 0x66C, at time t.
std::string GoodBlock(double t) {
    return Line(t, 0x66C, false, "3C4201") + Line(t, 0x66C, false, "80084C5501020304") +
           Line(t, 0x66C, false, "C005060708");
}

// count hostile lines made by line(k, time); good blocks at 0, count / 2 and count; times step by step.
Generator Log(size_t count, double step, std::function<std::string(size_t, double)> line,
              bool hostile = true) {
    auto k = std::make_shared<size_t>(0);
    return [=](std::string& chunk) {
        if (*k > count) return false;
        while (chunk.size() < (1u << 16) && *k <= count) {
            const double t = 1 + *k * step;
            if (*k == 0 || *k == count / 2 || *k == count) chunk += GoodBlock(t);
            if (hostile && *k < count) chunk += line(*k, t);
            ++*k;
        }
        return true;
    };
}

// Text given whole, then filler bytes, then more text: a line as long as one wants, through the pipe.
Generator Text(std::string before, size_t filler, std::string after) {
    auto stage = std::make_shared<int>(0);
    auto left = std::make_shared<size_t>(filler);
    return [=](std::string& chunk) {
        switch (*stage) {
            case 0:
                chunk = before;
                *stage = *left ? 1 : 2;
                return true;
            case 1: {
                const size_t n = std::min<size_t>(*left, 1 << 20);
                chunk.assign(n, 'a');
                *left -= n;
                if (*left == 0) *stage = 2;
                return true;
            }
            case 2:
                chunk = after;
                *stage = 3;
                return true;
            default:
                return false;
        }
    };
}

// The lines of text that hold needle.
std::string LinesWith(const std::string& text, const std::string& needle) {
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find(needle) != std::string::npos) result += line + "\n";
        start = end + 1;
    }
    return result;
}

// --- BLF (support/BlfWriter.h): good containers around the hostile objects ---

std::string BlfGoodBlock(uint64_t ns) {
    return BlfContainer(BlfCan(0x66C, {0x3C, 0x42, 0x01}, ns) +
                        BlfCan(0x66C, {0x80, 0x08, 0x4C, 0x55, 1, 2, 3, 4}, ns) +
                        BlfCan(0x66C, {0xC0, 5, 6, 7, 8}, ns));
}

// count hostile objects made by object(k, nanoseconds), good containers at 0, count / 2 and count.
Generator Blf(size_t count, std::function<std::string(size_t, uint64_t)> object, bool hostile) {
    auto k = std::make_shared<size_t>(0);
    return [=](std::string& chunk) {
        if (*k > count) return false;
        if (*k == 0) chunk = BlfHeader();
        while (chunk.size() < (1u << 16) && *k <= count) {
            const uint64_t ns = 1000000000ull + *k * 1000ull;
            if (*k == 0 || *k == count / 2 || *k == count) chunk += BlfGoodBlock(ns);
            if (hostile && *k < count) chunk += object(*k, ns);
            ++*k;
        }
        return true;
    };
}

// An .asc header, then the lines of a Log whose good frames are written in the .asc form.
std::string AscLine(double time, uint32_t id, bool extended, const char* bytes) {
    char b[128];
    int n = 0;
    for (const char* p = bytes; *p; ++p) n += *p == ' ' ? 0 : 1;
    std::snprintf(
        b, sizeof b,
        extended ? " %.6f 1  %Xx            Rx   d %d %s\n" : " %.6f 1  %X             Rx   d %d %s\n", time,
        id, n / 2, bytes);
    return b;
}

Generator Asc(size_t count, std::function<std::string(size_t, double)> line, bool hostile) {
    auto k = std::make_shared<size_t>(0);
    return [=](std::string& chunk) {
        if (*k > count) return false;
        if (*k == 0)
            chunk =
                "date Thu Dec 24 02:10:30.883 AM 2026\nbase hex  timestamps absolute\ninternal events "
                "logged\n"
                "Begin Triggerblock Thu Jan 01 12:00:00.0 AM 1970\n";
        while (chunk.size() < (1u << 16) && *k <= count) {
            const double t = 1 + *k * 1e-5;
            if (*k == 0 || *k == count / 2 || *k == count)
                chunk += AscLine(t, 0x66C, false, "3C 42 01") +
                         AscLine(t, 0x66C, false, "80 08 4C 55 01 02 03 04") +
                         AscLine(t, 0x66C, false, "C0 05 06 07 08");
            if (hostile && *k < count) chunk += line(*k, t);
            ++*k;
        }
        return true;
    };
}

struct LogCase {
    const char* Name;
    std::vector<std::string> Args;
    std::function<Generator(bool hostile)> Input;  // the hostile log, or only its good frames
    int ExpectedExit;
    std::vector<std::string> ExpectedReport;  // texts of standard error
    const char* GoodLines;                    // output lines with this text come out as alone
};

std::string Examples(const char* name) { return std::string(BAPDB_EXAMPLES_DIR) + "/" + name; }

std::vector<LogCase> Cases() {
    const size_t million = 1000000 / Scale;
    return {
        // Their LSG is another than the good frames': the breaks are counted, not printed.
        {"BigStartFramesOnAMillionIds",
         {"trace", "--raw", "--lsg", "0x31", "--input", "-"},
         [=](bool h) {
             return Log(
                 million, 1e-6,
                 [](size_t k, double t) { return Line(t, 0x100000 + k, true, "8FFF100101020304"); }, h);
         },
         0,
         // The good transfer in the middle takes a place for its time: one more is dropped then.
         {"broken transfers: " + std::to_string(million) + " (truncated-at-end 16383, dropped " +
              std::to_string(million - 16383) + ")",
          "skipped log lines: 0"},
         " 66C "},
        {"ScanOfAMillionIds",
         {"trace", "--scan", "--input", "-"},
         [=](bool h) {
             return Log(
                 million, 1e-6,
                 [](size_t k, double t) { return Line(t, 0x100000 + k, true, "8FFF4C5501020304"); }, h);
         },
         0,
         {"ids beyond the limit of 65536: " + std::to_string(million - 65536 + 1) + " (" +
          std::to_string(million - 65536 + 1) + " frames), not listed"},
         " 66C "},
        {"SingleFramesOnMillionsOfIds",
         {"trace", "--raw", "--lsg", "0x31", "--input", "-"},
         [=](bool h) {
             return Log(
                 4500000 / Scale, 1e-7, [](size_t k, double t) { return Line(t, k, true, "1001"); }, h);
         },
         0,
         {"single frame " + std::to_string(4500000 / Scale + 3)},
         " 66C "},
        {"HalfAMillionTransfersTimingOut",
         {"trace", "--raw", "--lsg", "0x31", "--timeout", "0.1", "--input", "-"},
         [=](bool h) {
             // 10,000 transfers open at any time, each ended by its timeout.
             return Log(
                 500000 / Scale, 1e-5,
                 [](size_t k, double t) { return Line(t, 0x100000 + k, true, "8FFF100101020304"); }, h);
         },
         0,
         {"timeout "},
         " 66C "},
        {"PayloadLineOf300MB",
         {"decode", Examples("Config.xml"), Examples("Radio_Telephone_FBlock.xml"),
          Examples("Climate_LCU.xml")},
         [](bool h) {
             return Text("Radio Volume Status 0C\n", h ? (300u << 20) / Scale : 1,
                         "\nRadio Band Status 02\n");
         },
         1,
         {"bapdb: line 2: "},
         "Radio."},
        // The readers: blank lines count towards telling the format, and are skipped once it is named.
        {"BlankLinesBeforeTheFormat",
         {"trace", "--raw", "--input", "-"},
         [](bool h) {
             return Text(h ? std::string(32, '\n') : "(1.0) can0 66C#3C4201\n", h ? (300u << 20) / Scale : 0,
                         "");
         },
         1,
         {"cannot tell the log format from its first 32 lines; name it"},
         nullptr},
        {"BlankLinesOfANamedFormat",
         {"trace", "--raw", "--format", "candump", "--input", "-"},
         [=](bool h) {
             return Log(
                 million, 1e-6, [](size_t, double) { return std::string(30, '\n'); }, h);
         },
         0,
         {"skipped log lines: 0"},
         " 66C "},
        {"BlfContainersClaiming64MB",
         {"trace", "--raw", "--input", "-"},
         [](bool h) {
             return Blf(
                 4500, [](size_t, uint64_t) { return BlfContainer("", 64u << 20); }, h);
         },
         0,
         {"log container claims 67108864 bytes from", "skipped log lines: 4500"},
         " 66C "},
        {"BlfObjectsClaiming64MB",
         {"trace", "--raw", "--input", "-"},
         [](bool h) {
             return Blf(
                 20000 / Scale,
                 [](size_t, uint64_t ns) {
                     return BlfContainer(BlfObject(1, std::string(16, '\0'), ns, 2, 64u << 20) +
                                         BlfCan(0x123, {0x10, 0x01}, ns));
                 },
                 h);
         },
         0,
         {"bad object header", "skipped log lines: " + std::to_string(20000 / Scale)},
         " 66C "},
        {"BlfStandardIdsOf29Bits",
         {"trace", "--raw", "--input", "-"},
         [=](bool h) {
             return Blf(
                 million / 4,
                 [](size_t k, uint64_t ns) {
                     return BlfCan(0x1733311A + k, {0x3C, 0x42, 0x01}, ns);
                 },
                 h);
         },
         0,
         {"standard CAN id out of range", "skipped log lines: " + std::to_string(million / 4)},
         " 66C "},
        {"LongInterfaceNames",
         {"trace", "--raw", "--input", "-"},
         [](bool h) {
             const std::string name(60000, 'n');
             return Log(
                 2500 / Scale, 1e-3,
                 [name](size_t, double t) {
                     char b[32];
                     std::snprintf(b, sizeof b, "(%.6f) ", t);
                     return b + name + " 123#1001\n";
                 },
                 h);
         },
         0,
         {"interface name longer than 64 bytes", "skipped log lines: " + std::to_string(2500 / Scale)},
         " 66C "},
        {"ManyInterfaceNames",
         {"trace", "--raw", "--input", "-"},
         [=](bool h) {
             return Log(
                 100000, 1e-5,
                 [](size_t k, double t) {
                     char b[64];
                     std::snprintf(b, sizeof b, "(%.6f) if%lu 123#1001\n", t, static_cast<unsigned long>(k));
                     return std::string(b);
                 },
                 h);
         },
         0,
         {"more than 4096 CAN interfaces in one log", "skipped log lines: " + std::to_string(100000 - 4095)},
         " 66C "},
        {"AscIdsOutOfRange",
         {"trace", "--raw", "--input", "-"},
         [=](bool h) {
             return Asc(
                 million / 2,
                 [](size_t k, double t) {
                     return k % 2 ? AscLine(t, 0x9FFFFFFF, true, "10 01") : AscLine(t, 0xFFF, false, "10 01");
                 },
                 h);
         },
         0,
         {"skipped log lines: " + std::to_string(million / 2)},
         " 66C "},
        {"TimesBeyondAnyLog",
         {"trace", "--raw", "--input", "-"},
         [=](bool h) {
             return Log(
                 million / 2, 1e-6,
                 [](size_t k, double) {
                     static const char* const times[] = {
                         "1e12", "99999999999999999999999999999999999999999999999999999999999999999999.5",
                         "nan", "inf", "1e400"};
                     return std::string("(") + times[k % 5] + ") can0 123#1001\n";
                 },
                 h);
         },
         0,
         {"time out of range (1e12 s or more)", "skipped log lines: " + std::to_string(million / 2)},
         " 66C "},
    };
}

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.Name; }

class HostileLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(HostileLog, RunsWithinBudgetAndKeepsTheGoodFrames) {
    const LogCase& c = GetParam();
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const Outcome alone = RunCommand(dir, c.Args, c.Input(false));
    ASSERT_TRUE(alone.Finished && alone.Exited) << alone.Err;
    const Outcome hostile = RunCommand(dir, c.Args, c.Input(true));
#if defined(_WIN32)
    EXPECT_EQ(hostile.ExitCode, c.ExpectedExit) << hostile.Err.substr(0, 2000);
    EXPECT_LT(hostile.Seconds, DeadlineSeconds);
    return;
#endif
    ASSERT_TRUE(hostile.Finished) << "no end within " << DeadlineSeconds << " s";
    ASSERT_TRUE(hostile.Exited) << "ended by signal " << hostile.Signal << "\n"
                                << hostile.Err.substr(0, 2000);
    EXPECT_EQ(hostile.ExitCode, c.ExpectedExit) << hostile.Err.substr(0, 2000);
    for (const std::string& text : c.ExpectedReport)
        EXPECT_NE(hostile.Err.find(text), std::string::npos) << text << "\n" << hostile.Err.substr(0, 2000);
    if (c.GoodLines) {
        const std::string good = LinesWith(alone.Out, c.GoodLines);
        EXPECT_FALSE(good.empty());
        EXPECT_EQ(LinesWith(hostile.Out, c.GoodLines), good);
    }
    EXPECT_LT(hostile.Seconds, DeadlineSeconds);
#ifndef BAPDB_TEST_ASAN
    EXPECT_LT(hostile.PeakKb - alone.PeakKb, BudgetKb)
        << "peak " << hostile.PeakKb << " KB, alone " << alone.PeakKb;
#endif
    std::printf("%s: %.2f s, peak %ld KB (good frames alone: %ld KB)\n", c.Name, hostile.Seconds,
                hostile.PeakKb, alone.PeakKb);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileLog, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                             return std::string(info.param.Name);
                         });

#if !defined(_WIN32) && !defined(BAPDB_TEST_ASAN)
// A log of any length with a bounded number of ids in flight: the peak memory does not grow with it.
TEST(HostileLog, MemoryDoesNotGrowWithTheLength) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // 256 ids, each with whole transfers, broken ones and single frames in turn.
    auto log = [](size_t count) {
        return Log(count, 1e-5, [](size_t k, double t) {
            const uint32_t id = 0x200 + k % 256;
            switch ((k / 256) % 4) {
                case 0:
                    return Line(t, id, false, "80304C5501020304");
                case 1:
                    return Line(t, id, false, "C005060708090A0B");
                case 2:
                    return Line(t, id, false, "C205060708090A0B");  // the wrong sequence
                default:
                    return Line(t, id, false, "3C4201");
            }
        });
    };
    const std::vector<std::string> args = {"trace", "--raw", "--lsg", "0x3F", "--input", "-"};
    const Outcome shortLog = RunCommand(dir, args, log(200000));
    const Outcome longLog = RunCommand(dir, args, log(1600000));
    ASSERT_TRUE(shortLog.Finished && shortLog.Exited && longLog.Finished && longLog.Exited);
    EXPECT_EQ(longLog.ExitCode, 0) << longLog.Err;
    EXPECT_NE(longLog.Err.find("frames: 1600009"), std::string::npos) << longLog.Err;
    EXPECT_LT(longLog.PeakKb - shortLog.PeakKb, 4096) << longLog.PeakKb << " KB against " << shortLog.PeakKb;
}
#endif

}  // namespace
}  // namespace Test
}  // namespace BapDb
