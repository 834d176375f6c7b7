/*
 * Lists the kept snapshots, compares the chosen one with the controller and writes the differing
 * values back. Reload fills the list and ends in ShowChosen, which loads the file, fills the table
 * and leaves the result in m_differences. RestoreChosen works from that result, so what it writes
 * is what the table last showed. Row changes, parameter reads and the timer after an upgrade lead
 * to ShowChosen as well.
 */
#include "ui/dialogs/DialogHistory.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ecu/DeviceECU.h"
#include "resources/AppLangTable.h"
#include "ui/UiText.h"

namespace {
constexpr int kColumns = 4;
constexpr int kMinimumWidth = 620;
constexpr int kMinimumHeight = 420;
constexpr int kFollowMs = 1000;

void DefaultNotice(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QStringLiteral("Jetvane"), text);
}
} // namespace

CDialogHistory::CDialogHistory(CDeviceECU* ecu, QWidget* parent) : QDialog(parent), m_ecu(ecu) {
    m_notice = DefaultNotice;
    m_ask = CSnapshotGuard::DefaultAsk;
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    m_headline = new QLabel(this);
    m_headline->hide();
    m_list = new QListWidget(this);
    m_table = new QTableWidget(0, kColumns, this);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_state = new QLabel(this);
    m_restore = new QPushButton(this);
    m_restore->setAutoDefault(false);
    m_close = new QPushButton(this);
    m_close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_state, 1);
    buttons->addWidget(m_restore);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_headline);
    layout->addWidget(m_list, 2);
    layout->addWidget(m_table, 3);
    layout->addLayout(buttons);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { ShowChosen(); });
    connect(m_restore, &QPushButton::clicked, this, [this] { RestoreChosen(); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    // Last, because Recaption also calls Reload, which needs the list, the table, the state label
    // and the Restore button.
    Recaption();
}

void CDialogHistory::Recaption() {
    setWindowTitle(CUiText::Get(kTextHistoryTitle));
    m_restore->setText(CUiText::Get(kTextHistoryRestore));
    m_close->setText(CUiText::Get(kTextHistoryClose));
    m_table->setHorizontalHeaderLabels({CUiText::Get(kTextHistoryColumnId), CUiText::Get(kTextHistoryColumnName),
                                        CUiText::Get(kTextHistoryColumnSnapshot),
                                        CUiText::Get(kTextHistoryColumnController)});
    // The chosen entry is passed on by its path. The bounds check covers no selection and the
    // placeholder row of an empty history, both of which pass an empty path.
    Reload(m_list->currentRow() >= 0 && m_list->currentRow() < int(m_entries.size())
               ? QString::fromStdString(m_entries[size_t(m_list->currentRow())].path)
               : QString());
}

void CDialogHistory::SetHeadline(const QString& text) {
    m_headline->setText(text);
    m_headline->setVisible(!text.isEmpty());
}

// Falls back to the first entry when the path is empty or no longer listed. An empty history has
// the chosen row -1.
void CDialogHistory::Reload(const QString& select) {
    std::string error;
    m_entries = CSnapshotHistory::List(error);
    // Clearing and filling the list would otherwise emit currentRowChanged and run ShowChosen on a
    // half-filled list. It is called once by hand at the end instead.
    QSignalBlocker block(m_list);
    m_list->clear();
    int chosen = m_entries.empty() ? -1 : 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const auto& e = m_entries[i];
        QString written;
        for (const auto& [id, value] : e.written)
            written += QStringLiteral(" %1=%2").arg(id).arg(QString::fromStdString(value));
        m_list->addItem(QStringLiteral("%1  %2  %3%4")
                            .arg(QString::fromStdString(e.time), CSnapshotGuard::CauseText(e.cause),
                                 QString::fromStdString(e.version), written));
        if (!select.isEmpty() && QString::fromStdString(e.path) == select)
            chosen = int(i);
    }
    if (m_entries.empty())
        m_list->addItem(CUiText::Get(kTextHistoryEmpty));
    m_list->setCurrentRow(chosen);
    ShowChosen();
}

// The timer belongs to the dialog and runs until the dialog is destroyed. Each call starts another
// one, so one call per dialog is enough.
void CDialogHistory::FollowUpgrade() {
    m_followUpgrade = true;
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { ShowChosen(); });
    timer->start(kFollowMs);
}

void CDialogHistory::OnParametersRead() {
    if (isVisible())
        ShowChosen();
}

// Starts from an empty result, so that after an early return m_differences is empty and
// RestoreChosen has nothing to write.
void CDialogHistory::ShowChosen() {
    m_differences.clear();
    m_table->setRowCount(0);
    const int row = m_list->currentRow();
    // The placeholder row of an empty history ends here too: it is row 0 with zero entries.
    if (!m_ecu || row < 0 || row >= int(m_entries.size())) {
        m_restore->setEnabled(false);
        m_state->clear();
        return;
    }
    // The file is read once per choice; the refresh after an upgrade only looks at the controller.
    const std::string& path = m_entries[size_t(row)].path;
    if (path != m_loadedPath) {
        std::string error;
        // Cleared before loading, so that a failed load is not taken for a loaded file and the
        // next refresh tries again.
        m_loadedPath.clear();
        if (!CParamSnapshot::Load(path, m_loaded, error)) {
            m_restore->setEnabled(false);
            m_state->setText(QString::fromStdString(error));
            return;
        }
        m_loadedPath = path;
    }
    m_differences = CParamSnapshot::Diff(m_loaded, CParamSnapshot::Capture(*m_ecu));
    m_table->setRowCount(int(m_differences.size()));
    for (size_t i = 0; i < m_differences.size(); ++i) {
        const auto& d = m_differences[i];
        const QString cells[kColumns] = {
            QString::number(d.id), QString::fromStdString(d.name),
            QString::fromStdString(CParamSnapshot::Shown(d.file)),
            d.available ? QString::fromStdString(CParamSnapshot::Shown(d.controller)) : QStringLiteral("-")};
        for (int c = 0; c < kColumns; ++c)
            m_table->setItem(int(i), c, new QTableWidgetItem(cells[c]));
    }
    m_restore->setEnabled(!m_differences.empty());
    m_state->setText(m_differences.empty() ? CUiText::Get(kTextHistoryNoDifference) : QString());
    // Reached only after a successful comparison; the early returns above leave the headline as it
    // was.
    if (m_followUpgrade)
        SetHeadline(CUiText::Get(kTextHistoryUpgradeChanged).arg(m_differences.size()));
}

// Sorts the differences into values to write and values to skip, keeps the controller's set, then
// stages and commits. Until BeforeWrite agrees, nothing has been staged.
bool CDialogHistory::RestoreChosen() {
    if (!m_ecu || m_differences.empty())
        return false;
    // Each value is checked before anything is staged; what the controller cannot take is
    // named and passed over.
    std::vector<SParamDifference> staged;
    QStringList skipped;
    for (const auto& d : m_differences) {
        SParamSnapshotEntry value = d.file;
        value.id = d.id;
        // Stays "-" when the value is not available, because CheckValue is then not called and
        // gives no reason.
        std::string why = "-";
        const bool takes =
            d.available && (d.id == CParamSnapshot::kTelemetryId || CParamSnapshot::CheckValue(*m_ecu, value, why));
        if (takes) {
            staged.push_back(d);
            continue;
        }
        skipped << CUiText::Get(kTextHistorySkipped).arg(QString::fromStdString(d.name), QString::fromStdString(why));
    }
    if (staged.empty()) {
        Tell(skipped.join('\n'));
        return false;
    }
    // Filled in by BeforeWrite and handed to NoteWritten, which ties the list of written values to
    // that snapshot.
    CSnapshotHistory::SEntry kept;
    if (!CSnapshotGuard::BeforeWrite(this, *m_ecu, CSnapshotGuard::kCauseRestore, m_ask, kept))
        return false;
    std::vector<std::pair<int, std::string>> written;
    for (const auto& d : staged) {
        CParamSnapshot::Stage(*m_ecu, d);
        written.emplace_back(d.id, CParamSnapshot::Shown(d.file));
    }
    // One commit after all values are staged, not one for each value.
    const bool ok = m_ecu->CommitParameters();
    CSnapshotGuard::NoteWritten(kept, written);
    QStringList lines;
    lines << (ok ? CUiText::Get(kTextHistoryRestored).arg(staged.size()) : CUiText::Get(kTextHistoryRestoreFailed));
    lines << skipped;
    Tell(lines.join('\n'));
    // The history is read again because BeforeWrite may have added a snapshot. Selecting by path
    // keeps the same entry chosen even when its row has moved.
    Reload(m_list->currentRow() >= 0 && m_list->currentRow() < int(m_entries.size())
               ? QString::fromStdString(m_entries[size_t(m_list->currentRow())].path)
               : QString());
    return ok;
}

void CDialogHistory::Tell(const QString& text) {
    if (m_notice && !text.isEmpty())
        m_notice(this, text);
}
