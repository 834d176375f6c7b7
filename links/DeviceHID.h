#pragma once
#include "links/HidBackend.h"
#include "links/LinkProblem.h"

#include <cstdint>
#include <string>

// One HID device, found by vendor and product id and opened exclusively, exchanging single
// reports (report id in byte 0) through a CHidBackend. Knows nothing of the bus protocol.
//
// Threading: not thread-safe; the owner serialises every call (the dongle link does so under
// its request lock).
class CDeviceHID {
  public:
    // Result codes.
    static constexpr uint8_t kOk = 0;
    static constexpr uint8_t kNoDevice = 1; // Open found no n-th matching device
    static constexpr uint8_t kNotOpen = 2;
    static constexpr uint8_t kAlreadyOpen = 3;
    static constexpr uint8_t kReportFailed = 5;
    static constexpr uint8_t kInvalidHandle = 7; // Close found the handle invalid
    static constexpr int kMaxInterfaces = 64;

    // The backend is not owned and must outlive this object.
    explicit CDeviceHID(CHidBackend* backend);
    ~CDeviceHID(); // closes the device when open
    CDeviceHID(const CDeviceHID&) = delete;
    CDeviceHID& operator=(const CDeviceHID&) = delete;

    // Path of the index-th present HID interface; false when index >= 64 or there is none.
    bool GetDevicePath(int index, std::string& path);
    // Matching devices that can be opened now (one already open is not counted).
    int CountDevices(uint16_t vendorId, uint16_t productId);
    // Opens the n-th (0-based) matching device. The input buffer count has no counterpart on
    // this platform and is ignored.
    uint8_t Open(int n, uint16_t vendorId, uint16_t productId, int inputBufferCount = 0);
    bool IsOpen();
    uint8_t Close();
    // Sends report id + the first min(length, output length - 1) bytes, zero-padded.
    uint8_t SetOutputReport(uint8_t reportId, const uint8_t* data, int length);
    // Clears destination[0..length), fetches the report and copies min(length, input length)
    // bytes of it, byte 0 included, as the device returned them.
    uint8_t GetInputReport(uint8_t reportId, uint8_t* destination, int length);

    int InputReportLength() const { return m_inputReportLength; }
    // Why the last matching device that CountDevices found could not be opened; "" when each
    // one opened or none was there. Safe from any thread.
    std::string OpenProblem() const { return m_problem.Text(); }
    int OutputReportLength() const { return m_outputReportLength; }

  private:
    void Reset();

    CHidBackend* m_backend;
    CHidBackend::Handle m_handle = CHidBackend::kInvalidHandle;
    bool m_open = false;
    int m_inputReportLength = 0;
    int m_outputReportLength = 0;
    CLinkProblem m_problem;
};
