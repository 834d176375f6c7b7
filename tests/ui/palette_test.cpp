// The colour table: light and dark palettes, readable texts and curves on the dark one, the
// View > Palette choice drawn at once and kept.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "UiFixture.h"
#include "ui/AppSettings.h"
#include "ui/JetvaneDlg.h"
#include "ui/MainMenuBar.h"
#include "ui/controls/Palette.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/DialogRpmTemp.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/GraphTrack.h"

namespace {

using P = CPalette;

std::string Name(const QColor& c) {
    return c.name().toStdString();
}

// Every text drawn on a filled background of the table, with that background.
TEST(PaletteTable, DarkTextsKeepTheirContrast) {
    const struct {
        P::ERole text, background;
    } pairs[] = {
        {P::Text, P::Background},        {P::Text, P::GaugeOff},
        {P::Text, P::ReadoutPanel},      {P::Text, P::ReadoutPanelError},
        {P::AlarmText, P::ReadoutPanel}, {P::AlarmText, P::ReadoutPanelError},
        {P::Text, P::ComparePanel},      {P::GoodText, P::ComparePanel},
        {P::AlarmText, P::ComparePanel}, {P::Text, P::CursorBox},
        {P::StateAlarm, P::Background},  {P::AlarmText, P::Background},
        {P::MarkState, P::Background},   {P::MarkErrorStart, P::Background},
        {P::MarkErrorEnd, P::Background}, {P::MarkFlagStart, P::Background},
        {P::MarkFlagEnd, P::Background}, {P::FieldText, P::FieldBackground},
        {P::FieldAlarmText, P::FieldAlarmBackground}, {P::SliderTitle, P::SliderBar},
        {P::Ink, P::SliderThumb},        {P::Ink, P::SliderFilled},
        {P::Ink, P::ButtonOn},           {P::Ink, P::ButtonIdle},
        {P::Ink, P::WarningBackground},  {P::Ink, P::MarkedField},
    };
    const CPalette& dark = CPalette::Dark();
    ASSERT_TRUE(dark.IsDark());
    for (const auto& p : pairs) {
        const QColor t = dark.Role(p.text), b = dark.Role(p.background);
        EXPECT_GE(P::Contrast(t, b), P::kTextContrast) << p.text << " on " << p.background << ": " << Name(t)
                                                       << " on " << Name(b);
    }
    // Every gauge band, lit or not, carries its label.
    for (int k = 0; k < 21; ++k)
        EXPECT_GE(P::Contrast(dark.Role(P::Text), dark.GaugeBand(k, 21)), P::kTextContrast) << k;
    // Lines that must be seen, not read: at least as distinct as on the light table.
    for (P::ERole line : {P::Grid, P::AxisGrid, P::BandLine, P::LevelLine})
        EXPECT_GE(P::Contrast(dark.Role(line), dark.Role(P::Background)),
                  P::Contrast(CPalette::Light().Role(line), CPalette::Light().Role(P::Background)))
            << line;
    EXPECT_GE(P::Contrast(dark.Role(P::Frame), dark.Role(P::Background)), P::kCurveContrast);
    // Alarm colours stand apart from the plain ones by a red hue of their own.
    for (P::ERole alarm : {P::AlarmText, P::StateAlarm, P::FieldAlarmBackground, P::FieldAlarmFrame, P::MarkErrorStart}) {
        const QColor c = dark.Role(alarm);
        const double hue = c.hsvHueF() * 360.0;
        EXPECT_GE(c.hsvSaturationF(), 0.5) << alarm << " " << Name(c);
        EXPECT_TRUE(hue < 15 || hue > 345) << alarm << " " << Name(c);
    }
    EXPECT_LE(dark.Role(P::FieldBackground).hsvSaturationF(), 0.2);
    // The widgets' own texts.
    const QPalette widgets = dark.WidgetPalette();
    const struct {
        QPalette::ColorRole text, background;
    } widgetPairs[] = {{QPalette::WindowText, QPalette::Window},
                       {QPalette::Text, QPalette::Base},
                       {QPalette::ButtonText, QPalette::Button},
                       {QPalette::ToolTipText, QPalette::ToolTipBase},
                       {QPalette::HighlightedText, QPalette::Highlight}};
    for (const auto& p : widgetPairs)
        EXPECT_GE(P::Contrast(widgets.color(p.text), widgets.color(p.background)), P::kTextContrast) << p.text;
    EXPECT_TRUE(P::IsDarkPalette(widgets));
    EXPECT_FALSE(P::IsDarkPalette(CPalette::Light().WidgetPalette()));
}

// Curves keep their hues on the dark background, only lighter where they would sink into it;
// on the light one they are drawn as given.
TEST(PaletteTable, CurvesKeepTheirHues) {
    const QColor hues[] = {
        QColor(0, 200, 0),    QColor(100, 100, 20), QColor(250, 0, 0),    QColor(0, 0, 255),
        QColor(128, 0, 255),  QColor(128, 128, 0),  QColor(255, 60, 255), QColor(128, 0, 64),
        QColor(64, 128, 0),   QColor(0, 128, 128),  QColor(24, 96, 180),  QColor(53, 73, 146),
        QColor(137, 67, 67),  QColor(233, 126, 54), QColor(118, 36, 255), QColor(255, 161, 198),
    };
    const CPalette& dark = CPalette::Dark();
    const QColor background = dark.Role(P::Background);
    for (const QColor& hue : hues) {
        SCOPED_TRACE(Name(hue));
        EXPECT_EQ(CPalette::Light().Curve(hue), hue);
        EXPECT_EQ(CPalette::Light().CurveText(hue), hue);
        const QColor curve = dark.Curve(hue), text = dark.CurveText(hue);
        EXPECT_GE(P::Contrast(curve, background), P::kCurveContrast) << Name(curve);
        EXPECT_GE(P::Contrast(text, background), P::kTextContrast) << Name(text);
        for (const QColor& fitted : {curve, text}) {
            // Hue in degrees, on the circle.
            const double d = std::abs(fitted.hsvHueF() - hue.hsvHueF()) * 360.0;
            EXPECT_LE(std::min(d, 360.0 - d), 4.0) << Name(fitted);
            EXPECT_GE(fitted.lightnessF(), hue.lightnessF() - 1e-3) << Name(fitted);
        }
    }
    // A colour that stands out already is left as it is.
    EXPECT_EQ(dark.Curve(QColor(0, 255, 0)), QColor(0, 255, 0));
    // Faded comparison curves lie between the curve and the background.
    const QColor faded = dark.Faded(QColor(0, 0, 255), 0.5);
    EXPECT_LT(P::Luminance(faded), P::Luminance(dark.Curve(QColor(0, 0, 255))));
    EXPECT_GT(P::Luminance(faded), P::Luminance(background));
}

TEST(PaletteTable, ChoicesAndTheDesktopsPalette) {
    const struct {
        const char* text;
        bool ok;
        P::EChoice choice;
    } cases[] = {{"light", true, P::ChoiceLight}, {"dark", true, P::ChoiceDark},  {"system", true, P::ChoiceSystem},
                 {"", false, P::ChoiceLight},     {"Dark", false, P::ChoiceLight}, {"auto", false, P::ChoiceLight}};
    for (const auto& c : cases) {
        P::EChoice choice = P::ChoiceLight;
        EXPECT_EQ(P::ParseChoice(QString::fromLatin1(c.text), &choice), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(choice, c.choice) << c.text;
            EXPECT_EQ(P::ChoiceName(choice), QString::fromLatin1(c.text));
        }
    }
    QPalette night;
    night.setColor(QPalette::Window, QColor(40, 40, 44));
    QPalette day;
    day.setColor(QPalette::Window, QColor(236, 236, 236));
    EXPECT_TRUE(P::IsDarkPalette(night));
    EXPECT_FALSE(P::IsDarkPalette(day));
}

// Share of an image's pixels that are dark.
double DarkShare(const QImage& image) {
    if (image.isNull())
        return -1;
    int64_t dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 80;
    return double(dark) / (double(image.width()) * image.height());
}

// The window without a controller, its settings in a file of their own.
class PaletteMenuTest : public CAppTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_settings = std::make_unique<CAppSettings>(File());
        Open();
    }
    void TearDown() override {
        m_dlg.reset();
        CPalette::Apply(CPalette::ChoiceLight);
    }
    void Open() {
        SDeviceBaseOptions none;
        none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
        m_dlg = std::make_unique<CJetvaneDlg>(none, 1);
        m_dlg->SetAppSettings(m_settings.get());
        m_dlg->OnInitDialog();
        m_dlg->show();
    }
    QString File() const { return m_dir.filePath("jetvane.conf"); }
    // The state chart and the records chart as they stand after the event loop ran.
    QImage StateChart() {
        m_dlg->Tabs()->setCurrentIndex(0);
        WaitUntil([] { return false; }, 200);
        return m_dlg->StatePage()->Chart().Image();
    }
    QImage RecordsChart() {
        m_dlg->Tabs()->setCurrentIndex(1);
        WaitUntil([] { return false; }, 200);
        return m_dlg->TrackPage()->Chart().Image();
    }
    QImage RpmChart() {
        m_dlg->Tabs()->setCurrentIndex(2);
        WaitUntil([] { return false; }, 200);
        return static_cast<CDialogRpmTemp*>(m_dlg->Page(2))->Image();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CAppSettings> m_settings;
    std::unique_ptr<CJetvaneDlg> m_dlg;
};

TEST_F(PaletteMenuTest, TheChoiceIsDrawnAtOnceAndKept) {
    CMainMenuBar* bar = m_dlg->MenuBar();
    ASSERT_NE(bar->PaletteMenu(), nullptr);
    ASSERT_LT(DarkShare(StateChart()), 0.2);
    // Drawn once in light before: the cached layers must not survive the switch.
    ASSERT_LT(DarkShare(RecordsChart()), 0.2);
    ASSERT_LT(DarkShare(RpmChart()), 0.2);

    bar->PaletteAction(CPalette::ChoiceDark)->trigger();
    EXPECT_TRUE(CPalette::Current().IsDark());
    EXPECT_TRUE(bar->PaletteAction(CPalette::ChoiceDark)->isChecked());
    EXPECT_FALSE(bar->PaletteAction(CPalette::ChoiceLight)->isChecked());
    EXPECT_TRUE(CPalette::IsDarkPalette(QApplication::palette()));
    EXPECT_GT(DarkShare(StateChart()), 0.6);
    EXPECT_TRUE(CPalette::IsDarkPalette(m_dlg->palette()));
    EXPECT_GT(DarkShare(RecordsChart()), 0.6);
    EXPECT_GT(DarkShare(RpmChart()), 0.6);
    // The printed report's picture of the chart stays light.
    EXPECT_LT(DarkShare(m_dlg->TrackPage()->Chart().Picture(QSize(600, 300), true)), 0.2);
    EXPECT_GT(DarkShare(RecordsChart()), 0.6);

    // Kept: a new settings object on the same file reads the choice.
    m_settings->Sync();
    EXPECT_EQ(CAppSettings(File()).PaletteChoice(), QStringLiteral("dark"));

    bar->PaletteAction(CPalette::ChoiceLight)->trigger();
    EXPECT_FALSE(CPalette::Current().IsDark());
    EXPECT_FALSE(CPalette::IsDarkPalette(QApplication::palette()));
    EXPECT_LT(DarkShare(StateChart()), 0.2);
    EXPECT_LT(DarkShare(RecordsChart()), 0.2);
    EXPECT_LT(DarkShare(RpmChart()), 0.2);
    m_settings->Sync();
    EXPECT_EQ(CAppSettings(File()).PaletteChoice(), QStringLiteral("light"));

    // "system" follows the desktop's palette as it was before any choice: light here.
    bar->PaletteAction(CPalette::ChoiceSystem)->trigger();
    EXPECT_EQ(CPalette::Current().IsDark(), CPalette::SystemIsDark());
    m_settings->Sync();
    EXPECT_EQ(CAppSettings(File()).PaletteChoice(), QStringLiteral("system"));
}

// A window opened after a dark choice (the next run) draws dark from the start, and its menu
// marks the choice.
TEST_F(PaletteMenuTest, ANewWindowStartsInTheKeptPalette) {
    m_dlg->MenuBar()->PaletteAction(CPalette::ChoiceDark)->trigger();
    m_dlg.reset();
    m_settings = std::make_unique<CAppSettings>(File());
    CPalette::EChoice kept = CPalette::ChoiceLight;
    ASSERT_TRUE(CPalette::ParseChoice(m_settings->PaletteChoice(), &kept));
    CPalette::Apply(CPalette::ChoiceLight);
    CPalette::Apply(kept); // as the application does before it makes the window
    Open();
    EXPECT_TRUE(m_dlg->MenuBar()->PaletteAction(CPalette::ChoiceDark)->isChecked());
    EXPECT_GT(DarkShare(StateChart()), 0.6);
    EXPECT_GT(DarkShare(RecordsChart()), 0.6);
}

} // namespace
