#include "runtime/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

namespace {

std::atomic<bool> g_forceNamed{false};
std::atomic<unsigned> g_serial{0};

// More links than this in a row is a loop, as the kernel counts them.
constexpr int kMaxLinks = 40;
constexpr const char* kTempInfix = ".tmp.";

std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names once the links at its end are followed; a dangling link names the
// file it would create.
bool FollowLinks(const std::string& path, std::string& target, int& error) {
    target = path;
    for (int i = 0; i <= kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return true;
            error = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        char buf[4096];
        const ssize_t n = ::readlink(target.c_str(), buf, sizeof buf);
        if (n < 0 || size_t(n) >= sizeof buf) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string link(buf, size_t(n));
        target = link[0] == '/' ? link : DirOf(target) + "/" + link;
    }
    error = ELOOP;
    return false;
}

std::string TempName(const std::string& target) {
    return target + kTempInfix + std::to_string(::getpid()) + "." +
           std::to_string(g_serial.fetch_add(1, std::memory_order_relaxed));
}

// Removes the named temporary files an earlier save to this target left behind: those whose
// process is gone and which nobody holds locked.
void RemoveStale(const std::string& dir, const std::string& target) {
    const std::string prefix = BaseOf(target) + kTempInfix;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const char* pidText = name + prefix.size();
        const char* end = pidText + std::strlen(pidText);
        int pid = 0;
        const std::from_chars_result r = std::from_chars(pidText, end, pid);
        if (r.ec != std::errc() || r.ptr == end || *r.ptr != '.' || pid <= 0)
            continue;
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue; // ours, or a live process's save
        const std::string path = dir + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(d);
}

bool SyncDirectory(const std::string& dir, int& error) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    // Some file systems cannot sync a directory (EINVAL); there is nothing more to do there.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    if (!ok)
        error = errno;
    ::close(fd);
    return ok;
}

} // namespace

CAtomicFile::~CAtomicFile() {
    if (m_file)
        std::fclose(m_file);
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
}

void CAtomicFile::ForceNamedTemporary(bool on) {
    g_forceNamed.store(on);
}

bool CAtomicFile::Open(int& error) {
    if (!FollowLinks(m_path, m_target, error))
        return false;
    m_dir = DirOf(m_target);
    struct stat st {};
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        error = EISDIR;
        return false;
    }
    RemoveStale(m_dir, m_target);
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    int fd = -1;
    // Naming the unnamed file later goes through /proc; without it, name it now.
    if (!g_forceNamed.load() && ::access("/proc/self/fd", X_OK) == 0) {
        fd = ::open(m_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error = errno;
            return false;
        }
    }
    if (fd < 0 && (fd = OpenNamed(mode, error)) < 0)
        return false;
    if (exists)
        (void)::fchmod(fd, mode); // keep the old file's permissions despite the umask
    (void)::flock(fd, LOCK_EX);   // tells a later save that this file is in use
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        error = errno;
        ::close(fd);
        return false;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    return true;
}

int CAtomicFile::OpenNamed(unsigned mode, int& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempName(m_target);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (fd >= 0) {
            m_temp = temp;
            return fd;
        }
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

bool CAtomicFile::LinkUnnamed(int& error) {
    const std::string self = "/proc/self/fd/" + std::to_string(::fileno(m_file));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempName(m_target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_temp = temp;
            return true;
        }
        if (errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    error = EEXIST;
    return false;
}

bool CAtomicFile::Write(const char* data, size_t n) {
    if (!m_ok)
        return false;
    if (std::fwrite(data, 1, n, m_file) != n) {
        m_ok = false;
        m_error = errno ? errno : EIO;
    }
    return m_ok;
}

bool CAtomicFile::Commit(int& error) {
    if (!m_file) {
        error = EBADF;
        return false;
    }
    if (!m_ok) {
        error = m_error;
        return false;
    }
    if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0) {
        error = errno;
        return false;
    }
    // The unnamed file gets its name only now, for the rename right after.
    if (m_temp.empty() && !LinkUnnamed(error))
        return false;
    FILE* f = m_file;
    m_file = nullptr;
    if (std::fclose(f) != 0) {
        error = errno;
        return false;
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        error = errno;
        return false;
    }
    m_temp.clear();
    // The file is in place; a failed sync here means its new name may not survive a power cut.
    return SyncDirectory(m_dir, error);
}

std::string CAtomicFile::Reason(const std::string& what, int error) {
    return error ? what + ": " + std::generic_category().message(error) : what;
}

std::string CAtomicFile::WriteWhole(const std::string& path, const std::string& content, int* errorOut) {
    CAtomicFile file(path);
    int error = 0;
    std::string reason;
    if (!file.Open(error)) {
        reason = Reason("cannot create " + path, error);
    } else {
        file.Write(content);
        if (!file.Commit(error))
            reason = Reason("cannot write " + path, error);
    }
    if (errorOut)
        *errorOut = reason.empty() ? 0 : error;
    return reason;
}
