/*
 * Keeps parameter snapshots as files whose names alone give their order, with a JSON note beside
 * each one that has been followed by a write. Take builds the name from time, sequence number,
 * device type, version and cause, saves the file and then prunes old ones; NoteWritten needs the
 * entry that Take or List filled. List reads the names back in descending order, and Resolve turns
 * a position in that list into a path. The only state held in memory is the test folder, guarded
 * by its lock.
 */
#include "ecu/SnapshotHistory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "runtime/AtomicFile.h"

using json = nlohmann::ordered_json;

namespace {

constexpr const char* kSnapshotSuffix = ".json";
// Added to the whole snapshot name, so a note ends in .json.written and SnapshotNames passes over
// it.
constexpr const char* kNoteSuffix = ".written";
constexpr mode_t kFolderMode = 0700;
// A note is a few hundred bytes; a larger file at that name is not ours.
constexpr size_t kMaxNoteBytes = 1 << 16;

std::mutex g_overrideLock;
std::string g_override;

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Makes the folder and its missing parents; the last two levels (jetvane/snapshots) are ours
// and kept private.
bool MakeFolder(const std::string& path, std::string& error) {
    const std::string parent = path.substr(0, path.rfind('/'));
    std::string partial;
    size_t start = 0;
    while (start < path.size()) {
        // Searching from start + 1 skips the slash the last part ended at: /a/b yields /a, then
        // /a/b.
        size_t slash = path.find('/', start + 1);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        start = slash;
        if (partial.empty())
            continue;
        // Of all prefixes only the parent and the full path are at least as long as the parent, so
        // just these two get the private mode.
        const mode_t mode = partial.size() >= parent.size() ? kFolderMode : 0755;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
            error = CAtomicFile::Reason("cannot make " + partial, errno);
            return false;
        }
    }
    for (const std::string& own : {parent, path}) {
        // lstat does not follow links, so a symbolic link in place of either folder is refused
        // even when it leads to a folder.
        struct stat st {};
        if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            error = "cannot use " + own + ": not a folder";
            return false;
        }
        // mkdir leaves the mode of an existing folder alone, so it is brought to 0700 here if this
        // user owns it.
        if ((st.st_mode & 0777) != kFolderMode && st.st_uid == ::geteuid())
            ::chmod(own.c_str(), kFolderMode);
    }
    return true;
}

std::string StampNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    // Fixed-width, zero-padded UTC fields from year to millisecond make text order the same as
    // time order; 07:08:09 and 45 ms ends in T070809.045Z.
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000));
    return buf;
}

// A version text as a file name keeps letters, digits, dots and dashes only.
std::string NamePart(const std::string& text) {
    // An underscore becomes a dash too, which leaves underscores as separators between name parts:
    // "1.2 b_3" gives "1.2-b-3". List relies on this to find the cause.
    std::string out;
    for (char c : text)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '-';
    return out.empty() ? std::string("unknown") : out;
}

std::vector<std::string> SnapshotNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n[0] != '.' && EndsWith(n, kSnapshotSuffix))
                names.push_back(n);
        }
        ::closedir(d);
    }
    // readdir promises no order. Descending names mean newest first, which Prune and Resolve both
    // count on.
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

std::string ReadSmall(const std::string& path) {
    // A missing note reads as empty text, since gcount is then 0; a longer file is cut at the
    // limit.
    std::ifstream f(path, std::ios::binary);
    std::string text(kMaxNoteBytes, '\0');
    f.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(f.gcount()));
    return text;
}

void Prune(const std::string& folder) {
    const std::vector<std::string> names = SnapshotNames(folder);
    // Names come newest first, so those from index kKeep on are the oldest. Each note goes with
    // its snapshot, as nothing else would remove it.
    for (size_t i = CSnapshotHistory::kKeep; i < names.size(); ++i) {
        ::unlink((folder + "/" + names[i]).c_str());
        ::unlink((folder + "/" + names[i] + kNoteSuffix).c_str());
    }
}

} // namespace

void CSnapshotHistory::SetFolderForTests(const std::string& folder) {
    std::lock_guard<std::mutex> g(g_overrideLock);
    g_override = folder;
}

std::string CSnapshotHistory::Folder(std::string& error) {
    std::string folder;
    {
        // Copied under the lock, so that the file system work below runs without holding it.
        std::lock_guard<std::mutex> g(g_overrideLock);
        folder = g_override;
    }
    if (folder.empty()) {
        const char* state = std::getenv("XDG_STATE_HOME");
        const char* home = std::getenv("HOME");
        // Only an absolute path counts; a relative XDG_STATE_HOME falls through to HOME.
        if (state && state[0] == '/')
            folder = std::string(state) + "/jetvane/snapshots";
        else if (home && home[0] == '/')
            folder = std::string(home) + "/.local/state/jetvane/snapshots";
        else {
            error = "no folder for snapshots: neither XDG_STATE_HOME nor HOME is set";
            return {};
        }
    }
    // With a trailing slash, MakeFolder would take the folder itself for its parent: /a/b/ would
    // give /a/b instead of /a.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!MakeFolder(folder, error))
        return {};
    return folder;
}

bool CSnapshotHistory::Take(const SParamSnapshot& s, const std::string& cause, SEntry& out, std::string& error) {
    const std::string folder = Folder(error);
    if (folder.empty())
        return false;
    // Snapshots of one millisecond are told apart, in order, by a sequence number after the time.
    const std::string stamp = StampNow();
    // The cause must stay last, because List cuts it from between the last underscore and the
    // suffix.
    const std::string tail =
        "_type" + std::to_string(s.device_type) + "_" + NamePart(s.version_text) + "_" + NamePart(cause) + kSnapshotSuffix;
    std::string name;
    for (int n = 0;; ++n) {
        char seq[16];
        std::snprintf(seq, sizeof seq, "-%03d", n);
        // Only time and sequence are compared, not the tail. Otherwise two snapshots of one
        // millisecond with different causes could both get -000, and their causes would decide the
        // order.
        const std::string prefix = stamp + seq;
        bool taken = false;
        for (const std::string& existing : SnapshotNames(folder))
            taken = taken || existing.compare(0, prefix.size(), prefix) == 0;
        if (!taken) {
            name = prefix + tail;
            break;
        }
    }
    const std::string path = folder + "/" + name;
    const std::string saved = CParamSnapshot::Save(path, s);
    if (!saved.empty()) {
        error = saved;
        return false;
    }
    ::chmod(path.c_str(), 0600);
    // Filled only after the save, so a failed Take leaves the caller's entry untouched.
    out = SEntry{};
    out.path = path;
    out.name = name;
    out.time = s.saved_utc;
    out.device_type = s.device_type;
    out.version = s.version_text;
    out.cause = cause;
    // Pruning comes after the save, so a failed save costs no older entry. The new file counts
    // among the kKeep.
    Prune(folder);
    return true;
}

bool CSnapshotHistory::NoteWritten(const SEntry& entry, const std::vector<std::pair<int, std::string>>& written,
                                   std::string& error) {
    json note;
    note["cause"] = entry.cause;
    json list = json::array();
    // Values go in as strings even when they look like numbers; List skips an item whose value is
    // not a string.
    for (const auto& [id, value] : written)
        list.push_back({{"id", id}, {"value", value}});
    note["written"] = list;
    error = CAtomicFile::WriteWhole(entry.path + kNoteSuffix, note.dump() + "\n");
    return error.empty();
}

std::vector<CSnapshotHistory::SEntry> CSnapshotHistory::List(std::string& error) {
    std::vector<SEntry> entries;
    const std::string folder = Folder(error);
    if (folder.empty())
        return entries;
    for (const std::string& name : SnapshotNames(folder)) {
        SEntry e;
        e.path = folder + "/" + name;
        e.name = name;
        SParamSnapshot s;
        std::string why;
        // A snapshot that cannot be loaded still gets an entry with path, name and cause, so the
        // @N numbers keep matching the files.
        if (CParamSnapshot::Load(e.path, s, why)) {
            e.time = s.saved_utc;
            e.device_type = s.device_type;
            e.version = s.version_text;
        }
        // The cause is the name's last part; the note, when there, says what was written.
        const size_t cut = name.rfind('_');
        if (cut != std::string::npos)
            e.cause = name.substr(cut + 1, name.size() - cut - 1 - std::strlen(kSnapshotSuffix));
        // With exceptions off, a missing or broken note parses to a discarded value, which is no
        // object, so written just stays empty.
        const json note = json::parse(ReadSmall(e.path + kNoteSuffix), nullptr, false);
        if (note.is_object() && note.contains("written") && note["written"].is_array())
            for (const json& w : note["written"])
                if (w.is_object() && w.contains("id") && w["id"].is_number_integer() && w.contains("value") &&
                    w["value"].is_string())
                    e.written.emplace_back(w["id"].get<int>(), w["value"].get<std::string>());
        entries.push_back(std::move(e));
    }
    return entries;
}

bool CSnapshotHistory::Resolve(const std::string& text, std::string& path, std::string& error) {
    if (text.empty() || text[0] != '@') {
        path = text;
        return true;
    }
    size_t index = 1;
    if (text != "@latest") {
        const char* b = text.data() + 1;
        const char* e = text.data() + text.size();
        auto [end, ec] = std::from_chars(b, e, index);
        // The whole rest must be one unsigned number: "@", "@0", "@-1" and "@2x" are all refused.
        if (b == e || ec != std::errc() || end != e || index < 1) {
            error = "'" + text + "' names no snapshot: use @latest or @N, N from 1 (params history lists them)";
            return false;
        }
    }
    // List reports a failure only through error, so error has to come in empty.
    const std::vector<SEntry> entries = List(error);
    if (!error.empty())
        return false;
    if (index > entries.size()) {
        error = "there is no snapshot " + text + ": " + std::to_string(entries.size()) + " kept (params history)";
        return false;
    }
    path = entries[index - 1].path;
    return true;
}
