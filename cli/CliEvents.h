#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

// Collects the bus and ECU events for the command-line tool, which waits on them from its
// main thread. The bus's and the ECU client's threads call Push through the main sink; it only
// records and wakes, never blocks.
class CCliEvents {
public:
    struct SEvent {
        int code = 0;
        int value = 0;
        uint64_t serial = 0;
    };

    // The main sink: context is a CCliEvents.
    static int MainSink(int code, int value, void* context);
    // Records the event and returns its serial.
    uint64_t Push(int code, int value);

    // Serial number of the newest event so far (0 before any).
    uint64_t Serial() const;
    // Waits until an event with the code (and value, unless value < 0) arrives after the given
    // serial; false on time-out or when `stop` reads true. The event is returned in `out`.
    template <typename StopFlag>
    bool WaitFor(int code, int value, uint64_t after, std::chrono::milliseconds timeout, const StopFlag& stop,
                 SEvent* out = nullptr);
    // Events of a code that arrived after the serial, oldest first (kept: the last 4096).
    std::deque<SEvent> Since(uint64_t after) const;

private:
    static constexpr size_t kKeep = 4096;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<SEvent> m_events;
    uint64_t m_serial = 0;
};

template <typename StopFlag>
bool CCliEvents::WaitFor(int code, int value, uint64_t after, std::chrono::milliseconds timeout,
                         const StopFlag& stop, SEvent* out) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> l(m_lock);
    for (;;) {
        for (const auto& e : m_events) {
            if (e.serial > after && e.code == code && (value < 0 || e.value == value)) {
                if (out)
                    *out = e;
                return true;
            }
        }
        if (stop || std::chrono::steady_clock::now() >= deadline)
            return false;
        // Short slices so that an interrupt is seen without a wake-up from the signal handler.
        m_changed.wait_for(l, std::chrono::milliseconds(50));
    }
}
