/*
 * Finds a HID device by its ids, holds one open handle and moves whole reports through the
 * backend. Counting and opening walk the enumeration in the same way and try each match, so a
 * position from CountDevices can be passed to Open. Report calls need a successful Open first,
 * which also supplies the report lengths that size their buffers. Closing clears the handle and
 * the lengths together.
 */
#include "links/DeviceHID.h"

#include <algorithm>
#include <cstring>
#include <vector>

CDeviceHID::CDeviceHID(CHidBackend* backend) : m_backend(backend) {
    Reset();
}

CDeviceHID::~CDeviceHID() {
    if (m_open)
        Close();
}

void CDeviceHID::Reset() {
    m_handle = CHidBackend::kInvalidHandle;
    m_open = false;
    m_inputReportLength = 0;
    m_outputReportLength = 0;
}

bool CDeviceHID::GetDevicePath(int index, std::string& path) {
    if (index < 0 || index >= kMaxInterfaces || !m_backend)
        return false;
    const std::vector<SHidDeviceInfo> all = m_backend->Enumerate(0, 0);
    if (static_cast<size_t>(index) >= all.size())
        return false;
    path = all[static_cast<size_t>(index)].path;
    return true;
}

int CDeviceHID::CountDevices(uint16_t vendorId, uint16_t productId) {
    if (!m_backend)
        return 0;
    // One snapshot for the whole walk, so that the indices stay consistent; asking for the ids
    // keeps the backend from describing every other HID device on the machine.
    const std::vector<SHidDeviceInfo> all = m_backend->Enumerate(vendorId, productId);
    int count = 0;
    std::string problem;
    for (size_t i = 0; i < all.size() && i < static_cast<size_t>(kMaxInterfaces); ++i) {
        // The ids are compared again, so the count does not depend on how strictly the backend
        // filters.
        if (all[i].vendorId != vendorId || all[i].productId != productId)
            continue;
        const CHidBackend::Handle h = m_backend->Open(all[i].path);
        if (h == CHidBackend::kInvalidHandle) {
            problem = m_backend->OpenFailure(all[i].path);
            continue;
        }
        ++count;
        m_backend->Close(h);
    }
    // A single device that opened clears the text, even if others failed. Otherwise the reason of
    // the last failure stays, or an empty text when nothing matched.
    m_problem.Set(count > 0 ? std::string() : problem);
    return count;
}

uint8_t CDeviceHID::Open(int n, uint16_t vendorId, uint16_t productId, int /*inputBufferCount*/) {
    if (m_open)
        return kAlreadyOpen;
    if (!m_backend)
        return kNoDevice;
    const std::vector<SHidDeviceInfo> all = m_backend->Enumerate(vendorId, productId);
    int match = 0;
    for (size_t i = 0; i < all.size() && i < static_cast<size_t>(kMaxInterfaces); ++i) {
        if (all[i].vendorId != vendorId || all[i].productId != productId)
            continue;
        const CHidBackend::Handle h = m_backend->Open(all[i].path);
        // A device that cannot be opened does not use up a position. If the second of three
        // matches is busy, n = 1 opens the third.
        if (h == CHidBackend::kInvalidHandle)
            continue;
        if (match == n) {
            m_handle = h;
            m_open = true;
            // A length of 0 in the capabilities leaves the field as it was.
            if (all[i].inputReportLength > 0)
                m_inputReportLength = all[i].inputReportLength;
            if (all[i].outputReportLength > 0)
                m_outputReportLength = all[i].outputReportLength;
            return kOk;
        }
        m_backend->Close(h);
        ++match;
    }
    return kNoDevice;
}

bool CDeviceHID::IsOpen() {
    // An open flag without a valid handle is put right here, so the report calls, which ask this
    // first, never pass an invalid handle to the backend.
    if (m_open && m_handle == CHidBackend::kInvalidHandle)
        Reset();
    return m_open;
}

uint8_t CDeviceHID::Close() {
    if (!m_open)
        return kNotOpen;
    const bool valid = m_handle != CHidBackend::kInvalidHandle;
    if (valid)
        m_backend->Close(m_handle);
    // The state is cleared even when the handle was invalid, so the object can be opened again
    // after either result.
    Reset();
    return valid ? kOk : kInvalidHandle;
}

uint8_t CDeviceHID::SetOutputReport(uint8_t reportId, const uint8_t* data, int length) {
    if (!IsOpen())
        return kNotOpen;
    if (m_outputReportLength <= 0)
        return kReportFailed;
    std::vector<uint8_t> buf(static_cast<size_t>(m_outputReportLength), 0);
    buf[0] = reportId;
    // One byte is kept for the report id. With an output length of 33, a length of 40 copies 32
    // bytes and a length of 4 leaves 28 zeros at the end.
    const int n = std::min(std::max(length, 0), m_outputReportLength - 1);
    if (data && n > 0)
        std::memcpy(buf.data() + 1, data, static_cast<size_t>(n));
    return m_backend->WriteOutputReport(m_handle, buf.data(), buf.size()) ? kOk : kReportFailed;
}

uint8_t CDeviceHID::GetInputReport(uint8_t reportId, uint8_t* destination, int length) {
    // Clearing comes before the checks, so a caller that gets an error finds zeros and not the
    // bytes of an earlier report.
    if (destination && length > 0)
        std::memset(destination, 0, static_cast<size_t>(length));
    if (!IsOpen())
        return kNotOpen;
    if (m_inputReportLength <= 0)
        return kReportFailed;
    std::vector<uint8_t> buf(static_cast<size_t>(m_inputReportLength), 0);
    buf[0] = reportId;
    if (!m_backend->GetInputReport(m_handle, buf.data(), buf.size()))
        return kReportFailed;
    // Unlike the output side, the id counts towards the length here: asking for 4 bytes yields the
    // id and 3 bytes of data.
    const int n = std::min(std::max(length, 0), m_inputReportLength);
    if (destination && n > 0)
        std::memcpy(destination, buf.data(), static_cast<size_t>(n));
    return kOk;
}
