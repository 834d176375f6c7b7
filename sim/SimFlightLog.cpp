/*
 * Keeps a bounded queue of flight samples and answers register-13 traffic from it. OnWrite turns a
 * client frame into a mode and a read position, and OnRead then answers by mode: the newest record
 * when live, up to two records per read when downloading, or the progress of an erase. The read
 * position and the start of the last reply are indexes into the queue, so whatever removes records
 * must adjust them too. Counters run on across an erase.
 */
#include "sim/SimFlightLog.h"

#include <algorithm>
#include <cstring>

#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTItem.h"

namespace {

// Register-13 frames of the client.
constexpr uint8_t kOpenSession = 0xE1;
constexpr uint8_t kResend = 0xD2;
constexpr uint8_t kPrepare = 0x7C;
constexpr uint8_t kDownload = 0xC3;
constexpr uint8_t kErase = 0x8F;

// The counter value that marks an empty record doubles as the limit for real counters, which must
// stay below it.
constexpr uint32_t kShortCounterMask = CDeviceECURecordCodec::kShortEmptyCounter;
constexpr uint32_t kLongCounterMask = CDeviceECURecordCodec::kLongEmptyCounter;

} // namespace

// Format 2 is set first, so a refused format leaves a usable one. A capacity of at least 1 keeps
// the newest sample in the store.
CSimFlightLog::CSimFlightLog(int capacity, int format) : m_capacity(std::max(1, capacity)), m_format(2) {
    SetFormat(format);
}

bool CSimFlightLog::SetFormat(int format) {
    if (format < 1 || format > 3)
        return false;
    m_format = format;
    for (SSimLogSample& r : m_records)
        r.subtype = format == 1 ? 0 : static_cast<uint8_t>(r.counter % 4);
    return true;
}

void CSimFlightLog::Store(SSimLogSample sample) {
    const uint32_t mask = m_format == 1 ? kShortCounterMask : kLongCounterMask;
    // Tested with >= because a format change can lower the limit below a counter already reached.
    if (m_nextCounter >= mask) // never hand out the empty marker
        m_nextCounter = 0;
    sample.counter = m_nextCounter++;
    sample.subtype = m_format == 1 ? 0 : static_cast<uint8_t>(sample.counter % 4);
    m_records.push_back(sample);
    if (static_cast<int>(m_records.size()) > m_capacity) {
        // Removing the front shifts every index down by one. With a capacity of 3 and the cursor
        // at 2, the fourth sample moves the cursor to 1, still on the same record. A cursor at 0
        // stays there, and the record it pointed to is lost to the download.
        m_records.pop_front();
        m_cursor = m_cursor > 0 ? m_cursor - 1 : 0;
        m_lastReplyStart = m_lastReplyStart > 0 ? m_lastReplyStart - 1 : 0;
    }
}

uint32_t CSimFlightLog::RecordSpace() const {
    constexpr uint32_t kUnit = 512;
    // Integer division rounds up to whole units: 0 stays 0, 1 and 512 give 512, and 513 gives
    // 1024.
    return static_cast<uint32_t>((m_records.size() + kUnit - 1) / kUnit * kUnit);
}

void CSimFlightLog::EndSession() {
    if (m_mode == Mode::Erasing)
        m_records.clear();
    m_mode = Mode::Live;
    // Rewinds even when resend is off, unlike the start handshake in OnWrite.
    m_cursor = m_lastReplyStart = 0;
    m_holdCursor = false;
}

bool CSimFlightLog::OnWrite(const uint8_t* data, int len) {
    if (len < 1 || !data)
        return false;
    switch (data[0]) {
    case kOpenSession:
        m_mode = Mode::Live;
        if (m_resend)
            m_cursor = m_lastReplyStart = 0;
        m_holdCursor = false;
        return true;
    case kPrepare:
        return true;
    case kResend: {
        // The count is little-endian, and a frame too short to hold it counts as 0. Only zero or
        // non-zero matters below.
        const unsigned n = len >= 3 ? data[1] | (data[2] << 8) : 0;
        if (!m_resend) {
            // cannot go back: the dump carries on where it is
        } else if (n == 0) { // part of the handshake: start from the oldest record
            m_cursor = m_lastReplyStart = 0;
            m_holdCursor = false;
        } else { // the previous reply was lost: send it again
            m_cursor = m_lastReplyStart;
            // After a reply that began at record 0, a resend makes the next two reads both begin
            // at 0, and the one after them at 2.
            m_holdCursor = true;
        }
        return true;
    }
    case kDownload:
        if (len < 2)
            return false;
        if (data[1]) {
            m_mode = Mode::Download;
            if (m_resend)
                m_cursor = m_lastReplyStart = 0;
            // Drops a hold left by an earlier resend, which would otherwise make the first reply
            // of this download go out twice.
            m_holdCursor = false;
        } else if (m_mode == Mode::Download) {
            // Reached only from a download, so an end frame does not cancel a running erase.
            m_mode = Mode::Live;
        }
        return true;
    case kErase:
        m_mode = Mode::Erasing;
        m_eraseProgress = 0;
        return true;
    default:
        return false;
    }
}

// The buffer must hold RecordBytes() bytes. A null sample yields the codec's empty record, which
// is how an empty store or the end of a download is shown.
void CSimFlightLog::EncodeInto(const SSimLogSample* sample, uint8_t* out) const {
    if (!sample) {
        CDeviceECURecordCodec::EncodeEmpty(m_format, out, RecordBytes());
        return;
    }
    CDeviceECUTItem item;
    // The subtype follows the counter, so a format change applies to stored samples too.
    item.subtype = m_format == 1 ? 0 : static_cast<uint8_t>(sample->counter % 4);
    item.counter = static_cast<int32_t>(sample->counter);
    item.engine_state = sample->engine_state;
    item.temperature = sample->temperature;
    item.engine_rpm = sample->engine_rpm;
    item.propeller_rpm = sample->propeller_rpm;
    item.pump_vol = sample->pump_vol;
    item.radio_vol = sample->radio_vol;
    item.engine_vol = sample->engine_vol;
    item.pressure = sample->pressure;
    item.rc_input1 = sample->rc_input1;
    item.rc_input2 = sample->rc_input2;
    item.pump_st = sample->pump_st;
    item.pump_rpm = sample->pump_rpm;
    item.speed = sample->speed;
    item.error_coe = sample->error_coe;
    item.current = sample->current;
    item.tcu_temp = sample->tcu_temp;
    item.ecu_temp = sample->ecu_temp;
    item.pump_temp = sample->pump_temp;
    item.thrust = sample->thrust;
    item.starter_vol = sample->starter_vol;
    item.starter_rpm = sample->starter_rpm;
    item.fuel_temp = sample->fuel_temp;
    item.fuel_press = sample->fuel_press;
    item.combustion_press = sample->combustion_press;
    SRecordScales scales;
    scales.shortPumpScale = m_shortPumpScale;
    CDeviceECURecordCodec::Encode(m_format, item, scales, out, RecordBytes());
}

void CSimFlightLog::DownloadReply(uint8_t* out, int len) {
    uint8_t reply[32];
    // Two long records and the mark fill 31 bytes, two short ones 29; the rest stays 0xFF. So does
    // the mark position when there is no second record.
    std::memset(reply, 0xFF, sizeof reply);
    const int bytes = RecordBytes();
    // With five records the replies begin at 0, 2 and 4, the third holding one record; later reads
    // get an empty record and the cursor stays at 5.
    const size_t start = std::min(m_cursor, m_records.size());
    size_t next = start;
    if (next < m_records.size())
        EncodeInto(&m_records[next++], reply);
    else
        EncodeInto(nullptr, reply);
    if (next < m_records.size()) {
        reply[bytes] = kSecondRecordMark;
        EncodeInto(&m_records[next++], reply + bytes + 1);
    }
    m_lastReplyStart = start;
    if (m_holdCursor)
        m_holdCursor = false;
    else
        m_cursor = next;
    std::memcpy(out, reply, std::min<int>(len, sizeof reply));
}

bool CSimFlightLog::OnRead(uint8_t* out, int len) {
    // 32 is the size of the reply buffer in DownloadReply, so a longer read could not be filled
    // from it.
    if (!out || len < 1 || len > 32)
        return false;
    std::memset(out, 0, len);
    switch (m_mode) {
    case Mode::Download:
        DownloadReply(out, len);
        return true;
    case Mode::Erasing: {
        // Successive reads report 25, 50, 75 and 100. The records are still counted until the
        // fifth read, which clears them.
        const uint8_t head[5] = {0xFF, 0xFF, 0xFF, 0x03,
                                 static_cast<uint8_t>(std::min(m_eraseProgress + kErasePercentPerRead, 100))};
        if (m_eraseProgress >= 100) { // done: the store is empty and the progress byte reads 0
            m_records.clear();
            m_cursor = m_lastReplyStart = 0;
            m_mode = Mode::Live;
            std::memcpy(out, head, std::min(len, 4));
            return true;
        }
        m_eraseProgress += kErasePercentPerRead;
        std::memcpy(out, head, std::min(len, 5));
        return true;
    }
    case Mode::Live:
    default: {
        uint8_t rec[16];
        // Live reads do not touch the cursor, so they cannot disturb the position of a later
        // download.
        EncodeInto(m_records.empty() ? nullptr : &m_records.back(), rec);
        std::memcpy(out, rec, std::min(len, RecordBytes()));
        return true;
    }
    }
}
