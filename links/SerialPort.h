#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A POSIX serial port for the serial link: opened exclusively without becoming the
// controlling terminal, raw 8N1 at an arbitrary baud rate, non-blocking with poll-based reads
// and writes so that no call blocks longer than its timeout.
//
// Threading: Read may run on one thread while Write, Flush and Drain run on another; Open and
// Close belong to the owner and must not overlap any other call.
class CSerialPort {
  public:
    CSerialPort() = default;
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens `path` (O_NOCTTY, TIOCEXCL), sets raw mode at `baud` and reads the rate back;
    // false with a reason in `error` when any step fails. DTR/RTS on and low latency are best
    // effort (pseudo-terminals refuse them). errorNumber, when given, receives the errno of
    // the failed open (0 when a later step failed).
    bool Open(const std::string& path, uint32_t baud, std::string* error = nullptr, int* errorNumber = nullptr);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Discards whatever the driver holds for sending and receiving.
    bool Flush();
    // Writes all bytes within timeoutMs; false on error or time-out.
    bool Write(const uint8_t* bytes, size_t length, int timeoutMs);
    // Waits (at most timeoutMs) until the driver has sent what was written.
    bool Drain(int timeoutMs);
    // Bytes read (> 0), 0 when none arrived within timeoutMs, -1 when the port failed or hung up.
    int Read(uint8_t* buffer, size_t capacity, int timeoutMs);

    int Fd() const { return m_fd; }

  private:
    int m_fd = -1;
};
