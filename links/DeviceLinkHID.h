#pragma once
#include "links/DeviceHID.h"
#include "links/DongleReport.h"
#include "links/HidBackend.h"
#include "runtime/MSemaphore.h"
#include "runtime/MThread.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct SLinkHIDOptions {
    bool enabled = true;
    CHidBackend* backend = nullptr; // not owned; null = the hidapi backend, owned by the link
};

// Device-bus requests over the USB dongle (link kind 0).
//
// Threading: a monitor thread finds and opens the dongle, polls its ready word every 100 ms and
// reports the link up or down through OnLinkChanged (called on the monitor thread); a rate
// thread counts the successful requests per second. Read and Write may be called from any
// thread; the request lock makes each exchange (and each ready-word poll) atomic. The dongle
// object is touched only under the request lock.
//
// An owner that overrides OnLinkChanged must call StopThreads in its own destructor, so that no
// report reaches it while it is being destroyed.
class CDeviceLinkHID {
  public:
    static constexpr int kLinkKind = 0;

    // Results of Read and Write.
    static constexpr uint8_t kResultOk = 0;
    static constexpr uint8_t kResultNoLink = 1;   // link not open, or a report transfer failed
    static constexpr uint8_t kResultNoAnswer = 2; // lock failed, busy budget spent, status 0 or > 5
    static constexpr uint8_t kResultResendTwice = 3;
    static constexpr uint8_t kResultRefused = 4;     // status 5
    static constexpr uint8_t kResultFailed = 5;      // status 3
    static constexpr uint8_t kResultBadArgument = 6; // length 0 or above 32, or no buffer

    explicit CDeviceLinkHID(const SLinkHIDOptions& options = SLinkHIDOptions());
    ~CDeviceLinkHID();
    CDeviceLinkHID(const CDeviceLinkHID&) = delete;
    CDeviceLinkHID& operator=(const CDeviceLinkHID&) = delete;

    uint8_t Read(uint8_t busAddress, uint8_t reg, uint8_t length, uint8_t* destination);
    uint8_t Write(uint8_t busAddress, uint8_t reg, uint8_t length, const uint8_t* source, int waitMs);

    // Starts the monitor thread, then the rate thread; nothing when the link is disabled.
    void StartThreads();
    // Clears the running flag and joins both threads (a link that is up reports down first).
    // Idempotent; the destructor calls it too.
    void StopThreads();

    // The owner's decision on a link report: non-zero accepts. This version refuses.
    virtual int OnLinkChanged(int connected, int linkKind);

    // Successful requests in the last whole second.
    int RequestsPerSecond() const { return m_requestsPerSecond.load(); }
    bool IsLinkOpen() const { return m_linkOpen.load(); }
    uint16_t ReadyWord() const { return m_readyWord.load(); }
    // Why a dongle that is present could not be opened ("" when none was refused). Any thread.
    std::string OpenProblem() const { return m_device.OpenProblem(); }

  private:
    static void MonitorEntry(void* self);
    static void RateEntry(void* self);
    void MonitorLoop();
    void RateLoop();
    bool OpenDongle();
    void WatchDongle();
    uint8_t Exchange(const SBusRequest& request, uint8_t* destination, int waitMs);

    SLinkHIDOptions m_options;
    std::unique_ptr<CHidBackend> m_ownBackend;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_linkOpen{false};
    std::atomic<uint16_t> m_readyWord{0};
    CMThread m_monitorThread;
    CMThread m_rateThread;
    CDeviceHID m_device;
    CMSemaphore m_requestLock;
    std::atomic<int> m_requestCounter{0};
    std::atomic<int> m_requestsPerSecond{0};
};
