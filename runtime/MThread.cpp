#include "runtime/MThread.h"

#include <pthread.h>

#include <string>

namespace {
std::atomic<uint32_t> g_nextThreadId{1};
}

CMThread::~CMThread() { Stop(); }

void CMThread::NameCurrent(const char* name) {
    constexpr size_t kNameMax = 15; // the system's limit, without the terminating zero
    if (name && *name)
        ::pthread_setname_np(::pthread_self(), std::string(name).substr(0, kNameMax).c_str());
}

bool CMThread::Start(EntryFn entry, void* context, const char* name) {
    if (m_threadId != 0)
        return false;
    m_entry = entry;
    m_context = context;
    m_finished = false;
    try {
        m_thread = std::thread([this, entry, context, label = std::string(name ? name : "")] {
            NameCurrent(label.c_str());
            if (entry)
                entry(context);
            m_finished = true;
        });
    } catch (...) {
        return false;
    }
    uint32_t id = g_nextThreadId.fetch_add(1);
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
