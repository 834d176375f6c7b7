#pragma once
#include <set>
#include <string>

class CCliSession;
class CCliOutput;

// Parameter snapshots on the command line: `params save FILE`, `params diff FILE` and
// `params restore FILE [--only ID,...] [--yes] [--force]`. Each waits for a whole parameter set
// first; restore stages every differing value, commits once, reads back and verifies each.
class CSnapshotCommands {
  public:
    struct SRestore {
        std::string path;
        std::set<int> only; // empty: every differing value
        bool yes = false;   // no confirmation on a terminal
        bool force = false; // accept a snapshot of another generation or device type
        bool noSnapshot = false; // write without keeping the settings before it
        bool skipRefused = false; // name and pass over values the controller cannot take
    };

    static int Save(CCliSession& s, CCliOutput& out, const std::string& path);
    // Exit 0 when the controller holds the file's values, 1 when some differ.
    static int Diff(CCliSession& s, CCliOutput& out, const std::string& path);
    static int Restore(CCliSession& s, CCliOutput& out, const SRestore& r);
    // "4,19,22" into ids 1..98; false on anything else.
    static bool ParseIds(const std::string& text, std::set<int>& ids);
};
