// What the app keeps between runs: language, window geometry and link choice, in a test file.
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "ecu/LangText.h"
#include "ui/AppSettings.h"
#include "ui/JetvaneApp.h"
#include "ui/JetvaneDlg.h"
#include "ui/UiText.h"

namespace {

class AppSettingsTest : public CAppTest {
  protected:
    QTemporaryDir dir;
    QString File() const { return dir.filePath("jetvane.ini"); }
};

TEST_F(AppSettingsTest, NothingKeptReadsAsNotSet) {
    CAppSettings s(File());
    EXPECT_EQ(s.Language(), -1);
    EXPECT_TRUE(s.Geometry().isEmpty());
    EXPECT_EQ(s.LinkChoice(), "");
    s.SetLanguage(7); // not a language: not kept
    EXPECT_EQ(s.Language(), -1);
}

TEST_F(AppSettingsTest, ValuesSurviveANewSettingsObject) {
    {
        CAppSettings s(File());
        s.SetLanguage(CLangText::kChinese);
        s.SetGeometry(QByteArray("\x01\x02\x00\x03", 4));
        s.SetLinkChoice("serial:/dev/ttyACM0");
    }
    CAppSettings s(File());
    EXPECT_EQ(s.Language(), CLangText::kChinese);
    EXPECT_EQ(s.Geometry(), QByteArray("\x01\x02\x00\x03", 4));
    EXPECT_EQ(s.LinkChoice(), "serial:/dev/ttyACM0");
}

// The command line wins for one run; what it leaves open comes from the kept settings.
TEST_F(AppSettingsTest, CommandLineOverridesTheKeptValues) {
    struct {
        QStringList args;
        int keptLanguage;
        const char* keptLink;
        int language;
        const char* link;
    } cases[] = {
        {{}, 0, "tcp:127.0.0.1:9000", 0, "tcp:127.0.0.1:9000"},
        {{"--lang", "en"}, 0, "hid", 1, "hid"},
        {{"--link", "serial"}, 1, "hid", 1, "serial"},
        {{}, -1, "", -1, "auto"},
        {{}, 1, "usb", 1, "auto"}, // a kept choice that no longer parses is ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + " kept " + c.keptLink);
        QTemporaryDir d;
        CAppSettings kept(d.filePath("s.ini"));
        kept.SetLanguage(c.keptLanguage);
        kept.SetLinkChoice(c.keptLink);
        SJetvaneOptions o;
        QString error;
        ASSERT_TRUE(CJetvaneApp::ParseArguments(QStringList{"jetvane"} + c.args, &o, &error));
        CJetvaneApp::ApplySettings(kept, &o);
        EXPECT_EQ(o.language, c.language);
        EXPECT_EQ(o.link, c.link);
    }
}

// A run that switches the language and resizes the window; the next run starts that way.
TEST_F(AppSettingsTest, LanguageAndGeometrySurviveARestart) {
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    QSize size;
    QPoint pos;
    {
        CAppSettings settings(File());
        CJetvaneDlg dlg(none, CLangText::kEnglish);
        dlg.SetAppSettings(&settings);
        dlg.OnInitDialog();
        dlg.show();
        Pump(50);
        dlg.setGeometry(dlg.x() + 40, dlg.y() + 30, dlg.width() + 120, dlg.height() + 80);
        Pump(50);
        size = dlg.size();
        pos = dlg.pos();
        dlg.OnLanguageSwitch(); // to Chinese
        EXPECT_TRUE(dlg.close());
    }
    CAppSettings settings(File());
    SJetvaneOptions o;
    QString error;
    ASSERT_TRUE(CJetvaneApp::ParseArguments(QStringList{"jetvane"}, &o, &error));
    CJetvaneApp::ApplySettings(settings, &o);
    EXPECT_EQ(o.language, CLangText::kChinese);
    CJetvaneDlg dlg(none, o.language);
    dlg.SetAppSettings(&settings);
    dlg.OnInitDialog();
    dlg.show();
    Pump(50);
    EXPECT_EQ(CUiText::Language(), CLangText::kChinese);
    EXPECT_EQ(dlg.size(), size);
    EXPECT_EQ(dlg.pos(), pos);
    dlg.close();
}

} // namespace
