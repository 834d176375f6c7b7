// The firmware update dialog against the virtual controller's boot loader: nothing happens
// without a file or when the bus refuses, each file that is no image and a running engine are
// refused with the reason before anything is sent, one question comes otherwise, the repeat
// box counts successes until the first failure, and an upgrade started from the dialog leaves
// the loader's dumped image equal to the file, also when the dialog is closed while it runs.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <iterator>
#include <string>
#include <vector>

#include "DialogRig.h"
#include "bus/BusEvent.h"
#include "bus/FirmwareImage.h"
#include "ecu/ECUStatus.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "ui/ControlId.h"
#include "ui/UiText.h"
#include "ui/dialogs/DialogHistory.h"
#include "ui/dialogs/DialogUpdateFw.h"
#include "ecu/ECUParams.h"
#include "ecu/ParamSnapshot.h"

namespace {
using Dlg = CDialogUpdateFw;

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

QString WriteFile(const QString& name, const std::vector<uint8_t>& bytes) {
    const QString path = QDir::temp().filePath(QString("jv-upgrade-%1-%2").arg(QCoreApplication::applicationPid()).arg(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The dialog on a rig's bus, with the events routed as the main window routes them and the
// result messages recorded instead of shown.
struct SUpgradeRig {
    explicit SUpgradeRig(bool paged, const std::string& dump = {}, std::vector<int> resetOnUpgrade = {})
        : rig(CDialogRig::Paged(), [&](SVirtualECUOptions& o) {
              o.loader.paged = paged;
              o.loader.eraseMs = 20;
              o.loader.eraseTime = 2;
              o.dumpImageFile = dump;
              o.ecuOptions.reset_on_upgrade = resetOnUpgrade;
          }) {
        dlg.SetDevice(&rig.Bus());
        dlg.SetEcu(&rig.Ecu());
        dlg.SetNotice([this](QWidget*, const QString& text) { notices << text; });
        dlg.SetQuestion([this](QWidget*, const QString& text) {
            questions << text;
            return answer;
        });
        rig.onEvent = [this](int code, int value) {
            if (beforeDelivery)
                beforeDelivery(code, value);
            dlg.OnUpgradeEvent(code, value);
            if (code == BusEvent::kUpgradeEnd)
                counts << Field(Dlg::IdcCount)->text();
        };
    }
    QLineEdit* Field(int id) { return CControlId::Find<QLineEdit>(&dlg, id); }
    QProgressBar* Progress() { return CControlId::Find<QProgressBar>(&dlg, Dlg::IdcProgress); }
    void Choose(const QString& path) {
        dlg.SetFileChooser([path](QWidget*, const QString&) { return path; });
        dlg.OnOpenFile();
    }
    void ClickUpgrade() { CControlId::Find<QPushButton>(&dlg, Dlg::IdcUpgrade)->click(); }

    CDialogRig rig;
    Dlg dlg;
    QStringList notices;
    QStringList questions;
    bool answer = true; // what the user answers the question
    QStringList counts; // the counter's text after each upgrade result
    std::function<void(int, int)> beforeDelivery;
};

TEST(UpgradeDialog, NothingHappensWithoutAFileOrWhenTheBusRefuses) {
    SUpgradeRig r(true);
    ASSERT_TRUE(r.rig.WaitReady());
    r.dlg.show();

    // No file chosen yet, and a chooser the user cancels.
    r.ClickUpgrade();
    r.Choose(QString());
    EXPECT_TRUE(r.dlg.ImagePath().isEmpty());
    r.ClickUpgrade();
    EXPECT_FALSE(r.rig.Bus().IsUpgradeRequested());

    // Files the dialog cannot hand over whole: refused with the reason, nothing sent.
    const QString empty = WriteFile("empty.bin", {});
    const QString gone = WriteFile("gone.bin", Pattern(100));
    QFile::remove(gone);
    r.dlg.SetProgress(37);
    for (const QString& path : {empty, gone, QDir::tempPath()}) {
        SCOPED_TRACE(path.toStdString());
        r.Choose(path);
        EXPECT_FALSE(r.dlg.OnUpgrade());
        EXPECT_FALSE(r.rig.Bus().IsUpgradeRequested());
    }
    EXPECT_EQ(r.notices.size(), 3) << r.notices.join('\n').toStdString();
    EXPECT_TRUE(r.questions.isEmpty()) << "no question for a file that cannot go out";
    r.notices.clear();
    // A good file, but a bus without link or device.
    const QString good = WriteFile("good.bin", Pattern(640));
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    CDeviceBase offline(none);
    r.dlg.SetDevice(&offline);
    r.Choose(good);
    r.ClickUpgrade();
    EXPECT_FALSE(offline.IsUpgradeRequested());
    EXPECT_EQ(r.Progress()->value(), 37) << "a refused upgrade leaves the progress bar as it was";
    EXPECT_TRUE(r.notices.isEmpty());
    for (const QString& f : {empty, good})
        QFile::remove(f);
}

// Three successes, then a loader that refuses the erase: the counter reads 1, 2, 3 and the
// only message is the failure.
TEST(UpgradeDialog, RepeatCountsSuccessesUntilTheFirstFailure) {
    SUpgradeRig r(false);
    ASSERT_TRUE(r.rig.WaitReady());
    const QString file = WriteFile("repeat.bin", Pattern(320));
    r.dlg.show();
    r.Choose(file);
    CControlId::Find<QCheckBox>(&r.dlg, Dlg::IdcRepeat)->setChecked(true);
    int successes = 0;
    r.beforeDelivery = [&](int code, int value) {
        // The third success starts the fourth run: give it an erase code the loader refuses.
        if (code == BusEvent::kUpgradeEnd && value == 1 && ++successes == 3)
            r.rig.Bus().SetEraseCode(0x12, 0x34);
    };
    r.ClickUpgrade();
    ASSERT_TRUE(WaitUntil([&] { return !r.notices.isEmpty(); }, 120000)) << r.counts.join(',').toStdString();
    EXPECT_EQ(r.counts, QStringList({"1", "2", "3", "3"}));
    ASSERT_EQ(r.notices.size(), 1) << "only the failure: " << r.notices.join('|').toStdString();
    EXPECT_TRUE(r.notices[0].startsWith(CUiText::Get(kTextUpgradeFailed))) << r.notices[0].toStdString();
    EXPECT_TRUE(r.notices[0].contains(CUiText::Get(kTextFwEraseCode))) << "names the cause";
    EXPECT_TRUE(r.notices[0].contains(CUiText::Get(kTextFwInLoader))) << "and how to finish";
    EXPECT_EQ(r.questions.size(), 1) << "asked once for the whole endurance run";
    EXPECT_EQ(r.dlg.SuccessCount(), 3);
    QFile::remove(file);
}

// Before anything is sent: every file the command-line tool refuses, each with its reason in the
// interface language, and a starting engine; otherwise one question naming the device, its
// version and the file, and a no leaves the device as it is.
TEST(UpgradeDialog, RefusesBadFilesAndARunningEngineAndAsksOnceOtherwise) {
    SUpgradeRig r(true);
    ASSERT_TRUE(r.rig.WaitReady());
    r.dlg.show();
    const QString large = WriteFile("large.bin", {});
    ASSERT_TRUE(QFile::resize(large, CFirmwareImage::kMaxBytes + 1));
    const std::string logText = "engine_log,4,2\r\ncounter\r\n1\r\n";
    const std::string jsonText = "{\"parameters\": [{\"id\": 1, \"value\": 120000}]}\n";
    struct Case {
        QString path;
        int reason; // text id of the refusal
    } cases[] = {
        {QDir::tempPath(), kTextFwDirectory},
        {WriteFile("empty.bin", {}), kTextFwEmpty},
        {WriteFile("log.bin", std::vector<uint8_t>(logText.begin(), logText.end())), kTextFwFlightLog},
        {large, kTextFwTooLarge},
        {WriteFile("snapshot.bin", std::vector<uint8_t>(jsonText.begin(), jsonText.end())), kTextFwText},
        {WriteFile("tiny.bin", {0xFF}), kTextFwTooShort},
    };
    for (int language : {CLangText::kEnglish, CLangText::kChinese}) {
        CUiText::SetLanguage(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path.toStdString());
            r.notices.clear();
            r.Choose(c.path);
            r.ClickUpgrade();
            ASSERT_EQ(r.notices.size(), 1);
            // The reason's fixed words, in the current language.
            const QString words = CUiText::Get(c.reason).section(QLatin1String("%"), 1, 1).mid(1).trimmed();
            EXPECT_TRUE(r.notices[0].contains(words))
                << r.notices[0].toStdString() << " / " << words.toStdString();
            EXPECT_TRUE(r.notices[0].contains(QFileInfo(c.path).absoluteFilePath()));
        }
    }
    CUiText::SetLanguage(CLangText::kEnglish);
    EXPECT_TRUE(r.questions.isEmpty());

    // A good file, the user says no: asked once, nothing sent.
    const QString good = WriteFile("good.bin", Pattern(640));
    r.notices.clear();
    r.answer = false;
    r.Choose(good);
    r.ClickUpgrade();
    ASSERT_EQ(r.questions.size(), 1);
    for (const QString& named : {QStringLiteral("ECU"), QStringLiteral("APP:V2.03.14"), good})
        EXPECT_TRUE(r.questions[0].contains(named))
            << r.questions[0].toStdString() << " lacks " << named.toStdString();
    EXPECT_FALSE(r.rig.Bus().IsUpgradeRequested());
    EXPECT_TRUE(r.notices.isEmpty());

    // The pilot starts the engine: refused without a question.
    r.rig.Sim().SetStick(1000, 2000);
    ASSERT_TRUE(r.rig.AdvanceUntil([&] { return r.rig.Ecu().GetStatus().engine_state >= 2; }));
    r.questions.clear();
    r.answer = true;
    r.ClickUpgrade();
    EXPECT_EQ(r.notices, QStringList({CUiText::Get(kTextFwEngineRunning)}));
    EXPECT_TRUE(r.questions.isEmpty());
    EXPECT_FALSE(r.rig.Bus().IsUpgradeRequested());
    EXPECT_FALSE(r.rig.Virtual().Device().InLoader()) << "the running engine was left alone";
    for (const Case& c : cases)
        if (c.path != QDir::tempPath())
            QFile::remove(c.path);
    QFile::remove(good);
}

// Closed right after the start, the dialog still reports the result; the loader's image
// dump holds the file, followed only by filler up to the end of the last block.
TEST(UpgradeDialog, UpgradeFromTheDialogWritesTheFile) {
    struct Case {
        bool paged;
        size_t size;
    } cases[] = {{false, 960}, {true, 960}, {true, 1001}};
    const std::string dump =
        QDir::temp().filePath(QString("jv-upgrade-%1-dump.bin").arg(QCoreApplication::applicationPid())).toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.paged ? "paged " : "plain ") << c.size);
        std::remove(dump.c_str());
        SUpgradeRig r(c.paged, dump);
        ASSERT_TRUE(r.rig.WaitReady());
        const std::vector<uint8_t> image = Pattern(c.size);
        const QString file = WriteFile("image.bin", image);
        r.dlg.show();
        r.Choose(file);
        EXPECT_EQ(r.Field(Dlg::IdcPath)->text(), file);
        r.ClickUpgrade();
        r.dlg.close();
        ASSERT_TRUE(WaitUntil([&] { return !r.notices.isEmpty(); }, 60000));
        EXPECT_EQ(r.notices, QStringList({CUiText::Get(kTextUpgradeDone)}));
        EXPECT_FALSE(r.rig.Bus().LoaderMode()) << "success only with the device back as an application";
        EXPECT_EQ(r.Field(Dlg::IdcCount)->text(), "1");
        // Reopened: the path and the count are still there.
        r.dlg.show();
        EXPECT_EQ(r.Field(Dlg::IdcPath)->text(), file);
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(dump).size() >= image.size(); }));
        const std::vector<uint8_t> written = ReadFile(dump);
        ASSERT_GE(written.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
        for (size_t i = image.size(); i < written.size(); ++i)
            ASSERT_EQ(written[i], 0xFF) << "filler at " << i;
        QFile::remove(file);
    }
    // Only once the last rig is gone: the loader writes its dump until it stops.
    std::remove(dump.c_str());
}
TEST(UpgradeDialog, TheSettingsKeptBeforeAreComparedAfterAndRestoredOnRequest) {
    SUpgradeRig r(true, {}, {19, 22, 33});
    ASSERT_TRUE(r.rig.WaitReady());
    // Settings away from the firmware's start values, which the new firmware puts back.
    ASSERT_TRUE(r.rig.Ecu().SetParameterFromText(19, "2.5", 0));
    ASSERT_TRUE(r.rig.Ecu().SetParameterFromText(22, "6000", 0));
    ASSERT_TRUE(r.rig.Ecu().SetParameterFromText(33, "60", 0));
    ASSERT_TRUE(r.rig.Ecu().CommitParameters());
    ASSERT_TRUE(WaitUntil([&] { return r.rig.Sim().Snapshot().params.value[19] == 2.5; }));
    ASSERT_TRUE(WaitUntil([&] {
        const SParamSnapshot now = CParamSnapshot::Capture(r.rig.Ecu());
        return now.Find(33) && now.Find(33)->text == "60";
    }));
    std::set<int> shown;
    bool restored = false;
    r.dlg.SetHistoryOpener([&](CDialogHistory* h) {
        h->SetNotice([](QWidget*, const QString&) {});
        // The new firmware's set is read a moment after it starts.
        EXPECT_TRUE(WaitUntil([&] { return h->ChosenDifferences().size() >= 3; }, 30000));
        for (const auto& d : h->ChosenDifferences())
            shown.insert(d.id);
        restored = h->RestoreChosen();
    });
    const QString file = WriteFile("settings.bin", Pattern(960));
    r.dlg.show();
    r.Choose(file);
    r.ClickUpgrade();
    ASSERT_TRUE(WaitUntil([&] { return !r.notices.isEmpty(); }, 60000));
    EXPECT_EQ(r.notices, QStringList({CUiText::Get(kTextUpgradeDone)}));
    EXPECT_FALSE(r.dlg.KeptSettings().path.empty());
    EXPECT_EQ(shown, (std::set<int>{19, 22, 33}));
    EXPECT_TRUE(restored);
    EXPECT_TRUE(WaitUntil([&] {
        const SECUParams p = r.rig.Sim().Snapshot().params;
        return p.value[19] == 2.5 && p.value[22] == 6000 && p.value[33] == 60;
    }));
    QFile::remove(file);
}
} // namespace
