// The parameter dialog's safety net against the virtual controller: its save keeps the set as it
// was just before, a save whose snapshot cannot be kept asks first and sends nothing on no, and
// the history dialog shows the differences of a snapshot and restores them.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DialogRig.h"
#include "ecu/LangText.h"
#include "ecu/SnapshotHistory.h"
#include "ui/ControlId.h"
#include "ui/UiText.h"
#include "ui/dialogs/DialogHistory.h"
#include "ui/dialogs/DialogSettingS.h"

namespace {

using Dlg = CDialogSettingS;

// Ties one settings dialog to a simulated controller and gives the running test a snapshot folder
// of its own. Parameter-read events are passed on to the dialog, so what the controller holds
// after a write comes back into the edits. A test changes a value through SaveWith and then looks
// at the kept snapshots through Entries.
class HistoryRig {
  public:
    HistoryRig() : rig(CDialogRig::Paged()) {
        CUiText::SetLanguage(CLangText::kEnglish);
        // The process id and the test name keep parallel runs and neighbouring tests apart. The
        // folder is emptied before use because the tests count entries exactly, and leftovers
        // would spoil the 1 and the 2 they expect.
        folder = testing::TempDir() + "jv_history_ui_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        CSnapshotHistory::SetFolderForTests(folder + "/snapshots");
        // Stored instead of asserted, because gtest's fatal assertions cannot be used in a
        // constructor; each test asserts it first.
        ready = rig.WaitReady();
        dlg = std::make_unique<Dlg>(&rig.Ecu());
        Dlg* d = dlg.get();
        rig.onEvent = [d](int code, int) {
            if (code == CDeviceECU::kEventParameters)
                d->OnParametersRead();
        };
        dlg->OnInitDialog();
        dlg->show();
    }
    ~HistoryRig() {
        // The callback holds a bare pointer to the dialog, so it is cleared here, before the
        // members are destroyed.
        rig.onEvent = nullptr;
        std::filesystem::remove_all(folder);
    }
    // Edit mode, one typed value, save.
    void SaveWith(int control, const QString& text) {
        // One button does both jobs: the first click enters edit mode and the second saves, so the
        // text has to go in between.
        CControlId::Find<QPushButton>(dlg.get(), Dlg::IdcChange)->click();
        CControlId::Find<QLineEdit>(dlg.get(), control)->setText(text);
        CControlId::Find<QPushButton>(dlg.get(), Dlg::IdcChange)->click();
    }
    std::vector<CSnapshotHistory::SEntry> Entries() {
        std::string error;
        return CSnapshotHistory::List(error);
    }

    // Declared before dlg and so destroyed after it, because the dialog is given a pointer to this
    // rig's client.
    CDialogRig rig;
    std::string folder;
    bool ready = false;
    std::unique_ptr<Dlg> dlg;
};

// Control 1012 shows parameter 18.
constexpr int kField = 1012;
constexpr int kParam = 18;

TEST(ParameterHistory, SaveKeepsTheSetOfJustBeforeAndHistoryRestoresIt) {
    HistoryRig r;
    ASSERT_TRUE(r.ready);
    // Taken before the save: the snapshot must contain this value, and the restore must bring it
    // back.
    const double original = r.rig.Sim().Snapshot().params.value[kParam];
    r.SaveWith(kField, "4.5");
    ASSERT_TRUE(WaitUntil([&] { return r.rig.Sim().Snapshot().params.value[kParam] == 4.5; }));
    // ...and the client has read it back.
    ASSERT_TRUE(WaitUntil([&] {
        // Capture reads the client's copy, which lags behind the simulator until the next read.
        // The history dialog needs the new value there to find a difference.
        const SParamSnapshot now = CParamSnapshot::Capture(r.rig.Ecu());
        return now.Find(kParam) && std::stod(now.Find(kParam)->text) == 4.5;
    }));
    auto entries = r.Entries();
    ASSERT_EQ(entries.size(), 1u);
    SParamSnapshot kept;
    std::string error;
    ASSERT_TRUE(CParamSnapshot::Load(entries[0].path, kept, error)) << error;
    ASSERT_NE(kept.Find(kParam), nullptr);
    // The file must hold the value from before the save, not the 4.5 that was written.
    EXPECT_DOUBLE_EQ(std::stod(kept.Find(kParam)->text), original);
    EXPECT_EQ(entries[0].cause, "change");
    bool noted = false;
    for (const auto& [id, value] : entries[0].written)
        noted = noted || (id == kParam && std::stod(value) == 4.5);
    EXPECT_TRUE(noted) << "the note names what was written";

    // History: the kept snapshot differs from the controller in that value; Restore brings it back.
    bool opened = false;
    // The callback stands in for the user while OnHistory runs. If it were not called, its checks
    // would pass unseen, hence the opened flag. A failed ASSERT inside leaves the lambda, not the
    // test.
    r.dlg->SetHistoryOpener([&](CDialogHistory* h) {
        opened = true;
        QStringList told;
        h->SetNotice([&](QWidget*, const QString& t) { told << t; });
        ASSERT_EQ(h->List()->count(), 1);
        bool listed = false;
        for (const auto& d : h->ChosenDifferences())
            listed = listed || d.id == kParam;
        EXPECT_TRUE(listed);
        EXPECT_TRUE(h->RestoreButton()->isEnabled());
        EXPECT_TRUE(h->RestoreChosen());
        EXPECT_EQ(told.size(), 1);
    });
    r.dlg->OnHistory();
    EXPECT_TRUE(opened);
    ASSERT_TRUE(WaitUntil([&] { return r.rig.Sim().Snapshot().params.value[kParam] == original; }));
    entries = r.Entries();
    ASSERT_EQ(entries.size(), 2u) << "the restore kept the set before it too";
    // The restore is now entry 0 and the earlier change follows it, so the list starts with the
    // newest.
    EXPECT_EQ(entries[0].cause, "restore");
}

TEST(ParameterHistory, ASaveWhoseSnapshotCannotBeKeptAsksAndSendsNothingOnNo) {
    HistoryRig r;
    ASSERT_TRUE(r.ready);
    // A regular file where the folder must go.
    std::filesystem::create_directories(r.folder);
    std::ofstream(r.folder + "/blocker") << "x";
    // No folder can be created beneath a regular file, so keeping the snapshot fails.
    CSnapshotHistory::SetFolderForTests(r.folder + "/blocker/snapshots");
    const double original = r.rig.Sim().Snapshot().params.value[kParam];
    QStringList asked;
    r.dlg->SetWriteAnyway([&](QWidget*, const QString& text) {
        asked << text;
        return false;
    });
    r.SaveWith(kField, "4.5");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(r.dlg->IsEditMode()) << "nothing written: still editing";
    // A condition that is never true makes this a plain 500 ms wait, long enough for a stray write
    // to show up.
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(r.rig.Sim().Snapshot().params.value[kParam], original);
    // "Write anyway" goes ahead without a snapshot.
    r.dlg->SetWriteAnyway([](QWidget*, const QString&) { return true; });
    // One click is enough, since the dialog is still in edit mode with 4.5 typed in.
    CControlId::Find<QPushButton>(r.dlg.get(), Dlg::IdcChange)->click();
    EXPECT_TRUE(WaitUntil([&] { return r.rig.Sim().Snapshot().params.value[kParam] == 4.5; }));
}

} // namespace
