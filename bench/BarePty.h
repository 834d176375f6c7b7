#pragma once
// The bytes of a full-block read on the serial link, exchanged over a fresh pseudo-terminal with
// a thread that answers each request at once: the turnaround any stop-and-wait exchange of those
// bytes over a pty pays, with no pacing and no protocol work on either side.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

class CBarePty {
  public:
    CBarePty();
    ~CBarePty();
    CBarePty(const CBarePty&) = delete;
    CBarePty& operator=(const CBarePty&) = delete;

    // The mean round trip over `count` exchanges, in seconds; 0 when one failed.
    double SecondsPerExchange(int count);

  private:
    static bool WriteAll(int fd, const std::vector<uint8_t>& bytes);
    static bool WaitAndRead(int fd, size_t want);

    std::vector<uint8_t> m_request, m_answer;
    int m_master = -1;
    int m_slave = -1;
    bool m_ok = false;
    std::atomic<bool> m_running{true};
    std::thread m_server;
};
