#include "ui/dialogs/DialogUpdateFw.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "bus/BusEvent.h"
#include "bus/DeviceBase.h"
#include "bus/FirmwareImage.h"
#include "bus/MDevice.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUStatus.h"
#include "ecu/FlightLogFile.h"
#include "resources/AppLangTable.h"
#include "ui/ControlId.h"
#include "ui/UiText.h"
#include "ui/LangControls.h"
#include "ui/SnapshotGuard.h"
#include "ui/dialogs/DialogHistory.h"

namespace {
constexpr const char* kDefaultSuffix = "bin";
constexpr int kProgressMax = 100;
// A repeat that the bus refuses while the run that just ended still hands back its image is
// asked again this often, this many times (5 s in all).
constexpr int kRepeatRetryMs = 20;
constexpr int kRepeatRetries = 250;
// After a written image the device leaves its loader and is identified again; it is looked for
// this often, this many times (10 s in all), before the run counts as failed.
constexpr int kBackPollMs = 50;
constexpr int kBackPolls = 200;

QString Text(int id) {
    return CUiText::Get(id);
}

// Why the file cannot go to a loader, in the interface language.
QString FileReason(const QString& path, const CFirmwareImage::SCheck& c) {
    switch (c.problem) {
    case CFirmwareImage::kOk:
        return QString();
    case CFirmwareImage::kCannotOpen:
    case CFirmwareImage::kCannotRead:
        return Text(kTextFwCannotRead)
            .arg(path, QString::fromLocal8Bit(std::strerror(c.osError ? c.osError : EIO)));
    case CFirmwareImage::kDirectory:
        return Text(kTextFwDirectory).arg(path);
    case CFirmwareImage::kNotRegular:
        return Text(kTextFwNotRegular).arg(path);
    case CFirmwareImage::kEmpty:
        return Text(kTextFwEmpty).arg(path);
    case CFirmwareImage::kTooLarge:
        return Text(kTextFwTooLarge).arg(path).arg(c.size).arg(CFirmwareImage::kMaxBytes);
    case CFirmwareImage::kFlightLog:
        return Text(kTextFwFlightLog).arg(path).arg(c.logVersion);
    case CFirmwareImage::kText:
        return Text(kTextFwText).arg(path);
    case CFirmwareImage::kTooShort:
        return Text(kTextFwTooShort).arg(path).arg(c.size).arg(CFirmwareImage::kMinBytes);
    }
    return QString();
}

bool AskYesNo(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, CUiText::Get(kTextFirmwareUpgrade), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QString ChooseImage(QWidget* parent, const QString& startPath) {
    QFileDialog dialog(parent, CUiText::Get(kTextFirmwareUpgrade), QFileInfo(startPath).path());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(CUiText::Get(kTextFirmwareFilter));
    dialog.setDefaultSuffix(QString::fromUtf8(kDefaultSuffix));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void ShowNotice(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, CUiText::Get(kTextFirmwareUpgrade), text, QMessageBox::Ok);
}
} // namespace

CDialogUpdateFw::CDialogUpdateFw(QWidget* parent)
    : QDialog(parent), m_chooser(ChooseImage), m_notice(ShowNotice), m_question(AskYesNo) {
    CControlId::MarkDialog(this);
    CLangControls::BindCaption(this, kTextFirmwareUpgrade);
    BuildLayout();
    m_repeatTimer = new QTimer(this);
    m_repeatTimer->setSingleShot(true);
    connect(m_repeatTimer, &QTimer::timeout, this, &CDialogUpdateFw::RetryRepeat);
    m_backTimer = new QTimer(this);
    m_backTimer->setSingleShot(true);
    connect(m_backTimer, &QTimer::timeout, this, &CDialogUpdateFw::ConfirmBack);
}

CDialogUpdateFw::~CDialogUpdateFw() = default;

void CDialogUpdateFw::BuildLayout() {
    auto* grid = new QGridLayout(this);
    m_path = new QLineEdit(this);
    CControlId::Set(m_path, IdcPath);
    m_path->setReadOnly(true);
    m_path->setMinimumWidth(360);
    auto* open = CLangControls::Bind(new QPushButton(this), kTextOpenFile);
    CControlId::Set(open, IdcOpenFile);
    m_progress = new QProgressBar(this);
    CControlId::Set(m_progress, IdcProgress);
    m_progress->setRange(0, kProgressMax);
    m_progress->setValue(0);
    auto* upgrade = CLangControls::Bind(new QPushButton(this), kTextUpgrade);
    CControlId::Set(upgrade, IdcUpgrade);
    m_repeat = CLangControls::Bind(new QCheckBox(this), kTextRepeatUpgrade);
    CControlId::Set(m_repeat, IdcRepeat);
    m_count = new QLineEdit(this);
    CControlId::Set(m_count, IdcCount);
    m_count->setReadOnly(true);
    m_count->setMaximumWidth(90);
    for (QPushButton* b : {open, upgrade})
        b->setAutoDefault(false);

    grid->addWidget(m_path, 0, 0, 1, 2);
    grid->addWidget(open, 0, 2);
    grid->addWidget(m_progress, 1, 0, 1, 2);
    grid->addWidget(upgrade, 1, 2);
    grid->addWidget(m_repeat, 2, 0);
    grid->addWidget(m_count, 2, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 1);

    connect(open, &QPushButton::clicked, this, &CDialogUpdateFw::OnOpenFile);
    connect(upgrade, &QPushButton::clicked, this, [this] { OnUpgrade(); });
}

void CDialogUpdateFw::showEvent(QShowEvent* event) {
    m_path->setText(m_imagePath);
    QDialog::showEvent(event);
}

void CDialogUpdateFw::SetProgress(int percent) {
    // The bus counts whole blocks over the image length, so the last value may pass 100.
    m_progress->setRange(0, kProgressMax);
    m_progress->setValue(std::clamp(percent, 0, kProgressMax));
}

void CDialogUpdateFw::OnUpgradeEvent(int code, int value) {
    switch (code) {
    case BusEvent::kUpgradeStart:
        SetProgress(0);
        break;
    case BusEvent::kUpgradeProgress:
        SetProgress(value);
        break;
    case BusEvent::kUpgradeEnd:
        SetProgress(0);
        OnUpgradeResult(value != 0);
        break;
    default:
        break;
    }
}

void CDialogUpdateFw::OnUpgradeResult(bool success) {
    m_backTimer->stop();
    if (!success) {
        Failed(FailureCause());
        return;
    }
    m_backTries = 0;
    ConfirmBack();
}

void CDialogUpdateFw::ConfirmBack() {
    // The loader was asked to hand over; only an application answering again is a success.
    if (m_bus && m_bus->IsDevicePresent() && !m_bus->LoaderMode()) {
        Succeeded();
        return;
    }
    if (++m_backTries <= kBackPolls) {
        m_backTimer->start(kBackPollMs);
        return;
    }
    Failed(Text(kTextFwStayedInLoader));
}

void CDialogUpdateFw::Succeeded() {
    ++m_successCount;
    m_count->setText(QString::asprintf("%d", m_successCount));
    if (m_repeat->isChecked()) {
        m_repeatTries = 0;
        RetryRepeat();
        return;
    }
    m_notice(this, CUiText::Get(kTextUpgradeDone));
    if (m_kept.path.empty() || !m_ecu)
        return;
    // Beside this dialog, not over it: a repeat run or the window goes on meanwhile.
    auto* history = new CDialogHistory(m_ecu, this);
    history->setAttribute(Qt::WA_DeleteOnClose);
    history->FollowUpgrade();
    history->Reload(QString::fromStdString(m_kept.path));
    if (m_openHistory) {
        m_openHistory(history);
        history->close();
        return;
    }
    history->show();
}

QString CDialogUpdateFw::FailureCause() const {
    if (!m_bus)
        return QString();
    const QString at = QString::number(m_bus->UpgradePercent()) + QStringLiteral(" %");
    switch (m_bus->UpgradeFailure()) {
    case CDeviceUpgrade::kFailLinkLost:
        return Text(kTextFwLinkLost).arg(at);
    case CDeviceUpgrade::kFailEraseCode:
        return Text(kTextFwEraseCode);
    case CDeviceUpgrade::kFailStopped:
        return Text(kTextFwInterrupted).arg(at);
    case CDeviceUpgrade::kFailNotUpgradeable:
        return Text(kTextFwNotUpgradeable);
    case CDeviceUpgrade::kFailNoLoader:
        return Text(kTextFwNoLoader);
    default:
        return Text(kTextFwNotTaken).arg(at);
    }
}

void CDialogUpdateFw::Failed(const QString& cause) {
    QString text = CUiText::Get(kTextUpgradeFailed);
    if (!cause.isEmpty())
        text += QLatin1Char('\n') + cause;
    // A device that reached its loader stays there until an image goes in.
    const CDeviceUpgrade::EFailure why = m_bus ? m_bus->UpgradeFailure() : CDeviceUpgrade::kFailNone;
    const bool leftInLoader =
        m_bus && ((m_bus->IsDevicePresent() && m_bus->LoaderMode()) ||
                  (!m_bus->IsDevicePresent() && why != CDeviceUpgrade::kFailNotUpgradeable &&
                   why != CDeviceUpgrade::kFailNoLoader));
    if (leftInLoader)
        text += QLatin1Char('\n') + Text(kTextFwInLoader);
    m_notice(this, text);
}

void CDialogUpdateFw::RetryRepeat() {
    if (StartUpgrade(false))
        return;
    // The result arrives while the bus thread is still returning from the run, and until then
    // the bus refuses a new image; once it has let go, a refusal is final (no link, no device).
    if (m_bus && m_bus->IsUpgradeRequested() && ++m_repeatTries <= kRepeatRetries)
        m_repeatTimer->start(kRepeatRetryMs);
}

void CDialogUpdateFw::OnOpenFile() {
    const QString chosen = m_chooser ? m_chooser(this, m_imagePath) : QString();
    if (chosen.isEmpty())
        return;
    m_imagePath = QFileInfo(chosen).absoluteFilePath();
    m_path->setText(m_imagePath);
}

bool CDialogUpdateFw::OnUpgrade() {
    return StartUpgrade(true);
}

bool CDialogUpdateFw::StartUpgrade(bool ask) {
    if (m_imagePath.isEmpty() || !m_bus)
        return false;
    // The same checks as the command-line tool's, before anything is sent. Only a regular
    // file is read: a pipe or a device node would hold the window.
    std::vector<uint8_t> image;
    const CFirmwareImage::SCheck check =
        CFirmwareImage::Read(m_imagePath.toStdString(), image, false, &CFlightLogFile::VersionOfFirstLine);
    if (!check.Ok()) {
        m_notice(this, FileReason(m_imagePath, check));
        return false;
    }
    // Without link or device the bus refuses; nothing to say then.
    if (!m_bus->IsLinkConnected() || !m_bus->IsDevicePresent())
        return false;
    // The loader stops the engine wherever it is: never in a start or a run.
    if (m_ecu && !m_bus->LoaderMode() && m_ecu->IsReady() &&
        m_ecu->GetStatus().engine_state >= kFirstRunningState) {
        m_notice(this, Text(kTextFwEngineRunning));
        return false;
    }
    if (ask) {
        CMDevice device(m_bus->DeviceType(), m_bus->HardwareCode());
        const std::array<uint8_t, 3> v = m_bus->VersionBytes();
        device.SetState(m_bus->LoaderMode(), v[0], v[1], v[2]);
        const QString question = Text(kTextFwQuestion)
                                     .arg(QString::fromUtf8(CMDevice::TypeName(m_bus->DeviceType())),
                                          QString::fromStdWString(device.VersionText()), m_imagePath,
                                          QString::number(image.size()));
        if (!m_question(this, question))
            return false;
        // The settings as they are, before a firmware that may reset some of them goes in. A
        // device already in its loader has none to read.
        m_kept = CSnapshotHistory::SEntry{};
        if (m_ecu && !m_bus->LoaderMode() && m_ecu->IsReady() &&
            !CSnapshotGuard::BeforeWrite(this, *m_ecu, CSnapshotGuard::kCauseUpgrade, m_question, m_kept))
            return false;
    }
    // The bus keeps its own copy; it refuses without link or device and while one runs.
    return m_bus->RequestUpgrade(image.data(), static_cast<int>(image.size()));
}
