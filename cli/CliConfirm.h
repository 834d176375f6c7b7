#pragma once
#include <string>

class CCliSession;
class CDeviceBase;

// The question asked on a terminal before a step that cannot be undone (a firmware write, a
// log erase). Without a terminal on standard input (scripts, bench automation) nothing is
// asked and the answer is yes, so non-interactive runs keep working.
class CCliConfirm {
public:
    // Prints "jetvane-cli: <action> the <device> (hardware code H, VERSION, on LINK)?
    // <consequence> [y/N] " on standard error and reads one line; true on y or Y. An
    // interrupt or the end of input counts as no.
    static bool Ask(CCliSession& s, const std::string& action, const std::string& consequence);
    // The version text of the device on the bus, as the device list shows it.
    static std::string VersionText(CDeviceBase& bus);
};
