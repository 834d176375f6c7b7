#pragma once
#include <string>
#include <utility>
#include <vector>

#include "ecu/ParamSnapshot.h"

// The automatic snapshots kept before every write to a controller (a parameter commit, a
// firmware upgrade): each the controller's whole set in the snapshot format, in the user's state
// folder ($XDG_STATE_HOME/jetvane/snapshots, else ~/.local/state/jetvane/snapshots, mode 0700),
// named by time, device type and version so that names sort by time. Beside each, once the write
// is done, a small note of what was written after it. The newest kKeep are kept.
//
// Threading: plain functions over the file system; two processes taking snapshots at once each
// get a name of their own.
class CSnapshotHistory {
  public:
    static constexpr int kKeep = 200;

    struct SEntry {
        std::string path;   // the snapshot file, readable by CParamSnapshot::Load
        std::string name;   // its file name
        std::string time;   // saved_utc of the snapshot
        int device_type = 0;
        std::string version;
        std::string cause;  // what the snapshot was taken for: "set", "restore", "upgrade", ...
        std::vector<std::pair<int, std::string>> written; // ids and values written after it
    };

    // The folder, made (with its parents) when missing and kept at mode 0700; empty with the
    // reason when it cannot be had. `override` replaces the user's folder (tests, --settings).
    static std::string Folder(std::string& error);
    static void SetFolderForTests(const std::string& folder);

    // Saves the snapshot as a new entry; false with the reason (folder or disk), nothing left.
    // Older entries past kKeep are removed.
    static bool Take(const SParamSnapshot& s, const std::string& cause, SEntry& out, std::string& error);
    // Notes what was written after the entry (ids and values as shown).
    static bool NoteWritten(const SEntry& entry, const std::vector<std::pair<int, std::string>>& written,
                            std::string& error);
    // Every entry, newest first.
    static std::vector<SEntry> List(std::string& error);
    // "@latest" or "@N" (1 = the newest, as `params history` numbers them) into the entry's path;
    // any other text stays as it is. False with the reason for an entry that is not there.
    static bool Resolve(const std::string& text, std::string& path, std::string& error);
};
