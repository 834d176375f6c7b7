#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// Counting semaphore (maximum count 32768) over std primitives.
// Thread-safe: Wait, Release and Close may be called from any thread.
// Create and Close belong to the owner's constructor and destructor.
class CMSemaphore {
public:
    static constexpr int32_t kMaxCount = 32768;

    CMSemaphore() = default;
    ~CMSemaphore();
    CMSemaphore(const CMSemaphore&) = delete;
    CMSemaphore& operator=(const CMSemaphore&) = delete;

    // Refused (false) when the semaphore already exists.
    bool Create(int32_t initialCount);
    // Negative timeout waits without limit. True only when acquired.
    bool Wait(int32_t timeoutMs);
    bool Release();
    bool Close();
    bool IsCreated() const;

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        int32_t count = 0;
        bool closed = false;
    };
    mutable std::mutex m_handleLock;
    std::shared_ptr<State> m_state; // empty = no handle
    std::shared_ptr<State> Handle() const;
};
