#include "bus/FirmwareImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Tab, line feed, form feed, carriage return: what text files hold below the space.
bool TextControl(uint8_t b) {
    return b == '\t' || b == '\n' || b == '\f' || b == '\r';
}

// Bytes a UTF-8 sequence starting with lead takes, 0 for a byte that cannot start one.
int SequenceLength(uint8_t lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}
} // namespace

bool CFirmwareImage::IsText(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length;) {
        const uint8_t lead = bytes[i];
        const int n = SequenceLength(lead);
        if (n == 0 || i + static_cast<size_t>(n) > length)
            return false;
        if (n == 1) {
            if ((lead < 0x20 && !TextControl(lead)) || lead == 0x7F)
                return false;
            ++i;
            continue;
        }
        for (int k = 1; k < n; ++k)
            if ((bytes[i + static_cast<size_t>(k)] & 0xC0) != 0x80)
                return false;
        const uint8_t second = bytes[i + 1];
        // Overlong forms, surrogates and code points above U+10FFFF are no UTF-8.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

CFirmwareImage::SCheck CFirmwareImage::CheckContent(const std::vector<uint8_t>& image, bool force,
                                                    LogVersionOf logVersionOf) {
    SCheck c;
    c.size = static_cast<long long>(image.size());
    // A flight log picked by mistake: its first line names a log version.
    const size_t head = std::min(image.size(), kFirstLineBytes);
    std::string first(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(head));
    first = first.substr(0, first.find_first_of("\r\n"));
    if (logVersionOf && first.find('\0') == std::string::npos) {
        const int version = logVersionOf(first);
        if (version >= 0) {
            c.problem = kFlightLog;
            c.logVersion = version;
            return c;
        }
    }
    if (force)
        return c;
    if (IsText(image.data(), image.size()))
        c.problem = kText;
    else if (c.size < kMinBytes)
        c.problem = kTooShort;
    return c;
}

CFirmwareImage::SCheck CFirmwareImage::Read(const std::string& path, std::vector<uint8_t>& image, bool force,
                                            LogVersionOf logVersionOf) {
    image.clear();
    SCheck c;
    // Non-blocking: opening a FIFO must not wait for a writer before it is seen to be one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        c.problem = kCannotOpen;
        c.osError = errno;
        return c;
    }
    struct SCloser {
        int fd;
        ~SCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        c.problem = kCannotRead;
        c.osError = errno;
        return c;
    }
    c.size = static_cast<long long>(st.st_size);
    if (S_ISDIR(st.st_mode))
        c.problem = kDirectory;
    else if (!S_ISREG(st.st_mode))
        c.problem = kNotRegular;
    else if (st.st_size == 0)
        c.problem = kEmpty;
    else if (st.st_size > kMaxBytes)
        c.problem = kTooLarge;
    if (!c.Ok())
        return c;

    image.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = ::read(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            c.problem = kCannotRead;
            c.osError = n < 0 ? errno : 0;
            image.clear();
            return c;
        }
        done += static_cast<size_t>(n);
    }
    c = CheckContent(image, force, logVersionOf);
    if (!c.Ok())
        image.clear();
    return c;
}

std::string CFirmwareImage::Reason(const std::string& path, const SCheck& c) {
    switch (c.problem) {
    case kOk:
        return std::string();
    case kCannotOpen:
        return "cannot open " + path + ": " + std::strerror(c.osError);
    case kCannotRead:
        return "cannot read " + path +
               (c.osError ? std::string(": ") + std::strerror(c.osError) : ": it got shorter");
    case kDirectory:
        return path + " is a directory, not a firmware image";
    case kNotRegular:
        return path + " is not a regular file";
    case kEmpty:
        return path + " is empty";
    case kTooLarge:
        return path + " holds " + std::to_string(c.size) + " bytes; a boot loader takes at most " +
               std::to_string(kMaxBytes);
    case kFlightLog:
        return path + " is a flight-log file (version " + std::to_string(c.logVersion) +
               "), not a firmware image";
    case kText:
        return path + " is a text file, not a firmware image";
    case kTooShort:
        return path + " holds " + std::to_string(c.size) + " bytes, less than one loader block of " +
               std::to_string(kMinBytes) + "";
    }
    return std::string();
}
