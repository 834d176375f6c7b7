// The engine parameter dialog against the virtual controller, in both protocol generations.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "DialogRig.h"
#include "ecu/ECUParameters.h"
#include "ecu/LangText.h"
#include "ui/ControlId.h"
#include "ui/LangControls.h"
#include "ui/UiText.h"
#include "ui/dialogs/DialogSettingS.h"
#include "resources/AppLangTable.h"

namespace {

using Dlg = CDialogSettingS;

// Turns the bool parameter of the suites into simulator options; true stands for the flat
// generation, and GenerationName must agree with that.
SSimECUOptions Generation(bool flat) {
    return flat ? CDialogRig::Flat() : CDialogRig::Paged();
}
std::string GenerationName(const testing::TestParamInfo<bool>& info) {
    return info.param ? "Flat" : "Paged";
}

template <typename T> T* Control(const Dlg& dlg, int id) {
    return CControlId::Find<T>(&dlg, id);
}
// A missing edit yields a text such as "<missing 1005>", so a comparison fails with the id in its
// message instead of crashing on a null pointer.
QString EditText(const Dlg& dlg, int id) {
    auto* e = Control<QLineEdit>(dlg, id);
    return e ? e->text() : QStringLiteral("<missing %1>").arg(id);
}
// A control that does not exist also counts as not enabled. A test expecting a locked field should
// therefore check its text too, since EditText reports a missing one.
bool Enabled(const Dlg& dlg, int id) {
    return CControlId::Find(&dlg, id) && CControlId::Find(&dlg, id)->isEnabled();
}
// Keeps the order of the list, so comparing the result checks the order as well as the names.
QStringList Items(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}
// A failed ASSERT here ends this helper only, and the calling test goes on.
// QAbstractButton::click() does nothing on a disabled button, so such a click passes silently.
void Click(const Dlg& dlg, int id) {
    auto* b = Control<QAbstractButton>(dlg, id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

// The dialog open against a ready controller, reloaded on every event 302 as the main window does.
class SettingsRig {
  public:
    // The controller is ready before the dialog is built, and the callback is in place before
    // OnInitDialog, so a parameter read that completes from then on reaches the dialog. The result
    // of the wait is stored because a constructor cannot use fatal assertions.
    explicit SettingsRig(const SSimECUOptions& sim) : rig(sim) {
        CUiText::SetLanguage(CLangText::kEnglish);
        ready = rig.WaitReady();
        dlg = std::make_unique<Dlg>(&rig.Ecu());
        // QPointer turns null when the dialog is deleted, so a late event finds nothing to call.
        QPointer<Dlg> guard = dlg.get();
        rig.onEvent = [guard](int code, int) {
            if (guard && code == CDeviceECU::kEventParameters)
                guard->OnParametersRead();
        };
        dlg->OnInitDialog();
        dlg->show();
    }
    ~SettingsRig() { rig.onEvent = nullptr; }
    // What the controller holds, formatted as the client formats it.
    void ControllerSet(CECUParameters& p) { p.Params() = rig.Sim().Snapshot().params; }

    // Must stay above dlg: members are destroyed in reverse order, and the dialog is given a
    // pointer to this rig's client.
    CDialogRig rig;
    bool ready = false;
    std::unique_ptr<Dlg> dlg;
};

class SettingsDialog : public ::testing::TestWithParam<bool> {};

// Walks the dialog's binding table and compares each control with the value formatted straight
// from the simulator. The expectation does not pass through the client's own copy, so a value lost
// on the way shows up.
TEST_P(SettingsDialog, LoadsEveryBoundValueAsTheControllerHoldsIt) {
    SSimECUOptions sim = Generation(GetParam());
    // With the optional features on, the fields that depend on them have values to compare instead
    // of staying empty.
    sim.high_altitude_run = sim.acdc = sim.output_shaft = sim.ignition_pump = sim.can = true;
    SettingsRig r(sim);
    ASSERT_TRUE(r.ready);
    const Dlg& dlg = *r.dlg;
    EXPECT_EQ(dlg.windowTitle(), "Setting");
    EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&dlg, Dlg::IdcChange)), "Change Param");
    EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&dlg, Dlg::IdcCancel)), "Exit");
    EXPECT_FALSE(dlg.IsEditMode());

    CECUParameters controller;
    r.ControllerSet(controller);
    int found = 0;
    for (const Dlg::SBinding& b : Dlg::kBindings) {
        SCOPED_TRACE(testing::Message() << "parameter " << b.parameterId << " control " << b.controlId);
        QWidget* w = CControlId::Find(&dlg, b.controlId);
        ASSERT_NE(w, nullptr);
        ++found;
        EXPECT_FALSE(w->isEnabled()) << "view mode locks every input";
        std::string text;
        int selector = 0, available = 0;
        // One call delivers the three forms needed below: the text for edits, the selector for
        // combos and check boxes, and whether the parameter is available at all.
        ASSERT_TRUE(controller.GetParameterText(b.parameterId, &text, &selector, &available));
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A selector beyond the list must select nothing. With 31 entries, 30 is the last
            // valid index and 31 expects -1.
            EXPECT_EQ(combo->currentIndex(), selector < combo->count() ? selector : -1);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // An edit is also expected to be empty when its binding is marked onlyWhenSet and the
            // value is 0, even though the parameter itself is available.
            const bool shown = available && !(b.onlyWhenSet && controller.Params().value[b.parameterId] == 0);
            EXPECT_EQ(edit->text().toStdString(), shown ? text : std::string());
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            EXPECT_EQ(check->isChecked(), selector != 0);
        } else {
            // A binding to a new kind of control fails here until a branch for that kind is added
            // above.
            ADD_FAILURE() << "unexpected control kind";
        }
    }
    // Ties the separate count constant to the length of the table, so that one cannot change
    // without the other.
    EXPECT_EQ(found, Dlg::kBindingCount);
    // A few values spelled out, so that a formatter fault on both sides cannot hide.
    EXPECT_EQ(EditText(dlg, 1005), "5000");
    EXPECT_EQ(EditText(dlg, 1011), "0.3");
    EXPECT_EQ(EditText(dlg, 1038), "1.20");
    EXPECT_EQ(EditText(dlg, 1046), "120000");
    EXPECT_EQ(Control<QComboBox>(dlg, 1151)->currentText(), "38400"); // wire value 5
    EXPECT_EQ(Control<QComboBox>(dlg, 1174)->currentText(), "5.5A");  // index 10
    EXPECT_EQ(Control<QComboBox>(dlg, 1174)->count(), 31);
    EXPECT_EQ(Control<QComboBox>(dlg, 1187)->itemText(254), "05060");
    EXPECT_EQ(Control<QComboBox>(dlg, 1188)->itemText(254), "05080");
}

// Follows three kinds of control from the dialog to the controller and back. The first wait looks
// at the simulator, the second at the dialog after its reload.
TEST_P(SettingsDialog, EditReachesTheControllerAndComesBackInTheReload) {
    SettingsRig r(Generation(GetParam()));
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    Click(dlg, Dlg::IdcChange);
    ASSERT_TRUE(dlg.IsEditMode());
    EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&dlg, Dlg::IdcChange)), "Save Setting");
    EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&dlg, Dlg::IdcCancel)), "Cancel Setting");
    ASSERT_TRUE(Enabled(dlg, 1005));

    // 9050 rpm is not a wire step: the controller keeps 9000, and the reload shows that.
    Control<QLineEdit>(dlg, 1005)->setText("9050");
    // Control 1012 belongs to parameter 18, 1005 to 22, 1064 to 92 and 1151 to 8; the wait below
    // checks them under those ids.
    Control<QLineEdit>(dlg, 1012)->setText("4.5");
    Control<QCheckBox>(dlg, 1064)->setChecked(true);   // reduce cooling time, off in the controller
    Control<QComboBox>(dlg, 1151)->setCurrentIndex(6); // 115200 baud: wire value 7
    Click(dlg, Dlg::IdcChange);
    EXPECT_FALSE(dlg.IsEditMode());

    ASSERT_TRUE(WaitUntil([&] {
        // The four values are taken from one snapshot, so the wait ends only when they are all in
        // place together.
        const SECUParams p = r.rig.Sim().Snapshot().params;
        return p.value[22] == 9000 && p.value[18] == 4.5 && p.value[92] == 1 && p.value[8] == 7;
    })) <<
        [&] {
            // Evaluated only if the wait has failed, and then prints the four values the
            // controller holds at that moment.
            const SECUParams p = r.rig.Sim().Snapshot().params;
            return testing::Message()
                   << p.value[22] << " " << p.value[18] << " " << p.value[92] << " " << p.value[8];
        }();
    // The field shows the typed 9050 until the reload, so seeing 9000 proves that the values came
    // back from the controller. The other controls can then be read without waiting.
    EXPECT_TRUE(WaitUntil([&] { return EditText(dlg, 1005) == "9000"; }))
        << EditText(dlg, 1005).toStdString();
    EXPECT_EQ(EditText(dlg, 1012), "4.5");
    EXPECT_TRUE(Control<QCheckBox>(dlg, 1064)->isChecked());
    EXPECT_EQ(Control<QComboBox>(dlg, 1151)->currentIndex(), 6);
}

// Cancelling has to leave three things right: the fields show the controller's values again, the
// controller's parameters are unchanged, and command 17 was not applied.
TEST_P(SettingsDialog, CancelDiscardsTheEdits) {
    SettingsRig r(Generation(GetParam()));
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    Click(dlg, Dlg::IdcChange);
    Control<QLineEdit>(dlg, 1005)->setText("9000");
    // The controller holds 1 for this box (parameter 56), so unchecking it is a real edit that
    // Cancel has to undo.
    Control<QCheckBox>(dlg, 1063)->setChecked(false);
    Click(dlg, Dlg::IdcCancel);
    EXPECT_FALSE(dlg.IsEditMode());
    EXPECT_TRUE(dlg.isVisible()) << "cancel in edit mode only leaves edit mode";
    EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&dlg, Dlg::IdcCancel)), "Exit");
    // The controller's values return to the fields through a parameter read, so that read has to
    // finish before the fields are checked.
    ASSERT_TRUE(r.rig.WaitParameterRead());
    EXPECT_TRUE(WaitUntil([&] { return EditText(dlg, 1005) == "5000"; }))
        << EditText(dlg, 1005).toStdString();
    EXPECT_TRUE(Control<QCheckBox>(dlg, 1063)->isChecked());
    const SSimECUSnapshot s = r.rig.Sim().Snapshot();
    EXPECT_EQ(s.params.value[22], 5000);
    EXPECT_EQ(s.params.value[56], 1);
    // Values alone would not reveal a write that stored the same numbers again, so the list of
    // applied commands is searched as well.
    EXPECT_TRUE(std::find(s.applied_commands.begin(), s.applied_commands.end(), 17) ==
                s.applied_commands.end());

    // Exit in view mode closes the dialog.
    Click(dlg, Dlg::IdcCancel);
    EXPECT_FALSE(dlg.isVisible());
}

// Entering edit mode must not unlock fields whose feature the controller lacks.
TEST_P(SettingsDialog, UnavailableParametersStayEmptyAndLocked) {
    SSimECUOptions sim = Generation(GetParam());
    sim.high_altitude_run = sim.acdc = sim.output_shaft = sim.ignition_pump = false;
    SettingsRig r(sim);
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    Click(dlg, Dlg::IdcChange);
    // These fields depend on the four features switched off above.
    const int missing[] = {1026, 1027, 1017, 1018, 1032, 1033, 1035, 1047};
    for (int id : missing) {
        EXPECT_EQ(EditText(dlg, id), "") << id;
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    }
    // The counter-check: without it, the test would also pass if edit mode unlocked nothing at
    // all.
    for (int id : {1005, 1011, 1046, 1063})
        EXPECT_TRUE(Enabled(dlg, id)) << id;
}

// A high-altitude minimum rpm of 0 means the group is not in use: its rpm stays empty and locked.
// The pressure beside it has its own value and stays usable.
TEST(SettingsDialogHighAltitude, MinimumRpmZeroShowsEmptyAndLocked) {
    SSimECUOptions sim = CDialogRig::Paged();
    sim.high_altitude_run = true;
    SettingsRig r(sim);
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    // Both fields start out filled, so the empty text seen later is caused by the change and not
    // by a feature that is missing.
    EXPECT_EQ(EditText(dlg, 1026), "40000");
    EXPECT_EQ(EditText(dlg, 1027), "40.0");
    // Changes parameter 39 in the controller, behind the dialog's back. The field follows only
    // through the parameter event and the reload.
    ASSERT_TRUE(r.rig.Sim().ChangeParameter(39, 0));
    ASSERT_TRUE(WaitUntil([&] { return EditText(dlg, 1026).isEmpty(); }));
    // View mode locks the inputs anyway, so the lock on 1026 proves something only once edit mode
    // is on.
    Click(dlg, Dlg::IdcChange);
    EXPECT_FALSE(Enabled(dlg, 1026));
    EXPECT_EQ(EditText(dlg, 1027), "40.0");
    EXPECT_TRUE(Enabled(dlg, 1027));
}

TEST_P(SettingsDialog, SpeedControlConfirmationCancelledLeavesTheBox) {
    SettingsRig r(Generation(GetParam()));
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    std::vector<QString> asked;
    bool answer = false;
    // The lambda holds answer by reference, so the loop below can change the reply without setting
    // a new callback.
    dlg.SetQuestion([&](QWidget*, const QString& text) {
        asked.push_back(text);
        return answer;
    });
    Click(dlg, Dlg::IdcChange);
    auto* box = Control<QCheckBox>(dlg, Dlg::IdcSpeedControl);
    ASSERT_TRUE(box->isEnabled());
    const bool before = box->isChecked();
    // Covers a refused and an accepted change in both directions, relative to whatever state the
    // controller gave. If the box starts unchecked, it reads unchecked, checked, checked,
    // unchecked after the four clicks.
    struct Case {
        bool answer;
        bool checkedAfter;
    } cases[] = {{false, before}, {true, !before}, {false, !before}, {true, before}};
    for (const Case& c : cases) {
        answer = c.answer;
        box->click();
        EXPECT_EQ(box->isChecked(), c.checkedAfter) << "answer " << c.answer;
    }
    // One question for each click. Putting the box back after a refusal must not raise a second
    // one.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0], CUiText::Get(kTextConfirmChange)) << "asked in the language in use";
}

// Receiver-bus protocols and the CAN controls they unlock.
TEST_P(SettingsDialog, ProtocolListAndLinkEnabling) {
    struct Case {
        const char* name;
        int optionBits;
        int protocol; // set on the controller before opening; 0 leaves it
        QStringList items;
        QString selected;
        bool protocolEnabled, uart, can;
    } cases[] = {
        {"no options", 0, 0, {"Invalid"}, "Invalid", false, true, false},
        {"CANBus chosen", 0x21, 6, {"Other", "CANBus"}, "CANBus", true, false, true},
        {"Other chosen", 0x21, 1, {"Other", "CANBus"}, "Other", true, true, false},
        {"unknown code", 0x06, 1, {"ZK", "AMT"}, "ZK", true, true, false},
    };
    // A fresh controller and dialog for each case, because the option bits are fixed when the
    // simulator is created.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SSimECUOptions sim = Generation(GetParam());
        sim.bus_option_bits = c.optionBits;
        CDialogRig rig(sim);
        CUiText::SetLanguage(CLangText::kEnglish);
        ASSERT_TRUE(rig.WaitReady());
        // The protocol is stored through the client before a dialog exists, so the dialog opens on
        // it as a value the controller already holds.
        if (c.protocol && rig.Ecu().GetParams().telemetry_protocol != c.protocol) {
            rig.Ecu().SetTelemetryProtocol(c.protocol);
            ASSERT_TRUE(rig.Ecu().CommitParameters());
            ASSERT_TRUE(WaitUntil([&] {
                // The value alone is not enough: a read may still be under way, and the dialog
                // would then open on a set that is about to be replaced.
                return rig.Ecu().GetParams().telemetry_protocol == c.protocol &&
                       !rig.Ecu().IsParameterReadPending();
            }));
        }
        // Built by hand instead of through SettingsRig, because the controller has to be prepared
        // first. No event callback is set either, so a reload does not interfere with the choices
        // made below.
        Dlg dlg(&rig.Ecu());
        dlg.OnInitDialog();
        dlg.show();
        auto* protocol = Control<QComboBox>(dlg, Dlg::IdcProtocol);
        EXPECT_EQ(Items(protocol), c.items);
        // In the last case the controller holds code 1, which the list of ZK and AMT does not
        // contain, so the first entry is expected to be selected.
        EXPECT_EQ(protocol->currentText(), c.selected);
        EXPECT_FALSE(protocol->isEnabled());
        Click(dlg, Dlg::IdcChange);
        EXPECT_EQ(protocol->isEnabled(), c.protocolEnabled);
        for (int id : {1151, 1178})
            EXPECT_EQ(Enabled(dlg, id), c.uart) << id;
        for (int id : {1181, 1088, 1187, 1188, 1062})
            EXPECT_EQ(Enabled(dlg, id), c.can) << id;

        // Choosing a protocol: the receiver-bus combos follow "none or Other", the links follow.
        for (int i = 0; i < protocol->count(); ++i) {
            protocol->setCurrentIndex(i);
            // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the
            // user, so it is emitted here to run the dialog's handler.
            emit protocol->activated(i);
            const int code = protocol->currentData().toInt();
            // With bits 0x21, choosing Other (code 1) keeps the three combos usable and choosing
            // CANBus (code 6) locks them. Without option bits they stay usable whatever the code.
            const bool sbus = c.optionBits == 0 || code < 2;
            for (int id : {1084, 1085, 1086})
                EXPECT_EQ(Enabled(dlg, id), sbus) << "code " << code << " control " << id;
            // The two link groups exclude each other here: code 6 locks these and unlocks the CAN
            // controls, and any other code does the reverse.
            for (int id : {1151, 1178})
                EXPECT_EQ(Enabled(dlg, id), code != 6) << "code " << code << " control " << id;
            for (int id : {1181, 1088, 1187, 1188, 1062})
                EXPECT_EQ(Enabled(dlg, id), code == 6) << "code " << code << " control " << id;
        }
        // Chinese shows its own word for "no protocol".
        if (c.optionBits == 0) {
            CUiText::SetLanguage(CLangText::kChinese);
            // The lists are filled again by a second OnInitDialog on the same dialog, which must
            // replace the English entries and not add to them.
            dlg.OnInitDialog();
            EXPECT_EQ(Items(protocol), QStringList{QString::fromUtf8("无效")});
            EXPECT_EQ(Control<QComboBox>(dlg, 1174)->itemText(0), QString::fromUtf8("无效"));
            // The language is shared by the whole process, so it is put back for what runs next.
            CUiText::SetLanguage(CLangText::kEnglish);
        }
    }
}

// This also covers the TEST_P cases of the suite that are defined further down, since gtest
// instantiates a suite's tests wherever they stand.
INSTANTIATE_TEST_SUITE_P(Generations, SettingsDialog, ::testing::Values(false, true), GenerationName);

// The CAN group exists only in the paged generation.
TEST(SettingsDialogCan, CanControlsLoadAndStore) {
    SSimECUOptions sim = CDialogRig::Paged();
    sim.can = true;
    sim.bus_option_bits = 0x21;
    SettingsRig r(sim);
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    auto* sub = Control<QComboBox>(dlg, Dlg::IdcCanProtocol);
    EXPECT_EQ(Items(sub), (QStringList{"1", "2"}));                               // variant 1
    EXPECT_EQ(sub->currentIndex(), 1);                                            // parameter 11
    EXPECT_EQ(Control<QComboBox>(dlg, 1181)->currentText().toStdString(), "400"); // index 5
    EXPECT_EQ(Control<QComboBox>(dlg, 1187)->currentIndex(), 16);
    EXPECT_EQ(Control<QComboBox>(dlg, 1188)->currentIndex(), 32);
    EXPECT_TRUE(Control<QCheckBox>(dlg, 1062)->isChecked());

    // The controller's CAN flag unlocks both the UART and the CAN controls whatever the protocol.
    Click(dlg, Dlg::IdcChange);
    for (int id : {1151, 1178, 1181, 1088, 1187, 1188, 1062})
        EXPECT_TRUE(Enabled(dlg, id)) << id;

    // The pointer taken before the save stays in use after it, so a reload has to refill the
    // existing combo and not replace it.
    sub->setCurrentIndex(0);
    Control<QComboBox>(dlg, 1187)->setCurrentIndex(20);
    Control<QComboBox>(dlg, 1181)->setCurrentIndex(7);
    Control<QCheckBox>(dlg, 1062)->setChecked(false);
    Click(dlg, Dlg::IdcChange);
    EXPECT_TRUE(WaitUntil([&] {
        const SECUParams p = r.rig.Sim().Snapshot().params;
        // The protocol variant is parameter 11, control 1187 is 12, 1181 is 10 and the check box
        // 1062 is 14.
        return p.value[11] == 0 && p.value[12] == 20 && p.value[10] == 7 && p.value[14] == 0;
    }));
    EXPECT_TRUE(WaitUntil(
        [&] { return sub->currentIndex() == 0 && Control<QComboBox>(dlg, 1187)->currentIndex() == 20; }));
}

// A decimal point is a decimal point whatever the user's locale says.
TEST(SettingsDialogLocale, TypedNumbersReadTheSameInACommaLocale) {
    // A default-constructed QLocale copies the current default. It is kept because setDefault
    // affects the whole process.
    const QLocale saved;
    // German writes the decimal point as a comma and uses the dot to group digits, so a
    // locale-aware parser would misread "4.5".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // The inner block destroys the dialog and its controller before the old locale returns, so
        // their whole life is spent under the German one.
        SettingsRig r(CDialogRig::Paged());
        ASSERT_TRUE(r.ready);
        Dlg& dlg = *r.dlg;
        EXPECT_EQ(EditText(dlg, 1011), "0.3");
        Click(dlg, Dlg::IdcChange);
        Control<QLineEdit>(dlg, 1012)->setText("4.5");
        Control<QLineEdit>(dlg, 1038)->setText("2.25");
        Click(dlg, Dlg::IdcChange);
        EXPECT_TRUE(WaitUntil([&] {
            const SECUParams p = r.rig.Sim().Snapshot().params;
            // 2.25 V lies between two steps (112.5 times 0.02) and the controller keeps 112 steps,
            // which is 2.24. That value has no exact binary form, hence the tolerance, while 4.5
            // is exact and can be compared directly.
            return p.value[18] == 4.5 && std::abs(p.value[24] - 2.24) < 1e-9; // 0.02 V steps
        })) << r.rig.Sim().Snapshot().params.value[24];
        // The typed text was 2.25, so 2.24 in the field can only have come from the reload.
        EXPECT_TRUE(WaitUntil([&] { return EditText(dlg, 1038) == "2.24"; }))
            << EditText(dlg, 1038).toStdString();
    }
    QLocale::setDefault(saved);
}

// Typed values that are not numbers, or lie outside the range printed beside their field, are
// refused with a message naming the field (and the range) and nothing goes to the controller.
TEST_P(SettingsDialog, RefusedValuesSendNothing) {
    // The message is matched as a part of the notice, so the last two rows check just the limit or
    // the range. "1e4" is refused although C would read it as 10000.
    struct {
        int control;
        const char* text;
        const char* message;
    } cases[] = {
        {1005, "abc", "Cooling: \"abc\" is not a number"},
        {1005, "", "Cooling: \"\" is not a number"},
        {1005, "1e4", "Cooling: \"1e4\" is not a number"},
        {1040, "2.6", "Lost Signal Delay: 2.6 is outside the range 0.2-2.5s"},
        {1040, "0.1", "Lost Signal Delay: 0.1 is outside the range 0.2-2.5s"},
        {1044, "71", "70"},
        {1007, "9", "10-60"},
    };
    SettingsRig r(Generation(GetParam()));
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    QStringList notices;
    dlg.SetNotice([&](QWidget*, const QString& text) { notices << text; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each round starts in view mode and must end there, because the same button would save if
        // edit mode were still on.
        Click(dlg, Dlg::IdcChange);
        ASSERT_TRUE(dlg.IsEditMode());
        auto* edit = Control<QLineEdit>(dlg, c.control);
        ASSERT_TRUE(edit && edit->isEnabled());
        const QString kept = edit->text();
        // setText is not filtered by a validator, so a text that could not be typed, such as
        // "abc", still reaches the check made on saving.
        edit->setText(QString::fromUtf8(c.text));
        Click(dlg, Dlg::IdcChange);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(QString::fromUtf8(c.message))) << notices[0].toStdString();
        notices.clear();
        EXPECT_TRUE(dlg.IsEditMode()) << "a refused value keeps the edits for correction";
        // Nothing here waits for the fields to be reloaded after Cancel, so the old text is put
        // back by hand; otherwise the refused one could still stand there in the next round.
        edit->setText(kept);
        Click(dlg, Dlg::IdcCancel);
    }
    // Bounds themselves are inside.
    Click(dlg, Dlg::IdcChange);
    // The upper bound of the range 0.2-2.5; the 2 typed below is a lower bound. Neither may raise
    // a notice.
    Control<QLineEdit>(dlg, 1040)->setText("2.5");
    Control<QLineEdit>(dlg, 1044)->setText("2");
    Click(dlg, Dlg::IdcChange);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(' ').toStdString();
    EXPECT_FALSE(dlg.IsEditMode());
    // Control 1040 is parameter 4. The tolerance allows for rounding on the way through the
    // protocol.
    EXPECT_TRUE(WaitUntil([&] { return std::abs(r.rig.Sim().Snapshot().params.value[4] - 2.5) < 1e-6; }));
}

// Checks that a save is all or nothing: one refused value must hold back the good one typed beside
// it.
TEST(SettingsDialogInput, RefusedValueLeavesTheControllerUntouched) {
    // A value that is not a number, and one outside the range printed beside its field.
    const struct {
        int control;
        const char* text;
    } refused[] = {{1005, "abc"}, {1040, "2.6"}};
    for (bool flat : {false, true}) {
        for (const auto& bad : refused) {
            SCOPED_TRACE(std::string(flat ? "flat " : "paged ") + bad.text);
            // A new controller and dialog for each pairing, so nothing typed in one round carries
            // over to the next.
            SettingsRig r(Generation(flat));
            ASSERT_TRUE(r.ready);
            Dlg& dlg = *r.dlg;
            int notices = 0;
            dlg.SetNotice([&](QWidget*, const QString&) { ++notices; });
            const SSimECUSnapshot before = r.rig.Sim().Snapshot();
            Click(dlg, Dlg::IdcChange);
            Control<QLineEdit>(dlg, 1012)->setText("4.5"); // a good value beside the bad one
            Control<QLineEdit>(dlg, bad.control)->setText(bad.text);
            Click(dlg, Dlg::IdcChange);
            EXPECT_EQ(notices, 1);
            // Nothing is supposed to happen, so there is no condition to wait for. The fixed pause
            // gives a wrongly sent frame time to arrive.
            Pump(500);
            const SSimECUSnapshot after = r.rig.Sim().Snapshot();
            // Frames and change counter are compared as well as values, since writing back
            // identical values would leave the values equal.
            EXPECT_EQ(after.command_frames.size(), before.command_frames.size());
            EXPECT_EQ(after.param_change_counter, before.param_change_counter);
            for (int id = 1; id <= kECUParamIdMax; ++id)
                EXPECT_EQ(after.params.value[id], before.params.value[id]) << "parameter " << id;
        }
    }
}

// The edits take C-notation numbers only, whatever is typed.
TEST(SettingsDialogInput, ValidatorKeepsLettersOut) {
    SettingsRig r(CDialogRig::Paged());
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    Click(dlg, Dlg::IdcChange);
    struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"abc", ""}, {"12a3", "123"}, {"-4.5", "-4.5"}, {"4,5", "45"}, {"1.2.3", "1.23"}};
    auto* edit = Control<QLineEdit>(dlg, 1005);
    for (const auto& c : cases) {
        edit->clear();
        edit->setFocus();
        // Keys arrive one at a time and a rejected one leaves the text as it was. "12a3" grows to
        // 12, drops the a and ends as 123; in "1.2.3" the second point is dropped, which leaves
        // 1.23.
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
}

// Code 8 cannot be stored by the controller: it is never offered, even with every option bit.
TEST(SettingsDialogInput, UndefIsNotOffered) {
    SSimECUOptions sim = CDialogRig::Paged();
    // Eight bits are set, yet the expected list has seven names. Their order is part of the check.
    sim.bus_option_bits = 0xFF;
    SettingsRig r(sim);
    ASSERT_TRUE(r.ready);
    EXPECT_EQ(Items(Control<QComboBox>(*r.dlg, Dlg::IdcProtocol)),
              (QStringList{"Other", "ZK", "AMT", "GSX", "ZGBQ", "CANBus", "JetCat"}));
}

// Losing the controller must end the dialog without saving, even in the middle of an edit.
TEST(SettingsDialogLifecycle, ControllerLostClosesWithoutCommit) {
    SettingsRig r(CDialogRig::Paged());
    ASSERT_TRUE(r.ready);
    Dlg& dlg = *r.dlg;
    Click(dlg, Dlg::IdcChange);
    Control<QLineEdit>(dlg, 1005)->setText("9000");
    dlg.OnControllerLost();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Leaves time for a write to arrive before the check that parameter 22 is still 5000.
    Pump(300);
    EXPECT_EQ(r.rig.Sim().Snapshot().params.value[22], 5000);

    // The next opening starts again in view mode with the controller's values.
    dlg.OnInitDialog();
    // The same dialog object is used again, so OnInitDialog must clear the edit mode and the typed
    // 9000 left by the forced close.
    dlg.show();
    EXPECT_FALSE(dlg.IsEditMode());
    EXPECT_EQ(EditText(dlg, 1005), "5000");
    EXPECT_FALSE(Enabled(dlg, 1005));
}

// --- parameter snapshots: "Save to file..." and "Load from file..." ---

// The dialog with its file choice and notices answered by the test.
struct SnapshotDialog {
    explicit SnapshotDialog(const SSimECUOptions& sim) : r(sim) {
        // The chooser reads path at the moment of the click, so a test may point it to another
        // file after construction. Both callbacks hold this, so the object must stay where it was
        // created.
        r.dlg->SetFileChooser([this](QWidget*, bool save) {
            ++(save ? saves : loads);
            return path;
        });
        r.dlg->SetNotice([this](QWidget*, const QString& text) { notices << text; });
    }
    // Also runs when a test fails early. With no file, or with an empty path, remove just reports
    // an error that is ignored here.
    ~SnapshotDialog() { std::remove(path.toStdString().c_str()); }
    SettingsRig r;
    QString path = QString::fromStdString(testing::TempDir()) + QStringLiteral("jvsettings_%1.json").arg(::getpid());
    int saves = 0, loads = 0;
    QStringList notices;
};

class SettingsSnapshot : public ::testing::TestWithParam<bool> {};

// Saves a file, changes the controller, and loads the file again. The load may touch only the
// edits; the old values reach the controller with the ordinary save that follows.
TEST_P(SettingsSnapshot, LoadFillsAndMarksTheEditsAndSendsNothingUntilStored) {
    SnapshotDialog t(Generation(GetParam()));
    ASSERT_TRUE(t.r.ready);
    Dlg& dlg = *t.r.dlg;
    // Saving to a file works from view mode and needs no unlocking first.
    Click(dlg, Dlg::IdcSaveFile);
    ASSERT_EQ(t.saves, 1);
    ASSERT_TRUE(t.notices.isEmpty()) << t.notices.join("\n").toStdString();

    // The controller changes behind the file: rpm 22 and voltage 19.
    const double savedVoltage = t.r.rig.Sim().Snapshot().params.value[19];
    ASSERT_TRUE(t.r.rig.Sim().ChangeParameter(22, 9000));
    ASSERT_TRUE(t.r.rig.Sim().ChangeParameter(19, 7.0));
    // The dialog has to show the new value before the file is loaded, since otherwise there would
    // be no difference for it to mark.
    ASSERT_TRUE(WaitUntil([&] { return EditText(dlg, 1005) == "9000"; })) << EditText(dlg, 1005).toStdString();
    // Kept as the text shown after the change, so that the load can be seen to replace it.
    const QString voltage = EditText(dlg, 1041);

    Click(dlg, Dlg::IdcLoadFile);
    ASSERT_EQ(t.loads, 1);
    EXPECT_TRUE(t.notices.isEmpty()) << t.notices.join("\n").toStdString();
    EXPECT_TRUE(dlg.IsEditMode());
    EXPECT_EQ(EditText(dlg, 1005), "5000");
    EXPECT_NE(EditText(dlg, 1041), voltage);
    // The file says 5000 and the controller 9000, so the edit is marked as different.
    EXPECT_TRUE(dlg.IsMarked(1005));
    EXPECT_TRUE(dlg.IsMarked(1041));
    EXPECT_FALSE(dlg.IsMarked(1012)) << "an equal value is not marked";
    // Gives a wrongly sent write time to arrive before the controller is checked.
    Pump(300);
    EXPECT_EQ(t.r.rig.Sim().Snapshot().params.value[22], 9000) << "loading sends nothing";

    Click(dlg, Dlg::IdcChange); // "Save Setting"
    EXPECT_FALSE(dlg.IsEditMode());
    // Marks belong to the loaded but unsaved state, so saving must remove them.
    EXPECT_FALSE(dlg.IsMarked(1005));
    EXPECT_TRUE(WaitUntil([&] {
        const SECUParams p = t.r.rig.Sim().Snapshot().params;
        return p.value[22] == 5000 && p.value[19] == savedVoltage;
    }));
}

// Cancel must return to what the controller holds now, 9000, and not to the 5000 that was loaded
// from the file.
TEST_P(SettingsSnapshot, CancelAfterLoadBringsTheControllerValuesBack) {
    SnapshotDialog t(Generation(GetParam()));
    ASSERT_TRUE(t.r.ready);
    Dlg& dlg = *t.r.dlg;
    Click(dlg, Dlg::IdcSaveFile);
    ASSERT_TRUE(t.r.rig.Sim().ChangeParameter(22, 9000));
    ASSERT_TRUE(WaitUntil([&] { return EditText(dlg, 1005) == "9000"; }));
    Click(dlg, Dlg::IdcLoadFile);
    ASSERT_EQ(EditText(dlg, 1005), "5000");
    Click(dlg, Dlg::IdcCancel);
    EXPECT_FALSE(dlg.IsMarked(1005));
    EXPECT_TRUE(WaitUntil([&] { return EditText(dlg, 1005) == "9000"; }));
    EXPECT_EQ(t.r.rig.Sim().Snapshot().params.value[22], 9000);
}

INSTANTIATE_TEST_SUITE_P(Generations, SettingsSnapshot, ::testing::Values(false, true), GenerationName);

TEST(SettingsSnapshotFiles, BadFilesAndValuesAreReportedAndNotLoaded) {
    SnapshotDialog t(CDialogRig::Paged());
    ASSERT_TRUE(t.r.ready);
    Dlg& dlg = *t.r.dlg;

    // Not a snapshot: the reason is shown and the dialog stays as it was.
    std::ofstream(t.path.toStdString()) << "{\"format\": \"something else\"}";
    Click(dlg, Dlg::IdcLoadFile);
    ASSERT_EQ(t.notices.size(), 1);
    // The notice must name the file, so that the user knows which one was refused.
    EXPECT_TRUE(t.notices[0].contains(t.path)) << t.notices[0].toStdString();
    EXPECT_FALSE(dlg.IsEditMode());

    // A value beyond the parameter's range stays out of the edits and is named.
    Click(dlg, Dlg::IdcSaveFile);
    // Starts from a good file and spoils a single value, so that the range check is the only
    // reason left for a notice.
    std::ifstream in(t.path.toStdString());
    nlohmann::json j = nlohmann::json::parse(in);
    in.close();
    for (auto& p : j["parameters"])
        if (p["id"] == 22)
            p["text"] = "900000";
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the dialog reads it.
    std::ofstream(t.path.toStdString()) << j.dump();
    // Drops the notice about the first file, so that the count of 1 below belongs to this load
    // alone.
    t.notices.clear();
    Click(dlg, Dlg::IdcLoadFile);
    ASSERT_EQ(t.notices.size(), 1);
    EXPECT_TRUE(t.notices[0].contains(QStringLiteral("22"))) << t.notices[0].toStdString();
    EXPECT_EQ(EditText(dlg, 1005), "5000");
    // The edit still shows the controller's 5000, so there is no difference to mark.
    EXPECT_FALSE(dlg.IsMarked(1005));
}

// A file saved from a flat controller is offered to a dialog on a paged one, and the question is
// answered with no.
TEST(SettingsSnapshotFiles, AnotherGenerationAsksFirst) {
    SnapshotDialog flat(CDialogRig::Flat());
    ASSERT_TRUE(flat.r.ready);
    Click(*flat.r.dlg, Dlg::IdcSaveFile);

    SnapshotDialog paged(CDialogRig::Paged());
    ASSERT_TRUE(paged.r.ready);
    // Points the second dialog to the file the first one wrote.
    paged.path = flat.path;
    QStringList asked;
    paged.r.dlg->SetQuestion([&](QWidget*, const QString& text) {
        asked << text;
        return false;
    });
    Click(*paged.r.dlg, Dlg::IdcLoadFile);
    ASSERT_EQ(asked.size(), 1);
    // The question has to name the generation the file came from, so that the user can judge it.
    EXPECT_TRUE(asked[0].contains(QStringLiteral("flat"))) << asked[0].toStdString();
    EXPECT_FALSE(paged.r.dlg->IsEditMode()) << "declined: nothing loaded";
    paged.path.clear(); // the flat side removes the file
}

} // namespace
