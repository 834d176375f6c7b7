#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "bus/DeviceBase.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "sim/SimECU.h"
#include "sim/VirtualECU.h"

namespace {

// Generous bound for every wait: the machines are shared.
constexpr int kWaitMs = 30000;

bool WaitFor(const std::function<bool()>& pred) {
    for (int waited = 0; waited < kWaitMs; waited += 10) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

int RecordCount(CDeviceECU& ecu) {
    CDeviceECUTracker& t = ecu.Tracker();
    CMLockGuard g(t.Mutex());
    return t.Count();
}

SVirtualECUOptions SimOptions(bool flat) {
    SVirtualECUOptions v;
    v.tcpPort = 0;
    v.ecuOptions.flat = flat;
    v.ecuOptions.preload = 30;
    v.ecuOptions.record_format = 3;
    v.ecuOptions.time_scale = 10;
    v.ecuClock = CSimECU::EClock::Thread;
    return v;
}

// Starts the virtual ECU and points a socket-only bus at it.
SDeviceBaseOptions StartAndConnect(CVirtualECU& vecu) {
    std::string error;
    EXPECT_TRUE(vecu.Start(&error)) << error;
    SDeviceBaseOptions b;
    b.hid.enabled = false;
    b.uart.enabled = false;
    b.socket.enabled = true;
    b.socket.port = vecu.TcpPort();
    return b;
}

// The real client over the TCP link, talking to the virtual controller. Members are destroyed in
// reverse: the client stops first, then the bus, then the virtual ECU.
struct SRig {
    explicit SRig(bool flat) : vecu(SimOptions(flat)), bus(StartAndConnect(vecu)) {
        ecu.AttachBus(&bus);
        ecu.SetLogDownloadEnabled(true);
        bus.Start();
    }
    CSimECU& Sim() { return *vecu.Ecu(); }

    CVirtualECU vecu;
    CDeviceBase bus;
    CDeviceECU ecu;
};

class ClientAgainstSim : public ::testing::TestWithParam<bool> {};

TEST_P(ClientAgainstSim, ReadsDownloadsStartsStopsAndCommits) {
    SRig rig(GetParam());
    CDeviceECU& ecu = rig.ecu;
    auto Sim = [&]() -> CSimECU& { return rig.Sim(); };
    ASSERT_TRUE(WaitFor([&] { return ecu.IsReady() && ecu.GetParams().value[54] == 35000; }));
    EXPECT_EQ(ecu.IsPagedFormat(), !GetParam());
    ASSERT_TRUE(WaitFor([&] { return ecu.GetStatus().tcu_present == 1; }));
    EXPECT_EQ(ecu.GetEngineName(), Sim().Options().engine_name);

    // The preloaded log comes down completely.
    EXPECT_TRUE(WaitFor([&] { return RecordCount(ecu) == 30 && !ecu.IsDownloading(); }));

    // Start under throttle control, run, stop.
    ecu.EnableControl(0);
    ecu.SetControlValue(300);
    ecu.SetControlCommand(3);
    EXPECT_TRUE(WaitFor([&] { return ecu.GetStatus().engine_state == 5; }));
    EXPECT_TRUE(WaitFor([&] { return ecu.GetStatus().engine_rpm > 40000; }));
    ecu.SetControlCommand(1);
    EXPECT_TRUE(WaitFor([&] { return ecu.GetStatus().engine_state == 0; }));
    ecu.DisableControl();

    // A parameter change goes out and comes back.
    ASSERT_TRUE(ecu.SetParameterFromText(22, "9000", 0));
    EXPECT_TRUE(ecu.CommitParameters());
    EXPECT_TRUE(WaitFor([&] { return Sim().Snapshot().params.value[22] == 9000; }));
    EXPECT_TRUE(WaitFor([&] { return ecu.GetParams().value[22] == 9000 && !ecu.IsParameterReadPending(); }));

    // A change on the controller's side reaches the client by the change signal alone.
    ASSERT_TRUE(Sim().ChangeParameter(54, 36000));
    EXPECT_TRUE(WaitFor([&] { return ecu.GetParams().value[54] == 36000; }));
}

INSTANTIATE_TEST_SUITE_P(Generations, ClientAgainstSim, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Flat" : "Paged"); });

} // namespace
