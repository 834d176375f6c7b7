#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "ecu/ECUStatus.h"

// Records whole status passes into a plain CSV as they come: one header row, then one row per
// pass with `time_s` (seconds since the recording started, monotonic clock, milliseconds),
// `utc` (ISO 8601) and every status and thrust field that the controller's generation carries,
// in the units of the flight-log export where a field is the same. A lost controller becomes
// one gap row ("no controller"); rows resume when it is back.
//
// Each row goes to the file in one write, and the file is synced at least once a second while
// rows come (and at Close), so a killed process leaves a valid CSV up to its last whole row and
// a power cut loses at most the last second. The file is readable while it grows.
//
// Threading: one object, used by one thread.
class CStatusRecorder {
  public:
    using FClock = std::chrono::steady_clock;
    static constexpr const char* kGapName = "no controller";

    CStatusRecorder() = default;
    ~CStatusRecorder();
    CStatusRecorder(const CStatusRecorder&) = delete;
    CStatusRecorder& operator=(const CStatusRecorder&) = delete;

    // Creates (or empties) the file and writes the header; `paged` picks the generation's
    // columns. False with the reason when the file cannot be written; nothing is left open.
    bool Open(const std::string& path, bool paged, std::string& reason);
    // One whole pass. False with the reason when the row could not be written (disk full, the
    // file gone): the recording is over, and the file holds every row written before.
    bool AddPass(const SECUStatus& status, const SECUThrust& thrust, std::string& reason);
    // Marks the start of an outage; a second call before the next pass writes nothing.
    bool AddGap(std::string& reason);
    // Syncs when the last sync is a second old and rows came since; call it while waiting.
    bool SyncIfDue(std::string& reason);
    // Syncs and closes; false when the last sync failed.
    bool Close(std::string& reason);

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    int Rows() const { return m_rows; }
    int64_t Bytes() const { return m_bytes; }
    double Seconds() const;

    // The header row of a generation (LF-terminated).
    static std::string HeaderLine(bool paged);
    // Opens PATH for writing (created 0644 when missing, emptied only with O_TRUNC in EXTRA) and
    // checks that it is a regular file; -1 with REASON set when it cannot be written.
    static int OpenRegular(const std::string& path, int extra, std::string& reason);

  private:
    bool WriteRow(const std::string& row, std::string& reason);
    void BeginRow(std::string& row) const;

    std::string m_path;
    int m_fd = -1;
    bool m_paged = true;
    bool m_inGap = false;
    bool m_unsynced = false;
    int m_rows = 0;
    int64_t m_bytes = 0;
    FClock::time_point m_start{};
    FClock::time_point m_lastSync{};
};
