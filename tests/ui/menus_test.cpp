// The main window's menu bar: the link menu reconnects, the shortcuts reach their commands.
#include <QAction>
#include <QMenu>
#include <QLineEdit>
#include <QAbstractButton>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "sim/VirtualECU.h"
#include "ui/AppSettings.h"
#include "ui/ConnectionMenu.h"
#include "ui/ControlId.h"
#include "ui/JetvaneDlg.h"
#include "ui/HelpWindow.h"
#include "ui/MainMenuBar.h"
#include "ui/UiText.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/DialogTrack.h"
#include "ecu/FlightLogFile.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"

namespace {

using Track = CDialogTrack;

// The list's rows, oldest first.
std::vector<std::string> Rows(CDeviceECU& ecu) {
    CDeviceECUTracker& t = ecu.Tracker();
    CMLockGuard g(t.Mutex());
    std::vector<std::string> rows;
    for (int i = t.Count() - 1; i >= 0; --i)
        rows.push_back(CFlightLogFile::DataRow(*t.ItemAt(i)));
    return rows;
}

// The controller's whole log on the records tab, its download over.
bool WaitWholeLog(CJetvaneDlg& dlg, int records) {
    return WaitUntil(
        [&] {
            Track* track = dlg.TrackPage();
            return dlg.ECU().GetDownloadResult().Complete() && !dlg.ECU().IsDownloading() &&
                   !track->Chart().DownloadActive() && int(Rows(dlg.ECU()).size()) == records;
        },
        120000);
}

// A record of another log, as a file loaded meanwhile would leave; in no file.
void AddForeignRecord(CDeviceECU& ecu, int32_t counter) {
    CDeviceECUTracker& t = ecu.Tracker();
    CMLockGuard g(t.Mutex());
    CDeviceECUTItem r;
    r.counter = counter;
    r.engine_rpm = 12345;
    t.AddRecordCopy(r, false);
}

bool HasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff)
            return true;
    return false;
}

// A virtual controller reachable over TCP and a pty at once, and a window that starts on the
// dongle link, where nothing answers.
class LinkMenuTest : public CAppTest {
  protected:
    void SetUp() override {
        SVirtualECUOptions o;
        o.tcp = true;
        o.tcpPort = 0;
        o.pty = true;
        o.ecuOptions.preload = m_preload;
        o.ecuOptions.record_capacity = m_preload + 100;
        m_sim = std::make_unique<CVirtualECU>(o);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        ASSERT_TRUE(m_dir.isValid());
        m_settings = std::make_unique<CAppSettings>(m_dir.filePath("jetvane.conf"));
        SDeviceBaseOptions bus = m_sim->ClientBusOptions();
        bus.socket.enabled = bus.uart.enabled = false;
        bus.hid.enabled = true;
        bus.hid.backend = nullptr; // the real dongle search: none here
        m_dlg = std::make_unique<CJetvaneDlg>(bus, 1);
        m_dlg->SetAppSettings(m_settings.get());
        m_dlg->SetLinkChoice("hid");
        m_dlg->OnInitDialog();
        m_dlg->show();
        Menu().SetPortLister([this] {
            return std::vector<CConnectionMenu::SPort>{{m_sim->PtySlavePath(), true}};
        });
        Menu().SetAddressAsker([this](QWidget*, const QString&) { return m_typed; });
        Menu().SetMessage([this](QWidget*, const QString& text) { m_messages << text; });
        Menu().Rebuild();
        m_dlg->TrackPage()->Hooks().unsavedQuestion = [this](QWidget*, const QString& text) {
            m_questions << text;
            return m_answer;
        };
    }
    void TearDown() override {
        m_dlg.reset();
        m_sim.reset();
    }
    CConnectionMenu& Menu() { return *m_dlg->MenuBar()->LinkMenu(); }
    QString TcpAddress() const { return QStringLiteral("127.0.0.1:%1").arg(m_sim->TcpPort()); }
    // Ready on the given link kind, with a state line on screen.
    bool WaitReadyOn(int linkKind) {
        return WaitUntil(
            [&] {
                auto* state = qobject_cast<QLineEdit*>(m_dlg->Control(1044));
                return m_dlg->Bus().LinkKind() == linkKind && m_dlg->ECU().IsReady() && state &&
                       !state->text().isEmpty();
            },
            30000);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CVirtualECU> m_sim;
    std::unique_ptr<CAppSettings> m_settings;
    std::unique_ptr<CJetvaneDlg> m_dlg;
    QString m_typed;
    QStringList m_messages;
    int m_preload = 0; // records the controller holds
    QStringList m_questions; // the unsaved-records questions asked
    Track::EUnsavedAnswer m_answer = Track::AnswerCancel;
};

TEST_F(LinkMenuTest, EachChoiceReconnectsAndIsKept) {
    ASSERT_FALSE(m_dlg->ECU().IsReady());
    ASSERT_NE(Menu().ActionFor("hid"), nullptr);
    EXPECT_TRUE(Menu().ActionFor("hid")->isChecked());

    // TCP, through the address dialog.
    m_typed = TcpAddress();
    ASSERT_NE(Menu().ActionFor("tcp"), nullptr);
    Menu().ActionFor("tcp")->trigger();
    ASSERT_TRUE(WaitReadyOn(CDeviceBase::kLinkSocket)) << m_dlg->StatusLineText().toStdString();
    const std::string tcp = "tcp:" + TcpAddress().toStdString();
    EXPECT_EQ(m_dlg->LinkChoice(), tcp);
    EXPECT_EQ(m_settings->LinkChoice(), tcp);
    EXPECT_TRUE(m_dlg->StatusLineText().contains(TcpAddress())) << m_dlg->StatusLineText().toStdString();
    EXPECT_TRUE(Menu().ActionFor("tcp")->isChecked());

    // The pty, listed as a port of our adapter.
    Menu().Rebuild();
    const std::string serial = "serial:" + m_sim->PtySlavePath();
    QAction* port = Menu().ActionFor(serial);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->text().contains(CConnectionMenu::AdapterId())) << port->text().toStdString();
    port->trigger();
    ASSERT_TRUE(WaitReadyOn(CDeviceBase::kLinkUart)) << m_dlg->StatusLineText().toStdString();
    EXPECT_EQ(m_settings->LinkChoice(), serial);
    EXPECT_TRUE(m_dlg->StatusLineText().contains(QString::fromStdString(m_sim->PtySlavePath())))
        << m_dlg->StatusLineText().toStdString();
    EXPECT_TRUE(port->isChecked());
    EXPECT_FALSE(Menu().ActionFor("tcp")->isChecked());

    // Back to the dongle: the controller is gone from the screen.
    Menu().ActionFor("hid")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !m_dlg->ECU().IsReady(); }));
    EXPECT_EQ(m_settings->LinkChoice(), "hid");
    auto* version = qobject_cast<QLineEdit*>(m_dlg->Control(CJetvaneDlg::IdcVersion));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->text().isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_TRUE(m_questions.isEmpty()) << "no records, nothing to ask";
}

// The same, with a stored log that the window downloads on each link.
class LinkMenuOverRecordsTest : public LinkMenuTest {
  protected:
    LinkMenuOverRecordsTest() { m_preload = 600; }
};

// A link switch would drop the records of the old link: asked first; Cancel keeps the link, the
// records and the menu's mark; Discard switches and the new link's download brings the log.
TEST_F(LinkMenuOverRecordsTest, ASwitchAsksFirstWhileTheRecordsAreInNoFile) {
    m_typed = TcpAddress();
    Menu().ActionFor("tcp")->trigger();
    ASSERT_TRUE(WaitReadyOn(CDeviceBase::kLinkSocket)) << m_dlg->StatusLineText().toStdString();
    ASSERT_TRUE(WaitWholeLog(*m_dlg, m_preload));
    EXPECT_TRUE(m_questions.isEmpty()) << "the dongle link had no records";
    const std::vector<std::string> rows = Rows(m_dlg->ECU());
    const std::string tcp = "tcp:" + TcpAddress().toStdString();
    const CDeviceBase* tcpBus = &m_dlg->Bus();

    Menu().Rebuild();
    const std::string serial = "serial:" + m_sim->PtySlavePath();
    ASSERT_NE(Menu().ActionFor(serial), nullptr);
    m_answer = Track::AnswerCancel;
    Menu().ActionFor(serial)->trigger();
    ASSERT_EQ(m_questions.size(), 1);
    EXPECT_TRUE(m_questions[0].contains(QString::number(m_preload))) << m_questions[0].toStdString();
    EXPECT_EQ(&m_dlg->Bus(), tcpBus);
    EXPECT_EQ(m_dlg->LinkChoice(), tcp);
    EXPECT_EQ(m_settings->LinkChoice(), tcp);
    EXPECT_TRUE(Menu().ActionFor("tcp")->isChecked());
    EXPECT_FALSE(Menu().ActionFor(serial)->isChecked());
    EXPECT_TRUE(m_dlg->ECU().IsReady());
    EXPECT_EQ(Rows(m_dlg->ECU()), rows);
    EXPECT_TRUE(m_messages.isEmpty()) << "a cancelled switch needs no message";

    m_answer = Track::AnswerDiscard;
    Menu().ActionFor(serial)->trigger();
    EXPECT_EQ(m_questions.size(), 2);
    ASSERT_TRUE(WaitReadyOn(CDeviceBase::kLinkUart)) << m_dlg->StatusLineText().toStdString();
    EXPECT_EQ(m_settings->LinkChoice(), serial);
    EXPECT_TRUE(Menu().ActionFor(serial)->isChecked());
    EXPECT_FALSE(Menu().ActionFor("tcp")->isChecked());
    ASSERT_TRUE(WaitWholeLog(*m_dlg, m_preload));
    EXPECT_EQ(Rows(m_dlg->ECU()), rows) << "the same controller's log, over the other link";
}

TEST_F(LinkMenuTest, AnAddressThatIsNoLinkChangesNothing) {
    const CDeviceBase* before = &m_dlg->Bus();
    for (const QString& typed : {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1:0"),
                                 QStringLiteral(":8987"), QStringLiteral("host:port")}) {
        m_messages.clear();
        m_typed = typed;
        Menu().ActionFor("tcp")->trigger();
        EXPECT_EQ(m_messages.size(), 1) << typed.toStdString();
        EXPECT_EQ(&m_dlg->Bus(), before) << typed.toStdString();
        EXPECT_EQ(m_dlg->LinkChoice(), "hid");
        EXPECT_TRUE(Menu().ActionFor("hid")->isChecked());
    }
    // Cancelled: no message, nothing changes.
    m_messages.clear();
    m_typed.clear();
    Menu().ActionFor("tcp")->trigger();
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(&m_dlg->Bus(), before);
    QString why;
    EXPECT_FALSE(m_dlg->SwitchLink("usb", &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(&m_dlg->Bus(), before);
    EXPECT_TRUE(m_settings->LinkChoice().empty() || m_settings->LinkChoice() == "hid");
}

TEST(ConnectionMenu, ChoiceOfOptions) {
    SDeviceBaseOptions all;
    EXPECT_EQ(CConnectionMenu::ChoiceOf(all), "auto");
    SDeviceBaseOptions tcp;
    tcp.hid.enabled = tcp.uart.enabled = false;
    tcp.socket.host = "::1";
    tcp.socket.port = 4000;
    EXPECT_EQ(CConnectionMenu::ChoiceOf(tcp), "tcp:::1:4000");
    SDeviceBaseOptions serial;
    serial.hid.enabled = serial.socket.enabled = false;
    EXPECT_EQ(CConnectionMenu::ChoiceOf(serial), "serial");
    serial.uart.portPath = "/dev/ttyUSB3";
    EXPECT_EQ(CConnectionMenu::ChoiceOf(serial), "serial:/dev/ttyUSB3");
}


// The window over the virtual controller, active, so that its shortcuts are live.
class ShortcutTest : public CAppTest {
  protected:
    void SetUp() override {
        m_rig = std::make_unique<CWindowRig>();
        ASSERT_TRUE(m_rig->WaitReady());
        Dlg().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg()));
        m_track = qobject_cast<CDialogTrack*>(Dlg().Page(1));
        ASSERT_NE(m_track, nullptr);
        m_track->Hooks().fileDialog = [this](QWidget*, bool save) {
            m_fileDialogs << (save ? QStringLiteral("save") : QStringLiteral("open"));
            return QString(); // cancelled
        };
        m_track->Hooks().message = [this](QWidget*, const QString&, CDialogTrack::EIcon) {
            m_fileDialogs << QStringLiteral("message");
        };
        m_track->Hooks().exportDialog = [this](QWidget*) {
            m_fileDialogs << QStringLiteral("export");
            return QString();
        };
        m_track->Hooks().reportDialog = [this](QWidget*) {
            m_fileDialogs << QStringLiteral("report");
            return QString();
        };
    }
    void TearDown() override { m_rig.reset(); }
    CJetvaneDlg& Dlg() { return m_rig->Dlg(); }
    void Press(QKeySequence key) {
        QTest::keySequence(&Dlg(), key);
        QApplication::processEvents();
    }

    std::unique_ptr<CWindowRig> m_rig;
    CDialogTrack* m_track = nullptr;
    QStringList m_fileDialogs;
};

TEST_F(ShortcutTest, EachShortcutReachesItsCommand) {
    // Ctrl+O: the records tab's open dialog, the tab in front.
    Press(QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(m_fileDialogs, QStringList{"open"});
    EXPECT_EQ(Dlg().Tabs()->currentWidget(), m_track);

    // Ctrl+S: what the Save button answers, without a log and with one.
    Dlg().Tabs()->setCurrentIndex(0);
    m_fileDialogs.clear();
    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(m_fileDialogs, QStringList{"message"});
    {
        CDeviceECUTracker& t = Dlg().ECU().Tracker();
        CMLockGuard guard(t.Mutex());
        CDeviceECUTItem r;
        r.counter = 1;
        t.AddRecordCopy(r, false);
    }
    Dlg().Tabs()->setCurrentIndex(0);
    m_fileDialogs.clear();
    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(m_fileDialogs, QStringList{"save"});
    EXPECT_EQ(Dlg().Tabs()->currentWidget(), m_track);

    // F1: the help with the try-it text and the keys.
    Press(QKeySequence(Qt::Key_F1));
    CHelpWindow* help = Dlg().MenuBar()->Help();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->Text().contains("make demo")) << help->Text().toStdString();
    EXPECT_TRUE(help->Text().contains(QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText)));
    help->close();
    Dlg().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg()));

    // Ctrl+Q: the window's own close path.
    ASSERT_TRUE(Dlg().isVisible());
    Press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(WaitUntil([&] { return !Dlg().isVisible(); }));
}

TEST_F(ShortcutTest, MenuItemsPressTheirButtons) {
    CMainMenuBar* bar = Dlg().MenuBar();
    // The menus speak the window's language from the start (the rig's window is English).
    for (QAction* menu : bar->actions())
        EXPECT_FALSE(HasChinese(menu->text())) << menu->text().toStdString();
    EXPECT_EQ(bar->Action(CMainMenuBar::ActOpenLog)->text(), CUiText::Get(kTextMenuOpenLog));
    // Export: the records tab's export dialog.
    bar->Action(CMainMenuBar::ActExportLog)->trigger();
    EXPECT_EQ(m_fileDialogs, QStringList{"export"});
    // Report: what the Report button answers, without records and with them.
    m_fileDialogs.clear();
    Dlg().Tabs()->setCurrentIndex(0);
    bar->Action(CMainMenuBar::ActReport)->trigger();
    EXPECT_EQ(m_fileDialogs, QStringList{"message"});
    EXPECT_EQ(Dlg().Tabs()->currentWidget(), m_track);
    AddForeignRecord(Dlg().ECU(), 1);
    AddForeignRecord(Dlg().ECU(), 2);
    m_fileDialogs.clear();
    bar->Action(CMainMenuBar::ActReport)->trigger();
    EXPECT_EQ(m_fileDialogs, QStringList{"report"});
    m_fileDialogs.clear();
    // Compact, twice: folded and unfolded, as the button does.
    ASSERT_FALSE(Dlg().IsCompact());
    bar->Action(CMainMenuBar::ActCompact)->trigger();
    EXPECT_TRUE(Dlg().IsCompact());
    EXPECT_TRUE(bar->isVisible()); // the menus stay when the panel folds
    bar->Action(CMainMenuBar::ActCompact)->trigger();
    EXPECT_FALSE(Dlg().IsCompact());
    // Language: the whole window and its menus switch.
    const int before = CUiText::Language();
    bar->Action(CMainMenuBar::ActLanguage)->trigger();
    EXPECT_NE(CUiText::Language(), before);
    EXPECT_EQ(bar->Action(CMainMenuBar::ActQuit)->text(), CUiText::Get(kTextMenuQuit));
    // Every menu title in sight in either language, none pushed into the overflow.
    for (QAction* menu : bar->actions())
        EXPECT_TRUE(bar->rect().contains(bar->actionGeometry(menu)) && !bar->actionGeometry(menu).isEmpty())
            << menu->text().toStdString();
    bar->Action(CMainMenuBar::ActLanguage)->trigger();
    EXPECT_EQ(CUiText::Language(), before);
    for (QAction* menu : bar->actions())
        EXPECT_TRUE(bar->rect().contains(bar->actionGeometry(menu)) && !bar->actionGeometry(menu).isEmpty())
            << menu->text().toStdString();
    // About names the version.
    QString about;
    bar->SetAboutBox([&](QWidget*, const QString&, const QString& text) { about = text; });
    bar->Action(CMainMenuBar::ActAbout)->trigger();
    EXPECT_TRUE(about.startsWith("Jetvane ")) << about.toStdString();
    EXPECT_GT(about.section('\n', 0, 0).size(), QString("Jetvane ").size());
}

// Counts the window's download starts as its event handler receives them.
class CDownloadStarts : public QObject {
  public:
    int starts = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == CBusEventMessage::kType) {
            const auto* m = static_cast<CBusEventMessage*>(e);
            if (m->Code() == CDeviceECU::kEventDownload && m->Value() == 1)
                ++starts;
        }
        return false;
    }
};

// The window over a controller with a stored log, the unsaved question scripted.
class DownloadAgainTest : public CAppTest {
  protected:
    static constexpr int kRecords = 800;
    void SetUp() override {
        SSimECUOptions sim = CWindowRig::DefaultSim();
        sim.preload = kRecords;
        sim.record_capacity = kRecords + 100;
        m_rig = std::make_unique<CWindowRig>(sim);
        Dlg().installEventFilter(&m_starts);
        Dlg().TrackPage()->Hooks().unsavedQuestion = [this](QWidget*, const QString& text) {
            m_questions << text;
            return m_answer;
        };
        Dlg().TrackPage()->Hooks().message = [this](QWidget*, const QString& text, Track::EIcon) {
            m_messages << text;
        };
        ASSERT_TRUE(m_rig->WaitReady());
    }
    void TearDown() override { m_rig.reset(); }
    CJetvaneDlg& Dlg() { return m_rig->Dlg(); }
    QAction* Item() { return Dlg().MenuBar()->Action(CMainMenuBar::ActDownloadAgain); }
    // Whether the item is enabled as the Controller menu shows it when opened.
    bool ItemEnabled() {
        for (QObject* o : Item()->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(o))
                emit menu->aboutToShow();
        return Item()->isEnabled();
    }

    CDownloadStarts m_starts;
    std::unique_ptr<CWindowRig> m_rig;
    QStringList m_questions, m_messages;
    Track::EUnsavedAnswer m_answer = Track::AnswerCancel;
};

TEST_F(DownloadAgainTest, TheLogComesDownAgainIntoAnEmptiedList) {
    ASSERT_TRUE(WaitWholeLog(Dlg(), kRecords));
    ASSERT_EQ(m_starts.starts, 1);
    const std::vector<std::string> controller = Rows(Dlg().ECU());
    // A record of another log in the list, in no file.
    AddForeignRecord(Dlg().ECU(), kRecords + 5000);
    const std::vector<std::string> before = Rows(Dlg().ECU());
    ASSERT_EQ(before.size(), controller.size() + 1);
    ASSERT_TRUE(Dlg().TrackPage()->HasUnsavedRecords());
    ASSERT_TRUE(ItemEnabled());

    // Cancel: the records stay as they are and nothing is asked of the controller.
    Dlg().Tabs()->setCurrentIndex(0);
    Item()->trigger();
    ASSERT_EQ(m_questions.size(), 1);
    EXPECT_TRUE(m_questions[0].contains(QString::number(kRecords + 1))) << m_questions[0].toStdString();
    EXPECT_FALSE(Dlg().ECU().IsLogRedownloadPending());
    EXPECT_FALSE(Dlg().ECU().IsDownloading());
    EXPECT_EQ(Rows(Dlg().ECU()), before);
    EXPECT_TRUE(Dlg().TrackPage()->HasUnsavedRecords());
    EXPECT_EQ(Dlg().Tabs()->currentWidget(), Dlg().TrackPage());

    // Discard: the download runs again, the item is off until it has ended, and the list holds
    // the controller's records, each once, and nothing of the list before.
    m_answer = Track::AnswerDiscard;
    Item()->trigger();
    EXPECT_EQ(m_questions.size(), 2);
    EXPECT_FALSE(ItemEnabled()) << "asked for: a download is on its way";
    ASSERT_TRUE(WaitUntil([&] { return m_starts.starts >= 2; }, 60000));
    ASSERT_TRUE(WaitWholeLog(Dlg(), kRecords));
    EXPECT_EQ(m_starts.starts, 2);
    EXPECT_EQ(Rows(Dlg().ECU()), controller);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_TRUE(ItemEnabled());
    // Once the records are saved, nothing is asked.
    {
        CDeviceECUTracker& t = Dlg().ECU().Tracker();
        CMLockGuard g(t.Mutex());
        t.MarkSaved();
    }
    Item()->trigger();
    EXPECT_EQ(m_questions.size(), 2);
    ASSERT_TRUE(WaitUntil([&] { return m_starts.starts >= 3; }, 60000));
    ASSERT_TRUE(WaitWholeLog(Dlg(), kRecords));
    EXPECT_EQ(Rows(Dlg().ECU()), controller);
}

// Without a controller the item is off and does nothing.
TEST(DownloadAgain, OffWithoutAController) {
    EnsureApp();
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    CJetvaneDlg dlg(none, CLangText::kEnglish);
    dlg.OnInitDialog();
    QStringList questions;
    dlg.TrackPage()->Hooks().unsavedQuestion = [&](QWidget*, const QString& text) {
        questions << text;
        return Track::AnswerDiscard;
    };
    AddForeignRecord(dlg.ECU(), 7);
    QAction* item = dlg.MenuBar()->Action(CMainMenuBar::ActDownloadAgain);
    for (QObject* o : item->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(o))
            emit menu->aboutToShow();
    EXPECT_FALSE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(dlg.ECU().IsLogRedownloadPending());
    EXPECT_EQ(Rows(dlg.ECU()).size(), 1u);
    EXPECT_EQ(item->text(), CUiText::Get(kTextMenuDownloadAgain));
}

// A window that opens in either language shows every menu title, none in the overflow.
TEST(MenuBar, EveryTitleInSightWhicheverLanguageTheWindowOpensIn) {
    EnsureApp();
    for (int language : {CLangText::kChinese, CLangText::kEnglish}) {
        SDeviceBaseOptions none;
        none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
        CJetvaneDlg dlg(none, language);
        dlg.OnInitDialog();
        dlg.show();
        QApplication::processEvents();
        CMainMenuBar* bar = dlg.MenuBar();
        ASSERT_EQ(bar->actions().size(), 5);
        for (QAction* menu : bar->actions()) {
            const QRect at = bar->actionGeometry(menu);
            EXPECT_TRUE(!at.isEmpty() && bar->rect().contains(at)) << language << " " << menu->text().toStdString();
        }
        EXPECT_EQ(bar->actions()[0]->text(), CUiText::Get(kTextMenuFile));
    }
}

TEST_F(ShortcutTest, TheHoldShowsAMarkWhileOn) {
    CDialogCurrentState* state = Dlg().StatePage();
    Dlg().Tabs()->setCurrentIndex(0);
    QApplication::processEvents();
    ASSERT_FALSE(state->HoldMark()->isVisible());
    QTest::mouseDClick(state->Frame(), Qt::LeftButton, Qt::NoModifier, state->Frame()->rect().center());
    EXPECT_TRUE(state->Chart().GetHold());
    EXPECT_TRUE(state->HoldMark()->isVisible());
    EXPECT_EQ(state->HoldMark()->text(), CUiText::Get(kTextHoldMark));
    EXPECT_TRUE(state->Frame()->rect().contains(state->HoldMark()->geometry()));
    QTest::mouseDClick(state->Frame(), Qt::LeftButton, Qt::NoModifier, state->Frame()->rect().center());
    EXPECT_FALSE(state->Chart().GetHold());
    EXPECT_FALSE(state->HoldMark()->isVisible());
}

} // namespace
