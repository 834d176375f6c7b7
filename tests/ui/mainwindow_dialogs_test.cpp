// The main window's buttons open the operator dialogs, a language switch re-captions them, and
// quitting the window while the PC holds engine control releases it with ten neutral frames.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "sim/SimECU.h"
#include "ui/ControlId.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "ui/LangControls.h"
#include "ui/controls/ColorButton.h"
#include "ui/dialogs/DialogSettingS.h"
#include "ui/dialogs/DialogStartup.h"
#include "ui/dialogs/DialogTest.h"

namespace {
using Dlg = CJetvaneDlg;

void Click(Dlg& dlg, int id) {
    auto* b = CControlId::Find<QAbstractButton>(&dlg, id);
    ASSERT_NE(b, nullptr) << id;
    ASSERT_TRUE(b->isEnabled()) << id;
    b->click();
}

int TrailingNeutralFrames(const std::vector<SSimControlFrame>& frames) {
    int n = 0;
    for (auto it = frames.rbegin(); it != frames.rend() && it->command == 0 && it->value == 0; ++it)
        ++n;
    return n;
}
} // namespace

TEST(MainWindowDialogs, ButtonsOpenTheDialogs) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());

    // The parameter dialog runs modally: look at it from inside its loop, then leave it.
    bool sawSettings = false;
    QTimer::singleShot(0, &dlg, [&] {
        ASSERT_TRUE(WaitUntil([&] { return dlg.SettingsDialog() && dlg.SettingsDialog()->isVisible(); }));
        sawSettings = true;
        dlg.SettingsDialog()->reject();
    });
    Click(dlg, Dlg::IdcSetParam);
    EXPECT_TRUE(sawSettings);

    Click(dlg, Dlg::IdcTestEngine);
    ASSERT_NE(dlg.TestDialog(), nullptr);
    EXPECT_TRUE(dlg.TestDialog()->isVisible());

    ASSERT_TRUE(WaitUntil([&] { return CControlId::Find(&dlg, Dlg::IdcStartEngine)->isEnabled(); }));
    Click(dlg, Dlg::IdcStartEngine);
    ASSERT_NE(dlg.StartupDialog(), nullptr);
    EXPECT_TRUE(dlg.StartupDialog()->isVisible());

    // A language switch re-captions the open start dialog.
    auto* take = CControlId::Find<CColorButton>(dlg.StartupDialog(), CDialogStartup::IdcTake);
    const QString before = CLangControls::GetCaption(take);
    dlg.OnLanguageSwitch();
    EXPECT_NE(CLangControls::GetCaption(take), before);
}

TEST(MainWindowDialogs, QuittingReleasesEngineControl) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    ASSERT_TRUE(WaitUntil([&] { return CControlId::Find(&dlg, Dlg::IdcStartEngine)->isEnabled(); }));
    Click(dlg, Dlg::IdcStartEngine);
    CDialogStartup* startup = dlg.StartupDialog();
    ASSERT_NE(startup, nullptr);
    CControlId::Find<CColorButton>(startup, CDialogStartup::IdcTake)->click();
    ASSERT_TRUE(startup->IsControlActive());
    ASSERT_TRUE(WaitUntil([&] {
        const auto frames = rig.Demo().Sim().Snapshot().control_frames;
        return !frames.empty() && frames.back().mode == 3;
    })) << "control frames go out while the PC holds control";

    // Closing while the PC holds control asks first; "no" keeps the window and the control.
    QStringList asked;
    bool answer = false;
    dlg.SetCloseQuestion([&](QWidget*, const QString& text) {
        asked << text;
        return answer;
    });
    EXPECT_FALSE(dlg.close());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("PC engine control")) << asked[0].toStdString();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(startup->IsControlActive());
    // Esc and Enter do not end the main window at all: nothing is asked, nothing let go.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(startup->IsControlActive());

    // Ctrl+Q quits like the close box: it asks.
    QApplication::setActiveWindow(&dlg);
    QTest::keyClick(&dlg, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(dlg.isVisible());

    answer = true;
    EXPECT_TRUE(dlg.close()); // the window's orderly shutdown
    EXPECT_EQ(asked.size(), 3);
    const auto frames = rig.Demo().Sim().Snapshot().control_frames;
    EXPECT_EQ(TrailingNeutralFrames(frames), 10);
}

TEST(MainWindowDialogs, ClosingWithoutControlDoesNotAsk) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    ASSERT_TRUE(WaitUntil([&] { return CControlId::Find(&dlg, Dlg::IdcStartEngine)->isEnabled(); }));
    // The start dialog open, control taken and given back: nothing is held any more.
    Click(dlg, Dlg::IdcStartEngine);
    auto* take = CControlId::Find<CColorButton>(dlg.StartupDialog(), CDialogStartup::IdcTake);
    take->click();
    ASSERT_TRUE(dlg.StartupDialog()->IsControlActive());
    take->click();
    ASSERT_FALSE(dlg.StartupDialog()->IsControlActive());
    int asked = 0;
    dlg.SetCloseQuestion([&](QWidget*, const QString&) {
        ++asked;
        return false;
    });
    EXPECT_TRUE(dlg.close());
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(dlg.isVisible());
}
