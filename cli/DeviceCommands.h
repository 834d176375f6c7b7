#pragma once
#include <string>
#include <vector>

class CCliSession;
class CCliOutput;

// The commands that query or drive a connected controller once: info, status, params, set,
// output, output-ex, learn, calibrate, selftest. Each returns an exit code (ECliExit).
class CDeviceCommands {
public:
    static int Info(CCliSession& s, CCliOutput& out);
    static int Status(CCliSession& s, CCliOutput& out, int count, int intervalMs);
    static int Params(CCliSession& s, CCliOutput& out);
    struct SChange {
        int id = 0;
        std::string text;  // what SetParameterFromText gets
        int selector = 0;  // the value as a whole number, for parameters that take a selector
        double asked = 0;  // the value asked for, to hold against the value read back
    };
    // "ID=VALUE" pairs with ids 4..98 and a finite number as VALUE (a whole number for the
    // parameters that take a selector); false with a message on standard error otherwise.
    static bool ParseAssignments(const std::vector<std::string>& assignments, std::vector<SChange>& changes);
    // Keeps the set as it was in the snapshot history first, unless noSnapshot.
    static int Set(CCliSession& s, CCliOutput& out, const std::vector<SChange>& changes, bool noSnapshot = false);
    static int Output(CCliSession& s, CCliOutput& out, int channel, int value);
    static int OutputEx(CCliSession& s, CCliOutput& out, int channel, const std::vector<int>& values);
    // step: start, stop, min, idle or max.
    static int Learn(CCliSession& s, CCliOutput& out, const std::string& step);
    static int Calibrate(CCliSession& s, CCliOutput& out, int temperatureC);
    static int SelfTest(CCliSession& s, CCliOutput& out, int testNumber);

    // The learning step's output channel; -1 for an unknown step.
    static int LearnChannel(const std::string& step);
};
