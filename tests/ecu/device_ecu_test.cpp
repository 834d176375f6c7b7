// The ECU client against a scripted controller behind the real bus on a loopback socket link:
// when it polls, what it writes, and how it stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "EcuRig.h"
#include "bus/DeviceBase.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUParamCodec.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStatus.h"

namespace {

// --- gate ---------------------------------------------------------------------------------------

struct GateCase {
    const char* name;
    uint8_t deviceType;
    bool loader;
    // Expected IsReady() result, which also selects the branch the test takes: a ready client must
    // poll, and one that isn't must stay silent.
    bool ready;
    // Kept apart from ready because a loader is online without being ready: type 2 with loader set
    // expects online true, ready false and no requests.
    bool online;
};

class GateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateTest, PollsOnlyAReadyEcu) {
    const GateCase& c = GetParam();
    EcuRig rig(c.deviceType, c.loader);
    rig.Start();
    ASSERT_TRUE(rig.WaitPresent());
    if (c.ready) {
        ASSERT_TRUE(rig.WaitStatusPasses(3));
        EXPECT_GE(rig.ReadsOf(2), 1u) << "parameters read on the first pass";
    } else {
        // Silence can't be awaited, so the test gives the identify traffic five rounds in which a
        // wrongly opened gate would show itself, then demands an empty request log.
        ASSERT_TRUE(rig.LetIdentifyRun(5));
        EXPECT_TRUE(rig.ctl.EcuRequests().empty());
    }
    EXPECT_EQ(rig.ecu->IsReady(), c.ready);
    EXPECT_EQ(rig.ecu->IsOnline(), c.online);
}

INSTANTIATE_TEST_SUITE_P(Devices, GateTest,
                         ::testing::Values(GateCase{"ecu", 2, false, true, true},
                                           GateCase{"ecu_loader", 2, true, false, true},
                                           GateCase{"other_type", 5, false, false, false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Gate, TwoConnectsThenOneDisconnectKeepPolling) {
    EcuRig rig;
    rig.Start();
    ASSERT_TRUE(rig.WaitStatusPasses(2));
    // The event goes straight to the client and the controller stays reachable, so any silence
    // that follows comes from the gate and not from a dead link.
    CDeviceECU::OnBusEvent(1, 1, rig.ecu.get()); // a second connect: two tokens
    CDeviceECU::OnBusEvent(1, 0, rig.ecu.get()); // one disconnect: one left
    EXPECT_TRUE(rig.WaitStatusPasses(3)) << "still open";
    CDeviceECU::OnBusEvent(1, 0, rig.ecu.get()); // closed now
    // A pass already under way when the gate closes may still send requests. One identify round
    // lets it drain before the count is taken; otherwise its tail would look like traffic through
    // a closed gate.
    ASSERT_TRUE(rig.LetIdentifyRun(1));
    const size_t frozen = rig.ctl.EcuRequests().size();
    ASSERT_TRUE(rig.LetIdentifyRun(5));
    EXPECT_EQ(rig.ctl.EcuRequests().size(), frozen);
    // A further loss with the gate already closed must not hang the bus thread.
    CDeviceECU::OnBusEvent(1, 0, rig.ecu.get());
    // Also proves that the surplus loss leaves no debt. If it had taken the count from 0 to -1,
    // this single connect would only bring it back to 0 and the wait below would time out.
    CDeviceECU::OnBusEvent(1, 1, rig.ecu.get());
    EXPECT_TRUE(rig.WaitStatusPasses(2)) << "the next connect opens the gate again";
}

TEST(Gate, UpgradeEventsPauseTrafficWithoutRereadingParameters) {
    EcuRig rig;
    rig.Start();
    ASSERT_TRUE(rig.WaitStatusPasses(2));
    CDeviceECU::OnBusEvent(1, 1, rig.ecu.get()); // two tokens: the pause must take both
    // The extra connect may have asked for a parameter read. It has to finish before the pause, or
    // it would run after the resume and break the equality check at the end.
    ASSERT_TRUE(CFakeController::WaitFor([&] { return !rig.ecu->IsParameterReadPending(); }));
    CDeviceECU::OnBusEvent(3, 0, rig.ecu.get());
    ASSERT_TRUE(rig.LetIdentifyRun(1));
    const size_t frozen = rig.ctl.EcuRequests().size();
    ASSERT_TRUE(rig.LetIdentifyRun(5));
    EXPECT_EQ(rig.ctl.EcuRequests().size(), frozen) << "no traffic during the upgrade";
    // Taken while traffic is frozen, so no read can slip in between this count and the event that
    // resumes polling.
    const size_t paramReads = rig.ReadsOf(2);
    CDeviceECU::OnBusEvent(4, 1, rig.ecu.get());
    ASSERT_TRUE(rig.WaitStatusPasses(3));
    EXPECT_EQ(rig.ReadsOf(2), paramReads) << "resuming is not a connect";
}

// The upgrade reports the loader's own connects (entering and leaving it) before it ends; the
// client still waits for the end before it talks to the new firmware, and then re-reads.
TEST(Gate, ConnectsDuringTheUpgradeWaitForItsEnd) {
    EcuRig rig;
    rig.Start();
    ASSERT_TRUE(rig.WaitStatusPasses(2));
    ASSERT_TRUE(CFakeController::WaitFor([&] { return !rig.ecu->IsParameterReadPending(); }));
    // From here the order is 3, 1, 1, 4. The two connects arrive inside the upgrade, so they must
    // be remembered but may not open the gate until event 4.
    CDeviceECU::OnBusEvent(3, 0, rig.ecu.get());
    CDeviceECU::OnBusEvent(1, 1, rig.ecu.get()); // loader entered
    CDeviceECU::OnBusEvent(1, 1, rig.ecu.get()); // loader left
    ASSERT_TRUE(rig.LetIdentifyRun(1));
    const size_t frozen = rig.ctl.EcuRequests().size();
    ASSERT_TRUE(rig.LetIdentifyRun(5));
    EXPECT_EQ(rig.ctl.EcuRequests().size(), frozen) << "no traffic before the upgrade has ended";
    const size_t paramReads = rig.ReadsOf(2);
    CDeviceECU::OnBusEvent(4, 1, rig.ecu.get());
    ASSERT_TRUE(rig.WaitStatusPasses(3));
    // The opposite of the plain pause and resume: there the count stays equal, here the connects
    // seen between events 3 and 4 make the resume count as a fresh connect.
    EXPECT_GT(rig.ReadsOf(2), paramReads) << "new firmware: parameters read again";
    // Both held-back connects count: one loss leaves the gate open.
    CDeviceECU::OnBusEvent(1, 0, rig.ecu.get());
    // If the connects had been dropped or merged into one token, the loss just sent would have
    // closed the gate and no further pass would come.
    EXPECT_TRUE(rig.WaitStatusPasses(2));
}

TEST(Gate, DeviceLostResetsStateAndClearsRecords) {
    EcuRig rig;
    // The speed sits in bytes 3 and 4, low byte first: 0x20 and 0x03 give 0x0320 = 800, and times
    // 10 that is the 8000 awaited below.
    rig.SetReply(1, {0, 0, 0, 0x20, 0x03}); // engine_rpm = 0x320 x 10
    rig.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.ecu->GetStatus().engine_rpm == 8000; }));
    {
        CDeviceECUTracker& t = rig.ecu->Tracker();
        // The tracker is used under its own mutex. The enclosing block releases it before the
        // controller goes offline, so the test doesn't hold the lock while the client handles the
        // loss.
        CMLockGuard g(t.Mutex());
        CDeviceECUTItem item;
        // The content is arbitrary. One record just has to exist, or the final count of 0 would
        // prove nothing.
        item.counter = 7;
        t.AddRecordCopy(item, false);
    }
    // Unlike the gate tests, which inject events, this loss travels through the bus itself, so the
    // order in which the sinks are called is exercised too.
    rig.ctl.SetOnline(false);
    // The main sink hears of the loss after the client's own sink has handled it.
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.CountEvents(1, 0) >= 1; }));
    EXPECT_EQ(rig.ecu->GetStatus().engine_rpm, 0u);
    // The reset value of this field is -60, not 0, so a reset that merely zeroed the status block
    // would fail here.
    EXPECT_EQ(rig.ecu->GetStatus().ecu_temp, -60);
    CDeviceECUTracker& t = rig.ecu->Tracker();
    CMLockGuard g(t.Mutex());
    EXPECT_EQ(t.Count(), 0);
}

// --- stopping -------------------------------------------------------------------------------------

TEST(Stop, JoinsWhileTheGateIsClosed) {
    EcuRig rig(5); // another device type: the gate never opens
    rig.Start();
    ASSERT_TRUE(rig.WaitPresent());
    // Stop() is deliberately not called first: destruction alone has to end the loops. A failure
    // shows as a hang, not as a failed expectation.
    rig.ecu.reset(); // must return: both loops wake from the closed gate
    SUCCEED();
}

TEST(Stop, JoinsWhileTheLogLoopWaits) {
    EcuRig rig;
    // Stored records but a log that never answers: the log loop sits in its waits.
    Bytes b(32, 0);
    // Makes record_space nonzero, which the test waits for before it enables the download, so the
    // log loop has something to fetch.
    b[2] = 4;
    rig.SetReply(4, b);
    rig.SetSilent(13);
    rig.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.ecu->GetStatus().record_space != 0; }));
    rig.ecu->SetLogDownloadEnabled(true);
    // A write to register 13 shows that the log loop has sent its request and is now facing a
    // silent register. Stopping earlier could miss the wait this test is about.
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.WritesTo(13).size() >= 1; }));
    rig.ecu->Stop();
    // Destruction follows an explicit Stop(), so the client must also cope with being shut down a
    // second time.
    rig.ecu.reset();
    SUCCEED();
}

// --- bounded page passes -----------------------------------------------------------------------------

TEST(Paged, PassesStopAfterSixteenPageReads) {
    EcuRig rig;
    // Page 1 of 3, forever: neither set ever completes.
    rig.SetReply(2, {0x0B});
    rig.SetReply(1, {0x0B});
    rig.Start();
    // Past the passes that try the parameter set again.
    const size_t passes = rig.StatusRequests() + CDeviceECU::kParamSetReads + 3;
    // The longer limit is needed because each of these passes costs 16 page reads before the next
    // status request appears.
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.StatusRequests() >= passes; }, 60000));
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.ecu->IsPagedFormat(); }));
    // Between two status requests: exactly 16 page reads of register 1.
    std::vector<CFakeController::SRequest> log = rig.ctl.EcuRequests();
    std::vector<int> perPass;
    // -1 means no status request has been seen yet, so page reads logged before the first one
    // aren't credited to a pass.
    int reads = -1;
    // Counted over the whole log, not per pass, because the limit being checked is the total: 16
    // page reads for each of the kParamSetReads tries.
    int paramReads = -1;
    for (auto& r : log) {
        // A two-byte write starting with 0xFF is the status request, which closes the previous
        // pass and opens a new one. The last pass is not stored, as it may be unfinished: request,
        // 16 reads, request, 5 reads yields just {16}.
        if (r.write && r.reg == 1 && r.data.size() == 2 && r.data[0] == 0xFF) {
            if (reads >= 0)
                perPass.push_back(reads);
            reads = 0;
        } else if (!r.write && r.reg == 1 && reads >= 0) {
            ++reads;
        } else if (!r.write && r.reg == 2) {
            paramReads = paramReads < 0 ? 1 : paramReads + 1;
        }
    }
    // Without this guard an empty list would let the loop below pass without checking anything.
    ASSERT_GE(perPass.size(), 2u);
    for (int n : perPass)
        EXPECT_EQ(n, 16);
    // Each whole read is bounded, and so are the reads of a set that never completes.
    EXPECT_EQ(paramReads, 16 * CDeviceECU::kParamSetReads) << "the parameter reads are bounded too";
}

// --- engine control frames ---------------------------------------------------------------------------

TEST(Control, RepeatsWhileEnabledThenExactlyTenNeutralFrames) {
    EcuRig rig;
    // The top bit of the second byte is what turns control on here; the test for unavailable
    // control sends the same reply with 0x00 in its place.
    rig.SetReply(2, {3, 0x80}); // flat version 3, control available
    rig.Start();
    // Control must be known to be available before it is enabled, since frames are suppressed
    // without it.
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.ecu->GetParams().control_available != 0; }));
    // Register 1 also receives the two-byte status requests, so frames are picked by length and
    // first byte. Each call rescans the full write history, so the counts only grow.
    auto controlFrames = [&] {
        std::vector<Bytes> out;
        for (auto& w : rig.WritesTo(1))
            if (w.size() == 4 && (w[0] == 3 || w[0] == 4))
                out.push_back(w);
        return out;
    };
    rig.ecu->EnableControl(1);
    rig.ecu->SetControlCommand(3);
    rig.ecu->SetControlValue(0x1234);
    // More than 100 passes would be slow; the count must simply keep going past ten.
    ASSERT_TRUE(CFakeController::WaitFor([&] { return controlFrames().size() >= 15; }, 20000));
    EXPECT_EQ(rig.ecu->GetControl().control_repeat, 100) << "above ten the count stays";
    // Only the newest frame is compared, because the loop may send frames between the three setter
    // calls above. Command 3 follows the lead byte, then 0x1234 with its low byte first: 0x34,
    // 0x12.
    EXPECT_EQ(controlFrames().back(), (Bytes{4, 3, 0x34, 0x12}));
    rig.ecu->DisableControl();
    // Compares whole frames, so the active frames sent earlier, which carry command 3 and a value,
    // aren't counted as neutral.
    auto neutral = [&] {
        size_t n = 0;
        for (auto& f : controlFrames())
            n += f == Bytes{3, 0, 0, 0};
        return n;
    };
    ASSERT_TRUE(CFakeController::WaitFor([&] { return neutral() >= 10; }, 20000));
    // Reaching ten is only half the check. Four more passes give an eleventh neutral frame the
    // chance to appear before the exact count is tested.
    ASSERT_TRUE(rig.WaitStatusPasses(4));
    EXPECT_EQ(neutral(), 10u);
    EXPECT_EQ(rig.ecu->GetControl().control_repeat, 0);
}

TEST(Control, NotAvailableSuppressesEveryFrame) {
    EcuRig rig;
    rig.SetReply(2, {3, 0x00});
    rig.Start();
    ASSERT_TRUE(rig.WaitStatusPasses(2));
    rig.ecu->EnableControl(0);
    // Enabling is accepted as a call but must have no effect on the wire, so five passes go by
    // before the writes are searched.
    ASSERT_TRUE(rig.WaitStatusPasses(5));
    for (auto& w : rig.WritesTo(1))
        EXPECT_FALSE(w.size() == 4 && (w[0] == 3 || w[0] == 4));
}

// --- command bytes -------------------------------------------------------------------------------------

struct CommandCase {
    const char* name;
    bool paged;
    // Takes effect only with paged set, since the flag is delivered inside the scripted parameter
    // pages.
    bool lengthPrefixed;
    std::function<bool(CDeviceECU&)> run; // false when the call reported failure
    // Expected return of run. Cases that call a method without a usable result return true
    // themselves, so for those only the bytes are tested.
    bool result;
    uint8_t reg;
    Bytes bytes; // empty: nothing may be written to reg
};

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, WritesTheExactFrame) {
    const CommandCase& c = GetParam();
    EcuRig rig;
    if (c.paged) {
        // A two-page parameter set; page 2 carries the length-prefix flag when asked for.
        SECUParams p;
        p.length_prefixed_frames = c.lengthPrefixed ? 1 : 0;
        // Even reads get page 1 and odd reads page 2, so consecutive reads complete the set. The
        // parameters are captured by value because the reply function outlives this block.
        rig.SetReplyFn(2, [p](int n) {
            Bytes b(32, 0);
            CECUParamCodec::EncodePage(n % 2 == 0 ? 1 : 2, 2, p, b.data());
            return b;
        });
        rig.SetReply(1, {0x08}); // one status page of one
    }
    rig.Start();
    ASSERT_TRUE(rig.WaitStatusPasses(2));
    // The frame layout depends on the format and the length-prefix flag, both learned from the
    // parameters. A command sent before the read is done could use the wrong layout.
    ASSERT_TRUE(CFakeController::WaitFor([&] { return !rig.ecu->IsParameterReadPending(); }));
    ASSERT_EQ(rig.ecu->IsPagedFormat(), c.paged);
    ASSERT_EQ(rig.ecu->GetParams().length_prefixed_frames != 0, c.lengthPrefixed);
    // Marks where this register's history stands, so that writes from start-up can't be mistaken
    // for the command's frame.
    const size_t before = rig.WritesTo(c.reg).size();
    EXPECT_EQ(c.run(*rig.ecu), c.result);
    std::vector<Bytes> after = rig.WritesTo(c.reg);
    std::vector<Bytes> added(after.begin() + static_cast<long>(before), after.end());
    // The status loop writes to register 1 itself; look for the frame among the new writes.
    if (c.bytes.empty()) {
        // For a refused command the status request on register 1 is the one write tolerated; on
        // another register, such as 11, any new write fails.
        for (auto& w : added)
            EXPECT_TRUE(c.reg == 1 && w == Bytes({0xFF, 0x29})) << "unexpected write";
    } else {
        // Searches instead of comparing the whole list, because a status request may land before
        // or after the command's frame.
        EXPECT_NE(std::find(added.begin(), added.end(), c.bytes), added.end());
    }
}

// Multi-byte values go out low byte first. In output_ex, 5000 = 0x1388 becomes 0x88, 0x13; 1000 =
// 0x03E8 becomes 0xE8, 0x03; 3 becomes 3, 0; and 0x0102 becomes 0x02, 0x01.
INSTANTIATE_TEST_SUITE_P(
    Frames, CommandTest,
    ::testing::Values(CommandCase{"output",
                                  false,
                                  false,
                                  [](CDeviceECU& e) { return e.SendOutputCommand(11, 0x1234); },
                                  true,
                                  1,
                                  {2, 11, 0x34, 0x12}},
                      CommandCase{
                          "output_ex",
                          false,
                          false,
                          [](CDeviceECU& e) { return e.SendOutputCommandEx(11, 5000, 1000, 3, 0x0102); },
                          true,
                          1,
                          {2, 11, 0x88, 0x13, 0xE8, 0x03, 3, 0, 0x02, 0x01}},
                      CommandCase{"calibrate_flat",
                                  false,
                                  false,
                                  [](CDeviceECU& e) {
                                      e.CalibrateTemperature(25);
                                      return true;
                                  },
                                  true,
                                  2,
                                  {0xFF, 0x09, 0x37, 0xC8, 0xF4, 0x01, 25}},
                      CommandCase{"calibration_start_flat",
                                  false,
                                  false,
                                  [](CDeviceECU& e) {
                                      // Sends just the first four bytes of the flat calibration
                                      // frame, without the temperature and the two bytes before
                                      // it.
                                      e.StartCalibration();
                                      return true;
                                  },
                                  true,
                                  2,
                                  {0xFF, 0x09, 0x37, 0xC8}},
                      CommandCase{"calibrate_paged",
                                  true,
                                  false,
                                  [](CDeviceECU& e) {
                                      e.CalibrateTemperature(30);
                                      return true;
                                  },
                                  true,
                                  2,
                                  {0xAA, 0x55, 0xD4, 0x37, 30}},
                      CommandCase{"calibrate_length_prefixed",
                                  true,
                                  true,
                                  [](CDeviceECU& e) {
                                      // Same payload as the paged case, 0xD4, 0x37 and the
                                      // temperature, but the second header byte changes from 0x55
                                      // to 0x66 and 0x04 is inserted ahead of the payload.
                                      e.CalibrateTemperature(30);
                                      return true;
                                  },
                                  true,
                                  2,
                                  {0xAA, 0x66, 0x04, 0xD4, 0x37, 30}},
                      CommandCase{"display_key",
                                  false,
                                  false,
                                  [](CDeviceECU& e) { return e.SendDisplayKey(0x31); },
                                  true,
                                  10,
                                  {0x31}},
                      CommandCase{"receiver_data_flat",
                                  false,
                                  false,
                                  [](CDeviceECU& e) {
                                      const uint8_t d[3] = {1, 2, 3};
                                      return e.WriteReceiverData(d, 3);
                                  },
                                  true,
                                  11,
                                  {1, 2, 3}},
                      CommandCase{"receiver_data_paged_refused",
                                  true,
                                  false,
                                  [](CDeviceECU& e) {
                                      // The same three bytes that the flat format accepts. With
                                      // the paged format the call must return false and leave
                                      // register 11 untouched.
                                      const uint8_t d[3] = {1, 2, 3};
                                      return e.WriteReceiverData(d, 3);
                                  },
                                  false,
                                  11,
                                  {}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Commands, OutputCommandMarksParametersForReading) {
    EcuRig rig;
    rig.Start();
    ASSERT_TRUE(rig.WaitStatusPasses(2));
    // The start-up read has to be over first, or its remaining reads would satisfy the final check
    // without the command having caused anything.
    ASSERT_TRUE(CFakeController::WaitFor([&] { return !rig.ecu->IsParameterReadPending(); }));
    const size_t reads = rig.ReadsOf(2);
    ASSERT_TRUE(rig.ecu->SendOutputCommand(8, 1));
    EXPECT_TRUE(CFakeController::WaitFor([&] { return rig.ReadsOf(2) > reads; }));
}

TEST(Commit, FlatCommitStopsAtTheFirstFailedWrite) {
    EcuRig rig;
    rig.SetWriteFn(2, [](const uint8_t*, int) { return false; }); // register 2 never acknowledges
    rig.Start();
    ASSERT_TRUE(rig.WaitStatusPasses(2));
    ASSERT_TRUE(CFakeController::WaitFor([&] { return !rig.ecu->IsParameterReadPending(); }));
    ASSERT_TRUE(rig.ecu->SetParameterFromText(15, "900", 0));
    const size_t reads = rig.ReadsOf(2);
    EXPECT_FALSE(rig.ecu->CommitParameters());
    // The total covers everything since start, so it also shows that changing the parameter from
    // text wrote nothing to register 2 before the commit.
    EXPECT_EQ(rig.WritesTo(2).size(), 1u) << "no second attempt after the failure";
    EXPECT_TRUE(rig.WritesTo(3).empty()) << "image 2 is not written";
    EXPECT_FALSE(rig.ecu->IsParameterReadPending()) << "nothing is re-read";
    EXPECT_EQ(rig.ReadsOf(2), reads);
}

// --- self-test ---------------------------------------------------------------------------------------

TEST(SelfTest, FreshSequenceByteSucceedsStaleOneFailsAfterThreeAttempts) {
    struct Case {
        bool advance; // the controller advances its sequence byte after the request
        bool result;
        // Checked only for the stale case: three attempts of 1 + 5 reads make 18. The 0 in the
        // fresh case is a filler that is not compared.
        size_t reads;
    };
    for (const Case c : {Case{true, true, 0}, Case{false, false, 3 * (1 + 5)}}) {
        EcuRig rig;
        // Set by the write hook and read by the reply function, which may run outside the test's
        // thread, hence atomic.
        std::atomic<bool> requested{false};
        rig.ctl.OnWrite([&](uint8_t reg, const uint8_t*, int) {
            if (reg == 8)
                requested = true;
            return true;
        });
        rig.SetReplyFn(8, [&](int) {
            Bytes b(32, 0);
            b[0] = 5;
            // The sequence byte reads 4 until the request arrives. It then turns to 9 in the fresh
            // case and stays 4 in the stale one, where the answer can't be told from an old
            // result.
            b[1] = (c.advance && requested) ? 9 : 4;
            b[2] = 0xAB;
            return b;
        });
        rig.Start();
        ASSERT_TRUE(rig.WaitStatusPasses(1));
        uint8_t result[28] = {};
        EXPECT_EQ(rig.ecu->RunSelfTest(5, result), c.result);
        // Holds for both cases: the caller's buffer is filled even when the call returns false, so
        // the return value alone tells whether the data is fresh.
        EXPECT_EQ(result[2], 0xAB);
        if (!c.advance) {
            EXPECT_EQ(rig.ReadsOf(8), c.reads);
        }
        EXPECT_EQ(rig.WritesTo(8).front(), Bytes{5});
    }
}

// --- display and receiver data -----------------------------------------------------------------------

TEST(Display, DegreeMarkAtTheEndOfLineOneAndLineTwoFromByteSixteen) {
    EcuRig rig;
    Bytes b(32, 0);
    const char* l1 = "EGT 650        ";
    // Copies exactly the 15 characters and not the terminator, which leaves byte 15, the last of
    // the 16-byte line, free for the mark.
    std::copy(l1, l1 + 15, b.begin());
    b[15] = 0xFE; // last byte of line 1: the degree sign, swallowing nothing of line 2
    b[16] = 'R';
    b[17] = 0xFE;
    b[18] = 'x'; // swallowed
    b[19] = 'C';
    rig.SetReply(10, b);
    rig.Start();
    rig.ecu->SetDisplayPolling(true);
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.CountEvents(307) >= 1; }));
    std::wstring a, c;
    rig.ecu->GetDisplayText(a, c);
    EXPECT_EQ(a, std::wstring(L"EGT 650        ") + L"\u2103");
    // 0xFE turns into U+2103 and consumes the byte after it, so R, 0xFE, x, C reads as R, the
    // sign, C. The zeros that follow add nothing to the text.
    EXPECT_EQ(c, std::wstring(L"R") + L"\u2103" + L"C");
}

TEST(Receiver, PendingByteStopsThePolling) {
    EcuRig rig;
    rig.SetReply(11, {0x00, 0x42, 0x43});
    rig.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.CountEvents(306) >= 1; }));
    ASSERT_TRUE(rig.WaitStatusPasses(4));
    // Exactly one read although further passes went by: once a byte is pending, polling would risk
    // replacing it before it is fetched.
    EXPECT_EQ(rig.ReadsOf(11), 1u);
    uint8_t data[32];
    rig.ecu->GetReceiverData(data);
    EXPECT_EQ(data[1], 0x42);
}

// --- consistency ---------------------------------------------------------------------------------------

// Hazard: a reader copying the status block while the status thread publishes a pass. Each pass
// publishes rpm and temperature from the same counter; a torn copy would mix two passes.
TEST(Consistency, StatusCopiesAreNeverTorn) {
    EcuRig rig;
    rig.SetReplyFn(1, [](int n) {
        Bytes b(32, 0);
        // Runs from 100 to 1099, so it is never zero and needs both bytes. A value of 300 = 0x012C
        // is sent as 0x2C, 0x01 in both fields and must come back as speed 3000 and temperature
        // 300.
        const uint16_t v = static_cast<uint16_t>(100 + n % 1000);
        b[3] = static_cast<uint8_t>(v & 0xFF); // engine_rpm / 10
        b[4] = static_cast<uint8_t>(v >> 8);
        b[5] = static_cast<uint8_t>(v & 0xFF); // temperature
        b[6] = static_cast<uint8_t>(v >> 8);
        return b;
    });
    rig.Start();
    // Before the first pass is published the block holds its initial values, for which the
    // relation between the two fields need not hold.
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.ecu->GetStatus().engine_rpm != 0; }));
    const size_t target = rig.StatusRequests() + 10;
    // Copies without pausing, so that many copies fall close to the moments of publishing during
    // the ten passes.
    while (rig.StatusRequests() < target) {
        const SECUStatus s = rig.ecu->GetStatus();
        // A copy mixing two passes breaks the ratio: speed from 300 with temperature from 301
        // gives 3000 against 3010. ASSERT ends the loop at the first torn copy.
        ASSERT_EQ(s.engine_rpm, static_cast<uint32_t>(s.temperature) * 10u);
    }
}

// --- whole parameter sets and whole status passes ----------------------------------------------------

// A paged controller serving its three pages in turn, each round with values of its own (22 on
// page 1, 33 on page 2, 74 on page 3 carry the round); the answers to the reads named are
// lost (the controller has served them: the next read gets the next page).
class CRoundsController {
  public:
    explicit CRoundsController(std::vector<int> lost) : m_lost(std::move(lost)) {}
    Bytes Read() {
        std::lock_guard<std::mutex> g(m_lock);
        const int n = m_reads++;
        const int round = n / 3;
        SECUParams p;
        p.value[22] = 100.0 * (50 + round % 16);
        p.value[33] = 10.0 * (round % 16);
        p.value[74] = 10 + round % 16;
        Bytes b(32, 0);
        CECUParamCodec::EncodePage(uint8_t(n % 3 + 1), 3, p, b.data());
        if (std::find(m_lost.begin(), m_lost.end(), n) != m_lost.end())
            return {};
        return b;
    }

  private:
    std::mutex m_lock;
    std::vector<int> m_lost;
    int m_reads = 0;
};

TEST(ParameterSet, ComesWholeFromOneRoundOfPagesAndWithItsEngineName) {
    const struct {
        const char* name;
        std::vector<int> lost; // page reads whose answers are lost
        bool nameLostOnce;
        int round; // the round the set must come from
    } cases[] = {
        {"nothing lost", {}, false, 0},
        {"page 2 of the first round", {1}, false, 1},
        {"page 2, then page 3 of the next round", {1, 5}, false, 2},
        {"the engine name of the first read", {}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EcuRig rig;
        auto pages = std::make_shared<CRoundsController>(c.lost);
        rig.SetReadFn(2, [pages](int) { return pages->Read(); });
        auto nameReads = std::make_shared<std::atomic<int>>(0);
        const bool lostOnce = c.nameLostOnce;
        rig.SetReadFn(14, [nameReads, lostOnce](int) {
            if (lostOnce && (*nameReads)++ < 1) // the first read; the socket link sends once
                return Bytes{};
            Bytes b(32, 0);
            b[0] = 1;
            b[1] = 'J';
            b[2] = 'V';
            return b;
        });
        rig.Start();
        ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.CountEvents(302) >= 1; }, 30000));
        const SECUParams p = rig.ecu->GetParams();
        EXPECT_EQ(p.value[22], 100.0 * (50 + c.round));
        EXPECT_EQ(p.value[33], 10.0 * c.round) << "pages of two rounds";
        EXPECT_EQ(p.value[74], 10.0 + c.round) << "pages of two rounds";
        EXPECT_EQ(rig.ecu->GetEngineName(), "JV");
    }
}

// A pass whose thrust read is lost is skipped: counted, no pass-end event, and the pass-end
// copy holds the blocks of the last whole pass. A controller that never answers an optional
// block (register 11 here, after ten passes) still has whole passes.
TEST(StatusPass, WithAStepLostIsSkippedAndNeverEndsAsWhole) {
    EcuRig rig;
    rig.SetReply(11, {0x00}); // receiver data answered once, then nothing pending
    auto thrustReads = std::make_shared<std::atomic<int>>(0);
    rig.SetReadFn(5, [thrustReads](int) {
        // Every third pass loses its thrust read.
        if ((*thrustReads)++ % 3 == 2)
            return Bytes{};
        return Bytes(32, 0);
    });
    rig.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.ecu->SkippedPasses() >= 2; }, 30000));
    ASSERT_TRUE(rig.WaitStatusPasses(2));
    const size_t done = rig.CountEvents(CDeviceECU::kEventPassDone);
    const size_t skipped = rig.CountEvents(CDeviceECU::kEventPassDone, CDeviceECU::kPassAnswersLost);
    EXPECT_GE(skipped, 2u);
    EXPECT_EQ(rig.CountEvents(CDeviceECU::kEventPassEnd), rig.CountEvents(CDeviceECU::kEventPassDone, 0));
    EXPECT_GE(done - skipped, 1u) << "whole passes still end";
    EXPECT_EQ(rig.ecu->GetLastPass().number, rig.CountEvents(CDeviceECU::kEventPassEnd));
}

TEST(StatusPass, AnOptionalBlockNeverAnsweredStopsCountingAfterTenPasses) {
    EcuRig rig; // registers 5 and 11 never answer
    rig.SetSilent(5);
    rig.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return rig.CountEvents(CDeviceECU::kEventPassEnd) >= 2; }, 60000));
    EXPECT_LE(rig.ecu->SkippedPasses(), 11u) << "the passes before the first parameter read and the ten probes";
}

} // namespace
