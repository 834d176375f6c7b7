// "Report..." on the records tab: the whole log or the selection, in the interface language,
// to the file the user chose, opened on request; and what the user is told when it cannot be
// made, written or opened. The log is tests/ecu/data/report_flight.csv (160 records from
// counter 1000 at 10 a second; its largest current is in the ignition, before the run).
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

#include "../ecu/TestData.h"
#include "UiFixture.h"
#include "UiWait.h"
#include "ecu/DeviceECU.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "ui/UiText.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/StaticTrack.h"

namespace {

constexpr int kHostW = 419, kHostH = 300;
constexpr int kRight = 409; // the plot's right edge in the host

QString PdfText(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

class ReportTab : public CAppTest {
  protected:
    ReportTab() {
        CUiText::SetLanguage(CLangText::kEnglish);
        tab.SetECU(&ecu);
        tab.ChartHost()->setFixedSize(kHostW, kHostH);
        tab.resize(kHostW + 450, kHostH + 80);
        CDialogTrack::SHooks& h = tab.Hooks();
        h.fileDialog = [](QWidget*, bool) { return QString(); };
        h.message = [this](QWidget*, const QString& text, CDialogTrack::EIcon) { messages.push_back(text); };
        h.popup = [](QWidget*, const QPoint&) { return 0; };
        h.reportDialog = [this](QWidget*) {
            ++dialogs;
            return target;
        };
        h.question = [this](QWidget*, const QString& text) {
            questions.push_back(text);
            return openAnswer;
        };
        h.openReport = [this](const QString& path) {
            opened.push_back(path);
            return openWorks;
        };
        tab.show();
        EXPECT_TRUE(WaitUntil([&] { return tab.ChartHost()->size() == QSize(kHostW, kHostH); }));
        target = dir.filePath("report.pdf");
    }
    ~ReportTab() override { CUiText::SetLanguage(CLangText::kEnglish); }

    void Load() {
        ASSERT_TRUE(tab.LoadLogFile(QString::fromStdString((TestDataDir() / "report_flight.csv").string())));
    }
    void RightDrag(int fromX, int toX) {
        auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, int x) {
            const QPoint p = tab.ChartHost()->mapTo(&tab, QPoint(x, 150));
            QMouseEvent e(type, QPointF(p), QPointF(tab.mapToGlobal(p)), button, held, Qt::NoModifier);
            QApplication::sendEvent(&tab, &e);
        };
        send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, fromX);
        send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, toX);
        send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, toX);
    }
    bool Poppler() const { return !QStandardPaths::findExecutable("pdftotext").isEmpty(); }

    CDeviceECU ecu;
    CDialogTrack tab;
    QTemporaryDir dir;
    QString target;
    bool openAnswer = true, openWorks = true;
    int dialogs = 0;
    std::vector<QString> messages, questions, opened;
};

TEST_F(ReportTab, TheWholeLogInTheInterfaceLanguageSavedAndOpenedOnRequest) {
    Load();
    const int zoom = tab.Chart().Zoom(), offset = tab.Chart().Offset();
    struct {
        int language;
        const char* pieces[3];
    } cases[] = {
        {CLangText::kEnglish, {"File: report_flight.csv", "Whole log", "Max EGT 712 °C at 01:48.00"}},
        {CLangText::kChinese, {"文件: report_flight.csv", "整个记录", "最高排气温度 712 °C 于 01:48.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        CUiText::SetLanguage(c.language);
        opened.clear();
        tab.Report();
        EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], target);
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(5) == "%PDF-");
        if (Poppler()) {
            const QString text = PdfText(target);
            for (const char* piece : c.pieces)
                EXPECT_TRUE(text.contains(QString::fromUtf8(piece))) << piece << "\n" << text.toStdString();
        }
    }
    // The chart's own view is as it was.
    EXPECT_EQ(tab.Chart().Zoom(), zoom);
    EXPECT_EQ(tab.Chart().Offset(), offset);
    // Declined: saved, not opened.
    openAnswer = false;
    opened.clear();
    tab.Report();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(QFile::exists(target));
}

// With a selection the figures cover it alone: the ignition's current is outside it.
TEST_F(ReportTab, ASelectionReportsItsOwnSpan) {
    if (!Poppler())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    Load();
    RightDrag(kRight - 5, kRight - 60); // the newest records: the end of the run and the cooling
    ASSERT_GE(tab.Chart().SelectionIndex(0), 0);
    tab.Report();
    ASSERT_TRUE(messages.empty()) << messages.front().toStdString();
    const QString text = PdfText(target);
    EXPECT_TRUE(text.contains("Selection")) << text.toStdString();
    EXPECT_TRUE(text.contains("Span: ")) << text.toStdString();
    EXPECT_FALSE(text.contains("15.0 A")) << text.toStdString();
    EXPECT_FALSE(text.contains("Ignition")) << text.toStdString();
    EXPECT_TRUE(text.contains("Cooling")) << text.toStdString();
}

TEST_F(ReportTab, FailuresAreToldAndWriteNothing) {
    // Nothing to report: told before any file dialog.
    tab.Report();
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], CUiText::Get(kTextReportNoRecords));
    Load();
    // Cancelled: nothing at all.
    messages.clear();
    const QString chosen = target;
    target.clear();
    tab.Report();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(questions.empty());
    // A target that cannot be written: the reason, no question, nothing opened, no file.
    target = dir.filePath("missing/report.pdf");
    tab.Report();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith(CUiText::Get(kTextReportFailed).section("%1", 0, 0))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("report.pdf")) << messages[0].toStdString();
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
    // Written, but no viewer takes it: told so, the file stays.
    messages.clear();
    target = chosen;
    openWorks = false;
    tab.Report();
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], CUiText::Get(kTextReportOpenFailed).arg(target));
    EXPECT_TRUE(QFile::exists(target));
}

} // namespace
