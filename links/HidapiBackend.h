#pragma once
#include "links/HidBackend.h"

#include <map>
#include <mutex>

// CHidBackend over hidapi (hidraw on Linux). Report lengths come from each device's report
// descriptor (sysfs, else the HIDIOCGRDESC ioctl); where none can be read, the dongle's
// documented lengths stand in (CDongleReport::kOutputReportLength / kInputReportLength).
//
// Threading: thread-safe; the handle table is guarded by a lock, each handle is used by one
// thread at a time.
class CHidapiBackend : public CHidBackend {
  public:
    CHidapiBackend();
    ~CHidapiBackend() override;

    std::vector<SHidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override;
    Handle Open(const std::string& path) override;
    // Tries the device node itself to learn the system's reason.
    std::string OpenFailure(const std::string& path) override;
    bool WriteOutputReport(Handle handle, const uint8_t* report, size_t length) override;
    bool GetInputReport(Handle handle, uint8_t* report, size_t length) override;
    void Close(Handle handle) override;

    // Reads the report descriptor of a hidraw node ("/dev/hidraw3"); empty when none.
    static std::vector<uint8_t> ReadReportDescriptor(const std::string& path);

  private:
    void* Lookup(Handle handle);

    std::mutex m_lock;
    std::map<Handle, void*> m_devices; // hid_device* by handle
    Handle m_nextHandle = 1;
    bool m_initialised = false;
};
