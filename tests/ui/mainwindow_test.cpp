// The main window against the virtual controller over a loopback socket.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStatus.h"
#include "ecu/LangText.h"
#include "sim/SimECU.h"
#include "sim/VirtualECU.h"
#include "ui/ControlId.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "ui/LangControls.h"
#include "ui/controls/ColorFlag.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/UiText.h"
#include "resources/AppLangTable.h"

namespace {

using Dlg = CJetvaneDlg;

// A missing control gives a visible marker instead of an empty string, so a test that expects an
// empty field fails for a wrong id and its message names that id.
QString FieldText(const Dlg& dlg, int id) {
    auto* e = qobject_cast<QLineEdit*>(dlg.Control(id));
    return e ? e->text() : QStringLiteral("<missing %1>").arg(id);
}

// A missing flag gives an invalid QColor, which equals neither the red nor the green that the
// tests compare with.
QColor FlagColour(const Dlg& dlg, int id) {
    auto* f = qobject_cast<CColorFlag*>(dlg.Control(id));
    return f ? f->GetColor() : QColor();
}

// A control that does not exist counts as disabled, so callers need no null check of their own.
bool Enabled(const Dlg& dlg, int id) {
    return dlg.Control(id) && dlg.Control(id)->isEnabled();
}
// Qt reports a widget as visible only when its parents are shown too, so the dialog has to be
// shown before this can return true.
bool Visible(const Dlg& dlg, int id) {
    return dlg.Control(id) && dlg.Control(id)->isVisible();
}

// Every field the status refresh writes, in the form it must have for a status copy.
QMap<int, QString> ExpectedFields(const SECUStatus& s) {
    // The two helpers hold the number formats, so that each line below shows only the field, its
    // source and its precision.
    auto f = [](const char* fmt, double v) { return QString::asprintf(fmt, v); };
    auto d = [](int v) { return QString::number(v); };
    QMap<int, QString> m;
    m[1023] = d(s.cpu_usage);
    // At -60 degrees or below the field shows question marks instead of a number; -59 is still
    // printed as it is.
    m[1051] = s.ecu_temp <= -60 ? QStringLiteral("???") : d(s.ecu_temp);
    m[1030] = f("%0.1f", s.radio_vol);
    m[1031] = f("%0.1f", s.engine_vol);
    m[1033] = f("%.2f", s.current);
    // Dividing by 1000.0 keeps the fraction: a pressure of 101325 is shown as 101.325.
    m[1038] = f("%.3f", s.pressure / 1000.0);
    m[1057] = d(s.altitude);
    m[1069] = QString::number(s.record_space);
    m[1032] = d(s.rc_input1);
    m[1055] = d(s.rc_input2);
    // The voltage comes in hundredths and is split with whole numbers: 1205 gives 12 and 5, and
    // the two-digit format makes that 12.05 rather than 12.5. Without a TCU both of its fields are
    // empty, not zero.
    m[1054] = s.tcu_present ? QString::asprintf("%d.%02d", s.tcu_vol / 100, s.tcu_vol % 100) : QString();
    m[1056] = s.tcu_present ? d(s.tcu_temp) : QString();
    m[1035] = f("%0.1f", s.ac_vol);
    m[1049] = f("%0.1f", s.dcdc_vol);
    m[1050] = f("%0.1f", s.dcdc_current);
    m[1072] = d(s.dcdc_temp);
    m[1059] = d(s.fuel_temp);
    m[1060] = f("%0.03f", s.fuel_press);
    m[1061] = f("%0.03f", s.combustion_press);
    return m;
}

// Compares the panel with the client's status right after a refresh; values of a live engine
// move, so a pass that raced the next status pass is simply tried again.
bool FieldsMatchStatus(Dlg& dlg, QString* mismatch) {
    // The status is copied before and after the refresh. If the two copies format differently, the
    // window may have shown either one, so that attempt says nothing and is repeated. Comparing
    // the formatted texts rather than the raw numbers lets changes too small to be seen pass
    // without a retry.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const SECUStatus before = dlg.ECU().GetStatus();
        dlg.RefreshAll();
        const SECUStatus after = dlg.ECU().GetStatus();
        const QMap<int, QString> want = ExpectedFields(after);
        if (ExpectedFields(before) != want) {
            Pump(20);
            continue;
        }
        // Cleared for each real comparison, so on failure the text describes the last one made and
        // not a pile of all attempts. It stays empty if every attempt was overtaken by a new
        // status.
        mismatch->clear();
        for (auto it = want.begin(); it != want.end(); ++it)
            if (FieldText(dlg, it.key()) != it.value())
                *mismatch +=
                    QString("%1: '%2' != '%3'; ").arg(it.key()).arg(FieldText(dlg, it.key()), it.value());
        if (mismatch->isEmpty())
            return true;
        Pump(20);
    }
    return false;
}

// With all three links switched off no controller can ever appear, so the window must stay in its
// empty form. The second constructor argument, 1, selects English, which the expected texts rely
// on.
TEST(MainWindow, NotConnectedForm) {
    EnsureApp();
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    Dlg dlg(none, 1);
    dlg.OnInitDialog();
    dlg.show();
    Pump(200);
    EXPECT_EQ(dlg.windowTitle(), "Jetvane V1.2.10 (User)");
    EXPECT_EQ(FlagColour(dlg, Dlg::IdcLinkFlag), QColor(255, 0, 0));
    EXPECT_EQ(FlagColour(dlg, Dlg::IdcDeviceFlag), QColor(255, 0, 0));
    for (int id : {Dlg::IdcSetParam, Dlg::IdcLearn, Dlg::IdcTestEngine, Dlg::IdcStartEngine})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    // These controls exist from the start but stay hidden until service mode or a double-click on
    // a hidden spot brings them up.
    for (int id : {Dlg::IdcUpgrade, Dlg::IdcTempCombo, Dlg::IdcCalibrate, Dlg::IdcEcuTest, Dlg::IdcTcuTest,
                   Dlg::IdcSimulator})
        EXPECT_FALSE(Visible(dlg, id)) << id;
    for (int id : kLiveFields)
        EXPECT_TRUE(FieldText(dlg, id).isEmpty()) << id;
    // The first three of these fields are filled from the parameter set and not from the status,
    // so they have to be checked for themselves.
    for (int id : {1025, 1036, 1029, 1004})
        EXPECT_TRUE(FieldText(dlg, id).isEmpty()) << id;
    // Without a controller the big lines say so instead of showing a stopped engine.
    EXPECT_EQ(dlg.StatePage()->Chart().GetStateText(), "No controller");
    EXPECT_EQ(dlg.StatePage()->Chart().GetErrorText(), "");
    EXPECT_FALSE(dlg.StatePage()->Chart().IsLive());
    EXPECT_EQ(dlg.StatePage()->Chart().GetCount(), 0);
    EXPECT_EQ(dlg.StatusLineText(), "No link: no link enabled");
    auto* combo = qobject_cast<QComboBox*>(dlg.Control(Dlg::IdcTempCombo));
    ASSERT_NE(combo, nullptr);
    // The list has 12 temperatures and opens on 24, the value that the calibration button sends in
    // the hidden spot test further down.
    EXPECT_EQ(combo->count(), 12);
    EXPECT_EQ(combo->currentText(), QString::fromUtf8("24℃"));
}

// One way of running the simulator: flat goes into its options, and name becomes the last part of
// the test's name, so it has to be unique and made of letters, digits or underscores.
struct GenerationCase {
    const char* name;
    bool flat;
};
// GoogleTest finds this by its argument type, so it must stay in the same namespace as
// GenerationCase. Failed tests then show the name instead of raw bytes.
void PrintTo(const GenerationCase& c, std::ostream* os) {
    *os << c.name;
}

class MainWindowLive : public ::testing::TestWithParam<GenerationCase> {};

// Runs once for each generation and expects the same window from both. The first checks wait,
// because link, device and parameters arrive one after the other over the socket.
TEST_P(MainWindowLive, IndicatorsVersionAndFieldsFollowTheController) {
    SSimECUOptions sim = CWindowRig::DefaultSim();
    sim.flat = GetParam().flat;
    CWindowRig rig(sim);
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    EXPECT_TRUE(WaitUntil([&] { return FlagColour(dlg, Dlg::IdcLinkFlag) == QColor(0, 255, 0); }));
    EXPECT_TRUE(WaitUntil([&] { return FlagColour(dlg, Dlg::IdcDeviceFlag) == QColor(0, 255, 0); }));
    // The version has one or more digits, then two groups of exactly two, such as APP:V1.02.10.
    EXPECT_TRUE(
        QRegularExpression("^APP:V\\d+\\.\\d\\d\\.\\d\\d$").match(FieldText(dlg, Dlg::IdcVersion)).hasMatch())
        << FieldText(dlg, Dlg::IdcVersion).toStdString();
    for (int id : {Dlg::IdcSetParam, Dlg::IdcLearn, Dlg::IdcTestEngine})
        EXPECT_TRUE(Enabled(dlg, id)) << id;
    // The start button has to wait for a status that allows control, while the three buttons above
    // are ready as soon as the rig is.
    EXPECT_TRUE(
        WaitUntil([&] { return Enabled(dlg, Dlg::IdcStartEngine); })); // the controller allows control

    QString mismatch;
    EXPECT_TRUE(FieldsMatchStatus(dlg, &mismatch)) << mismatch.toStdString();

    // The learned throttle pulses come from the parameter set.
    const SSimECUSnapshot snap = rig.Demo().Sim().Snapshot();
    // The texts are compared as numbers, so the way the window formats them does not matter. The
    // pulses are entries 1, 2 and 3 of the parameter values.
    EXPECT_EQ(FieldText(dlg, 1025).toDouble(), snap.params.value[1]);
    EXPECT_EQ(FieldText(dlg, 1036).toDouble(), snap.params.value[2]);
    EXPECT_EQ(FieldText(dlg, 1029).toDouble(), snap.params.value[3]);

    // Units the simulator has: TCU online with its version, starter, both pumps, ignition pump.
    const SECUStatus s = dlg.ECU().GetStatus();
    EXPECT_EQ(FieldText(dlg, 1045),
              QString::asprintf("TCU:%d.%d.%d", s.tcu_version[0], s.tcu_version[1], s.tcu_version[2]));
    // The starter texts lie next to each other in the language table from 104 on, so state 0 shows
    // text 104 and state 2 shows text 106.
    EXPECT_EQ(FieldText(dlg, 1037), QString::fromUtf8(CLangText::GetText(104 + s.starter_state)));
    EXPECT_FALSE(FieldText(dlg, 1047).isEmpty());
    EXPECT_FALSE(FieldText(dlg, 1026).isEmpty());
    EXPECT_EQ(FieldText(dlg, 1044), "Stop");
    auto* sync = qobject_cast<QCheckBox*>(dlg.Control(Dlg::IdcSyncRectifier));
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->isChecked(), s.sync_rectifier != 0);
}

// The last argument turns each case into a readable name, so the two runs end in paged and flat
// instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Generations, MainWindowLive,
                         ::testing::Values(GenerationCase{"paged", false}, GenerationCase{"flat", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindowLines, StateAndErrorLinesOfTheEngine) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    const CGraphDraw& chart = dlg.StatePage()->Chart();

    // A controller error shows only while the engine is stopped.
    rig.Demo().Sim().SetError(13);
    EXPECT_TRUE(WaitUntil([&] { return chart.GetErrorText() == "Error: Lost Signal"; }));
    EXPECT_EQ(chart.GetErrorColor(), QColor(255, 0, 0));
    // The error is cleared before the engine starts, so that the later check under way begins from
    // a line that reads "Error: No".
    rig.Demo().Sim().SetError(0);
    EXPECT_TRUE(WaitUntil([&] { return chart.GetErrorText() == "Error: No"; }));

    ASSERT_TRUE(rig.WaitRunning());
    EXPECT_TRUE(
        WaitUntil([&] { return FieldText(dlg, 1044) == "Running" && chart.GetStateText() == "Running"; }));
    rig.Demo().Sim().SetError(13);
    // There is no event to wait for when nothing should change. The pause gives the window time
    // for further refreshes, so an error that did get through would be on the line by now.
    Pump(500);
    EXPECT_EQ(chart.GetErrorText(), "Error: No");
    rig.Demo().Sim().SetError(0);

    // The pump limit shows while running, in red.
    rig.Demo().Sim().SetFault(ESimFault::PumpLimit, true);
    // Unlike error 13, this fault does reach the line while the engine runs, and the state field
    // goes on saying Running beside it.
    EXPECT_TRUE(WaitUntil([&] { return chart.GetErrorText() == "Error: Pump Limit"; }));
    EXPECT_EQ(chart.GetErrorColor(), QColor(255, 0, 0));
    EXPECT_EQ(FieldText(dlg, 1044), "Running");
    rig.Demo().Sim().SetFault(ESimFault::PumpLimit, false);

    // Samples reach the chart with the running engine's speed.
    EXPECT_GT(chart.GetSample(chart.GetCount() - 1).rpm, 40000u);
}

// Follows one learning session: only the start item is offered at first, starting it unlocks the
// others, and the first item then turns into the one that stops it.
TEST(MainWindowMenu, RcLearningItemsAndTheirCommands) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    // Gives -1 while the simulator has received no output command, so the first wait cannot match
    // by accident or read from an empty list.
    auto lastChannel = [&] {
        const SSimECUSnapshot s = rig.Demo().Sim().Snapshot();
        return s.output_commands.empty() ? -1 : int(s.output_commands.back().channel);
    };
    QMenu menu;
    dlg.FillRcLearnMenu(&menu);
    QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Start learn");
    EXPECT_TRUE(items[0]->isEnabled());
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(items[i]->isEnabled()) << i;
    EXPECT_EQ(items[1]->text(), "Throttle.Max");
    EXPECT_EQ(items[2]->text(), "Throttle.Idle");
    EXPECT_EQ(items[3]->text(), "Throttle.Min");

    items[0]->trigger();
    // The command travels over the socket, so the channel is polled and not read straight after
    // the trigger.
    EXPECT_TRUE(WaitUntil([&] { return lastChannel() == 2; }));
    // Learning: the state line says so and every item is offered.
    EXPECT_TRUE(WaitUntil([&] { return FieldText(dlg, 1044) == "Lock Control"; }));
    // Filling the same menu again replaces its entries. The action list has to be fetched anew,
    // since the old pointers belong to the entries that were replaced.
    dlg.FillRcLearnMenu(&menu);
    items = menu.actions();
    EXPECT_EQ(items[0]->text(), "Stop learn");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(items[i]->isEnabled()) << i;
    // Channels by menu position: stop is 3, maximum 6, idle 5 and minimum 4.
    const int expected[4] = {3, 6, 5, 4};
    // The stop item comes last because it ends the learning; the other three are only offered
    // while it runs. The state field returning to Stop confirms the end.
    for (int i : {1, 2, 3, 0}) {
        items[i]->trigger();
        EXPECT_TRUE(WaitUntil([&] { return lastChannel() == expected[i]; })) << "item " << i;
    }
    EXPECT_TRUE(WaitUntil([&] { return FieldText(dlg, 1044) == "Stop"; }));
}

TEST(MainWindowConnection, DeviceLostAndBack) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    // Both fields must hold a value before the loss, or finding them empty afterwards would prove
    // nothing.
    ASSERT_FALSE(FieldText(dlg, 1045).isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return !FieldText(dlg, 1051).isEmpty(); }));
    // Plain dialogs are enough here, as the window only has to hide them. They are destroyed
    // before the rig declared above them, so their parent is still alive and never deletes them
    // itself.
    QDialog settings(&dlg), startup(&dlg);
    settings.show();
    startup.show();
    dlg.SetSettingsDialog(&settings);
    dlg.SetStartupDialog(&startup);

    SSimFaultOptions silent;
    // Dropping every exchange makes the controller fall silent while the simulator itself goes on
    // running, so the window has to notice the loss by the missing answers. That takes longer than
    // a normal wait, hence the 30000.
    silent.dropPercent = 100;
    rig.Demo().Virtual().SetFaults(silent);
    ASSERT_TRUE(WaitUntil([&] { return FlagColour(dlg, Dlg::IdcDeviceFlag) == QColor(255, 0, 0); }, 30000));
    // No value of the lost controller stays, not even those the later status passes used to fix.
    for (int id : kLiveFields)
        EXPECT_TRUE(FieldText(dlg, id).isEmpty()) << id;
    for (int id : {1025, 1036, 1029, 1004})
        EXPECT_TRUE(FieldText(dlg, id).isEmpty()) << id;
    // Both dialogs work on a controller, so losing it closes them without any action by the user.
    EXPECT_FALSE(settings.isVisible());
    EXPECT_FALSE(startup.isVisible());
    for (int id : {Dlg::IdcSetParam, Dlg::IdcLearn, Dlg::IdcTestEngine, Dlg::IdcStartEngine, Dlg::IdcUpgrade})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    CGraphDraw& chart = dlg.StatePage()->Chart();
    EXPECT_EQ(chart.GetStateText(), "No controller");
    EXPECT_EQ(chart.GetErrorText(), "");
    EXPECT_FALSE(chart.IsLive());
    // The chart stops: refreshes without a controller add no samples.
    const int samples = chart.GetCount();
    // One direct refresh and a further pause cover both ways a sample could still be added.
    dlg.RefreshAll();
    Pump(300);
    EXPECT_EQ(chart.GetCount(), samples);

    // Default options take the faults away again. The window must then recover by itself: the
    // flag, the TCU version and the parameter button all come back without a new dialog.
    rig.Demo().Virtual().SetFaults(SSimFaultOptions{});
    EXPECT_TRUE(WaitUntil([&] { return FlagColour(dlg, Dlg::IdcDeviceFlag) == QColor(0, 255, 0); }, 30000));
    EXPECT_TRUE(rig.WaitReady());
    EXPECT_TRUE(WaitUntil([&] { return !FieldText(dlg, 1045).isEmpty() && Enabled(dlg, Dlg::IdcSetParam); }));
}

// Collects the caption of each control that the window finds under its own id. The comparison with
// dlg.Control(id) leaves out controls of the pages whose ids repeat, and line edits are skipped
// because they hold values and not captions.
QMap<int, QString> AllCaptions(const Dlg& dlg) {
    QMap<int, QString> m;
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        const int id = CControlId::Get(w);
        if (id && dlg.Control(id) == w && !qobject_cast<QLineEdit*>(w))
            m[id] = CLangControls::GetCaption(w);
    }
    return m;
}

QStringList TabCaptions(const Dlg& dlg) {
    QStringList l;
    // A tab text marks a literal ampersand by doubling it, so the texts are unescaped before they
    // are compared with "RPM vs EGT&Thrust&Pump".
    for (int i = 0; i < dlg.Tabs()->count(); ++i)
        l << CLangControls::UnescapeMnemonic(dlg.Tabs()->tabText(i));
    return l;
}

TEST(MainWindowLanguage, StartLanguageTabsAndTwoSwitches) {
    EnsureApp();
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    // The blank at the end of "Historic records " is part of the table's text and must stay for
    // the comparison to hold.
    const QStringList english = {"Real State", "Historic records ", "RPM vs EGT&Thrust&Pump",
                                 "RPM for BLDC Pump"};
    const QStringList chinese = {QString::fromUtf8("实时状态"), QString::fromUtf8("历史记录"),
                                 QString::fromUtf8("转速 VS 温度&推力&油泵"),
                                 QString::fromUtf8("无刷油泵转速")};
    // 0 starts in Chinese and 1 in English, so 1 - start is the other language throughout the
    // loop.
    for (int start : {0, 1}) {
        Dlg dlg(none, start);
        dlg.OnInitDialog();
        EXPECT_EQ(TabCaptions(dlg), start ? english : chinese);
        // The language button names the language it switches to, so its caption is the opposite of
        // the one in use.
        EXPECT_EQ(CaptionOf(dlg, Dlg::IdcLanguage), start ? QString::fromUtf8("中文") : QString("English"));
        // Every table entry carries its text in the start language.
        for (int i = 0; i < Dlg::kMainTextCount; ++i) {
            const ControlText& e = dlg.MainTexts()[i];
            EXPECT_EQ(CaptionOf(dlg, e.controlId), QString::fromUtf8(CLangText::GetText(e.textId, start)))
                << "control " << e.controlId;
        }
        // The captions are taken before the first switch and compared after the second, which
        // catches a control that changes its text but does not get it back.
        const QMap<int, QString> before = AllCaptions(dlg);
        dlg.OnLanguageSwitch();
        EXPECT_EQ(TabCaptions(dlg), start ? chinese : english);
        EXPECT_EQ(CaptionOf(dlg, 1150), QString::fromUtf8(CLangText::GetText(63, 1 - start)));
        // Controls outside the table keep their captions.
        EXPECT_EQ(CaptionOf(dlg, Dlg::IdcUpgrade), "UP");
        EXPECT_EQ(CaptionOf(dlg, Dlg::IdcEngineering), "EPST");
        EXPECT_EQ(CaptionOf(dlg, Dlg::IdcCalibrate), QString::fromUtf8(CLangText::GetText(kTextCalibrateTemp, 1 - start)));
        dlg.OnLanguageSwitch();
        EXPECT_EQ(AllCaptions(dlg), before);
        EXPECT_EQ(TabCaptions(dlg), start ? english : chinese);
        EXPECT_EQ(CLangText::Language(), start);
    }
}

TEST(MainWindowLanguage, SystemLocaleChoosesTheStartLanguage) {
    EnsureApp();
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    // The environment belongs to the whole process, so the value is kept and restored at the end.
    // LC_ALL is the variable to set because it overrides the other locale variables.
    const QByteArray saved = qgetenv("LC_ALL");
    struct {
        const char* locale;
        const char* button;
    } cases[] = {{"zh_CN.UTF-8", "English"},
                 {"zh_HK.UTF-8", "English"},
                 {"zh_TW.UTF-8", "中文"},
                 {"de_DE.UTF-8", "中文"}};
    for (const auto& c : cases) {
        qputenv("LC_ALL", c.locale);
        // A start language of -1 leaves the choice to the system locale. zh_CN and zh_HK start in
        // Chinese and so offer English; zh_TW and de_DE start in English.
        Dlg dlg(none, -1);
        dlg.OnInitDialog();
        EXPECT_EQ(CaptionOf(dlg, Dlg::IdcLanguage), QString::fromUtf8(c.button)) << c.locale;
    }
    // qgetenv returns an empty value for a variable that is not set, so an empty result is
    // restored by removing the variable.
    if (saved.isEmpty())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", saved);
}

TEST(MainWindowLayout, CompactToggleFoldsAndUnfolds) {
    EnsureApp();
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    Dlg dlg(none, 1);
    dlg.OnInitDialog();
    dlg.show();
    QWidget* toggle = dlg.Control(Dlg::IdcCompact);
    ASSERT_NE(toggle, nullptr);
    // Folding moves only the upper edge of the tabs. The bottom is kept here to show that they
    // grow upwards and do not just shift.
    const int tabBottom = dlg.Tabs()->geometry().bottom();
    EXPECT_EQ(dlg.Tabs()->geometry().top(), dlg.ContentTop() + Dlg::kTabTopUnfolded);
    EXPECT_EQ(toggle->geometry().top(), dlg.ContentTop() + Dlg::kTabTopUnfolded);

    // Reveal the calibration controls first: unfolding hides them again.
    DoubleClickAt(dlg, QPoint(5, 5));
    EXPECT_TRUE(Visible(dlg, Dlg::IdcTempCombo));
    EXPECT_TRUE(Visible(dlg, Dlg::IdcCalibrate));

    dlg.OnCompactToggle();
    EXPECT_TRUE(dlg.IsCompact());
    EXPECT_EQ(dlg.Tabs()->geometry().top(), dlg.ContentTop() + Dlg::kTabTopFolded);
    EXPECT_EQ(dlg.Tabs()->geometry().bottom(), tabBottom);
    EXPECT_EQ(toggle->geometry().top(), dlg.ContentTop() + Dlg::kTabTopFolded);
    EXPECT_EQ(CaptionOf(dlg, Dlg::IdcCompact), "MIN");
    // The casts are needed because a braced list in a range loop must have a single type, and
    // plain numbers are mixed with the dialog's enumerators.
    for (int id : {1044, 1023, int(Dlg::IdcSetParam), int(Dlg::IdcLanguage), int(Dlg::IdcLinkFlag)})
        EXPECT_FALSE(Visible(dlg, id)) << id;
    // A language switch keeps the folded caption.
    dlg.OnLanguageSwitch();
    // The caption depends on the fold as well as the language: a switch while folded must give the
    // Chinese text of MIN, not that of MAX.
    EXPECT_EQ(CaptionOf(dlg, Dlg::IdcCompact), QString::fromUtf8("最小"));
    dlg.OnLanguageSwitch();

    dlg.OnCompactToggle();
    EXPECT_FALSE(dlg.IsCompact());
    EXPECT_EQ(dlg.Tabs()->geometry().top(), dlg.ContentTop() + Dlg::kTabTopUnfolded);
    EXPECT_EQ(toggle->geometry().top(), dlg.ContentTop() + Dlg::kTabTopUnfolded);
    EXPECT_EQ(CaptionOf(dlg, Dlg::IdcCompact), "MAX");
    for (int id : {1044, 1023, int(Dlg::IdcSetParam), int(Dlg::IdcLanguage), int(Dlg::IdcLinkFlag)})
        EXPECT_TRUE(Visible(dlg, id)) << id;
    // Unfolding shows the normal controls again but not these, so the two calibration controls
    // revealed above are hidden once more.
    for (int id : {Dlg::IdcUpgrade, Dlg::IdcEcuTest, Dlg::IdcTcuTest, Dlg::IdcTempCombo, Dlg::IdcCalibrate})
        EXPECT_FALSE(Visible(dlg, id)) << id;
}

TEST(MainWindowLayout, EngineeringTabOncePerRun) {
    EnsureApp();
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    Dlg dlg(none, 1);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_EQ(dlg.Tabs()->count(), 4);
    // The first call adds the tab and returns true. The second returns false and must not add
    // another, so the count goes from 4 to 5 and stays there.
    EXPECT_TRUE(dlg.UnlockEngineering());
    EXPECT_FALSE(dlg.UnlockEngineering());
    ASSERT_EQ(dlg.Tabs()->count(), 5);
    EXPECT_FALSE(Visible(dlg, Dlg::IdcEngineering));
    // In the language in use, and in the other one after a switch.
    const int language = CLangText::Language();
    EXPECT_EQ(dlg.Tabs()->tabText(4), QString::fromUtf8(CLangText::GetText(61, language)));
    dlg.OnLanguageSwitch();
    EXPECT_EQ(dlg.Tabs()->tabText(4), QString::fromUtf8(CLangText::GetText(61, 1 - language)));
    dlg.OnLanguageSwitch();
    EXPECT_EQ(dlg.Tabs()->tabText(4), "EPST");
    // Selecting it shows the engineering page and nothing else.
    dlg.Tabs()->setCurrentIndex(4);
    EXPECT_TRUE(dlg.Page(4)->isVisible());
    // Page 5 is checked too, although there are only five tabs: the page exists even when no tab
    // leads to it.
    for (int i : {0, 1, 2, 3, 5})
        EXPECT_FALSE(dlg.Page(i)->isVisible()) << i;
}

// With no link there are no status samples, so the count changes only through the direct calls
// here and can be compared exactly. The first double-click sets the hold and the second releases
// it.
TEST(MainWindowLayout, DoubleClickOnTheStatePageHoldsTheChart) {
    EnsureApp();
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    Dlg dlg(none, 1);
    dlg.OnInitDialog();
    dlg.show();
    Pump(50);
    CGraphDraw& chart = dlg.StatePage()->Chart();
    QWidget* frame = dlg.StatePage()->Frame();
    ASSERT_FALSE(chart.GetHold());
    QTest::mouseDClick(frame, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_TRUE(chart.GetHold());
    const int count = chart.GetCount();
    chart.AddStatusSample(SStatusSample{}); // discarded while held
    EXPECT_EQ(chart.GetCount(), count);
    QTest::mouseDClick(frame, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_FALSE(chart.GetHold());
    chart.AddStatusSample(SStatusSample{});
    EXPECT_EQ(chart.GetCount(), count + 1);
}

TEST(MainWindowLayout, MinimumSizeAndResize) {
    EnsureApp();
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    Dlg dlg(none, 1);
    dlg.OnInitDialog();
    dlg.show();
    const QSize initial = dlg.size();
    // The content starts at ContentTop(), so that height is added to the fixed initial height of
    // the content itself.
    EXPECT_EQ(initial, QSize(Dlg::kInitialWidth, Dlg::kInitialHeight + dlg.ContentTop()));
    EXPECT_EQ(dlg.minimumSize(), initial);
    // A size below the minimum is limited by Qt to the minimum, so the window must stay exactly as
    // it was.
    dlg.resize(600, 400);
    EXPECT_EQ(dlg.size(), initial);

    const QRect tab = dlg.Tabs()->geometry();
    dlg.resize(1300, 900);
    Pump(50);
    // The tabs take up all the added space while their top left corner stays. The 300 is what 1300
    // adds to the initial width, and the height grows by 900 less the initial height.
    EXPECT_EQ(dlg.Tabs()->geometry(),
              QRect(tab.left(), tab.top(), tab.width() + 300, tab.height() + 900 - initial.height()));
    QWidget* toggle = dlg.Control(Dlg::IdcCompact);
    // QRect::right() is the last pixel inside the rectangle, one less than left plus width, so 1
    // is added to get the true edge.
    EXPECT_EQ(toggle->geometry().right() + 1, dlg.width() - Dlg::kCompactRightGap);
    EXPECT_EQ(toggle->geometry().top(), dlg.ContentTop() + Dlg::kTabTopUnfolded);
    // The state page fills its tab and the chart follows it.
    EXPECT_GT(dlg.StatePage()->Chart().Geometry().W, tab.width());
}

TEST(MainWindowLayout, HiddenSpotsRevealTheServiceControls) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    // The spot is window background at the initial size, not a field or a button.
    QWidget* at = dlg.childAt(QPoint(780, 140));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(at), nullptr);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(at), nullptr);

    // Same height but another x, to show that the place matters and not just the double-click.
    DoubleClickAt(dlg, QPoint(500, 140)); // elsewhere: nothing
    EXPECT_FALSE(Visible(dlg, Dlg::IdcSimulator));
    DoubleClickAt(dlg, QPoint(780, 140));
    EXPECT_TRUE(Visible(dlg, Dlg::IdcSimulator));
    // The controller allows its simulator: the next refresh enables the button.
    EXPECT_TRUE(WaitUntil([&] { return Enabled(dlg, Dlg::IdcSimulator); }));
    EXPECT_EQ(CaptionOf(dlg, Dlg::IdcSimulator), CUiText::Get(kTextSimulatorOn));
    // The button asks the controller to switch, and its caption follows the state that comes back.
    // That is why each click is followed by a wait and the second click comes only after the first
    // has taken effect.
    qobject_cast<QPushButton*>(dlg.Control(Dlg::IdcSimulator))->click();
    EXPECT_TRUE(
        WaitUntil([&] { return CaptionOf(dlg, Dlg::IdcSimulator) == CUiText::Get(kTextSimulatorOff); }));
    qobject_cast<QPushButton*>(dlg.Control(Dlg::IdcSimulator))->click();
    EXPECT_TRUE(
        WaitUntil([&] { return CaptionOf(dlg, Dlg::IdcSimulator) == CUiText::Get(kTextSimulatorOn); }));

    EXPECT_FALSE(Visible(dlg, Dlg::IdcCalibrate));
    DoubleClickAt(dlg, QPoint(5, 5));
    EXPECT_TRUE(Visible(dlg, Dlg::IdcCalibrate));
    EXPECT_TRUE(Visible(dlg, Dlg::IdcTempCombo));
    qobject_cast<QPushButton*>(dlg.Control(Dlg::IdcCalibrate))->click();
    // 24 is the temperature the list opens on, read here from the simulator to show that the value
    // went all the way to the controller.
    EXPECT_TRUE(WaitUntil([&] { return rig.Demo().Sim().Snapshot().calibration_temp == 24; }));
}

TEST(MainWindowLifecycle, CloseStopsTheClientAndTheBus) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    dlg.close();
    // After the close no event reaches the window any more, and the controller sees no traffic.
    const uint64_t exchanges = rig.Demo().Virtual().Faults().Exchanges();
    Pump(500);
    EXPECT_EQ(rig.Demo().Virtual().Faults().Exchanges(), exchanges);
}

} // namespace
