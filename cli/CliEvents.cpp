/*
 * Numbers events under one lock and keeps a bounded history, so a waiter that took Serial()
 * beforehand still finds an event that came before its wait began.
 */
#include "cli/CliEvents.h"

int CCliEvents::MainSink(int code, int value, void* context) {
    static_cast<CCliEvents*>(context)->Push(code, value);
    return 0;
}

uint64_t CCliEvents::Push(int code, int value) {
    uint64_t serial;
    {
        std::lock_guard<std::mutex> g(m_lock);
        serial = ++m_serial;
        m_events.push_back({code, value, serial});
        // Serials keep counting when the oldest event is dropped: after 4097 pushes the queue
        // holds 2 to 4097.
        if (m_events.size() > kKeep)
            m_events.pop_front();
    }
    m_changed.notify_all();
    return serial;
}

uint64_t CCliEvents::Serial() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_serial;
}

std::deque<CCliEvents::SEvent> CCliEvents::Since(uint64_t after) const {
    std::lock_guard<std::mutex> g(m_lock);
    std::deque<SEvent> out;
    for (const auto& e : m_events)
        if (e.serial > after)
            out.push_back(e);
    return out;
}
