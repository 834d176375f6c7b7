/*
 * Runs one entry function on a std::thread and treats a nonzero m_threadId as started. A body that
 * has returned still counts as started until Stop joins it and clears the id.
 */
#include "runtime/MThread.h"

namespace {
std::atomic<uint32_t> g_nextThreadId{1};
}

CMThread::~CMThread() { Stop(); }

bool CMThread::Start(EntryFn entry, void* context) {
    if (m_threadId != 0)
        return false;
    m_entry = entry;
    m_context = context;
    // Reset before the thread exists, so a body that returns at once keeps its true.
    m_finished = false;
    try {
        m_thread = std::thread([this, entry, context] {
            if (entry)
                entry(context);
            m_finished = true;
        });
    } catch (...) {
        return false;
    }
    uint32_t id = g_nextThreadId.fetch_add(1);
    // Zero means not started, so a wrapped counter skips it.
    m_threadId = id == 0 ? g_nextThreadId.fetch_add(1) : id;
    return true;
}

bool CMThread::Stop() {
    if (m_threadId == 0)
        return false;
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach(); // a body stopping itself would deadlock on join
        else
            m_thread.join();
    }
    m_threadId = 0;
    return true;
}
