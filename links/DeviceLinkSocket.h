#pragma once
#include "links/BusRequest.h"
#include "links/LinkProblem.h"
#include "links/SocketFrame.h"
#include "runtime/MRunFlag.h"
#include "runtime/MSemaphore.h"
#include "runtime/MThread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct SLinkSocketOptions {
    bool enabled = true;
    std::string host = "127.0.0.1";
    uint16_t port = 8987;
    int answerTimeoutMs = 10; // wait for the whole answer, however many pieces it comes in
    // After an exchange that failed, the next one first waits this long for the answer that may
    // still be on its way, so that it is not taken for the next request's.
    int lateAnswerWaitMs = 10;
};

// Device-bus requests over a TCP connection to a local server (link kind 1), framed as
// CSocketFrame describes.
//
// Threading: one thread connects, reports the link through OnLinkChanged (on that thread), then
// watches the connection until the peer closes it; it never reads. Read and Write may be called
// from any thread; the request lock serialises them, and each request sends and reads its answer
// itself, so an answer reaches the requester without a hand-over between threads. The thread
// takes the request lock before it closes the socket. Every wait is bounded and sees the running
// flag; StopThreads wakes every wait, the thread's and the requesters', through an event
// descriptor.
//
// An answer may come in pieces: its length is known from the request, and its bytes are
// collected until it is whole, within the answer time-out. A stale answer (one that came too
// late for an earlier request) is only waited for after an exchange that failed: after a good
// one, no answer can still be due, so bytes already there are dropped without waiting. An answer
// still due after that wait may come ahead of the next request's: when more bytes follow the
// first answer's worth within the late-answer wait, the request takes the last answer's worth.
// Bytes beyond what was asked for fail the request, and no request drops more than a few
// kilobytes of stale bytes, so a peer that floods the link fails requests without holding them.
//
// An owner that overrides OnLinkChanged must call StopThreads in its own destructor.
class CDeviceLinkSocket {
  public:
    static constexpr int kLinkKind = 1;
    static constexpr int kChunkBytes = 64;

    explicit CDeviceLinkSocket(const SLinkSocketOptions& options = SLinkSocketOptions());
    ~CDeviceLinkSocket();
    CDeviceLinkSocket(const CDeviceLinkSocket&) = delete;
    CDeviceLinkSocket& operator=(const CDeviceLinkSocket&) = delete;

    bool Read(uint8_t busAddress, uint8_t reg, uint8_t length, uint8_t* destination);
    // The wait is ignored.
    bool Write(uint8_t busAddress, uint8_t reg, uint8_t length, const uint8_t* source, int waitMs);

    // Starts the thread; nothing when the link is disabled.
    void StartThreads();
    // Clears the running flag and joins the thread (a connection that is up reports down
    // first). Idempotent; the destructor calls it too.
    void StopThreads();

    // The owner's decision on a link report: non-zero accepts. This version refuses.
    virtual int OnLinkChanged(int connected, int linkKind);

    bool IsConnected() const { return m_connected.load(); }
    // Why the last connection attempt failed ("HOST:PORT: connection refused", ...); "" once a
    // connection is up or before the first attempt. Any thread.
    std::string ConnectProblem() const { return m_problem.Text(); }
    // "HOST:PORT", as the messages name the server.
    std::string Address() const;

  private:
    static void ThreadEntry(void* self);
    void ThreadLoop();
    int Connect();
    // One attempt's failure for ConnectProblem: a refusal, a time-out or the system's reason.
    void NoteFailure(int errorNumber);
    void WatchLoop(int fd);
    bool Exchange(const SBusRequest& request, uint8_t* destination);
    bool ExchangeLocked(const SBusRequest& request, uint8_t* destination);
    bool DropStaleAnswers(int fd, size_t& due);
    bool Collect(int fd, uint8_t* bytes, size_t& have, size_t want, uint64_t deadlineMs);
    // Waits for the events on the descriptor, or for StopThreads: 1 when they came, 0 when they did
    // not (yet), -1 when the descriptor failed.
    int WaitForEvents(int fd, short events, int timeoutMs);
    // True once the socket has bytes to read within the time; false on time-out, failure or stop.
    bool WaitReadable(int fd, int timeoutMs);

    SLinkSocketOptions m_options;
    CMRunFlag m_running{true};
    std::atomic<bool> m_connected{false};
    CMThread m_thread;
    CMSemaphore m_requestLock;
    std::atomic<int> m_socket{-1};
    int m_wakeFd = -1; // an eventfd; written once by StopThreads
    // Under the request lock: bytes of a failed request's answer that may still come.
    size_t m_bytesDue = 0;
    CLinkProblem m_problem;
};
