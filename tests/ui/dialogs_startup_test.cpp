// The engine start control dialog against the virtual controller: taking and releasing control,
// the command tiles, the set-point from the slider and typed, and every way of letting go.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "DialogRig.h"
#include "ecu/LangText.h"
#include "ui/ControlId.h"
#include "ui/LangControls.h"
#include "ui/UiText.h"
#include "ui/controls/ColorButton.h"
#include "ui/controls/ColorSlider.h"
#include "ui/dialogs/DialogStartup.h"

namespace {

using Dlg = CDialogStartup;
// Expected tile colours: green marks the command in force and also the take tile while control is
// off, grey a command not in force, light red the take tile while control is held.
const QColor kGreen(100, 255, 100), kGrey(180, 180, 180), kLightRed(255, 180, 180);

CColorButton* Tile(const Dlg& dlg, int id) {
    return CControlId::Find<CColorButton>(&dlg, id);
}
CColorSlider* Slider(const Dlg& dlg) {
    return CControlId::Find<CColorSlider>(&dlg, Dlg::IdcSlider);
}
QLineEdit* SetPoint(const Dlg& dlg) {
    return CControlId::Find<QLineEdit>(&dlg, Dlg::IdcSetPoint);
}
QString StateLine(const Dlg& dlg) {
    return CControlId::Find<QLabel>(&dlg, Dlg::IdcControlState)->text();
}

// Compares all four fields, so one check covers a whole control order. The brace lists in the
// tests run repeat, rpm mode, value, command: {100, 1, 3500, 1} is repeat 100, rpm mode on, value
// 3500, command 1.
bool Same(const SECUControl& a, const SECUControl& b) {
    return a.control_repeat == b.control_repeat && a.control_rpm_mode == b.control_rpm_mode &&
           a.control_value == b.control_value && a.control_command == b.control_command;
}
std::string Show(const SECUControl& c) {
    return "{repeat " + std::to_string(c.control_repeat) + ", rpm mode " +
           std::to_string(c.control_rpm_mode) + ", value " + std::to_string(c.control_value) + ", command " +
           std::to_string(c.control_command) + "}";
}

// Wheel notches on the slider, as the user turns the wheel over it.
void TurnWheel(CColorSlider* slider, int notches) {
    // The wheel event needs its position both in the slider's own coordinates and on the screen;
    // the centre is sure to be inside the widget.
    const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
    // Qt counts 120 units of angle per wheel notch. All notches travel in one event, so 50 notches
    // arrive as a single delta of 6000.
    QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent returns only after the slider has handled the event, so a test can check the
    // result on its next line.
    QApplication::sendEvent(slider, &wheel);
}

// A typed set-point: text, then Enter in the edit.
void Type(const Dlg& dlg, const QString& text) {
    SetPoint(dlg)->setText(text);
    // setText alone only fills the edit; the Return key is what submits the number to the dialog.
    QTest::keyClick(SetPoint(dlg), Qt::Key_Return);
}

// The dialog open against a ready controller; the warning question is answered by the test.
class StartupRig {
  public:
    // An idleRpm of 0 leaves the controller's own idle speed alone. A constructor cannot use
    // ASSERT, so a failed wait is kept in ready, and each test must check that before it relies on
    // the dialog.
    explicit StartupRig(const SSimECUOptions& sim = CDialogRig::Paged(), int idleRpm = 0) : rig(sim) {
        CUiText::SetLanguage(CLangText::kEnglish);
        ready = rig.WaitReady();
        if (ready && idleRpm) {
            // Parameter 54 holds the idle rpm. It is changed in the simulator, and the wait lasts
            // until the client has read the new value, so the dialog is built when both sides
            // agree on the bottom of the rpm scale.
            rig.Sim().ChangeParameter(54, idleRpm);
            ready = WaitUntil([&] { return rig.Ecu().GetParams().value[54] == idleRpm; });
        }
        dlg = std::make_unique<Dlg>(&rig.Ecu());
        // Stands in for the message box: it records each question and returns the current answer,
        // so a test can count the warnings and choose yes or no. The handler keeps this, so the
        // rig must stay where it was built.
        dlg->SetQuestion([this](QWidget*, const QString& text) {
            questions.push_back(text);
            return answer;
        });
        dlg->Open();
    }
    // Model time runs until the client reports the state.
    bool RunUntilState(int state) {
        return rig.AdvanceUntil([&] { return rig.Ecu().GetStatus().engine_state == state; });
    }

    CDialogRig rig;
    bool ready = false;
    bool answer = true;
    std::vector<QString> questions;
    // Declared last so that it is destroyed first: the dialog holds a pointer to the client inside
    // rig, and its question handler uses answer and questions.
    std::unique_ptr<Dlg> dlg;
};

SSimECUOptions Generation(bool flat) {
    return flat ? CDialogRig::Flat() : CDialogRig::Paged();
}
// Gives the test names a readable ending in place of an index. Google Test wants these endings
// unique and made of letters, digits or underscores.
std::string GenerationName(const testing::TestParamInfo<bool>& info) {
    return info.param ? "Flat" : "Paged";
}

// The parameter picks the controller generation: false is paged, true is flat. The fixture holds
// no state, because each test builds its own StartupRig.
class StartupDialog : public ::testing::TestWithParam<bool> {};

TEST_P(StartupDialog, ThrottleControlStartsTheEngineAtTheSetThrottle) {
    StartupRig r(Generation(GetParam()));
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    EXPECT_FALSE(Slider(dlg)->isEnabled());
    EXPECT_FALSE(SetPoint(dlg)->isEnabled());
    EXPECT_EQ(CLangControls::GetCaption(Tile(dlg, Dlg::IdcTake)), "Control Throttle");

    Tile(dlg, Dlg::IdcTake)->click();
    ASSERT_TRUE(dlg.IsControlActive());
    // Taking control is not neutral: it sends command 1, the one the green Stop tile stands for,
    // with the throttle at 0. The engine stays stopped until Run is clicked.
    EXPECT_TRUE(Same(r.rig.Ecu().GetControl(), SECUControl{100, 0, 0, 1})) << Show(r.rig.Ecu().GetControl());
    EXPECT_EQ(CLangControls::GetCaption(Tile(dlg, Dlg::IdcTake)), "Disable Control");
    EXPECT_EQ(Tile(dlg, Dlg::IdcTake)->GetColor(), kLightRed);
    EXPECT_EQ(Tile(dlg, Dlg::IdcStop)->GetColor(), kGreen);
    EXPECT_EQ(Tile(dlg, Dlg::IdcRun)->GetColor(), kGrey);
    EXPECT_FALSE(Tile(dlg, Dlg::IdcRpm)->isVisible());
    EXPECT_TRUE(Slider(dlg)->isEnabled());
    EXPECT_EQ(SetPoint(dlg)->text(), "0.0");
    EXPECT_EQ(StateLine(dlg), "PC control: ACTIVE");

    // One notch is one percent, so 50 notches show 50.0. The control value counts tenths of a
    // percent, hence 500.
    TurnWheel(Slider(dlg), 50);
    EXPECT_EQ(SetPoint(dlg)->text(), "50.0");
    EXPECT_EQ(r.rig.Ecu().GetControl().control_value, 500);

    Tile(dlg, Dlg::IdcRun)->click();
    EXPECT_EQ(r.rig.Ecu().GetControl().control_command, Dlg::CommandRun);
    EXPECT_EQ(Tile(dlg, Dlg::IdcRun)->GetColor(), kGreen);
    EXPECT_EQ(Tile(dlg, Dlg::IdcStop)->GetColor(), kGrey);

    // Through the start sequence to running at 50 %: idle plus half the way to the maximum.
    ASSERT_TRUE(r.RunUntilState(5));
    // With idle at 35000 and maximum at 120000, half throttle gives 35000 + 85000 / 2 = 77500 rpm.
    // State 5 is reached before the speed has settled, so this waits again. The cast to double
    // lets the difference go below zero before abs.
    EXPECT_TRUE(r.rig.AdvanceUntil([&] {
        const SECUStatus s = r.rig.Ecu().GetStatus();
        return s.engine_state == 5 && s.throttle == 50 && std::abs(double(s.engine_rpm) - 77500) < 1500;
    })) << r.rig.Ecu().GetStatus().engine_rpm;
    // One snapshot serves all the checks below, so they describe the same last frame. The list
    // must not be empty, because back() on an empty vector is undefined.
    const SSimECUSnapshot snap = r.rig.Sim().Snapshot();
    ASSERT_FALSE(snap.control_frames.empty());
    // Mode tells the two kinds of control apart on the wire: 3 here for throttle, 4 in the rpm
    // test.
    EXPECT_EQ(snap.control_frames.back().mode, 3);
    EXPECT_EQ(snap.control_frames.back().command, 3);
    EXPECT_EQ(snap.control_frames.back().value, 500);

    Tile(dlg, Dlg::IdcStop)->click();
    EXPECT_TRUE(r.RunUntilState(0));
}

// The rpm scale runs from idle to maximum rpm; the controller follows the set rpm.
TEST_P(StartupDialog, RpmControlFollowsTheSetRpm) {
    StartupRig r(Generation(GetParam()));
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    Tile(dlg, Dlg::IdcRpm)->click();
    ASSERT_TRUE(dlg.IsRpmMode());
    // Rpm control starts at the idle speed. The control value is in tens of rpm, so 35000 is sent
    // as 3500.
    EXPECT_EQ(SetPoint(dlg)->text(), "35000");
    EXPECT_TRUE(Same(r.rig.Ecu().GetControl(), SECUControl{100, 1, 3500, 1}))
        << Show(r.rig.Ecu().GetControl());

    // The limit without a question is 35000 * 1.2 = 42000, so 60000 asks once; the rig answers yes
    // unless told otherwise.
    Type(dlg, "60000"); // more than 20 % up: confirmed
    ASSERT_EQ(r.questions.size(), 1u);
    // A thousand slider steps over 35000 to 120000 make 85 rpm each, so 60000 falls between the
    // steps 59990 and 60075. The test therefore reads back the speed the slider took and checks
    // the edit and the control value against that.
    const int set = Slider(dlg)->GetSpeed();
    EXPECT_NEAR(set, 60000, 100);
    EXPECT_EQ(SetPoint(dlg)->text(), QString::number(set));
    EXPECT_EQ(r.rig.Ecu().GetControl().control_value, set / 10);

    Tile(dlg, Dlg::IdcRun)->click();
    ASSERT_TRUE(r.RunUntilState(5));
    // Running state comes before the set speed is reached, so model time goes on until the rpm is
    // within 500 of it.
    EXPECT_TRUE(r.rig.AdvanceUntil([&] {
        return std::abs(double(r.rig.Ecu().GetStatus().engine_rpm) - set) < 500;
    })) << r.rig.Ecu().GetStatus().engine_rpm;
    EXPECT_EQ(r.rig.Sim().Snapshot().control_frames.back().mode, 4);

    Tile(dlg, Dlg::IdcStop)->click();
    EXPECT_TRUE(r.RunUntilState(0));
}

// Both ways of stopping are tried in one session. Control stays held and the set-point stays at 30
// %, so the second round also shows that Run restarts an engine that was stopped from the dialog.
TEST_P(StartupDialog, StopCommandsEndAtRest) {
    struct Case {
        int tile;
        int command;
    } cases[] = {{Dlg::IdcStopCool, Dlg::CommandStopCool}, {Dlg::IdcStop, Dlg::CommandStop}};
    StartupRig r(Generation(GetParam()));
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    Tile(dlg, Dlg::IdcTake)->click();
    Type(dlg, "30");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tile " << c.tile);
        Tile(dlg, Dlg::IdcRun)->click();
        ASSERT_TRUE(r.RunUntilState(5));
        Tile(dlg, c.tile)->click();
        EXPECT_EQ(r.rig.Ecu().GetControl().control_command, c.command);
        EXPECT_EQ(Tile(dlg, c.tile)->GetColor(), kGreen);
        EXPECT_EQ(Tile(dlg, Dlg::IdcRun)->GetColor(), kGrey);
        EXPECT_TRUE(r.RunUntilState(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, StartupDialog, ::testing::Values(false, true), GenerationName);

// Taking control of an engine that the receiver runs changes nothing by itself: in either mode
// the first control frames already say run at the throttle or rpm of the moment, and the engine
// keeps running there.
TEST(StartupDialogBumpless, TakingControlOfARunningEngineKeepsItRunning) {
    struct Case {
        const char* name;
        int tile;
        uint8_t frameMode;
    } cases[] = {{"throttle", Dlg::IdcTake, 3}, {"rpm", Dlg::IdcRpm, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupRig r;
        ASSERT_TRUE(r.ready);
        r.rig.Sim().SetStick(1500, 1900); // the pilot's switch on, stick at mid
        ASSERT_TRUE(r.rig.AdvanceUntil([&] {
            const SECUStatus s = r.rig.Ecu().GetStatus();
            return s.engine_state == 5 && s.throttle > 20 && s.engine_rpm > 60000;
        }));
        // Settled at the stick's throttle: two seconds of model time.
        int rounds = 0;
        r.rig.AdvanceUntil([&] { return ++rounds > 20; }, 100);
        const SECUStatus before = r.rig.Ecu().GetStatus();
        ASSERT_TRUE(r.rig.Sim().Snapshot().control_frames.empty());

        Tile(*r.dlg, c.tile)->click();
        ASSERT_TRUE(r.dlg->IsControlActive());
        EXPECT_EQ(Tile(*r.dlg, Dlg::IdcRun)->GetColor(), kGreen);
        EXPECT_EQ(Tile(*r.dlg, Dlg::IdcStop)->GetColor(), kGrey);
        EXPECT_EQ(Tile(*r.dlg, Dlg::IdcStopCool)->GetColor(), kGrey);
        ASSERT_TRUE(r.rig.AdvanceUntil([&] { return r.rig.Sim().Snapshot().control_frames.size() >= 5; }));
        const auto frames = r.rig.Sim().Snapshot().control_frames;
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].mode, c.frameMode);
            EXPECT_EQ(frames[i].command, Dlg::CommandRun);
            if (c.frameMode == 3) {
                EXPECT_EQ(frames[i].value, before.throttle * 10);
            } else {
                EXPECT_NEAR(frames[i].value * 10.0, double(before.engine_rpm), 200.0);
            }
        }
        // Seconds of model time later the engine still runs where it ran.
        rounds = 0;
        r.rig.AdvanceUntil([&] { return ++rounds > 30; }, 100);
        const SECUStatus after = r.rig.Ecu().GetStatus();
        EXPECT_EQ(after.engine_state, 5);
        EXPECT_NEAR(double(after.engine_rpm), double(before.engine_rpm), 3000.0);
        // Stop is one click away.
        Tile(*r.dlg, Dlg::IdcStop)->click();
        EXPECT_TRUE(r.RunUntilState(0));
    }
}

// An engine that cools down when control is taken goes on cooling: stop and cool is preselected,
// not the emergency stop that would cut the cool-down short.
TEST(StartupDialogBumpless, TakingControlOfACoolingEngineLetsItCool) {
    StartupRig r;
    ASSERT_TRUE(r.ready);
    r.rig.Sim().SetStick(1500, 1900);
    ASSERT_TRUE(r.RunUntilState(5));
    r.rig.Sim().SetStick(1000, 1000); // the pilot's switch off: the controller cools the engine
    // The cool-down is short in model time: small steps, so that the client sees it.
    ASSERT_TRUE(r.rig.AdvanceUntil([&] { return r.rig.Ecu().GetStatus().engine_state == 6; }, 5));
    Tile(*r.dlg, Dlg::IdcTake)->click();
    EXPECT_EQ(Tile(*r.dlg, Dlg::IdcStopCool)->GetColor(), kGreen);
    EXPECT_EQ(Tile(*r.dlg, Dlg::IdcStop)->GetColor(), kGrey);
    ASSERT_TRUE(r.rig.AdvanceUntil([&] { return !r.rig.Sim().Snapshot().control_frames.empty(); }));
    for (const SSimControlFrame& f : r.rig.Sim().Snapshot().control_frames)
        EXPECT_EQ(f.command, Dlg::CommandStopCool);
    EXPECT_TRUE(r.RunUntilState(0));
}

// Typed set-points: up to 20 % above the present one go through at once, more asks first.
TEST(StartupDialogTyped, TwentyPercentRule) {
    // The limit is the present value times 1.2, and the limit itself passes: from 50 %, 60 goes
    // through and 60.1 asks. From 0 the limit is 0, so 10 asks. A declined value puts the old one
    // back. In rpm, a confirmed 60001 lands on the 60000 step, and 1000 is raised to the idle
    // speed of 20000.
    struct Case {
        const char* name;
        bool rpm;
        const char* from; // typed first and confirmed ("" = from the start value)
        const char* typed;
        bool asks;
        bool answer;
        const char* shown;
        int value;
    } cases[] = {
        {"from 0 % asks", false, "", "10", true, false, "0.0", 0},
        {"from 0 % confirmed", false, "", "10", true, true, "10.0", 100},
        {"60 from 50 %", false, "50", "60", false, false, "60.0", 600},
        {"60.1 from 50 % declined", false, "50", "60.1", true, false, "50.0", 500},
        {"60.1 from 50 % confirmed", false, "50", "60.1", true, true, "60.1", 601},
        {"52.3 from 50 %", false, "50", "52.3", false, false, "52.3", 523},
        {"unreadable reads 0", false, "50", "abc", false, false, "0.0", 0},
        {"decimal kept", false, "50", "2.3", false, false, "2.3", 23},
        {"60000 at 50000 rpm", true, "50000", "60000", false, false, "60000", 6000},
        {"60001 at 50000 rpm declined", true, "50000", "60001", true, false, "50000", 5000},
        {"60001 at 50000 rpm confirmed", true, "50000", "60001", true, true, "60000", 6000},
        {"rpm below idle", true, "50000", "1000", false, false, "20000", 2000},
    };
    // Idle 20000 and maximum 120000: 100 rpm per slider step, so 50000 and 60000 are exact.
    StartupRig r(CDialogRig::Paged(), 20000);
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Control is released and taken again for each row, so the start value is 0 % or idle rpm
        // and not what the row before left behind.
        if (dlg.IsControlActive())
            Tile(dlg, Dlg::IdcTake)->click(); // release
        Tile(dlg, c.rpm ? Dlg::IdcRpm : Dlg::IdcTake)->click();
        ASSERT_TRUE(dlg.IsControlActive());
        // Getting to the start value may itself pass the limit, as 0 to 50 % does, so it is
        // answered yes. The recorded questions are then cleared, so that only the typed value
        // under test is counted.
        if (*c.from) {
            r.answer = true;
            Type(dlg, c.from);
        }
        r.questions.clear();
        r.answer = c.answer;
        Type(dlg, c.typed);
        EXPECT_EQ(r.questions.size(), c.asks ? 1u : 0u);
        EXPECT_EQ(SetPoint(dlg)->text().toStdString(), c.shown);
        EXPECT_EQ(r.rig.Ecu().GetControl().control_value, c.value);
        EXPECT_TRUE(dlg.isVisible()) << "Enter never closes the dialog";
        EXPECT_TRUE(dlg.IsControlActive());
    }
}

// A typed decimal point reads the same whatever the user's locale says.
TEST(StartupDialogTyped, DecimalPointInACommaLocale) {
    const QLocale saved;
    // German writes decimals with a comma, so a number read through the default locale would not
    // give 52.3. The inner block ends the rig before the old locale is put back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        StartupRig r;
        ASSERT_TRUE(r.ready);
        Tile(*r.dlg, Dlg::IdcTake)->click();
        Type(*r.dlg, "50");
        // 52.3 is below the limit of 60 from 50 %, so it goes through without a question and must
        // arrive as 523 tenths.
        Type(*r.dlg, "52.3");
        EXPECT_EQ(SetPoint(*r.dlg)->text().toStdString(), "52.3");
        EXPECT_EQ(r.rig.Ecu().GetControl().control_value, 523);
    }
    QLocale::setDefault(saved);
}

TEST(StartupDialogTyped, WarningTextFollowsTheLanguage) {
    CUiText::SetLanguage(CLangText::kEnglish);
    EXPECT_EQ(Dlg::IncreaseWarning(),
              "Warning !!\n Increase more than 20%, please confirm whether to increase the RPM or not !!!");
    // The language is shared by the whole program, so the test ends by setting English again for
    // the tests after it.
    CUiText::SetLanguage(CLangText::kChinese);
    EXPECT_EQ(Dlg::IncreaseWarning(), QString::fromUtf8("警告 ！！\n增加超过20%，请确认是否增加转速 ！！！"));
    CUiText::SetLanguage(CLangText::kEnglish);
}

// Counts the neutral frames at the end of the controller's frame history; the frame before them
// must still be the held command.
int TrailingNeutralFrames(const std::vector<SSimControlFrame>& frames, bool* heldBefore) {
    int n = 0;
    // Walks back from the newest frame. With frames of command 1, 1 and then ten of command 0 and
    // value 0, it counts 10 and reports a held command before them. An empty or wholly neutral
    // history reports false.
    auto it = frames.rbegin();
    for (; it != frames.rend() && it->command == 0 && it->value == 0; ++it)
        ++n;
    *heldBefore = it != frames.rend() && it->command != 0;
    return n;
}

// Every way the dialog lets go ends the same: ten neutral frames, then nothing.
TEST(StartupDialogRelease, EveryWayOutSendsExactlyTenNeutralFrames) {
    enum class EWay { CloseBox, Escape, ControllerLost, ReleaseCall, Destroyed };
    struct Case {
        const char* name;
        EWay way;
        bool hidden;
    } cases[] = {
        {"close request", EWay::CloseBox, true},
        {"escape", EWay::Escape, true},
        {"controller lost", EWay::ControllerLost, true},
        {"release on quit", EWay::ReleaseCall, false},
        {"destroyed", EWay::Destroyed, true},
    };
    // All cases share one controller, so its frame history keeps growing. That is why the neutral
    // frames are counted from the end.
    CDialogRig rig;
    CUiText::SetLanguage(CLangText::kEnglish);
    ASSERT_TRUE(rig.WaitReady());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dlg = std::make_unique<Dlg>(&rig.Ecu());
        dlg->SetQuestion([](QWidget*, const QString&) { return true; });
        dlg->Open();
        Tile(*dlg, Dlg::IdcTake)->click();
        Type(*dlg, "30");
        // The held command must have reached the controller before the dialog lets go; otherwise
        // the frame before the neutral ones might not be this case's 30 %, sent as 300 with
        // command 1.
        ASSERT_TRUE(WaitUntil([&] {
            const auto frames = rig.Sim().Snapshot().control_frames;
            return !frames.empty() && frames.back().value == 300 && frames.back().command == 1;
        }));
        switch (c.way) {
        case EWay::CloseBox:
            dlg->close();
            break;
        case EWay::Escape:
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
            break;
        case EWay::ControllerLost:
            dlg->OnControllerLost();
            break;
        case EWay::ReleaseCall:
            // The one way out here that leaves the dialog open: it lets go, then waits for the
            // release to be sent.
            dlg->ReleaseControl();
            EXPECT_TRUE(dlg->WaitReleaseSent(CDialogRig::kWaitMs));
            break;
        case EWay::Destroyed:
            dlg.reset();
            break;
        }
        // A destroyed dialog has no widgets left to check, so that case is judged by the client's
        // control state and the frames alone.
        if (dlg) {
            EXPECT_FALSE(dlg->IsControlActive());
            EXPECT_EQ(dlg->isVisible(), !c.hidden);
            EXPECT_EQ(StateLine(*dlg), "PC control: off");
            EXPECT_FALSE(SetPoint(*dlg)->isEnabled());
            EXPECT_TRUE(SetPoint(*dlg)->text().isEmpty());
            EXPECT_EQ(CLangControls::GetCaption(Tile(*dlg, Dlg::IdcTake)), "Control Throttle");
        }
        // The repeat falls to 0 once the release frames have gone out, so counting before this
        // point could come up short.
        ASSERT_TRUE(WaitUntil([&] { return rig.Ecu().GetControl().control_repeat == 0; }));
        EXPECT_TRUE(Same(rig.Ecu().GetControl(), SECUControl{0, 0, 0, 0})) << Show(rig.Ecu().GetControl());
        Pump(500); // a frame that should not come would have come by now
        bool held = false;
        EXPECT_EQ(TrailingNeutralFrames(rig.Sim().Snapshot().control_frames, &held), 10);
        EXPECT_TRUE(held);
        // Releasing again has nothing left to release.
        if (dlg) {
            // The repeat must stay at 0 here; raising it again would start another run of neutral
            // frames.
            dlg->ReleaseControl();
            EXPECT_EQ(rig.Ecu().GetControl().control_repeat, 0);
        }
    }
}

// The tile lets go of the engine but keeps the neutral frames going until the dialog closes.
TEST(StartupDialogRelease, TileReleaseAndCommandsWhileInactive) {
    StartupRig r;
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    // Without control a command tile must change neither the order to the controller nor its own
    // colour.
    for (int tile : {Dlg::IdcRun, Dlg::IdcStopCool, Dlg::IdcStop}) {
        Tile(dlg, tile)->click();
        EXPECT_TRUE(Same(r.rig.Ecu().GetControl(), SECUControl{0, 0, 0, 0})) << "ignored while inactive";
        EXPECT_EQ(Tile(dlg, tile)->GetColor(), kGrey);
    }
    Tile(dlg, Dlg::IdcRpm)->click();
    // 40000 is under the limit of 42000 from idle at 35000, so no question comes up.
    Type(dlg, "40000");
    Tile(dlg, Dlg::IdcRun)->click();
    Tile(dlg, Dlg::IdcTake)->click(); // release
    EXPECT_FALSE(dlg.IsControlActive());
    // Mode, value and command are all neutral but the repeat stays at 100, unlike a closing
    // dialog, where it runs down to 0.
    EXPECT_TRUE(Same(r.rig.Ecu().GetControl(), SECUControl{100, 0, 0, 0})) << Show(r.rig.Ecu().GetControl());
    EXPECT_TRUE(Tile(dlg, Dlg::IdcRpm)->isVisible());
    EXPECT_EQ(Tile(dlg, Dlg::IdcTake)->GetColor(), kGreen);
    EXPECT_EQ(Tile(dlg, Dlg::IdcRun)->GetColor(), kGrey);
    EXPECT_FALSE(Slider(dlg)->isEnabled());
    EXPECT_EQ(Slider(dlg)->GetDragValue(), 0);
    EXPECT_TRUE(SetPoint(dlg)->text().isEmpty());
    Tile(dlg, Dlg::IdcRun)->click();
    EXPECT_EQ(r.rig.Ecu().GetControl().control_command, 0);
    // Enter on a tile neither clicks it nor closes the dialog.
    Tile(dlg, Dlg::IdcTake)->setFocus();
    QTest::keyClick(Tile(dlg, Dlg::IdcTake), Qt::Key_Return);
    EXPECT_FALSE(dlg.IsControlActive());
    EXPECT_TRUE(dlg.isVisible());
}

// Losing the controller while the PC holds the engine: the client resets, the dialog closes.
TEST(StartupDialogRelease, ControllerGoneClosesTheDialog) {
    StartupRig r;
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    // The event handler lives in the rig, which outlives the dialog. QPointer turns null when the
    // dialog is destroyed, so a late event finds nothing to call.
    QPointer<Dlg> guard = r.dlg.get();
    r.rig.onEvent = [guard](int code, int value) {
        // Code 1 with value 0 is the event this test takes as the controller being gone; it passes
        // that on to the dialog.
        if (guard && code == 1 && value == 0)
            guard->OnControllerLost();
    };
    Tile(dlg, Dlg::IdcTake)->click();
    Type(dlg, "30");
    Tile(dlg, Dlg::IdcRun)->click();
    r.rig.Virtual().Stop();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.isVisible(); }));
    EXPECT_FALSE(dlg.IsControlActive());
    // The repeat of 10 matches the ten neutral frames of an ordinary release. With the virtual
    // controller stopped it still stands at 10.
    EXPECT_TRUE(Same(r.rig.Ecu().GetControl(), SECUControl{10, 0, 0, 0})) << Show(r.rig.Ecu().GetControl());
    r.rig.onEvent = nullptr;
}

TEST(StartupDialogCaptions, TilesAndControlStateInBothLanguages) {
    EnsureApp();
    struct Case {
        int language;
        bool active;
        const char* take;
        const char* stopCool;
        const char* state;
    } cases[] = {
        {CLangText::kEnglish, false, "Control Throttle", "Stop/Cooling", "PC control: off"},
        {CLangText::kChinese, false, "油门控制", "停车散热", "电脑控制：未接管"},
        {CLangText::kChinese, true, "停止控制", "停车散热", "电脑控制：已接管"},
        {CLangText::kEnglish, true, "Disable Control", "Stop/Cooling", "PC control: ACTIVE"},
    };
    CUiText::SetLanguage(CLangText::kEnglish);
    Dlg dlg(nullptr); // the fields need no controller; nothing is sent without one
    dlg.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << " " << c.active);
        if (dlg.IsControlActive() != c.active)
            Tile(dlg, Dlg::IdcTake)->click();
        CUiText::SetLanguage(c.language);
        dlg.Recaption();
        EXPECT_EQ(CLangControls::GetCaption(Tile(dlg, Dlg::IdcTake)), QString::fromUtf8(c.take));
        EXPECT_EQ(CLangControls::GetCaption(Tile(dlg, Dlg::IdcStopCool)), QString::fromUtf8(c.stopCool));
        EXPECT_EQ(CLangControls::GetCaption(Tile(dlg, Dlg::IdcRpm)), CUiText::Get(325));
        EXPECT_EQ(StateLine(dlg), QString::fromUtf8(c.state));
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(c.state));
    }
    CUiText::SetLanguage(CLangText::kEnglish);
}

} // namespace
