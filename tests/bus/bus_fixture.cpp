/*
 * Stands in for the far end of the bus in tests: one scripted device answers register reads and
 * writes, and three front ends reach it by direct call, by HID reports or over a loopback TCP
 * socket. Each front end only unpacks its request, calls OnRead or OnWrite and packs the result,
 * so a test sees the same device behaviour over each of them. An upgrade must follow the device's
 * order: erase first, then a block number or page header, then the data. Device state is guarded
 * by one mutex, which is released before a test's hook runs. Events are collected in a log that
 * tests can wait on.
 */
#include "bus_fixture.h"

#include "links/DongleReport.h"
#include "links/SocketFrame.h"
#include "runtime/DelayMs.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr uint8_t kEraseCode[2] = {0x45, 0xBA};
constexpr uint8_t kFlashGap = 0xEE; // bytes of the flash never written
} // namespace

// Byte 2 holds the class above two hardware-code bits: class 1 gives 1 << 2 | 2 = 6. Byte 4 is
// shared too: 0x45 has 1 in its top two bits, the end of the hardware code, and 5 in its low bits,
// the first version number. The hardware code comes to 2048 + 516 + 1 = 2565.
std::vector<uint8_t> AppIdentity(uint8_t type, uint8_t deviceClass) {
    // Version 5.3.14, hardware code (2 << 10) + (0x81 << 2) + 1.
    return {0, type, static_cast<uint8_t>(deviceClass << 2 | 2), 0x81, 0x45, 3, 14, 0, 0, 0};
}

// Laid out so that the hardware code equals the one in AppIdentity: bytes 2 and 3 are built alike,
// and 0x5F also has 1 in its top two bits. Its low five bits are 31 instead of 5.
std::vector<uint8_t> LoaderIdentity(uint8_t type, uint8_t deviceClass) {
    return {0, type, static_cast<uint8_t>(deviceClass << 2 | 2), 0x81, 0x5F, 1, 5, 0x34, 0x12, 0};
}

// ---- CTestDevice ----------------------------------------------------------------------------

CTestDevice::CTestDevice() : m_identity(AppIdentity()), m_loaderIdentity(LoaderIdentity()) {
    // Twelve different values, 0xA0 to 0xAB, so a shifted or swapped byte shows up in a
    // comparison.
    for (int i = 0; i < 12; ++i)
        m_info[i] = static_cast<uint8_t>(0xA0 + i);
}

// A change in the served count tells that this read delivered an identity block, and only then
// does the identity hook run. A dead device or a refused read returns false without calling it.
bool CTestDevice::OnRead(uint8_t reg, uint8_t* out, int len) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const int before = m_identityServed;
        if (m_dead || !ReadLocked(reg, out, len))
            return false;
        if (m_identityServed != before)
            hook = m_identityHook;
    }
    // Called with the lock released, on a copy taken under it. The mutex is not recursive, so a
    // hook that calls a setter such as SetInLoader would otherwise deadlock.
    if (hook)
        hook();
    return true;
}

// Works like OnRead, but the hook fires for accepted data blocks only. The count is copied under
// the lock, so the hook gets the number belonging to this write even if another thread writes
// meanwhile.
bool CTestDevice::OnWrite(uint8_t reg, const uint8_t* data, int len) {
    std::function<void(int)> hook;
    int accepted = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const int before = m_blocksAccepted;
        if (m_dead || !WriteLocked(reg, data, len))
            return false;
        if (m_blocksAccepted != before) {
            hook = m_blockHook;
            accepted = m_blocksAccepted;
        }
    }
    if (hook)
        hook(accepted);
    return true;
}

// The caller must hold m_lock. Register and length together choose the answer, and a combination
// not handled here returns false, which the front ends report as a failed or missing answer.
bool CTestDevice::ReadLocked(uint8_t reg, uint8_t* out, int len) {
    switch (reg) {
    case 0:
        // Register 0 answers according to the last command written, which stays in force until the
        // next one: after a single command 4 the identity can be read repeatedly.
        if (m_lastCommand == 4 && len == 10) {
            // A positive count is used up one failure at a time, a negative one fails every
            // identity read, and 0 serves them. With 2, two reads fail and the third succeeds.
            if (m_failIdentity != 0) {
                if (m_failIdentity > 0)
                    --m_failIdentity;
                ++m_identityFailed;
                return false;
            }
            ++m_identityServed;
            std::memcpy(out, (m_inLoader ? m_loaderIdentity : m_identity).data(), 10);
            return true;
        }
        if (m_lastCommand == 5 && len == 12) {
            std::memcpy(out, m_info, 12);
            // Moves the prepared failure count into force once, after the info block was
            // delivered. Identity reads before that point are unaffected.
            if (m_failAfterInfo) {
                m_failIdentity = m_failAfterInfo;
                m_failAfterInfo = 0;
            }
            return true;
        }
        if (len == 4) { // a plain loader that reports the erase over
            std::memset(out, 0, 4);
            return true;
        }
        return false;
    case 1:
        if (len != 2)
            return false;
        out[0] = m_eraseTime;
        out[1] = m_blockDelay;
        return true;
    case 5:
        if (len != 4)
            return false;
        std::memcpy(out, m_caps.data(), 4);
        return true;
    case 6:
        // Register 6 has three meanings told apart by read length: 1 byte is the erase status (0 =
        // done), 9 bytes repeat the latest page header, and 5 bytes give the page status.
        if (len == 1) {
            out[0] = m_erased ? 0 : 1;
            return true;
        }
        if (len == 9 && !m_headers.empty()) {
            out[0] = 0;
            const SPageHeader& h = m_headers.back();
            // Both numbers go out low byte first: a mask of 0x0000000F becomes 0F 00 00 00.
            for (int i = 0; i < 4; ++i) {
                out[1 + i] = static_cast<uint8_t>(h.mask >> (8 * i));
                out[5 + i] = static_cast<uint8_t>(h.position >> (8 * i));
            }
            return true;
        }
        if (len == 5 && !m_headers.empty()) {
            // With two busy reads set, two status reads answer 1 and the third gives the result.
            // The counter is then reloaded, so the next result is preceded by busy answers again.
            if (m_busyLeft > 0) {
                --m_busyLeft;
                std::memset(out, 0, 5);
                out[0] = 1;
                return true;
            }
            m_busyLeft = m_busyReads;
            // Blocks announced in the header but not received. A mask of 0x0F with 0x0D received
            // leaves 0x02, which asks for block 1 again.
            const uint32_t missing = m_headers.back().mask & ~m_received;
            out[0] = 0;
            for (int i = 0; i < 4; ++i)
                out[1 + i] = static_cast<uint8_t>(missing >> (8 * i));
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The caller must hold m_lock. Cases that store a data block leave by break and reach the shared
// count at the end; the others return directly and are not counted as blocks.
bool CTestDevice::WriteLocked(uint8_t reg, const uint8_t* data, int len) {
    switch (reg) {
    case 0:
        // A command travels with its complement, so the two bytes must add up to 255, as in 4 and
        // 251. The sum is taken as int and cannot wrap.
        if (len != 2 || data[0] + data[1] != 255)
            return false;
        m_lastCommand = data[0];
        if (data[0] == 2)
            m_inLoader = true;
        else if (data[0] == 1)
            m_inLoader = false;
        return true;
    case 2:
        if (len != 2 || data[0] != kEraseCode[0] || data[1] != kEraseCode[1])
            return false;
        ++m_erases;
        m_erased = true;
        m_flash.clear();
        return true;
    case 3:
        if (len != 2)
            return false;
        // The block number comes low byte first: 0x2C, 0x01 selects block 300.
        m_selected = data[0] | data[1] << 8;
        m_selectedBlocks.push_back(static_cast<uint16_t>(m_selected));
        return true;
    case 4: {
        // Refused until a block is selected and an erase was accepted; a negative m_selected means
        // none was chosen.
        if (len != 32 || m_selected < 0 || !m_erased)
            return false;
        const size_t at = static_cast<size_t>(m_selected) * 32;
        // Flash grows only as far as it is written. Writing block 2 into empty flash makes it 96
        // bytes long, with the first 64 holding the gap value, so skipped blocks stay visible to
        // the test.
        if (m_flash.size() < at + 32)
            m_flash.resize(at + 32, kFlashGap);
        std::memcpy(m_flash.data() + at, data, 32);
        break;
    }
    case 6: {
        if (len != 8)
            return false;
        SPageHeader h{0, 0};
        // Going from the highest byte down rebuilds the two low-byte-first numbers, the mask from
        // bytes 0 to 3 and the position from bytes 4 to 7.
        for (int i = 3; i >= 0; --i) {
            h.mask = h.mask << 8 | data[i];
            h.position = h.position << 8 | data[4 + i];
        }
        m_headers.push_back(h);
        // A new header starts the page afresh: even if it repeats the previous one, its blocks all
        // count as missing again.
        m_received = 0;
        return true;
    }
    case 7: {
        if (len != 32 || m_headers.empty() || !m_erased)
            return false;
        const int j = data[0];
        const int size = m_caps[3];
        // Logged before the drop test, so the recorded indices show a lost packet as well as its
        // repeat.
        m_packetIndices.push_back(j);
        if (m_lastPackets.size() <= static_cast<size_t>(j))
            m_lastPackets.resize(static_cast<size_t>(j) + 1);
        m_lastPackets[static_cast<size_t>(j)].assign(data, data + 32);
        // Simulates a packet that is acknowledged but lost. The bit is cleared, so the repeat of
        // the same block gets through, and the lost one is neither stored nor counted as accepted.
        if (m_dropFirst & (1u << j)) {
            m_dropFirst &= ~(1u << j);
            return true;
        }
        m_received |= 1u << j;
        // The block's place is counted from the page position: position 1024, index 2 and size 30
        // give offset 1084. Index byte and block share the 32-byte packet, so the block size can
        // be 31 at most.
        const size_t at = m_headers.back().position + static_cast<size_t>(j) * size;
        if (m_flash.size() < at + size)
            m_flash.resize(at + size, kFlashGap);
        std::memcpy(m_flash.data() + at, data + 1, static_cast<size_t>(size));
        break;
    }
    default:
        return false;
    }
    // A block was accepted.
    ++m_blocksAccepted;
    // The block that reaches the limit is still answered with success; the device goes silent from
    // the next request on. A negative limit turns this off.
    if (m_dieAfterBlocks >= 0 && m_blocksAccepted >= m_dieAfterBlocks)
        m_dead = true;
    return true;
}

void CTestDevice::SetIdentity(const std::vector<uint8_t>& block) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_identity = block;
}
void CTestDevice::SetLoaderIdentity(const std::vector<uint8_t>& block) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_loaderIdentity = block;
}
void CTestDevice::SetIdentityByte(int index, uint8_t value) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_identity[static_cast<size_t>(index)] = value;
}
void CTestDevice::SetInLoader(bool inLoader) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_inLoader = inLoader;
}
bool CTestDevice::InLoader() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_inLoader;
}
// A negative count makes identity reads fail until another count is set.
void CTestDevice::FailIdentityReads(int count) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_failIdentity = count;
}
void CTestDevice::FailIdentityAfterInfo(int count) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_failAfterInfo = count;
}
void CTestDevice::DieAfterBlockWrites(int count) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_dieAfterBlocks = count;
    // Restarts the count, so the limit is measured from this call and the block hook's numbers
    // begin at 1 again.
    m_blocksAccepted = 0;
}
void CTestDevice::SetDead(bool dead) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_dead = dead;
}
void CTestDevice::SetBlockHook(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_blockHook = std::move(hook);
}
void CTestDevice::SetIdentityHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_identityHook = std::move(hook);
}
void CTestDevice::SetCapabilities(const std::vector<uint8_t>& caps4) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_caps = caps4;
}
void CTestDevice::SetTiming(uint8_t eraseTime, uint8_t blockDelay) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_eraseTime = eraseTime;
    m_blockDelay = blockDelay;
}
void CTestDevice::DropOnFirstSend(uint32_t mask) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_dropFirst = mask;
}
void CTestDevice::SetBusyStatusReads(int count) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The running counter is set as well, so the busy answers begin with the very next status
    // read.
    m_busyReads = m_busyLeft = count;
}
int CTestDevice::IdentityReadsServed() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_identityServed;
}
int CTestDevice::IdentityReadsFailed() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_identityFailed;
}
int CTestDevice::Erases() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_erases;
}
std::vector<uint8_t> CTestDevice::Flash() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_flash;
}
std::vector<uint16_t> CTestDevice::SelectedBlocks() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_selectedBlocks;
}
std::vector<CTestDevice::SPageHeader> CTestDevice::PageHeaders() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_headers;
}
std::vector<int> CTestDevice::PacketIndices() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_packetIndices;
}
std::vector<uint8_t> CTestDevice::LastPacket(int index) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Gives an empty vector for an index that never arrived, whether it lies past the end or in a
    // gap left by a higher one. A negative index turns into a huge size and also ends up empty.
    return static_cast<size_t>(index) < m_lastPackets.size() ? m_lastPackets[static_cast<size_t>(index)]
                                                             : std::vector<uint8_t>{};
}

// ---- CEventLog ------------------------------------------------------------------------------

int CEventLog::MainSink(int code, int value, void* self) {
    // The log tells sinks apart by number: 0 here and in CDirectHost, 3 in TypeSink.
    static_cast<CEventLog*>(self)->Add(0, code, value);
    return 7;
}

int CEventLog::TypeSink(int code, int value, void* self) {
    static_cast<CEventLog*>(self)->Add(3, code, value);
    return 0;
}

void CEventLog::Add(int sink, int code, int value) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back({sink, code, value});
    }
    // Notified after the lock is released, so a woken WaitFor does not run straight into a held
    // mutex.
    m_changed.notify_all();
}

std::vector<CEventLog::SEvent> CEventLog::Events() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
}

std::vector<int> CEventLog::Values(int sink, int code) {
    std::vector<int> values;
    // Works on the copy Events() returns, so the lock is not held here. Values keep their order of
    // arrival, repeats included.
    for (const SEvent& e : Events())
        if (e.sink == sink && e.code == code)
            values.push_back(e.value);
    return values;
}

int CEventLog::Count(int sink, int code, int value) {
    const std::vector<SEvent> events = Events();
    return static_cast<int>(std::count(events.begin(), events.end(), SEvent{sink, code, value}));
}

bool CEventLog::WaitFor(int sink, int code, int value, int times, int ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The whole log is counted, so events that arrived before the call satisfy the wait too. Call
    // Clear first to wait for new ones only.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return std::count(m_events.begin(), m_events.end(), SEvent{sink, code, value}) >= times;
    });
}

void CEventLog::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.clear();
}

// ---- CDirectHost ----------------------------------------------------------------------------

bool CDirectHost::ReadRegister(uint8_t reg, uint8_t length, uint8_t* destination) {
    return m_device.OnRead(reg, destination, length);
}

// The wait time is ignored because the device answers within the call.
bool CDirectHost::WriteRegister(uint8_t reg, uint8_t length, const uint8_t* source, int /*waitMs*/) {
    return m_device.OnWrite(reg, source, length);
}

bool CDirectHost::Identify() {
    // Selects the identity answer (4 + 251 = 255) before reading it; without the command, register
    // 0 would answer for whatever was asked last.
    const uint8_t command[2] = {4, 251};
    uint8_t block[10];
    if (!m_device.OnWrite(0, command, 2) || !m_device.OnRead(0, block, 10))
        return false;
    m_id.Decode(block);
    return m_id.Accepted();
}

int CDirectHost::OnDeviceChanged(int present) {
    m_log.Add(0, BusEvent::kDevice, present);
    return 0;
}

int CDirectHost::RaiseEvent(int code, int value) {
    m_log.Add(0, code, value);
    return 0;
}

// ---- CTestDongle ----------------------------------------------------------------------------

bool CTestDongle::OnOutputReport(const uint8_t* report, size_t length) {
    if (length < 1 || report[0] != CDongleReport::kRequestReportId)
        return false;
    SBusRequest r;
    if (!CDongleReport::ParseRequest(report + 1, length - 1, r))
        return false;
    uint8_t data[32] = {};
    // The device is called before the dongle's own lock is taken, because the call may run a
    // test's hook.
    const bool ok =
        r.write ? m_device.OnWrite(r.reg, r.data, r.length) : m_device.OnRead(r.reg, data, r.length);
    std::lock_guard<std::mutex> lock(m_lock);
    // The outcome is kept for the answer report fetched later. Returning true only says the
    // request report was well formed; a refusal by the device shows in the status.
    m_status = ok ? CDongleReport::kStatusDone : CDongleReport::kStatusFailed;
    std::memcpy(m_data, data, sizeof m_data);
    return true;
}

bool CTestDongle::OnGetInputReport(uint8_t* report, size_t length) {
    if (report[0] == CDongleReport::kReadyReportId) {
        if (length < 2)
            return false;
        // The buffer's first byte carries the requested report id on entry and is overwritten by
        // the answer. The word goes high byte first and is 256, the lowest value that counts as
        // ready.
        report[0] = 0x01; // ready word 0x0100
        report[1] = 0x00;
        return true;
    }
    if (report[0] != CDongleReport::kAnswerReportId)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    CDongleReport::BuildAnswer(m_status, m_data, 32, report, length);
    return true;
}

// ---- CLoopbackServer ------------------------------------------------------------------------

CLoopbackServer::CLoopbackServer(CTestDevice& device, bool listenNow) : m_device(device) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Binding alone already fixes the port. Without listening, connection attempts are refused, so
    // a test can know the port early and let the server appear later through Listen.
    if (listenNow)
        Listen();
    socklen_t n = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n);
    m_port = ntohs(a.sin_port);
    // Started last, when the socket and port it works with are set.
    m_thread = std::thread([this] { Loop(); });
}

CLoopbackServer::~CLoopbackServer() {
    // The loops look at this flag at least every 10 ms or so, since their polls time out. The
    // socket is closed only after the join, so the thread never polls a closed descriptor.
    m_running = false;
    m_thread.join();
    ::close(m_listen);
}

void CLoopbackServer::Listen() {
    ::listen(m_listen, 4);
}

void CLoopbackServer::Drop() {
    m_drop = true;
}

void CLoopbackServer::Loop() {
    while (m_running) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        // Clears a Drop requested while no client was connected, which would otherwise end this
        // new connection at once.
        m_drop = false;
        m_client = fd;
        ++m_accepts;
        // Clients are served one at a time; another one waits in the listen queue until this call
        // returns.
        Serve(fd);
        m_client = -1;
        ::close(fd);
    }
}

void CLoopbackServer::Serve(int fd) {
    // Holds bytes across receives, because TCP may split a request or deliver several together.
    std::vector<uint8_t> pending;
    while (m_running && !m_drop) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 10);
        if (r < 0)
            return;
        if (r == 0)
            continue;
        uint8_t chunk[256];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        // 0 means the client closed the connection and a negative value an error; either way a
        // half-received request is discarded.
        if (got <= 0)
            return;
        pending.insert(pending.end(), chunk, chunk + got);
        for (;;) {
            const size_t need = CSocketFrame::RequestLength(pending.data(), pending.size());
            // A length of 0 with five or more bytes waiting is taken as garbage at the front. One
            // byte is dropped and the length tried again, so a stray byte before a good request
            // costs only itself. With fewer bytes the loop waits for more.
            if (need == 0 && pending.size() >= 5) {
                pending.erase(pending.begin()); // resynchronise
                continue;
            }
            if (need == 0 || pending.size() < need)
                break;
            SBusRequest req;
            const bool parsed = CSocketFrame::ParseRequest(pending.data(), need, req);
            // Removed whether or not it parsed, so a bad request cannot be met again and hold up
            // those behind it.
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(need));
            if (!parsed)
                continue;
            // Stays empty when the device refuses, and then nothing is sent: over TCP the client
            // sees a failure as silence.
            std::vector<uint8_t> answer;
            if (req.write) {
                if (m_device.OnWrite(req.reg, req.data, req.length))
                    answer = CSocketFrame::BuildWriteAnswer();
            } else {
                uint8_t data[32];
                if (m_device.OnRead(req.reg, data, req.length))
                    answer = CSocketFrame::BuildReadAnswer(data, req.length);
            }
            // MSG_NOSIGNAL makes a send to a client that has gone return an error instead of
            // raising SIGPIPE, which would end the test program.
            if (!answer.empty())
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }
}

// ---- helpers --------------------------------------------------------------------------------

SDeviceBaseOptions NoLinks() {
    // A starting point with the links off, so a test can enable just the one it needs.
    SDeviceBaseOptions o;
    o.hid.enabled = false;
    o.uart.enabled = false;
    o.socket.enabled = false;
    return o;
}

bool WaitUntil(const std::function<bool()>& condition, int ms) {
    const uint64_t end = TickMs() + static_cast<uint64_t>(ms);
    while (!condition()) {
        // The condition gets one last try after the deadline, so a change made during the final
        // sleep still counts.
        if (TickMs() > end)
            return condition();
        DelayMs(2);
    }
    return true;
}
