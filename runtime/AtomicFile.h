#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Writes a file through a temporary file beside it, put in place of the target only once every
// byte is written, flushed and synced; on any failure (or when the object goes away without
// Commit) the target stays as it was and the temporary file is removed. An existing target
// keeps its permissions. Every front end's file saves go through this one writer.
//
// The temporary file has no name while it is written (O_TMPFILE) where the file system allows
// it, so a killed save leaves nothing behind; it gets a name only for the moment of the rename.
// Elsewhere it is named "<target>.tmp.<pid>.<n>", and the next save to the same target removes
// such a file once the process that made it is gone. A symbolic link at the target is
// followed: the file it points to is replaced and the link stays. The directory is synced
// after the rename, so the new name survives a power cut.
//
// Threading: one object per save, used by one thread.
class CAtomicFile {
  public:
    explicit CAtomicFile(const std::string& path) : m_path(path) {}
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Creates the temporary file; false with errno's value in `error` (EISDIR when the target
    // exists and is not a regular file, ELOOP for a loop of links).
    bool Open(int& error);
    // Buffered writes; the first failure sticks and is reported by Commit.
    bool Write(const char* data, size_t n);
    bool Write(const std::string& s) { return Write(s.data(), s.size()); }
    // Flushes, syncs, puts the file in place of the target and syncs the directory.
    bool Commit(int& error);

    // The whole content in one go: Open, Write, Commit. Empty on success, else the reason
    // for the user ("what: system message"); error, when given, takes errno's value of the
    // failure (0 on success), for a front end that words the message itself.
    static std::string WriteWhole(const std::string& path, const std::string& content, int* error = nullptr);
    // "what: system message" for an errno value (just `what` for 0).
    static std::string Reason(const std::string& what, int error);

    // For tests: take the named temporary file even where O_TMPFILE works, as on a file
    // system without it.
    static void ForceNamedTemporary(bool on);

  private:
    int OpenNamed(unsigned mode, int& error); // the descriptor, or -1
    bool LinkUnnamed(int& error);

    std::string m_path;   // as given
    std::string m_target; // the file that is replaced: m_path with its links followed
    std::string m_dir;    // the target's directory
    std::string m_temp;   // the temporary file's name while it has one
    FILE* m_file = nullptr;
    bool m_ok = true;
    int m_error = 0;
};
