#include "bus/EraseCodeSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cctype>
#include <cstring>

namespace {
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One hex byte at `p`, with or without "0x"; moves `p` past it.
bool HexByte(const char*& p, const char* end, uint8_t& out) {
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    const char* start = p;
    while (p < end && std::isxdigit(static_cast<unsigned char>(*p)))
        ++p;
    if (p == start || p - start > 2)
        return false;
    unsigned v = 0;
    std::from_chars(start, p, v, 16);
    out = static_cast<uint8_t>(v);
    return true;
}
} // namespace

bool CEraseCodeSource::Parse(const std::string& text, uint8_t code[2]) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && IsSpace(*p))
        ++p;
    uint8_t first = 0, second = 0;
    if (!HexByte(p, end, first))
        return false;
    const char* gap = p;
    while (p < end && IsSpace(*p))
        ++p;
    if (p < end && *p == ',') {
        ++p;
        while (p < end && IsSpace(*p))
            ++p;
    } else if (p == gap) {
        return false; // no separator
    }
    if (!HexByte(p, end, second))
        return false;
    while (p < end && IsSpace(*p))
        ++p;
    if (p != end)
        return false;
    code[0] = first;
    code[1] = second;
    return true;
}

bool CEraseCodeSource::FromFile(const std::string& path, uint8_t code[2], std::string& error, std::string& note) {
    note.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open the erase-code file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the erase-code file " + path + " is not a regular file";
    } else if (st.st_size > kMaxFileBytes) {
        error = "the erase-code file " + path + " is larger than a code (" + std::to_string(kMaxFileBytes) +
                " bytes at most)";
    } else {
        char buf[kMaxFileBytes + 1];
        ssize_t n = 0;
        do
            n = ::read(fd, buf, sizeof buf);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            error = "cannot read the erase-code file " + path + ": " + std::strerror(errno);
        else
            text.assign(buf, size_t(n));
    }
    ::close(fd);
    if (!error.empty())
        return false;
    if (!Parse(text, code)) {
        error = "the erase-code file " + path + " does not hold two hex bytes (e.g. 45,BA)";
        return false;
    }
    if (st.st_mode & 077)
        note = "the erase-code file " + path + " can be read by others (chmod 600 keeps it yours)";
    return true;
}

bool CEraseCodeSource::FromEnvironment(uint8_t code[2], std::string& error) {
    const char* v = std::getenv(kEnvironmentVariable);
    if (!v || !*v)
        return false;
    if (!Parse(v, code))
        error = std::string(kEnvironmentVariable) + " does not hold two hex bytes (e.g. 45,BA)";
    return true;
}
