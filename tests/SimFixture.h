#pragma once
// A device bus connected to the virtual ECU over one link, for end-to-end tests:
//
//   CSimFixture f(ESimFixtureLink::Tcp);
//   ASSERT_TRUE(f.Connect());            // bus sees the device (event 1 with value 1)
//   f.Bus().ReadRegister(...);            // or attach a CDeviceECU to f.Bus()
//   f.Ecu().Trace().Snapshot();           // what the client wrote
//
// The virtual ECU starts first (so the TCP port and the pty path are known), then a bus whose
// other two links are switched off. The bus goes before the virtual ECU on destruction.
//
// Threading: events arrive on the bus's threads and are recorded under a lock; the Wait
// helpers poll with generous bounds (never a timing assertion).
#include "bus/DeviceBase.h"
#include "runtime/DelayMs.h"
#include "sim/VirtualECU.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

enum class ESimFixtureLink { Hid, Tcp, Pty };

inline const char* SimFixtureLinkName(ESimFixtureLink link) {
    switch (link) {
    case ESimFixtureLink::Hid:
        return "hid";
    case ESimFixtureLink::Tcp:
        return "tcp";
    case ESimFixtureLink::Pty:
        return "pty";
    }
    return "?";
}

class CSimFixture {
  public:
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kWaitTimeoutMs = 15000;

    explicit CSimFixture(ESimFixtureLink link, SVirtualECUOptions options = {}) : m_link(link) {
        options.tcp = link == ESimFixtureLink::Tcp;
        options.pty = link == ESimFixtureLink::Pty;
        options.hid = link == ESimFixtureLink::Hid;
        if (options.tcp)
            options.tcpPort = 0;
        m_ecu = std::make_unique<CVirtualECU>(options);
    }
    ~CSimFixture() {
        m_bus.reset();
        m_ecu.reset();
    }
    CSimFixture(const CSimFixture&) = delete;
    CSimFixture& operator=(const CSimFixture&) = delete;

    // Starts the virtual ECU and a bus connected to it; waits for the device to be present.
    bool Connect(int timeoutMs = kConnectTimeoutMs) {
        if (!Start())
            return false;
        return WaitUntil([this] { return m_bus->IsDevicePresent(); }, timeoutMs);
    }

    // Starts both without waiting. Tweak the bus (Bus() is valid after this) before events flow
    // by passing a hook.
    bool Start(const std::function<void(CDeviceBase&)>& beforeStart = {}) {
        std::string error;
        if (!m_ecu->Start(&error)) {
            m_error = error;
            return false;
        }
        m_bus = std::make_unique<CDeviceBase>(m_ecu->ClientBusOptions());
        m_bus->SetMainSink(&CSimFixture::OnEvent, this);
        if (beforeStart)
            beforeStart(*m_bus);
        m_bus->Start();
        return true;
    }

    CVirtualECU& Ecu() { return *m_ecu; }
    CDeviceBase& Bus() { return *m_bus; }
    ESimFixtureLink Link() const { return m_link; }
    const std::string& Error() const { return m_error; }

    std::vector<std::pair<int, int>> Events() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    // Waits until event (code, value) has been raised at least `count` times in all.
    bool WaitEvent(int code, int value, int count = 1, int timeoutMs = kWaitTimeoutMs) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            int seen = 0;
            for (const auto& e : m_events)
                seen += e.first == code && e.second == value;
            return seen >= count;
        });
    }
    template <typename Pred> static bool WaitUntil(Pred pred, int timeoutMs = kWaitTimeoutMs) {
        const uint64_t end = TickMs() + static_cast<uint64_t>(timeoutMs);
        while (!pred()) {
            if (TickMs() >= end)
                return false;
            DelayMs(5);
        }
        return true;
    }

  private:
    static int OnEvent(int code, int value, void* context) {
        auto* self = static_cast<CSimFixture*>(context);
        {
            std::lock_guard<std::mutex> guard(self->m_lock);
            self->m_events.emplace_back(code, value);
        }
        self->m_changed.notify_all();
        return 0;
    }

    ESimFixtureLink m_link;
    std::unique_ptr<CVirtualECU> m_ecu;
    std::unique_ptr<CDeviceBase> m_bus;
    std::string m_error;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int, int>> m_events;
};
