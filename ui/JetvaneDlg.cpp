// The main window's wiring in one file: it owns the bus, the ECU client, the pages and the
// dialogs, and every event, button and close path goes through the same members; its layout, link
// switching and screen fit live in JetvaneDlgLayout.cpp, JetvaneDlgLink.cpp and JetvaneDlgScreen.cpp.
#include "ui/JetvaneDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <string>

#include "bus/MDevice.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStateText.h"
#include "ecu/ECUStatus.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "ui/AccessCode.h"
#include "ui/AppSettings.h"
#include "ui/ConnectionMenu.h"
#include "ui/ControlId.h"
#include "ui/MainMenuBar.h"
#include "ui/StatusLine.h"
#include "ui/UiText.h"
#include "ui/controls/ColorFlag.h"
#include "ui/dialogs/DialogPassword.h"
#include "ui/dialogs/DialogSettingS.h"
#include "ui/dialogs/DialogStartup.h"
#include "ui/dialogs/DialogTest.h"
#include "ui/dialogs/DialogTestECU.h"
#include "ui/dialogs/DialogTestTCU.h"
#include "ui/dialogs/DialogUpdateFw.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/DialogEpst.h"
#include "ui/pages/DialogPump.h"
#include "ui/pages/DialogRpmTemp.h"
#include "ui/pages/DialogSimulate.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/RecordPanel.h"

namespace {
// The main window's control-text table; entry 0 is the compact toggle (text 46 or 47).
constexpr ControlText kMainTexts[CJetvaneDlg::kMainTextCount] = {
    {1067, 46},  {1021, 48},  {1042, 49},  {1028, 50},  {1071, 51},  {1150, 63},  {1141, 64},  {1178, 65},
    {1142, 66},  {1143, 67},  {1144, 68},  {1145, 69},  {1146, 70},  {1147, 71},  {1148, 72},  {1151, 73},
    {1149, 74},  {1152, 75},  {1153, 76},  {1154, 77},  {1155, 78},  {1156, 79},  {1157, 80},  {1158, 81},
    {1159, 82},  {1160, 83},  {1161, 84},  {1172, 85},  {1163, 87},  {1164, 88},  {1165, 89},  {1166, 94},
    {1167, 95},  {1168, 96},  {1169, 97},  {1170, 98},  {1171, 99},  {1180, 108}, {1179, 95},  {1181, 96},
    {1182, 97},  {1173, 109}, {1174, 110}, {1176, 111}, {1177, 112}, {1187, 113}, {1194, 114}, {1184, kTextFuelGroup},
    {1183, 115}, {1185, 116}, {1186, 117},
};

// Reference temperatures of the calibration, shown with the degree sign of the language table.
constexpr int kReferenceTemps[] = {0, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
// Counts from zero, so 8 selects 24 in the list above; a change to the list has to keep this in
// step.
constexpr int kDefaultReferenceIndex = 8;
// The status line also follows what the links report between events (a reason why none is up).
constexpr int kStatusLineRefreshMs = 1000;
// Engine control frames above this many are sent without end: the PC holds control.
constexpr int kControlFramesEndless = 10;

constexpr const char* kWindowTitle = "Jetvane V1.2.10 (User)";
QColor Colour(CPalette::ERole role) {
    return CPalette::Current().Role(role);
}

// The link light's caption: its control and the text naming the dongle.
constexpr int IdcLinkCaption = 1147, kTextLinkCaptionDongle = 71;

// Tab positions: caption text ids and the dialog ids of their pages.
constexpr int kTabTextIds[5] = {57, 59, 58, 60, 61};
constexpr int kPageDialogIds[6] = {137, 138, 140, 141, 151, 142};
// m_pages is indexed by fixed positions rather than by tab. The pages at 4 and 5 may have no tab
// at all.
constexpr int kPageCount = 6;

// Output channels of the commands sent from this window.
constexpr uint8_t kChannelLearnStart = 2, kChannelLearnStop = 3, kChannelLearnMin = 4, kChannelLearnIdle = 5,
                  kChannelLearnMax = 6, kChannelSimulatorOn = 0x80, kChannelSimulatorOff = 0x81;

// Page placement inside the tab control's client area.
constexpr int kPageLeft = 1, kPageTop = 21, kPageRight = 3, kPageBottom = 2;

// The window icon: a turbine disc drawn at start (no image files to ship).
QIcon MakeWindowIcon() {
    // A QPixmap needs the application object, so the icon is drawn when a window is built and not
    // as a static value.
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(53, 73, 146));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 60, 60);
    p.setPen(QPen(QColor(233, 126, 54), 5));
    // Six spokes stand 60 degrees apart, i * pi / 3, and end 24 from the centre, inside the disc
    // of radius 30.
    for (int i = 0; i < 6; ++i) {
        const double a = i * 3.14159265 / 3;
        p.drawLine(QPointF(32, 32), QPointF(32 + 24 * std::cos(a), 32 + 24 * std::sin(a)));
    }
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(32, 32), 7, 7);
    return QIcon(pm);
}

// The overload decides what type reaches the format string, and nothing checks the two against
// each other: "%d" needs the int one, "%0.1f" the double one.
QString Fmt(const char* format, int v) {
    return QString::asprintf(format, v);
}
QString Fmt(const char* format, double v) {
    return QString::asprintf(format, v);
}
QString TextOf(int textId) {
    return CUiText::Get(textId);
}
// QTabWidget reads an ampersand in a caption as a shortcut mark, so the table text is escaped
// first.
QString TabTextOf(int textId) {
    return CLangControls::EscapeMnemonic(CUiText::Get(textId));
}
} // namespace

CJetvaneDlg::CJetvaneDlg(const SDeviceBaseOptions& busOptions, int language, QWidget* parent)
    : QDialog(parent), m_busOptions(busOptions), m_bus(std::make_unique<CDeviceBase>(busOptions)),
      m_ecu(std::make_unique<CDeviceECU>()), m_startLanguage(language) {
    for (int i = 0; i < kMainTextCount; ++i)
        m_mainTexts[i] = kMainTexts[i];
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowIcon(MakeWindowIcon());
    BuildLayout();
    // The pages keep their room: the menu bar comes on top of it.
    resize(kInitialWidth, kInitialHeight + m_menuBar->sizeHint().height());
    PlaceTopLevel();
}

CJetvaneDlg::~CJetvaneDlg() {
    Shutdown();
}

void CJetvaneDlg::Shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_statusTimer)
        m_statusTimer->stop();
    if (m_statePage)
        m_statePage->Recording()->Stop(); // its rows are on disk already; this syncs and closes
    if (m_appSettings && m_initialised) {
        m_appSettings->SetGeometry(saveGeometry());
        m_appSettings->Sync();
    }
    EndSession();
    // No timer of the window or its pages reaches the client once the bus is gone.
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    // The ECU client's loops first (they use the bus), then the bus and its links.
    m_ecu->Stop();
    m_bus.reset();
}

void CJetvaneDlg::EndSession() {
    m_closeGuard.ReleaseAll();
    // Quitting releases engine control exactly as closing the start dialog does, and waits
    // (bounded) for the neutral frames while the ECU client still runs.
    constexpr int kReleaseWaitMs = 1500;
    if (m_startup) {
        m_startup->ReleaseControl();
        m_startup->WaitReleaseSent(kReleaseWaitMs);
    }
    // A batch sequence, bench test or pump drive ends with its stop command while the link still
    // carries it.
    if (m_ecuTest)
        m_ecuTest->Stop();
    if (m_tcuTest)
        m_tcuTest->Stop();
    StopPageActivities();
    m_sinkOpen = false;
    // The dialogs hold the ECU client: they go before it stops.
    delete m_startup;
    delete m_test;
    delete m_settings;
    delete m_ecuTest;
    delete m_tcuTest;
    m_ecuTest = nullptr;
    m_tcuTest = nullptr;
    if (m_upgradeDlg)
        m_upgradeDlg->SetDevice(nullptr); // the bus goes below
    m_startup = nullptr;
    m_test = nullptr;
    m_settings = nullptr;
}

QWidget* CJetvaneDlg::Control(int id) const {
    return m_controls.Find(id);
}

bool CJetvaneDlg::HasPageActivity() const {
    for (const CDialogPage* page : m_pages)
        if (page && page->HasRunningActivity())
            return true;
    return false;
}

void CJetvaneDlg::OpenLogFiles(const QString& log, const QString& compare) {
    auto* records = static_cast<CDialogTrack*>(m_pages[1]);
    if (!records)
        return;
    m_tab->setCurrentWidget(records);
    if (records->LoadLogFile(log) && !compare.isEmpty())
        records->CompareLogFile(compare);
}

// The position is an index into m_pages, which can differ from the tab index; out of range gives
// null.
CDialogPage* CJetvaneDlg::Page(int position) const {
    return position >= 0 && position < kPageCount ? m_pages[position] : nullptr;
}

bool CJetvaneDlg::OnInitDialog() {
    if (m_initialised)
        return true;
    // Language: the system locale unless the caller chose one.
    const int language =
        m_startLanguage >= 0 ? m_startLanguage : CLangText::LanguageForLocale(CLangText::SystemLocaleName());
    CUiText::SetLanguage(language == CLangText::kEnglish ? CLangText::kEnglish : CLangText::kChinese);
    if (CUiText::Language() == CLangText::kEnglish)
        CLangControls::SetCaption(Control(IdcLanguage), QString::fromUtf8("中文"));
    CLangControls::ApplyControlTexts(this, m_mainTexts, kMainTextCount);
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    m_clientRect = rect();
    m_minimumSize = size();

    m_ecu->AttachBus(m_bus.get());
    m_ecu->SetLogDownloadEnabled(true);
    m_sinkOpen = true;
    m_bus->SetMainSink(&CJetvaneDlg::MainSink, this);
    m_bus->Start();
    m_upgradeDlg = new CDialogUpdateFw(this);
    m_upgradeDlg->SetDevice(m_bus.get());
    m_upgradeDlg->SetEcu(m_ecu.get());
    connect(this, &CJetvaneDlg::UpgradeEvent, m_upgradeDlg, &CDialogUpdateFw::OnUpgradeEvent);

    for (int t : kReferenceTemps)
        m_tempCombo->addItem(QString::number(t) + TextOf(kTextDegreeCelsius), t);
    m_tempCombo->setCurrentIndex(kDefaultReferenceIndex);
    for (int id : {IdcUpgrade, IdcTempCombo, IdcCalibrate, IdcEcuTest, IdcTcuTest})
        Control(id)->hide();
    ShowServiceButtons();
    for (int id : {IdcTestEngine, IdcStartEngine, IdcSetParam, IdcLearn})
        Control(id)->setEnabled(false);

    CreatePages();
    m_tab->setCurrentIndex(0);
    OnTabChanged(0);
    RefreshAll();

    // Commands.
    auto wire = [this](int id, void (CJetvaneDlg::*slot)()) {
        if (auto* b = qobject_cast<QAbstractButton*>(Control(id)))
            connect(b, &QAbstractButton::clicked, this, slot);
    };
    wire(IdcSetParam, &CJetvaneDlg::OnSetParam);
    wire(IdcLearn, &CJetvaneDlg::OnRcLearnMenu);
    wire(IdcTestEngine, &CJetvaneDlg::OnTestEngine);
    wire(IdcStartEngine, &CJetvaneDlg::OnStartEngine);
    wire(IdcEcuTest, &CJetvaneDlg::OnEcuTest);
    wire(IdcTcuTest, &CJetvaneDlg::OnTcuTest);
    wire(IdcUpgrade, &CJetvaneDlg::OnUpgrade);
    wire(IdcCalibrate, &CJetvaneDlg::OnCalibrate);
    wire(IdcLanguage, &CJetvaneDlg::OnLanguageSwitch);
    wire(IdcEngineering, &CJetvaneDlg::OnEngineering);
    wire(IdcCompact, &CJetvaneDlg::OnCompactToggle);
    wire(IdcSimulator, &CJetvaneDlg::OnSimulator);
    connect(m_tab, &QTabWidget::currentChanged, this, &CJetvaneDlg::OnTabChanged);
    InstallBackgroundFilters();
    // Quitting is Ctrl+Q (the File menu) or the close box; both ask like any close.
    if (m_linkChoice.empty())
        m_linkChoice = CConnectionMenu::ChoiceOf(m_busOptions);
    m_menuBar->Attach(this);

    setMinimumSize(m_minimumSize);
    if (m_appSettings && !m_appSettings->Geometry().isEmpty())
        restoreGeometry(m_appSettings->Geometry());

    // The PC holds engine control while its frames go out without end and say more than
    // "let go"; releasing sends the ten neutral frames.
    m_closeGuard.Register(
        this, kTextActivityEngineControl,
        [this] {
            const SECUControl c = m_ecu->GetControl();
            return c.control_repeat > kControlFramesEndless &&
                   (c.control_command != 0 || c.control_value != 0);
        },
        [this] {
            if (m_startup)
                m_startup->ReleaseControl();
            else
                m_ecu->DisableControl();
        });
    // A bench test or a pump drive of a page, and a batch sequence of the service dialogs.
    const struct {
        int position;
        int nameTextId;
    } pageActivities[] = {{4, kTextActivityBenchTest}, {3, kTextActivityPumpDrive}};
    for (const auto& a : pageActivities) {
        CDialogPage* page = m_pages[a.position];
        m_closeGuard.Register(
            page, a.nameTextId, [page] { return page->HasRunningActivity(); },
            [page] { page->StopActivity(); });
    }
    m_closeGuard.Register(
        this, kTextActivityBatchTest,
        [this] { return (m_ecuTest && m_ecuTest->IsRunning()) || (m_tcuTest && m_tcuTest->IsRunning()); },
        [this] {
            if (m_ecuTest)
                m_ecuTest->Stop();
            if (m_tcuTest)
                m_tcuTest->Stop();
        });
    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &CJetvaneDlg::RefreshStatusLine);
    m_statusTimer->start(kStatusLineRefreshMs);
    RefreshStatusLine();
    // Controls made before the language was chosen take their captions in it.
    CLangControls::Retranslate(this);
    RefreshLinkCaption();
    ApplyTips();
    m_initialised = true;
    return true;
}

void CJetvaneDlg::CreatePages() {
    // Creation order: state, historic records, RPM-vs-data, pump, simulator, engineering.
    m_statePage = new CDialogCurrentState(m_tab);
    m_pages[0] = m_statePage;
    m_pages[1] = new CDialogTrack(m_tab);
    m_pages[2] = new CDialogRpmTemp(m_tab);
    m_pages[3] = new CDialogPump(m_tab);
    m_pages[5] = new CDialogSimulate(m_tab);
    m_pages[4] = new CDialogEpst(m_tab);
    // The chart's legend is in the current language.
    connect(this, &CJetvaneDlg::LanguageSwitched, m_pages[2], [this] { m_pages[2]->Recaption(); });
    connect(m_statePage->Recording(), &CRecordPanel::StartRequested, this,
            [this] { m_statePage->Recording()->Start(m_ecu->GetParams().paged != 0); });
    for (CDialogPage* page : m_pages) {
        page->SetECU(m_ecu.get());
        page->hide();
    }
    // Tab items: 57 at 0, 58 appended, 59 inserted before it, 60 at 3.
    m_tab->addTab(m_pages[0], TabTextOf(57));
    m_tab->addTab(m_pages[2], TabTextOf(58));
    m_tab->insertTab(1, m_pages[1], TabTextOf(59));
    m_tab->addTab(m_pages[3], TabTextOf(60));
    // Service mode gives the simulator page the last tab; the engineering tab goes before it.
    if (m_service)
        m_tab->addTab(m_pages[5], CDialogSimulate::TabCaption());
    // The simulator and engineering pages live hidden in the tab control until they get a tab.
    if (!m_service)
        m_pages[5]->setParent(m_tab);
    m_pages[4]->setParent(m_tab);
    m_pages[5]->hide();
    m_pages[4]->hide();
}

// The tab index serves only as a range check, since tab and page numbers can differ: in service
// mode before the unlock, tab 4 shows page 5. The page on show is therefore asked from the tab
// control.
void CJetvaneDlg::OnTabChanged(int position) {
    if (position < 0 || position >= kPageCount || !m_tab)
        return;
    // QTabWidget shows the page of a tab item; pages without an item stay hidden.
    for (int i = 0; i < kPageCount; ++i)
        if (m_pages[i] && m_tab->indexOf(m_pages[i]) < 0)
            m_pages[i]->hide();
    // A page that drives an output stops when it is left.
    for (CDialogPage* page : m_pages)
        if (page && page != m_tab->currentWidget() && page->EndsActivityWhenLeft())
            page->StopActivity();
}

// --- Events from the bus and the ECU client ------------------------------------------------

int CJetvaneDlg::MainSink(int code, int value, void* context) {
    auto* dlg = static_cast<CJetvaneDlg*>(context);
    if (!dlg || !dlg->m_sinkOpen.load())
        return 0;
    // An event of every status pass that OnBusEvent has no use for: it would wake the
    // user-interface thread for nothing.
    if (code == CDeviceECU::kEventThrust)
        return 0;
    QCoreApplication::postEvent(dlg, new CBusEventMessage(code, value));
    return 0;
}

bool CJetvaneDlg::event(QEvent* e) {
    if (e->type() == CBusEventMessage::kType) {
        const auto* m = static_cast<CBusEventMessage*>(e);
        OnBusEvent(m->Code(), m->Value());
        // Handled here completely; other event types go on to QDialog.
        return true;
    }
    return QDialog::event(e);
}

void CJetvaneDlg::OnBusEvent(int code, int value) {
    if (m_shutDown || !m_initialised)
        return;
    switch (code) {
    case BusEvent::kLink:
        m_linkFlag->SetColor(Colour(m_bus->IsLinkConnected() ? CPalette::LightOn : CPalette::LightOff));
        RefreshLinkCaption();
        RefreshStatusLine();
        break;
    case BusEvent::kDevice:
        OnConnection();
        if (!m_bus->IsDevicePresent())
            m_statePage->Recording()->ControllerLost();
        break;
    case BusEvent::kUpgradeStart:
    case BusEvent::kUpgradeEnd:
        RefreshStatusLine(); // the device may be in its loader now, or out of it
        emit UpgradeEvent(code, value);
        break;
    case BusEvent::kUpgradeProgress:
        emit UpgradeEvent(code, value);
        break;
    case CDeviceECU::kEventStatus:
        // Shown at the pass's end, which follows within the pass; a second block before it
        // shows the first at once.
        RefreshPendingStatus();
        m_statusPending = true;
        break;
    case CDeviceECU::kEventPassEnd:
        RefreshPendingStatus();
        OnWholePass();
        break;
    case CDeviceECU::kEventPassDone:
        RefreshPendingStatus(); // a pass with an answer lost ends here
        break;
    case CDeviceECU::kEventParameters:
        OnParameters();
        break;
    case CDeviceECU::kEventRecords:
        m_pages[1]->RecordsChanged();
        break;
    case CDeviceECU::kEventDownload:
        m_pages[1]->SetDownloadActive(value != 0);
        break;
    case CDeviceECU::kEventErase:
        m_pages[1]->SetEraseProgress(value);
        break;
    case CDeviceECU::kEventReceiverData:
        m_pages[5]->RefreshTelemetry();
        break;
    case CDeviceECU::kEventDisplayText:
        m_pages[5]->RefreshDisplayText();
        break;
    default: // kEventThrust is not even posted (MainSink)
        break;
    }
}

void CJetvaneDlg::OnConnection() {
    const bool present = m_bus->IsLinkConnected() && m_bus->IsDevicePresent();
    const bool loader = m_bus->LoaderMode();
    if (present) {
        m_deviceFlag->SetColor(Colour(CPalette::LightOn));
        Control(IdcUpgrade)->setEnabled(true);
        const bool ready = m_ecu->IsReady();
        for (int id : {IdcTestEngine, IdcSetParam, IdcLearn})
            Control(id)->setEnabled(ready);
    } else {
        m_deviceFlag->SetColor(Colour(CPalette::LightOff));
        for (int id : {IdcTestEngine, IdcUpgrade, IdcSetParam, IdcLearn})
            Control(id)->setEnabled(false);
        SetField(IdcTraffic, QStringLiteral("0"));
    }
    QString version;
    if (present) {
        CMDevice device(m_bus->DeviceType(), m_bus->HardwareCode());
        const std::array<uint8_t, 3> v = m_bus->VersionBytes();
        device.SetState(loader, v[0], v[1], v[2]);
        version = QString::fromStdWString(device.VersionText());
    }
    if (!present || loader) {
        StopPageActivities();
        ResetStatusFields();
        // No edit may go on against a controller that is gone or in its loader.
        if (m_settingsDlg)
            m_settingsDlg->close();
        if (m_startupDlg)
            m_startupDlg->close();
        m_pages[1]->RecordsChanged();
        m_pages[5]->RefreshTelemetry();
        ShowNoController();
        ClearFields({1025, 1036, 1029});
        Control(IdcStartEngine)->setEnabled(false);
        emit StatusRefreshed();
    }
    SetField(IdcVersion, version);
    m_versionText = version;
    RefreshStatusLine();
}

// The ids repeat those that the refresh methods fill, apart from the traffic field, so a field
// added there belongs here too.
void CJetvaneDlg::ResetStatusFields() {
    ClearFields({1045, 1037, 1039, 1040, 1047, 1026, 1041, 1043, 1046, 1044, 1033, 1032,
                 1055, 1023, 1031, 1030, 1038, 1057, 1069, 1035, 1049, 1050, 1072});
    // No value of a controller that is gone stays on screen.
    ClearFields({1051, 1054, 1056, 1052, 1053, 1058, 1059, 1060, 1061});
    SetCheck(IdcDcdcOutput, false);
    SetCheck(IdcSyncRectifier, false);
}

void CJetvaneDlg::OnParameters() {
    // One copy serves the whole method, so the gauge limits below come from the same parameter
    // read.
    const SECUParams params = m_ecu->GetParams();
    if (m_ecu->IsReady()) {
        SetField(1025, ParameterText(1));
        SetField(1036, ParameterText(2));
        SetField(1029, ParameterText(3));
        // Readiness is not enough for the engine start; the parameters have to allow control as
        // well.
        Control(IdcStartEngine)->setEnabled(params.control_available != 0);
    } else {
        ClearFields({1025, 1036, 1029});
        Control(IdcStartEngine)->setEnabled(false);
    }
    m_pages[4]->ShowPumpParameters();
    CGraphDraw& chart = m_statePage->Chart();
    chart.SetEgtGaugeMax(int(params.value[15]));
    chart.SetRpmGaugeMax(int(params.value[55]));
    // The limit is scaled by 1000 and cut to a whole number: 2.5 becomes 2500.
    chart.SetPumpGaugeMax(int(m_ecu->GetStatus().pump_limit_vol * 1000.0f));
    m_pages[2]->RpmRangeChanged(int(params.value[54]), int(params.value[55]));
    emit ParametersRead();
}

QString CJetvaneDlg::ParameterText(int id) const {
    std::string text;
    // An id the client has no text for gives an empty string, which clears the field.
    if (!m_ecu->GetParameterText(id, &text, nullptr, nullptr))
        return QString();
    return QString::fromStdString(text);
}

// --- Status panel ---------------------------------------------------------------------------

void CJetvaneDlg::SetField(int id, const QString& text) {
    // Writes only a changed text. Setting the same text again would drop the selection and move
    // the cursor of a field the user is copying from. An id that is not a line edit is ignored.
    if (auto* e = qobject_cast<QLineEdit*>(Control(id))) {
        if (e->text() != text)
            e->setText(text);
    }
}

void CJetvaneDlg::ClearFields(std::initializer_list<int> ids) {
    for (int id : ids)
        SetField(id, QString());
}

void CJetvaneDlg::SetCheck(int id, bool on) {
    if (auto* c = qobject_cast<QCheckBox*>(Control(id)))
        c->setChecked(on);
}

void CJetvaneDlg::RefreshPendingStatus() {
    if (!m_statusPending)
        return;
    m_statusPending = false;
    RefreshAll();
}

// Each part takes its own copy of the status, so one arriving between two calls shows in the later
// parts first.
void CJetvaneDlg::RefreshAll() {
    RefreshMainStatus();
    RefreshUnitStatus();
    RefreshPumpStatus();
    RefreshGeneratorStatus();
}

void CJetvaneDlg::RefreshMainStatus() {
    if (m_shutDown)
        return;
    SetField(IdcTraffic, Fmt("%d", m_bus->GetTrafficRate()));
    if (!m_ecu->IsReady()) {
        ClearFields({1044, 1023, 1031, 1030, 1032, 1055, 1033, 1038, 1057, 1069, 1035, 1049, 1050, 1072});
        SetCheck(IdcDcdcOutput, false);
        SetCheck(IdcSyncRectifier, false);
        ClearFields({1059, 1060, 1061, 1051});
        ShowNoController();
        m_pages[2]->AddLiveValues(0, 0, 0, 0);
        emit StatusRefreshed();
        return;
    }
    const SECUStatus s = m_ecu->GetStatus();
    const SECUParams params = m_ecu->GetParams();
    const QString stateLine = TextOf(CECUStateText::StateLineTextId(m_ecu->GetStateTextIndex()));
    SetField(1044, stateLine);
    SetField(1051, s.ecu_temp <= -60 ? QStringLiteral("???") : Fmt("%d", int(s.ecu_temp)));
    SetField(1023, Fmt("%d", int(s.cpu_usage)));
    SetField(1031, Fmt("%0.1f", double(s.engine_vol)));
    SetField(1030, Fmt("%0.1f", double(s.radio_vol)));
    SetField(1032, Fmt("%d", int(s.rc_input1)));
    SetField(1055, Fmt("%d", int(s.rc_input2)));
    SetField(1033, Fmt("%.2f", double(s.current)));
    SetField(1038, Fmt("%.3f", double(uint32_t(s.pressure)) / 1000.0));
    SetField(1057, Fmt("%d", int(s.altitude)));
    SetField(1069, QString::number(s.record_space));
    m_statePage->SetStateLine(stateLine, Colour(CPalette::Text), s.current, s.throttle);
    const int errorIndex = m_ecu->GetErrorIndex();
    m_statePage->SetErrorLine(TextOf(CECUStateText::ErrorTextId(errorIndex)),
                              Colour(errorIndex != 0 ? CPalette::StateAlarm : CPalette::Text));

    SetField(1059, Fmt("%d", int(s.fuel_temp)));
    SetField(1060, Fmt("%0.03f", double(s.fuel_press)));
    SetField(1061, Fmt("%0.03f", double(s.combustion_press)));
    if (QWidget* sim = Control(IdcSimulator)) {
        sim->setEnabled(params.simulator_allowed != 0);
        CLangControls::BindCaption(sim, s.simulator_on ? kTextSimulatorOff : kTextSimulatorOn);
    }
    m_statePage->SetAlternator(s.alternator_on != 0, s.alternator_vol);
    m_statePage->Chart().SetLive(true);
    emit StatusRefreshed();
}

// The charts and the RPM-vs-data tab take one sample per whole status pass, from the copy made
// at its end: a pass with an answer lost adds nothing, so no sample joins two passes.
void CJetvaneDlg::OnWholePass() {
    if (m_shutDown || !m_ecu->IsReady())
        return;
    const CDeviceECU::SPass pass = m_ecu->GetLastPass();
    if (pass.number == 0 || pass.number == m_sampledPass)
        return;
    m_sampledPass = pass.number;
    m_statePage->Recording()->AddPass(pass.status, pass.thrust);
    const SECUStatus& s = pass.status;
    const SECUParams params = m_ecu->GetParams();
    const float thrust = pass.thrust.thrust;
    // Exhaust temperature as the charts show it: with the offset, converted for Fahrenheit units.
    const int offset = params.temp_unit_f ? params.egt_offset * 5 / 9 : params.egt_offset;
    const int16_t egt = int16_t(s.temperature + offset);
    m_pages[2]->AddLiveValues(s.engine_rpm, egt, s.pump_vol, thrust);

    SStatusSample sample;
    sample.state = s.engine_state;
    sample.rpm = s.engine_rpm;
    sample.rpm2 = s.propeller_rpm;
    sample.egt = egt;
    sample.pump_vol = s.pump_vol;
    sample.aux = s.aux_value;
    sample.radio_vol = s.radio_vol;
    sample.engine_vol = s.engine_vol;
    sample.current = s.current;
    sample.thrust = thrust;
    sample.rpm2_present = params.value[57] != 0 ? 1 : 0;
    m_statePage->Chart().AddStatusSample(sample);
}

void CJetvaneDlg::ShowNoController() {
    // The charts stop: no sample while no controller answers, and no live value shows.
    m_statePage->SetStateLine(TextOf(kTextNoController), Colour(CPalette::Text), 0, 0);
    m_statePage->SetErrorLine(QString(), Colour(CPalette::Text));
    m_statePage->SetAlternator(false, 0);
    m_statePage->Chart().SetLive(false);
}

// --- Status line ----------------------------------------------------------------------------

void CJetvaneDlg::RefreshStatusLine() {
    if (m_shutDown || !m_statusLine)
        return;
    const CStatusLine::SState state = CStatusLine::Of(*m_bus, m_busOptions, m_versionText);
    const QString text = CStatusLine::Compose(state);
    if (m_statusLine->text() != text)
        m_statusLine->setText(text);
    // A controller's line changes only with the bus events that refresh it; the links' reasons
    // while none is up change without one, and the timer looks for them.
    if (m_statusTimer) {
        if (state.linkUp && state.devicePresent && !state.loaderMode)
            m_statusTimer->stop();
        else if (!m_statusTimer->isActive())
            m_statusTimer->start(kStatusLineRefreshMs);
    }
}

QString CJetvaneDlg::StatusLineText() const {
    return m_statusLine ? m_statusLine->text() : QString();
}

void CJetvaneDlg::RefreshUnitStatus() {
    if (m_shutDown)
        return;
    if (!m_ecu->IsReady()) {
        ClearFields({1045, 1037, 1039, 1040, 1052, 1053, 1058, 1054, 1056});
        return;
    }
    const SECUStatus s = m_ecu->GetStatus();
    SetField(1045, QString::fromStdString(CECUStateText::TcuVersionLine(s)));
    const int starterText = CECUStateText::StarterTextId(s);
    if (starterText >= 0)
        SetField(1037, TextOf(starterText));
    if (CECUStateText::StarterValuesShown(s)) {
        SetField(1039, QString::number(s.starter_rpm));
        SetField(1040, Fmt("%d", int(s.starter_temp)));
    } else {
        ClearFields({1039, 1040});
    }
    if (s.tcu_present) {
        // The controller counts in 10 mV steps; shown in volts, as every other voltage.
        SetField(1054, QString::asprintf("%d.%02d", s.tcu_vol / 100, s.tcu_vol % 100));
        SetField(1056, Fmt("%d", int(s.tcu_temp)));
    } else {
        ClearFields({1054, 1056});
    }
    const int ignitionText = CECUStateText::IgnitionPumpTextId(s);
    if (ignitionText >= 0)
        SetField(1052, TextOf(ignitionText));
    if (CECUStateText::IgnitionPumpValuesShown(s)) {
        SetField(1053, QString::number(s.ignition_pump_rpm));
        SetField(1058, Fmt("%d", int(s.ignition_pump_temp)));
    } else {
        ClearFields({1053, 1058});
    }
}

void CJetvaneDlg::RefreshPumpStatus() {
    if (m_shutDown)
        return;
    if (!m_ecu->IsReady()) {
        ClearFields({1047, 1026, 1041, 1043, 1046});
        return;
    }
    const SECUStatus s = m_ecu->GetStatus();
    const int ecuPump = CECUStateText::EcuPumpTextId(s);
    if (ecuPump >= 0)
        SetField(1047, TextOf(ecuPump));
    const int tcuPump = CECUStateText::TcuPumpTextId(s);
    if (tcuPump >= 0)
        SetField(1026, TextOf(tcuPump));
    // Without a brushless pump the method ends here, so the pump page gets no sample either.
    if (!CECUStateText::HasBrushlessPump(s)) {
        ClearFields({1041, 1043, 1046});
        return;
    }
    const int pumpState = CECUStateText::PumpStateTextId(s);
    if (pumpState >= 0)
        SetField(1041, TextOf(pumpState));
    SetField(1043, QString::number(s.pump_rpm));
    SetField(1046, Fmt("%d", int(s.pump_temp)));
    m_pages[3]->AddPumpSample(s.pump_st, s.pump_rpm, s.pump_vol);
}

// Clears its own fields when the client is not ready, although RefreshMainStatus clears the same
// ones, so it can be called alone.
void CJetvaneDlg::RefreshGeneratorStatus() {
    if (m_shutDown)
        return;
    if (!m_ecu->IsReady()) {
        ClearFields({1035, 1049, 1050, 1072});
        SetCheck(IdcDcdcOutput, false);
        SetCheck(IdcSyncRectifier, false);
        return;
    }
    const SECUStatus s = m_ecu->GetStatus();
    SetField(1035, Fmt("%0.1f", double(s.ac_vol)));
    SetField(1049, Fmt("%0.1f", double(s.dcdc_vol)));
    SetField(1050, Fmt("%0.1f", double(s.dcdc_current)));
    SetField(1072, Fmt("%d", int(s.dcdc_temp)));
    SetCheck(IdcDcdcOutput, s.dcdc_output_on != 0);
    SetCheck(IdcSyncRectifier, s.sync_rectifier != 0);
}

// --- Commands -------------------------------------------------------------------------------

void CJetvaneDlg::OnSetParam() {
    // The values arrive while exec below runs its own event loop; the parameter event then reaches
    // the dialog through ParametersRead.
    m_ecu->RequestParameterRead();
    // Created on first use and kept, so its signals are connected just once.
    if (!m_settings) {
        m_settings = new CDialogSettingS(m_ecu.get(), this);
        connect(this, &CJetvaneDlg::ParametersRead, m_settings, &CDialogSettingS::OnParametersRead);
        connect(this, &CJetvaneDlg::LanguageSwitched, m_settings, &CDialogSettingS::Recaption);
    }
    SetSettingsDialog(m_settings);
    m_settings->exec();
}

void CJetvaneDlg::OnTestEngine() {
    if (!m_test) {
        m_test = new CDialogTest(m_ecu.get(), this);
        // The dialog outlives its closing, so it has to follow a language switch made in the
        // meantime.
        connect(this, &CJetvaneDlg::LanguageSwitched, m_test, &CDialogTest::Recaption);
    }
    m_test->Open();
}

void CJetvaneDlg::OnStartEngine() {
    if (!m_startup) {
        m_startup = new CDialogStartup(m_ecu.get(), this);
        connect(this, &CJetvaneDlg::LanguageSwitched, m_startup, &CDialogStartup::Recaption);
    }
    SetStartupDialog(m_startup);
    m_startup->Open();
}
void CJetvaneDlg::OnEcuTest() {
    if (!m_ecuTest) {
        m_ecuTest = new CDialogTestECU(m_ecu.get(), this);
        // The test advances with each refreshed status, and also when the refresh finds no ready
        // client.
        connect(this, &CJetvaneDlg::StatusRefreshed, m_ecuTest, &CDialogTestECU::Evaluate);
    }
    m_ecuTest->Open();
}

void CJetvaneDlg::OnTcuTest() {
    if (!m_tcuTest)
        m_tcuTest = new CDialogTestTCU(m_ecu.get(), this);
    m_tcuTest->Open();
}

void CJetvaneDlg::OnUpgrade() {
    m_upgradeDlg->exec();
}

CDialogSimulate* CJetvaneDlg::SimulatorPage() const {
    return qobject_cast<CDialogSimulate*>(m_pages[5]);
}

// Only shows, so both callers hide the service buttons first.
void CJetvaneDlg::ShowServiceButtons() {
    if (m_service)
        for (int id : {IdcUpgrade, IdcEcuTest, IdcTcuTest})
            Control(id)->show();
}

void CJetvaneDlg::OnEngineering() {
    if (m_tab->indexOf(m_pages[4]) >= 0)
        return;
    const CAccessCode code(AccessStore());
    CDialogPassword dialog(code.IsSet(), this);
    if (dialog.exec() == QDialog::Accepted)
        TryUnlock(dialog.EnteredCode());
}

bool CJetvaneDlg::TryUnlock(const QString& entered) {
    // A wrong code changes nothing and says nothing.
    return CAccessCode(AccessStore()).Matches(entered) && UnlockEngineering();
}

QSettings& CJetvaneDlg::AccessStore() {
    if (m_appSettings)
        return m_appSettings->Store();
    if (!m_userSettings)
        m_userSettings = std::make_unique<QSettings>();
    return *m_userSettings;
}

void CJetvaneDlg::StopPageActivities() {
    for (CDialogPage* page : m_pages)
        if (page)
            page->StopActivity();
}

bool CJetvaneDlg::UnlockEngineering() {
    if (m_tab->indexOf(m_pages[4]) >= 0)
        return false;
    Control(IdcEngineering)->hide();
    m_tab->insertTab(4, m_pages[4], TabTextOf(kTabTextIds[4]));
    for (int i : {0, 1, 2, 3, 5})
        m_pages[i]->update();
    m_tab->update();
    m_pages[3]->ShowPumpControls();
    return true;
}

void CJetvaneDlg::OnCalibrate() {
    // Nothing is sent, and nothing said, while the controller is offline.
    if (!m_ecu->IsOnline())
        return;
    // With a format that is not paged, a start command goes ahead of the reference temperature.
    if (!m_ecu->IsPagedFormat())
        m_ecu->StartCalibration();
    const int index = m_tempCombo->currentIndex();
    // The combo box gives -1 when nothing is selected. The default index 8 sends 24.
    if (index >= 0 && index < int(std::size(kReferenceTemps)))
        m_ecu->CalibrateTemperature(kReferenceTemps[index]);
}

void CJetvaneDlg::OnSimulator() {
    // The last status decides the direction, so a second click before the controller reports the
    // change sends the same command again.
    m_ecu->SendOutputCommand(m_ecu->GetStatus().simulator_on ? kChannelSimulatorOff : kChannelSimulatorOn, 0);
}

void CJetvaneDlg::FillRcLearnMenu(QMenu* menu) {
    menu->clear();
    // A throttle lock other than 0 counts as learning in progress; it selects the first item's
    // text and enables the rest.
    const bool learning = m_ecu->GetStatus().throttle_lock != 0;
    struct SItem {
        int textId;
        int command;
    };
    const SItem items[4] = {
        {learning ? 53 : 52, IdmStartStopLearn},
        {56, IdmLearnMax},
        {55, IdmLearnIdle},
        {54, IdmLearnMin},
    };
    for (int i = 0; i < 4; ++i) {
        QAction* a = menu->addAction(TextOf(items[i].textId));
        a->setData(items[i].command);
        a->setEnabled(i == 0 || learning);
        // Copied into the lambda by value, because the items array ends with this method while the
        // menu lives on.
        const int command = items[i].command;
        connect(a, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
    }
}

void CJetvaneDlg::OnRcLearnMenu() {
    // Built anew for each click, so texts and enabled items follow the current status and
    // language. exec blocks until the menu closes, so it can live on the stack.
    QMenu menu(this);
    FillRcLearnMenu(&menu);
    menu.exec(QCursor::pos());
}

void CJetvaneDlg::OnMenuCommand(int commandId) {
    switch (commandId) {
    case IdmStartStopLearn:
        // The status is read again here, as it may have changed while the menu was open.
        m_ecu->SendOutputCommand(m_ecu->GetStatus().throttle_lock ? kChannelLearnStop : kChannelLearnStart,
                                 0);
        break;
    case IdmLearnMax:
        m_ecu->SendOutputCommand(kChannelLearnMax, 0);
        break;
    case IdmLearnIdle:
        m_ecu->SendOutputCommand(kChannelLearnIdle, 0);
        break;
    case IdmLearnMin:
        m_ecu->SendOutputCommand(kChannelLearnMin, 0);
        break;
    default:
        break;
    }
}

void CJetvaneDlg::RefreshLinkCaption() {
    // The light's caption names the link in use, so a green light over TCP does not read "USB".
    int textId = kTextLinkCaptionDongle;
    if (m_bus->LinkKind() == CDeviceBase::kLinkUart)
        textId = kTextLinkLightSerial;
    else if (m_bus->LinkKind() == CDeviceBase::kLinkSocket)
        textId = kTextLinkLightTcp;
    for (ControlText& entry : m_mainTexts)
        if (entry.controlId == IdcLinkCaption)
            entry.textId = textId;
    CLangControls::SetControlText(this, IdcLinkCaption, textId);
}

void CJetvaneDlg::OnLanguageSwitch() {
    if (CUiText::Language() == CLangText::kEnglish) {
        CUiText::SetLanguage(CLangText::kChinese);
        CLangControls::SetCaption(Control(IdcLanguage), QStringLiteral("English"));
    } else {
        CUiText::SetLanguage(CLangText::kEnglish);
        CLangControls::SetCaption(Control(IdcLanguage), QString::fromUtf8("中文"));
    }
    for (int i = 0; i < 5 && i < m_tab->count(); ++i)
        m_tab->setTabText(i, TabTextOf(kTabTextIds[i]));
    if (const int simulator = m_tab->indexOf(m_pages[5]); simulator >= 0)
        m_tab->setTabText(simulator, CDialogSimulate::TabCaption());
    m_pages[1]->Recaption();
    m_statePage->Recording()->Recaption();
    emit LanguageSwitched();
    CLangControls::Retranslate(this);
    CLangControls::ApplyControlTexts(this, m_mainTexts, kMainTextCount);
    // Fields that show a state in words take the new language at once.
    RefreshAll();
    RefreshStatusLine();
    ApplyTips();
    if (m_appSettings)
        m_appSettings->SetLanguage(CUiText::Language());
    m_compactButton->raise();
}

void CJetvaneDlg::OnCompactToggle() {
    const int buttonHeight = m_compactButton->height();
    const QRect tab = m_tab->geometry();
    if (!m_compact) {
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && child != m_menuBar && child->geometry().top() < ContentTop() + kFoldLineY)
                child->hide();
        m_tab->setGeometry(QRect(QPoint(tab.left(), ContentTop() + kTabTopFolded), tab.bottomRight()));
        m_compactButton->move(m_compactButton->x(), ContentTop() + kTabTopFolded);
        m_compact = true;
        m_mainTexts[0].textId = 47;
    } else {
        m_tab->setGeometry(QRect(QPoint(tab.left(), ContentTop() + kTabTopUnfolded), tab.bottomRight()));
        m_compactButton->move(m_compactButton->x(), ContentTop() + kTabTopUnfolded);
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && child != m_menuBar && child->geometry().top() < ContentTop() + kFoldLineY)
                child->show();
        // The panel comes back as this mode shows it: each control keeps the visibility it had
        // (EPST only while locked). The service buttons and the simulator button show only in
        // service mode; calibration stays behind its corner double-click.
        for (int id : {IdcUpgrade, IdcTcuTest, IdcEcuTest, IdcTempCombo, IdcCalibrate})
            Control(id)->hide();
        if (!m_service)
            Control(IdcSimulator)->hide();
        ShowServiceButtons();
        m_compact = false;
        m_mainTexts[0].textId = 46;
    }
    m_compactButton->resize(m_compactButton->width(), buttonHeight);
    CLangControls::SetControlText(this, IdcCompact, m_mainTexts[0].textId);
    m_compactButton->raise();
}

// --- Geometry and mouse ---------------------------------------------------------------------

void CJetvaneDlg::PlaceTopLevel() {
    const QRect client = rect();
    const int top = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, client.width(), top);
    m_panel->setGeometry(0, top, client.width(), kFoldLineY);
    const int statusHeight = m_statusBar->sizeHint().height();
    m_statusBar->setGeometry(0, client.height() - statusHeight, client.width(), statusHeight);
    m_tab->setGeometry(6, top + kTabTopUnfolded, client.width() - 12,
                       client.height() - top - kTabTopUnfolded - 6 - statusHeight);
    const QSize button = m_compactButton->sizeHint();
    m_compactButton->setGeometry(client.width() - kCompactRightGap - button.width(), top + kTabTopUnfolded,
                                 button.width(), button.height());
    m_compactButton->raise();
    m_clientRect = client;
}

void CJetvaneDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (!m_initialised || !m_tab)
        return;
    const QRect client = rect();
    const int dw = client.width() - m_clientRect.width(), dh = client.height() - m_clientRect.height();
    const QRect tab = m_tab->geometry();
    m_tab->setGeometry(tab.x(), tab.y(), tab.width() + dw, tab.height() + dh);
    m_panel->resize(client.width(), m_panel->height());
    m_menuBar->resize(client.width(), m_menuBar->height());
    m_statusBar->setGeometry(0, client.height() - m_statusBar->height(), client.width(),
                             m_statusBar->height());
    m_compactButton->move(client.width() - kCompactRightGap - m_compactButton->width(), m_compactButton->y());
    m_clientRect = client;
}

void CJetvaneDlg::InstallBackgroundFilters() {
    // Group boxes, labels and indicators are background: a double-click on them counts as one
    // on the window.
    installEventFilter(this);
    m_panel->installEventFilter(this);
    // Other kinds of widget get no filter, so a double-click in an edit field still selects a
    // word.
    for (QWidget* w : m_panel->findChildren<QWidget*>())
        if (qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<CColorFlag*>(w))
            w->installEventFilter(this);
}

bool CJetvaneDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick && watched != this) {
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            const auto* me = static_cast<QMouseEvent*>(e);
            OnBackgroundDoubleClick(w->mapTo(this, me->position().toPoint()) - QPoint(0, ContentTop()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CJetvaneDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    OnBackgroundDoubleClick(e->position().toPoint() - QPoint(0, ContentTop()));
    QDialog::mouseDoubleClickEvent(e);
}

void CJetvaneDlg::OnBackgroundDoubleClick(const QPoint& pos) {
    // A square of 19 by 19 pixels, both edges included.
    if (pos.x() >= 771 && pos.x() <= 789 && pos.y() >= 131 && pos.y() <= 149) {
        const SECUParams params = m_ecu->GetParams();
        QWidget* sim = Control(IdcSimulator);
        sim->show();
        // Clickable only if the simulator already runs and is allowed; the next status then sets
        // this from the permission alone.
        sim->setEnabled(m_ecu->GetStatus().simulator_on && params.simulator_allowed);
    } else if (pos.x() < 10 && pos.y() < 10) {
        Control(IdcTempCombo)->show();
        Control(IdcCalibrate)->show();
    }
}

bool CJetvaneDlg::ConfirmClose() {
    if (m_shutDown || m_closeAgreed)
        return true;
    const QStringList running = m_closeGuard.RunningNames();
    if (!running.isEmpty()) {
        const QString text = TextOf(kTextCloseQuestion).replace(QLatin1String("%s"), running.join('\n'));
        const bool yes = m_closeQuestion ? m_closeQuestion(this, text)
                                         : QMessageBox::question(this, TextOf(kTextCloseTitle), text,
                                                                 QMessageBox::Yes | QMessageBox::No,
                                                                 QMessageBox::No) == QMessageBox::Yes;
        if (!yes)
            return false;
    }
    // Records that are in no file go only once saved or knowingly discarded.
    if (CDialogTrack* track = TrackPage(); track && !track->OfferSave())
        return false;
    m_closeAgreed = true;
    return true;
}

CDialogTrack* CJetvaneDlg::TrackPage() const {
    return qobject_cast<CDialogTrack*>(m_pages[1]);
}

void CJetvaneDlg::keyPressEvent(QKeyEvent* e) {
    // The main window is no dialog to the user: Esc and Enter never end it (the dialogs opened
    // from it keep theirs). A focused button takes Enter itself before it gets here.
    switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        e->accept();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

// Agreeing beforehand skips the question but not the release: closeEvent still runs Shutdown,
// which stops what is running.
void CJetvaneDlg::QuitWithoutQuestion() {
    m_closeAgreed = true;
    close();
}

void CJetvaneDlg::closeEvent(QCloseEvent* e) {
    if (!ConfirmClose()) {
        // An ignored close event leaves the window open and everything in it running.
        e->ignore();
        return;
    }
    // Runs before the base handler, which may itself call done; that then finds the shutdown
    // finished and goes straight through.
    Shutdown();
    QDialog::closeEvent(e);
}

void CJetvaneDlg::done(int r) {
    // Whatever ends the dialog asks like the close box.
    if (!ConfirmClose())
        return;
    // Activities are released and threads stopped before the base class ends exec and control
    // returns to the caller.
    Shutdown();
    QDialog::done(r);
}
