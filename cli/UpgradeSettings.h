#pragma once
#include <cstdint>

#include "ecu/SnapshotHistory.h"

class CCliSession;
class CCliOutput;

// What an upgrade does to the controller's settings: the whole set is kept in the snapshot
// history before the image goes in, and after a successful upgrade the set the new firmware
// holds is compared with it. Differences are listed; they are restored only on request
// (--restore-settings, or yes to the question on a terminal), values the new firmware does not
// take being named and skipped.
class CUpgradeSettings {
  public:
    struct SKept {
        CSnapshotHistory::SEntry entry; // empty path: none kept (loader, --no-snapshot)
        uint64_t serial = 0;            // the event serial before the upgrade
    };
    // False (reason on standard error) when the set should be kept and could not be: the
    // upgrade must not start. A device already in its loader has no set to read; the note says
    // the newest snapshot is the one to look at.
    static bool Before(CCliSession& s, bool noSnapshot, SKept& kept);
    // After the device came back as an application: the comparison, and the restore when asked.
    // The exit status of the whole upgrade.
    static int After(CCliSession& s, CCliOutput& out, const SKept& kept, bool restore);
};
