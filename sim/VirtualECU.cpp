/*
 * Assembles a simulated control unit from a bus device, a fault injector, a trace and an optional
 * engine model, and offers it over TCP, a pseudo-terminal and a fake HID dongle. The constructor
 * wires the parts together; Start opens the transports asked for, and Stop takes them down before
 * the engine. The transports share one device, so each client sees the same registers.
 * ClientBusOptions gives a client the settings to connect, and is of use once Start has succeeded.
 */
#include "sim/VirtualECU.h"

#include "links/FakeHidBackend.h"
#include "sim/SimHidDongle.h"
#include "sim/SimPtyServer.h"
#include "sim/SimTcpServer.h"

CVirtualECU::CVirtualECU(const SVirtualECUOptions& options)
    : m_options(options), m_hidBackend(std::make_unique<CFakeHidBackend>()) {
    m_faults.SetOptions(options.faults);
    m_device.SetTrace(&m_trace);
    m_device.SetFaults(&m_faults);
    m_device.SetAddress(options.busAddress);
    m_device.SetIdentity(options.identity);
    m_device.SetInfo(options.info);
    m_device.SetLoaderOptions(options.loader);
    m_device.SetImageDumpPath(options.dumpImageFile);
    // An application from the caller wins over the built-in engine model; with neither, none is
    // attached.
    if (options.application) {
        m_device.SetApplication(options.application);
    } else if (options.ecu) {
        m_ecu = std::make_unique<CSimECU>(options.ecuOptions, options.ecuClock);
        m_device.SetApplication(m_ecu.get());
    }
}

CVirtualECU::~CVirtualECU() {
    Stop();
    // The device must not reach the application while it goes.
    m_device.SetApplication(nullptr);
}

bool CVirtualECU::Start(std::string* error) {
    if (m_running.load())
        return true;
    // Opened before any transport, so the first exchange is already written; a failure here leaves
    // nothing running.
    if (!m_options.traceFile.empty() && !m_trace.OpenFile(m_options.traceFile, error))
        return false;
    m_faults.Arm();
    if (m_ecu && m_options.ecuClock == CSimECU::EClock::Thread)
        m_ecu->Start();
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_options.tcp) {
        m_tcp = std::make_unique<CSimTcpServer>(m_device, m_faults, m_trace);
        if (!m_tcp->Start(m_options.tcpHost, m_options.tcpPort, error)) {
            // StopTransports takes the same mutex, so holding it here would deadlock. Stop()
            // cannot do this clean-up, because it returns at once until m_running is set.
            guard.unlock();
            StopTransports();
            if (m_ecu)
                m_ecu->Stop();
            return false;
        }
    }
    if (m_options.pty) {
        m_pty = std::make_unique<CSimPtyServer>(m_device, m_faults, m_trace, m_options.ptyByteRate);
        if (!m_pty->Start(error, m_options.ptyLinkPath)) {
            guard.unlock();
            StopTransports();
            if (m_ecu)
                m_ecu->Stop();
            return false;
        }
    }
    if (m_options.hid) {
        m_dongle = std::make_shared<CSimHidDongle>(m_device, m_faults, m_trace);
        m_dongle->SetReadyWord(m_options.readyWord);
        m_donglePath = m_hidBackend->PlugDongle(m_dongle);
    }
    m_running.store(true);
    return true;
}

void CVirtualECU::Stop() {
    // The exchange lets one call do the work; a repeated Stop, or the destructor after it, does
    // nothing.
    if (!m_running.exchange(false))
        return;
    // Transports go first, so their clients send nothing more while the engine stops and the image
    // is saved. The trace closes last.
    StopTransports();
    if (m_ecu)
        m_ecu->Stop();
    if (!m_options.dumpImageFile.empty())
        m_device.SaveLoaderImage(m_options.dumpImageFile);
    m_trace.CloseFile();
}

void CVirtualECU::StopTransports() {
    std::unique_ptr<CSimTcpServer> tcp;
    std::unique_ptr<CSimPtyServer> pty;
    std::string donglePath;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        tcp = std::move(m_tcp);
        pty = std::move(m_pty);
        donglePath = std::move(m_donglePath);
        // A moved-from string has no guaranteed content, so it is emptied explicitly.
        m_donglePath.clear();
    }
    // Joins outside the lock: the accessors stay usable meanwhile.
    if (tcp)
        tcp->Stop();
    if (pty)
        pty->Stop();
    if (!donglePath.empty())
        m_hidBackend->Unplug(donglePath);
    // The dongle object stays alive: a client may still hold a handle to it.
}

uint16_t CVirtualECU::TcpPort() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tcp ? m_tcp->Port() : 0;
}

std::string CVirtualECU::PtySlavePath() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pty ? m_pty->SlavePath() : std::string();
}

SDeviceBaseOptions CVirtualECU::ClientBusOptions() {
    SDeviceBaseOptions o;
    o.hid.enabled = m_options.hid;
    o.hid.backend = HidBackend();
    o.uart.enabled = m_options.pty;
    // The link path is preferred because a disconnect fault replaces the terminal: a client
    // holding the slave path would lose it, while the link leads to the new one.
    o.uart.portPath = m_options.ptyLinkPath.empty() ? PtySlavePath() : m_options.ptyLinkPath;
    o.socket.enabled = m_options.tcp;
    o.socket.host = m_options.tcpHost;
    // The bound port, not the option, since the option may be 0 for a free port.
    o.socket.port = TcpPort();
    return o;
}

CHidBackend* CVirtualECU::HidBackend() {
    return m_hidBackend.get();
}

CFakeHidBackend* CVirtualECU::FakeHidBackend() {
    return m_hidBackend.get();
}

std::string CVirtualECU::HidDonglePath() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_donglePath;
}

// The pointer outlives Stop, but a later Start with HID enabled puts a new dongle in its place.
CSimHidDongle* CVirtualECU::HidDongle() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dongle.get();
}
