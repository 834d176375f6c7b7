/*
 * Guards a write to the controller with a saved copy of its settings, and lists the copies kept so
 * far. One history entry links the steps: SnapshotBefore fills it, the caller then does its write,
 * and NoteWritten uses the same entry to record the values sent. Diagnostics go to standard error,
 * apart from the listing itself.
 */
#include "cli/HistoryCommands.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "ecu/ParamSnapshot.h"

using json = nlohmann::ordered_json;

bool CHistoryCommands::SnapshotBefore(CCliSession& s, const char* cause, bool skip,
                                      CSnapshotHistory::SEntry& entry) {
    // Reset first, so a reused entry cannot carry an old path: after a skip the path stays empty,
    // which NoteWritten takes as nothing to annotate.
    entry = CSnapshotHistory::SEntry{};
    if (skip) {
        std::fprintf(stderr, "jetvane-cli: %s: no snapshot taken before the write (--no-snapshot)\n", cause);
        return true;
    }
    std::string error;
    if (!CSnapshotHistory::Take(CParamSnapshot::Capture(s.Ecu()), cause, entry, error)) {
        std::fprintf(stderr,
                     "jetvane-cli: %s: the controller's settings could not be saved before the write (%s); nothing "
                     "sent (--no-snapshot writes without one)\n",
                     cause, error.c_str());
        return false;
    }
    std::fprintf(stderr, "jetvane-cli: %s: the settings before it are kept in %s\n", cause, entry.path.c_str());
    return true;
}

void CHistoryCommands::NoteWritten(const CSnapshotHistory::SEntry& entry,
                                   const std::vector<std::pair<int, std::string>>& written) {
    if (entry.path.empty())
        return;
    std::string error;
    if (!CSnapshotHistory::NoteWritten(entry, written, error))
        std::fprintf(stderr, "jetvane-cli: note: what was written is not noted beside the snapshot (%s)\n",
                     error.c_str());
}

int CHistoryCommands::History(CCliOutput& out) {
    std::string error;
    const auto entries = CSnapshotHistory::List(error);
    // The error text, not an empty list, marks failure; an empty history still returns kExitOk.
    if (!error.empty()) {
        std::fprintf(stderr, "jetvane-cli: params history: %s\n", error.c_str());
        return kExitFailure;
    }
    // The number is only a position in the list, newest first, so the next snapshot turns @1 into
    // @2.
    int n = 0;
    for (const auto& e : entries) {
        ++n;
        json written = json::array();
        std::string shown;
        for (const auto& [id, value] : e.written) {
            written.push_back({{"id", id}, {"value", value}});
            // Pairs (4, "10") and (7, "2") give "4=10 7=2"; with no pairs the text stays empty and
            // the plain line drops its colon.
            shown += (shown.empty() ? "" : " ") + std::to_string(id) + "=" + value;
        }
        if (out.Json()) {
            out.Emit({{"n", n},
                      {"ref", "@" + std::to_string(n)},
                      {"time", e.time},
                      {"device_type", e.device_type},
                      {"version", e.version},
                      {"cause", e.cause},
                      {"written", written},
                      {"file", e.path}});
            continue;
        }
        std::printf("@%d  %s  type %d %s  before %s%s%s\n", n, e.time.c_str(), e.device_type, e.version.c_str(),
                    e.cause.c_str(), shown.empty() ? "" : ": ", shown.c_str());
    }
    // Said in JSON mode too, where no object is emitted for an empty history.
    if (entries.empty())
        std::fprintf(stderr, "jetvane-cli: params history: no snapshots kept yet\n");
    return kExitOk;
}
