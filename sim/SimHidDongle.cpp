/*
 * Plays the device end of the dongle: a request report is run on the simulated bus at once and its
 * outcome is parked, then input reports fetch it. Both handlers first ask Down, which turns a due
 * disconnect into a period of failed transfers. Injected faults change the status that is parked,
 * not the way it is fetched. There is one slot, so a new request replaces an answer nobody has
 * read. The device, fault source and trace are held by reference and must outlive this object.
 */
#include "sim/SimHidDongle.h"

#include "links/DongleReport.h"
#include "runtime/DelayMs.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFaults.h"
#include "sim/SimTrace.h"

#include <cstring>

namespace {
constexpr uint8_t kStatusIdle = 0; // no request pending
} // namespace

CSimHidDongle::CSimHidDongle(CSimBusDevice& device, CSimFaults& faults, CSimTrace& trace)
    : m_device(device), m_faults(faults), m_trace(trace) {}

void CSimHidDongle::SetReadyWord(uint16_t word) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_readyWord = word;
}

uint16_t CSimHidDongle::ReadyWord() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_readyWord;
}

void CSimHidDongle::FailFor(uint32_t ms) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Each call sets a new deadline instead of extending the old one, so FailFor(0) ends an outage
    // at once.
    m_downUntilMs = TickMs() + ms;
}

bool CSimHidDongle::Down() {
    // Must come before the lock below, as FailFor takes the same mutex and std::mutex cannot be
    // locked twice by one thread. With a disconnect after 3 exchanges, the third request still
    // reaches the bus, but the read of its answer fails.
    if (m_faults.TakeDisconnect())
        FailFor(m_faults.Options().downTimeMs);
    std::lock_guard<std::mutex> guard(m_lock);
    return TickMs() < m_downUntilMs;
}

bool CSimHidDongle::OnOutputReport(const uint8_t* report, size_t length) {
    if (Down())
        return false;
    if (length < 1 || report[0] != CDongleReport::kRequestReportId)
        return true; // not a request: ignored, as the dongle would
    // Counted before parsing, so malformed requests are included; those sent while the link is
    // down are not.
    m_requests.fetch_add(1);

    SBusRequest request;
    const bool parsed = CDongleReport::ParseRequest(report + 1, length - 1, request);
    // Drawn even when parsing failed, so that the exchange still counts towards a disconnect.
    // m_lock is not held here or during the bus access, which leaves the settings reachable
    // meanwhile.
    const SSimFaultDecision fault = m_faults.NextExchange();

    uint8_t status = CDongleReport::kStatusFailed;
    uint8_t data[SBusRequest::kMaxLength]{};
    uint8_t dataLength = 0;
    ESimAnswerFault applied = ESimAnswerFault::None;
    if (parsed && fault.resend) {
        // Asked again before the bus is touched, so a resent request runs once.
        status = CDongleReport::kStatusResend;
        applied = ESimAnswerFault::Resend;
    } else if (parsed) {
        bool answered;
        if (request.write) {
            answered =
                m_device.Write(request.busAddress, request.reg, request.data, request.length, ESimLink::Hid);
        } else {
            answered = m_device.Read(request.busAddress, request.reg, data, request.length, ESimLink::Hid);
            dataLength = answered ? request.length : 0;
        }
        status = answered ? CDongleReport::kStatusDone : CDongleReport::kStatusFailed;
        // The bus access has already happened, so a dropped or corrupted write has taken effect
        // although the host is told it failed. A device that gave no answer keeps its plain
        // failure and is not marked as one of these two faults.
        if (answered && fault.drop) {
            status = CDongleReport::kStatusFailed;
            applied = ESimAnswerFault::Dropped;
        } else if (answered && fault.corrupt) {
            status = CDongleReport::kStatusRefused;
            applied = ESimAnswerFault::Corrupted;
        } else if (fault.busy > 0) {
            applied = ESimAnswerFault::Busy;
        }
    }
    if (applied != ESimAnswerFault::None)
        m_trace.MarkFault(ESimLink::Hid, applied);

    std::lock_guard<std::mutex> guard(m_lock);
    m_pending = true;
    m_status = status;
    // Busy answers are kept even when the final status is a failure; an unparsed request fails
    // without them.
    m_busyLeft = parsed ? fault.busy : 0;
    std::memcpy(m_data, data, sizeof m_data);
    m_dataLength = dataLength;
    return true;
}

bool CSimHidDongle::OnGetInputReport(uint8_t* report, size_t length) {
    if (Down() || length < 1)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    switch (report[0]) {
    case CDongleReport::kReadyReportId:
        // The first byte carries the report id in and is overwritten with the answer. The word
        // goes out high byte first: 0x0120 becomes 0x01, 0x20.
        report[0] = static_cast<uint8_t>(m_readyWord >> 8);
        if (length > 1)
            report[1] = static_cast<uint8_t>(m_readyWord & 0xFF);
        return true;
    case CDongleReport::kAnswerReportId:
        // Checked before the parked answer, which stays pending meanwhile: with 3 busy answers,
        // the fourth read gets the real one and the fifth reads idle.
        if (m_busyLeft > 0) {
            --m_busyLeft;
            CDongleReport::BuildAnswer(CDongleReport::kStatusBusy, nullptr, 0, report, length);
            return true;
        }
        if (!m_pending) {
            CDongleReport::BuildAnswer(kStatusIdle, nullptr, 0, report, length);
            return true;
        }
        CDongleReport::BuildAnswer(m_status, m_data, m_dataLength, report, length);
        m_pending = false;
        return true;
    default:
        return false;
    }
}
