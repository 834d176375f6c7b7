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
    static int Erase(CCliSession& s, CCliOutput& out);
    static int Info(CCliOutput& out, const std::string& path, bool records);
    static int Convert(CCliOutput& out, const std::string& in, const std::string& outPath);
    // Any accepted version in, the plain export (CLogExport) out.
    static int Export(CCliOutput& out, const std::string& in, const std::string& outPath);
};
