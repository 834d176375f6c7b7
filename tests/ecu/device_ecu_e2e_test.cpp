// The ECU client end to end: the real bus and links against the virtual ECU, every scenario
// over each of the three links (TCP socket, pseudo-terminal serial line, fake USB dongle).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "bus/DeviceBase.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStatus.h"
#include "ecu/FlightLogFile.h"
#include "runtime/DelayMs.h"
#include "sim/SimECU.h"
#include "sim/VirtualECU.h"

namespace {

// Generous bound for every wait: the machines are shared and sanitizers are slow.
constexpr int kWaitMs = 60000;

// Polls pred every 5 ms and returns true as soon as it holds. The extra call after the loop
// catches a condition that became true during the last sleep. pred runs on the calling thread
// while the bus reports events, so it should read the rig's shared data through the locked
// getters.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = kWaitMs) {
    const uint64_t start = TickMs();
    while (TickMs() - start < static_cast<uint64_t>(timeoutMs)) {
        if (pred())
            return true;
        DelayMs(5);
    }
    return pred();
}

enum class ELink { Tcp, Pty, Dongle };

const char* LinkName(ELink l) {
    switch (l) {
    case ELink::Tcp:
        return "Tcp";
    case ELink::Pty:
        return "Pty";
    case ELink::Dongle:
        return "Dongle";
    }
    return "?";
}
// googletest finds this through argument-dependent lookup, so failures and test listings show Tcp,
// Pty or Dongle in place of a number.
void PrintTo(ELink l, std::ostream* os) { *os << LinkName(l); }

// One virtual ECU, reachable over one link only, and the bus and client connected through it.
// The main sink's events are recorded.
class CSimRig {
  public:
    CSimRig(ELink link, const SSimECUOptions& ecuOptions, CSimECU::EClock clock = CSimECU::EClock::Thread,
            uint32_t ptyByteRate = 0) {
        SVirtualECUOptions v;
        v.ptyByteRate = ptyByteRate;
        v.tcp = link == ELink::Tcp;
        v.tcpPort = 0;
        v.pty = link == ELink::Pty;
        v.hid = link == ELink::Dongle;
        v.ecuOptions = ecuOptions;
        v.ecuClock = clock;
        // A stable name for the serial line: an unplugged adapter comes back as a new pair.
        static std::atomic<int> rigs{0};
        if (link == ELink::Pty)
            v.ptyLinkPath = "/tmp/jv-ecu-e2e-" + std::to_string(getpid()) + "-" + std::to_string(rigs++);
        m_vecu = std::make_unique<CVirtualECU>(v);
        m_started = m_vecu->Start(&m_error);
        if (!m_started)
            return;
        SDeviceBaseOptions b = m_vecu->ClientBusOptions();
        b.uart.answerTimeoutMs = 500;
        b.socket.answerTimeoutMs = 500;
        bus = std::make_unique<CDeviceBase>(b);
        ecu = std::make_unique<CDeviceECU>();
        ecu->AttachBus(bus.get());
        bus->SetMainSink(&CSimRig::OnEvent, this);
    }
    ~CSimRig() {
        if (ecu)
            ecu->Stop();
        bus.reset();
        ecu.reset();
        if (m_vecu)
            m_vecu->Stop();
    }
    CSimRig(const CSimRig&) = delete;
    CSimRig& operator=(const CSimRig&) = delete;

    // Starts the bus and waits until the client has read the parameters.
    bool Connect() {
        if (!m_started)
            return false;
        bus->Start();
        // Being ready is not enough: a parameter event (302) and a status event (301) must also
        // have been recorded, so tests can count from a finished first round.
        return WaitFor([&] { return ecu->IsReady() && CountEvents(302) >= 1 && CountEvents(301) >= 1; });
    }
    const std::string& Error() const { return m_error; }
    CSimECU& Sim() { return *m_vecu->Ecu(); }
    CVirtualECU& Virtual() { return *m_vecu; }

    static int OnEvent(int code, int value, void* ctx) {
        auto* self = static_cast<CSimRig*>(ctx);
        // The client's own sink has run by now: what a loss left in the list is seen here,
        // before a quick reconnect can start filling it again.
        const int recordsNow = code == 1 && value == 0 ? self->RecordCount() : -1;
        // The set and the download result as they stand at their events.
        std::unique_ptr<SECUParams> params;
        if (code == CDeviceECU::kEventParameters)
            params = std::make_unique<SECUParams>(self->ecu->GetParams());
        SECUDownloadResult ended;
        if (code == CDeviceECU::kEventDownload && value == 0)
            ended = self->ecu->GetDownloadResult();
        std::lock_guard<std::mutex> g(self->m_lock);
        self->m_events.emplace_back(code, value);
        if (recordsNow >= 0)
            self->m_recordsAtLoss.push_back(recordsNow);
        if (params)
            self->m_paramsAtEvent.push_back(*params);
        if (code == CDeviceECU::kEventDownload && value == 0)
            self->m_downloadEnds.push_back(ended);
        return 0;
    }
    std::vector<SECUParams> ParamsAtEvents() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_paramsAtEvent;
    }
    std::vector<SECUDownloadResult> DownloadEnds() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_downloadEnds;
    }
    std::vector<int> RecordsAtLoss() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_recordsAtLoss;
    }
    size_t CountEvents(int code, int value = -1) {
        std::lock_guard<std::mutex> g(m_lock);
        size_t n = 0;
        for (auto& e : m_events)
            n += e.first == code && (value < 0 || e.second == value);
        return n;
    }
    std::vector<std::pair<int, int>> Events() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_events;
    }
    std::vector<int> EventValues(int code) {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<int> v;
        for (auto& e : m_events)
            if (e.first == code)
                v.push_back(e.second);
        return v;
    }
    // Waits for n more status passes of the client.
    bool WaitPasses(size_t n) {
        const size_t target = CountEvents(301) + n;
        return WaitFor([&] { return CountEvents(301) >= target; });
    }
    int RecordCount() {
        CDeviceECUTracker& t = ecu->Tracker();
        CMLockGuard g(t.Mutex());
        return t.Count();
    }

    std::unique_ptr<CDeviceBase> bus;
    std::unique_ptr<CDeviceECU> ecu;

  private:
    std::unique_ptr<CVirtualECU> m_vecu;
    bool m_started = false;
    std::string m_error;
    // Guards the event log and the three lists of copies below, which the sink writes and the
    // tests read.
    std::mutex m_lock;
    std::vector<std::pair<int, int>> m_events;
    std::vector<int> m_recordsAtLoss; // list size seen at each device loss
    std::vector<SECUParams> m_paramsAtEvent;
    std::vector<SECUDownloadResult> m_downloadEnds;
};

const ELink kLinks[] = {ELink::Tcp, ELink::Pty, ELink::Dongle};

// Controller generations: 0 = paged, 2..4 = flat image version.
SSimECUOptions Generation(int g) {
    // flat_version keeps its default for the paged kind, since g = 0 is a marker here and not a
    // version number.
    SSimECUOptions o;
    o.flat = g != 0;
    if (o.flat)
        o.flat_version = g;
    return o;
}
std::string GenerationName(int g) {
    return g == 0 ? "Paged" : "Flat" + std::to_string(g);
}

// --- connect, status, parameters ---------------------------------------------------------------

class GenerationTest : public ::testing::TestWithParam<std::tuple<ELink, int>> {};

TEST_P(GenerationTest, ConnectsAndDecodesStatusAndParametersAsTheControllerHoldsThem) {
    const auto [link, gen] = GetParam();
    // The model stands still: what the controller holds is what it sends.
    CSimRig rig(link, Generation(gen), CSimECU::EClock::Manual);
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    EXPECT_EQ(rig.bus->DeviceType(), 2);
    EXPECT_EQ(rig.ecu->IsPagedFormat(), gen == 0);
    if (gen != 0) {
        EXPECT_EQ(rig.ecu->GetFlatVersion(), gen);
    }
    EXPECT_EQ(rig.ecu->GetEngineName(), rig.Sim().Options().engine_name);
    ASSERT_TRUE(rig.WaitPasses(2));

    // Taken after two more passes, so the client has refreshed its status since connecting. With
    // the manual clock it makes no difference that the snapshot and the client's status are
    // fetched one after the other.
    const SSimECUSnapshot snap = rig.Sim().Snapshot();
    const SECUStatus got = rig.ecu->GetStatus();
    for (const SECUStatusField& f : SECUStatus::Fields()) {
        const std::string name = f.name;
        double want = f.get(snap.status);
        if (gen != 0 && name == "pump_limit_vol")
            want = snap.params.value[52]; // the flat controller reports it with the parameters
        // 0.011 is a little above one step of 0.01, so a value carried with two decimals passes in
        // spite of floating-point rounding, while an error of 0.02 fails.
        EXPECT_NEAR(f.get(got), want, 0.011) << name;
    }
    const SECUParams p = rig.ecu->GetParams();
    // Parameter ids start at 1, so slot 0 of the array is not compared.
    for (int id = 1; id <= kECUParamIdMax; ++id) {
        if (gen != 0 && (id == 27 || id == 28))
            continue; // the flat image carries the valve voltages for writing only
        EXPECT_NEAR(p.value[id], snap.params.value[id], 0.011) << "parameter " << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, GenerationTest,
                         ::testing::Combine(::testing::ValuesIn(kLinks), ::testing::Values(0, 2, 3, 4)),
                         [](const auto& i) {
                             // Names such as Tcp_Paged or Dongle_Flat4 replace running numbers.
                             // googletest accepts only letters, digits and underscores here, and
                             // each name must be unique within the suite.
                             return std::string(LinkName(std::get<0>(i.param))) + "_" +
                                    GenerationName(std::get<1>(i.param));
                         });

// --- parameter changes -----------------------------------------------------------------------------

struct SChangeCase {
    const char* name;
    int generation;
    // Applied on top of Generation(), so a case states just what differs from a plain controller
    // of its kind.
    std::function<void(SSimECUOptions&)> options;
    std::vector<std::pair<int, std::string>> changes; // in staging order
    std::vector<std::pair<int, double>> expect;       // values after the re-read
    // Checks on what the controller received (may be null).
    std::function<void(const SSimECUSnapshot&)> frames;
};

// Test listings show the case by name (not as the bytes of the struct, which hold pointers
// and would change from build to build).
void PrintTo(const SChangeCase& c, std::ostream* os) { *os << c.name; }

// The command ids of a received paged frame, in order.
std::vector<uint8_t> CommandIds(const std::vector<uint8_t>& frame) {
    // Walks the entries behind AA 66: each starts with its length, which counts the length byte
    // itself, followed by the id. For AA 66 03 11 5A 00 00 the entry at index 2 yields id 17 and
    // leads to index 5, where the zero length ends the walk; without that break a zero would not
    // advance i. Frames with another second byte give an empty list.
    std::vector<uint8_t> ids;
    if (frame.size() < 3 || frame[0] != 0xAA)
        return ids;
    if (frame[1] == 0x66) {
        for (size_t i = 2; i + 1 < frame.size(); i += frame[i])
            if (frame[i] == 0)
                break;
            else
                ids.push_back(frame[i + 1]);
    }
    return ids;
}

std::vector<SChangeCase> ChangeCases() {
    auto none = [](SSimECUOptions&) {};
    std::vector<SChangeCase> c;
    // Parameter 22 travels as command 17 with its value in hundreds, 9000 / 100 = 90, hence the
    // four-byte frame.
    c.push_back({"PagedSingle", 0, none, {{22, "9000"}}, {{22, 9000}}, [](const SSimECUSnapshot& s) {
                     ASSERT_FALSE(s.command_frames.empty());
                     EXPECT_EQ(s.command_frames[0], (std::vector<uint8_t>{0xAA, 0x55, 17, 90}));
                 }});
    c.push_back({"PagedGroup",
                 0,
                 [](SSimECUOptions& o) { o.high_altitude_start = true; },
                 {{35, "10000"}, {38, "7"}},
                 {{35, 10000}, {38, 7}},
                 [](const SSimECUSnapshot& s) {
                     // Counts command 60, which carries parameters 35 and 38 together. The bound
                     // is one or more because the same command frame can be received again.
                     size_t n60 = 0;
                     for (uint8_t id : s.applied_commands)
                         n60 += id == 60;
                     EXPECT_GE(n60, 1u) << "one group command for both members";
                 }});
    c.push_back({"PagedGroupedRpm",
                 0,
                 [](SSimECUOptions& o) { o.grouped_rpm = true; },
                 {{53, "40000"}, {55, "120000"}},
                 {{53, 40000}, {55, 120000}},
                 [](const SSimECUSnapshot& s) {
                     ASSERT_FALSE(s.command_frames.empty());
                     EXPECT_EQ(s.command_frames[0][2], 71);
                     // Two header bytes, the id 71 and four values of two bytes make 11 bytes,
                     // although just two of the four values were staged.
                     EXPECT_EQ(s.command_frames[0].size(), 2u + 1u + 8u) << "all four rpm values";
                 }});
    c.push_back({"PagedPriorityLeads",
                 0,
                 none,
                 {{22, "9000"}, {23, "7000"}, {72, "12.0"}},
                 {{22, 9000}, {23, 7000}, {72, 12.0}},
                 [](const SSimECUSnapshot& s) {
                     // Parameter 72 is staged last, so finding its command 28 in the first
                     // position shows that the staging order was overridden.
                     ASSERT_FALSE(s.command_frames.empty());
                     EXPECT_EQ(s.command_frames[0][2], 28) << "parameter 72 goes first";
                 }});
    c.push_back(
        {"PagedSeveralFrames",
         0,
         none,
         {{15, "900"},  {16, "7.0"},   {17, "0.4"},    {18, "4.0"}, {19, "7.0"}, {20, "40"},  {22, "9000"},
          {23, "7000"}, {24, "1.0"},   {25, "40"},     {33, "60"},  {47, "4.0"}, {48, "5.0"}, {50, "6000"},
          {51, "8000"}, {54, "40000"}, {55, "110000"}, {61, "5"},   {70, "30"},  {71, "30"}},
         {{15, 900}, {16, 7.0}, {17, 0.4}, {22, 9000}, {50, 6000}, {54, 40000}, {70, 30}, {71, 30}},
         [](const SSimECUSnapshot& s) {
             // Equal neighbours are collapsed by comparing with the last kept frame, which works
             // because a frame and its repeat arrive next to each other: A A B B leaves A and B,
             // and 4 == 2 * 2. The twenty changes need more than one frame because a frame has at
             // most 32 bytes.
             std::vector<std::vector<uint8_t>> distinct;
             for (auto& f : s.command_frames)
                 if (distinct.empty() || distinct.back() != f)
                     distinct.push_back(f);
             EXPECT_GE(distinct.size(), 2u) << "more than one frame's worth";
             EXPECT_EQ(s.command_frames.size(), 2 * distinct.size()) << "each frame twice";
             for (auto& f : s.command_frames)
                 EXPECT_LE(f.size(), 32u);
         }});
    c.push_back({"PagedLengthPrefixed",
                 0,
                 [](SSimECUOptions& o) { o.length_prefixed = true; },
                 {{22, "9000"}, {23, "7000"}},
                 {{22, 9000}, {23, 7000}},
                 [](const SSimECUSnapshot& s) {
                     ASSERT_FALSE(s.command_frames.empty());
                     const auto& f = s.command_frames[0];
                     EXPECT_EQ(f[1], 0x66);
                     // Command 18 for parameter 23 comes before 17 for parameter 22, the reverse
                     // of the staging order, and both share one frame.
                     EXPECT_EQ(CommandIds(f), (std::vector<uint8_t>{18, 17}));
                 }});
    // The same changes for each flat version. These cases have no frame check and are judged by
    // the values alone, first in the controller and then in the client.
    for (int v : {2, 3, 4})
        c.push_back({v == 2   ? "FlatImage2"
                     : v == 3 ? "FlatImage3"
                              : "FlatImage4",
                     v,
                     none,
                     {{22, "9000"}, {15, "900"}, {70, "30"}},
                     {{22, 9000}, {15, 900}, {70, 30}},
                     nullptr});
    c.push_back({"FlatImmediate", 3, none, {{56, "1"}, {91, "1"}}, {{56, 1}, {91, 1}}, nullptr});
    // A switch sent at once, then an image write in the same commit: the image must not undo it.
    c.push_back({"FlatImmediateThenImage", 3, none, {{56, "0"}, {19, "2.0"}}, {{56, 0}, {19, 2.0}}, nullptr});
    return c;
}

class ChangeTest : public ::testing::TestWithParam<std::tuple<ELink, SChangeCase>> {};

TEST_P(ChangeTest, ChangesAreCommittedAndSeenAgainAfterTheReread) {
    const ELink link = std::get<0>(GetParam());
    const SChangeCase& c = std::get<1>(GetParam());
    SSimECUOptions o = Generation(c.generation);
    c.options(o);
    CSimRig rig(link, o);
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    for (auto& [id, text] : c.changes) {
        // Parameters 56 and 91 get their choice as a number beside the text, so "1" also becomes
        // selector 1; the other parameters pass 0.
        int selector = 0;
        if (id == 56 || id == 91)
            selector = std::stoi(text);
        ASSERT_TRUE(rig.ecu->SetParameterFromText(id, text, selector)) << id;
    }
    ASSERT_TRUE(rig.ecu->CommitParameters());
    // The controller is checked first: once it holds the value, the wait on the client below shows
    // that the value also came back through the re-read.
    for (auto& [id, v] : c.expect)
        EXPECT_TRUE(WaitFor([&] { return std::fabs(rig.Sim().Snapshot().params.value[id] - v) < 0.011; }))
            << "controller, parameter " << id;
    for (auto& [id, v] : c.expect)
        EXPECT_TRUE(WaitFor([&] {
            // A matching value alone might be seen before the re-read is over; requiring that no
            // read is pending ties it to a finished one.
            return std::fabs(rig.ecu->GetParams().value[id] - v) < 0.011 &&
                   !rig.ecu->IsParameterReadPending();
        })) << "client, parameter "
            << id;
    // Run last, when the changes have reached the controller. A failed ASSERT inside leaves just
    // this function and not the test, but it still marks the test as failed.
    if (c.frames)
        c.frames(rig.Sim().Snapshot());
}

INSTANTIATE_TEST_SUITE_P(Links, ChangeTest,
                         ::testing::Combine(::testing::ValuesIn(kLinks), ::testing::ValuesIn(ChangeCases())),
                         [](const auto& i) {
                             return std::string(LinkName(std::get<0>(i.param))) + "_" +
                                    std::get<1>(i.param).name;
                         });

// --- commands -----------------------------------------------------------------------------------------

class LinkTest : public ::testing::TestWithParam<ELink> {};

TEST_P(LinkTest, ControlFramesRunTheEngineThenTenNeutralFramesFollow) {
    SSimECUOptions o;
    o.time_scale = 10;
    CSimRig rig(GetParam(), o);
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    // The engine must really run and stop, so that the last frame before DisableControl() is a
    // stop command and differs from the neutral ones counted below.
    rig.ecu->EnableControl(0);
    rig.ecu->SetControlValue(300);
    rig.ecu->SetControlCommand(3);
    EXPECT_TRUE(WaitFor([&] { return rig.ecu->GetStatus().engine_state == 5; }));
    rig.ecu->SetControlCommand(1);
    EXPECT_TRUE(WaitFor([&] { return rig.ecu->GetStatus().engine_state == 0; }));
    rig.ecu->DisableControl();
    ASSERT_TRUE(WaitFor([&] { return rig.ecu->GetControl().control_repeat == 0; }));
    // Three more passes give a surplus neutral frame time to arrive; without them an eleventh
    // could be missed by the count below.
    ASSERT_TRUE(rig.WaitPasses(3));
    const auto frames = rig.Sim().Snapshot().control_frames;
    // Ten neutral frames and one before them. The bound also keeps the unsigned index size() - 11
    // from wrapping around.
    ASSERT_GE(frames.size(), 11u);
    size_t trailing = 0;
    // Counts back from the newest frame and stops at the first whose command or value is not 0.
    for (auto it = frames.rbegin(); it != frames.rend() && it->command == 0 && it->value == 0; ++it)
        ++trailing;
    EXPECT_EQ(trailing, 10u);
    EXPECT_EQ(frames[frames.size() - 11].command, 1) << "the last frame before closing was a stop";
}

// The controller goes away while the PC holds the engine (the window's start control or the
// command-line tool): when it answers again, the held command's stop frames and then the ten
// neutral frames go out before anything else, and the client counts what was confirmed.
TEST_P(LinkTest, AControllerLostUnderControlIsStoppedAndReleasedWhenItReturns) {
    struct Case {
        const char* name;
        uint8_t held;
        uint8_t stop; // what the stop frames carry: a held cool is itself a stop
        int rpmMode;  // the stop frames keep the mode control was held in
    } cases[] = {{"run under throttle control", 3, 1, 0}, {"cool under rpm control", 2, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SSimECUOptions o;
        o.time_scale = 40; // the start is over quickly
        CSimRig rig(GetParam(), o);
        ASSERT_TRUE(rig.Connect()) << rig.Error();
        rig.ecu->EnableControl(c.rpmMode);
        rig.ecu->SetControlValue(c.rpmMode ? 5000 : 300);
        rig.ecu->SetControlCommand(3);
        ASSERT_TRUE(WaitFor([&] { return rig.ecu->GetStatus().engine_state == 5; }));
        rig.ecu->SetControlCommand(c.held);
        ASSERT_TRUE(rig.WaitPasses(2));
        const size_t before = rig.Sim().Snapshot().control_frames.size();
        SSimFaultOptions f;
        f.disconnectAfterExchanges = 1;
        f.downTimeMs = 500;
        rig.Virtual().SetFaults(f);
        ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(1, 0) >= 1; }));
        EXPECT_TRUE(rig.ecu->GetRelease().owed) << "owed while the controller is away";
        ASSERT_TRUE(WaitFor([&] {
            const SECURelease r = rig.ecu->GetRelease();
            return r.owedSerial == 1 && r.settledSerial == 1;
        }));
        const SECURelease r = rig.ecu->GetRelease();
        EXPECT_TRUE(r.released);
        EXPECT_EQ(r.stopConfirmed, CDeviceECU::kReleaseStopFrames);
        EXPECT_EQ(r.neutralConfirmed, CDeviceECU::kNeutralFrames);
        EXPECT_EQ(rig.ecu->GetControl().control_repeat, 0) << "nothing else is sent afterwards";

        const auto frames = rig.Sim().Snapshot().control_frames;
        ASSERT_GE(frames.size(), before);
        // After the loss: whatever the held command's last frames were, then the release.
        std::vector<SSimControlFrame> after(frames.begin() + static_cast<std::ptrdiff_t>(before),
                                            frames.end());
        while (!after.empty() && after.front().command == c.held && c.held != c.stop)
            after.erase(after.begin());
        if (c.held == c.stop)
            while (after.size() > 13 && after.front().command == c.held)
                after.erase(after.begin());
        ASSERT_EQ(after.size(), 13u);
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].command, i < 3 ? c.stop : 0) << "frame " << i;
            EXPECT_EQ(after[i].mode, i < 3 && c.rpmMode ? 4 : 3) << "frame " << i;
        }
        ASSERT_TRUE(WaitFor([&] { return rig.ecu->GetStatus().engine_state != 5; }));
    }
}

TEST_P(LinkTest, SelfTestReturnsAFreshResult) {
    CSimRig rig(GetParam(), SSimECUOptions{});
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    // Two different test numbers in turn, so a result left over from the first run would fail the
    // second. Bytes 4 and 5 form a little-endian number: 110 for test 1 and 120 for test 2.
    for (uint8_t n : {1, 2}) {
        uint8_t result[28] = {};
        ASSERT_TRUE(rig.ecu->RunSelfTest(n, result)) << int(n);
        EXPECT_EQ(result[0], n);
        EXPECT_EQ(result[4] | (result[5] << 8), 100 + 10 * n) << "first value of phase A";
    }
}

TEST_P(LinkTest, ReceiverDataDisplayTextAndKeys) {
    CSimRig rig(GetParam(), Generation(3));
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    const uint8_t data[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
    ASSERT_TRUE(rig.ecu->WriteReceiverData(data, 5));
    EXPECT_TRUE(WaitFor([&] {
        auto w = rig.Sim().Snapshot().receiver_writes;
        // Looks at the newest write alone, so earlier writes to the receiver would not disturb the
        // check.
        return !w.empty() && w.back() == std::vector<uint8_t>(data, data + 5);
    }));
    // The pass reads register 11 after its status event, so wait for it rather than count.
    EXPECT_TRUE(WaitFor([&] { return rig.CountEvents(306) >= 1; })) << "register 11 is read after every connect";

    rig.Sim().SetDisplayText("EGT 650\xFE", "RUN");
    rig.ecu->SetDisplayPolling(true);
    const size_t before = rig.CountEvents(307);
    // Two events beyond the count are needed, since the first may belong to a poll that began
    // before the count was taken.
    ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(307) > before + 1; }));
    std::wstring l1, l2;
    rig.ecu->GetDisplayText(l1, l2);
    // The controller pads its lines with spaces.
    EXPECT_EQ(l1, std::wstring(L"EGT 650") + L"\u2103" + L"       ");
    EXPECT_EQ(l2, L"RUN             ");
    ASSERT_TRUE(rig.ecu->SendDisplayKey(0x31));
    EXPECT_TRUE(WaitFor([&] {
        auto k = rig.Sim().Snapshot().display_keys;
        return !k.empty() && k.back() == 0x31;
    }));
}

// --- flight log ----------------------------------------------------------------------------------------

// The fields a record of this format and subtype carries itself (the rest are back-filled from
// its neighbours).
bool SameCarriedFields(int format, const CDeviceECUTItem& r, const SSimLogSample& s, std::string& diff) {
    // a is the downloaded value and b the controller's. The list is built for the record at hand,
    // because a back-filled field holds a neighbour's value and may rightly differ from the
    // sample.
    struct F {
        const char* name;
        int32_t a, b;
    };
    std::vector<F> f = {{"counter", r.counter, static_cast<int32_t>(s.counter)},
                        {"engine_state", r.engine_state, s.engine_state},
                        {"temperature", r.temperature, s.temperature},
                        {"engine_rpm", r.engine_rpm, s.engine_rpm},
                        {"pump_vol", r.pump_vol, s.pump_vol}};
    if (format == 1) {
        f.insert(f.end(), {{"rc_input2", r.rc_input2, s.rc_input2},
                           {"radio_vol", r.radio_vol, s.radio_vol},
                           {"engine_vol", r.engine_vol, s.engine_vol},
                           {"pressure", r.pressure, s.pressure},
                           {"rc_input1", r.rc_input1, s.rc_input1},
                           {"speed", r.speed, s.speed}});
    } else if (r.subtype == 0) {
        f.insert(f.end(), {{"radio_vol", r.radio_vol, s.radio_vol},
                           {"engine_vol", r.engine_vol, s.engine_vol},
                           {"rc_input1", r.rc_input1, s.rc_input1},
                           {"rc_input2", r.rc_input2, s.rc_input2},
                           {"pressure", r.pressure, s.pressure},
                           {"pump_st", r.pump_st, s.pump_st},
                           {"pump_rpm", r.pump_rpm, s.pump_rpm}});
    } else if (r.subtype == 1) {
        f.insert(f.end(), {{"error_coe", r.error_coe, s.error_coe},
                           {"current", r.current, s.current},
                           {"tcu_temp", r.tcu_temp, s.tcu_temp},
                           {"ecu_temp", r.ecu_temp, s.ecu_temp},
                           {"pump_temp", r.pump_temp, s.pump_temp},
                           {"thrust", r.thrust, s.thrust}});
    } else if (r.subtype == 2) {
        f.insert(f.end(), {{"fuel_temp", r.fuel_temp, s.fuel_temp},
                           {"fuel_press", r.fuel_press, s.fuel_press},
                           {"combustion_press", r.combustion_press, s.combustion_press},
                           {"starter_rpm", r.starter_rpm, s.starter_rpm},
                           {"starter_vol", r.starter_vol, s.starter_vol}});
    } else {
        f.push_back({"propeller_rpm", r.propeller_rpm, s.propeller_rpm});
    }
    // Format 1 is left out here, so the subtype is compared for the two long formats alone.
    if (format != 1 && r.subtype != s.subtype)
        f.push_back({"subtype", r.subtype, s.subtype});
    for (auto& x : f)
        if (x.a != x.b) {
            // Reports the first difference and stops, for example "engine_rpm 95000 != 95050";
            // diff is untouched when everything matches.
            diff = std::string(x.name) + " " + std::to_string(x.a) + " != " + std::to_string(x.b);
            return false;
        }
    return true;
}

class LogTest : public ::testing::TestWithParam<std::tuple<ELink, int>> {};

TEST_P(LogTest, PreloadedLogComesDownCompletelySavesLoadsAndErases) {
    const auto [link, format] = GetParam();
    constexpr int kRecords = 3000;
    SSimECUOptions o;
    o.preload = kRecords;
    o.record_format = format;
    o.record_capacity = kRecords + 100;
    CSimRig rig(link, o);
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    rig.ecu->SetLogDownloadEnabled(true);
    // Event 304 with value 0 marks the end of the download. It gets three minutes instead of the
    // usual one because the whole log has to cross the link.
    ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(304, 0) >= 1; }, 180000));
    ASSERT_EQ(rig.RecordCount(), kRecords);

    const SSimECUSnapshot snap = rig.Sim().Snapshot();
    ASSERT_EQ(snap.records.size(), static_cast<size_t>(kRecords));
    std::vector<std::string> rows;
    {
        // The walk follows raw pointers from item to item, so the mutex is held throughout; the
        // block releases it before Save() gets the tracker.
        CDeviceECUTracker& t = rig.ecu->Tracker();
        CMLockGuard g(t.Mutex());
        int mismatches = 0;
        // Newest first in the list, oldest first in the controller.
        size_t k = snap.records.size();
        for (CDeviceECUTItem* r = t.FirstItem(); r; r = r->Older()) {
            std::string diff;
            // --k moves from the controller's newest sample to its oldest in step with Older(),
            // and the equal sizes asserted above keep k from passing zero. The first five
            // mismatches are printed in full and later ones just counted, so one badly decoded
            // field does not flood the output.
            if (!SameCarriedFields(format, *r, snap.records[--k], diff) && ++mismatches <= 5)
                ADD_FAILURE() << "record " << r->counter << ": " << diff;
            rows.push_back(CFlightLogFile::DataRow(*r));
        }
        EXPECT_EQ(mismatches, 0);
    }

    // Saved and loaded back: the same rows.
    char path[] = "/tmp/jv-ecu-e2e-XXXXXX";
    // mkstemp() creates the file under a unique name. Just the name is needed, so the descriptor
    // is closed and Save() writes to the path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(CFlightLogFile::Save(path, rig.ecu->Tracker()).Ok());
    CDeviceECUTracker loaded;
    const SFlightLogResult lr = CFlightLogFile::Load(path, loaded);
    // Removed before the result is checked, so a failed load leaves no file behind.
    std::remove(path);
    ASSERT_TRUE(lr.Ok()) << lr.reason;
    {
        CMLockGuard g(loaded.Mutex());
        ASSERT_EQ(loaded.Count(), kRecords);
        size_t i = 0;
        for (CDeviceECUTItem* r = loaded.FirstItem(); r; r = r->Older(), ++i)
            ASSERT_EQ(CFlightLogFile::DataRow(*r), rows[i]) << "row " << i;
    }

    // Erased to empty, with progress events in between.
    rig.ecu->RequestErase();
    ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(305, 0) >= 1; }));
    const std::vector<int> progress = rig.EventValues(305);
    // The erase reports 1 first and 0 last; at least three events mean that something was reported
    // in between.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 1);
    EXPECT_EQ(progress.back(), 0);
    EXPECT_EQ(rig.RecordCount(), 0);
    // An empty list in the client does not prove an erased controller, so the controller's own
    // records are checked too.
    EXPECT_TRUE(WaitFor([&] { return rig.Sim().Snapshot().records.empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Links, LogTest,
                         ::testing::Combine(::testing::ValuesIn(kLinks), ::testing::Values(1, 2, 3)),
                         [](const auto& i) {
                             return std::string(LinkName(std::get<0>(i.param))) + "_Format" +
                                    std::to_string(std::get<1>(i.param));
                         });

TEST_P(LinkTest, DisconnectDuringADownloadClearsTheListAndTheNextConnectStartsOver) {
    constexpr int kRecords = 40000; // enough that a fast link is still downloading at the check
    SSimECUOptions o;
    o.preload = kRecords;
    o.record_capacity = kRecords + 100;
    CSimRig rig(GetParam(), o);
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    rig.ecu->SetLogDownloadEnabled(true);
    // 200 records prove that the download is under way, and the check below that it has not
    // finished; otherwise the disconnect would not cut a download at all.
    ASSERT_TRUE(WaitFor([&] { return rig.RecordCount() >= 200; }));
    ASSERT_LT(rig.RecordCount(), kRecords) << "still downloading";
    SSimFaultOptions f;
    f.disconnectAfterExchanges = 1;
    f.downTimeMs = 1000;
    rig.Virtual().SetFaults(f);
    ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(1, 0) >= 1; }));
    EXPECT_EQ(rig.RecordsAtLoss().at(0), 0) << "the loss clears the list";
    // The next connect starts a new cycle with the start handshake and brings everything.
    ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(304, 1) >= 2; }));
    // The cut download already produced one event with value 0, so the end of the new one is the
    // second. IsDownloading() must be false as well before the records are counted.
    ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(304, 0) >= 2 && !rig.ecu->IsDownloading(); }, 180000));
    EXPECT_EQ(rig.RecordCount(), kRecords);
    const auto ends = rig.DownloadEnds();
    EXPECT_EQ(ends.front().end, EECUDownloadEnd::kDeviceLost) << "the cut download says so";
    EXPECT_EQ(ends.back().end, EECUDownloadEnd::kComplete);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::ValuesIn(kLinks),
                         [](const auto& i) { return std::string(LinkName(i.param)); });

// The live status stays live while the log comes down: the log loop, which asks for the gate
// again right after each transfer, lets every waiting status pass in. Counted in records, so a
// slow machine (which slows both) does not change the outcome: at one pass per pause there are
// several times the passes asked for here. On a line paced as a serial adapter's, a status
// loop that has to win the gate against the log loop gets a pass in only now and then.
struct SStatusCase {
    const char* name;
    ELink link;
    uint32_t ptyByteRate; // 0: as fast as the link goes
    int records;
    int recordsPerPassAtMost;
};
void PrintTo(const SStatusCase& c, std::ostream* os) { *os << c.name; }

class StatusDuringDownloadTest : public ::testing::TestWithParam<SStatusCase> {};

TEST_P(StatusDuringDownloadTest, StatusPassesKeepComingAndTheLogArrivesWhole) {
    const SStatusCase& c = GetParam();
    SSimECUOptions o;
    o.preload = c.records;
    o.record_capacity = c.records + 100;
    CSimRig rig(c.link, o, CSimECU::EClock::Thread, c.ptyByteRate);
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    rig.ecu->SetLogDownloadEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(304, 0) >= 1; }, 300000));
    ASSERT_EQ(rig.RecordCount(), c.records);
    ASSERT_EQ(rig.DownloadEnds().at(0).end, EECUDownloadEnd::kComplete);

    // Whole passes between the download's start and end events.
    int passes = 0;
    bool inside = false;
    for (const auto& e : rig.Events()) {
        if (e.first == 304)
            inside = e.second == 1;
        else if (inside && e.first == CDeviceECU::kEventPassEnd)
            ++passes;
    }
    EXPECT_GE(passes, c.records / c.recordsPerPassAtMost) << "whole status passes during the download";

    // Every record as the controller holds it, newest first.
    const SSimECUSnapshot snap = rig.Sim().Snapshot();
    ASSERT_EQ(snap.records.size(), static_cast<size_t>(c.records));
    CDeviceECUTracker& t = rig.ecu->Tracker();
    CMLockGuard g(t.Mutex());
    size_t k = snap.records.size();
    int mismatches = 0;
    for (CDeviceECUTItem* r = t.FirstItem(); r; r = r->Older()) {
        std::string diff;
        if (!SameCarriedFields(o.record_format, *r, snap.records[--k], diff) && ++mismatches <= 5)
            ADD_FAILURE() << "record " << r->counter << ": " << diff;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(k, 0u);
}

// About 400 records a second cross the paced line, 100 or so between two status passes.
INSTANTIATE_TEST_SUITE_P(Links, StatusDuringDownloadTest,
                         ::testing::Values(SStatusCase{"Tcp", ELink::Tcp, 0, 40000, 20000},
                                           SStatusCase{"PacedPty", ELink::Pty, 10000, 3000, 150}),
                         [](const auto& i) { return std::string(i.param.name); });

// --- lossy links ---------------------------------------------------------------------------

struct SLossCase {
    const char* name;
    ELink link;
    // Percentages handed to the link faults. Each case below sets one of the three and leaves the
    // others at 0, so a failure points to one kind of fault.
    double drop, corrupt, split;
    bool resend; // the controller can send a reply again
    int records;
};

class LossyLogTest : public ::testing::TestWithParam<SLossCase> {};

// Counter ranges the list lacks between its oldest and newest record.
std::vector<SECUCounterRange> ListGaps(CDeviceECUTracker& t) {
    // Walks from the oldest record to the newest and notes each jump in the counter: 5 followed by
    // 9 gives the range 6 to 8. An empty list or a single record gives no gap, and records missing
    // before the oldest or after the newest cannot be seen here.
    CMLockGuard g(t.Mutex());
    std::vector<SECUCounterRange> gaps;
    for (CDeviceECUTItem* r = t.LastItem(); r && r->Newer(); r = r->Newer())
        if (r->Newer()->counter > r->counter + 1)
            gaps.push_back({static_cast<uint32_t>(r->counter + 1), static_cast<uint32_t>(r->Newer()->counter - 1)});
    return gaps;
}

TEST_P(LossyLogTest, EveryRecordArrivesOrTheDownloadSaysWhichDidNot) {
    const SLossCase c = GetParam();
    SSimECUOptions o;
    o.preload = c.records;
    o.record_capacity = c.records + 100;
    o.log_resend = c.resend;
    CSimRig rig(c.link, o);
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    SSimFaultOptions f;
    f.seed = 12;
    f.dropPercent = c.drop;
    f.corruptPercent = c.corrupt;
    f.splitPercent = c.split;
    // Switched on after Connect(), so the losses hit the download and not the first connection.
    rig.Virtual().SetFaults(f);
    rig.ecu->SetLogDownloadEnabled(true);
    // Ten identifications missed in a row take the controller for gone (now and then at this
    // loss): that download ends so, and the next connect starts over. The first other end counts.
    const auto notLost = [](const SECUDownloadResult& e) { return e.end != EECUDownloadEnd::kDeviceLost; };
    std::vector<SECUDownloadResult> ends;
    // The lambda stores the list it judged, so the search below works on the same ends and is
    // certain to find one.
    ASSERT_TRUE(WaitFor(
        [&] {
            ends = rig.DownloadEnds();
            return std::any_of(ends.begin(), ends.end(), notLost);
        },
        480000));
    const auto settledEnd = std::find_if(ends.begin(), ends.end(), notLost);
    // The distance to the first settled end is the number of downloads cut before it.
    EXPECT_LE(settledEnd - ends.begin(), 2) << "downloads cut by a lost controller";
    const SECUDownloadResult r = *settledEnd;
    if (c.resend) {
        EXPECT_EQ(r.end, EECUDownloadEnd::kComplete) << SECUDownloadResult::EndText(r.end) << " " << r.MissingText();
        EXPECT_EQ(r.records, c.records);
        EXPECT_TRUE(r.missing.empty());
        EXPECT_TRUE(ListGaps(rig.ecu->Tracker()).empty());
    } else {
        // Lost replies cannot be had again: never reported complete, and the ranges are the gaps.
        EXPECT_EQ(r.end, EECUDownloadEnd::kIncomplete);
        EXPECT_LT(r.records, c.records);
        EXPECT_FALSE(r.missing.empty());
        // The comparison includes the order, so the client must report its missing ranges from low
        // to high counters, just as the walk over the list finds them.
        EXPECT_EQ(r.missing, ListGaps(rig.ecu->Tracker()));
    }
}

// The cases with resend off expect an incomplete download, so their fault rate and record count
// must be high enough to lose at least one record.
INSTANTIATE_TEST_SUITE_P(
    Faults, LossyLogTest,
    ::testing::Values(SLossCase{"Pty_Corrupt10", ELink::Pty, 0, 10, 0, true, 3000},
                      // Each dropped answer costs the link its answer wait: fewer records.
                      SLossCase{"Pty_Drop20", ELink::Pty, 20, 0, 0, true, 300},
                      SLossCase{"Pty_Split30", ELink::Pty, 0, 0, 30, true, 1000},
                      SLossCase{"Tcp_Corrupt10", ELink::Tcp, 0, 10, 0, true, 1000},
                      SLossCase{"Tcp_Drop20", ELink::Tcp, 20, 0, 0, true, 400},
                      SLossCase{"Pty_Corrupt10_NoResend", ELink::Pty, 0, 10, 0, false, 600},
                      SLossCase{"Tcp_Drop20_NoResend", ELink::Tcp, 20, 0, 0, false, 300}),
    [](const auto& i) { return std::string(i.param.name); });

// --- the log downloaded again --------------------------------------------------------------

// The list's rows, oldest first.
std::vector<std::string> ListRows(CDeviceECUTracker& t) {
    CMLockGuard g(t.Mutex());
    std::vector<std::string> rows;
    for (CDeviceECUTItem* r = t.LastItem(); r; r = r->Newer())
        rows.push_back(CFlightLogFile::DataRow(*r));
    return rows;
}

struct SAgainCase {
    const char* name;
    ELink link;
    double drop;  // answers lost during the second download
    bool resend;  // the controller can go back to its first record
    int records;
};

class LogAgainTest : public ::testing::TestWithParam<SAgainCase> {};

// After a whole first download, the log is asked for again (lossy from then on): the second
// download starts from an empty list and brings the controller's records, or says it did not.
TEST_P(LogAgainTest, TheSecondDownloadIsWholeOrSaysItIsNot) {
    const SAgainCase c = GetParam();
    SSimECUOptions o;
    o.preload = c.records;
    o.record_capacity = c.records + 100;
    o.log_resend = c.resend;
    CSimRig rig(c.link, o);
    EXPECT_FALSE(rig.ecu->RequestLogRedownload()) << "no controller yet";
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    EXPECT_FALSE(rig.ecu->RequestLogRedownload()) << "the download is switched off";
    rig.ecu->SetLogDownloadEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(304, 0) >= 1 && !rig.ecu->IsDownloading(); }, 180000));
    ASSERT_EQ(rig.DownloadEnds().at(0).end, EECUDownloadEnd::kComplete);
    const std::vector<std::string> first = ListRows(rig.ecu->Tracker());
    ASSERT_EQ(first.size(), static_cast<size_t>(c.records));
    // A record of another log (a file loaded meanwhile): it must not survive the new download.
    {
        CDeviceECUTracker& t = rig.ecu->Tracker();
        CMLockGuard g(t.Mutex());
        CDeviceECUTItem foreign;
        foreign.counter = c.records + 5000;
        foreign.engine_rpm = 12345;
        t.AddRecordCopy(foreign, false);
    }

    SSimFaultOptions f;
    f.seed = 7;
    f.dropPercent = c.drop;
    rig.Virtual().SetFaults(f);
    ASSERT_TRUE(rig.ecu->RequestLogRedownload());
    EXPECT_TRUE(rig.ecu->RequestLogRedownload()) << "asked for already";
    // A loss under the drops ends a download as lost, and the reconnect starts another: the
    // first end of the new download that is not a loss is the one that counts.
    const auto settled = [](const SECUDownloadResult& e) { return e.end != EECUDownloadEnd::kDeviceLost; };
    std::vector<SECUDownloadResult> ends;
    ASSERT_TRUE(WaitFor(
        [&] {
            ends = rig.DownloadEnds();
            return ends.size() >= 2 && std::any_of(ends.begin() + 1, ends.end(), settled) &&
                   !rig.ecu->IsDownloading();
        },
        480000));
    EXPECT_GE(rig.CountEvents(304, 1), 2u);
    EXPECT_FALSE(rig.ecu->IsLogRedownloadPending());
    const SECUDownloadResult r = *std::find_if(ends.begin() + 1, ends.end(), settled);
    const std::vector<std::string> second = ListRows(rig.ecu->Tracker());
    if (c.resend) {
        EXPECT_EQ(r.end, EECUDownloadEnd::kComplete) << SECUDownloadResult::EndText(r.end) << " " << r.MissingText();
        EXPECT_EQ(r.records, c.records);
        // The controller's records, each once, and nothing of the list before.
        EXPECT_EQ(second, first);
    } else {
        // The controller hands each record out once: none come again, and the download says so.
        EXPECT_EQ(r.end, EECUDownloadEnd::kIncomplete) << SECUDownloadResult::EndText(r.end);
        EXPECT_LT(r.records, c.records);
        EXPECT_EQ(second.size(), static_cast<size_t>(r.records));
        for (const std::string& row : second)
            EXPECT_NE(std::find(first.begin(), first.end(), row), first.end()) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogAgainTest,
                         ::testing::Values(SAgainCase{"Tcp", ELink::Tcp, 0, true, 1500},
                                           SAgainCase{"Pty", ELink::Pty, 0, true, 1500},
                                           SAgainCase{"Tcp_Drop20", ELink::Tcp, 20, true, 400},
                                           SAgainCase{"Pty_Drop20", ELink::Pty, 20, true, 300},
                                           SAgainCase{"Tcp_Drop20_NoResend", ELink::Tcp, 20, false, 300}),
                         [](const auto& i) { return std::string(i.param.name); });

// While a download runs, asking for it again is refused and changes nothing.
TEST(LogAgain, RefusedWhileADownloadRuns) {
    constexpr int kRecords = 40000; // enough that the download still runs at the check
    SSimECUOptions o;
    o.preload = kRecords;
    o.record_capacity = kRecords + 100;
    CSimRig rig(ELink::Tcp, o);
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    rig.ecu->SetLogDownloadEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return rig.RecordCount() >= 200; }));
    const bool asked = rig.ecu->RequestLogRedownload();
    ASSERT_LT(rig.RecordCount(), kRecords) << "still downloading";
    ASSERT_TRUE(rig.ecu->IsDownloading());
    EXPECT_FALSE(asked);
    EXPECT_FALSE(rig.ecu->IsLogRedownloadPending());
    EXPECT_EQ(rig.CountEvents(304, 1), 1u);
}

// A download the user stopped stays stopped until it is asked for again; then it is whole.
TEST(LogAgain, AStoppedDownloadRunsWholeWhenAskedForAgain) {
    constexpr int kRecords = 500;
    SSimECUOptions o;
    o.preload = kRecords;
    CSimRig rig(ELink::Tcp, o);
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    rig.ecu->RequestLogStop();
    rig.ecu->SetLogDownloadEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(304, 0) >= 1 && !rig.ecu->IsDownloading(); }));
    ASSERT_EQ(rig.DownloadEnds().at(0).end, EECUDownloadEnd::kStopRequest);
    ASSERT_LT(rig.RecordCount(), kRecords);
    ASSERT_TRUE(rig.ecu->RequestLogRedownload());
    ASSERT_TRUE(WaitFor([&] { return rig.CountEvents(304, 0) >= 2 && !rig.ecu->IsDownloading(); }));
    EXPECT_EQ(rig.DownloadEnds().at(1).end, EECUDownloadEnd::kComplete);
    EXPECT_EQ(rig.RecordCount(), kRecords);
}

// --- whole parameter sets ------------------------------------------------------------------

class ParamSetTest : public ::testing::TestWithParam<ELink> {};

TEST_P(ParamSetTest, UnderAnswerLossEverySetPublishedIsWhole) {
    // The model stands still: the controller's parameters do not change.
    CSimRig rig(GetParam(), Generation(0), CSimECU::EClock::Manual);
    ASSERT_TRUE(rig.Connect()) << rig.Error();
    SSimFaultOptions f;
    f.seed = 5;
    f.dropPercent = 40;
    rig.Virtual().SetFaults(f);
    constexpr size_t kReads = 8;
    for (size_t i = 0; i < kReads; ++i) {
        // Counted before the request, or a fast read could finish in between and the wait would
        // look for one event too many.
        const size_t before = rig.CountEvents(302);
        rig.ecu->RequestParameterRead();
        // A read may fail as a whole; the next status pass tries again.
        WaitFor([&] { return rig.CountEvents(302) > before; }, 20000);
    }
    rig.Virtual().SetFaults({});
    const SSimECUSnapshot snap = rig.Sim().Snapshot();
    const auto sets = rig.ParamsAtEvents();
    // Connect() left one set before the faults began, so a second one is needed to show that a
    // later read succeeded.
    ASSERT_GE(sets.size(), 2u) << "some reads came through";
    int partial = 0;
    // A set is whole when control_available and all its values match the controller's; a single
    // differing slot makes the set partial. The sets are the copies made at each parameter event,
    // not the client's present one, so a partial set that was soon replaced is still found.
    for (const SECUParams& p : sets) {
        bool whole = p.control_available == snap.params.control_available;
        for (int id = 1; id <= kECUParamIdMax; ++id)
            whole = whole && std::fabs(p.value[id] - snap.params.value[id]) < 0.011;
        partial += whole ? 0 : 1;
    }
    EXPECT_EQ(partial, 0) << "of " << sets.size() << " published sets";
}

INSTANTIATE_TEST_SUITE_P(Links, ParamSetTest, ::testing::Values(ELink::Tcp, ELink::Pty),
                         [](const auto& i) { return std::string(LinkName(i.param)); });

} // namespace
