#pragma once
#include <string>

#include "bus/DeviceBase.h"

// Which links a bus may use, from the text the programs take on their command lines:
// "auto" (all three, the first up carries the traffic), "tcp[:HOST:PORT]" (default
// 127.0.0.1:8987), "serial[:PATH]" (no path: search for the adapter) or "hid" (the dongle).
class CLinkChoice {
public:
    // Bus options for the choice; false with a reason (options untouched) for any other text.
    static bool Parse(const std::string& text, SDeviceBaseOptions& options, std::string& error);
};
