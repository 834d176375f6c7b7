#pragma once
#include <string>
#include <utility>
#include <vector>

#include "ecu/SnapshotHistory.h"

class CCliSession;
class CCliOutput;

// The automatic snapshots on the command line: the one taken before a write (`set`, `params
// restore`, `upgrade`), the note of what was written after it, and `params history`.
class CHistoryCommands {
  public:
    // Saves the controller's whole set (read already) before a write. False with the reason on
    // standard error when it cannot be saved: the write must not go ahead. `skip` (--no-snapshot)
    // takes none and says so.
    static bool SnapshotBefore(CCliSession& s, const char* cause, bool skip, CSnapshotHistory::SEntry& entry);
    // After the write: what was written (ids and values), beside the entry. A note that cannot
    // be written is only reported: the snapshot itself is kept.
    static void NoteWritten(const CSnapshotHistory::SEntry& entry,
                            const std::vector<std::pair<int, std::string>>& written);
    // `params history [--json]`: number, time, controller, cause and what was written, newest first.
    static int History(CCliOutput& out);
};
