#pragma once

// jetvane-cli: parses the command line, connects where the command needs a controller, runs
// the command and returns the exit status (0 success, 1 failure, 2 usage, 3 no device).
class CCliApp {
public:
    int Run(int argc, char** argv);
};
