#pragma once
// The bytes of a full-block register read on the socket link, exchanged over a plain loopback
// connection with a thread that answers each request with a blocking read and write: what any
// exchange of those bytes over loopback costs.
#include <cstdint>
#include <thread>
#include <vector>

class CBareLoopback {
  public:
    CBareLoopback();
    ~CBareLoopback();
    CBareLoopback(const CBareLoopback&) = delete;
    CBareLoopback& operator=(const CBareLoopback&) = delete;

    bool Ok() const { return m_ok; }
    // One request and its whole answer; false once one failed.
    bool Exchange();

  private:
    std::vector<uint8_t> m_request, m_answer, m_in;
    int m_listener = -1;
    int m_client = -1;
    bool m_ok = false;
    std::thread m_server;
};
