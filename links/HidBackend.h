#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One present HID interface as enumeration finds it.
struct SHidDeviceInfo {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int inputReportLength = 0;  // bytes per input report, report id byte included; 0 = unknown
    int outputReportLength = 0; // bytes per output report, report id byte included; 0 = unknown
};

// The handful of HID calls CDeviceHID needs: enumerate, open by path, send an output report,
// fetch an input report, close. One real implementation (CHidapiBackend) and one in-process
// fake (CFakeHidBackend).
//
// Threading: a backend may be used from several threads at once for different handles; one
// handle is used by one thread at a time (CDeviceHID's owner serialises its calls).
class CHidBackend {
  public:
    using Handle = uint64_t;
    static constexpr Handle kInvalidHandle = 0;

    virtual ~CHidBackend() = default;

    // The present interfaces in enumeration order; vendor and product id 0 match any device.
    virtual std::vector<SHidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) = 0;
    // Opens a device for reading and writing; kInvalidHandle on failure.
    virtual Handle Open(const std::string& path) = 0;
    // After a failed Open: why the device could not be opened, for the user ("PATH: reason").
    virtual std::string OpenFailure(const std::string& path) { return path + ": cannot be opened"; }
    // Sends report[0..length) as an output report; report[0] is the report id.
    virtual bool WriteOutputReport(Handle handle, const uint8_t* report, size_t length) = 0;
    // Fetches the input report whose id is in report[0] into report[0..length).
    virtual bool GetInputReport(Handle handle, uint8_t* report, size_t length) = 0;
    virtual void Close(Handle handle) = 0;
};
