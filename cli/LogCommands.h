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
    static int Erase(CCliSession& s, CCliOutput& out);
    static int Info(CCliOutput& out, const std::string& path, bool records);
    static int Convert(CCliOutput& out, const std::string& in, const std::string& outPath);
    // The events of a file, oldest first, one object each.
    static int Events(CCliOutput& out, const std::string& path);
    // The statistics of a file, or of the span from..to (hundredths of a second of the records'
    // time; a negative value: that end of the log).
    static int Stats(CCliOutput& out, const std::string& path, int64_t fromCentis, int64_t toCentis);
};
