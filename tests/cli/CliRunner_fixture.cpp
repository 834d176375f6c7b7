#include "CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

// Blank lines are skipped, but a line that is not JSON makes parse throw, which fails the calling
// test.
std::vector<nlohmann::json> SCliRun::JsonLines() const {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(nlohmann::json::parse(line));
    return lines;
}

SCliRun RunCli(const std::vector<std::string>& args, int timeoutSeconds,
               const std::function<void(int pid)>& whileRunning) {
    SCliRunOptions options;
    options.timeoutSeconds = timeoutSeconds;
    options.whileRunning = whileRunning;
    return RunCli(args, options);
}

std::string CliStateHome() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/jvcli_state_" + std::to_string(getpid());
}

namespace {
// The default state folder goes with the test process.
struct SStateCleanup {
    ~SStateCleanup() {
        std::error_code ec;
        std::filesystem::remove_all(CliStateHome(), ec);
    }
} g_stateCleanup;

// The test's environment with the run's own entries over it.
std::vector<std::string> RunEnvironment(const SCliRunOptions& options) {
    std::vector<std::string> env = options.env;
    auto named = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& e : env)
            if (e.compare(0, name.size(), name) == 0)
                return true;
        return false;
    };
    if (!named("XDG_STATE_HOME="))
        env.push_back("XDG_STATE_HOME=" + CliStateHome());
    for (char** e = environ; *e; ++e)
        if (!named(*e))
            env.emplace_back(*e);
    return env;
}
} // namespace

SCliRun RunCli(const std::vector<std::string>& args, const SCliRunOptions& options) {
    SCliRun run;
    std::vector<std::string> env = RunEnvironment(options);
    std::vector<char*> cenv;
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return run;
    const int in = options.stdinFd >= 0 ? options.stdinFd : open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> argv{JV_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const bool drop = options.runAsUid != static_cast<uid_t>(-1) && geteuid() == 0;
    // The test has threads: between fork and exec the child makes only async-signal-safe calls.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        if (drop && (setgroups(0, nullptr) != 0 || setgid(options.runAsUid) != 0 || setuid(options.runAsUid) != 0))
            _exit(kCliRunCannotDropPrivileges);
        execve(JV_CLI_PATH, cargv.data(), cenv.data());
        _exit(kCliRunCannotExecute);
    }
    if (options.stdinFd < 0 && in >= 0)
        close(in);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    const auto& whileRunning = options.whileRunning;
    const int timeoutSeconds = options.timeoutSeconds;
    std::thread helper;
    if (whileRunning)
        helper = std::thread([&whileRunning, pid] { whileRunning(pid); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool timedOut = false;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, 200) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (helper.joinable())
        helper.join();
    run.status = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
