/*
 * Drives a CStatusRecorder from a button, a one-second timer and the status passes handed in, and
 * shows the progress in a label. A click either stops the running recording or emits
 * StartRequested; Start then leads through the file choice to StartInto. Whether a recording runs
 * is asked of the recorder itself, so no second flag has to be kept in step. Failed syncs, rows
 * and gaps all end in Fail, while Stop reports a failed close on its own.
 */
#include "ui/pages/RecordPanel.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "resources/AppLangTable.h"
#include "ui/UiText.h"

namespace {
constexpr int kRefreshMs = 1000;

QString DefaultChooser(QWidget* parent, const QString& defaultName) {
    return QFileDialog::getSaveFileName(parent, QString(), defaultName, QStringLiteral("CSV (*.csv)"));
}

void DefaultMessage(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QString(), text);
}

QString Duration(double seconds) {
    // Fractions are cut off and hours run on past a day: 3725.9 gives 01:02:05 and 90000 gives
    // 25:00:00.
    const int s = static_cast<int>(seconds);
    return QString::asprintf("%02d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
}

QString Size(int64_t bytes) {
    // Steps at powers of 1024: 1023 stays "1023 B", 1536 becomes "1.5 KB".
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024)
        return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}
} // namespace

CRecordPanel::CRecordPanel(QWidget* parent) : QWidget(parent) {
    m_hooks.chooseFile = DefaultChooser;
    m_hooks.message = DefaultMessage;
    m_button = new QPushButton(this);
    // In a dialog, Enter could otherwise press this button and start or stop a recording.
    m_button->setAutoDefault(false);
    m_state = new QLabel(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(m_button);
    row->addWidget(m_state, 1);
    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    // Runs only while a recording does: it shows the time going on and syncs a quiet file.
    connect(m_timer, &QTimer::timeout, this, [this] {
        std::string reason;
        if (m_recorder.IsOpen() && !m_recorder.SyncIfDue(reason))
            Fail(reason);
        Refresh();
    });
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (IsRecording())
            Stop();
        else
            emit StartRequested();
    });
    Recaption();
}

void CRecordPanel::Start(bool paged) {
    const QString name =
        QStringLiteral("jetvane_live_%1.csv").arg(QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss"));
    const QString path = m_hooks.chooseFile(this, name);
    // An empty path means the choice was cancelled, and the panel stays as it was.
    if (!path.isEmpty())
        StartInto(path, paged);
}

bool CRecordPanel::StartInto(const QString& path, bool paged) {
    std::string reason;
    if (!m_recorder.Open(path.toLocal8Bit().toStdString(), paged, reason)) {
        m_hooks.message(this, CUiText::Get(kTextRecordStopped).arg(QString::fromStdString(reason)));
        return false;
    }
    m_lastText.clear();
    m_timer->start();
    Refresh();
    return true;
}

void CRecordPanel::Stop() {
    if (!m_recorder.IsOpen())
        return;
    m_timer->stop();
    // Rows and path are read before Close, so the closing line does not depend on what the
    // recorder keeps afterwards.
    const int rows = m_recorder.Rows();
    const QString file = QString::fromStdString(m_recorder.Path());
    std::string reason;
    if (!m_recorder.Close(reason)) {
        m_lastText = CUiText::Get(kTextRecordStopped).arg(QString::fromStdString(reason));
        m_hooks.message(this, m_lastText);
    } else {
        m_lastText = CUiText::Get(kTextRecordDone).arg(rows).arg(QFileInfo(file).fileName());
    }
    Refresh();
}

void CRecordPanel::AddPass(const SECUStatus& status, const SECUThrust& thrust) {
    std::string reason;
    if (m_recorder.IsOpen() && !m_recorder.AddPass(status, thrust, reason))
        Fail(reason);
}

void CRecordPanel::ControllerLost() {
    std::string reason;
    if (m_recorder.IsOpen() && !m_recorder.AddGap(reason))
        Fail(reason);
}

void CRecordPanel::Fail(const std::string& reason) {
    m_timer->stop();
    // The caller's reason is the one shown; a further error from closing is dropped.
    std::string ignored;
    m_recorder.Close(ignored);
    m_lastText = CUiText::Get(kTextRecordStopped).arg(QString::fromStdString(reason));
    Refresh();
    // Last, because a modal box runs its own event loop: by then the timer is stopped, Close has
    // been called and the label shows the reason.
    m_hooks.message(this, m_lastText);
}

void CRecordPanel::Recaption() {
    Refresh();
}

void CRecordPanel::Refresh() {
    m_button->setText(CUiText::Get(IsRecording() ? kTextRecordStop : kTextRecordStart));
    if (!IsRecording()) {
        m_state->setText(m_lastText);
        return;
    }
    // One arg call fills all three places, so a "%2" inside a file name is not taken for a
    // placeholder.
    m_state->setText(CUiText::Get(kTextRecordRunning)
                         .arg(QFileInfo(QString::fromStdString(m_recorder.Path())).fileName(),
                              Duration(m_recorder.Seconds()), Size(m_recorder.Bytes())));
}
