// The output test dialog against the virtual controller: each button's command, the Enter cycle,
// hiding and captions.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

#include "DialogRig.h"
#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "resources/AppLangTable.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "sim/SimECU.h"
#include "ecu/LangText.h"
#include "sim/EngineModel.h"
#include "ui/ControlId.h"
#include "ui/LangControls.h"
#include "ui/UiText.h"
#include "ui/dialogs/DialogTest.h"

namespace {

// Looks a push button up by its numeric control id. The channel test checks the result for null
// before it clicks, so a wrong id fails there with the button number in the trace.
QPushButton* Button(const CDialogTest& dlg, int id) {
    return CControlId::Find<QPushButton>(&dlg, id);
}

class OutputTestDialog : public ::testing::TestWithParam<bool> {};

// Every button sends its own channel, and the controller runs that output's test.
TEST_P(OutputTestDialog, ButtonsSendTheirChannelsAndTheTestRuns) {
    // The suite parameter selects the protocol generation: true builds the flat controller, false
    // the paged one, matching the names given at the instantiation.
    CDialogRig rig(GetParam() ? CDialogRig::Flat() : CDialogRig::Paged());
    ASSERT_TRUE(rig.WaitReady());
    CDialogTest dlg(&rig.Ecu());
    dlg.Open();
    // One row per button. Buttons 1076 and 1077 share channel 13 and differ only in the first of
    // four values (0 or 1), so the values have to be compared as well as the channel. The test
    // state does not identify an output either: channels 10 and 18 both expect state 10.
    struct Case {
        int control;
        uint8_t channel;
        std::vector<uint16_t> values;
        int testState; // engine state while the test runs
    } cases[] = {
        {1072, 11, {0}, 11}, {1075, 19, {0}, 11},         {1073, 12, {0}, 12},
        {1062, 8, {0}, 8},   {1070, 9, {0}, 9},           {1071, 10, {0}, 10},
        {1074, 18, {0}, 10}, {1076, 13, {0, 0, 0, 0}, 9}, {1077, 13, {1, 0, 0, 0}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.control);
        // Each test starts from rest.
        ASSERT_TRUE(rig.AdvanceUntil([&] { return rig.Ecu().GetStatus().engine_state == 0; }, 200));
        QPushButton* b = Button(dlg, c.control);
        ASSERT_NE(b, nullptr);
        // The count before the click lets the test demand exactly one new command; a button that
        // sent twice would fail the size check.
        const size_t before = rig.Sim().Snapshot().output_commands.size();
        b->click();
        // There is no wait between the click and this snapshot, so the command has to be recorded
        // by the time click() returns.
        const SSimECUSnapshot s = rig.Sim().Snapshot();
        ASSERT_EQ(s.output_commands.size(), before + 1);
        EXPECT_EQ(s.output_commands.back().channel, c.channel);
        EXPECT_EQ(s.output_commands.back().values, c.values);
        // The state is read from the client's status, not from the simulator, so it needs a wait:
        // the controller must start the test and report it back first.
        EXPECT_TRUE(WaitUntil([&] { return rig.Ecu().GetStatus().engine_state == c.testState; }))
            << "state " << int(rig.Ecu().GetStatus().engine_state);
        // Runs the simulated clock past the end of the output test, so that the wait for state 0
        // in the next round can succeed.
        rig.Sim().Advance(CEngineModel::kTestMs + 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, OutputTestDialog, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Flat" : "Paged"); });

// Enter clicks the focused button, then the focus moves on: starter, fuel valve, ignition valve,
// glow plug, starter again. Other buttons keep the focus.
TEST(OutputTestDialogKeys, EnterWalksTheCycleAndClicks) {
    CDialogRig rig;
    ASSERT_TRUE(rig.WaitReady());
    CDialogTest dlg(&rig.Ecu());
    dlg.Open();
    // Qt gives keyboard focus only within an active window, so the dialog is exposed and activated
    // before the first setFocus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QApplication::setActiveWindow(&dlg);

    // The first four rows form a closed ring: 1073, 1070, 1071, 1062 and back to 1073. The last
    // row is a button outside the ring, where next equals focused.
    struct Step {
        int focused;
        uint8_t channel;
        int next;
    } steps[] = {{1073, 12, 1070}, {1070, 9, 1071}, {1071, 10, 1062}, {1062, 8, 1073}, {1072, 11, 1072}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "focus on " << s.focused);
        // The controller accepts a test only at rest; the command goes out either way.
        rig.Sim().Advance(CEngineModel::kTestMs + 100);
        Button(dlg, s.focused)->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(dlg.focusWidget(), Button(dlg, s.focused));
        const size_t before = rig.Sim().Snapshot().output_commands.size();
        QTest::keyClick(dlg.focusWidget(), Qt::Key_Return);
        const SSimECUSnapshot snap = rig.Sim().Snapshot();
        ASSERT_EQ(snap.output_commands.size(), before + 1);
        EXPECT_EQ(snap.output_commands.back().channel, s.channel);
        EXPECT_EQ(CControlId::Get(dlg.focusWidget()), s.next);
        // Return in a QDialog can also trigger a default button, so each step checks that the key
        // press did not close the window.
        EXPECT_TRUE(dlg.isVisible());
    }
}

TEST(OutputTestDialogLifecycle, EscapeHidesAndOpenShowsAgain) {
    CDialogRig rig;
    ASSERT_TRUE(rig.WaitReady());
    CDialogTest dlg(&rig.Ecu());
    dlg.Open();
    ASSERT_TRUE(dlg.isVisible());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    dlg.Open();
    EXPECT_TRUE(dlg.isVisible());
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
}

TEST(OutputTestDialogLifecycle, CaptionsFollowTheLanguage) {
    EnsureApp();
    // English comes back as the third row, so the change from Chinese to English is tested as well
    // as the change to Chinese.
    struct Case {
        int language;
        const char* title;
        const char* starter;
        const char* ex2;
    } cases[] = {
        {CLangText::kEnglish, "Test Engine", "Starter", "Valve-EX2"},
        {CLangText::kChinese, "测试引擎", "启动电机", "电磁阀-扩展2"},
        {CLangText::kEnglish, "Test Engine", "Starter", "Valve-EX2"},
    };
    // Set before the dialog is built, so the title check below tests the captions made by the
    // constructor. The loop then tests Recaption on the same object.
    CUiText::SetLanguage(CLangText::kChinese);
    CDialogTest dlg(nullptr); // captions need no controller; clicks without one send nothing
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("测试引擎"));
    Button(dlg, 1073)->click();
    for (const Case& c : cases) {
        CUiText::SetLanguage(c.language);
        dlg.Recaption();
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(CLangControls::GetCaption(Button(dlg, 1073)), QString::fromUtf8(c.starter));
        EXPECT_EQ(CLangControls::GetCaption(Button(dlg, 1077)), QString::fromUtf8(c.ex2));
        // Compares every entry of the button table with the text lookup. Both sides could be wrong
        // together, which is why the title and two captions are also checked against literal
        // strings above.
        for (const CDialogTest::SButton& b : CDialogTest::kButtons)
            EXPECT_EQ(CLangControls::GetCaption(Button(dlg, b.controlId)), CUiText::Get(b.textId))
                << b.controlId;
    }
}

} // namespace

namespace {

// The line under the buttons says what the press sent and whether the controller took it.
TEST(OutputTestFeedback, SaysWhatWasSentAndWhetherItWasTaken) {
    EnsureApp();
    CUiText::SetLanguage(CLangText::kEnglish);
    {
        CDialogRig rig;
        ASSERT_TRUE(rig.WaitReady());
        CDialogTest dlg(&rig.Ecu());
        dlg.Open();
        QPushButton* pump = Button(dlg, 1072);
        ASSERT_NE(pump, nullptr);
        pump->click();
        EXPECT_EQ(dlg.ResultText(), CUiText::Get(kTextTestTaken).arg(CLangControls::GetCaption(pump)));
    }
    // A client without a controller: the press is sent nowhere and the line says so.
    CDeviceECU alone;
    CDialogTest dlg(&alone);
    dlg.Open();
    Button(dlg, 1073)->click();
    EXPECT_EQ(dlg.ResultText(), CUiText::Get(kTextTestNotTaken).arg(CLangControls::GetCaption(Button(dlg, 1073))));
}

// While the engine runs every output asks first; No sends nothing, Yes sends.
TEST(OutputTestFeedback, AsksFirstWhileTheEngineRuns) {
    CWindowRig rig;
    ASSERT_TRUE(rig.WaitRunning());
    CUiText::SetLanguage(CLangText::kEnglish);
    CDialogTest dlg(&rig.Dlg().ECU());
    dlg.Open();
    QStringList asked;
    bool answer = false;
    dlg.SetQuestion([&](QWidget*, const QString& text) {
        asked << text;
        return answer;
    });
    QPushButton* glow = Button(dlg, 1062);
    ASSERT_NE(glow, nullptr);
    const size_t before = rig.Demo().Sim().Snapshot().output_commands.size();
    glow->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(CLangControls::GetCaption(glow)));
    EXPECT_EQ(dlg.ResultText(), CUiText::Get(kTextTestNotSent).arg(CLangControls::GetCaption(glow)));
    EXPECT_EQ(rig.Demo().Sim().Snapshot().output_commands.size(), before); // nothing reached the controller
    answer = true;
    glow->click();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(rig.Demo().Sim().Snapshot().output_commands.size(), before + 1);
    EXPECT_EQ(dlg.ResultText(), CUiText::Get(kTextTestTaken).arg(CLangControls::GetCaption(glow)));
}

} // namespace
