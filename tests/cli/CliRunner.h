#pragma once
// Runs the built jetvane-cli with arguments and collects its exit status, standard output
// and standard error. A run that does not end within the bound is ended and counts as failed.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct SCliRun {
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
    // Standard output as one JSON object per line.
    std::vector<nlohmann::json> JsonLines() const;
};

SCliRun RunCli(const std::vector<std::string>& args, int timeoutSeconds = 90);
