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
#include <string>
#include <thread>
#include <vector>

#include "support/TestFiles.h"

#if defined(__SANITIZE_ADDRESS__)
#define BAPDB_HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BAPDB_HOSTILE_ASAN 1
#endif
#endif

namespace BapDb {
namespace Test {
namespace {

#ifdef BAPDB_HOSTILE_ASAN
constexpr double Slowdown = 3;  // AddressSanitizer's cost on this work, measured
constexpr size_t Scale = 3;     // the longest logs are shorter under it
#else
constexpr double Slowdown = 1;
constexpr size_t Scale = 1;
#endif
// The budget of every hostile log: its time, and its memory above the same command on the good frames.
constexpr double DeadlineSeconds = 10 * Slowdown;
constexpr long BudgetKb = 256 * 1024;

// Feeds the child's standard input: fills chunk with the next piece, false at the end.
using Generator = std::function<bool(std::string& chunk)>;

struct Outcome {
    bool Finished = false;
    bool Exited = false;
    int ExitCode = -1;
    int Signal = 0;
    double Seconds = 0;
    long PeakKb = 0;
    std::string Out, Err;
};

#if !defined(_WIN32)
Outcome RunCommand(const ScratchDir& dir, const std::vector<std::string>& args, const Generator& input) {
    Outcome outcome;
    const std::string outPath = dir.Path("out.txt"), errPath = dir.Path("err.txt");
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return outcome;
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[0], STDIN_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
#ifdef BAPDB_HOSTILE_ASAN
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
    const auto deadline = start + std::chrono::duration<double>(DeadlineSeconds);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child) {
            outcome.Finished = true;
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    writer.join();
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.PeakKb = usage.ru_maxrss;
    if (outcome.Finished) {
        outcome.Exited = WIFEXITED(status);
        outcome.ExitCode = outcome.Exited ? WEXITSTATUS(status) : -1;
        outcome.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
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
    for (const std::string& a : args) quoted.push_back("\"" + a + "\"");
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
        {"BigStartFramesOnAMillionIds",
         {"trace", "--raw", "--input", "-"},
         [=](bool h) {
             return Log(
                 million, 1e-6,
                 [](size_t k, double t) { return Line(t, 0x100000 + k, true, "8FFF4C5501020304"); }, h);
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
    const std::string good = LinesWith(alone.Out, c.GoodLines);
    EXPECT_FALSE(good.empty());
    EXPECT_EQ(LinesWith(hostile.Out, c.GoodLines), good);
    EXPECT_LT(hostile.Seconds, DeadlineSeconds);
#ifndef BAPDB_HOSTILE_ASAN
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

#if !defined(_WIN32) && !defined(BAPDB_HOSTILE_ASAN)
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
