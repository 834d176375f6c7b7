#pragma once
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ecu/SnapshotHistory.h"

class CDeviceECU;
class QWidget;

// The window's side of the snapshot history: before a write to the controller (the parameter
// dialog's save, the bench's calibration, a restore, an upgrade) the controller's whole set is
// kept; when it cannot be, the user is asked whether to write anyway, and nothing is written
// without a yes.
class CSnapshotGuard {
  public:
    // Asked with the reason when no snapshot could be taken: true = write anyway.
    using Ask = std::function<bool(QWidget* parent, const QString& text)>;

    // The causes a snapshot is named by.
    static constexpr const char* kCauseChange = "change";
    static constexpr const char* kCauseRestore = "restore";
    static constexpr const char* kCauseUpgrade = "upgrade";
    static constexpr const char* kCauseCalibration = "calibration";

    // True when the write may go ahead (kept, or the user said yes); `kept` names the entry.
    static bool BeforeWrite(QWidget* parent, const CDeviceECU& ecu, const char* cause, const Ask& ask,
                            CSnapshotHistory::SEntry& kept);
    // What was written after it; a note that cannot be written costs nothing but the note.
    static void NoteWritten(const CSnapshotHistory::SEntry& kept,
                            const std::vector<std::pair<int, std::string>>& written);
    // A cause in the interface language.
    static QString CauseText(const std::string& cause);
    // The default question: a Yes/No box.
    static bool DefaultAsk(QWidget* parent, const QString& text);
};
