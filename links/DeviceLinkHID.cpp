#include "links/DeviceLinkHID.h"

#include "links/HidapiBackend.h"
#include "runtime/DelayMs.h"

#include <cstring>

namespace {
constexpr uint32_t kSearchPauseMs = 100;   // between searches for the dongle
constexpr uint32_t kOpenSettleMs = 2;      // after opening, before the first ready-word poll
constexpr uint32_t kPollPauseMs = 100;     // between ready-word polls
constexpr uint32_t kRefusedPauseMs = 1000; // after the owner refused the link
// One second, so the count taken at each tick is already the rate per second.
constexpr uint32_t kRateTickMs = 1000;
constexpr int kBusyBudget = 500; // extra status fetches while the dongle says busy
constexpr int kSendBudget = 2;   // sends per request (one resend)

// Only releases: it is created after a successful Wait and then covers every way out of the
// function.
class CLockRelease {
  public:
    explicit CLockRelease(CMSemaphore& s) : m_sem(s) {}
    ~CLockRelease() { m_sem.Release(); }
    CLockRelease(const CLockRelease&) = delete;
    CLockRelease& operator=(const CLockRelease&) = delete;

  private:
    CMSemaphore& m_sem;
};

std::unique_ptr<CHidBackend> OwnBackend(const SLinkHIDOptions& o) {
    // Without a backend of the caller's, and with the link disabled, the device gets a null
    // backend, which it reports as no device.
    if (o.backend || !o.enabled)
        return nullptr;
    return std::make_unique<CHidapiBackend>();
}
} // namespace

CDeviceLinkHID::CDeviceLinkHID(const SLinkHIDOptions& options)
    : m_options(options), m_ownBackend(OwnBackend(options)),
      m_device(options.backend ? options.backend : m_ownBackend.get()) {
    // A count of one makes the semaphore a mutex, free from the start.
    m_requestLock.Create(1);
}

CDeviceLinkHID::~CDeviceLinkHID() {
    // The threads use both the device and the lock, so they are stopped before either is closed.
    StopThreads();
    if (m_requestLock.Wait(-1)) {
        if (m_device.IsOpen())
            m_device.Close();
        m_requestLock.Release();
    }
    m_requestLock.Close();
}

int CDeviceLinkHID::OnLinkChanged(int /*connected*/, int /*linkKind*/) {
    // 0 refuses the link: WatchDongle then closes the dongle and pauses before the search resumes.
    return 0;
}

void CDeviceLinkHID::StartThreads() {
    if (!m_options.enabled || !m_running)
        return;
    m_monitorThread.Start(&CDeviceLinkHID::MonitorEntry, this, "jv-hid-monitor");
    m_rateThread.Start(&CDeviceLinkHID::RateEntry, this, "jv-hid-rate");
}

void CDeviceLinkHID::StopThreads() {
    // Cleared before the threads are stopped, because their loops and their DelayMsWhile pauses
    // watch this flag.
    m_running = false;
    m_monitorThread.Stop();
    m_rateThread.Stop();
}

void CDeviceLinkHID::MonitorEntry(void* self) {
    static_cast<CDeviceLinkHID*>(self)->MonitorLoop();
}
void CDeviceLinkHID::RateEntry(void* self) {
    static_cast<CDeviceLinkHID*>(self)->RateLoop();
}

void CDeviceLinkHID::RateLoop() {
    while (m_running) {
        // Reading and zeroing in one step keeps a request that finishes at that moment from being
        // lost between two ticks.
        m_requestsPerSecond = m_requestCounter.exchange(0);
        DelayMsWhile(kRateTickMs, m_running);
    }
}

bool CDeviceLinkHID::OpenDongle() {
    if (!m_requestLock.Wait(-1))
        return false;
    CLockRelease release(m_requestLock);
    // Counting and opening happen under one hold of the lock. If the dongle vanishes in between,
    // Open fails and the monitor simply searches again.
    const int count = m_device.CountDevices(CDongleReport::kVendorId, CDongleReport::kProductId);
    // With several dongles plugged in, the last one in enumeration order carries the link.
    return count > 0 &&
           m_device.Open(count - 1, CDongleReport::kVendorId, CDongleReport::kProductId) == CDeviceHID::kOk;
}

void CDeviceLinkHID::MonitorLoop() {
    while (m_running) {
        if (!OpenDongle()) {
            DelayMsWhile(kSearchPauseMs, m_running);
            continue;
        }
        if (DelayMsWhile(kOpenSettleMs, m_running))
            WatchDongle();
        // Connection ended (poll failed, owner refused, or stopping).
        if (m_linkOpen.exchange(false))
            OnLinkChanged(0, kLinkKind);
        if (m_requestLock.Wait(-1)) {
            // After a refusal the device is closed already, and this call just returns kNotOpen.
            m_device.Close();
            m_requestLock.Release();
        }
    }
}

// Polls the ready word until a poll fails, the owner refuses the link, or the link stops.
void CDeviceLinkHID::WatchDongle() {
    while (m_running) {
        if (!m_requestLock.Wait(-1))
            return;
        uint8_t word[CDongleReport::kReadyBytes];
        if (m_device.GetInputReport(CDongleReport::kReadyReportId, word, sizeof word) != CDeviceHID::kOk) {
            m_requestLock.Release();
            return;
        }
        const uint16_t ready = CDongleReport::ReadyWord(word);
        m_readyWord = ready;
        m_requestLock.Release();
        // The owner is asked without the request lock held: it may take locks of its own, and
        // its holders enter this link's requests.
        if (CDongleReport::IsReady(ready) && !m_linkOpen) {
            if (OnLinkChanged(1, kLinkKind) == 0) {
                if (m_requestLock.Wait(-1)) {
                    // Closed before the pause, so the refused dongle is not held open while
                    // waiting.
                    m_device.Close();
                    m_requestLock.Release();
                }
                DelayMsWhile(kRefusedPauseMs, m_running);
                return;
            }
            // Set only after the owner has agreed, so a Read or Write made from within
            // OnLinkChanged still gets kResultNoLink. Once set, it also keeps later polls from
            // asking the owner again.
            m_linkOpen = true;
        }
        if (!DelayMsWhile(kPollPauseMs, m_running))
            return;
    }
}

uint8_t CDeviceLinkHID::Read(uint8_t busAddress, uint8_t reg, uint8_t length, uint8_t* destination) {
    if (!m_linkOpen)
        return kResultNoLink;
    if (length == 0 || length > SBusRequest::kMaxLength || !destination)
        return kResultBadArgument;
    return Exchange(SBusRequest::ForRead(busAddress, reg, length), destination, 0);
}

uint8_t CDeviceLinkHID::Write(uint8_t busAddress, uint8_t reg, uint8_t length, const uint8_t* source,
                              int waitMs) {
    if (!m_linkOpen)
        return kResultNoLink;
    if (length == 0 || length > SBusRequest::kMaxLength || !source)
        return kResultBadArgument;
    // The null destination is never touched, as Exchange copies data out for reads only.
    return Exchange(SBusRequest::ForWrite(busAddress, reg, length, source), nullptr, waitMs);
}

// One request: send, optional wait, fetch the status until the dongle is no longer busy, act on it.
uint8_t CDeviceLinkHID::Exchange(const SBusRequest& request, uint8_t* destination, int waitMs) {
    if (!m_requestLock.Wait(-1))
        return kResultNoAnswer;
    CLockRelease release(m_requestLock);

    // Both budgets live outside the send loop and cover the whole request. One send allows up to
    // 501 fetches, the last of which may still say busy; a resend adds one at most.
    int busyBudget = kBusyBudget;
    int sendBudget = kSendBudget;
    uint8_t result = kResultNoAnswer;
    uint8_t payload[CDongleReport::kRequestBytes];
    CDongleReport::BuildRequest(request, payload);

    for (;;) {
        if (m_device.SetOutputReport(CDongleReport::kRequestReportId, payload, sizeof payload) !=
            CDeviceHID::kOk)
            return kResultNoLink;
        // A resend waits again. The request lock stays held meanwhile, so polls and other requests
        // queue up behind a slow write.
        if (request.write && waitMs > 0)
            DelayMs(static_cast<uint32_t>(waitMs));

        uint8_t answer[CDongleReport::kAnswerBytes];
        uint8_t status = 0;
        for (;;) {
            if (m_device.GetInputReport(CDongleReport::kAnswerReportId, answer, sizeof answer) !=
                CDeviceHID::kOk)
                return kResultNoLink;
            status = answer[CDongleReport::kAnswerStatusByte];
            if (status != CDongleReport::kStatusBusy || busyBudget == 0)
                break;
            --busyBudget; // the budget is not renewed by a resend
        }

        switch (status) {
        case CDongleReport::kStatusDone:
            if (!request.write)
                std::memcpy(destination, answer + CDongleReport::kAnswerDataByte, request.length);
            m_requestCounter.fetch_add(1);
            return kResultOk;
        case CDongleReport::kStatusResend:
            // The first resend answer lowers the budget from 2 to 1 and goes round the outer loop;
            // the second brings it to 0 and gives up. The result is remembered for an unknown
            // status after the resend, which would otherwise return kResultNoAnswer.
            result = kResultResendTwice;
            if (--sendBudget > 0)
                continue;
            return kResultResendTwice;
        case CDongleReport::kStatusFailed:
            return kResultFailed;
        case CDongleReport::kStatusRefused:
            return kResultRefused;
        case 0:
        case CDongleReport::kStatusBusy:
            return kResultNoAnswer;
        default:
            return result;
        }
    }
}
