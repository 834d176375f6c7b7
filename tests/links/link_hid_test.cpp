// The dongle link against a scripted fake dongle: request bytes, status handling, budgets,
// the ready word, plug and unplug, and stopping.
#include "links/DeviceLinkHID.h"

#include "LinkTestSupport.h"
#include "ScriptedDongle.h"
#include "links/FakeHidBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>

namespace {
using linktest::CScriptedDongle;
using linktest::TRecordingLink;
using linktest::WaitFor;
using Link = TRecordingLink<CDeviceLinkHID>;
using Bytes = std::vector<uint8_t>;

// Sets just the backend, so the tests run with the default values of the other options.
SLinkHIDOptions Options(CHidBackend* backend) {
    SLinkHIDOptions o;
    o.backend = backend;
    return o;
}

// The link is declared last and so destroyed first: its threads stop while the backend and the
// dongle they use still exist.
struct LinkHIDTest : ::testing::Test {
    CFakeHidBackend backend;
    std::shared_ptr<CScriptedDongle> dongle = std::make_shared<CScriptedDongle>();
    std::string path;
    std::unique_ptr<Link> link;

    // The dongle is plugged in before the threads start, so they can find it on their first look.
    // A failed assertion in here leaves StartUp but not the test that called it.
    void StartUp() {
        path = backend.PlugDongle(dongle);
        link = std::make_unique<Link>(Options(&backend));
        link->StartThreads();
        ASSERT_TRUE(WaitFor([&] { return link->IsLinkOpen(); }));
    }
};

TEST_F(LinkHIDTest, ReadAndWriteCarryTheRequestBytes) {
    StartUp();
    // The owner's answer decides whether the link comes up, so the report is already recorded once
    // IsLinkOpen is true and no further wait is needed.
    EXPECT_EQ(link->Reports(), (std::vector<Link::Report>{{1, 0}}));
    dongle->SetData({0x11, 0x22, 0x33, 0x44, 0x55});
    uint8_t d[4] = {};
    ASSERT_EQ(link->Read(31, 5, 4, d), CDeviceLinkHID::kResultOk);
    // The dongle offers five bytes; only the four asked for are delivered.
    EXPECT_EQ(Bytes(d, d + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
    // One report id byte and the 35 payload bytes: register 5 as 5 << 3 = 0x28, length 4 as 3, and
    // zeros where a write has its data.
    Bytes read(36, 0);
    read[0] = CDongleReport::kRequestReportId;
    read[1] = 31;
    read[2] = 0x28;
    read[3] = 3;
    ASSERT_EQ(dongle->Outputs().size(), 1u);
    EXPECT_EQ(dongle->Outputs()[0], read);

    // An empty script answers with the default status, done. It is set here to forget the read's
    // report, so that the write is the only one recorded.
    dongle->Script({});
    const uint8_t w[4] = {1, 2, 3, 4};
    ASSERT_EQ(link->Write(31, 5, 4, w, 3), CDeviceLinkHID::kResultOk);
    Bytes write = read;
    // A write differs from the read just in the 0x80 bit and in the data, which starts at byte 4
    // behind the id and three header bytes.
    write[2] = 0xA8;
    for (int i = 0; i < 4; ++i)
        write[4 + i] = w[i];
    ASSERT_EQ(dongle->Outputs().size(), 1u);
    EXPECT_EQ(dongle->Outputs()[0], write);
}

// A status script with the result code the request must return, the number of output reports it
// may send and the number of status fetches it may make.
struct StatusCase {
    const char* name;
    std::deque<int> script;
    int defaultStatus;
    uint8_t result;
    size_t sends;
    int fetches;
};

TEST_F(LinkHIDTest, StatusTable) {
    StartUp();
    constexpr int kFail = CScriptedDongle::kFailTransfer;
    // 300 busy answers, one resend status, then busy from the default. The 501st busy answer ends
    // the request, as in the row that is busy for ever: 300 + 201 busy fetches and the one that
    // asked for the resend make 502.
    std::deque<int> busyResendBusy(300, 1);
    busyResendBusy.push_back(4);
    // Status 1 leads to another fetch and status 4 to one resend; a second 4 ends the request with
    // result 3 instead of a third send. An unknown status gives 2 on the first send but 3 after a
    // resend, while statuses 0 and 3 give the same result either way.
    const StatusCase cases[] = {
        {"done", {2}, 2, 0, 1, 1},
        {"busy then done", {1, 1, 2}, 2, 0, 1, 3},
        {"status 3", {3}, 2, 5, 1, 1},
        {"status 5", {5}, 2, 4, 1, 1},
        {"status 0", {0}, 2, 2, 1, 1},
        {"status 6", {6}, 2, 2, 1, 1},
        {"status 255", {255}, 2, 2, 1, 1},
        {"resend then done", {4, 2}, 2, 0, 2, 2},
        {"resend twice", {4, 4}, 2, 3, 2, 2},
        {"resend then other", {4, 9}, 2, 3, 2, 2},
        {"resend then 0", {4, 0}, 2, 2, 2, 2},
        {"resend then 3", {4, 3}, 2, 5, 2, 2},
        {"busy for ever", {}, 1, 2, 1, 501},
        // The busy budget is one per request: a resend does not renew it.
        {"busy, resend, busy", busyResendBusy, 1, 2, 2, 502},
        {"fetch fails", {kFail}, 2, 1, 1, 1},
    };
    for (const auto& c : cases) {
        // Also resets the recorded reports and the fetch count, so the checks below see this row's
        // request alone.
        dongle->Script(c.script, c.defaultStatus);
        uint8_t d[2] = {};
        EXPECT_EQ(link->Read(31, 1, 2, d), c.result) << c.name;
        EXPECT_EQ(dongle->Outputs().size(), c.sends) << c.name;
        EXPECT_EQ(dongle->AnswerFetches(), c.fetches) << c.name;
    }
    EXPECT_TRUE(link->IsLinkOpen()) << "failed requests leave the link up";
    EXPECT_EQ(link->CountReports(0), 0u);
}

TEST_F(LinkHIDTest, ArgumentsAndTransferFailures) {
    StartUp();
    // One byte more than the longest read, so that the refused length of 33 would still fit the
    // array.
    uint8_t d[33] = {};
    EXPECT_EQ(link->Read(31, 1, 0, d), CDeviceLinkHID::kResultBadArgument);
    EXPECT_EQ(link->Read(31, 1, 33, d), CDeviceLinkHID::kResultBadArgument);
    EXPECT_EQ(link->Read(31, 1, 1, nullptr), CDeviceLinkHID::kResultBadArgument);
    EXPECT_EQ(link->Write(31, 1, 1, nullptr, 0), CDeviceLinkHID::kResultBadArgument);
    EXPECT_EQ(link->Read(31, 1, 32, d), CDeviceLinkHID::kResultOk);

    backend.FailOutputReports(path, 1);
    // A failed transfer returns the no-link code for this one request, while the link itself stays
    // up.
    EXPECT_EQ(link->Write(31, 1, 1, d, 0), CDeviceLinkHID::kResultNoLink);
    EXPECT_TRUE(link->IsLinkOpen());
    EXPECT_EQ(link->Write(31, 1, 1, d, 0), CDeviceLinkHID::kResultOk) << "recovers at once";
}

TEST_F(LinkHIDTest, NoLinkNoRequest) {
    CDeviceLinkHID plain(Options(&backend)); // never started
    uint8_t d[2];
    EXPECT_EQ(plain.Read(31, 1, 2, d), CDeviceLinkHID::kResultNoLink);
    // A length of 0 is a bad argument on an open link, so this result shows which check comes
    // first.
    EXPECT_EQ(plain.Read(31, 1, 0, d), CDeviceLinkHID::kResultNoLink) << "the link is checked first";
}

TEST_F(LinkHIDTest, ReadyWordDecidesTheLink) {
    const struct {
        uint16_t word;
        bool up;
    } cases[] = {{0x0100, true}, {0x0200, true}, {0x0201, false}, {0x00FF, false}};
    for (const auto& c : cases) {
        // Each word gets its own backend, dongle and link. The link is declared last, so it is
        // stopped before the others go.
        CFakeHidBackend b;
        auto d = std::make_shared<CScriptedDongle>();
        d->SetReadyWord(c.word);
        b.PlugDongle(d);
        Link l(Options(&b));
        l.StartThreads();
        // A word out of range keeps the dongle polled but never reports up.
        ASSERT_TRUE(WaitFor([&] { return d->ReadyPolls() >= 3 || l.IsLinkOpen(); })) << c.word;
        // The wait above may end on the third poll, before the link has come up, so a good word
        // needs a second wait.
        if (c.up) {
            ASSERT_TRUE(WaitFor([&] { return l.IsLinkOpen(); })) << c.word;
        }
        EXPECT_EQ(l.IsLinkOpen(), c.up) << c.word;
        EXPECT_EQ(l.CountReports(1), c.up ? 1u : 0u) << c.word;
        // The word read from the dongle is available even when it keeps the link down.
        EXPECT_EQ(l.ReadyWord(), c.word);
    }
}

TEST_F(LinkHIDTest, TheLastDongleInEnumerationOrderIsUsed) {
    // Plugged in before StartUp adds the fixture's dongle, which makes the fixture's dongle the
    // last one.
    auto first = std::make_shared<CScriptedDongle>();
    const std::string a = backend.PlugDongle(first);
    StartUp();
    EXPECT_TRUE(backend.IsOpen(path));
    EXPECT_FALSE(backend.IsOpen(a));
    uint8_t d[1];
    ASSERT_EQ(link->Read(31, 1, 1, d), 0);
    EXPECT_EQ(first->Outputs().size(), 0u);
    EXPECT_EQ(dongle->Outputs().size(), 1u);
}

TEST_F(LinkHIDTest, UnplugTakesTheLinkDownAndReplugBringsItBack) {
    StartUp();
    backend.Unplug(path);
    // Waits for the closed state and the down report together, because a check between the two
    // changes would see just one of them.
    ASSERT_TRUE(WaitFor([&] { return !link->IsLinkOpen() && link->CountReports(0) == 1; }));
    uint8_t d[1];
    EXPECT_EQ(link->Read(31, 1, 1, d), CDeviceLinkHID::kResultNoLink);
    const std::string again = backend.PlugDongle(dongle);
    ASSERT_TRUE(WaitFor([&] { return link->IsLinkOpen(); }));
    EXPECT_EQ(link->Reports(), (std::vector<Link::Report>{{1, 0}, {0, 0}, {1, 0}}));
    EXPECT_EQ(link->Read(31, 1, 1, d), CDeviceLinkHID::kResultOk);
}

TEST_F(LinkHIDTest, RefusedLinkClosesTheDongleAndTriesAgain) {
    // StartUp cannot be used here: it waits for an open link, which a refusing owner prevents.
    path = backend.PlugDongle(dongle);
    Link l(Options(&backend));
    l.SetAccept(false);
    l.StartThreads();
    // This wait has to come first. The dongle is also closed before the link ever opens it, so the
    // next wait alone could pass without any attempt.
    ASSERT_TRUE(WaitFor([&] { return l.CountReports(1) >= 1; }));
    ASSERT_TRUE(WaitFor([&] { return !backend.IsOpen(path); })) << "refused: the dongle is closed";
    EXPECT_FALSE(l.IsLinkOpen());
    ASSERT_TRUE(WaitFor([&] { return l.CountReports(1) >= 2; })) << "and tried again later";
    EXPECT_EQ(l.CountReports(0), 0u) << "a link that never came up never goes down";
    // The running link picks up the new answer on a later attempt; no restart is needed.
    l.SetAccept(true);
    ASSERT_TRUE(WaitFor([&] { return l.IsLinkOpen(); }));
}

TEST_F(LinkHIDTest, RateCountsSuccessfulRequests) {
    StartUp();
    uint8_t d[1];
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(link->Read(31, 1, 1, d), 0);
    dongle->Script({3});
    EXPECT_EQ(link->Read(31, 1, 1, d), CDeviceLinkHID::kResultFailed);
    // The rate stays 0 until it has been worked out, so the test waits for the first non-zero
    // value. Five requests succeeded and one failed; a 6 would mean that the failure was counted.
    ASSERT_TRUE(WaitFor([&] { return link->RequestsPerSecond() > 0; }));
    EXPECT_LE(link->RequestsPerSecond(), 5);
}

TEST_F(LinkHIDTest, StoppingAnUpLinkReportsDownAndLeavesNoThread) {
    // Taken before StartUp, because the link's own threads must not be part of the count to return
    // to.
    const int before = linktest::BaselineThreadCount();
    StartUp();
    link->StopThreads();
    // Checked without a wait, so the down report has to be made before StopThreads returns. The
    // destructor then calls StopThreads again, which must add no trouble.
    EXPECT_EQ(link->Reports(), (std::vector<Link::Report>{{1, 0}, {0, 0}}));
    link.reset();
    EXPECT_FALSE(backend.IsOpen(path));
    EXPECT_TRUE(linktest::ThreadCountReturnsTo(before));
}

TEST(LinkHIDLifecycle, NoDongleAnywhereStopsPromptly) {
    const int before = linktest::BaselineThreadCount();
    {
        CFakeHidBackend empty;
        CDeviceLinkHID l(Options(&empty));
        l.StartThreads();
        // Gives the threads time to begin looking for a dongle, so the destructor at the end of
        // the block has to stop them at work.
        DelayMs(20);
    }
    {
        CDeviceLinkHID production; // hidapi; no dongle on this machine
        production.StartThreads();
        DelayMs(20);
    }
    EXPECT_TRUE(linktest::ThreadCountReturnsTo(before));
}

TEST(LinkHIDLifecycle, DisabledLinkStartsNothing) {
    CFakeHidBackend b;
    auto d = std::make_shared<CScriptedDongle>();
    const std::string p = b.PlugDongle(d);
    const int before = linktest::BaselineThreadCount();
    SLinkHIDOptions o = Options(&b);
    o.enabled = false;
    Link l(o);
    l.StartThreads();
    EXPECT_TRUE(linktest::ThreadCountReturnsTo(before));
    // Leaves time for a poll to happen if anything had been started after all.
    DelayMs(50);
    EXPECT_EQ(d->ReadyPolls(), 0);
    EXPECT_TRUE(l.Reports().empty());
}

// Hazard: requests from several threads interleaving with the monitor's ready-word polls and an
// unplug; each exchange must stay whole (TSan watches the shared state).
TEST_F(LinkHIDTest, ConcurrentRequestsDuringUnplug) {
    StartUp();
    // The users count successes and ignore failures, since requests made after the unplug are
    // expected to fail.
    std::atomic<int> ok{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t)
        users.emplace_back([&] {
            uint8_t d[4];
            for (int i = 0; i < 200; ++i)
                if (link->Read(31, 2, 4, d) == 0)
                    ++ok;
        });
    // More than ten successes show that requests are flowing before the dongle is pulled.
    ASSERT_TRUE(WaitFor([&] { return ok.load() > 10; }));
    backend.Unplug(path);
    for (auto& u : users)
        u.join();
    // Checked after the joins, when no request is left that could still be using the link.
    ASSERT_TRUE(WaitFor([&] { return !link->IsLinkOpen(); }));
}
} // namespace
