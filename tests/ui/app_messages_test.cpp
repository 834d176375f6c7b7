// The desktop app and the virtual ECU name themselves in what they print about a bad command
// line, as the command-line tool does, so that a message in a terminal full of them is placed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace {

struct SRun {
    int exitCode = -1;
    QString errors;
};

SRun RunProgram(const QString& program, const QStringList& arguments) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY"); // a run that got past its command line would stop at the display
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForStarted(30000));
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(ProgramMessages, EveryProgramNamesItself) {
    struct {
        const char* program;
        QStringList arguments;
        int exitCode;
        const char* shown;
    } cases[] = {
        {JV_APP_PATH, {"--bogus"}, 2, "jetvane: unknown option --bogus"},
        {JV_APP_PATH, {"--lang", "fr"}, 2, "jetvane: --lang takes en or zh"},
        {JV_APP_PATH, {"--link", "usb"}, 2, "jetvane: --link: unknown link 'usb'"},
        {JV_APP_PATH, {"--palette", "blue"}, 2, "jetvane: --palette takes light, dark or system"},
        {JV_APP_PATH, {}, 1, "jetvane: no display: "},
        {JV_SIM_PATH, {"--bogus"}, 2, "jetvane-sim: "},
        {JV_SIM_PATH, {"--port", "many"}, 2, "jetvane-sim: "},
        {JV_SIM_PATH, {"--app-version", "99.1.1"}, 2, "jetvane-sim: --app-version: expected a.b.c"},
        {JV_SIM_PATH, {"--no-tcp"}, 2, "jetvane-sim: nothing to serve"},
    };
    for (const auto& c : cases) {
        const QString line = QString(c.program).section('/', -1) + " " + c.arguments.join(' ');
        SCOPED_TRACE(line.toStdString());
        const SRun r = RunProgram(c.program, c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.startsWith(c.shown)) << r.errors.toStdString();
        // The usage that may follow is part of the message; no line is the parser's bare text.
        EXPECT_FALSE(r.errors.contains("Run with --help")) << r.errors.toStdString();
    }
}
