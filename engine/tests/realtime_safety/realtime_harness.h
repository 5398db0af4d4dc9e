#pragma once

// The harness of the real-time safety tests. This executable alone links the RealtimeSanitizer runtime, whose
// interceptors stand in front of malloc, free and friends, the pthread mutex, condition variable and rwlock
// calls, and the blocking system calls (sleeps, file and socket I/O). Inside a realtime scope any of them is
// a violation: the runtime prints "Real-time violation" with the intercepted function and a stack, then ends
// the process.
//
// The engine is built with g++, which has no -fsanitize=realtime, so the scopes are opened by hand around the
// render blocks (RealtimeScope). A scenario runs in a child process (run_in_child): a violation ends only the
// child, and the parent turns the child's output into a test failure, with the stack's frames in this binary
// resolved to functions and source lines.
//
// Inside a scope nothing may allocate, so the code there only renders into buffers prepared beforehand and
// keeps tallies in plain variables; the GoogleTest checks run after the scope has closed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

// The runtime's C interface (LLVM 19). __rtsan_init also runs from the runtime's pre-init entry; calling it
// again is harmless and makes the order explicit.
extern "C" {
void __rtsan_init();
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
}

namespace velmo::test {

// Marks the current thread as a real-time thread while it lives.
class RealtimeScope {
public:
    RealtimeScope() noexcept {
        __rtsan_init();
        __rtsan_realtime_enter();
    }
    ~RealtimeScope() { __rtsan_realtime_exit(); }
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
};

// Exit codes of the child besides the runtime's own (1 after a violation).
inline constexpr int kChildClean = 0;
inline constexpr int kChildChecksFailed = 3;
inline constexpr int kChildThrew = 4;
// A scenario that has not finished by then is stuck (a spin that never ends): the alarm ends the child.
inline constexpr unsigned kChildTimeLimitSeconds = 240;

// How a child ended, with everything it wrote to standard output and standard error.
struct ChildOutcome {
    bool exited = false;
    int exit_code = -1;
    int signal = 0;
    std::string output;

    bool clean() const { return exited && exit_code == kChildClean; }
    bool reported_violation() const { return output.find("Real-time violation") != std::string::npos; }
};

// Resolves the frames of a sanitizer stack ("#3 0x… (/path/binary+0x1a2b)") to function, file and line with
// addr2line (one call per module), appended under each frame. Frames it cannot resolve stay as they were.
inline std::string symbolized(const std::string& report) {
    static const std::regex kFrame(R"(#(\d+) 0x[0-9a-fA-F]+ +\(([^()+ ]+)\+0x([0-9a-fA-F]+)\))");
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < report.size();) {
        std::size_t end = report.find('\n', begin);
        if (end == std::string::npos) {
            end = report.size();
        }
        lines.push_back(report.substr(begin, end - begin));
        begin = end + 1;
    }
    // Per module: the frames' lines and their addresses, in order.
    std::map<std::string, std::vector<std::pair<std::size_t, std::uint64_t>>> frames;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (std::regex_search(lines[i], match, kFrame)) {
            std::uint64_t offset = std::stoull(match[3].str(), nullptr, 16);
            // A return address points after its call: step back one byte to land on the calling line.
            if (std::stoi(match[1].str()) > 0 && offset > 0) {
                --offset;
            }
            frames[match[2].str()].emplace_back(i, offset);
        }
    }
    std::vector<std::string> resolved(lines.size());
    for (const auto& [module, addresses] : frames) {
        std::string command = "addr2line -a -f -C -i -p -e '" + module + "'";
        for (const auto& frame : addresses) {
            char address[32];
            std::snprintf(address, sizeof address, " 0x%llx", static_cast<unsigned long long>(frame.second));
            command += address;
        }
        command += " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            continue;
        }
        // Each address's record starts with "0x…: "; inlined callers follow on lines of their own.
        std::size_t record = 0;
        bool started = false;
        char text[1024];
        while (std::fgets(text, sizeof text, pipe) != nullptr) {
            std::string line(text);
            if (line.rfind("0x", 0) == 0) {
                if (started) {
                    ++record;
                }
                started = true;
                const std::size_t colon = line.find(": ");
                line = colon == std::string::npos ? line : line.substr(colon + 2);
            }
            if (started && record < addresses.size() && line.find("??") == std::string::npos) {
                resolved[addresses[record].first] += "        " + line;
            }
        }
        pclose(pipe);
    }
    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The runtime's own symbolizer cannot start here; its warnings would only mislead.
        if (lines[i].find("external symbolizer") == std::string::npos) {
            result += lines[i] + "\n" + resolved[i];
        }
    }
    return result;
}

// Runs body in a forked child and returns how the child ended. GoogleTest checks inside body count in the
// child: a failed one makes the child exit with kChildChecksFailed, its message in the output.
inline ChildOutcome run_in_child(const std::function<void()>& body) {
    ChildOutcome outcome;
    int channel[2];
    if (pipe(channel) != 0) {
        outcome.output = "pipe() failed";
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        outcome.output = "fork() failed";
        return outcome;
    }
    if (child == 0) {
        close(channel[0]);
        dup2(channel[1], STDOUT_FILENO);
        dup2(channel[1], STDERR_FILENO);
        close(channel[1]);
        alarm(kChildTimeLimitSeconds);
        int code = kChildClean;
        try {
            body();
            if (::testing::Test::HasFailure()) {
                code = kChildChecksFailed;
            }
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "scenario threw: %s\n", failure.what());
            code = kChildThrew;
        } catch (...) {
            std::fprintf(stderr, "scenario threw something that is not an exception\n");
            code = kChildThrew;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    close(channel[1]);
    char chunk[4096];
    for (;;) {
        const ssize_t count = read(channel[0], chunk, sizeof chunk);
        if (count > 0) {
            outcome.output.append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

// What a failed scenario tells the reader: the sanitizer's report with its stack resolved, or the child's
// own failed checks.
inline std::string describe(const ChildOutcome& outcome) {
    std::string text;
    if (outcome.reported_violation()) {
        text = "RealtimeSanitizer found a call that may block inside the render scope:\n";
    } else if (outcome.exited && outcome.exit_code == kChildChecksFailed) {
        text = "the scenario's own checks failed:\n";
    } else if (outcome.exited) {
        text = "the scenario's process exited with code " + std::to_string(outcome.exit_code) + ":\n";
    } else {
        text = "the scenario's process ended by signal " + std::to_string(outcome.signal) + ":\n";
    }
    return text + symbolized(outcome.output);
}

// Runs a scenario in a child and fails the calling test, with the child's report, unless it ends cleanly.
inline void expect_realtime_safe(const std::function<void()>& scenario) {
    const ChildOutcome outcome = run_in_child(scenario);
    EXPECT_TRUE(outcome.clean()) << describe(outcome);
}

// What a scenario measures about the blocks it rendered inside a scope; filled without allocating.
struct BlockTally {
    std::uint64_t frames = 0;
    std::uint64_t non_finite = 0;
    double peak = 0.0;

    void add(const float* interleaved, std::uint32_t frames_in_block) noexcept {
        frames += frames_in_block;
        for (std::uint64_t i = 0; i < std::uint64_t{frames_in_block} * 2; ++i) {
            const float value = interleaved[i];
            if (!std::isfinite(value)) {
                ++non_finite;
            } else if (std::fabs(value) > peak) {
                peak = std::fabs(value);
            }
        }
    }
};

}  // namespace velmo::test
