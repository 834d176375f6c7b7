// The flight report from the command line: the program's own binary on a recorded log whose
// figures are known (tests/ecu/data/report_flight.csv), read back with poppler's pdftotext and
// pdffonts; and every way the command can fail, each with its reason, its exit status and
// nothing left at the target.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../ecu/TestData.h"
#include "ecu/ParamSnapshot.h"

namespace {

struct SRun {
    int status = -1;
    QString out, err;
};

SRun RunProgram(const QStringList& args, const QString& program = JV_APP_PATH) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display at all: the report must not need one.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

QString Fixture() {
    return QString::fromStdString((TestDataDir() / "report_flight.csv").string());
}

// The lines of the PDF's text laid out as on the page, spaces squeezed.
QStringList PdfLines(const QString& pdf) {
    const SRun r = RunProgram({"-layout", pdf, "-"}, "pdftotext");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    QStringList lines;
    for (const QString& l : r.out.split('\n'))
        if (!l.trimmed().isEmpty())
            lines << l.simplified();
    return lines;
}

// Whether some line holds every one of the pieces, in this order.
bool HasLine(const QStringList& lines, const QStringList& pieces) {
    for (const QString& l : lines) {
        qsizetype at = 0;
        bool all = true;
        for (const QString& p : pieces) {
            at = l.indexOf(p, at);
            if (at < 0) {
                all = false;
                break;
            }
            at += p.size();
        }
        if (all)
            return true;
    }
    return false;
}

bool HavePoppler() {
    return !QStandardPaths::findExecutable("pdftotext").isEmpty() &&
           !QStandardPaths::findExecutable("pdffonts").isEmpty();
}

struct SFigureCase {
    const char* lang;
    // Each row: the pieces one line of the report must hold, in order.
    std::vector<QStringList> lines;
};

class ReportFigures : public ::testing::TestWithParam<SFigureCase> {};

TEST_P(ReportFigures, EveryFigureOfTheKnownLogIsInThePdfText) {
    if (!HavePoppler())
        GTEST_SKIP() << "pdftotext and pdffonts (poppler-utils) are not installed";
    QTemporaryDir dir;
    const QString pdf = dir.filePath("flight.pdf");
    const SRun r = RunProgram({"--report", Fixture(), pdf, "--lang", GetParam().lang});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = PdfLines(pdf);
    for (const QStringList& pieces : GetParam().lines)
        EXPECT_TRUE(HasLine(lines, pieces)) << pieces.join(" | ").toStdString() << "\nin:\n"
                                            << lines.join('\n').toStdString();
    // Every face is embedded, so the file reads the same where the face is not installed.
    const SRun fonts = RunProgram({pdf}, "pdffonts");
    ASSERT_EQ(fonts.status, 0);
    const QStringList rows = fonts.out.split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(rows.isEmpty()) << fonts.out.toStdString();
    for (const QString& row : rows) {
        const QStringList cols = row.simplified().split(' ');
        // name type... encoding emb sub uni object ID: emb is the fifth column from the end.
        ASSERT_GE(cols.size(), 6) << row.toStdString();
        EXPECT_EQ(cols[cols.size() - 5], "yes") << row.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ReportFigures,
    ::testing::Values(
        SFigureCase{"en",
                    {{"File: report_flight.csv"},
                     {"Records: 160, 10 per second, duration 00:15.90"},
                     {"Whole log", "Running span"},
                     {"Max EGT", "712 °C at 01:48.00", "712 °C at 01:48.00"},
                     {"Max rpm", "125000 rpm at 01:47.00"},
                     {"Max thrust", "12.34 kg at 01:47.50"},
                     {"Min battery voltage", "11.05 V at 01:49.00"},
                     // The largest current falls in the ignition, before the run.
                     {"Max current", "15.0 A at 01:42.00", "12.0 A at 01:46.00"},
                     {"Ready", "00:02.00", "-"},
                     {"Ignition", "00:01.00"},
                     {"Running", "00:10.00", "00:10.00"},
                     {"Cooling", "00:03.00"},
                     {"01:49.00", "Error: EGT High"},
                     {"01:55.00", "Error: Low Battery"},
                     {"01:49.50", "Error: EGT High ended"}}},
        SFigureCase{"zh",
                    {{"文件: report_flight.csv"},
                     {"记录: 160 条, 每秒 10 条, 时长 00:15.90"},
                     {"整个记录", "运行区间"},
                     {"最高排气温度", "712 °C 于 01:48.00", "712 °C 于 01:48.00"},
                     {"最高转速", "125000 rpm 于 01:47.00"},
                     {"最大电流", "15.0 A 于 01:42.00", "12.0 A 于 01:46.00"},
                     {"准备启动", "00:02.00"},
                     {"运行", "00:10.00", "00:10.00"},
                     {"冷却", "00:03.00"},
                     {"01:49.00", "错误: 排气温度过高"},
                     {"01:55.00", "错误: 电池低电压"}}}),
    [](const auto& info) { return std::string(info.param.lang); });

// A log that never reaches the running state: the running column says so on every row rather
// than showing figures of nothing.
TEST(Report, ALogWithoutARunSaysSoInTheRunningColumn) {
    if (!HavePoppler())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QTemporaryDir dir;
    const std::string text = ReadWholeFile(TestDataDir() / "report_flight.csv");
    size_t end = 0;
    for (int line = 0; line < 22; ++line) // the two heading lines and the 20 records of Ready
        end = text.find('\n', end) + 1;
    const QString log = dir.filePath("ready.csv");
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(text.substr(0, end)));
    }
    const QString pdf = dir.filePath("ready.pdf");
    const SRun r = RunProgram({"--report", log, pdf, "--lang", "en"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = PdfLines(pdf);
    for (const QStringList& pieces : std::vector<QStringList>{{"Records: 20, 10 per second, duration 00:01.90"},
                                                              {"Max EGT", "20 °C at 01:40.00", "no running record"},
                                                              {"Max current", "0.0 A", "no running record"},
                                                              {"Ready", "00:02.00", "no running record"}})
        EXPECT_TRUE(HasLine(lines, pieces)) << pieces.join(" | ").toStdString() << "\nin:\n"
                                            << lines.join('\n').toStdString();
    EXPECT_TRUE(HasLine(lines, {"Errors"}));
    EXPECT_TRUE(HasLine(lines, {"none"}));
}

// A snapshot names the controller and lists its parameters under the dialog's groups, with the
// labels of the report's language; one without a label in the dialog comes under the rest.
TEST(Report, SnapshotNamesTheControllerAndListsItsParameters) {
    if (!HavePoppler())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QTemporaryDir dir;
    SParamSnapshot s;
    s.saved_utc = "2026-12-22T08:30:00Z";
    s.device_type = 2;
    s.version_text = "APP:V2.03.14";
    s.paged = true;
    // A whole set, as a controller gives it; three with values the test looks for.
    for (int id = 1; id <= 98; ++id)
        s.parameters.push_back({id, "p", "", std::to_string(id * 10), 0});
    s.parameters[53].text = "35000";
    s.parameters[21].text = "8000";
    s.parameters[0].text = "1900";
    const QString json = dir.filePath("params.json");
    ASSERT_EQ(CParamSnapshot::Save(json.toStdString(), s), "");
    struct {
        const char* lang;
        std::vector<QStringList> lines;
    } cases[] = {
        {"en",
         {{"Controller: device type 2, version APP:V2.03.14, paged generation"},
          {"Parameters (snapshot of 2026-12-22T08:30:00Z)"},
          {"Idle", "35000", "rpm"},
          {"Cooling", "8000", "rpm"},
          {"Other parameters"},
          {"learned throttle maximum pulse", "1900", "µs"}}},
        {"zh",
         {{"控制器: 设备类型 2, 版本 APP:V2.03.14, 分页协议"},
          {"待机", "35000", "rpm"},
          {"其他参数"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        const QString pdf = dir.filePath(QString("p_%1.pdf").arg(c.lang));
        const SRun r = RunProgram({"--report", Fixture(), pdf, "--params", json, "--lang", c.lang});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QStringList lines = PdfLines(pdf);
        for (const QStringList& pieces : c.lines)
            EXPECT_TRUE(HasLine(lines, pieces)) << pieces.join(" | ").toStdString() << "\nin:\n"
                                                << lines.join('\n').toStdString();
        // The chart, the figures, the events and a whole parameter set fill two pages, no more.
        if (!QStandardPaths::findExecutable("pdfinfo").isEmpty()) {
            const SRun info = RunProgram({pdf}, "pdfinfo");
            EXPECT_TRUE(info.out.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.out.toStdString();
        }
    }
}

// Each failure: its exit status, a reason that names what is wrong, and the target as it was
// (absent, or an older file untouched), with no temporary file beside it.
TEST(Report, FailuresGiveTheReasonAndLeaveNothingBehind) {
    QTemporaryDir dir;
    const QString headerOnly = dir.filePath("empty.csv");
    {
        QFile f(headerOnly);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::string text = ReadWholeFile(TestDataDir() / "report_flight.csv");
        f.write(QByteArray::fromStdString(text.substr(0, text.find('\n', text.find('\n') + 1) + 1)));
    }
    const QString notALog = dir.filePath("notes.csv");
    {
        QFile f(notALog);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("shopping list\n");
    }
    const QString badParams = dir.filePath("bad.json");
    {
        QFile f(badParams);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"format\": \"something else\"}");
    }
    const QString out = dir.filePath("out/report.pdf");
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("out/adir.pdf"));
    const QString fixture = Fixture();
    struct {
        const char* name;
        QStringList args;
        int status;
        const char* reason; // a piece of the message
        bool keepsOld;      // an older report at the target stays as it was
    } cases[] = {
        {"missing log", {"--report", dir.filePath("nope.csv"), out}, 1, "nope.csv", true},
        {"not a flight log", {"--report", notALog, out}, 1, "notes.csv", true},
        {"log without records", {"--report", headerOnly, out}, 1, "no records", true},
        {"bad snapshot", {"--report", fixture, out, "--params", badParams}, 1, "bad.json", true},
        {"missing snapshot", {"--report", fixture, out, "--params", dir.filePath("nope.json")}, 1, "nope.json", true},
        {"target folder missing", {"--report", fixture, dir.filePath("nofolder/r.pdf")}, 1, "r.pdf", false},
        {"target is a folder", {"--report", fixture, dir.filePath("out/adir.pdf")}, 1, "adir.pdf", false},
        {"target is the log", {"--report", fixture, fixture}, 2, "flight log itself", false},
        {"no target", {"--report", fixture}, 2, "--report", false},
        {"unknown channel", {"--report", fixture, out, "--channels", "engine_rpm,warp"}, 2, "warp", true},
        {"with the demo", {"--report", fixture, out, "--demo"}, 2, "--report", true},
        {"params without report", {"--params", badParams}, 2, "--report", false},
    };
    const QByteArray old = "an older report";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(old);
        }
        const QByteArray fixtureBefore = QByteArray::fromStdString(ReadWholeFile(fixture.toStdString()));
        const SRun r = RunProgram(c.args);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.reason, Qt::CaseInsensitive)) << r.err.toStdString();
        if (c.keepsOld) {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), old);
        }
        EXPECT_EQ(QByteArray::fromStdString(ReadWholeFile(fixture.toStdString())), fixtureBefore);
        // Nothing beside the target but what was there.
        EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  (QStringList{"adir.pdf", "report.pdf"}));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("nofolder")));
    }
    // The same target written whole replaces the older file.
    const SRun ok = RunProgram({"--report", fixture, out, "--channels", "engine_rpm,temperature"});
    ASSERT_EQ(ok.status, 0) << ok.err.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF-"));
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              (QStringList{"adir.pdf", "report.pdf"}));
}

} // namespace
