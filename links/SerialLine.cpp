// termios2 lives in the kernel's headers, which clash with <termios.h>: this file must not
// include it (directly or through <pty.h> and the like).
#include "links/SerialLine.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace {
// A driver may round the rate; a UART still locks within a few percent.
constexpr double kBaudTolerance = 0.03;

// Call it right after the failed ioctl, before another call can overwrite errno.
std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}
} // namespace

bool CSerialLine::SetRaw(int fd, uint32_t baud, std::string* error) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        if (error)
            *error = Reason("cannot read the line settings");
        return false;
    }
    // Turns off input translation and software flow control. Otherwise 0x0D could arrive as 0x0A,
    // and 0x11 or 0x13 would be taken as flow control.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The old rate bits must go before BOTHER is set, or the two would mix; the shifted mask is
    // the input rate.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    // BOTHER makes the kernel take the rates from c_ispeed and c_ospeed. CLOCAL ignores the modem
    // status lines.
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::ioctl(fd, TCSETS2, &t) != 0) {
        if (error)
            *error = Reason("cannot write the line settings");
        return false;
    }
    // TCSETS2 can succeed although the driver chose another rate, so only reading back shows the
    // real one.
    struct termios2 back {};
    if (::ioctl(fd, TCGETS2, &back) != 0) {
        if (error)
            *error = Reason("cannot read the line settings back");
        return false;
    }
    const double got = back.c_ospeed;
    // For 115200 baud this accepts 111744 to 118656.
    if (got < baud * (1.0 - kBaudTolerance) || got > baud * (1.0 + kBaudTolerance)) {
        if (error)
            *error = "the driver refused " + std::to_string(baud) + " baud (runs at " +
                     std::to_string(back.c_ospeed) + ")";
        return false;
    }
    return true;
}

bool CSerialLine::RaiseModemLines(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    return ::ioctl(fd, TIOCMBIS, &lines) == 0;
}

bool CSerialLine::SetLowLatency(int fd) {
    struct serial_struct s {};
    // Reads the settings first so that only the latency flag changes.
    if (::ioctl(fd, TIOCGSERIAL, &s) != 0)
        return false;
    s.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &s) == 0;
}

bool CSerialLine::Flush(int fd) {
    return ::ioctl(fd, TCFLSH, TCIOFLUSH) == 0;
}

int CSerialLine::OutputPending(int fd) {
    int n = 0;
    // An empty queue gives 0, so -1 stays distinct; CSerialPort::Drain stops waiting on either.
    return ::ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
}
