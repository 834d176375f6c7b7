#pragma once
#include "links/BusRequest.h"
#include "links/FakeHidBackend.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CSimBusDevice;
class CSimFaults;
class CSimTrace;

// The USB dongle's device side as a fake HID device: input report 1 gives the ready word,
// output report 2 carries a bus request (handled at once), input report 3 answers its status
// (busy, done, failed, resend) and read data.
//
// Status use: 3 = the bus device gave no answer; 5 = the bus answer was corrupted; 4 = resend
// the request; 0 = no request pending.
//
// Threading: the backend calls the handlers one at a time; the settings may be changed from
// any thread (one lock).
class CSimHidDongle : public CFakeHidDevice {
  public:
    static constexpr uint16_t kDefaultReadyWord = 0x0120;

    CSimHidDongle(CSimBusDevice& device, CSimFaults& faults, CSimTrace& trace);

    bool OnOutputReport(const uint8_t* report, size_t length) override;
    bool OnGetInputReport(uint8_t* report, size_t length) override;

    void SetReadyWord(uint16_t word);
    uint16_t ReadyWord() const;
    // Every transfer fails for `ms` milliseconds, as an unplugged dongle would (a disconnect).
    void FailFor(uint32_t ms);
    // Output reports received since construction.
    uint32_t Requests() const { return m_requests.load(); }

  private:
    bool Down();

    CSimBusDevice& m_device;
    CSimFaults& m_faults;
    CSimTrace& m_trace;
    mutable std::mutex m_lock;
    uint16_t m_readyWord = kDefaultReadyWord;
    uint64_t m_downUntilMs = 0;
    // The pending answer.
    bool m_pending = false;
    uint8_t m_status = 0;
    int m_busyLeft = 0;
    uint8_t m_data[SBusRequest::kMaxLength]{};
    uint8_t m_dataLength = 0;
    std::atomic<uint32_t> m_requests{0};
};
