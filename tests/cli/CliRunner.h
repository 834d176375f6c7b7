#pragma once
// Runs the built jetvane-cli with arguments and collects its exit status, standard output
// and standard error. A run that does not end within the bound is ended and counts as failed.
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct SCliRun {
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
    // Standard output as one JSON object per line.
    std::vector<nlohmann::json> JsonLines() const;
};

struct SCliRunOptions {
    int timeoutSeconds = 90;
    // Runs on a thread of its own with the program's process id while the program runs (to
    // signal it, say).
    std::function<void(int pid)> whileRunning;
    // Standard input of the program; -1: /dev/null, so that no run waits for a terminal.
    int stdinFd = -1;
    // When the test runs as root: the program runs as this user and group instead (its
    // privileges dropped in the child before exec). -1 keeps the test's own.
    uid_t runAsUid = static_cast<uid_t>(-1);
    // Environment entries ("NAME=value") set for the program on top of the test's own. Unless
    // one names XDG_STATE_HOME, the program keeps its state (the snapshot history) in a folder
    // of this test process, never in the user's own.
    std::vector<std::string> env;
};

// The state folder the runs of this test process use by default.
std::string CliStateHome();

// Exit status of a child that could not drop its privileges as asked, and of one that could
// not execute the tool.
constexpr int kCliRunCannotDropPrivileges = 126;
constexpr int kCliRunCannotExecute = 127;

SCliRun RunCli(const std::vector<std::string>& args, const SCliRunOptions& options);
SCliRun RunCli(const std::vector<std::string>& args, int timeoutSeconds = 90,
               const std::function<void(int pid)>& whileRunning = {});
