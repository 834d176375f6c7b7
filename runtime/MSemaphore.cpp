#include "runtime/MSemaphore.h"

#include <chrono>

CMSemaphore::~CMSemaphore() { Close(); }

std::shared_ptr<CMSemaphore::State> CMSemaphore::Handle() const {
    std::lock_guard<std::mutex> g(m_handleLock);
    return m_state;
}

bool CMSemaphore::Create(int32_t initialCount) {
    std::lock_guard<std::mutex> g(m_handleLock);
    if (m_state || initialCount < 0 || initialCount > kMaxCount)
        return false;
    m_state = std::make_shared<State>();
    m_state->count = initialCount;
    return true;
}

bool CMSemaphore::IsCreated() const { return Handle() != nullptr; }

bool CMSemaphore::Wait(int32_t timeoutMs) {
    auto s = Handle();
    if (!s)
        return false;
    std::unique_lock<std::mutex> l(s->lock);
    auto ready = [&] { return s->closed || s->count > 0; };
    // A zero time-out only looks: a timed wait whose deadline has passed still sleeps for the
    // thread's timer slack (some 50 microseconds) before it fails.
    if (timeoutMs == 0) {
        if (!ready())
            return false;
    } else if (timeoutMs < 0)
        s->changed.wait(l, ready);
    else if (!s->changed.wait_for(l, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (s->closed)
        return false;
    --s->count;
    return true;
}

bool CMSemaphore::Release() {
    auto s = Handle();
    if (!s)
        return false;
    {
        std::lock_guard<std::mutex> l(s->lock);
        if (s->closed || s->count >= kMaxCount)
            return false;
        ++s->count;
    }
    // One permit can admit one waiter, so waking one is enough.
    s->changed.notify_one();
    return true;
}

bool CMSemaphore::Close() {
    std::shared_ptr<State> s;
    {
        std::lock_guard<std::mutex> g(m_handleLock);
        s.swap(m_state);
    }
    if (!s)
        return false;
    {
        // Waiters still blocked on a closed semaphore fail instead of hanging.
        std::lock_guard<std::mutex> l(s->lock);
        s->closed = true;
    }
    s->changed.notify_all();
    return true;
}
