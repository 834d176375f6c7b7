#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

// One background thread. Start and Stop are called by the owner's thread only, never
// from the background thread itself. Stop joins: nothing is ever killed, so the owner
// must first clear its running flag and wake whatever the body waits on.
class CMThread {
public:
    using EntryFn = void (*)(void* context);

    CMThread() = default;
    ~CMThread();
    CMThread(const CMThread&) = delete;
    CMThread& operator=(const CMThread&) = delete;

    // False when already started (and not yet stopped). name: what the system shows for the
    // thread (its first 15 characters), so a profile tells the threads apart.
    bool Start(EntryFn entry, void* context, const char* name = nullptr);
    // Names the calling thread (its first 15 characters).
    static void NameCurrent(const char* name);
    // Joins the thread; false when it was never started.
    bool Stop();
    bool IsStarted() const { return m_threadId != 0; }
    // True once the entry function has returned.
    bool HasFinished() const { return m_finished.load(); }

private:
    uint32_t m_threadId = 0;
    std::thread m_thread;
    void* m_context = nullptr;
    EntryFn m_entry = nullptr;
    std::atomic<bool> m_finished{false};
};
