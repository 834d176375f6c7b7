// The window's live recording and plain export against the virtual controller: the Record
// button writes whole passes and stops on a second click, a target that cannot be written is
// reported and nothing runs, and Export... writes the log as the plain CSV.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUParams.h"
#include "runtime/MMutex.h"
#include "ecu/LogExport.h"
#include "ecu/StatusRecorder.h"
#include "ui/JetvaneDlg.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/RecordPanel.h"

namespace {

// Reads in binary mode so that the comparison sees the bytes exactly as written. A file that
// cannot be opened gives an empty string, not an exception.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Counts line ends, so a last line without '\n' would not count; a file with a header and five
// rows gives 6.
int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The process id in the name keeps test runs that share a temporary directory from writing over
// each other's files.
std::string Temp(const char* name) {
    return testing::TempDir() + "jv_ui_" + std::to_string(::getpid()) + "_" + name;
}

TEST(WindowRecording, RecordWritesWholePassesUntilStopped) {
    CWindowRig rig;
    ASSERT_TRUE(rig.WaitReady());
    CRecordPanel* panel = rig.Dlg().StatePage()->Recording();
    const std::string path = Temp("live.csv");
    QStringList messages;
    // The hooks stand in for the file dialog and the message box, so that a click runs to its end
    // without a user.
    panel->Hooks().chooseFile = [&](QWidget*, const QString&) { return QString::fromStdString(path); };
    panel->Hooks().message = [&](QWidget*, const QString& text) { messages << text; };
    panel->Button()->click();
    ASSERT_TRUE(panel->IsRecording());
    EXPECT_TRUE(panel->StateLabel()->text().contains("live.csv")) << panel->StateLabel()->text().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return panel->Recorder().Rows() >= 5; }, 30000));
    panel->Button()->click();
    EXPECT_FALSE(panel->IsRecording());
    EXPECT_TRUE(messages.isEmpty());
    const std::string text = ReadAll(path);
    const bool paged = rig.Dlg().ECU().GetParams().paged != 0;
    // If there were no '\n' at all, npos + 1 wraps to 0, the left side is empty and the check
    // fails without throwing.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), CStatusRecorder::HeaderLine(paged));
    // The header plus the five rows waited for. More passes may arrive before the second click,
    // hence "at least".
    EXPECT_GE(Lines(text), 6);
    EXPECT_EQ(text.back(), '\n');
    // Nothing more after the stop.
    const int rows = Lines(text);
    // The condition is never true, so this waits out the full half second.
    WaitUntil([] { return false; }, 500); // passes go on arriving meanwhile
    EXPECT_EQ(Lines(ReadAll(path)), rows);
    std::remove(path.c_str());
}

TEST(WindowRecording, ATargetThatCannotBeWrittenIsReportedAndNothingRuns) {
    CWindowRig rig;
    ASSERT_TRUE(rig.WaitReady());
    CRecordPanel* panel = rig.Dlg().StatePage()->Recording();
    QStringList messages;
    // The directory is never created, so the file inside it cannot be opened for writing.
    panel->Hooks().chooseFile = [&](QWidget*, const QString&) {
        return QString::fromStdString(Temp("no_such_dir") + "/live.csv");
    };
    panel->Hooks().message = [&](QWidget*, const QString& text) { messages << text; };
    panel->Button()->click();
    EXPECT_FALSE(panel->IsRecording());
    // An ASSERT, because the next line reads messages[0].
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("no_such_dir")) << messages[0].toStdString();
}

TEST(WindowExport, ExportWritesTheLogAsThePlainCsv) {
    SSimECUOptions sim = CWindowRig::DefaultSim();
    sim.preload = 40;
    CWindowRig rig(sim);
    ASSERT_TRUE(rig.WaitReady());
    auto* track = dynamic_cast<CDialogTrack*>(rig.Dlg().Page(1));
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        // The lock is taken anew for each poll and dropped in between, so that the download can go
        // on adding records.
        CDeviceECUTracker& t = rig.Dlg().ECU().Tracker();
        CMLockGuard g(t.Mutex());
        return t.Count() >= 40;
    }, 60000));
    const std::string path = Temp("export.csv");
    QStringList messages;
    track->Hooks().exportDialog = [&](QWidget*) { return QString::fromStdString(path); };
    track->Hooks().message = [&](QWidget*, const QString& text, CDialogTrack::EIcon) { messages << text; };
    track->ExportAll();
    // A successful export also reports itself, with exactly one message.
    ASSERT_EQ(messages.size(), 1);
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), CLogExport::HeaderLine());
    // One header line and at least the 40 records waited for above.
    EXPECT_GE(Lines(text), 41);
    std::remove(path.c_str());
}

} // namespace
