#pragma once
#include "links/BusRequest.h"
#include "runtime/DelayMs.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace linktest {

// A register file behind a test peer: writes store, reads return what was stored.
class CTestRegisters {
  public:
    void Set(int reg, int index, uint8_t value) {
        std::lock_guard<std::mutex> g(m_lock);
        m_regs[reg][index] = value;
    }
    uint8_t Get(int reg, int index) {
        std::lock_guard<std::mutex> g(m_lock);
        return m_regs[reg][index];
    }
    // Applies one request and returns the register as it stands afterwards.
    std::array<uint8_t, 32> Exchange(const SBusRequest& r) {
        std::lock_guard<std::mutex> g(m_lock);
        if (r.write)
            std::memcpy(m_regs[r.reg].data(), r.data, r.length);
        return m_regs[r.reg];
    }

  private:
    std::mutex m_lock;
    std::array<std::array<uint8_t, 32>, 16> m_regs{};
};

// Generous bound for conditions that normally hold within milliseconds.
constexpr uint64_t kWaitMs = 10000;

inline bool WaitFor(const std::function<bool()>& condition, uint64_t boundMs = kWaitMs) {
    const uint64_t start = TickMs();
    while (!condition()) {
        if (TickMs() - start > boundMs)
            return false;
        DelayMs(2);
    }
    return true;
}

// Threads of this process now.
inline int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

// The thread count to compare against later: a sanitizer runtime starts a helper thread of its
// own with the first thread the process creates, so one thread is started and joined first.
inline int BaselineThreadCount() {
    std::thread([] {}).join();
    return ThreadCount();
}

// Whether the thread count comes back to n (within the bound). A joined thread can still be
// listed for a moment while the kernel finishes its exit, longer on a loaded machine; a thread
// that was left running never goes.
inline ::testing::AssertionResult ThreadCountReturnsTo(int n) {
    if (WaitFor([n] { return ThreadCount() == n; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ThreadCount() << " threads, " << n << " before";
}

// A link with an owner: records every link report and accepts or refuses it.
template <typename Link> class TRecordingLink : public Link {
  public:
    using Report = std::pair<int, int>; // connected, link kind

    template <typename Options> explicit TRecordingLink(const Options& options) : Link(options) {}
    ~TRecordingLink() { Link::StopThreads(); } // no report may reach a half-destroyed owner

    int OnLinkChanged(int connected, int linkKind) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_reports.emplace_back(connected, linkKind);
        return m_accept.load() ? 1 : 0;
    }

    void SetAccept(bool accept) { m_accept = accept; }
    std::vector<Report> Reports() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_reports;
    }
    size_t CountReports(int connected) const {
        std::lock_guard<std::mutex> g(m_lock);
        size_t n = 0;
        for (const auto& r : m_reports)
            n += r.first == connected ? 1 : 0;
        return n;
    }

  private:
    mutable std::mutex m_lock;
    std::vector<Report> m_reports;
    std::atomic<bool> m_accept{true};
};

} // namespace linktest
