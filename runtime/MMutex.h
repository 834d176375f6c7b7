#pragma once
#include "runtime/MSemaphore.h"

// Lock over a semaphore of initial count 1. Not owner-tracked and not re-entrant:
// any thread may Unlock, and an extra Unlock lets one more Lock pass.
class CMMutex {
public:
    CMMutex();
    virtual ~CMMutex();
    CMMutex(const CMMutex&) = delete;
    CMMutex& operator=(const CMMutex&) = delete;

    bool Lock();
    bool Unlock();

private:
    CMSemaphore m_sem;
};

// Scope guard for CMMutex.
class CMLockGuard {
public:
    explicit CMLockGuard(CMMutex& m) : m_mutex(m), m_held(m.Lock()) {}
    ~CMLockGuard() {
        if (m_held)
            m_mutex.Unlock();
    }
    bool Held() const { return m_held; }
    CMLockGuard(const CMLockGuard&) = delete;
    CMLockGuard& operator=(const CMLockGuard&) = delete;

private:
    CMMutex& m_mutex;
    bool m_held;
};
