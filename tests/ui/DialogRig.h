#pragma once
// The ECU client connected over a loopback socket to a virtual controller whose model time
// moves only when a test advances it, with the client's events delivered on the user-interface
// thread the way the main window receives them:
//
//   CDialogRig rig;                          // paged controller; DialogRig::Flat() for flat
//   ASSERT_TRUE(rig.WaitReady());
//   rig.onEvent = [&](int code, int) { ... }; // runs on this thread while events are pumped
//   rig.Sim().Snapshot();                     // what the controller holds and received
//
// Threading: the main sink runs on the bus and ECU threads and only queues a call to the
// receiver object, which lives on the test's thread. Members go in reverse: the client stops
// (threads joined), then the bus, then the virtual controller; queued calls die with the
// receiver.
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "UiFixture.h"
#include "bus/DeviceBase.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStatus.h"
#include "sim/SimECU.h"
#include "sim/VirtualECU.h"

class CDialogRig {
  public:
    // Bound of every wait: the machines are shared.
    static constexpr int kWaitMs = 30000;

    static SSimECUOptions Paged() {
        SSimECUOptions o;
        o.flat = false;
        return o;
    }
    static SSimECUOptions Flat(int version = 3) {
        SSimECUOptions o;
        o.flat = true;
        o.flat_version = version;
        return o;
    }

    // tweak adjusts the virtual ECU's options (loader, image dump) before it starts.
    explicit CDialogRig(const SSimECUOptions& sim = Paged(),
                        const std::function<void(SVirtualECUOptions&)>& tweak = {})
        : m_receiver(MakeReceiver()), m_vecu(MakeController(sim, tweak)), m_started(StartController(*m_vecu)),
          m_bus(BusOptions(*m_vecu)) {
        m_ecu = std::make_unique<CDeviceECU>();
        m_ecu->AttachBus(&m_bus);
        m_bus.SetMainSink(&CDialogRig::MainSink, this);
        m_bus.Start();
    }
    // The client stops first; the bus, the controller and the receiver follow as members.
    ~CDialogRig() { m_ecu.reset(); }
    CDialogRig(const CDialogRig&) = delete;
    CDialogRig& operator=(const CDialogRig&) = delete;

    CDeviceECU& Ecu() { return *m_ecu; }
    CDeviceBase& Bus() { return m_bus; }
    CSimECU& Sim() { return *m_vecu->Ecu(); }
    CVirtualECU& Virtual() { return *m_vecu; }

    // Ready, the parameter set read and a status pass done.
    bool WaitReady(int ms = kWaitMs) {
        return m_started && WaitUntil(
                                [this] {
                                    return m_ecu->IsReady() && !m_ecu->IsParameterReadPending() &&
                                           m_ecu->GetParams().value[55] > 0 && m_statusPasses > 0;
                                },
                                ms);
    }
    // Waits until the client has read the parameter set again after this call.
    bool WaitParameterRead(int ms = kWaitMs) {
        const int seen = m_parameterReads;
        return WaitUntil([&] { return m_parameterReads > seen && !m_ecu->IsParameterReadPending(); }, ms);
    }
    // Pumps events and advances model time by stepMs per round until done() holds.
    bool AdvanceUntil(const std::function<bool()>& done, uint32_t stepMs = 50, int ms = kWaitMs) {
        return WaitUntil(
            [&] {
                if (done())
                    return true;
                Sim().Advance(stepMs);
                return false;
            },
            ms);
    }

    // Called on the test's thread for every event while events are pumped.
    std::function<void(int code, int value)> onEvent;

  private:
    static std::unique_ptr<QObject> MakeReceiver() {
        EnsureApp();
        return std::make_unique<QObject>();
    }
    static std::unique_ptr<CVirtualECU> MakeController(const SSimECUOptions& sim,
                                                       const std::function<void(SVirtualECUOptions&)>& tweak) {
        SVirtualECUOptions v;
        v.tcpPort = 0;
        v.ecuOptions = sim;
        v.ecuClock = CSimECU::EClock::Manual;
        if (tweak)
            tweak(v);
        return std::make_unique<CVirtualECU>(v);
    }
    static bool StartController(CVirtualECU& vecu) {
        std::string error;
        const bool started = vecu.Start(&error);
        EXPECT_TRUE(started) << error;
        return started;
    }
    static SDeviceBaseOptions BusOptions(CVirtualECU& vecu) { return vecu.ClientBusOptions(); }
    static int MainSink(int code, int value, void* context) {
        auto* self = static_cast<CDialogRig*>(context);
        // The receiver outlives every thread that raises events.
        QMetaObject::invokeMethod(
            self->m_receiver.get(), [self, code, value] { self->Deliver(code, value); },
            Qt::QueuedConnection);
        return 0;
    }
    void Deliver(int code, int value) {
        if (code == CDeviceECU::kEventParameters)
            ++m_parameterReads;
        if (code == CDeviceECU::kEventStatus)
            ++m_statusPasses;
        if (onEvent)
            onEvent(code, value);
    }

    std::unique_ptr<QObject> m_receiver;
    std::unique_ptr<CVirtualECU> m_vecu;
    bool m_started = false;
    CDeviceBase m_bus;
    std::unique_ptr<CDeviceECU> m_ecu;
    int m_parameterReads = 0;
    int m_statusPasses = 0;
};
