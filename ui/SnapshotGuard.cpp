/*
 * Takes a snapshot of the controller's parameters before they are overwritten and notes afterwards
 * what was written. The entry filled by BeforeWrite is the link between the two calls and has to
 * be passed on to NoteWritten.
 */
#include "ui/SnapshotGuard.h"

#include <QMessageBox>

#include "ecu/ParamSnapshot.h"
#include "resources/AppLangTable.h"
#include "ui/UiText.h"

// True means the write may go on: the snapshot was kept, or the user agreed to write without one.
// An empty ask falls back to DefaultAsk.
bool CSnapshotGuard::BeforeWrite(QWidget* parent, const CDeviceECU& ecu, const char* cause, const Ask& ask,
                                 CSnapshotHistory::SEntry& kept) {
    kept = CSnapshotHistory::SEntry{};
    std::string error;
    if (CSnapshotHistory::Take(CParamSnapshot::Capture(ecu), cause, kept, error))
        return true;
    const QString text = CUiText::Get(kTextSnapshotFailed).arg(QString::fromStdString(error));
    return (ask ? ask : DefaultAsk)(parent, text);
}

void CSnapshotGuard::NoteWritten(const CSnapshotHistory::SEntry& kept,
                                 const std::vector<std::pair<int, std::string>>& written) {
    // No path means no snapshot was kept, so there is no entry to add to.
    if (kept.path.empty())
        return;
    // A failed note is not reported to the caller.
    std::string ignored;
    CSnapshotHistory::NoteWritten(kept, written, ignored);
}

QString CSnapshotGuard::CauseText(const std::string& cause) {
    if (cause == kCauseRestore)
        return CUiText::Get(kTextCauseRestore);
    if (cause == kCauseUpgrade)
        return CUiText::Get(kTextCauseUpgrade);
    if (cause == kCauseCalibration)
        return CUiText::Get(kTextCauseCalibration);
    // Any cause not matched above reads as a change.
    return CUiText::Get(kTextCauseChange);
}

bool CSnapshotGuard::DefaultAsk(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Jetvane"), text, QMessageBox::Yes | QMessageBox::No, parent);
    // Enter and Escape both answer No, so writing without a snapshot takes a deliberate Yes.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
