/*
 * Checks the app's command line at two levels: static functions of CJetvaneApp are called in this
 * process over tables of arguments, and the built program is started as a child to store an access
 * code. The child tests share a temporary home folder, so what a run leaves on disk can be listed,
 * read back and checked for its file modes. A run takes its input from a pipe and is judged by
 * exit code, standard error and those files. The last test joins both levels: a window in this
 * process unlocks with the code that a child process stored.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "UiFixture.h"
#include "ui/AccessCode.h"
#include "ui/AppSettings.h"
#include "ui/JetvaneApp.h"
#include "ui/JetvaneDlg.h"
#include "ecu/LangText.h"

namespace {

TEST(JetvaneOptions, CommandLine) {
    struct {
        QStringList args;
        // When false, the row's remaining columns are fillers: the loop goes on to the next row
        // before it compares them.
        bool ok;
        bool demo;
        std::string link;
        // -1 stands for no --lang given, which leaves the choice to the kept settings; zh is 0 and
        // en is 1.
        int language;
    } cases[] = {
        {{}, true, false, "auto", -1},
        {{"--demo"}, true, true, "auto", -1},
        {{"--lang", "zh"}, true, false, "auto", 0},
        {{"--lang=en", "--demo"}, true, true, "auto", 1},
        {{"--link", "tcp:127.0.0.1:9000"}, true, false, "tcp:127.0.0.1:9000", -1},
        {{"--link=serial:/dev/ttyACM0"}, true, false, "serial:/dev/ttyACM0", -1},
        {{"--link", "hid"}, true, false, "hid", -1},
        {{"--lang", "fr"}, false, false, "", 0},
        {{"--lang"}, false, false, "", 0},
        {{"--link", "usb"}, false, false, "", 0},
        {{"--link", "tcp:host:99999"}, false, false, "", 0},
        {{"--frobnicate"}, false, false, "", 0},
    };
    for (const auto& c : cases) {
        // The parser is handed the program name as the first word, as in a real argv.
        QStringList argv = QStringList{"jetvane"} + c.args;
        SJetvaneOptions o;
        QString error;
        const bool ok = CJetvaneApp::ParseArguments(argv, &o, &error);
        EXPECT_EQ(ok, c.ok) << argv.join(' ').toStdString();
        // A refused command line must come with a message; what the options hold after a refusal
        // is left open.
        if (!ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(o.demo, c.demo) << argv.join(' ').toStdString();
        EXPECT_EQ(o.link, c.link) << argv.join(' ').toStdString();
        EXPECT_EQ(o.language, c.language) << argv.join(' ').toStdString();
    }
}

// --help is answered before the application object exists (no display needed), and the text
// names every option the parser takes: the man page is made from it.
TEST(JetvaneOptions, HelpComesFirstAndNamesEveryOption) {
    // The last row shows that whole words are compared: "--link=--help" contains the text but is
    // the value of another option. The empty row passes the program name alone.
    struct {
        std::vector<std::string> args;
        bool help;
    } cases[] = {
        {{"--help"}, true},  {{"-h"}, true}, {{"--demo", "--help"}, true},
        {{"--demo"}, false}, {{}, false},    {{"--link=--help"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"jetvane"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        // The pointers refer to characters owned by words, so words must be complete before the
        // first one is taken; adding a word later could move the strings. No null pointer ends
        // this array, so AsksForHelp has to go by the count.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        EXPECT_EQ(CJetvaneApp::AsksForHelp(int(argv.size()), argv.data()), c.help) << words.back();
    }
    const std::string help = CJetvaneApp::HelpText();
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test.
    EXPECT_EQ(help.rfind("Usage: jetvane ", 0), 0u) << help;
    // This list is kept by hand: a new option of the parser is checked here once its name is
    // added.
    for (const char* option :
         {"--demo", "--link", "--lang", "--service", "--settings", "--set-access-code", "--report", "--params",
          "--channels", "--palette", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(JetvaneOptions, Palette) {
    struct {
        QStringList args;
        bool ok;
        CPalette::EChoice palette;
        // Tells "--palette system" from no option at all, since both give ChoiceSystem. The
        // difference matters when a kept palette exists: an explicit system has to win over it.
        bool given;
    } cases[] = {
        {{}, true, CPalette::ChoiceSystem, false},
        {{"--palette", "dark"}, true, CPalette::ChoiceDark, true},
        {{"--palette=light"}, true, CPalette::ChoiceLight, true},
        {{"--palette", "system", "--demo"}, true, CPalette::ChoiceSystem, true},
        {{"--palette", "Dark"}, false, CPalette::ChoiceSystem, false},
        {{"--palette", "blue"}, false, CPalette::ChoiceSystem, false},
        {{"--palette="}, false, CPalette::ChoiceSystem, false},
        {{"--palette"}, false, CPalette::ChoiceSystem, false},
        // The report is printed light: no palette to choose.
        {{"--report", "in.csv", "out.pdf", "--palette", "dark"}, false, CPalette::ChoiceSystem, false},
    };
    for (const auto& c : cases) {
        const QStringList argv = QStringList{"jetvane"} + c.args;
        SCOPED_TRACE(argv.join(' ').toStdString());
        SJetvaneOptions o;
        QString error;
        const bool ok = CJetvaneApp::ParseArguments(argv, &o, &error);
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(o.palette, c.palette);
        EXPECT_EQ(o.paletteGiven, c.given);
    }
}

// The same options object goes through several parses. The second one, without --service, must
// give false although the first set it to true, so ParseArguments may not leave old values
// standing.
TEST(JetvaneOptions, ServiceModeAndItsHelp) {
    SJetvaneOptions o;
    QString error;
    ASSERT_TRUE(CJetvaneApp::ParseArguments({"jetvane", "--lang", "zh", "--service"}, &o, &error));
    EXPECT_TRUE(o.service);
    EXPECT_EQ(o.language, 0);
    ASSERT_TRUE(CJetvaneApp::ParseArguments({"jetvane", "--demo"}, &o, &error));
    EXPECT_FALSE(o.service);
    // --help ends the parse with the usage, which names the option and what it shows.
    EXPECT_FALSE(CJetvaneApp::ParseArguments({"jetvane", "--help"}, &o, &error));
    EXPECT_TRUE(error.contains("--service")) << error.toStdString();
    EXPECT_TRUE(error.contains("simulator")) << error.toStdString();
    // --service is a plain switch: giving it a value is an error, even one that reads as "on".
    EXPECT_FALSE(CJetvaneApp::ParseArguments({"jetvane", "--service=1"}, &o, &error));
}

TEST(JetvaneOptions, SettingsFile) {
    SJetvaneOptions o;
    QString error;
    ASSERT_TRUE(
        CJetvaneApp::ParseArguments({"jetvane", "--settings", "/tmp/j.ini", "--lang=en"}, &o, &error));
    EXPECT_EQ(o.settingsFile, "/tmp/j.ini");
    // linkGiven follows the command line alone: false here, and true below once --link is named.
    EXPECT_FALSE(o.linkGiven);
    ASSERT_TRUE(
        CJetvaneApp::ParseArguments({"jetvane", "--settings=/tmp/k.ini", "--link", "hid"}, &o, &error));
    EXPECT_EQ(o.settingsFile, "/tmp/k.ini");
    EXPECT_TRUE(o.linkGiven);
    // A missing value and an empty one are refused alike.
    EXPECT_FALSE(CJetvaneApp::ParseArguments({"jetvane", "--settings"}, &o, &error));
    EXPECT_FALSE(CJetvaneApp::ParseArguments({"jetvane", "--settings="}, &o, &error));
}

// Host, port and path are compared in each row, also for links that are off, so a part the choice
// doesn't name must keep its default. The port is what follows the last colon: "tcp:::1:7000"
// leaves "::1:7000" after the prefix, which splits into host "::1" and port 7000.
TEST(JetvaneOptions, LinkChoiceEnablesOneLink) {
    struct {
        const char* link;
        bool hid, uart, socket;
        std::string host;
        uint16_t port;
        std::string path;
    } cases[] = {
        {"auto", true, true, true, "127.0.0.1", 8987, ""},
        {"tcp", false, false, true, "127.0.0.1", 8987, ""},
        {"tcp:192.168.4.1:5000", false, false, true, "192.168.4.1", 5000, ""},
        {"tcp:::1:7000", false, false, true, "::1", 7000, ""},
        {"serial", false, true, false, "127.0.0.1", 8987, ""},
        {"serial:/dev/ttyUSB3", false, true, false, "127.0.0.1", 8987, "/dev/ttyUSB3"},
        {"hid", true, false, false, "127.0.0.1", 8987, ""},
    };
    for (const auto& c : cases) {
        SDeviceBaseOptions o;
        QString error;
        ASSERT_TRUE(CJetvaneApp::BusOptionsFor(c.link, &o, &error)) << c.link << ": " << error.toStdString();
        EXPECT_EQ(o.hid.enabled, c.hid) << c.link;
        EXPECT_EQ(o.uart.enabled, c.uart) << c.link;
        EXPECT_EQ(o.socket.enabled, c.socket) << c.link;
        EXPECT_EQ(o.socket.host, c.host) << c.link;
        EXPECT_EQ(o.socket.port, c.port) << c.link;
        EXPECT_EQ(o.uart.portPath, c.path) << c.link;
    }
    SDeviceBaseOptions o;
    QString error;
    // A host needs a port, and port 0 is refused; hid and auto take no argument.
    for (const char* bad : {"tcp:", "tcp:host", "tcp:host:0", "hid:x", "auto:1", "bluetooth"})
        EXPECT_FALSE(CJetvaneApp::BusOptionsFor(bad, &o, &error)) << bad;
}

// --- jetvane --set-access-code, run as the built program ------------------------------------

// The program with its user settings under a temporary home: the two lines come on a pipe.
class SetAccessCode : public CAppTest {
  protected:
    // A failed assertion here skips the test body, so the program is not started without a usable
    // home.
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    struct SRun {
        int exitCode = -1;
        QString errors;
    };
    // Runs the program to its end with input as its whole standard input; options go before
    // --set-access-code. Returns the exit code and what came on standard error.
    SRun Run(const QByteArray& input, const QStringList& options = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        // Qt looks for user settings in XDG_CONFIG_HOME first and under HOME otherwise. An
        // inherited value would lead the run to the tester's real settings, so both are replaced.
        env.insert("XDG_CONFIG_HOME", home.path());
        // A value set in the tester's own shell must not reach the run.
        env.remove(CAccessCode::kEnvironmentVariable);
        p.setProcessEnvironment(env);
        p.start(JV_APP_PATH, options + QStringList{"--set-access-code"});
        EXPECT_TRUE(p.waitForStarted(30000));
        p.write(input);
        // Ends the input once the buffered bytes are written. Without it a run given one line or
        // none would wait for more until the timeout.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        // The exit code means something only after a normal exit, not after a crash.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    }
    // Every file the program left under the home.
    QStringList Files() const {
        QStringList files;
        // Folders are not listed, so a folder standing in the store's place counts as no file.
        // Hidden files are included, to catch anything left under a dot name.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    // Gives an empty value unless exactly one file exists, so callers must check for empty before
    // they compare two results.
    QByteArray StoredHash() const {
        const QStringList files = Files();
        if (files.size() != 1)
            return {};
        QSettings stored(files[0], QSettings::IniFormat);
        return stored.value(CAccessCode::kCodeKey).toByteArray();
    }

    // Each test gets its own home, removed with the fixture. Within one test it persists from run
    // to run, which the tests of a second run depend on.
    QTemporaryDir home;
};

// Exit code 0 means stored, 1 that the two entries differ or one is missing, and 2 that the code
// is not four characters long. So no input gives 1, while two empty lines are two equal entries of
// the wrong length and give 2.
TEST_F(SetAccessCode, AsksTwiceAndStoresOnlyASaltedHash) {
    struct {
        const char* name;
        QByteArray input;
        int exitCode;
    } cases[] = {
        {"the same code twice", "Ab3x\nAb3x\n", 0},
        {"lines ending in CR LF", "Ab3x\r\nAb3x\r\n", 0},
        {"the last line without its end", "Ab3x\nAb3x", 0},
        {"two different entries", "Ab3x\nAb3y\n", 1},
        {"one line only", "Ab3x\n", 1},
        {"no input", "", 1},
        {"three characters", "Ab3\nAb3\n", 2},
        {"five characters", "Ab3xy\nAb3xy\n", 2},
        {"nothing typed", "\n\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row stored, so that Files() shows this run alone. The folder
        // itself goes too and has to be made again.
        ASSERT_TRUE(QDir(home.path()).removeRecursively() && QDir().mkpath(home.path()));
        const SRun run = Run(c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        // All codes in the table begin with Ab3, so one search covers every row.
        EXPECT_FALSE(run.errors.contains("Ab3", Qt::CaseInsensitive)) << "never shown";
        if (c.exitCode != 0) {
            EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
            continue;
        }
        const QStringList files = Files();
        ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
        EXPECT_TRUE(run.errors.contains(files[0])) << "names the file: " << run.errors.toStdString();
        QFile file(files[0]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Lower case on both sides, because a code is matched without regard to case and could
        // have been written in either.
        EXPECT_FALSE(file.readAll().toLower().contains("ab3x")) << "no plaintext";
        QSettings stored(files[0], QSettings::IniFormat);
        EXPECT_EQ(stored.allKeys().size(), 1) << stored.allKeys().join(' ').toStdString();
        // The program stores at the full cost: 256 MiB, four passes.
        EXPECT_TRUE(stored.value(CAccessCode::kCodeKey).toString().startsWith("$argon2id$v=19$m=262144,t=4,p=1$"))
            << stored.value(CAccessCode::kCodeKey).toString().toStdString();
        const CAccessCode code(stored);
        // Typed as Ab3x and matched as AB3X: case doesn't count. The CR LF row passes here too, so
        // the line end is not taken into the code.
        EXPECT_TRUE(code.Matches("AB3X"));
        EXPECT_FALSE(code.Matches("Ab3y"));
    }
}

// A failed attempt leaves the code stored before as it was; a store that cannot be written says
// so with exit code 1.
TEST_F(SetAccessCode, AFailedAttemptKeepsTheStoredCode) {
    ASSERT_EQ(Run("Qx9z\nQx9z\n").exitCode, 0);
    const QByteArray hash = StoredHash();
    ASSERT_FALSE(hash.isEmpty());
    EXPECT_EQ(Run("Ab3x\nAb3y\n").exitCode, 1);
    EXPECT_EQ(Run("Ab3\nAb3\n").exitCode, 2);
    // Comparing the bytes is stricter than trying the code: a rewrite with a fresh salt would show
    // even for the same code.
    EXPECT_EQ(StoredHash(), hash);

    // A directory in the settings file's place: nothing can be written there.
    const QString path = Files().value(0);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    const SRun blocked = Run("Ab3x\nAb3x\n");
    EXPECT_EQ(blocked.exitCode, 1) << blocked.errors.toStdString();
    EXPECT_TRUE(blocked.errors.contains("cannot be written")) << blocked.errors.toStdString();
    // No file may turn up elsewhere under the home as a substitute for the blocked one.
    EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
}

// Permission bits of path, including set-id and sticky but without the file type. Gives 0 when the
// path can't be read, so a missing file fails a comparison with 0600.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The store holds the code's hash: file 0600 and the app's folder 0700 under a umask that
// would leave both readable, and a store found open to others is closed, with a note.
TEST_F(SetAccessCode, TheStoreIsPrivateWhateverTheUmask) {
    // The child inherits this mask. Under 022 an ordinary create gives 0644 for a file and 0755
    // for a folder, so the 0600 and 0700 below must come from the program itself.
    const mode_t umaskBefore = ::umask(022);
    const SRun fresh = Run("Ab3x\nAb3x\n");
    ASSERT_EQ(fresh.exitCode, 0) << fresh.errors.toStdString();
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1);
    const QString folder = QFileInfo(files[0]).absolutePath();
    EXPECT_EQ(folder, QDir(home.path()).filePath(CJetvaneApp::kOrganizationName));
    EXPECT_EQ(ModeOf(files[0]), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    // A store just made has nothing to close, so no note is due.
    EXPECT_FALSE(fresh.errors.contains("note")) << fresh.errors.toStdString();

    // Opened up by hand: both closed again by the next run, even one that stores nothing.
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(::chmod(files[0].toLocal8Bit().constData(), 0644), 0);
    // The entries differ, so nothing is stored; the modes must be corrected on opening the store,
    // not on writing it.
    const SRun failed = Run("Ab3x\nAb3y\n");
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(ModeOf(files[0]), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    // The note gives the mode as it was found, in octal, before the change.
    EXPECT_TRUE(failed.errors.contains(files[0] + " was open to others (0644)")) << failed.errors.toStdString();
    EXPECT_TRUE(failed.errors.contains(folder + " was open to others (0755)")) << failed.errors.toStdString();
    ::umask(umaskBefore);
}

// --settings FILE holds the code too: the program writes it there, nowhere else, and the
// window given that file reads it from there.
TEST_F(SetAccessCode, TheSettingsFileHoldsTheCodeAndTheWindowReadsItThere) {
    const mode_t umaskBefore = ::umask(022);
    // The folder doesn't exist yet, so the program has to make it and its mode can be checked.
    const QString mine = QDir(home.path()).filePath("elsewhere/my.conf");
    for (const QStringList& options : {QStringList{"--settings", mine}, QStringList{"--settings=" + mine}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        // Without a fresh home the second spelling could pass on the file the first one left.
        ASSERT_TRUE(QDir(home.path()).removeRecursively() && QDir().mkpath(home.path()));
        const SRun run = Run("Qx9z\nQx9z\n", options);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(Files(), QStringList{mine}) << "nothing in the user settings";
        EXPECT_TRUE(run.errors.contains(mine)) << run.errors.toStdString();
        EXPECT_EQ(ModeOf(mine), 0600u);
        EXPECT_EQ(ModeOf(QFileInfo(mine).absolutePath()), 0700u) << "a folder it makes is private";
    }
    ::umask(umaskBefore);

    ::unsetenv(CAccessCode::kEnvironmentVariable);
    SDeviceBaseOptions none;
    // With all links off the window has no device to look for; the test is about the code alone.
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    // The file is the one the last pass of the loop left, so its hash was written by another
    // process.
    CAppSettings settings(mine);
    CJetvaneDlg dlg(none, CLangText::kEnglish);
    dlg.SetAppSettings(&settings);
    dlg.OnInitDialog();
    // The wrong code goes first, while the window is still locked; the right one then matches in
    // lower case although it was stored as Qx9z.
    EXPECT_FALSE(dlg.TryUnlock("Ab3x"));
    EXPECT_TRUE(dlg.TryUnlock("qx9z"));
}

} // namespace
