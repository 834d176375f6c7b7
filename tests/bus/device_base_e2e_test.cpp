/*
 * Runs the whole bus against scripted devices, over a real loopback TCP connection and over the
 * fake dongle, and checks which link carries the traffic. Each test starts the bus, waits on the
 * event log for the device to appear, then breaks the link and compares the recorded events in
 * order. Link threads fill the log while the test reads it, so checks wait for an event before
 * taking a snapshot.
 */
#include "bus_fixture.h"

#include "bus/DeviceBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using SEvent = CEventLog::SEvent;
constexpr int kMain = 0;
constexpr int kType2 = 3;

TEST(DeviceBaseOverSocket, DeviceFoundLostAndFoundAgain) {
    CTestDevice device;
    CLoopbackServer server(device);
    SDeviceBaseOptions options = NoLinks();
    options.socket.enabled = true;
    options.socket.port = server.Port();
    CEventLog log; // outlives the bus, whose links report until it is gone
    CDeviceBase bus(options);
    bus.SetMainSink(&CEventLog::MainSink, &log);
    bus.SetEventSink(&CEventLog::TypeSink, &log, 2);
    bus.Start();

    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 1));
    EXPECT_EQ(bus.LinkKind(), CDeviceBase::kLinkSocket);
    EXPECT_EQ(bus.GetTrafficRate(), 1);
    EXPECT_EQ(bus.DeviceType(), 2);
    EXPECT_EQ(bus.VersionBytes(), (std::array<uint8_t, 3>{5, 3, 14}));
    // Fits the pattern 0xA0 + index, so byte 5 is 0xA5.
    EXPECT_EQ(bus.InfoBlock()[5], 0xA5);

    // Without this, the device event from the first connection would already satisfy the final
    // wait for the device to return.
    log.Clear();
    server.Drop();
    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 0));
    const std::vector<SEvent> lost = {{kType2, BusEvent::kLink, 0},
                                      {kMain, BusEvent::kLink, 0},
                                      {kType2, BusEvent::kDevice, 0},
                                      {kMain, BusEvent::kDevice, 0}};
    const std::vector<SEvent> events = log.Events();
    // The reconnect may already have appended events to this snapshot, so only the first four are
    // compared.
    ASSERT_GE(events.size(), lost.size());
    EXPECT_EQ(std::vector<SEvent>(events.begin(), events.begin() + 4), lost);
    // The link reconnects at once and the device is identified again.
    EXPECT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 1));
}

TEST(DeviceBaseOverSocket, SocketIsRefusedWhileTheDongleCarriesTheTraffic) {
    CFakeHidBackend backend;
    CTestDevice dongleDevice, socketDevice;
    // Bound but not listening yet: the port is known for the options, while the socket cannot
    // connect before the dongle does.
    CLoopbackServer server(socketDevice, false);
    SDeviceBaseOptions options = NoLinks();
    options.hid.enabled = true;
    options.hid.backend = &backend;
    options.socket.enabled = true;
    options.socket.port = server.Port();
    CEventLog log; // outlives the bus, whose links report until it is gone
    CDeviceBase bus(options);
    bus.SetMainSink(&CEventLog::MainSink, &log);
    bus.Start();

    const std::string path = backend.PlugDongle(std::make_shared<CTestDongle>(dongleDevice));
    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 1));
    server.Listen();
    // Refused connections are closed and tried again.
    ASSERT_TRUE(WaitUntil([&] { return server.Accepts() >= 2; }));
    EXPECT_EQ(bus.LinkKind(), CDeviceBase::kLinkHID);
    // The refused connections added no link event; the single one is the dongle's.
    EXPECT_EQ(log.Count(kMain, BusEvent::kLink, 1), 1);
    EXPECT_EQ(socketDevice.IdentityReadsServed(), 0);
    const int served = dongleDevice.IdentityReadsServed();
    // The dongle's device must answer at least three more identity reads, which shows the refusals
    // did not disturb its watch.
    EXPECT_TRUE(WaitUntil([&] { return dongleDevice.IdentityReadsServed() > served + 2; }));

    // Without the dongle the socket takes over.
    log.Clear();
    backend.Unplug(path);
    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 1));
    EXPECT_EQ(bus.LinkKind(), CDeviceBase::kLinkSocket);
    const std::vector<SEvent> events = log.Events();
    ASSERT_GE(events.size(), 4u);
    // No type sink is registered here, so each change appears once. The old link and device are
    // reported gone before the socket comes up.
    EXPECT_EQ(events[0], (SEvent{kMain, BusEvent::kLink, 0}));
    EXPECT_EQ(events[1], (SEvent{kMain, BusEvent::kDevice, 0}));
    EXPECT_EQ(events[2], (SEvent{kMain, BusEvent::kLink, 1}));
    EXPECT_EQ(events[3], (SEvent{kMain, BusEvent::kDevice, 1}));
    EXPECT_GT(socketDevice.IdentityReadsServed(), 0);
}

} // namespace
