#pragma once
#include <cstdint>
#include <string>

// Line settings of an open serial port through termios2, so that any baud rate can be set
// (BOTHER). Kept in a translation unit of its own: the kernel's termios2 header clashes with
// <termios.h>.
class CSerialLine {
  public:
    // Raw 8N1, no flow control, receiver on, reads return at once; `baud` through BOTHER.
    // Reads the rate back and fails (with a reason) when the driver did not take it.
    static bool SetRaw(int fd, uint32_t baud, std::string* error);
    // DTR and RTS on; false when the driver refuses (pseudo-terminals do).
    static bool RaiseModemLines(int fd);
    // Asks the driver for low-latency reads; false when refused.
    static bool SetLowLatency(int fd);
    // Discards pending input and output.
    static bool Flush(int fd);
    // Bytes still waiting to be sent; -1 when the driver cannot tell.
    static int OutputPending(int fd);
};
