#pragma once
// The bus and the ECU client wired to a scripted controller (CFakeController) on a loopback
// socket link; the main sink's events are recorded.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "FakeController.h"
#include "bus/DeviceBase.h"
#include "ecu/DeviceECU.h"

using Bytes = std::vector<uint8_t>;

// The bus and the client wired to a fake controller; events of the main sink are recorded.
class EcuRig {
  public:
    explicit EcuRig(uint8_t deviceType = 2, bool loader = false) {
        ctl.SetIdentity(deviceType, loader);
        ctl.OnRead([this](uint8_t reg, uint8_t* out, int len) { return Serve(reg, out, len); });
        ctl.OnWrite([this](uint8_t reg, const uint8_t* d, int len) { return Accept(reg, d, len); });
        // A plain flat controller of version 3 that answers every block with zeros.
        SetReply(2, {3});
        SetReply(3, {});
        SetReply(14, {0, 'J', 'V'});
        SetReply(1, {});
        SetReply(4, {});
    }
    ~EcuRig() { Stop(); }

    void Start() {
        SDeviceBaseOptions o;
        o.hid.enabled = false;
        o.uart.enabled = false;
        o.socket.port = ctl.Port();
        o.socket.answerTimeoutMs = 500; // generous: sanitizer builds are slow
        bus = std::make_unique<CDeviceBase>(o);
        ecu = std::make_unique<CDeviceECU>();
        ecu->AttachBus(bus.get());
        bus->SetMainSink(&EcuRig::OnEvent, this);
        bus->Start();
    }
    void Stop() {
        if (ecu)
            ecu->Stop();
        bus.reset();
        ecu.reset();
    }

    void SetReply(uint8_t reg, Bytes bytes) {
        std::lock_guard<std::mutex> g(m_lock);
        bytes.resize(32);
        m_replies[reg] = bytes;
    }
    // A register that does not answer at all.
    void SetSilent(uint8_t reg) {
        std::lock_guard<std::mutex> g(m_lock);
        m_replies.erase(reg);
    }
    // Replaces the reply of a register by a function of the read count.
    void SetReplyFn(uint8_t reg, std::function<Bytes(int)> fn) {
        std::lock_guard<std::mutex> g(m_lock);
        m_replyFns[reg] = std::move(fn);
    }

    // Hands the writes of a register to fn (false: no answer).
    void SetWriteFn(uint8_t reg, std::function<bool(const uint8_t*, int)> fn) {
        std::lock_guard<std::mutex> g(m_lock);
        m_writeFns[reg] = std::move(fn);
    }
    std::vector<std::pair<int, int>> Events() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_events;
    }

    // Replaces the reply of a register by a function of the read length (empty: no answer).
    void SetReadFn(uint8_t reg, std::function<Bytes(int)> fn) {
        std::lock_guard<std::mutex> g(m_lock);
        m_readFns[reg] = std::move(fn);
    }

    static int OnEvent(int code, int value, void* ctx) {
        auto* self = static_cast<EcuRig*>(ctx);
        // Read at the event itself: a later download overwrites it.
        SECUDownloadResult ended;
        const bool downloadEnd = code == CDeviceECU::kEventDownload && value == 0 && self->ecu;
        if (downloadEnd)
            ended = self->ecu->GetDownloadResult();
        std::lock_guard<std::mutex> g(self->m_lock);
        self->m_events.emplace_back(code, value);
        if (downloadEnd)
            self->m_downloadEnds.push_back(ended);
        return 0;
    }
    // The download result seen at each download-end event, oldest first.
    std::vector<SECUDownloadResult> DownloadEnds() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_downloadEnds;
    }
    size_t CountEvents(int code, int value = -1) {
        std::lock_guard<std::mutex> g(m_lock);
        size_t n = 0;
        for (auto& e : m_events)
            if (e.first == code && (value < 0 || e.second == value))
                ++n;
        return n;
    }

    size_t StatusRequests() const { return ctl.CountWrites(1, {0xFF, 0x29}); }
    size_t Identifies() const { return ctl.CountWrites(0, {4, 251}); }
    bool WaitPresent() {
        return CFakeController::WaitFor([&] { return bus && bus->IsDevicePresent(); });
    }
    // Lets the bus's watch loop run n more identifications (about 100 ms apart).
    bool LetIdentifyRun(size_t n) {
        const size_t target = Identifies() + n;
        return CFakeController::WaitFor([&] { return Identifies() >= target; });
    }
    bool WaitStatusPasses(size_t n) {
        const size_t target = StatusRequests() + n;
        return CFakeController::WaitFor([&] { return StatusRequests() >= target; });
    }
    std::vector<Bytes> WritesTo(uint8_t reg) const {
        std::vector<Bytes> out;
        for (auto& r : ctl.Requests())
            if (r.write && r.reg == reg)
                out.push_back(r.data);
        return out;
    }
    size_t ReadsOf(uint8_t reg) const {
        size_t n = 0;
        for (auto& r : ctl.Requests())
            if (!r.write && r.reg == reg)
                ++n;
        return n;
    }

    CFakeController ctl;
    std::unique_ptr<CDeviceBase> bus;
    std::unique_ptr<CDeviceECU> ecu;

  private:
    bool Serve(uint8_t reg, uint8_t* out, int len) {
        std::function<Bytes(int)> fn;
        int count;
        {
            std::lock_guard<std::mutex> g(m_lock);
            count = m_readCount[reg]++;
            auto r = m_readFns.find(reg);
            auto f = m_replyFns.find(reg);
            if (r != m_readFns.end()) {
                fn = r->second;
                count = len;
            } else if (f != m_replyFns.end())
                fn = f->second;
            else {
                auto it = m_replies.find(reg);
                if (it == m_replies.end())
                    return false;
                std::copy(it->second.begin(), it->second.begin() + len, out);
                return true;
            }
        }
        Bytes b = fn(count);
        if (b.empty())
            return false;
        b.resize(32);
        std::copy(b.begin(), b.begin() + len, out);
        return true;
    }
    bool Accept(uint8_t reg, const uint8_t* d, int len) {
        std::function<bool(const uint8_t*, int)> fn;
        {
            std::lock_guard<std::mutex> g(m_lock);
            auto f = m_writeFns.find(reg);
            if (f == m_writeFns.end())
                return true;
            fn = f->second;
        }
        return fn(d, len);
    }

    std::mutex m_lock;
    std::map<uint8_t, Bytes> m_replies;
    std::map<uint8_t, std::function<Bytes(int)>> m_replyFns;
    std::map<uint8_t, std::function<bool(const uint8_t*, int)>> m_writeFns;
    std::map<uint8_t, std::function<Bytes(int)>> m_readFns;
    std::map<uint8_t, int> m_readCount;
    std::vector<std::pair<int, int>> m_events;
    std::vector<SECUDownloadResult> m_downloadEnds;
};
