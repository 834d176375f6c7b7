#pragma once
#include <cstddef>
#include <cstdint>

// Report lengths from a HID report descriptor, the way the HID class reports a device's
// capabilities: the largest input (output) report in bytes plus one byte for the report id.
// Both are 0 when the descriptor declares no such report.
class CHidReportDescriptor {
  public:
    static bool Parse(const uint8_t* descriptor, size_t length, int& inputReportLength,
                      int& outputReportLength);
};
