// Every page and dialog of the window at 1000 x 700, in each language: the texts the pages draw
// themselves never run into each other or past their picture, and every text a control shows
// is in the language chosen.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "runtime/MMutex.h"
#include "ui/ControlId.h"
#include "ui/JetvaneDlg.h"
#include "ui/controls/DrawnTexts.h"
#include "ui/controls/Palette.h"
#include "ui/dialogs/DialogPassword.h"
#include "ui/dialogs/DialogSettingS.h"
#include "ui/dialogs/DialogStartup.h"
#include "ui/dialogs/DialogTest.h"
#include "ui/dialogs/DialogTestECU.h"
#include "ui/dialogs/DialogTestTCU.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/DialogPump.h"
#include "ui/pages/DialogRpmTemp.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/GraphDraw.h"
#include "ui/pages/StatusSample.h"
#include "ui/pages/StaticTrack.h"

namespace {

constexpr int kWidth = 1000, kHeight = 700;

// A record whose every read-out is as long as it gets: a running engine with an error, the
// largest pressure and current, a long time, so that the panel's widest rows are all there.
CDeviceECUTItem WideRecord(int32_t counter) {
    CDeviceECUTItem r;
    r.counter = counter;
    r.engine_state = 12;
    r.error_coe = 0x20 | 8 | (1 << 9) | (1 << 7);
    r.temperature = 1023;
    r.engine_rpm = 129419 + counter % 7;
    r.propeller_rpm = 13547 + counter % 5;
    r.ecu_temp = -35;
    r.tcu_temp = 225;
    r.pump_temp = 188;
    r.current = 9998;
    r.engine_vol = 1220;
    r.pressure = 101320 + counter % 3;
    r.rc_input1 = 2225;
    r.rc_input2 = 1999;
    r.thrust = 12345;
    r.pump_st = 2;
    r.pump_vol = 4600;
    r.pump_rpm = 129419;
    r.radio_vol = 822;
    r.fuel_temp = -40;
    r.fuel_press = 1234;
    r.combustion_press = 1999;
    r.starter_vol = 252;
    r.starter_rpm = 29999;
    r.oxygen_press = 999;
    return r;
}

std::string Lines(const std::vector<QString>& lines) {
    std::string out;
    for (const QString& l : lines)
        out += l.toStdString() + "\n";
    return out;
}

// The window in service mode, engineering tab unlocked, at 1000 x 700, with a long log in the
// records list, and the operator dialogs made as its buttons make them.
class CTextsRig {
  public:
    explicit CTextsRig(int language) : m_rig(CWindowRig::DefaultSim(), language, true) {}

    bool Prepare() {
        if (!m_rig.WaitReady())
            return false;
        CJetvaneDlg& dlg = m_rig.Dlg();
        dlg.UnlockEngineering();
        dlg.resize(kWidth, kHeight + dlg.ContentTop()); // the pages' room under the menu bar
        QApplication::processEvents();
        {
            CDeviceECUTracker& t = dlg.ECU().Tracker();
            CMLockGuard g(t.Mutex());
            t.Clear();
            for (int i = 0; i < 3000; ++i)
                t.AddRecordCopy(WideRecord(4000000 + i), false);
            t.record_rate = 50;
        }
        m_dialogs.push_back(std::make_unique<CDialogSettingS>(&dlg.ECU(), &dlg));
        m_dialogs.push_back(std::make_unique<CDialogTest>(&dlg.ECU(), &dlg));
        m_dialogs.push_back(std::make_unique<CDialogStartup>(&dlg.ECU(), &dlg));
        m_dialogs.push_back(std::make_unique<CDialogTestECU>(&dlg.ECU(), &dlg));
        m_dialogs.push_back(std::make_unique<CDialogTestTCU>(&dlg.ECU(), &dlg));
        m_dialogs.push_back(std::make_unique<CDialogPassword>(false, &dlg));
        for (auto& d : m_dialogs) {
            d->show();
            QApplication::processEvents();
        }
        return true;
    }
    CJetvaneDlg& Dlg() { return m_rig.Dlg(); }
    const std::vector<std::unique_ptr<QDialog>>& Dialogs() const { return m_dialogs; }

  private:
    CWindowRig m_rig;
    std::vector<std::unique_ptr<QDialog>> m_dialogs;
};

template <class T> T* PageOf(CJetvaneDlg& dlg) {
    for (int i = 0; i < dlg.Tabs()->count(); ++i)
        if (auto* page = qobject_cast<T*>(dlg.Tabs()->widget(i)))
            return page;
    return nullptr;
}

void MoveOver(CDialogTrack* tab, QPoint local) {
    const QPoint p = tab->ChartHost()->mapTo(tab, local);
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(tab->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(tab, &e);
}

// Draws every owner-drawn picture of the window and the dialogs once, recording its texts.
std::vector<CDrawnTexts::SText> DrawEverything(CTextsRig& rig) {
    CJetvaneDlg& dlg = rig.Dlg();
    CDrawnTexts::StartRecording();
    for (int i = 0; i < dlg.Tabs()->count(); ++i) {
        dlg.Tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        QWidget* page = dlg.Tabs()->widget(i);
        if (auto* state = qobject_cast<CDialogCurrentState*>(page)) {
            state->Chart().Relayout();
        } else if (auto* track = qobject_cast<CDialogTrack*>(page)) {
            track->RecordsChanged();
            // Every channel the chart shows, so that all titles and label columns are there.
            track->Chart().SetChannelMask(0xFFFFFFFFu);
            track->Chart().Relayout();
            const QSize host = track->ChartHost()->size();
            // The read-out on either side of the cross-hair.
            MoveOver(track, QPoint(host.width() / 4, host.height() / 2));
            MoveOver(track, QPoint(host.width() * 3 / 4, host.height() / 3));
        } else if (auto* rpm = qobject_cast<CDialogRpmTemp*>(page)) {
            rpm->AddLiveValues(129999, 1023, 4600, 123.45f);
        } else if (auto* pump = qobject_cast<CDialogPump*>(page)) {
            pump->AddPumpSample(1, 129999, 4600);
            pump->AddPumpSample(1, 99999, 3600);
        }
        page->grab();
    }
    for (const auto& d : rig.Dialogs())
        d->grab();
    return CDrawnTexts::StopRecording();
}

class TextsAt1000x700 : public ::testing::TestWithParam<int> {};

TEST_P(TextsAt1000x700, NoTwoDrawnTextsOverlapAndNoneLeavesItsPicture) {
    CTextsRig rig(GetParam());
    ASSERT_TRUE(rig.Prepare());
    const std::vector<CDrawnTexts::SText> texts = DrawEverything(rig);
    EXPECT_TRUE(CDrawnTexts::Overlaps(texts).empty()) << Lines(CDrawnTexts::Overlaps(texts));
    EXPECT_TRUE(CDrawnTexts::Outside(texts).empty()) << Lines(CDrawnTexts::Outside(texts));

    // The rows that ran together before, each drawn: every title of the chart, its grid labels
    // of pressure and current, the read-out's time beside the state, the throttle beside the
    // switch and the voltage beside the pressure; the state page's panel titles.
    QSet<QString> drawn;
    for (const CDrawnTexts::SText& t : texts)
        drawn.insert(t.text);
    for (int id : {287, 288, 289, 290, 291, 293, 294, 295, 296, 297, 299, 300, 301})
        EXPECT_TRUE(drawn.contains(QString::fromUtf8(CLangText::GetText(id)))) << "title " << id;
    auto drawnStartingWith = [&](int id) {
        const QString head = QString::fromUtf8(CLangText::GetText(id));
        for (const QString& t : drawn)
            if (t.startsWith(head) && t.size() > head.size())
                return true;
        return false;
    };
    for (int id : {306, 296, 297, 298, 299, 318, 319, 320, 321})
        EXPECT_TRUE(drawnStartingWith(id)) << "read-out or panel " << id;
}

// The state page's panel titles stand on the page's white wherever a curve or a grid line would
// pass under them: curves that climb to the top of every panel, and no grid pixel left inside a
// title.
TEST(StatePageTitles, StandClearOfTheCurvesUnderThem) {
    EnsureApp();
    QWidget host;
    host.resize(kWidth, kHeight - 240);
    host.show();
    CGraphDraw chart;
    chart.Attach(&host);
    chart.Relayout();
    for (int i = 0; i < 2000; ++i) {
        SStatusSample s;
        // A saw tooth from nothing to the full scale, in every panel, the propeller's too.
        const double f = (i % 100) / 100.0;
        s.rpm = uint32_t(100000 * f);
        s.rpm2 = uint32_t(900 * f);
        s.rpm2_present = 1;
        s.egt = int16_t(800 * f);
        s.pump_vol = uint16_t(3000 * f);
        s.thrust = float(5 * f);
        chart.AddStatusSample(s);
    }
    CDrawnTexts::StartRecording();
    chart.Relayout();
    const std::vector<CDrawnTexts::SText> texts = CDrawnTexts::StopRecording();
    const QImage image = chart.Image();
    int titles = 0;
    for (const CDrawnTexts::SText& t : texts) {
        bool panelTitle = false;
        for (int id : {318, 319, 320, 321})
            panelTitle = panelTitle || t.text.startsWith(QString::fromUtf8(CLangText::GetText(id)));
        if (!panelTitle)
            continue;
        ++titles;
        int grid = 0;
        for (int y = t.rect.top(); y <= t.rect.bottom(); ++y)
            for (int x = t.rect.left(); x <= t.rect.right(); ++x)
                grid += image.pixel(x, y) == QColor(240, 240, 240).rgb();
        EXPECT_EQ(grid, 0) << t.text.toStdString();
    }
    EXPECT_EQ(titles, 5) << "four panels, the rpm panel with its second line";
}

// Letters that belong to no language in particular: units, ids, protocol and product names.
const QSet<QString> kNeutralWords = {
    "V",     "A",     "mV",     "us",    "kPa",      "MPa",    "Pa",     "m",      "Kg",     "kg",   "Kbps",
    "TCU",   "ECU",   "EPST",   "RPM",   "PPM",      "USB",    "Usb",    "TCP",    "UP",     "AU",   "AD",
    "DC",    "AC",    "DCDC",   "BLDC",  "CPU",      "PC",     "PUMP",   "RC",     "SBUS",   "SBUS2", "PWM",
    "Futaba", "JetI", "ExBUS",  "JETI",  "JetiBox",  "SimpleGSU", "ZK",  "AMT",    "GSX",    "ZGBQ", "CANBus",
    "JetCat", "Jetvane", "jetvane", "NUM", "X", "R",      "P",      "T",      "S",      "B",    "C",
    "bin",   "csv",   "x",      "mA",    "s",        "ms",     "Hz",     "KV",     "EGT",    "ID",   "UART",
    "PID",   "Mpa",   "APP",    // the firmware's own name in its version
    "VS",    // "versus" in the RPM tab's caption
    "User",  // the edition in the window title
};

// The texts a control shows: captions, titles, items, tabs and fields.
QStringList TextsOf(const QWidget* w) {
    QStringList out;
    if (w->isWindow())
        out << w->windowTitle();
    if (auto* label = qobject_cast<const QLabel*>(w))
        out << label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        out << button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        out << group->title();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        out << edit->text() << edit->placeholderText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        out << plain->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        out << combo->placeholderText();
    }
    if (auto* tabs = qobject_cast<const QTabWidget*>(w))
        for (int i = 0; i < tabs->count(); ++i)
            out << tabs->tabText(i);
    out << w->toolTip();
    return out;
}

std::vector<QString> WrongLanguage(const QWidget* root, int language, const QSet<const QWidget*>& except) {
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    static const QRegularExpression option(QStringLiteral("--[a-z-]+|\\b[A-Z]+(_[A-Z]+)+\\b"));
    std::vector<QString> out;
    QList<const QWidget*> all{root};
    for (const QWidget* w : root->findChildren<QWidget*>())
        all << w;
    for (const QWidget* w : all) {
        if (except.contains(w) || except.contains(w->window()))
            continue;
        for (const QString& text : TextsOf(w)) {
            QString plain = text;
            plain.remove(QLatin1Char('&'));
            // Command-line options and environment variables are typed as they stand.
            plain.remove(option);
            if (language == CLangText::kEnglish) {
                if (plain.contains(cjk))
                    out.push_back(QString::fromLatin1(w->metaObject()->className()) + " " +
                                  QString::number(CControlId::Get(w)) + ": " + text);
                continue;
            }
            for (auto m = word.globalMatch(plain); m.hasNext();) {
                const QString found = m.next().captured();
                if (!kNeutralWords.contains(found))
                    out.push_back(QString::fromLatin1(w->metaObject()->className()) + " " +
                                  QString::number(CControlId::Get(w)) + ": \"" + found + "\" in " + text);
            }
        }
    }
    return out;
}

TEST_P(TextsAt1000x700, EveryControlSpeaksTheLanguageChosen) {
    CTextsRig rig(GetParam());
    ASSERT_TRUE(rig.Prepare());
    CJetvaneDlg& dlg = rig.Dlg();
    // The language button names the other language.
    const QWidget* languageButton = dlg.Control(CJetvaneDlg::IdcLanguage);
    QSet<const QWidget*> except{languageButton};
    std::vector<QString> wrong = WrongLanguage(&dlg, GetParam(), except);
    for (const auto& d : rig.Dialogs()) {
        const std::vector<QString> more = WrongLanguage(d.get(), GetParam(), {});
        wrong.insert(wrong.end(), more.begin(), more.end());
    }
    EXPECT_TRUE(wrong.empty()) << Lines(wrong);
    // The link light is captioned with the link in use (here the socket), not the dongle.
    EXPECT_EQ(CaptionOf(dlg, 1147), QString::fromUtf8(CLangText::GetText(kTextLinkLightTcp)));

    // After a switch, the other language throughout the window (the dialogs made here are not
    // the window's own: they are left out).
    dlg.OnLanguageSwitch();
    for (const auto& d : rig.Dialogs())
        except.insert(d.get());
    wrong = WrongLanguage(&dlg, 1 - GetParam(), except);
    EXPECT_TRUE(wrong.empty()) << Lines(wrong);
    EXPECT_EQ(CaptionOf(dlg, 1147), QString::fromUtf8(CLangText::GetText(kTextLinkLightTcp)));
}

// The same pictures in the dark palette: every text stands out from what lay under it (no text
// left in the light table's black on the dark background), and none moved.
TEST(TextsInDark, EveryDrawnTextStandsOutFromWhatIsUnderIt) {
    EnsureApp();
    CPalette::Apply(CPalette::ChoiceDark);
    {
        CTextsRig rig(CLangText::kEnglish);
        ASSERT_TRUE(rig.Prepare());
        const std::vector<CDrawnTexts::SText> texts = DrawEverything(rig);
        EXPECT_TRUE(CDrawnTexts::Overlaps(texts).empty()) << Lines(CDrawnTexts::Overlaps(texts));
        int measured = 0;
        std::vector<QString> faint;
        for (const CDrawnTexts::SText& t : texts) {
            if (!t.under.isValid())
                continue;
            ++measured;
            // Below the 4.5 of the table: the sample may catch a grid line or a translucent panel.
            if (CPalette::Contrast(t.pen, t.under) < 3.0)
                faint.push_back(QStringLiteral("\"%1\" %2 on %3").arg(t.text, t.pen.name(), t.under.name()));
        }
        EXPECT_GT(measured, 100);
        EXPECT_TRUE(faint.empty()) << Lines(faint);
    }
    CPalette::Apply(CPalette::ChoiceLight);
}

INSTANTIATE_TEST_SUITE_P(Languages, TextsAt1000x700, ::testing::Values(CLangText::kChinese, CLangText::kEnglish),
                         [](const auto& info) { return info.param == CLangText::kEnglish ? "English" : "Chinese"; });

} // namespace
