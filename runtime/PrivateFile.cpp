#include "runtime/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr unsigned kOthersBits = 077;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Because(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// mkdir -p, each new folder private whatever the umask.
bool MakeFolders(const std::string& dir, std::string& error) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        error = dir + " is not a folder";
        return false;
    }
    if (errno != ENOENT) {
        error = Because("cannot reach " + dir, errno);
        return false;
    }
    const std::string parent = FolderOf(dir);
    if (parent != dir && !MakeFolders(parent, error))
        return false;
    if (::mkdir(dir.c_str(), CPrivateFile::kFolderMode) != 0 && errno != EEXIST) {
        error = Because("cannot create " + dir, errno);
        return false;
    }
    ::chmod(dir.c_str(), CPrivateFile::kFolderMode);
    return true;
}
} // namespace

std::string CPrivateFile::ModeText(unsigned mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
    return buf;
}

bool CPrivateFile::Prepare(const std::string& path, bool ownFolder, std::vector<std::string>& notes,
                           std::string& error) {
    const std::string dir = FolderOf(path);
    if (!MakeFolders(dir, error))
        return false;
    struct stat st {};
    if (ownFolder && ::stat(dir.c_str(), &st) == 0 && (st.st_mode & kOthersBits)) {
        const unsigned tight = st.st_mode & 07777 & ~kOthersBits;
        if (::chmod(dir.c_str(), tight) == 0)
            notes.push_back("the folder " + dir + " was open to others (" + ModeText(st.st_mode) + "); it is " +
                            ModeText(tight) + " now");
        else
            notes.push_back(Because("the folder " + dir + " is open to others (" + ModeText(st.st_mode) +
                                        ") and cannot be closed",
                                    errno));
    }
    const bool existed = ::stat(path.c_str(), &st) == 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, kFileMode);
    if (fd < 0) {
        error = Because("cannot create " + path, errno);
        return false;
    }
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        ok = false;
    } else if (ok && !existed) {
        ::fchmod(fd, kFileMode); // exactly, whatever the umask took away
    } else if (ok && (st.st_mode & kOthersBits)) {
        const unsigned tight = st.st_mode & 07777 & ~kOthersBits;
        if (::fchmod(fd, tight) == 0)
            notes.push_back(path + " was open to others (" + ModeText(st.st_mode) + "); it is " + ModeText(tight) +
                            " now");
        else
            notes.push_back(Because(path + " is open to others (" + ModeText(st.st_mode) + ") and cannot be closed",
                                    errno));
    }
    ::close(fd);
    return ok;
}
