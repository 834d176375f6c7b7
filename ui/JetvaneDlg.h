#pragma once
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QRect>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "bus/DeviceBase.h"
#include "ecu/DeviceECU.h"
#include "ui/CloseGuard.h"
#include "ui/ControlTable.h"
#include "ui/LangControls.h"
#include "ui/controls/Palette.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QTabWidget;
class QPushButton;
class QCheckBox;
class QLabel;
class QStatusBar;
class QTimer;
class CAppSettings;
class QSettings;
class CColorFlag;
class CDialogCurrentState;
class CDialogPage;
class CDialogTrack;
class CMainMenuBar;

// The bus and ECU event as the user-interface thread receives it: posted by the main sink on
// whichever thread raised the event, handled by CJetvaneDlg::event.
class CBusEventMessage : public QEvent {
  public:
    static constexpr QEvent::Type kType = QEvent::Type(1025);
    CBusEventMessage(int code, int value) : QEvent(kType), m_code(code), m_value(value) {}
    int Code() const { return m_code; }
    int Value() const { return m_value; }

  private:
    int m_code;
    int m_value;
};

// The main window: status panel on top, a column of command buttons at the right, the tab
// pages below. It owns the bus and the ECU client, starts them, and turns their events into
// screen updates.
//
// Threading: everything here runs on the user-interface thread except MainSink, which the
// bus and ECU threads call; it only posts a CBusEventMessage. Closing the window stops the ECU
// client and the bus (their threads joined) before any widget goes away.
class CDialogSettingS;
class CDialogStartup;
class CDialogTest;
class CDialogTestECU;
class CDialogTestTCU;
class CDialogUpdateFw;
class CDialogSimulate;

class CJetvaneDlg : public QDialog {
    Q_OBJECT
  public:
    // Control and menu command ids of the main window.
    enum EControl {
        IdcLinkFlag = 1001,
        IdcDeviceFlag = 1000,
        IdcSetParam = 1021,
        IdcLearn = 1042,
        IdcTestEngine = 1028,
        IdcStartEngine = 1071,
        IdcEcuTest = 1062,
        IdcTcuTest = 1068,
        IdcUpgrade = 1027,
        IdcCalibrate = 1034,
        IdcTempCombo = 1065,
        IdcLanguage = 1063,
        IdcEngineering = 1064,
        IdcCompact = 1067,
        IdcSimulator = 1074,
        IdcTab = 1066,
        IdcTraffic = 1070,
        IdcVersion = 1004,
        IdcDcdcOutput = 1196,
        IdcSyncRectifier = 1194,
        IdcStatusLine = 1903, // the status bar's text: link, controller version or why no link
        IdmStartStopLearn = 32804,
        IdmLearnMax = 32789,
        IdmLearnIdle = 32790,
        IdmLearnMin = 32791,
    };
    static constexpr int kMainTextCount = 51;
    static constexpr int kFoldLineY = 200;
    static constexpr int kTabTopUnfolded = 206;
    static constexpr int kTabTopFolded = 10;
    static constexpr int kCompactRightGap = 10;
    static constexpr int kInitialWidth = 1000;
    static constexpr int kInitialHeight = 700;

    // language: -1 = from the system locale, else 0 Chinese / 1 English.
    explicit CJetvaneDlg(const SDeviceBaseOptions& busOptions = SDeviceBaseOptions(), int language = -1,
                         QWidget* parent = nullptr);
    ~CJetvaneDlg() override;

    // Service mode (before OnInitDialog): buttons UP, ECU and TCU shown, and the receiver
    // simulator page as the last tab.
    void SetServiceMode(bool on) { m_service = on; }
    bool IsServiceMode() const { return m_service; }
    // Initialisation: language, captions, bus start, pages, first refresh. Once.
    bool OnInitDialog();
    // Stops the ECU client and the bus and joins their threads (idempotent).
    void Shutdown();

    CDeviceBase& Bus() { return *m_bus; }
    CDeviceECU& ECU() { return *m_ecu; }
    QWidget* Control(int id) const;
    QTabWidget* Tabs() const { return m_tab; }
    CDialogCurrentState* StatePage() const { return m_statePage; }
    CDialogPage* Page(int position) const;
    // Whether a page has work running on the controller (a bench test, the pump page's drive).
    bool HasPageActivity() const;
    bool IsCompact() const { return m_compact; }
    bool IsInitialised() const { return m_initialised; }
    const ControlText* MainTexts() const { return m_mainTexts; }

    // Activities that must be released before the window closes. Pages and dialogs that run
    // one (a bench test, a pump drive) register it once, with themselves as owner; the window
    // registers the PC's engine control itself.
    CCloseGuard& CloseGuard() { return m_closeGuard; }
    // Asked before closing while an activity runs: true = close. The default is a Yes/No
    // question with No as default. Replaceable for tests.
    using Question = std::function<bool(QWidget* parent, const QString& text)>;
    void SetCloseQuestion(Question question) { m_closeQuestion = std::move(question); }
    // Closes without the question (SIGINT, SIGTERM); running activities are still released.
    void QuitWithoutQuestion();
    // The records tab brought up with a flight log (and a second one to compare, when given);
    // a file that fails is reported by the tab, and the window carries on.
    void OpenLogFiles(const QString& log, const QString& compare);
    // The historic-records page; closing asks it whether unsaved records may go.
    CDialogTrack* TrackPage() const;
    // Where the language and the geometry are kept (not owned; set before OnInitDialog, it must
    // outlive the window). Without it nothing is kept.
    void SetAppSettings(CAppSettings* settings) { m_appSettings = settings; }
    // The link choice in use, as --link takes it (set before OnInitDialog when the options came
    // from one; otherwise it is read from the options).
    void SetLinkChoice(const std::string& choice) { m_linkChoice = choice; }
    const std::string& LinkChoice() const { return m_linkChoice; }
    // Reconnects over another link at once: what runs on the controller is released as when
    // quitting, the bus and the ECU client start afresh with the new options, and the choice is
    // kept in the app settings. False, changing nothing, for a text that is no choice and while
    // a firmware upgrade runs (why says so), and when records in no file would go and the user
    // cancels the question about them (why stays empty).
    bool SwitchLink(const std::string& choice, QString* why = nullptr);
    CMainMenuBar* MenuBar() const { return m_menuBar; }
    // Draws the window in another palette at once: the widgets' Qt palette and every
    // owner-drawn picture; the choice is kept in the app settings.
    void SwitchPalette(CPalette::EChoice choice);
    // Fits the shown window into the screen it is on: smaller than its laid-out size when the
    // screen's room is short (then the status panel folds, as the compact toggle does, so the
    // pages keep their height), and moved so that its frame lies inside the screen.
    void FitToScreen();
    static constexpr int kSmallestWidth = 640;
    static constexpr int kSmallestHeight = 400;
    // Where the status panel begins: under the menu bar.
    int ContentTop() const;
    // The status line: link in use and controller version, or why no link is up.
    void RefreshStatusLine();
    QString StatusLineText() const;
    // The engine parameter and engine start dialogs register their windows here while open, so
    // that losing the controller closes them.
    void SetSettingsDialog(QDialog* dialog) { m_settingsDlg = dialog; }
    void SetStartupDialog(QDialog* dialog) { m_startupDlg = dialog; }

    // Refresh operations (user-interface thread).
    void RefreshMainStatus();
    void OnWholePass();
    void RefreshUnitStatus();
    void RefreshPumpStatus();
    void RefreshGeneratorStatus();
    void RefreshAll();
    void RefreshPendingStatus(); // RefreshAll when a status block waits to be shown

    // The RC-learning menu's items for the current learning state (menu owned by the caller).
    void FillRcLearnMenu(QMenu* menu);
    // Double-click at a position of the window background, in the status panel's coordinates.
    void OnBackgroundDoubleClick(const QPoint& pos);

    // After a successful access-code check: the engineering tab appears (once per run).
    // False when it is already there.
    bool UnlockEngineering();
    // The access-code check of the unlock: unlocks when the entered code matches.
    bool TryUnlock(const QString& entered);
    // Ends every page's running bench test or pump drive (controller lost, quitting).
    void StopPageActivities();

    // The main sink registered with the bus (context = this window).
    static int MainSink(int code, int value, void* context);

  signals:
    // For the dialogs opened from this window, on the user-interface thread.
    void StatusRefreshed();                 // after every status refresh and connection reset
    void ParametersRead();                  // after the parameter refresh
    void LanguageSwitched();                // after the captions changed language
    void PaletteSwitched();                 // after the pictures were drawn in another palette
    void UpgradeEvent(int code, int value); // bus events 3, 4 and 5

  public slots:
    void OnLanguageSwitch();
    void RefreshLinkCaption();
    void OnCompactToggle();
    void OnRcLearnMenu();
    void OnMenuCommand(int commandId);
    void OnSetParam();
    void OnTestEngine();
    void OnStartEngine();
    void OnEcuTest();
    void OnTcuTest();
    void OnUpgrade();
    void OnCalibrate();
    void OnEngineering();
    void OnSimulator();
    void OnTabChanged(int position);

  public:
    // The operator dialogs (null until first opened).
    CDialogSettingS* SettingsDialog() const { return m_settings; }
    CDialogTest* TestDialog() const { return m_test; }
    CDialogStartup* StartupDialog() const { return m_startup; }
    CDialogTestECU* EcuTestDialog() const { return m_ecuTest; }
    CDialogTestTCU* TcuTestDialog() const { return m_tcuTest; }
    CDialogUpdateFw* UpgradeDialog() const { return m_upgradeDlg; }
    CDialogSimulate* SimulatorPage() const;

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;

  private:
    // Where the access code is kept: the app settings (--settings), else the user settings.
    QSettings& AccessStore();
    void BuildLayout();
    void CreatePages();
    void PlaceTopLevel();
    void OnBusEvent(int code, int value);
    void OnConnection();
    void OnParameters();
    void ResetStatusFields();
    // The state page's form while no controller answers.
    void ShowNoController();
    void SetField(int id, const QString& text);
    void ClearFields(std::initializer_list<int> ids);
    void SetCheck(int id, bool on);
    int ParameterInt(int id) const;
    QString ParameterText(int id) const;
    void InstallBackgroundFilters();
    // True when the window may close: nothing runs and nothing unsaved is left, or the user
    // agreed to stop what runs and saved or discarded the records.
    bool ConfirmClose();
    void ShowServiceButtons();
    // The tooltips of the status fields, the records tab's channels and the pump tab's ramps.
    void ApplyTips();
    // What runs on the controller released and the operator dialogs gone, as before the bus stops.
    void EndSession();

    SDeviceBaseOptions m_busOptions;
    std::string m_linkChoice;
    CMainMenuBar* m_menuBar = nullptr;
    std::unique_ptr<CDeviceBase> m_bus;
    std::unique_ptr<CDeviceECU> m_ecu;
    std::atomic<bool> m_sinkOpen{false};
    bool m_initialised = false;
    bool m_compact = false;
    bool m_shutDown = false;
    uint64_t m_sampledPass = 0; // the whole status pass the charts last sampled
    // A status block came in and its pass has not ended: the fields show it at the pass's end,
    // with the pass's chart sample, in one paint.
    bool m_statusPending = false;
    bool m_closeAgreed = false;
    int m_startLanguage;
    ControlText m_mainTexts[kMainTextCount];

    // Every control id resolved once, for the refreshes.
    mutable CControlTable m_controls{this};
    QWidget* m_panel = nullptr;
    QTabWidget* m_tab = nullptr;
    QPushButton* m_compactButton = nullptr;
    QComboBox* m_tempCombo = nullptr;
    CColorFlag* m_linkFlag = nullptr;
    CColorFlag* m_deviceFlag = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusLine = nullptr;
    QTimer* m_statusTimer = nullptr;
    QString m_versionText;
    CCloseGuard m_closeGuard;
    Question m_closeQuestion;
    CAppSettings* m_appSettings = nullptr;
    std::unique_ptr<QSettings> m_userSettings; // the access code's store without app settings
    QRect m_clientRect;
    QSize m_minimumSize;

    CDialogCurrentState* m_statePage = nullptr;
    CDialogPage* m_pages[6] = {};
    // Dialogs opened from the buttons, while their windows exist.
    QPointer<QDialog> m_settingsDlg;
    QPointer<QDialog> m_startupDlg;
    // The operator dialogs, created on first use; children of this window, deleted by
    // Shutdown while the ECU client still runs.
    CDialogSettingS* m_settings = nullptr;
    CDialogTest* m_test = nullptr;
    CDialogStartup* m_startup = nullptr;
    CDialogTestECU* m_ecuTest = nullptr;
    CDialogTestTCU* m_tcuTest = nullptr;
    // Lives for the whole run: the image path and the success count survive closing it.
    CDialogUpdateFw* m_upgradeDlg = nullptr;
    bool m_service = false;
};
