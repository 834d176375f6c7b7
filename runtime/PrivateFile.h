#pragma once
#include <string>
#include <vector>

// A file that holds secrets (the app's settings with the access code's hash): readable and
// writable by its owner alone, whatever the umask. Writers that replace the file keep the
// mode of the one they replace, so it is enough to have it right before the first write.
class CPrivateFile {
  public:
    static constexpr unsigned kFileMode = 0600;
    static constexpr unsigned kFolderMode = 0700;

    // Creates the missing folders of `path` with kFolderMode and the file, empty, with
    // kFileMode. A file found open to group or others loses those bits, and so does its
    // folder when `ownFolder` (a folder of the program's own, not one the user named); each
    // such change is told in `notes`. False with the reason when the file cannot be made.
    static bool Prepare(const std::string& path, bool ownFolder, std::vector<std::string>& notes,
                        std::string& error);
    // "0644" for a mode's permission bits.
    static std::string ModeText(unsigned mode);
};
