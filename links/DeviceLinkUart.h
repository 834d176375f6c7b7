#pragma once
#include "links/BusRequest.h"
#include "links/LinkProblem.h"
#include "links/SerialPort.h"
#include "links/UartUnframer.h"
#include "runtime/MRunFlag.h"
#include "runtime/MSemaphore.h"
#include "runtime/MThread.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct SLinkUartOptions {
    bool enabled = true;
    std::string portPath;      // empty = search for the adapter (USB 16c0:06f6) through sysfs
    int answerTimeoutMs = 100; // wait for each answer frame
};

// Device-bus requests over a serial adapter (link kind 2), framed as CUartFrame describes.
//
// Threading: one thread searches for the port, reports the link through OnLinkChanged (on that
// thread), then is the only reader of the port, unframing every byte; the last answer frame is
// published under m_answerLock and read by the requester as a copy; its waits see the running
// flag, and StopThreads ends them through an event descriptor. Read and Write may be
// called from any thread; the request lock serialises them, and the thread takes it before it
// closes the port, so no request writes to a closed port.
//
// An owner that overrides OnLinkChanged must call StopThreads in its own destructor.
class CDeviceLinkUart {
  public:
    static constexpr int kLinkKind = 2;
    static constexpr uint32_t kBaud = 100000;
    static constexpr uint16_t kAdapterVendorId = 0x16C0;
    static constexpr uint16_t kAdapterProductId = 0x06F6;

    explicit CDeviceLinkUart(const SLinkUartOptions& options = SLinkUartOptions());
    ~CDeviceLinkUart();
    CDeviceLinkUart(const CDeviceLinkUart&) = delete;
    CDeviceLinkUart& operator=(const CDeviceLinkUart&) = delete;

    bool Read(uint8_t busAddress, uint8_t reg, uint8_t length, uint8_t* destination);
    // One send only: for reads the device does not answer the same way twice (the flight-log
    // dump hands out the next records with every read), where a second try would lose the
    // first answer unseen.
    bool ReadOnce(uint8_t busAddress, uint8_t reg, uint8_t length, uint8_t* destination);
    // The wait is ignored.
    bool Write(uint8_t busAddress, uint8_t reg, uint8_t length, const uint8_t* source, int waitMs);

    // Starts the thread; nothing when the link is disabled.
    void StartThreads();
    // Clears the running flag and joins the thread (a link that is up reports down first).
    // Idempotent; the destructor calls it too.
    void StopThreads();

    // The owner's decision on a link report: non-zero accepts. This version refuses.
    virtual int OnLinkChanged(int connected, int linkKind);

    bool IsPortOpen() const { return m_portOpen.load(); }
    // Why the port could not be opened the last time it was tried ("" once it opened, or
    // when no port was there to try).
    std::string OpenProblem() const { return m_problem.Text(); }

  private:
    static void ThreadEntry(void* self);
    void ThreadLoop();
    bool OpenPort();
    void ReceiveLoop();
    void Receive(const uint8_t* bytes, int length);
    bool Exchange(const SBusRequest& request, uint8_t* destination, int tries);
    bool SendFrame(const SBusRequest& request, uint8_t sequence);
    bool AwaitAnswer(const SBusRequest& request, uint8_t sequence, uint8_t* destination);

    SLinkUartOptions m_options;
    CMRunFlag m_running{true};
    std::atomic<bool> m_portOpen{false};
    CSerialPort m_port;
    CLinkProblem m_problem;
    CMThread m_thread;
    int m_wakeFd = -1; // an eventfd; written once by StopThreads, it ends the receive wait
    CMSemaphore m_answerSignal;
    CMSemaphore m_requestLock;
    uint8_t m_sequence = 0;   // under the request lock
    CUartUnframer m_unframer; // receiver thread only
    std::atomic<bool> m_abandonFrame{false};
    std::mutex m_answerLock;
    uint8_t m_answer[CUartUnframer::kBufferBytes]{};
    size_t m_answerLength = 0;
};
