#pragma once
#include <cstdint>
#include <vector>

#include "ecu/ECUDownloadResult.h"

class CDeviceECUTracker;

// Watches that a flight-log dump arrives as one unbroken run of counters. The controller hands
// its records out oldest first with consecutive counters, so a reply whose first counter lies
// beyond the next expected one means replies were lost on the way (a link that sent a read a
// second time, say: the controller had already handed out the first answer), and a gap between
// two listed counters is a record that never arrived.
//
// Threading: none; the log loop owns one per download.
class CDeviceECUDumpCheck {
  public:
    // A new run through the dump (the start handshake sends the controller back to its oldest
    // record): nothing is expected yet.
    void StartPass() {
        m_known = false;
        m_lostSinceRecords = false;
    }
    // An answer was lost and no resend brought it back: it may have carried records.
    void Lost() { m_lostSinceRecords = true; }
    // An answer came that brings no record beyond those this run has passed (empty slots, or
    // records it has had): right after the newest one, the controller has run out.
    void NothingNew() {
        if (m_known && !m_lostSinceRecords && m_next == m_newest + 1)
            m_newestSeen = true;
    }
    // The reply's first counter lies beyond the next one expected.
    bool Skips(uint32_t first) const { return m_known && first > m_next; }
    // The reply reaches a counter this pass has not passed yet.
    bool Advances(uint32_t last) const { return !m_known || last >= m_next; }
    // The reply's newest counter was taken.
    void Take(uint32_t last) {
        // The first records of a run come from the oldest one, unless an answer before them
        // was lost.
        if (!m_known && !m_lostSinceRecords)
            m_oldestSeen = true;
        if (!m_known || last >= m_next) {
            m_next = last + 1;
            m_lostSinceRecords = false;
        }
        m_known = true;
        if (last > m_newest) {
            m_newest = last;
            m_newestSeen = false;
        }
    }
    // A lost answer leaves no gap between listed records when it carried the oldest records
    // or the newest: each end counts as seen once a run met it with no answer lost on the way
    // (the first records of a run; an answer with nothing new right after the newest record).
    bool OldestSeen() const { return m_oldestSeen; }
    bool NewestSeen() const { return m_newestSeen; }

    // Counter ranges missing between the oldest and the newest listed record. The caller
    // holds the tracker's lock.
    static std::vector<SECUCounterRange> MissingRanges(const CDeviceECUTracker& tracker);

  private:
    uint32_t m_next = 0;
    bool m_known = false; // this run has taken records
    bool m_lostSinceRecords = false;
    uint32_t m_newest = 0; // the newest counter any run has taken
    bool m_oldestSeen = false;
    bool m_newestSeen = false;
};
