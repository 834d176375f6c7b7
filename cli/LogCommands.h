#pragma once
#include <string>

class CCliSession;
class CCliOutput;
class CDeviceECUTracker;

// The flight-log commands: download and erase talk to the controller; info and convert work
// on files only.
class CLogCommands {
public:
    // keepPartial: a download that ends without the whole log writes what arrived beside
    // the target, as NAME.partial.csv.
    static int Download(CCliSession& s, CCliOutput& out, const std::string& path, bool keepPartial = true);
    static int Erase(CCliSession& s, CCliOutput& out);
    static int Info(CCliOutput& out, const std::string& path, bool records);
    static int Convert(CCliOutput& out, const std::string& in, const std::string& outPath);
};
