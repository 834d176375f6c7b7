#pragma once
#include <cstdint>
#include <string>

class CCliSession;
class CCliOutput;
class CDeviceECUTracker;

// The flight-log commands: download and erase talk to the controller; info and convert work
// on files only, and so do events and stats.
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
    // The events of a file, oldest first, one object each.
    static int Events(CCliOutput& out, const std::string& path);
    // The statistics of a file, or of the span from..to (hundredths of a second of the records'
    // time; a negative value: that end of the log).
    static int Stats(CCliOutput& out, const std::string& path, int64_t fromCentis, int64_t toCentis);
};
