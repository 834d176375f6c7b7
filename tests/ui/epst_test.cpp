// The engineering test bench against the virtual controller (model time moves only when a test
// advances it), the access code and the engineering unlock of the main window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DialogRig.h"
#include "UiFixture.h"
#include "sim/SimFaults.h"
#include "sim/VirtualECU.h"
#include "ui/AccessCode.h"
#include "ecu/LangText.h"
#include "ui/ControlId.h"
#include "ui/DemoController.h"
#include "ui/UiText.h"
#include "ui/JetvaneDlg.h"
#include "ui/controls/ColorFlag.h"
#include "ui/dialogs/DialogPassword.h"
#include "ui/pages/DialogEpst.h"
#include "ecu/LangText.h"
#include "ui/UiText.h"
#include "resources/AppLangTable.h"

namespace {

using Page = CDialogEpst;

// The page on a rig's client, shown (its timer stopped: the tests tick it themselves).
class EpstTest : public CAppTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(rig.WaitReady());
        page.SetECU(&rig.Ecu());
        page.ShowPumpParameters();
        page.resize(900, 600);
        page.show();
        page.findChild<QTimer*>()->stop(); // showing starts it
    }

    QLineEdit* Edit(int id) { return CControlId::Find<QLineEdit>(&page, id); }
    QPushButton* Button(int id) { return CControlId::Find<QPushButton>(&page, id); }
    // setText also works on a disabled or read-only field, so a test can plant a value the user
    // could not type.
    void Type(int id, const char* text) { Edit(id)->setText(QString::fromUtf8(text)); }

    // The output commands the controller received since `from`.
    std::vector<SSimOutputCommand> CommandsSince(size_t from) {
        // Works on a copy of the simulator's list, so the result is fixed at the moment of the
        // call. Clamping `from` to the size gives an empty list instead of an iterator past the
        // end when the mark is too high.
        const auto all = rig.Sim().Snapshot().output_commands;
        return std::vector<SSimOutputCommand>(all.begin() + std::min(from, all.size()), all.end());
    }
    // Taken before an action, this is the mark that CommandsSince starts from.
    size_t CommandCount() { return rig.Sim().Snapshot().output_commands.size(); }
    // Waits for the client to see the controller in (or out of) a test state.
    bool WaitEngineState(bool inTest) {
        // An engine state above 1 counts as a test. The status is read from the client the page
        // was given, not from the simulator, so once this succeeds the next OnTimer finds the same
        // state.
        return rig.AdvanceUntil([&] { return (rig.Ecu().GetStatus().engine_state > 1) == inTest; },
                                inTest ? 0 : 200);
    }

    // The rig is declared before the page, so the page is destroyed first and does not outlive the
    // client it points to.
    CDialogRig rig;
    Page page;
};

// One typed value that is out of range or at an edge, the text the field must show afterwards and
// the exact command that must leave.
struct SLimitCase {
    const char* name;
    int kind;
    int inputId;
    const char* typed;
    const char* shown; // the edit after the start
    uint8_t channel;
    // The words of the command in order. The pump sends its voltage first and in millivolts (32 V
    // is 32000), while glow plug and starter send the duration first and the voltage in hundredths
    // of a volt (32 V is 3200, 0.10 V is 10).
    std::vector<uint16_t> values;
};

class EpstLimits : public EpstTest, public ::testing::WithParamInterface<SLimitCase> {};

// The limit acts on the field and on the command together. For 40 V the field is rewritten to
// "32.00" and the command carries 32000, so the user sees what was really sent.
TEST_P(EpstLimits, StartSendsTheLimitedValueAndShowsIt) {
    const SLimitCase& c = GetParam();
    // Durations come first for the kinds that need one, since a start without a duration sends
    // nothing. The case's own field is typed last.
    Type(Page::IdcPumpTime, "3");
    Type(Page::IdcPumpPressure, "0");
    Type(Page::IdcValveTime, "4");
    Type(Page::IdcGlowTime, "3");
    Type(Page::IdcStarterTime, "3");
    Type(c.inputId, c.typed);
    const size_t before = CommandCount();
    page.OnStart(c.kind);
    const auto sent = CommandsSince(before);
    // An assertion, not an expectation, because the next lines index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, c.channel);
    EXPECT_EQ(sent[0].values, c.values);
    EXPECT_EQ(Edit(c.inputId)->text(), QString::fromUtf8(c.shown));
}

// Pump: (mV, duration, calibration flags 1|8|16 with no box checked, pressure); valves: (duration,
// frequency, valve bits 1 for the main line, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, EpstLimits,
    ::testing::Values(
        SLimitCase{
            "pump_40V_to_32V", Page::KindPump, Page::IdcPumpVoltage, "40", "32.00", 11, {32000, 3, 25, 0}},
        SLimitCase{
            "pump_0_05V_to_0_10V", Page::KindPump, Page::IdcPumpVoltage, "0.05", "0.10", 11, {100, 3, 25, 0}},
        SLimitCase{
            "pump_7_29V_exact", Page::KindPump, Page::IdcPumpVoltage, "7.29", "7.29", 11, {7290, 3, 25, 0}},
        SLimitCase{"tick_25Hz_to_10", Page::KindTick, Page::IdcValveFrequency, "25", "10", 9, {4, 10, 1, 0}},
        SLimitCase{"tick_minus3Hz_to_0", Page::KindTick, Page::IdcValveFrequency, "-3", "0", 9, {4, 0, 1, 0}},
        SLimitCase{"tick_0Hz_stays_0", Page::KindTick, Page::IdcValveFrequency, "0", "0", 9, {4, 0, 1, 0}},
        SLimitCase{
            "glow_50V_to_32V", Page::KindGlow, Page::IdcGlowVoltage, "50", "32.00", 8, {3, 3200, 0, 0}},
        SLimitCase{"starter_0_05V_to_0_10V",
                   Page::KindStarter,
                   Page::IdcStarterVoltage,
                   "0.05",
                   "0.10",
                   12,
                   {3, 10, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// One mark is taken at the top and compared once at the end, so a single command from one of the
// refused starts fails the test. Before each start the other inputs are set so that only the named
// reason can refuse it.
TEST_F(EpstTest, NothingIsSentWithoutDurationOrVoltage) {
    const size_t before = CommandCount();
    Type(Page::IdcPumpVoltage, "5");
    Type(Page::IdcPumpTime, "0");
    page.OnStart(Page::KindPump); // duration 0
    // The duration is valid again here, so the next refusal can only come from the zero voltage
    // together with the zero pressure. Pressure has to be cleared too, because either of them is
    // enough for a start.
    Type(Page::IdcPumpTime, "5");
    Type(Page::IdcPumpVoltage, "0");
    Type(Page::IdcPumpPressure, "0");
    page.OnStart(Page::KindPump); // neither voltage nor pressure
    Type(Page::IdcGlowVoltage, "0");
    Type(Page::IdcGlowTime, "5");
    page.OnStart(Page::KindGlow); // no voltage
    // Cast straight to 16 bits, -5 would be 65531 seconds.
    Type(Page::IdcValveTime, "-5");
    page.OnStart(Page::KindTick); // a negative duration never becomes a huge 16-bit one
    // Text that is not a number counts as no duration.
    Type(Page::IdcOxygenTime, "abc");
    page.OnStart(Page::KindOxygen);
    EXPECT_EQ(CommandCount(), before);
}

// Ties a test kind to its start button and its command channel. Tick and normally open share
// channel 9, so the channel alone does not tell which button belongs to the running test.
struct SRunCase {
    const char* name;
    int kind;
    int button;
    uint8_t channel;
};

class EpstRun : public EpstTest, public ::testing::WithParamInterface<SRunCase> {};

// Start, the controller reports the test, only the running test's button stays enabled and reads
// "停止测试"; pressing it sends the stop command; the page leaves its state when the controller
// ends the test.
TEST_P(EpstRun, TestStateFollowsTheController) {
    const SRunCase& c = GetParam();
    Type(Page::IdcPumpVoltage, "6");
    Type(Page::IdcPumpTime, "5");
    Type(Page::IdcGlowVoltage, "8");
    Type(Page::IdcGlowTime, "5");
    Type(Page::IdcStarterVoltage, "9");
    Type(Page::IdcStarterTime, "5");
    const size_t before = CommandCount();
    page.OnStart(c.kind);
    ASSERT_EQ(CommandsSince(before).size(), 1u);
    EXPECT_EQ(CommandsSince(before)[0].channel, c.channel);
    // The page waits for the controller before entering its test state.
    EXPECT_FALSE(page.TestActive());
    ASSERT_TRUE(WaitEngineState(true));
    page.OnTimer();
    ASSERT_TRUE(page.TestActive());
    EXPECT_EQ(page.TestKind(), c.kind);
    for (int id : {1053, 1064, 1065, 1062, 1063, 1068})
        EXPECT_EQ(Button(id)->isEnabled(), id == c.button) << id;
    EXPECT_EQ(Button(c.button)->text(), CUiText::Get(kTextStopTest));
    EXPECT_EQ(Edit(Page::IdcPumpVoltage)->isEnabled(), c.kind == Page::KindPump);
    EXPECT_FALSE(Edit(Page::IdcValveTime)->isEnabled());
    EXPECT_TRUE(page.HasRunningActivity());

    const size_t beforeStop = CommandCount();
    page.OnStart(c.kind);
    const auto stop = CommandsSince(beforeStop);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].channel, c.channel);
    EXPECT_EQ(stop[0].values, std::vector<uint16_t>{0});
    EXPECT_EQ(page.RemainingSeconds(), 0);

    ASSERT_TRUE(WaitEngineState(false));
    page.OnTimer();
    EXPECT_FALSE(page.TestActive());
    for (int id : {1053, 1064, 1065, 1062, 1063, 1068})
        EXPECT_TRUE(Button(id)->isEnabled()) << id;
    EXPECT_EQ(Button(c.button)->text(), c.kind == Page::KindTick   ? CUiText::Get(kTextTickTest)
                                        : c.kind == Page::KindOpen ? CUiText::Get(kTextOpenTest)
                                                                   : CUiText::Get(kTextStart));
    EXPECT_TRUE(Edit(Page::IdcValveTime)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Kinds, EpstRun,
                         ::testing::Values(SRunCase{"pump", Page::KindPump, 1053, 11},
                                           SRunCase{"glow_plug", Page::KindGlow, 1064, 8},
                                           SRunCase{"starter", Page::KindStarter, 1065, 12},
                                           SRunCase{"tick", Page::KindTick, 1062, 9},
                                           SRunCase{"normally_open", Page::KindOpen, 1063, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// A controller busy with something this page did not start (its engine runs, or a test sent
// from elsewhere) puts the page in no test state: it says why, offers no start, and holds nothing
// the window would have to stop before closing. Once the controller is idle the page is too.
TEST_F(EpstTest, WhatThisPageDidNotStartIsNoTestOfItsOwn) {
    struct SCase {
        const char* name;
        bool engine; // else a glow-plug test
        std::function<void()> start, end;
        const char* says;
    } cases[] = {
        {"a test sent from elsewhere", false, [&] { rig.Ecu().SendOutputCommandEx(8, 30, 800, 0, 0); },
         [&] { rig.Ecu().SendOutputCommand(8, 0); }, "a test that this page did not start runs on the controller"},
        {"the engine runs", true, [&] { rig.Sim().SetStick(1500, 1900); }, [&] { rig.Sim().SetStick(1000, 1000); },
         "engine running: bench tests are not available"},
    };
    CUiText::SetLanguage(CLangText::kEnglish);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        ASSERT_TRUE(WaitEngineState(true));
        if (c.engine) {
            ASSERT_TRUE(rig.AdvanceUntil([&] { return rig.Ecu().GetStatus().engine_state == 5; }));
        }
        page.OnTimer();
        EXPECT_FALSE(page.TestActive());
        EXPECT_FALSE(page.HasRunningActivity());
        EXPECT_EQ(page.BusyText(), QString::fromUtf8(c.says));
        for (int id : {1053, 1064, 1065, 1062, 1063, 1068}) {
            EXPECT_FALSE(Button(id)->isEnabled()) << id;
            EXPECT_NE(Button(id)->text(), QString::fromUtf8("停止测试")) << id;
        }
        if (c.engine) {
            SaveShot(&page, QStringLiteral("bench_engine_running_en"));
            CUiText::SetLanguage(CLangText::kChinese);
            page.OnTimer();
            EXPECT_EQ(page.BusyText(), QString::fromUtf8("引擎运行中: 台架测试不可用"));
            SaveShot(&page, QStringLiteral("bench_engine_running_zh"));
            CUiText::SetLanguage(CLangText::kEnglish);
        }
        c.end();
        ASSERT_TRUE(WaitEngineState(false));
        page.OnTimer();
        EXPECT_EQ(page.BusyText(), QString());
        for (int id : {1053, 1064, 1065, 1062, 1063, 1068})
            EXPECT_TRUE(Button(id)->isEnabled()) << id;
    }
}

// For this valve a second press is another start, not a stop as for the other kinds, so both
// commands carry the full 7 seconds.
TEST_F(EpstTest, OxygenValveStartsAgainOnEveryPress) {
    Type(Page::IdcOxygenTime, "7");
    const size_t before = CommandCount();
    page.OnStart(Page::KindOxygen);
    page.OnStart(Page::KindOxygen);
    const auto sent = CommandsSince(before);
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& c : sent) {
        EXPECT_EQ(c.channel, 18);
        EXPECT_EQ(c.values, std::vector<uint16_t>{7});
    }
    // The countdown is set on each press, not added to: two presses give 7, not 14.
    EXPECT_EQ(page.RemainingSeconds(), 7);
    EXPECT_FALSE(page.HasRunningActivity()); // it has no stop command to send
}

TEST_F(EpstTest, MeasurementsDuringATestAndTheHiddenPage) {
    Type(Page::IdcGlowVoltage, "8");
    Type(Page::IdcGlowTime, "5");
    page.OnStart(Page::KindGlow);
    ASSERT_TRUE(WaitEngineState(true));
    // Three ticks are enough to enter the test state and fill the measurements but fewer than a
    // second's worth, so the remaining time is still blank below.
    for (int i = 0; i < 3; ++i)
        page.OnTimer();
    ASSERT_TRUE(page.TestActive());
    // Model time stands still between the ticks and this read, so the status here is the one the
    // page has just shown.
    const SECUStatus s = rig.Ecu().GetStatus();
    EXPECT_EQ(Edit(Page::IdcRpm)->text(), QString::number(s.engine_rpm));
    EXPECT_EQ(Edit(Page::IdcFuelPress)->text(), QString::asprintf("%0.03f", s.fuel_press));
    EXPECT_EQ(Edit(Page::IdcRemaining)->text(), QString()); // not a whole second yet

    // Hidden: the seconds still count, the test state is left, the measurements stay.
    Type(Page::IdcRpm, "marker");
    page.hide();
    // With the three earlier ticks this completes one whole second but not two, so 5 seconds
    // become 4.
    for (int i = 0; i < Page::kTicksPerSecond; ++i)
        page.OnTimer();
    // The controller is still in its test; the page drops its test state only because it is
    // hidden.
    EXPECT_FALSE(page.TestActive());
    EXPECT_EQ(page.RemainingSeconds(), 4);
    EXPECT_EQ(Edit(Page::IdcRemaining)->text(), "4");
    // The marker was planted before hiding. Had a hidden tick written the measurements, the engine
    // speed would have replaced it.
    EXPECT_EQ(Edit(Page::IdcRpm)->text(), "marker");
}

// Hidden and idle, the page's timer sleeps; shown, it runs and the page follows the controller
// again; hidden during a test of its own, it goes on until the test is over and its seconds are
// counted down.
TEST_F(EpstTest, TheTimerSleepsWhileTheHiddenPageHasNothingToDo) {
    QTimer* timer = page.findChild<QTimer*>();
    page.hide();
    EXPECT_FALSE(timer->isActive()) << "hidden, nothing to do";
    page.show();
    EXPECT_TRUE(timer->isActive()) << "shown";
    Type(Page::IdcGlowVoltage, "8");
    Type(Page::IdcGlowTime, "1");
    page.OnStart(Page::KindGlow);
    ASSERT_TRUE(WaitEngineState(true));
    ASSERT_TRUE(WaitUntil([&] { return page.TestActive(); })) << "its own ticks show the test";
    EXPECT_EQ(Button(Page::IdcGlowStart)->text(), CUiText::Get(kTextStopTest));

    page.hide();
    EXPECT_TRUE(timer->isActive()) << "a test of its own is on";
    ASSERT_TRUE(rig.AdvanceUntil([&] { return !timer->isActive(); }));
    EXPECT_FALSE(page.TestActive());
    EXPECT_EQ(page.RemainingSeconds(), 0);
    EXPECT_FALSE(page.HasRunningActivity());
    EXPECT_EQ(Edit(Page::IdcRemaining)->text(), "0");
}

TEST_F(EpstTest, PumpVoltageFineAdjustment) {
    // The upper limit comes from parameter 60 as the client read it, not from a constant. The
    // assertion keeps the small voltages typed first below it.
    const double limit = rig.Ecu().GetParams().value[60];
    ASSERT_GT(limit, 1.0);
    Type(Page::IdcPumpVoltage, "0.25");
    // A fine step is 0.01 V and a coarse one 0.10 V; false steps down and true steps up.
    page.OnPumpStep(Page::IdcPumpFine, false);
    EXPECT_EQ(Edit(Page::IdcPumpVoltage)->text(), "0.24");
    Type(Page::IdcPumpVoltage, "0.15");
    page.OnPumpStep(Page::IdcPumpCoarse, false);
    // 0.15 less 0.10 would leave 0.05, but the field goes to 0.00. From there one coarse step up
    // gives 0.10.
    EXPECT_EQ(Edit(Page::IdcPumpVoltage)->text(), "0.00");
    page.OnPumpStep(Page::IdcPumpCoarse, true);
    EXPECT_EQ(Edit(Page::IdcPumpVoltage)->text(), "0.10");
    // At the limit the up arrow stops.
    Type(Page::IdcPumpVoltage, QString::asprintf("%.2f", limit).toUtf8().constData());
    page.OnPumpStep(Page::IdcPumpFine, true);
    EXPECT_EQ(Edit(Page::IdcPumpVoltage)->text(), QString::asprintf("%.2f", limit));

    // While the pump test runs, every step sends the pump's start command with the new voltage.
    Type(Page::IdcPumpVoltage, "1.00");
    Type(Page::IdcPumpTime, "9");
    page.OnStart(Page::KindPump);
    // The page has to be in its test state before the step, because only then does a step also
    // send a command.
    ASSERT_TRUE(WaitEngineState(true));
    page.OnTimer();
    ASSERT_TRUE(page.TestActive());
    const size_t before = CommandCount();
    // 1.00 V plus a coarse step is 1.10 V, which goes out as 1100 mV in the first word of the pump
    // command.
    page.OnPumpStep(Page::IdcPumpCoarse, true);
    const auto sent = CommandsSince(before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, 11);
    ASSERT_FALSE(sent[0].values.empty());
    EXPECT_EQ(sent[0].values[0], 1100);
}

TEST_F(EpstTest, PumpCalibrationValuesRoundTripThroughACommit) {
    ASSERT_TRUE(Button(Page::IdcPumpEdit)->isEnabled());
    EXPECT_EQ(Edit(Page::IdcPumpBase)->text(),
              QString::asprintf("%.02f", rig.Sim().Snapshot().params.value[63]));
    EXPECT_FALSE(Edit(Page::IdcPumpBase)->isEnabled());
    page.OnPumpEdit();
    EXPECT_TRUE(page.EditingPumpValues());
    EXPECT_TRUE(Edit(Page::IdcPumpBase)->isEnabled());
    EXPECT_EQ(Button(Page::IdcPumpEdit)->text(), CUiText::Get(kTextSave));
    Type(Page::IdcPumpBase, "1.50");
    Type(Page::IdcPumpOffset, "0.40");
    Type(Page::IdcPumpScale, "1.250");
    page.OnPumpEdit();
    EXPECT_FALSE(Edit(Page::IdcPumpBase)->isEnabled());
    EXPECT_EQ(Button(Page::IdcPumpEdit)->text(), CUiText::Get(kTextEdit));
    ASSERT_TRUE(rig.WaitParameterRead());
    const SECUParams held = rig.Sim().Snapshot().params;
    EXPECT_NEAR(held.value[63], 1.50, 1e-6);
    EXPECT_NEAR(held.value[64], 0.40, 1e-6);
    EXPECT_NEAR(held.value[65], 1.250, 1e-6);
    page.ShowPumpParameters();
    EXPECT_EQ(Edit(Page::IdcPumpBase)->text(), "1.50");
    EXPECT_EQ(Edit(Page::IdcPumpOffset)->text(), "0.40");
    EXPECT_EQ(Edit(Page::IdcPumpScale)->text(), "1.250");
}

// The controller is built without the pump curve group, so there is nothing to calibrate and the
// edit button must stay disabled after the page is filled. EnsureApp is called by hand because a
// plain TEST has no fixture to create the application that widgets need.
TEST(EpstCalibration, ButtonDisabledWithoutThePumpCurveGroup) {
    EnsureApp();
    SSimECUOptions o = CDialogRig::Paged();
    o.pump_curve = false;
    CDialogRig rig(o);
    ASSERT_TRUE(rig.WaitReady());
    Page page;
    page.SetECU(&rig.Ecu());
    page.ShowPumpParameters();
    EXPECT_FALSE(CControlId::Find<QPushButton>(&page, Page::IdcPumpEdit)->isEnabled());
}

// --- The access code ---------------------------------------------------------------------

class AccessCodeTest : public CAppTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ::unsetenv(CAccessCode::kEnvironmentVariable);
        CAccessCode::SetCostForTests(kTestCost);
    }
    void TearDown() override {
        ::unsetenv(CAccessCode::kEnvironmentVariable);
        CAccessCode::SetCostForTests(CAccessCode::kCost);
    }
    QString File() const { return dir.filePath("jetvane.conf"); }

    // The least the derivation allows: the same code path at a fraction of a millisecond.
    static constexpr CAccessCode::SCost kTestCost{1, 8192};

    // A new directory for each test, removed with its contents, so each test starts without a
    // stored code.
    QTemporaryDir dir;
};

TEST_F(AccessCodeTest, StoredAsASaltedHashAndComparedWithoutCase) {
    QSettings settings(File(), QSettings::IniFormat);
    CAccessCode code(settings);
    EXPECT_FALSE(code.IsSet());
    EXPECT_FALSE(code.Matches("")); // no code set: nothing unlocks, not even an empty entry
    ASSERT_TRUE(code.Store("Jv7q"));
    EXPECT_TRUE(code.IsSet());
    for (const char* typed : {"Jv7q", "JV7Q", "jv7q"})
        EXPECT_TRUE(code.Matches(typed)) << typed;
    for (const char* typed : {"", "Jv7", "Jv7q ", "Jv7qx", "Xv7q"})
        EXPECT_FALSE(code.Matches(typed)) << typed;

    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll().toLower();
    EXPECT_FALSE(text.contains("jv7q"));

    // A second store of the same code uses a new salt.
    const QString first = settings.value(CAccessCode::kCodeKey).toString();
    ASSERT_TRUE(code.Store("Jv7q"));
    EXPECT_NE(settings.value(CAccessCode::kCodeKey).toString(), first);
}

// The stored text is the memory-hard derivation's, with the cost it was made with; a code is
// checked at the cost it was stored with, so a cheaper or dearer store still reads.
TEST_F(AccessCodeTest, StoredWithArgon2idAndItsCost) {
    QSettings settings(File(), QSettings::IniFormat);
    CAccessCode code(settings);
    ASSERT_TRUE(code.Store("Jv7q"));
    const QString stored = settings.value(CAccessCode::kCodeKey).toString();
    EXPECT_TRUE(stored.startsWith("$argon2id$v=19$m=8,t=1,p=1$")) << stored.toStdString();
    EXPECT_EQ(settings.allKeys(), QStringList{CAccessCode::kCodeKey});
    // A text that is not a derivation's (a hand-edited file) unlocks nothing.
    for (const char* broken : {"", "$argon2id$", "Jv7q", "$argon2id$v=19$m=8,t=1,p=1$AAAA$AAAA"}) {
        settings.setValue(CAccessCode::kCodeKey, QString(broken));
        EXPECT_TRUE(code.IsSet());
        EXPECT_FALSE(code.Matches("Jv7q")) << broken;
        EXPECT_FALSE(code.Matches(QString(broken))) << broken;
    }
}

// A code stored by an older version (salt and a salted SHA-256 chain, in hex) still unlocks,
// and the next store replaces it with the new form.
TEST_F(AccessCodeTest, TheOlderFormIsReadAndReplacedAtTheNextStore) {
    QSettings settings(File(), QSettings::IniFormat);
    // "Jv7q" as the older version kept it.
    settings.setValue(CAccessCode::kSaltKey, QByteArray("000102030405060708090a0b0c0d0e0f"));
    settings.setValue(CAccessCode::kHashKey,
                      QByteArray("c3f0f61bccefdacbe076c94f93fde5a0ed7ea95ddcd04727705243b58fc66117"));
    CAccessCode code(settings);
    EXPECT_TRUE(code.IsSet());
    EXPECT_TRUE(code.Matches("jv7q"));
    EXPECT_FALSE(code.Matches("jv7r"));
    EXPECT_TRUE(settings.contains(CAccessCode::kHashKey)) << "reading alone changes nothing";

    ASSERT_TRUE(code.Store("Ab3x"));
    EXPECT_EQ(settings.allKeys(), QStringList{CAccessCode::kCodeKey}) << "the older form is gone";
    EXPECT_TRUE(code.Matches("AB3X"));
    EXPECT_FALSE(code.Matches("jv7q"));
    QSettings reread(File(), QSettings::IniFormat);
    EXPECT_TRUE(CAccessCode(reread).Matches("ab3x"));
}

TEST_F(AccessCodeTest, OnlyFourCharacterCodesAreStored) {
    QSettings settings(File(), QSettings::IniFormat);
    CAccessCode code(settings);
    // "ab\tc" has the right length and is refused for its tab, so length is not the only rule.
    for (const char* bad : {"", "abc", "abcde", "ab\tc"})
        EXPECT_FALSE(code.Store(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(code.IsSet());
    // Length is counted in characters, not bytes: this code has four characters but takes eight
    // bytes in UTF-8.
    EXPECT_TRUE(code.Store(QString::fromUtf8("工程a1")));
}

TEST_F(AccessCodeTest, TheEnvironmentReplacesTheStoredCodeForOneRun) {
    QSettings settings(File(), QSettings::IniFormat);
    CAccessCode code(settings);
    ASSERT_TRUE(code.Store("aaaa"));
    ::setenv(CAccessCode::kEnvironmentVariable, "bBbB", 1);
    // The variable was set after the CAccessCode object was built, so it is looked up when
    // matching. It replaces the stored code, which no longer opens anything, and is also compared
    // without case.
    EXPECT_TRUE(code.Matches("BBBB"));
    EXPECT_FALSE(code.Matches("aaaa"));
}

TEST(AccessDialog, TitleEditAndNote) {
    EnsureApp();
    CUiText::SetLanguage(CLangText::kEnglish);
    CDialogPassword set(true);
    EXPECT_EQ(set.windowTitle(), "Password");
    auto* edit = CControlId::Find<QLineEdit>(&set, CDialogPassword::IdcCode);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(CControlId::Find(&set, CDialogPassword::IdcNote), nullptr);
    edit->setText("abcd");
    CControlId::Find<QPushButton>(&set, 1)->click();
    EXPECT_EQ(set.result(), QDialog::Accepted);
    EXPECT_EQ(set.EnteredCode(), "abcd");

    CDialogPassword none(false);
    auto* note = CControlId::Find(&none, CDialogPassword::IdcNote);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->property("text").toString().contains("--set-access-code"));
    CControlId::Find<QPushButton>(&none, 2)->click();
    EXPECT_EQ(none.result(), QDialog::Rejected);
    EXPECT_TRUE(none.EnteredCode().isEmpty());
}

// --- The engineering unlock of the main window ------------------------------------------

class UnlockTest : public CAppTest {
  protected:
    // The window runs with its three transports switched off, so these tests need no controller.
    // The code comes from the environment, which keeps them independent of a stored one.
    void SetUp() override {
        ::setenv(CAccessCode::kEnvironmentVariable, "Qx9z", 1);
        none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
        dlg = std::make_unique<CJetvaneDlg>(none, 1);
        dlg->OnInitDialog();
        dlg->show();
    }
    void TearDown() override {
        // The window goes first, while the environment it was created with is still in place.
        dlg.reset();
        ::unsetenv(CAccessCode::kEnvironmentVariable);
    }
    SDeviceBaseOptions none;
    std::unique_ptr<CJetvaneDlg> dlg;
};

TEST_F(UnlockTest, WrongCodeKeepsTheTabHiddenTheRightOneInAnyCaseShowsIt) {
    for (const char* wrong : {"", "Qx9", "Qx9y", "Qx9zz"}) {
        EXPECT_FALSE(dlg->TryUnlock(wrong)) << wrong;
        EXPECT_EQ(dlg->Tabs()->count(), 4);
    }
    EXPECT_TRUE(dlg->TryUnlock("QX9Z"));
    EXPECT_EQ(dlg->Tabs()->count(), 5);
    EXPECT_EQ(dlg->Tabs()->widget(4), dlg->Page(4));
    EXPECT_FALSE(dlg->Control(CJetvaneDlg::IdcEngineering)->isVisible());
    // Folding and unfolding keeps the button hidden; a click (were it reached) changes nothing.
    dlg->OnCompactToggle();
    dlg->OnCompactToggle();
    EXPECT_FALSE(dlg->Control(CJetvaneDlg::IdcEngineering)->isVisible());
    dlg->OnEngineering();
    EXPECT_EQ(dlg->Tabs()->count(), 5);
}

TEST_F(UnlockTest, TheButtonAsksThroughTheAccessDialog) {
    // The modal dialog is answered as a user would: type, then OK.
    QTimer::singleShot(0, [] {
        // Queued before the click, because the click blocks in the dialog's own event loop. The
        // timer fires inside that loop, where the dialog is the active modal widget.
        auto* d = qobject_cast<CDialogPassword*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        CControlId::Find<QLineEdit>(d, CDialogPassword::IdcCode)->setText("qx9z");
        CControlId::Find<QPushButton>(d, 1)->click();
    });
    // Returns only after the dialog has closed, so the tab count can be checked at once.
    qobject_cast<QPushButton*>(dlg->Control(CJetvaneDlg::IdcEngineering))->click();
    EXPECT_EQ(dlg->Tabs()->count(), 5);
}

// Quitting while a bench test runs sends its stop command before the client stops.
TEST(EpstQuit, QuittingStopsARunningTest) {
    ::setenv(CAccessCode::kEnvironmentVariable, "Qx9z", 1);
    CWindowRig rig;
    ASSERT_TRUE(rig.WaitReady());
    CJetvaneDlg& dlg = rig.Dlg();
    ASSERT_TRUE(dlg.TryUnlock("qx9z"));
    dlg.Tabs()->setCurrentIndex(4);
    auto* page = static_cast<CDialogEpst*>(dlg.Page(4));
    CControlId::Find<QLineEdit>(page, Page::IdcGlowVoltage)->setText("8");
    CControlId::Find<QLineEdit>(page, Page::IdcGlowTime)->setText("30");
    page->OnStart(Page::KindGlow);
    // True straight after the start, before the controller has confirmed the test. A start that is
    // still waiting for its confirmation therefore also gets its stop on quitting.
    ASSERT_TRUE(page->HasRunningActivity());
    // The stop has to be the very last command, on the glow plug's channel 8 with the single word
    // 0.
    auto lastIsGlowStop = [&] {
        const auto c = rig.Demo().Sim().Snapshot().output_commands;
        return !c.empty() && c.back().channel == 8 && c.back().values == std::vector<uint16_t>{0};
    };
    // The start is still the last command, so the check after Shutdown cannot pass by accident.
    EXPECT_FALSE(lastIsGlowStop());
    dlg.Shutdown();
    EXPECT_TRUE(lastIsGlowStop());
    ::unsetenv(CAccessCode::kEnvironmentVariable);
}

// Losing the link or the controller while a bench test runs ends the page's test: it leaves its
// running state with every button and input back. The stop goes out as the loss is seen; it
// reaches a controller that still listens (only its answers are lost) and cannot cross a cut
// link, where the controller ends its own test after its time. Nothing is sent late: once a
// controller that never heard the stop is back and still reports the test, the page shows the
// test again and its own stop button delivers the stop.
TEST(EpstLoss, LosingTheLinkOrTheControllerEndsARunningTest) {
    struct Case {
        const char* name;
        SSimFaultOptions fault;
        bool stopHeard;
    } cases[] = {{"link cut", {}, false}, {"silent controller", {}, true}};
    cases[0].fault.disconnectAfterExchanges = 1;
    cases[0].fault.downTimeMs = 3000;
    cases[1].fault.dropPercent = 100;
    const std::vector<uint16_t> stop = {0};
    ::setenv(CAccessCode::kEnvironmentVariable, "Qx9z", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ticks = 0; // of the page's timer; outlives the window
        SSimECUOptions sim = CWindowRig::DefaultSim();
        sim.time_scale = 0.02; // the controller's own test outlasts the case
        CWindowRig rig(sim);
        ASSERT_TRUE(rig.WaitReady());
        CJetvaneDlg& dlg = rig.Dlg();
        ASSERT_TRUE(dlg.TryUnlock("qx9z"));
        dlg.Tabs()->setCurrentIndex(4);
        auto* page = static_cast<CDialogEpst*>(dlg.Page(4));
        auto button = [&](int id) { return CControlId::Find<QPushButton>(page, id); };
        CControlId::Find<QLineEdit>(page, Page::IdcGlowVoltage)->setText("8");
        CControlId::Find<QLineEdit>(page, Page::IdcGlowTime)->setText("60");
        button(Page::IdcGlowStart)->click();
        ASSERT_TRUE(WaitUntil([&] { return page->TestActive(); }, 30000));
        ASSERT_EQ(button(Page::IdcGlowStart)->text(), CUiText::Get(kTextStopTest));
        CSimECU& controller = rig.Demo().Sim();
        const size_t mark = controller.Snapshot().output_commands.size();
        auto sentSinceMark = [&] {
            const auto all = controller.Snapshot().output_commands;
            return std::vector<SSimOutputCommand>(all.begin() + std::min(mark, all.size()), all.end());
        };

        rig.Demo().Virtual().SetFaults(c.fault);
        auto* flag = qobject_cast<CColorFlag*>(dlg.Control(CJetvaneDlg::IdcDeviceFlag));
        const QColor red(255, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return flag->GetColor() == red; }, 30000));
        auto expectIdle = [&] {
            EXPECT_FALSE(page->TestActive());
            EXPECT_FALSE(page->HasRunningActivity());
            EXPECT_FALSE(dlg.HasPageActivity());
            EXPECT_EQ(page->RemainingSeconds(), 0);
            const struct {
                int id;
                int textId;
            } buttons[] = {{Page::IdcPumpStart, kTextStart},     {Page::IdcGlowStart, kTextStart},
                           {Page::IdcStarterStart, kTextStart},  {Page::IdcTickStart, kTextTickTest},
                           {Page::IdcOpenStart, kTextOpenTest}, {Page::IdcOxygenStart, kTextStart}};
            for (const auto& b : buttons) {
                EXPECT_TRUE(button(b.id)->isEnabled()) << b.id;
                EXPECT_EQ(button(b.id)->text(), CUiText::Get(b.textId)) << b.id;
            }
            for (int id : {Page::IdcGlowVoltage, Page::IdcGlowTime, Page::IdcPumpVoltage, Page::IdcValveTime})
                EXPECT_TRUE(CControlId::Find<QLineEdit>(page, id)->isEnabled()) << id;
        };
        expectIdle();
        // While the controller is away the page stays idle, tick after tick.
        QObject::connect(page->findChild<QTimer*>(), &QTimer::timeout, page, [&] { ++ticks; });
        ASSERT_TRUE(WaitUntil([&] { return ticks >= 15 || flag->GetColor() != red; }));
        ASSERT_EQ(flag->GetColor(), red) << "still away";
        expectIdle();
        const auto lost = sentSinceMark();
        if (c.stopHeard) {
            ASSERT_EQ(lost.size(), 1u);
            EXPECT_EQ(lost[0].channel, 8);
            EXPECT_EQ(lost[0].values, stop);
        } else {
            EXPECT_EQ(lost.size(), 0u) << "nothing crosses a cut link";
        }

        rig.Demo().Virtual().SetFaults(SSimFaultOptions{});
        ASSERT_TRUE(rig.WaitReady(30000));
        ticks = 0;
        ASSERT_TRUE(WaitUntil([&] { return ticks >= 5; }));
        EXPECT_EQ(sentSinceMark().size(), lost.size()) << "nothing is sent late";
        if (!c.stopHeard) {
            ASSERT_TRUE(WaitUntil([&] { return page->TestActive(); }, 30000))
                << "the controller still runs it";
            EXPECT_EQ(page->TestKind(), Page::KindGlow);
            ASSERT_EQ(button(Page::IdcGlowStart)->text(), CUiText::Get(kTextStopTest));
            button(Page::IdcGlowStart)->click();
            const auto sent = sentSinceMark();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].channel, 8);
            EXPECT_EQ(sent[0].values, stop);
        }
    }
    ::unsetenv(CAccessCode::kEnvironmentVariable);
}

} // namespace
