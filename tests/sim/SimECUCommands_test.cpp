/*
 * Exercises the controller's registers byte by byte: output commands, self-test, display terminal,
 * receiver simulator, malformed traffic and use from several threads. Replies are checked either
 * raw or through the client's own codecs, so the simulated layout and the real decoder must agree.
 * In the single-threaded tests a write takes effect at once and is then read back through status,
 * parameters or a snapshot. The threaded tests instead let real time drive the model, and check
 * that the engine still makes progress.
 */
#include <gtest/gtest.h>

#include <string>

#include <atomic>
#include <random>
#include <thread>

#include "SimECUTestUtil.h"
#include "ecu/ECUParamCodec.h"
#include "ecu/ECUStatusCodec.h"

namespace {

// Flat controllers give the whole status in two images, registers 1 and 4. Paged ones need the
// request 0xFF, 0x29 and then three reads of register 1, which together fill the same two
// structures.
SECUStatus ClientStatus(CSimECU& ecu) {
    SECUStatus s;
    SECUStatusSignals sig;
    if (ecu.Options().flat) {
        const auto a = Read(ecu, 1), b = Read(ecu, 4);
        CECUStatusCodec::DecodeFlat(a.data(), b.data(), false, s, sig);
        return s;
    }
    Write(ecu, 1, {0xFF, 0x29});
    for (int i = 0; i < 3; ++i) {
        const auto page = Read(ecu, 1);
        // Bits 3 to 5 of the first byte hold the page number, so 0x10 is page 2, and the payload
        // starts at the next byte.
        CECUStatusCodec::DecodePage((page[0] >> 3) & 7, page.data() + 1, s, sig);
    }
    return s;
}

class RcLearning : public ::testing::TestWithParam<bool> {};

TEST_P(RcLearning, LocksTheThrottleAndStoresTheLearnedPulses) {
    SSimECUOptions o;
    o.flat = GetParam();
    CSimECU ecu(o);
    ASSERT_TRUE(Write(ecu, 1, {2, 2, 0, 0})); // start learning
    EXPECT_EQ(ClientStatus(ecu).throttle_lock, 1);
    // The channel picks which end of the stick is stored: 4 the minimum, 5 idle, 6 the maximum.
    const struct {
        uint8_t channel;
        uint16_t pulse;
    } steps[] = {{4, 1080}, {5, 1150}, {6, 1940}};
    for (const auto& s : steps) {
        // The pulse must be in place before the command, because the command stores whatever the
        // stick reads at that moment.
        ecu.SetStick(s.pulse, 1500);
        ASSERT_TRUE(Write(ecu, 1, {2, s.channel, 0, 0}));
    }
    ASSERT_TRUE(Write(ecu, 1, {2, 3, 0, 0})); // stop learning
    EXPECT_EQ(ClientStatus(ecu).throttle_lock, 0);
    const SSimECUSnapshot snap = ecu.Snapshot();
    EXPECT_EQ(snap.learned_min, 1080);
    EXPECT_EQ(snap.learned_idle, 1150);
    EXPECT_EQ(snap.learned_max, 1940);
    // The learned pulses are parameters 1..3 (max, min, idle) of the client's set.
    SECUParams p;
    // The flat branch needs only image 1, which holds parameters 1 to 3.
    if (o.flat) {
        CECUParamCodec::DecodeFlatImage1(Read(ecu, 2).data(), p);
    } else {
        for (int i = 0; i < 3; ++i) {
            const auto page = Read(ecu, 2);
            CECUParamCodec::DecodePage((page[0] >> 3) & 7, page.data() + 1, p);
        }
    }
    EXPECT_EQ(p.value[1], 1940);
    EXPECT_EQ(p.value[2], 1080);
    EXPECT_EQ(p.value[3], 1150);
    // Start, three learned positions and stop make five commands, so index 1 is the first
    // position.
    ASSERT_EQ(snap.output_commands.size(), 5u);
    EXPECT_EQ(snap.output_commands[1].channel, 4);
}

INSTANTIATE_TEST_SUITE_P(Generations, RcLearning, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Flat" : "Paged"); });

TEST(OutputCommands, SimulatorAndGeneratorSwitches) {
    SSimECUOptions o;
    o.generator = true;
    CSimECU ecu(o);
    // The simulator has separate channels for on (128) and off (129), while the generator output
    // uses channel 17 with a value of 1 or 0.
    ASSERT_TRUE(Write(ecu, 1, {2, 128, 0, 0}));
    ASSERT_TRUE(Write(ecu, 1, {2, 17, 1, 0}));
    SECUStatus s = ClientStatus(ecu);
    EXPECT_EQ(s.simulator_on, 1);
    EXPECT_EQ(s.dcdc_output_on, 1);
    ASSERT_TRUE(Write(ecu, 1, {2, 129, 0, 0}));
    ASSERT_TRUE(Write(ecu, 1, {2, 17, 0, 0}));
    s = ClientStatus(ecu);
    EXPECT_EQ(s.simulator_on, 0);
    EXPECT_EQ(s.dcdc_output_on, 0);

    SSimECUOptions closed;
    closed.simulator_allowed = false;
    CSimECU refusing(closed);
    // Only the status is checked, as the refusal shows there whatever the write returns.
    Write(refusing, 1, {2, 128, 0, 0});
    EXPECT_EQ(ClientStatus(refusing).simulator_on, 0);
}

TEST(OutputCommands, InjectedFaultsShowInTheStatus) {
    CSimECU ecu;
    ecu.SetError(13);
    ecu.SetFault(ESimFault::Overload, true);
    ecu.SetFault(ESimFault::TcuOffline, true);
    SECUStatus s = ClientStatus(ecu);
    EXPECT_EQ(s.error_code, 13);
    EXPECT_EQ(s.overload, 1);
    // An offline unit still counts as present; just its online flag drops.
    EXPECT_EQ(s.tcu_present, 1);
    EXPECT_EQ(s.tcu_online, 0);
    ecu.SetError(0);
    ecu.SetFault(ESimFault::Overload, false);
    s = ClientStatus(ecu);
    EXPECT_EQ(s.error_code, 0);
    EXPECT_EQ(s.overload, 0);
}

// The client's self-test: a result counts when it echoes the test and a new sequence byte.
TEST(SelfTest, EchoesTheTestWithAFreshSequenceAndAPhaseMatrix) {
    CSimECU ecu;
    // The sequence byte before any test is the baseline, so the first result must already differ
    // from it.
    uint8_t previous = Read(ecu, 8)[1];
    // Test 2 runs twice, so its number alone could not tell a new result from the old one; the
    // sequence byte has to.
    for (uint8_t n : {1, 2, 3, 2}) {
        ASSERT_TRUE(Write(ecu, 8, {n}));
        const auto r = Read(ecu, 8);
        ASSERT_EQ(r.size(), 32u);
        EXPECT_EQ(r[0], n);
        EXPECT_NE(r[1], 0);
        EXPECT_NE(r[1], previous);
        previous = r[1];
        // Healthy phases agree with each other within the tolerances of each quantity.
        const int tolerance[3] = {8, 17, 5};
        for (int k = 0; k < 3; ++k) {
            int m[3];
            for (int p = 0; p < 3; ++p) {
                // Results are 16-bit words, low byte first. Phases start at word 2 and lie four
                // words apart: phase 1, quantity 2 is word 2 + 4 + 2 = 8, in bytes 16 and 17.
                const int w = 2 + 4 * p + k;
                m[p] = r[2 * w] | (r[2 * w + 1] << 8);
                EXPECT_GT(m[p], 0);
            }
            // Phases 1 and 2 are each compared with phase 0. The bound is exclusive, so a
            // tolerance of 8 permits a difference of 7.
            EXPECT_LT(std::abs(m[0] - m[1]), tolerance[k]);
            EXPECT_LT(std::abs(m[0] - m[2]), tolerance[k]);
        }
    }
    EXPECT_FALSE(Write(ecu, 8, {1, 2})) << "the test number is a single byte";
}

TEST(DisplayTerminal, ShowsTwoLinesWithTheDegreeSignAndFollowsItsKeys) {
    CSimECU ecu;
    auto r = Read(ecu, 10);
    ASSERT_EQ(r.size(), 32u);
    // The reply is two lines of 16 characters with no terminator, so the strings are built from
    // fixed ranges.
    const std::string line1(r.begin(), r.begin() + 16), line2(r.begin() + 16, r.end());
    EXPECT_EQ(line1.rfind("EGT ", 0), 0u);
    const size_t deg = line1.find(static_cast<char>(0xFE));
    ASSERT_NE(deg, std::string::npos);
    EXPECT_EQ(line1[deg + 1], 'C');
    EXPECT_EQ(line2.rfind("RPM ", 0), 0u);
    ASSERT_TRUE(Write(ecu, 10, {1}));
    r = Read(ecu, 10);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 4), "Batt");
    // A zero changes no page but is still recorded, as the key list shows.
    ASSERT_TRUE(Write(ecu, 10, {0})); // no key
    EXPECT_EQ(ecu.Snapshot().display_keys, (std::vector<uint8_t>{1, 0}));

    ecu.SetDisplayText("0123456789ABCDE\xFE", "line two");
    r = Read(ecu, 10);
    EXPECT_EQ(r[15], 0xFE);
    EXPECT_EQ(r[16], 'l') << "line 2 starts at byte 16 whatever line 1 ends with";
}

TEST(ReceiverSimulator, ReportsItsTypeAndTelemetry) {
    CSimECU ecu;
    EXPECT_EQ(Read(ecu, 11)[0], 0) << "no receiver: the client stops polling";

    ecu.SetReceiverType(2);
    auto r = Read(ecu, 11);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[2], 0x83);
    EXPECT_EQ(r[5], 0x43);
    // The top bit is masked off and the temperature carries an offset of 100, so 20 degrees
    // travels as 120.
    EXPECT_EQ(((r[6] | (r[7] << 8)) & 0x7FFF) - 100, 20) << "exhaust at ambient";

    ecu.SetReceiverType(3);
    std::vector<int> kinds;
    for (int i = 0; i < 3; ++i)
        kinds.push_back(Read(ecu, 11)[1]);
    // For type 3 successive reads step through three kinds of telemetry, told apart by byte 1.
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3}));

    // With its simulator on, the controller takes the sticks from the simulator frames.
    Write(ecu, 1, {2, 128, 0, 0});
    // The stick bytes run from 0 to 100 and map to 1000 + 10 times the byte: 50 gives 1500 and 100
    // gives 2000.
    ASSERT_TRUE(Write(ecu, 11, {0x02, 50, 100}));
    const SECUStatus s = ClientStatus(ecu);
    EXPECT_EQ(s.rc_input1, 1500);
    EXPECT_EQ(s.rc_input2, 2000);
    ASSERT_TRUE(Write(ecu, 11, {0x01}));
    EXPECT_EQ(ecu.Snapshot().receiver_writes.size(), 2u);
}

// Whatever arrives, the controller answers or refuses; it never crashes or overruns.
TEST(BadInput, RandomExchangesAreAnsweredOrRefused) {
    for (bool flat : {false, true}) {
        SSimECUOptions o;
        o.flat = flat;
        o.preload = 20;
        CSimECU ecu(o);
        // Fixed seeds make a failing exchange repeat on the next run.
        std::mt19937 rng(flat ? 7 : 3);
        for (int i = 0; i < 6000; ++i) {
            const uint8_t reg = static_cast<uint8_t>(rng() % 18);
            const int len = static_cast<int>(rng() % 36);
            // The buffer is longer than the largest length drawn, 35, and its 0xCD filling reveals
            // a read that writes past the length it was given.
            std::vector<uint8_t> buf(40, 0xCD);
            if (rng() % 2) {
                for (int k = 0; k < len; ++k)
                    buf[k] = static_cast<uint8_t>(rng() % 4 == 0 ? 0xAA : rng());
                // Purely random bytes would rarely form a valid lead, so 0xAA is favoured above
                // and a second lead byte is planted here to reach the frame parsers.
                if (len >= 2 && rng() % 3 == 0)
                    buf[1] = rng() % 2 ? 0x55 : 0x66;
                ecu.OnWrite(reg, buf.data(), len);
            } else {
                const bool ok = ecu.OnRead(reg, buf.data(), len);
                // Reads of 1 to 32 bytes may succeed or fail by register; outside that range they
                // must fail.
                if (len < 1 || len > 32) {
                    EXPECT_FALSE(ok);
                }
                for (int k = std::max(len, 0); k < 40; ++k)
                    ASSERT_EQ(buf[k], 0xCD) << "reads stay within their length";
            }
            if (i % 500 == 0)
                ecu.Advance(100);
        }
        EXPECT_FALSE(ecu.OnWrite(1, nullptr, 4));
        EXPECT_FALSE(ecu.OnRead(1, nullptr, 32));
        for (uint8_t reg : {0, 6, 7, 9, 12, 15}) {
            uint8_t b[32];
            EXPECT_FALSE(ecu.OnRead(reg, b, 32)) << "register " << int(reg);
            EXPECT_FALSE(ecu.OnWrite(reg, b, 1)) << "register " << int(reg);
        }
        // An output command needs its full 16-bit value, so three bytes are refused.
        const uint8_t shortOutput[] = {2, 8, 0};
        EXPECT_FALSE(ecu.OnWrite(1, shortOutput, 3));
    }
}

// Hazard: the clock thread steps the model while transport threads and a test reader use it.
TEST(Threads, ClockThreadTransportsAndSnapshotsShareTheStateSafely) {
    SSimECUOptions o;
    o.time_scale = 20;
    o.preload = 50;
    CSimECU ecu(o, CSimECU::EClock::Thread);
    ASSERT_TRUE(ecu.Start());
    std::atomic<bool> go{true};
    std::thread poller([&] {
        while (go.load()) {
            Write(ecu, 1, {0xFF, 0x29});
            Read(ecu, 1);
            Read(ecu, 2);
            Read(ecu, 5, 6);
            Read(ecu, 13);
            std::this_thread::yield();
        }
    });
    std::thread commander([&] {
        Control(ecu, 3, 3, 500);
        while (go.load()) {
            // Repeating the run command must not disturb the start, or state 5 would never be
            // reached.
            Control(ecu, 3, 3, 500);
            Write(ecu, 2, {0xAA, 0x55, 17, 90});
            ecu.ChangeParameter(4, 1.5);
            std::this_thread::yield();
        }
    });
    bool running = false;
    for (int i = 0; i < 2000 && !running; ++i) {
        // No fatal assertion may return from here until both threads are joined: destroying a
        // joinable std::thread ends the process. The result is kept and checked afterwards.
        running = ecu.Snapshot().status.engine_state == 5;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    go = false;
    poller.join();
    commander.join();
    ecu.Stop();
    EXPECT_TRUE(running);
    // 50 records were preloaded, so more than that means the run added its own.
    EXPECT_GT(ecu.Snapshot().records.size(), 50u);
}

TEST(Threads, OnAccessClockAdvancesWithTheExchanges) {
    SSimECUOptions o;
    o.time_scale = 100;
    CSimECU ecu(o, CSimECU::EClock::OnAccess);
    Control(ecu, 3, 3, 0);
    bool left = false;
    for (int i = 0; i < 2000 && !left; ++i) {
        // Nothing calls Advance here; the exchange itself lets the model catch up with the real
        // time passed, multiplied by 100.
        Read(ecu, 1);
        left = ecu.Snapshot().status.engine_state != 16;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(left) << "pre-start ends once enough model time passed";
    EXPECT_FALSE(ecu.Start()) << "only the thread clock has a thread";
}

} // namespace
