// Renders the three operator dialogs in both languages into ./dialog-screenshots/ and checks that
// no caption is cut off and no two controls overlap.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

#include "DialogRig.h"
#include "ecu/LangText.h"
#include "ui/ControlId.h"
#include "ui/UiText.h"
#include "ui/controls/ColorButton.h"
#include "ui/controls/ColorSlider.h"
#include "ui/controls/DrawFonts.h"
#include "ui/dialogs/DialogSettingS.h"
#include "ui/dialogs/DialogStartup.h"
#include "ui/dialogs/DialogTest.h"

namespace {

// Describes a widget in failure messages by class, control id and text. Kinds other than labels
// and buttons get an empty pair of quotes.
std::string Name(const QWidget* w) {
    return std::string(w->metaObject()->className()) + " " + std::to_string(CControlId::Get(w)) + " \"" +
           (qobject_cast<const QLabel*>(w)            ? qobject_cast<const QLabel*>(w)->text()
            : qobject_cast<const QAbstractButton*>(w) ? qobject_cast<const QAbstractButton*>(w)->text()
                                                      : QString())
               .toStdString() +
           "\"";
}

// Every caption fits its control, and the controls of one parent do not overlap.
void ExpectCleanLayout(const QWidget* root) {
    // The search is recursive, so controls inside group boxes are in the list as well. That is why
    // the second pass has to compare parents.
    const auto widgets = root->findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        if (!w->isVisibleTo(root))
            continue;
        // A tile is measured in a bold italic serif font derived from its caption height, so it is
        // handled before the general button branch, which relies on sizeHint.
        if (auto* tile = qobject_cast<const CColorButton*>(w)) {
            QFont f = CDrawFonts::Serif(std::max(1, tile->CaptionHeight()));
            f.setBold(true);
            f.setItalic(true);
            // Weight and slant are set before fitting, so that the font being fitted is the one
            // measured. A height below 1 is raised to 1.
            f = CDrawFonts::FitCell(f, std::max(1, tile->CaptionHeight()));
            EXPECT_LE(QFontMetrics(f).horizontalAdvance(tile->text()), tile->width() - 4) << Name(w);
        } else if (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)) {
            EXPECT_GE(w->width(), w->sizeHint().width()) << Name(w);
            // Height is held to the minimum hint, not the preferred one, so a control may be
            // flatter than it would like but not narrower.
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << Name(w);
        } else if (auto* combo = qobject_cast<const QComboBox*>(w)) {
            EXPECT_GE(combo->width(), combo->sizeHint().width()) << Name(w);
        } else if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
            // The comparison is strict: in an edit 60 pixels wide, a text of 55 passes and one of
            // 56 fails.
            EXPECT_LT(edit->fontMetrics().horizontalAdvance(edit->text()), edit->width() - 4)
                << Name(w) << " " << edit->text().toStdString();
        } else if (auto* box = qobject_cast<const QGroupBox*>(w)) {
            EXPECT_GE(box->width(), QFontMetrics(box->font()).horizontalAdvance(box->title())) << Name(w);
        }
    }
    for (const QWidget* a : widgets) {
        // Windows are left out because their geometry is in screen coordinates and cannot be
        // compared with that of child controls.
        if (!a->isVisibleTo(root) || a->parentWidget() == nullptr || a->isWindow())
            continue;
        // A group box counts as a control beside its siblings. Its own contents have it as their
        // parent, so they are not reported as overlapping it.
        const bool control = qobject_cast<const QLabel*>(a) || qobject_cast<const QAbstractButton*>(a) ||
                             qobject_cast<const QLineEdit*>(a) || qobject_cast<const QComboBox*>(a) ||
                             qobject_cast<const QGroupBox*>(a) || qobject_cast<const CColorSlider*>(a);
        if (!control)
            continue;
        for (const QWidget* b : widgets) {
            // The address order takes a pair once and skips a widget against itself. Only siblings
            // are compared, because geometry() is relative to the parent.
            if (b <= a || b->parentWidget() != a->parentWidget() || !b->isVisibleTo(root))
                continue;
            // Touching is allowed: with x = 0 and x = 10, two controls 10 wide do not intersect.
            EXPECT_FALSE(a->geometry().intersects(b->geometry())) << Name(a) << " overlaps " << Name(b);
        }
    }
}

// Shows the dialog, lets events run so that layout and painting settle, and writes the picture
// before checking the layout, so a failed check still leaves an image to look at.
void Save(QWidget* dlg, const QString& name) {
    dlg->adjustSize();
    dlg->show();
    Pump(100);
    QDir().mkpath("dialog-screenshots");
    const QString path = QStringLiteral("dialog-screenshots/%1.png").arg(name);
    EXPECT_TRUE(dlg->grab().save(path)) << path.toStdString();
    ExpectCleanLayout(dlg);
}

struct SLook {
    int language;
    int pointSize; // 0 = the platform's default font
    const char* suffix;
};

class DialogScreenshots : public ::testing::TestWithParam<SLook> {};

TEST_P(DialogScreenshots, RenderWithoutClippingOrOverlap) {
    const int language = GetParam().language;
    const QString suffix = QString::fromUtf8(GetParam().suffix);
    // The application font is shared by the whole process, so the old one is kept and put back as
    // the last step.
    const QFont defaultFont = QApplication::font();
    if (GetParam().pointSize) {
        QFont large = defaultFont;
        large.setPointSize(GetParam().pointSize);
        QApplication::setFont(large);
    }
    SSimECUOptions sim = CDialogRig::Paged();
    // The optional features are switched on because fields of missing features stay empty, and an
    // empty field cannot show clipped text.
    sim.can = sim.high_altitude_run = sim.acdc = sim.output_shaft = sim.ignition_pump = true;
    sim.bus_option_bits = 0x21;
    CDialogRig rig(sim);
    ASSERT_TRUE(rig.WaitReady());
    CUiText::SetLanguage(language);

    {
        CDialogSettingS dlg(&rig.Ecu());
        dlg.OnInitDialog();
        // Edit mode unlocks the inputs and shows the captions "Save Setting" and "Cancel Setting"
        // in English, which are longer than those of view mode.
        CControlId::Find<QAbstractButton>(&dlg, CDialogSettingS::IdcChange)->click();
        SCOPED_TRACE("settings");
        Save(&dlg, "settings-" + suffix);
    }
    {
        CDialogTest dlg(&rig.Ecu());
        SCOPED_TRACE("output test");
        Save(&dlg, "test-" + suffix);
    }
    {
        CDialogStartup dlg(&rig.Ecu());
        // Questions are answered with yes here, so that nothing waits for a user.
        dlg.SetQuestion([](QWidget*, const QString&) { return true; });
        dlg.Open();
        SCOPED_TRACE("start control, inactive");
        Save(&dlg, "startup-" + suffix);
        CControlId::Find<QAbstractButton>(&dlg, CDialogStartup::IdcTake)->click();
        auto* edit = CControlId::Find<QLineEdit>(&dlg, CDialogStartup::IdcSetPoint);
        edit->setText("52.3");
        // setText does not emit returnPressed, so the signal is raised by name to enter the set
        // point before Run is clicked.
        QMetaObject::invokeMethod(edit, "returnPressed");
        CControlId::Find<QAbstractButton>(&dlg, CDialogStartup::IdcRun)->click();
        // The earlier trace is still in scope, so a failure from here on prints both trace lines.
        SCOPED_TRACE("start control, active");
        Save(&dlg, "startup-active-" + suffix);
        dlg.close();
    }
    CUiText::SetLanguage(CLangText::kEnglish);
    QApplication::setFont(defaultFont);
}

INSTANTIATE_TEST_SUITE_P(Looks, DialogScreenshots,
                         ::testing::Values(SLook{CLangText::kEnglish, 0, "en"},
                                           SLook{CLangText::kChinese, 0, "zh"},
                                           SLook{CLangText::kEnglish, 16, "en-large"},
                                           SLook{CLangText::kChinese, 16, "zh-large"}),
                         [](const auto& info) {
                             std::string name = info.param.suffix;
                             // gtest allows only letters, digits and underscores in these names,
                             // so "en-large" becomes "en_large". The picture files keep the
                             // hyphen.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
