// Service mode of the main window: the UP, ECU and TCU buttons and the receiver simulator tab
// appear only with it, and quitting the window asks first and then ends a batch sequence or a
// bench test under way with the stop command of the test left running.
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUStatus.h"
#include "sim/SimECU.h"
#include "ui/ControlId.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "ui/dialogs/DialogTestECU.h"
#include "ui/dialogs/DialogTestTCU.h"
#include "ui/dialogs/DialogUpdateFw.h"
#include "ui/pages/DialogEpst.h"
#include "ui/pages/DialogSimulate.h"

namespace {
using Dlg = CJetvaneDlg;
constexpr int kServiceButtons[] = {Dlg::IdcUpgrade, Dlg::IdcEcuTest, Dlg::IdcTcuTest};
constexpr uint8_t kStateGlowTest = 8, kStatePumpTest = 11, kStateStarterTest = 12;

bool Visible(const Dlg& dlg, int id) {
    return dlg.Control(id) && dlg.Control(id)->isVisible();
}
void Click(Dlg& dlg, int id) {
    auto* b = CControlId::Find<QAbstractButton>(&dlg, id);
    ASSERT_NE(b, nullptr) << id;
    ASSERT_TRUE(b->isEnabled()) << id;
    b->click();
}
} // namespace

TEST(MainWindowService, ButtonsAndSimulatorTabOnlyInServiceMode) {
    for (bool service : {false, true}) {
        SCOPED_TRACE(service ? "service" : "normal");
        CWindowRig rig(CWindowRig::DefaultSim(), 1, service);
        Dlg& dlg = rig.Dlg();
        ASSERT_TRUE(rig.WaitReady());
        EXPECT_EQ(dlg.IsServiceMode(), service);
        for (int id : kServiceButtons)
            EXPECT_EQ(Visible(dlg, id), service) << id;
        EXPECT_EQ(CaptionOf(dlg, Dlg::IdcUpgrade), "UP");
        EXPECT_EQ(CaptionOf(dlg, Dlg::IdcEcuTest), "ECU");
        EXPECT_EQ(CaptionOf(dlg, Dlg::IdcTcuTest), "TCU");

        QTabWidget* tabs = dlg.Tabs();
        CDialogSimulate* simulator = dlg.SimulatorPage();
        ASSERT_NE(simulator, nullptr);
        ASSERT_EQ(tabs->count(), service ? 5 : 4);
        EXPECT_EQ(tabs->indexOf(simulator), service ? 4 : -1);
        if (service) {
            EXPECT_EQ(tabs->tabText(4), QStringLiteral("Receiver Simulator"));
            tabs->setCurrentIndex(4);
            EXPECT_TRUE(simulator->isVisible());
        } else {
            EXPECT_FALSE(simulator->isVisible());
        }

        // Folding and unfolding keeps the buttons as the mode has them: the simulator button,
        // revealed by its double-click, comes back only in service mode.
        dlg.OnBackgroundDoubleClick(QPoint(780, 140));
        ASSERT_TRUE(Visible(dlg, Dlg::IdcSimulator));
        dlg.OnCompactToggle();
        dlg.OnCompactToggle();
        for (int id : kServiceButtons)
            EXPECT_EQ(Visible(dlg, id), service) << id << " after unfolding";
        EXPECT_EQ(Visible(dlg, Dlg::IdcSimulator), service) << "after unfolding";
        EXPECT_TRUE(Visible(dlg, Dlg::IdcEngineering)) << "locked: EPST stays";

        // The engineering tab takes position 4; the simulator stays last.
        ASSERT_TRUE(dlg.UnlockEngineering());
        dlg.OnCompactToggle();
        dlg.OnCompactToggle();
        EXPECT_FALSE(Visible(dlg, Dlg::IdcEngineering)) << "unlocked: EPST stays hidden after unfolding";
        EXPECT_EQ(tabs->count(), service ? 6 : 5);
        EXPECT_EQ(tabs->indexOf(simulator), service ? 5 : -1);
        dlg.OnLanguageSwitch();
        if (service) {
            EXPECT_EQ(tabs->tabText(5), QString::fromUtf8("接收机模拟"));
        }
        EXPECT_EQ(tabs->tabText(4), QString::fromUtf8("工程模式"));
    }
}

TEST(MainWindowService, ServiceButtonsOpenTheirDialogs) {
    CWindowRig rig(CWindowRig::DefaultSim(), 1, true);
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());

    Click(dlg, Dlg::IdcEcuTest);
    ASSERT_NE(dlg.EcuTestDialog(), nullptr);
    EXPECT_TRUE(dlg.EcuTestDialog()->isVisible());
    // Its range fields follow the status refreshes of the window.
    auto* supply = CControlId::Find<QLineEdit>(dlg.EcuTestDialog(), CDialogTestECU::FieldSupply);
    ASSERT_NE(supply, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return supply->text() == "12200"; })) << supply->text().toStdString();

    Click(dlg, Dlg::IdcTcuTest);
    ASSERT_NE(dlg.TcuTestDialog(), nullptr);
    EXPECT_TRUE(dlg.TcuTestDialog()->isVisible());

    // The upgrade dialog runs modally: look at it from inside its loop, then leave it.
    bool sawUpgrade = false;
    QTimer::singleShot(0, &dlg, [&] {
        ASSERT_TRUE(WaitUntil([&] { return dlg.UpgradeDialog()->isVisible(); }));
        sawUpgrade = true;
        dlg.UpgradeDialog()->reject();
    });
    Click(dlg, Dlg::IdcUpgrade);
    EXPECT_TRUE(sawUpgrade);
}

// The controller's clock runs slowly here, so the test left running still runs when the window
// goes: a batch sequence of the service dialogs or a bench test of the engineering page. The
// close asks first, naming what runs; "no" keeps the window and the test and sends nothing,
// "yes" sends the stop of that test.
TEST(MainWindowService, QuittingAsksFirstAndStopsARunningTest) {
    SSimECUOptions sim = CWindowRig::DefaultSim();
    sim.time_scale = 0.25;
    struct Case {
        const char* name;
        const char* asked; // the activity the question names
        uint8_t channel;
        uint8_t engineState;
        std::function<void(CWindowRig&)> start;
        std::function<bool(Dlg&)> running; // a dialog that has gone runs nothing
    } cases[] = {
        {"ECU batch test", "Batch test", 11, kStatePumpTest,
         [](CWindowRig& rig) {
             Dlg& dlg = rig.Dlg();
             Click(dlg, Dlg::IdcEcuTest);
             CDialogTestECU* ecu = dlg.EcuTestDialog();
             // With calibration the run waits in state 2 for the pump test to end.
             CControlId::Find<QAbstractButton>(ecu, CDialogTestECU::IdcAutoCalibrate)->click();
             CControlId::Find<QAbstractButton>(ecu, CDialogTestECU::IdcStart)->click();
             ASSERT_TRUE(WaitUntil([&] { return ecu->SequenceState() == 2; })) << ecu->SequenceState();
             // The repeated pump commands of state 1 may have left the test off: start it.
             if (rig.Demo().Sim().Snapshot().status.engine_state != kStatePumpTest)
                 dlg.ECU().SendOutputCommand(11, 0);
         },
         [](Dlg& dlg) { return dlg.EcuTestDialog() && dlg.EcuTestDialog()->IsRunning(); }},
        {"TCU batch test", "Batch test", 12, kStateStarterTest,
         [](CWindowRig& rig) {
             Dlg& dlg = rig.Dlg();
             Click(dlg, Dlg::IdcTcuTest);
             CDialogTestTCU* tcu = dlg.TcuTestDialog();
             CControlId::Find<QAbstractButton>(tcu, CDialogTestTCU::IdcStart)->click();
             ASSERT_TRUE(WaitUntil([&] { return tcu->SequenceState() >= 1; }));
         },
         [](Dlg& dlg) { return dlg.TcuTestDialog() && dlg.TcuTestDialog()->IsRunning(); }},
        {"glow plug bench test", "Bench test", 8, kStateGlowTest,
         [](CWindowRig& rig) {
             Dlg& dlg = rig.Dlg();
             ASSERT_TRUE(dlg.UnlockEngineering());
             dlg.Tabs()->setCurrentIndex(dlg.Tabs()->indexOf(dlg.Page(4)));
             QWidget* page = dlg.Page(4);
             CControlId::Find<QLineEdit>(page, CDialogEpst::IdcGlowVoltage)->setText("8");
             CControlId::Find<QLineEdit>(page, CDialogEpst::IdcGlowTime)->setText("30");
             CControlId::Find<QAbstractButton>(page, CDialogEpst::IdcGlowStart)->click();
         },
         [](Dlg& dlg) { return dlg.Page(4)->HasRunningActivity(); }},
    };
    const char* activities[] = {"Batch test", "Bench test", "Pump drive", "PC engine control"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWindowRig rig(sim, 1, true);
        Dlg& dlg = rig.Dlg();
        ASSERT_TRUE(rig.WaitReady());
        c.start(rig);
        ASSERT_TRUE(WaitUntil([&] { return dlg.ECU().GetStatus().engine_state == c.engineState; }));
        const size_t before = rig.Demo().Sim().Snapshot().output_commands.size();
        QStringList asked;
        bool answer = false;
        dlg.SetCloseQuestion([&](QWidget*, const QString& text) {
            asked << text;
            return answer;
        });
        EXPECT_FALSE(dlg.close());
        ASSERT_EQ(asked.size(), 1);
        for (const char* name : activities)
            EXPECT_EQ(asked[0].contains(name), std::string(name) == c.asked)
                << name << ": " << asked[0].toStdString();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(c.running(dlg));
        EXPECT_EQ(rig.Demo().Sim().Snapshot().output_commands.size(), before) << "no stop after no";

        answer = true;
        EXPECT_TRUE(dlg.close()); // the window's orderly shutdown
        EXPECT_EQ(asked.size(), 2);
        EXPECT_FALSE(c.running(dlg));
        const auto commands = rig.Demo().Sim().Snapshot().output_commands;
        ASSERT_EQ(commands.size(), before + 1);
        EXPECT_EQ(commands.back().channel, c.channel);
        EXPECT_EQ(commands.back().values, std::vector<uint16_t>{0});
    }
}
