#pragma once
#include <string>

class CCliSession;
class CCliOutput;
class CDeviceECUTracker;

// The flight-log commands: download and erase talk to the controller; info and convert work
// on files only.
class CLogCommands {
public:
    static int Download(CCliSession& s, CCliOutput& out, const std::string& path);
    // Asks first on a terminal unless `yes`, and only when the log holds records.
    static int Erase(CCliSession& s, CCliOutput& out, bool yes);
    static int Info(CCliOutput& out, const std::string& path, bool records);
    static int Convert(CCliOutput& out, const std::string& in, const std::string& outPath);
};
