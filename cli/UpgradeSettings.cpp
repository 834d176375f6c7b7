/*
 * Guards the controller's settings across a firmware upgrade. Before runs once ahead of the first
 * image and fills SKept; After runs once the device is back as an application and takes its
 * baseline from that SKept. An empty entry path there turns After into a no-op. Otherwise After
 * loads the snapshot, compares it with what the controller now holds, and passes a wanted restore
 * to CSnapshotCommands. After's result is the exit status of the whole command, so a written image
 * can still end in failure.
 */
#include "cli/UpgradeSettings.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>

#include "bus/DeviceBase.h"
#include "cli/CliConfirm.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/HistoryCommands.h"
#include "cli/SnapshotCommands.h"
#include "ecu/DeviceECU.h"
#include "ecu/ParamSnapshot.h"

using json = nlohmann::ordered_json;

bool CUpgradeSettings::Before(CCliSession& s, bool noSnapshot, SKept& kept) {
    kept = SKept{};
    kept.serial = s.Events().Serial();
    if (s.Bus().LoaderMode()) {
        if (!noSnapshot)
            std::fprintf(stderr, "jetvane-cli: upgrade: the device is in its boot loader, so its settings cannot be "
                                 "read; the snapshot taken before an earlier attempt is in params history\n");
        return true;
    }
    // Skipped with noSnapshot, so that an upgrade without a backup does not depend on readable
    // parameters.
    if (!noSnapshot && !s.WaitParameters())
        return false;
    return CHistoryCommands::SnapshotBefore(s, "upgrade", noSnapshot, kept.entry);
}

int CUpgradeSettings::After(CCliSession& s, CCliOutput& out, const SKept& kept, bool restore) {
    // Without a baseline even a requested restore has nothing to work from, and the upgrade still
    // counts as a success.
    if (kept.entry.path.empty())
        return kExitOk;
    // The first whole set the new firmware gave after the upgrade began.
    if (!s.Events().WaitFor(CDeviceECU::kEventParameters, -1, kept.serial, s.Timeout(), g_cliInterrupted)) {
        std::fprintf(stderr, "jetvane-cli: upgrade: the new firmware's settings were not read, so they were not "
                             "compared with %s\n", kept.entry.path.c_str());
        return kExitFailure;
    }
    SParamSnapshot before;
    std::string error;
    if (!CParamSnapshot::Load(kept.entry.path, before, error)) {
        std::fprintf(stderr, "jetvane-cli: upgrade: %s\n", error.c_str());
        return kExitFailure;
    }
    const auto differences = CParamSnapshot::Diff(before, CParamSnapshot::Capture(s.Ecu()));
    if (differences.empty()) {
        std::fprintf(stderr, "jetvane-cli: upgrade: the settings came through unchanged\n");
        return kExitOk;
    }
    json changed = json::array();
    for (const auto& d : differences) {
        const std::string now = d.available ? CParamSnapshot::Shown(d.controller) : "(not on this firmware)";
        std::fprintf(stderr, "jetvane-cli: upgrade: %d %s: before %s, now %s\n", d.id, d.name.c_str(),
                     CParamSnapshot::Shown(d.file).c_str(), now.c_str());
        changed.push_back({{"id", d.id}, {"name", d.name}, {"before", CParamSnapshot::Shown(d.file)}, {"now", now}});
    }
    // Emitted before the question, so the list and the snapshot path are on record even when the
    // restore is declined or fails.
    out.Emit({{"settings_changed", changed}, {"snapshot", kept.entry.path}});
    // The terminal test stands before Ask: a script gets the printed restore command and exit
    // status 0, and its settings stay as they are.
    const bool asked = !restore && ::isatty(STDIN_FILENO) &&
                       CCliConfirm::Ask(s, "restore the " + std::to_string(differences.size()) +
                                               " setting(s) of before the upgrade on",
                                        "Values the new firmware does not take are skipped.");
    if (!restore && !asked) {
        std::fprintf(stderr, "jetvane-cli: upgrade: %zu setting(s) changed; restore them with: jetvane-cli params "
                             "restore %s\n",
                     differences.size(), kept.entry.path.c_str());
        return kExitOk;
    }
    CSnapshotCommands::SRestore r;
    r.path = kept.entry.path;
    // Consent came from the flag or the question above.
    r.yes = true;
    r.force = true;       // the same controller, whose generation the new firmware may have changed
    r.skipRefused = true; // a value the new firmware does not take is named and passed over
    return CSnapshotCommands::Restore(s, out, r);
}
