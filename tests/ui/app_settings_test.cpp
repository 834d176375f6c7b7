// What the app keeps between runs: language, window geometry and link choice, in a test file.
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// The palette as the link: the command line for one run, else the kept one, else the desktop's.
TEST_F(AppSettingsTest, PaletteKeptAndOverridden) {
    struct {
        QStringList args;
        const char* kept;
        CPalette::EChoice palette;
    } cases[] = {
        {{}, "", CPalette::ChoiceSystem},
        {{}, "dark", CPalette::ChoiceDark},
        {{}, "light", CPalette::ChoiceLight},
        {{"--palette", "light"}, "dark", CPalette::ChoiceLight},
        {{"--palette", "system"}, "dark", CPalette::ChoiceSystem},
        {{}, "purple", CPalette::ChoiceSystem}, // a kept value that no longer parses is ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + " kept " + c.kept);
        QTemporaryDir d;
        {
            CAppSettings kept(d.filePath("s.ini"));
            kept.SetPaletteChoice(c.kept);
        }
        CAppSettings kept(d.filePath("s.ini"));
        SJetvaneOptions o;
        QString error;
        ASSERT_TRUE(CJetvaneApp::ParseArguments(QStringList{"jetvane"} + c.args, &o, &error));
        CJetvaneApp::ApplySettings(kept, &o);
        EXPECT_EQ(o.palette, c.palette);
    }
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A settings file of one's own (--settings) is private under a umask that would leave it
// readable; folders it has to make are too, while a folder the user chose keeps its mode.
TEST_F(AppSettingsTest, AFileOfItsOwnIsPrivateWhateverTheUmask) {
    const mode_t umaskBefore = ::umask(022);
    const QString nested = dir.filePath("new/deeper/s.ini");
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    {
        CAppSettings s(nested);
        EXPECT_FALSE(QFileInfo::exists(nested)) << "nothing is made before something is kept";
        s.SetLinkChoice("hid");
        s.Sync();
    }
    EXPECT_EQ(ModeOf(nested), 0600u);
    EXPECT_EQ(ModeOf(dir.filePath("new")), 0700u);
    EXPECT_EQ(ModeOf(dir.filePath("new/deeper")), 0700u);
    EXPECT_EQ(ModeOf(dir.path()), 0755u) << "the user's own folder is left alone";

    // Found open to others: closed as it is opened, before anything is written.
    ASSERT_EQ(::chmod(nested.toLocal8Bit().constData(), 0664), 0);
    testing::internal::CaptureStderr();
    {
        CAppSettings s(nested);
        EXPECT_EQ(ModeOf(nested), 0600u);
        EXPECT_EQ(s.LinkChoice(), "hid");
    }
    const std::string notes = testing::internal::GetCapturedStderr();
    EXPECT_NE(notes.find(nested.toStdString() + " was open to others (0664); it is 0600 now"), std::string::npos)
        << notes;
    ::umask(umaskBefore);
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
