// Child processes for the hostile-input tests: how a child ended, waited for with a deadline, so that a
// crash, a blow-up or a hang shows as a failed case instead of taking the test program down.
#ifndef BAPDB_TESTS_SUPPORT_CHILD_H
#define BAPDB_TESTS_SUPPORT_CHILD_H

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

// AddressSanitizer reserves terabytes of shadow memory: address-space limits do not apply under it.
#if defined(__SANITIZE_ADDRESS__)
#define BAPDB_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BAPDB_TEST_ASAN 1
#endif
#endif

namespace BapDb {
namespace Test {

struct ChildEnd {
    bool Finished = false;  // ended before the deadline
    bool Exited = false;    // by exit, not by a signal
    int ExitCode = -1;
    int Signal = 0;
};

#if !defined(_WIN32)
// Waits for the child until the deadline, then kills it; usage gets its resource use when not null.
inline ChildEnd AwaitChild(pid_t child, std::chrono::steady_clock::time_point deadline,
                           rusage* usage = nullptr) {
    ChildEnd end;
    int status = 0;
    rusage ignored{};
    rusage* use = usage ? usage : &ignored;
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, use);
        if (done == child) {
            end.Finished = true;
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, use);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (end.Finished) {
        end.Exited = WIFEXITED(status);
        end.ExitCode = end.Exited ? WEXITSTATUS(status) : -1;
        end.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return end;
}
#endif

}  // namespace Test
}  // namespace BapDb

#endif
