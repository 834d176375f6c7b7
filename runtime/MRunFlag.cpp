#include "runtime/MRunFlag.h"

void CMRunFlag::Wake() {
    // Taking the lock orders the change before a waiter's check of the flag, so no wake-up is lost.
    { std::lock_guard<std::mutex> g(m_lock); }
    m_cleared.notify_all();
}

void CMRunFlag::store(bool running) {
    m_running.store(running);
    if (!running)
        Wake();
}

bool CMRunFlag::exchange(bool running) {
    const bool was = m_running.exchange(running);
    if (!running)
        Wake();
    return was;
}

bool CMRunFlag::WaitMs(uint32_t ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> l(m_lock);
    m_cleared.wait_until(l, deadline, [this] { return !m_running.load(); });
    return m_running.load();
}
