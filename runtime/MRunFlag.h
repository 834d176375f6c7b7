#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A loop's running flag that waits can sleep on. It reads like std::atomic<bool>; clearing it
// wakes every WaitMs at once, so a loop that pauses between passes stops without waiting out
// its pause and without waking up in slices to look at the flag.
//
// Threading: every operation may be called from any thread; ready() of WaitFor runs under the
// flag's own lock, so it only reads atomics.
class CMRunFlag {
  public:
    explicit CMRunFlag(bool running) : m_running(running) {}
    CMRunFlag(const CMRunFlag&) = delete;
    CMRunFlag& operator=(const CMRunFlag&) = delete;

    bool load() const { return m_running.load(); }
    operator bool() const { return m_running.load(); }
    void store(bool running);
    bool exchange(bool running);
    CMRunFlag& operator=(bool running) {
        store(running);
        return *this;
    }

    // Waits ms milliseconds, or less when the flag clears. True when the whole wait passed
    // with the flag set; never returns true early.
    bool WaitMs(uint32_t ms) const;

    // Waits at most ms milliseconds until ready() holds or the flag clears; returns ready().
    // Whoever makes ready() true calls Notify afterwards, so the waiter sees it at once.
    template <typename Ready> bool WaitFor(uint32_t ms, Ready ready) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock<std::mutex> l(m_lock);
        m_cleared.wait_until(l, deadline, [&] { return !m_running.load() || ready(); });
        return ready();
    }
    // Wakes the waiters of WaitFor to look at their condition again.
    void Notify() { Wake(); }

  private:
    void Wake();

    std::atomic<bool> m_running;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_cleared;
};
