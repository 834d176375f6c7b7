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
    // Both count the rows of the file they pass over, by cause, and fail when there are any
    // unless `lenient`.
    static int Info(CCliOutput& out, const std::string& path, bool records, bool lenient = false);
    static int Convert(CCliOutput& out, const std::string& in, const std::string& outPath, bool lenient = false);
    // Any accepted version in, the plain export (CLogExport) out; skipped rows as for Convert.
    static int Export(CCliOutput& out, const std::string& in, const std::string& outPath, bool lenient = false);
};
