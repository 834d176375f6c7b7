#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Writes a file through a temporary file beside it, renamed over the target only once every
// byte is written, flushed and synced; on any failure (or when the object goes away without
// Commit) the target stays as it was and the temporary file is removed. An existing target
// keeps its permissions. Every front end's file saves go through this one writer.
//
// Threading: one object per save, used by one thread.
class CAtomicFile {
  public:
    explicit CAtomicFile(const std::string& path) : m_path(path) {}
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Creates the temporary file; false with errno's value in `error` (EISDIR when the target
    // exists and is not a regular file).
    bool Open(int& error);
    // Buffered writes; the first failure sticks and is reported by Commit.
    bool Write(const char* data, size_t n);
    bool Write(const std::string& s) { return Write(s.data(), s.size()); }
    // Flushes, syncs and renames over the target.
    bool Commit(int& error);

    // The whole content in one go: Open, Write, Commit. Empty on success, else the reason
    // for the user ("what: system message").
    static std::string WriteWhole(const std::string& path, const std::string& content);
    // "what: system message" for an errno value (just `what` for 0).
    static std::string Reason(const std::string& what, int error);

  private:
    std::string m_path;
    std::string m_temp;
    FILE* m_file = nullptr;
    bool m_ok = true;
    int m_error = 0;
};
