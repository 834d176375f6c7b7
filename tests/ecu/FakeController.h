/*
 * Turns the byte stream of one TCP client at a time into requests, logs them and sends back what
 * the test has chosen. Serve accepts a connection, ServeConnection collects bytes and cuts them
 * into frames, and Answer logs the request, gets a result from a handler or from the register 0
 * code, and sends the reply. A test constructs the object, installs its handlers, connects to
 * Port() and reads the log afterwards. A handler that returns false keeps the controller silent,
 * so a test can play a device that does not respond.
 */
#pragma once
// A scripted controller behind a loopback TCP server that speaks the socket link's frames.
// Register 0 answers identify and info; every other register goes to the test's handlers.
// Every request is recorded, so a test can check the exact bytes and their order.
//
// Threading: one server thread accepts and answers; handlers run on it. The request log and
// the settings are guarded by one lock; handlers are installed before traffic starts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "links/SocketFrame.h"
#include "runtime/DelayMs.h"

// Whatever the handlers capture must outlive this object, because the server thread may call them
// until the destructor has joined it.
class CFakeController {
  public:
    // For a read, length is the number of bytes asked for and data stays empty.
    struct SRequest {
        uint8_t reg = 0;
        bool write = false;
        uint8_t length = 0;
        std::vector<uint8_t> data; // write: the bytes
    };
    using ReadFn = std::function<bool(uint8_t reg, uint8_t* out, int len)>;
    using WriteFn = std::function<bool(uint8_t reg, const uint8_t* data, int len)>;

    CFakeController() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // getsockname below finds out which one it was.
        a.sin_port = 0;
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 4);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started last, because Serve polls m_listen at once and the socket must be listening by
        // then.
        m_thread = std::thread([this] { Serve(); });
    }
    ~CFakeController() {
        // Both server loops wait at most 20 ms in a poll, so they see the flag soon. The socket is
        // closed only after the join, so the thread cannot poll a closed descriptor.
        m_running = false;
        m_thread.join();
        close(m_listen);
    }
    CFakeController(const CFakeController&) = delete;
    CFakeController& operator=(const CFakeController&) = delete;

    uint16_t Port() const { return m_port; }

    void SetIdentity(uint8_t deviceType, bool loader) {
        std::lock_guard<std::mutex> g(m_lock);
        m_deviceType = deviceType;
        m_loader = loader;
    }
    void OnRead(ReadFn fn) {
        std::lock_guard<std::mutex> g(m_lock);
        m_read = std::move(fn);
    }
    void OnWrite(WriteFn fn) {
        std::lock_guard<std::mutex> g(m_lock);
        m_write = std::move(fn);
    }
    // While off, the current connection is closed and new ones are closed at once.
    void SetOnline(bool on) { m_online = on; }

    // Returns a copy, so the caller can walk it while the server thread goes on appending.
    std::vector<SRequest> Requests() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_log;
    }
    void ClearRequests() {
        std::lock_guard<std::mutex> g(m_lock);
        m_log.clear();
    }
    // Requests to registers other than 0 (the ECU client's traffic).
    std::vector<SRequest> EcuRequests() const {
        std::vector<SRequest> out;
        for (const SRequest& r : Requests())
            if (r.reg != 0)
                out.push_back(r);
        return out;
    }
    // Counts the writes to reg whose data begins with prefix: {1, 2} matches a write of {1, 2, 9}
    // but not one of {1}. An empty prefix counts every write to that register. The size check must
    // come before std::equal, which would otherwise read past the end of a shorter write.
    size_t CountWrites(uint8_t reg, const std::vector<uint8_t>& prefix) const {
        size_t n = 0;
        for (const SRequest& r : Requests())
            if (r.write && r.reg == reg && r.data.size() >= prefix.size() &&
                std::equal(prefix.begin(), prefix.end(), r.data.begin()))
                ++n;
        return n;
    }
    // Waits (bounded) until pred holds; true when it did.
    template <typename Pred> static bool WaitFor(Pred pred, int timeoutMs = 10000) {
        const uint64_t start = TickMs();
        while (TickMs() - start < static_cast<uint64_t>(timeoutMs)) {
            if (pred())
                return true;
            DelayMs(2);
        }
        // A last look, since pred may have become true during the final delay. With a timeout of 0
        // this is the only call.
        return pred();
    }

  private:
    // Clients are served one after another: a second one waits in the listen backlog until the
    // first connection ends.
    void Serve() {
        while (m_running) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (m_online)
                ServeConnection(fd);
            close(fd);
        }
    }

    void ServeConnection(int fd) {
        // Bytes received but not yet used. They are kept across reads because TCP may split a
        // frame or deliver several at once.
        std::vector<uint8_t> pending;
        while (m_running && m_online) {
            pollfd p{fd, POLLIN, 0};
            const int r = poll(&p, 1, 20);
            if (r < 0)
                return;
            if (r == 0)
                continue;
            uint8_t buf[256];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            pending.insert(pending.end(), buf, buf + n);
            for (;;) {
                const size_t want = CSocketFrame::RequestLength(pending.data(), pending.size());
                // A length of 0 with at least 5 bytes waiting means no request starts here, so one
                // byte is dropped and the next position tried. Seven bytes of noise shrink to 6, 5
                // and then 4, where the loop stops and waits for more input.
                if (want == 0) {
                    if (pending.size() >= 5)
                        pending.erase(pending.begin()); // resynchronise
                    if (pending.size() < 5)
                        break;
                    continue;
                }
                if (pending.size() < want)
                    break;
                SBusRequest req;
                const bool ok = CSocketFrame::ParseRequest(pending.data(), want, req);
                // The frame is removed whether or not it parsed. A rejected one is neither logged
                // nor answered.
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(want));
                if (ok)
                    Answer(fd, req);
            }
        }
    }

    void Answer(int fd, const SBusRequest& req) {
        SRequest rec{req.reg, req.write, req.length, {}};
        if (req.write)
            rec.data.assign(req.data, req.data + req.length);
        ReadFn readFn;
        WriteFn writeFn;
        {
            // The request is logged before any answer leaves, so a client that has its answer can
            // already find it in the log. The handlers are copied and then called without the
            // lock, so they may themselves call Requests or SetIdentity without a deadlock.
            std::lock_guard<std::mutex> g(m_lock);
            m_log.push_back(rec);
            readFn = m_read;
            writeFn = m_write;
        }
        std::vector<uint8_t> answer;
        if (req.write) {
            bool ok = true;
            // The first byte written to register 0 is remembered and decides what the next read of
            // register 0 returns.
            if (req.reg == 0) {
                if (req.length >= 1)
                    m_lastCommand = req.data[0];
            } else {
                ok = writeFn ? writeFn(req.reg, req.data, req.length) : true;
            }
            if (!ok)
                return;
            answer = CSocketFrame::BuildWriteAnswer();
        } else {
            uint8_t out[32]{};
            bool ok = true;
            if (req.reg == 0)
                FillRegister0(out);
            else
                ok = readFn ? readFn(req.reg, out, req.length) : false;
            if (!ok)
                return;
            answer = CSocketFrame::BuildReadAnswer(out, req.length);
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    // Takes the lock itself, so Answer must have released it by now. Bytes not set here keep the
    // zeros of the caller's buffer.
    void FillRegister0(uint8_t* out) {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_lastCommand != 4)
            return; // info block: zeros
        out[0] = 0;
        out[1] = m_deviceType;
        out[2] = 1 << 2; // class 1
        out[4] = m_loader ? 0x1F : 0x01;
        out[5] = 2;
        out[6] = 3;
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_online{true};
    std::atomic<uint8_t> m_lastCommand{0};
    mutable std::mutex m_lock;
    uint8_t m_deviceType = 2;
    bool m_loader = false;
    ReadFn m_read;
    WriteFn m_write;
    std::vector<SRequest> m_log;
    std::thread m_thread;
};
