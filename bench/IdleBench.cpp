// The desktop app left idle against its embedded virtual ECU: the CPU its process uses over a
// fixed window, in percent of one core, on the offscreen platform. Beside it, what the same
// exchanges cost over a bare loopback connection, in as many wake-ups: the floor of the traffic
// the protocol keeps up with an idle controller (status passes, identity, log feed).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BareLoopback.h"
#include "BenchResults.h"
#include "TcpSegments.h"
#include "sim/SimThreadNames.h"

namespace {

constexpr auto kSettle = std::chrono::seconds(5); // start-up, the first connection and reads
constexpr auto kWindow = std::chrono::seconds(20);
constexpr auto kQuitLimit = std::chrono::seconds(30);
constexpr auto kFloorWindow = std::chrono::seconds(10);
constexpr const char* kClientThreadPrefix = "jv-"; // and not the virtual ECU's

// User plus system CPU time so far, in clock ticks, from a process's or a thread's stat file; -1
// when it is gone.
long long CpuTicksOf(const std::string& statPath) {
    FILE* f = std::fopen(statPath.c_str(), "r");
    if (!f)
        return -1;
    char line[2048];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read)
        return -1;
    // The command name may hold spaces: the fields are counted from its closing parenthesis.
    const char* p = std::strrchr(line, ')');
    if (!p)
        return -1;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return static_cast<long long>(utime + stime);
}

long long CpuTicks(pid_t pid) {
    return CpuTicksOf("/proc/" + std::to_string(pid) + "/stat");
}

// The sum of `value` over the process's threads whose name `wanted` accepts; -1 when the thread
// list cannot be read.
template <typename Wanted, typename Value>
long long SumOverThreads(pid_t pid, Wanted wanted, Value value) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    long long sum = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && wanted(name))
            sum += std::max(0LL, value(task.path()));
    }
    return error ? -1 : sum;
}

bool IsVirtualEcuThread(const std::string& name) {
    return name.rfind(kSimThreadPrefix, 0) == 0;
}

// The CPU time of the embedded virtual controller's threads, told by their names: what a real
// controller on the other end of the link does not cost the computer.
long long VirtualEcuTicks(pid_t pid) {
    return SumOverThreads(pid, IsVirtualEcuThread,
                          [](const std::filesystem::path& task) { return CpuTicksOf((task / "stat").string()); });
}

// The times the client's own link, status, log and identity threads went to sleep: once for
// every answer they wait for, and once for every pause between their bursts of exchanges.
long long ClientThreadSleeps(pid_t pid) {
    auto isClient = [](const std::string& name) {
        return name.rfind(kClientThreadPrefix, 0) == 0 && !IsVirtualEcuThread(name);
    };
    return SumOverThreads(pid, isClient, [](const std::filesystem::path& task) {
        std::ifstream status(task / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                return std::stoll(line.substr(line.find(':') + 1));
        return 0LL;
    });
}

double ProcessCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A bare loopback ping-pong at `perSecond` exchanges, `perWake` at a time with sleeps between:
// the CPU both its ends use, in percent of one core; -1 when the exchanges failed.
double BareTrafficPercent(double perSecond, double perWake) {
    CBareLoopback bare;
    if (!bare.Ok() || perSecond <= 0)
        return -1;
    const auto wakeEvery =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(perWake / perSecond));
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = ProcessCpuSeconds();
    long long made = 0;
    for (auto wake = start; wake - start < kFloorWindow; wake += wakeEvery) {
        std::this_thread::sleep_until(wake);
        const double due = perSecond * std::chrono::duration<double>(wake - start).count();
        for (; made < (long long)(due) + 1; ++made)
            if (!bare.Exchange())
                return -1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (ProcessCpuSeconds() - cpuBefore) / seconds * 100.0;
}

// The user-interface thread's: the process's first thread.
long long UiThreadTicks(pid_t pid) {
    const std::string id = std::to_string(pid);
    return CpuTicksOf("/proc/" + id + "/task/" + id + "/stat");
}

bool WaitForExit(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kQuitLimit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void AppIdleCpu(benchmark::State& state) {
    const std::string app = JV_APP_PATH;
    if (app.empty() || !std::filesystem::exists(app)) {
        state.SkipWithError("the app is not built");
        return;
    }
    for (auto _ : state) {
        // Its own settings folder, so the run neither reads nor changes the user's.
        const std::filesystem::path home =
            std::filesystem::temp_directory_path() / ("jv-bench-home-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                     "XDG_RUNTIME_DIR=" + home.string()};
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string demo = "--demo";
        std::string program = app;
        char* argv[] = {program.data(), demo.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, app.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("the app did not start");
            return;
        }
        std::this_thread::sleep_for(kSettle);
        const long long before = CpuTicks(pid);
        const long long ecuBefore = VirtualEcuTicks(pid);
        const long long uiBefore = UiThreadTicks(pid);
        const long long segmentsBefore = CTcpSegments::DataSegmentsOut(pid);
        const long long sleepsBefore = ClientThreadSleeps(pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        const long long after = CpuTicks(pid);
        const long long ecuAfter = VirtualEcuTicks(pid);
        const long long uiAfter = UiThreadTicks(pid);
        const long long segmentsAfter = CTcpSegments::DataSegmentsOut(pid);
        const long long sleepsAfter = ClientThreadSleeps(pid);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::kill(pid, SIGTERM); // the app quits on it like on closing its window
        const bool exited = WaitForExit(pid);
        if (!exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(home);
        if (before < 0 || after < 0 || ecuBefore < 0 || ecuAfter < 0 || uiBefore < 0 || uiAfter < 0) {
            state.SkipWithError("the app ended during the window");
            return;
        }
        const double percentPerTick = 100.0 / double(::sysconf(_SC_CLK_TCK)) / seconds;
        state.counters[bench::kCpuPercent] = double(after - before) * percentPerTick;
        state.counters[bench::kOwnCpuPercent] = double((after - before) - (ecuAfter - ecuBefore)) * percentPerTick;
        state.counters[bench::kUiCpuPercent] = double(uiAfter - uiBefore) * percentPerTick;
        // The exchanges the app made with its controller meanwhile: a request and an answer each.
        if (segmentsBefore < 0 || segmentsAfter < segmentsBefore || sleepsBefore < 0 || sleepsAfter < 0) {
            state.SkipWithError("the app's exchanges could not be counted");
            return;
        }
        const double exchanges = double(segmentsAfter - segmentsBefore) / 2.0;
        const double bursts = std::max(1.0, double(sleepsAfter - sleepsBefore) - exchanges);
        const double perWake = std::max(1.0, exchanges / bursts);
        const double floor = BareTrafficPercent(exchanges / seconds, perWake);
        if (floor < 0) {
            state.SkipWithError("no bare loopback exchange");
            return;
        }
        state.counters[bench::kExchangesPerSecond] = exchanges / seconds;
        state.counters["exchanges_per_wake"] = perWake;
        state.counters[bench::kTrafficFloorPercent] = floor;
        state.counters[bench::kAboveTrafficFloorPercent] = state.counters[bench::kCpuPercent] - floor;
        state.counters["quit_cleanly"] = exited ? 1 : 0;
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    benchmark::RegisterBenchmark(bench::kAppIdle, AppIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);
    return true;
}();

} // namespace
