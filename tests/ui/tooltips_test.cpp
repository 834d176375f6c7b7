// Tooltips: every value field names what it shows and its unit, in the language in use.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QApplication>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolTip>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "UiWait.h"
#include "ecu/DeviceECU.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "ui/ControlId.h"
#include "ui/JetvaneDlg.h"
#include "ui/UiText.h"
#include "ui/dialogs/DialogSettingS.h"
#include "ui/pages/DialogPump.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/StaticTrack.h"

namespace {

// Looks for one character in the range U+4E00 to U+9FFF, the common Chinese ideographs. Unit signs
// such as "℃" and "µs" lie outside it, so an English tip with a unit still counts as free of
// Chinese.
bool HasChinese(const QString& text) {
    return text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
}

// A control that is not found gives a text such as "<missing 1023>", so the id shows up in the
// failure message. That text is not empty: it is the language and unit checks of the caller that
// turn it down, not the check for an empty tip.
QString TipOf(QWidget* root, int id) {
    QWidget* w = CControlId::Find(root, id);
    return w ? w->toolTip() : QStringLiteral("<missing %1>").arg(id);
}

// Units as the panel shows them beside the fields; a field not listed here shows none.
const struct {
    int fieldId;
    const char* unit;
} kUnits[] = {
    {1023, "%"},   {1051, "℃"}, {1030, "V"}, {1031, "V"},   {1033, "A"},   {1038, "kPa"},
    {1057, "m"},   {1054, "V"}, {1056, "℃"}, {1039, "rpm"}, {1040, "℃"},  {1043, "rpm"},
    {1046, "℃"},  {1053, "rpm"}, {1058, "℃"}, {1059, "℃"}, {1060, "MPa"}, {1061, "MPa"},
    {1035, "V"},   {1049, "V"}, {1050, "A"},  {1072, "℃"}, {1025, "µs"},  {1029, "µs"},
    {1036, "µs"},
};

// A tip is read as lines: the first is the value's name, and what follows the first line break
// carries the unit. A field without a unit has a tip of one line.
TEST(Tooltips, EveryStatusFieldNamesItsValueAndUnitInBothLanguages) {
    CWindowRig rig(CWindowRig::DefaultSim(), CLangText::kEnglish);
    CJetvaneDlg& dlg = rig.Dlg();
    for (int language : {CLangText::kEnglish, CLangText::kChinese}) {
        // OnLanguageSwitch takes no target, it goes to the other language, so it is called only
        // when the language differs. The rig starts in English: the first round switches nothing,
        // the second goes to Chinese.
        if (CUiText::Language() != language)
            dlg.OnLanguageSwitch();
        ASSERT_EQ(CUiText::Language(), language);
        // A new set for each language, so names are compared within one language only and a name
        // spelled the same in both is no duplicate.
        QSet<QString> names;
        for (int id : kLiveFields) {
            const QString tip = TipOf(&dlg, id);
            ASSERT_FALSE(tip.isEmpty()) << id;
            EXPECT_EQ(HasChinese(tip), language == CLangText::kChinese) << id << " " << tip.toStdString();
            names.insert(tip.section('\n', 0, 0));
            QString unit;
            for (const auto& u : kUnits)
                if (u.fieldId == id)
                    unit = QString::fromUtf8(u.unit);
            // "rpm" in the table stands for a unit whose wording depends on the language; the
            // expected text is fetched after the switch. The other units are compared as they
            // stand in the table.
            if (unit == "rpm")
                unit = CUiText::Get(kTextTipUnitRpm);
            // section('\n', 1) is everything after the first line break, so a unit that appears
            // only in the name line does not count. For a field missing from kUnits the unit stays
            // empty and any line break fails.
            if (!unit.isEmpty())
                EXPECT_TRUE(tip.section('\n', 1).contains(unit)) << id << " " << tip.toStdString();
            else
                EXPECT_EQ(tip.count('\n'), 0) << id << " " << tip.toStdString();
        }
        // A full name each: no two fields share one.
        EXPECT_EQ(names.size(), int(std::size(kLiveFields)));
    }
    // The loop ends in Chinese; this brings the window back to English, in which the rig was made.
    dlg.OnLanguageSwitch();
}

TEST(Tooltips, ChannelBoxesAndRampButtonsSayWhatTheyAre) {
    CWindowRig rig(CWindowRig::DefaultSim(), CLangText::kEnglish);
    CJetvaneDlg& dlg = rig.Dlg();
    auto* rpm = CControlId::Find<QCheckBox>(dlg.Page(1), 1071);
    ASSERT_NE(rpm, nullptr);
    EXPECT_TRUE(rpm->toolTip().startsWith(rpm->text())) << rpm->toolTip().toStdString();
    EXPECT_TRUE(rpm->toolTip().contains("rpm"));
    // Each box's tip must begin with the box's own caption, so a change to one of the two texts
    // has to be made in both.
    for (int id : {1071, 1072, 1073, 1074, 1075, 1076, 1077, 1078, 1079, 1080, 1081, 1082, 1083, 1182, 1183,
                   1184, 1186, 1187, 1188}) {
        auto* box = CControlId::Find<QCheckBox>(dlg.Page(1), id);
        // ASSERT leaves the test at once, which keeps the next line from using a null pointer; the
        // EXPECT lines let the remaining ids be checked.
        ASSERT_NE(box, nullptr) << id;
        EXPECT_TRUE(box->toolTip().startsWith(box->text())) << id;
    }
    for (int id : {CDialogPump::IdcAutoUp, CDialogPump::IdcAutoDown}) {
        auto* b = CControlId::Find<QAbstractButton>(dlg.Page(3), id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->toolTip(), CUiText::Get(id == CDialogPump::IdcAutoUp ? kTextTipAutoUp : kTextTipAutoDown));
    }
}

// The records chart's zoom text ("X: n") explains itself where it stands, in both languages;
// elsewhere over the chart there is no tip.
TEST(Tooltips, TheChartsZoomTextSaysWhatItDoes) {
    CWindowRig rig(CWindowRig::DefaultSim(), CLangText::kEnglish);
    CJetvaneDlg& dlg = rig.Dlg();
    auto* track = qobject_cast<CDialogTrack*>(dlg.Page(1));
    ASSERT_NE(track, nullptr);
    // A tab widget hides the pages that are not current. The page is brought to the front and
    // pending events are run before the chart's rectangles are read below.
    dlg.Tabs()->setCurrentWidget(track);
    QApplication::processEvents();
    // Sends the tooltip event directly, so no hover delay is involved, and sendEvent returns only
    // after it was handled. The point is given in the chart host's coordinates and mapped to the
    // page, which receives the event, and then to the screen. The earlier tip must be gone first,
    // since hideText may leave it up for a moment and it would pass for the new one.
    auto tipAt = [&](QPoint hostLocal) {
        QToolTip::hideText();
        WaitUntil([] { return !QToolTip::isVisible(); }, 5000);
        const QPoint at = track->ChartHost()->mapTo(track, hostLocal);
        QHelpEvent help(QEvent::ToolTip, at, track->mapToGlobal(at));
        QApplication::sendEvent(track, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const QRect zoom = track->Chart().ZoomRect();
    // An empty rectangle has no useful centre, and the probes below would land on some unrelated
    // point.
    ASSERT_FALSE(zoom.isEmpty());
    for (int language : {CLangText::kEnglish, CLangText::kChinese}) {
        if (CUiText::Language() != language)
            dlg.OnLanguageSwitch();
        const QString tip = tipAt(zoom.center());
        EXPECT_EQ(tip, CUiText::Get(kTextChartZoomTip));
        EXPECT_EQ(HasChinese(tip), language == CLangText::kChinese) << tip.toStdString();
        EXPECT_TRUE(tip.contains(language == CLangText::kChinese ? QStringLiteral("滚轮") : QStringLiteral("wheel")));
    }
    // Runs right after a tip was shown for the zoom text, so it also shows that the old tip does
    // not linger over the plot.
    EXPECT_EQ(tipAt(track->Chart().PlotRect().center()), QString());
    QToolTip::hideText();
}

TEST(Tooltips, EveryParameterFieldHasNameUnitAndRange) {
    CWindowRig rig(CWindowRig::DefaultSim(), CLangText::kEnglish);
    // WaitReady holds until no parameter read is pending, so the dialog is built on a device whose
    // parameters have been read.
    ASSERT_TRUE(rig.WaitReady());
    CJetvaneDlg& dlg = rig.Dlg();
    CDialogSettingS settings(&dlg.ECU(), &dlg);
    // The dialog is never run or shown here, so its set-up is called by hand before the tips are
    // read.
    settings.OnInitDialog();
    // Counts the fields whose range was really compared. Bindings without a control and parameters
    // without a range are passed over, so without this count the loop could succeed with no range
    // checked.
    int ranged = 0;
    for (const CDialogSettingS::SBinding& b : CDialogSettingS::kBindings) {
        QWidget* w = CControlId::Find(&settings, b.controlId);
        if (!w)
            continue;
        const QString tip = w->toolTip();
        EXPECT_FALSE(tip.isEmpty()) << "parameter " << b.parameterId;
        double lo = 0, hi = 0;
        // Only line edits are held to a range; other kinds of control need just a tip that is not
        // empty.
        if (qobject_cast<QLineEdit*>(w) && dlg.ECU().GetParameterRange(b.parameterId, &lo, &hi)) {
            ++ranged;
            // The limits must be written in the tip as 'g' with 6 digits gives them: 0.5 is "0.5",
            // 40000 is "40000", but 1234567 is "1.23457e+06".
            EXPECT_TRUE(tip.contains(QString::number(lo, 'g', 6)) && tip.contains(QString::number(hi, 'g', 6)))
                << "parameter " << b.parameterId << ": " << tip.toStdString();
        }
    }
    EXPECT_GT(ranged, 0);
    // The lost-signal delay is in seconds.
    const QString delay = TipOf(&settings, 1040);
    // Id 1040 is looked up under the settings dialog here, while kUnits uses the same number for a
    // main window field in ℃. An id means something only together with the root it is searched
    // from.
    EXPECT_TRUE(delay.contains(" s")) << delay.toStdString();
}

} // namespace
