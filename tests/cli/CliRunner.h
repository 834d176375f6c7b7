#pragma once
// Runs the built jetvane-cli with arguments and collects its exit status, standard output
// and standard error. A run that does not end within the bound is ended and counts as failed.
#include <nlohmann/json.hpp>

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

// whileRunning, when given, runs on a thread of its own with the program's process id while
// the program runs (to signal it, say).
SCliRun RunCli(const std::vector<std::string>& args, int timeoutSeconds = 90,
               const std::function<void(int pid)>& whileRunning = {});
