#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// One stored flight-log sample in record units (the same names and units as a decoded record):
// voltages in 0.01 V, current and starter voltage in 0.1 A / 0.1 V, thrust in 0.01 kg.
struct SSimLogSample {
    uint32_t counter = 0;
    uint8_t subtype = 0; // long records: which rotating part this sample carries
    int32_t engine_state = 0;
    int32_t temperature = 0;
    int32_t engine_rpm = 0;
    int32_t propeller_rpm = 0;
    int32_t pump_vol = 0;
    int32_t radio_vol = 0;
    int32_t engine_vol = 0;
    int32_t pressure = 0;
    int32_t rc_input1 = 0;
    int32_t rc_input2 = 0;
    int32_t pump_st = 0;
    int32_t pump_rpm = 0;
    int32_t speed = 0;
    int32_t error_coe = 0;
    int32_t current = 0;
    int32_t tcu_temp = 0;
    int32_t ecu_temp = 0;
    int32_t pump_temp = 0;
    int32_t thrust = 0;
    int32_t starter_vol = 0;
    int32_t starter_rpm = 0;
    int32_t fuel_temp = 0;
    int32_t fuel_press = 0;
    int32_t combustion_press = 0;
};

// The controller's flight-log store and its register-13 protocol: the download session
// (start handshake, two records per reply, resend, end frame), the live feed and the erase.
//
// Not thread-safe; the owning controller serialises every call under its lock.
class CSimFlightLog {
  public:
    static constexpr uint8_t kSecondRecordMark = 0xA3;
    static constexpr int kErasePercentPerRead = 25;

    CSimFlightLog(int capacity, int format);

    // Record format of the replies: 1 short, 2 or 3 long. Other values are refused.
    bool SetFormat(int format);
    int Format() const { return m_format; }
    // Stores one sample with the next counter (and, for long records, the next subtype);
    // the oldest sample goes when the store is full.
    void Store(SSimLogSample sample);
    size_t Count() const { return m_records.size(); }
    std::vector<SSimLogSample> Records() const { return {m_records.begin(), m_records.end()}; }
    // Stored-record figure for the status blocks: the count rounded up to the 512-record unit
    // the blocks carry, so that a few records still announce themselves.
    uint32_t RecordSpace() const;
    bool Erasing() const { return m_mode == Mode::Erasing; }
    bool Downloading() const { return m_mode == Mode::Download; }

    // Ends a download or erase in progress (the controller restarted); an erase already
    // asked for completes at once.
    void EndSession();

    bool OnWrite(const uint8_t* data, int len);
    bool OnRead(uint8_t* out, int len);

    // Off: a controller that cannot send again. The resend request is ignored and a new start
    // handshake does not go back to the oldest record, so each record is handed out once.
    void SetResend(bool on) { m_resend = on; }

    // Pump-voltage multiplier of short records (10 when the pump voltage is reported doubled).
    void SetShortPumpScale(int scale) { m_shortPumpScale = scale > 0 ? scale : 5; }

    // Bytes of one record of the current format.
    int RecordBytes() const { return m_format == 1 ? 14 : 15; }

  private:
    enum class Mode { Live, Download, Erasing };
    void EncodeInto(const SSimLogSample* sample, uint8_t* out) const;
    void DownloadReply(uint8_t* out, int len);

    int m_capacity;
    int m_format;
    std::deque<SSimLogSample> m_records;
    uint32_t m_nextCounter = 0;
    Mode m_mode = Mode::Live;
    size_t m_cursor = 0;         // next record the download sends
    size_t m_lastReplyStart = 0; // first record of the previous reply, for a resend
    bool m_holdCursor = false;   // the first read after a resend repeats without advancing
    int m_eraseProgress = 0;
    int m_shortPumpScale = 5;
    bool m_resend = true;
};
