#pragma once
#include <mutex>

#include "ecu/ECUStatus.h"

class CDeviceECU;

// The status and thrust blocks of the newest whole pass, copied on the status thread when the
// pass ends (event 309) so that a reader on another thread gets both from that one pass, never
// a block of the next beside one of this.
//
// Threading: Take on the status thread, Get from any thread; one lock.
class CStatusPassCopy {
  public:
    void Take(const CDeviceECU& ecu);
    // False before the first pass.
    bool Get(SECUStatus& status, SECUThrust& thrust) const;

  private:
    mutable std::mutex m_lock;
    SECUStatus m_status;
    SECUThrust m_thrust;
    bool m_taken = false;
};
