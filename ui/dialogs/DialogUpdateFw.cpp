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
#include <climits>
#include <vector>

#include "bus/BusEvent.h"
#include "bus/DeviceBase.h"
#include "ui/ControlId.h"
#include "ui/UiText.h"
#include "ui/LangControls.h"
#include "resources/AppLangTable.h"

namespace {
constexpr const char* kDefaultSuffix = "bin";
constexpr int kProgressMax = 100;
// A repeat that the bus refuses while the run that just ended still hands back its image is
// asked again this often, this many times (5 s in all).
constexpr int kRepeatRetryMs = 20;
constexpr int kRepeatRetries = 250;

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
    : QDialog(parent), m_chooser(ChooseImage), m_notice(ShowNotice) {
    CControlId::MarkDialog(this);
    CLangControls::BindCaption(this, kTextFirmwareUpgrade);
    BuildLayout();
    m_repeatTimer = new QTimer(this);
    m_repeatTimer->setSingleShot(true);
    connect(m_repeatTimer, &QTimer::timeout, this, &CDialogUpdateFw::RetryRepeat);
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
    if (!success) {
        m_notice(this, CUiText::Get(kTextUpgradeFailed));
        return;
    }
    ++m_successCount;
    m_count->setText(QString::asprintf("%d", m_successCount));
    if (m_repeat->isChecked()) {
        m_repeatTries = 0;
        RetryRepeat();
        return;
    }
    m_notice(this, CUiText::Get(kTextUpgradeDone));
}

void CDialogUpdateFw::RetryRepeat() {
    if (OnUpgrade())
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
    if (m_imagePath.isEmpty() || !m_bus)
        return false;
    // Only a regular file: reading a pipe or a device node would hold the window.
    const QFileInfo info(m_imagePath);
    if (!info.isFile() || info.size() <= 0 || info.size() > INT_MAX)
        return false;
    QFile file(m_imagePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 length = file.size();
    std::vector<uint8_t> image(static_cast<size_t>(length));
    if (file.read(reinterpret_cast<char*>(image.data()), length) != length)
        return false;
    // The bus keeps its own copy; it refuses without link or device and while one runs.
    return m_bus->RequestUpgrade(image.data(), static_cast<int>(image.size()));
}
