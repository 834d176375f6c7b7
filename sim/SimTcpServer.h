#pragma once
#include "runtime/MRunFlag.h"
#include "runtime/MThread.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CSimBusDevice;
class CSimFaults;
class CSimTrace;

// The TCP server the socket link connects to: accepts one client at a time on a loopback
// port, unframes its requests (FF FE FD frames) and answers each with one frame. The next
// client is accepted when the current one goes.
//
// Threading: Start and Stop belong to the owner's thread. The server thread owns the sockets
// and sleeps in poll() until a client or its data comes or it is woken: Stop and DropClient
// wake it at once. It looks at its running flag and the fault source at least every
// kIdleWaitMs, and every kPollMs while a disconnect by time is still to come.
class CSimTcpServer {
  public:
    static constexpr int kPollMs = 20;
    static constexpr int kIdleWaitMs = 500;
    // Pause between the two halves of a split answer, so they arrive as two chunks.
    static constexpr int kSplitPauseMs = 3;

    CSimTcpServer(CSimBusDevice& device, CSimFaults& faults, CSimTrace& trace);
    ~CSimTcpServer();
    CSimTcpServer(const CSimTcpServer&) = delete;
    CSimTcpServer& operator=(const CSimTcpServer&) = delete;

    // Binds host:port (port 0 = a free port) and starts serving. False with a reason when the
    // port cannot be bound.
    bool Start(const std::string& host, uint16_t port, std::string* error = nullptr);
    // True for an IPv4 address in 127.0.0.0/8: only this machine reaches the server.
    static bool IsLoopback(const std::string& host);
    void Stop();
    // The port actually bound (0 before Start).
    uint16_t Port() const { return m_port.load(); }
    bool ClientConnected() const { return m_clientConnected.load(); }
    // Clients accepted since Start.
    uint32_t Connections() const { return m_connections.load(); }
    // Closes the current client's connection (as a disconnect fault does).
    void DropClient();

  private:
    static void ThreadEntry(void* context);
    void Run();
    bool Listen(uint16_t port, std::string* error);
    // Serves one client until it goes; true when a disconnect fault ended it.
    bool Serve(int client);
    // Handles every complete frame at the front of `pending`; false when the client must go.
    bool HandleFrames(int client, std::vector<uint8_t>& pending);
    bool SendAnswer(int client, std::vector<uint8_t> answer, bool isWrite);
    void Wake();
    // Waits until fd has input or the server is woken (-1 on error, 0 on neither, else 1).
    int WaitInput(int fd, int timeoutMs);

    CSimBusDevice& m_device;
    CSimFaults& m_faults;
    CSimTrace& m_trace;
    CMThread m_thread;
    CMRunFlag m_running{false};
    std::atomic<uint16_t> m_port{0};
    std::atomic<bool> m_clientConnected{false};
    std::atomic<uint32_t> m_connections{0};
    std::atomic<bool> m_dropRequested{false};
    std::string m_host;
    int m_listen = -1; // server thread only once started
    std::atomic<int> m_wakeFd{-1}; // made by Start, closed by Stop after the join
};
