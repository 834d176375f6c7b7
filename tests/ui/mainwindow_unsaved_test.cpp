// Nothing unsaved is dropped: closing the main window while its records list holds records that
// are in no file asks Save, Discard or Cancel; Esc and Enter never end the window; and the
// demo's pilot starts the engine only once the stored log is on the records tab.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUStatus.h"
#include "ecu/FlightLogFile.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "runtime/MMutex.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "ui/UiText.h"
#include "ui/pages/DialogTrack.h"

namespace fs = std::filesystem;

namespace {
using Track = CDialogTrack;

std::vector<std::string> Rows(CDeviceECUTracker& t) {
    std::vector<std::string> rows;
    CMLockGuard g(t.Mutex());
    for (int i = t.Count() - 1; i >= 0; --i)
        rows.push_back(CFlightLogFile::DataRow(*t.ItemAt(i)));
    return rows;
}

int Count(CJetvaneDlg& dlg) {
    CMLockGuard g(dlg.ECU().Tracker().Mutex());
    return dlg.ECU().Tracker().Count();
}

// The window's real question, pictured, then answered Cancel by a click as a user would.
void PictureTheQuestion(CJetvaneDlg& dlg, const QString& name) {
    Track* track = dlg.TrackPage();
    const auto scripted = track->Hooks().unsavedQuestion;
    track->Hooks().unsavedQuestion = Track::AskUnsaved;
    bool seen = false;
    QTimer::singleShot(0, &dlg, [&] {
        ASSERT_TRUE(WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        seen = true;
        EXPECT_EQ(box->buttons().size(), 3);
        SaveShot(box, name);
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::RejectRole)
                b->click();
    });
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(seen);
    EXPECT_TRUE(dlg.isVisible());
    track->Hooks().unsavedQuestion = scripted;
}

// The records of a downloaded log, and the way out of the window, in Chinese.
class MainWindowUnsaved : public CAppTest {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("jv-unsaved-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Script(CJetvaneDlg& dlg) {
        Track::SHooks& h = dlg.TrackPage()->Hooks();
        h.unsavedQuestion = [this](QWidget*, const QString& text) {
            questions.push_back(text);
            const Track::EUnsavedAnswer a = answers.empty() ? Track::AnswerCancel : answers.front();
            if (!answers.empty())
                answers.pop_front();
            return a;
        };
        h.fileDialog = [this](QWidget*, bool) {
            ++fileDialogs;
            return filePath;
        };
        h.message = [this](QWidget*, const QString& text, Track::EIcon) { messages.push_back(text); };
    }

    fs::path dir;
    std::deque<Track::EUnsavedAnswer> answers;
    std::vector<QString> questions, messages;
    QString filePath;
    int fileDialogs = 0;
};

TEST_F(MainWindowUnsaved, ClosingAsksUntilTheDownloadedLogIsSaved) {
    constexpr int kRecords = 2000;
    SSimECUOptions sim = CWindowRig::DefaultSim();
    sim.preload = kRecords;
    CWindowRig rig(sim, CLangText::kChinese);
    CJetvaneDlg& dlg = rig.Dlg();
    Script(dlg);
    ASSERT_TRUE(rig.WaitReady());
    ASSERT_TRUE(WaitUntil(
        [&] {
            return dlg.ECU().GetDownloadResult().Complete() && Count(dlg) == kRecords &&
                   !dlg.TrackPage()->Chart().DownloadActive();
        },
        60000));
    ASSERT_TRUE(dlg.TrackPage()->HasUnsavedRecords());
    const std::vector<std::string> downloaded = Rows(dlg.ECU().Tracker());

    // Esc and Enter leave the window as it is, and ask nothing.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(questions.empty());

    // Cancel, and Save that ends without a file: the window and the records stay.
    struct SStep {
        const char* name;
        Track::EUnsavedAnswer answer;
        std::string path;
        int messages;
    } steps[] = {{"cancel", Track::AnswerCancel, "", 0},
                 {"save, file dialog cancelled", Track::AnswerSave, "", 0},
                 {"save onto a folder", Track::AnswerSave, dir.string(), 1}};
    for (const SStep& s : steps) {
        SCOPED_TRACE(s.name);
        answers = {s.answer};
        filePath = QString::fromStdString(s.path);
        messages.clear();
        const size_t asked = questions.size();
        EXPECT_FALSE(dlg.close());
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(questions.size(), asked + 1);
        EXPECT_TRUE(questions.back().contains(QString::fromUtf8("先保存飞行记录吗?")));
        EXPECT_TRUE(questions.back().contains(QString::number(kRecords)));
        EXPECT_EQ(int(messages.size()), s.messages);
        EXPECT_EQ(Rows(dlg.ECU().Tracker()), downloaded);
        EXPECT_TRUE(dlg.ECU().IsReady()) << "the window still runs";
    }
    PictureTheQuestion(dlg, QStringLiteral("close_unsaved_zh"));

    // Save: the file holds the downloaded log, and the window closes.
    const fs::path saved = dir / "engine_log.csv";
    answers = {Track::AnswerSave};
    filePath = QString::fromStdString(saved.string());
    EXPECT_TRUE(dlg.close());
    EXPECT_FALSE(dlg.isVisible());
    CDeviceECUTracker back;
    ASSERT_TRUE(CFlightLogFile::Load(saved.string(), back).Ok());
    EXPECT_EQ(Rows(back), downloaded);
}

TEST_F(MainWindowUnsaved, DiscardingTheLiveRecordsClosesWithoutAFile) {
    CWindowRig rig(CWindowRig::DefaultSim(), CLangText::kEnglish);
    CJetvaneDlg& dlg = rig.Dlg();
    Script(dlg);
    ASSERT_TRUE(rig.WaitReady());
    // Nothing came in yet: closing would not ask. The running engine's live feed brings records.
    EXPECT_FALSE(dlg.TrackPage()->HasUnsavedRecords());
    ASSERT_TRUE(rig.WaitRunning());
    ASSERT_TRUE(WaitUntil([&] { return Count(dlg) > 0; }, 30000));
    ASSERT_TRUE(dlg.TrackPage()->HasUnsavedRecords());
    dlg.Tabs()->setCurrentIndex(1);
    PictureTheQuestion(dlg, QStringLiteral("close_unsaved_en"));

    answers = {Track::AnswerDiscard};
    EXPECT_TRUE(dlg.close());
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Save the flight log first?")));
    EXPECT_EQ(fileDialogs, 0);
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing was written";
}

// The demo: its pilot switches the engine on only after the stored log has been downloaded
// whole, so the records tab shows it; the engine then runs.
TEST(MainWindowDemo, TheRecordsTabHoldsTheStoredLogBeforeTheEngineStarts) {
    SSimECUOptions sim = CDemoController::DemoOptions();
    sim.time_scale = 4.0;
    CWindowRig rig(sim, CLangText::kEnglish);
    CJetvaneDlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    dlg.Tabs()->setCurrentIndex(1);
    bool startedEarly = false;
    int countAtStart = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const bool running = rig.Demo().DriveEngine(dlg.ECU());
            const SECUStatus s = dlg.ECU().GetStatus();
            if (s.engine_state >= 2 && countAtStart < 0) {
                countAtStart = Count(dlg);
                startedEarly = dlg.ECU().GetDownloadResult().end == EECUDownloadEnd::kNone;
            }
            return running;
        },
        90000));
    EXPECT_FALSE(startedEarly);
    const SECUDownloadResult result = dlg.ECU().GetDownloadResult();
    EXPECT_TRUE(result.Complete()) << SECUDownloadResult::EndText(result.end);
    EXPECT_EQ(result.records, sim.preload);
    EXPECT_GE(countAtStart, sim.preload);
    Track* track = dlg.TrackPage();
    EXPECT_FALSE(track->Chart().DownloadInterrupted());
    EXPECT_TRUE(track->NoticeText().isEmpty());
    WaitUntil([] { return false; }, 500);
    SaveShot(&dlg, QStringLiteral("demo_records_en"));
    dlg.OnLanguageSwitch();
    WaitUntil([] { return false; }, 500);
    SaveShot(&dlg, QStringLiteral("demo_records_zh"));
}

} // namespace
