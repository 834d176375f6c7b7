#include "runtime/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

CAtomicFile::~CAtomicFile() {
    if (m_file)
        std::fclose(m_file);
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
}

bool CAtomicFile::Open(int& error) {
    static std::atomic<unsigned> serial{0};
    struct stat st {};
    const bool exists = ::stat(m_path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        error = EISDIR;
        return false;
    }
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = m_path + ".tmp." + std::to_string(::getpid()) + "." +
                           std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = errno;
            return false;
        }
        m_temp = temp;
        if (exists)
            (void)::fchmod(fd, mode); // keep the old file's permissions despite the umask
        m_file = ::fdopen(fd, "wb");
        if (!m_file) {
            error = errno;
            ::close(fd);
            return false;
        }
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
        return true;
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
    if (!m_ok) {
        error = m_error;
        return false;
    }
    if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0) {
        error = errno;
        return false;
    }
    FILE* f = m_file;
    m_file = nullptr;
    if (std::fclose(f) != 0) {
        error = errno;
        return false;
    }
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) {
        error = errno;
        return false;
    }
    m_temp.clear();
    return true;
}

std::string CAtomicFile::Reason(const std::string& what, int error) {
    return error ? what + ": " + std::generic_category().message(error) : what;
}

std::string CAtomicFile::WriteWhole(const std::string& path, const std::string& content) {
    CAtomicFile file(path);
    int error = 0;
    if (!file.Open(error))
        return Reason("cannot create " + path, error);
    file.Write(content);
    if (!file.Commit(error))
        return Reason("cannot write " + path, error);
    return {};
}
