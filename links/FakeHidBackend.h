#pragma once
#include "links/HidBackend.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The device side of an in-process HID device, for tests and the simulator.
//
// The backend calls the handlers on the thread that made the host request, one call at a time
// per device, and without any backend lock held: a handler may plug or unplug devices (itself
// included). A handler must not block for long; the host waits for it.
class CFakeHidDevice {
  public:
    virtual ~CFakeHidDevice() = default;

    // The host sent an output report: report[0] is its id, `length` the device's output report
    // length (the host pads with zeros). Return false to make the host's transfer fail.
    virtual bool OnOutputReport(const uint8_t* report, size_t length) = 0;
    // The host asks for the input report whose id is report[0]; report[1..length) are zero.
    // Fill the buffer (byte 0 included: the host sees it as the device leaves it) and return
    // true, or return false to make the host's transfer fail.
    virtual bool OnGetInputReport(uint8_t* report, size_t length) = 0;
};

// CHidBackend over registered CFakeHidDevice objects. Devices can be plugged and unplugged at
// run time; opening is exclusive (a second open of the same device fails, as with the real
// dongle); failures can be injected per device.
//
// Threading: every operation is thread-safe. Handles of an unplugged device stay valid for
// Close, but every transfer on them fails.
class CFakeHidBackend : public CHidBackend {
  public:
    CFakeHidBackend() = default;
    ~CFakeHidBackend() override = default;

    // Adds a device at the end of the enumeration order; returns its path ("fakehid:N").
    std::string Plug(std::shared_ptr<CFakeHidDevice> device, uint16_t vendorId, uint16_t productId,
                     int inputReportLength, int outputReportLength);
    // Plug with the dongle's USB ids and report lengths.
    std::string PlugDongle(std::shared_ptr<CFakeHidDevice> device);
    // Removes the device; false when there is no such path.
    bool Unplug(const std::string& path);

    // Failure injection. `count` > 0 fails that many of the next transfers, -1 fails all of them
    // until called again with 0.
    void FailOutputReports(const std::string& path, int count);
    void FailInputReports(const std::string& path, int count);
    // While refused, Open of this device fails.
    void RefuseOpen(const std::string& path, bool refuse);

    // Whether the device is open through this backend now.
    bool IsOpen(const std::string& path) const;
    // Paths in enumeration order.
    std::vector<std::string> Paths() const;

    std::vector<SHidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override;
    Handle Open(const std::string& path) override;
    bool WriteOutputReport(Handle handle, const uint8_t* report, size_t length) override;
    bool GetInputReport(Handle handle, uint8_t* report, size_t length) override;
    void Close(Handle handle) override;

  private:
    struct Entry {
        SHidDeviceInfo info;
        std::shared_ptr<CFakeHidDevice> device;
        std::mutex callLock; // one handler call at a time
        bool plugged = true;
        bool open = false;
        bool refuseOpen = false;
        int failOutputs = 0;
        int failInputs = 0;
    };
    std::shared_ptr<Entry> Find(const std::string& path) const;
    std::shared_ptr<Entry> ForHandle(Handle handle) const;
    static bool TakeFailure(int& budget);

    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<Entry>> m_entries; // plugged devices, enumeration order
    std::map<Handle, std::shared_ptr<Entry>> m_handles;
    Handle m_nextHandle = 1;
    int m_nextPath = 0;
};
