// The ECU client in one file: its status and log loops share the gate, the per-connection
// state and the block locks, and reading them side by side is how the lock order is checked.
#include "ecu/DeviceECU.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <vector>

#include "bus/BusEvent.h"
#include "bus/DeviceBase.h"
#include "ecu/DeviceECUDumpCheck.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUPageMask.h"
#include "ecu/ECUParamCodec.h"
#include "ecu/ECUParameters.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStateText.h"
#include "ecu/ECUStatus.h"
#include "ecu/ECUStatusCodec.h"
#include "runtime/DelayMs.h"

namespace {
// Controller registers.
constexpr uint8_t kRegStatus = 1;  // status request, paged status pages, flat image A, commands
constexpr uint8_t kRegParams = 2;  // parameter pages / flat image 1, command frames
constexpr uint8_t kRegParams2 = 3; // flat image 2
constexpr uint8_t kRegStatusB = 4; // flat image B
constexpr uint8_t kRegThrust = 5;
constexpr uint8_t kRegSelfTest = 8;
constexpr uint8_t kRegDisplay = 10;
constexpr uint8_t kRegReceiver = 11;
constexpr uint8_t kRegLog = 13;
constexpr uint8_t kRegEngineName = 14;
// From this engine state on the engine starts, runs or cools (or a bench test runs): no log
// dump while it lasts.
constexpr uint8_t kEngineStarting = CECUStateText::kEngineStarting;

// Link delays handed to the bus with each write.
constexpr int kDelayCommand = 3;
constexpr int kDelayFrame = 20;

constexpr uint8_t kBlockBytes = 32;
constexpr uint8_t kLogRecordRead = 15;
// An optional status block (receiver data, display lines, thrust) that has not answered in this
// many passes in a row since the connect is not served by the controller.
constexpr int kProbePasses = 10;
constexpr int kServed = -1;
// A paged pass stops after this many page reads even when the set never completes: it holds
// the gate meanwhile.
constexpr int kMaxPageReads = 16;
} // namespace

struct CDeviceECU::SState {
    // Status thread only.
    uint64_t lastStatusTick = 0;
    bool statusRequested = false;

    // The gate's waiters are not served in order: the log loop, which gives the gate back after
    // every transfer and asks for it again at once, would take it back ahead of a waiting status
    // pass nearly every time. So the log loop lets a waiting status loop in first.
    std::mutex turnLock;
    std::condition_variable turnChanged;
    bool statusWaiting = false; // under turnLock

    mutable std::mutex statusLock; // guards status, thrust, statusPagesSeen
    // Status pages received since the connect: a paged status block is first published once
    // each of its pages has arrived, so nobody takes the start values for the controller's.
    CECUPageMask statusPagesSeen;
    SECUStatus status;
    SECUThrust thrust;
    SPass lastPass; // under statusLock
    // The optional blocks of a pass: kServed once the register answered since the connect,
    // else the passes in a row it has not answered.
    std::atomic<int> receiverServed{0};
    std::atomic<int> displayServed{0};
    std::atomic<int> thrustServed{0};

    // Serialises whole parameter reads (status thread and a committing thread).
    std::mutex readLock;
    int failedSetReads = 0; // whole reads in a row that failed; under readLock
    mutable std::mutex paramLock; // guards parameters (values, images, staged commands)
    CECUParameters parameters;

    mutable std::mutex controlLock; // guards control and release
    SECUControl control;
    SECURelease release;

    mutable std::mutex displayLock;
    std::wstring line1, line2;

    mutable std::mutex receiverLock;
    uint8_t receiver[kBlockBytes] = {};
    std::atomic<uint8_t> receiverPending{0xFF};

    CDeviceECUTracker tracker;

    mutable std::mutex downloadLock; // guards download
    SECUDownloadResult download;

    // The list of the last download cut short (ended incomplete, or the device lost during it);
    // its own lock, taken after the tracker's.
    CDeviceECUTracker cutShort;
};

// ---------------------------------------------------------------------------------------------
// Life cycle

CDeviceECU::CDeviceECU() : m_state(std::make_unique<SState>()) {
    m_gate.Create(0);
    ResetState();
    m_running = true;
    m_logEnabled = false;
    m_eraseRequest = false;
    m_displayPolling = false;
    m_statusThread.Start(&CDeviceECU::StatusThreadEntry, this, "jv-status");
    m_logThread.Start(&CDeviceECU::LogThreadEntry, this, "jv-log");
}

CDeviceECU::~CDeviceECU() {
    Stop();
}

void CDeviceECU::Stop() {
    std::lock_guard<std::mutex> guard(m_stopLock);
    if (m_stopped)
        return;
    m_stopped = true;
    m_running = false;
    if (CDeviceBase* bus = m_bus.load())
        bus->SetEventSink(nullptr, nullptr, kDeviceType);
    // Closing the gate wakes both loops (and any bus thread waiting in OnBusEvent).
    m_gate.Close();
    {
        std::lock_guard<std::mutex> turn(m_state->turnLock);
    }
    m_state->turnChanged.notify_all();
    // A bus thread inside OnBusEvent finishes before the loops are joined.
    { std::lock_guard<std::mutex> events(m_eventLock); }
    m_statusThread.Stop();
    m_logThread.Stop();
}

bool CDeviceECU::AttachBus(CDeviceBase* bus) {
    m_bus = bus;
    if (!bus)
        return false;
    return bus->SetEventSink(&CDeviceECU::OnBusEvent, this, kDeviceType);
}

bool CDeviceECU::IsOnline() const {
    const CDeviceBase* b = m_bus.load();
    return b && b->IsLinkConnected() && b->IsDevicePresent() && b->DeviceType() == kDeviceType;
}

bool CDeviceECU::IsReady() const {
    return IsOnline() && !m_bus.load()->LoaderMode();
}

bool CDeviceECU::Read(uint8_t reg, uint8_t length, uint8_t* destination) {
    CDeviceBase* bus = m_bus.load();
    return bus && bus->ReadRegister(reg, length, destination);
}

bool CDeviceECU::ReadOnce(uint8_t reg, uint8_t length, uint8_t* destination) {
    CDeviceBase* bus = m_bus.load();
    return bus && bus->ReadRegisterOnce(reg, length, destination);
}

bool CDeviceECU::Write(uint8_t reg, uint8_t length, const uint8_t* source, int waitMs) {
    CDeviceBase* bus = m_bus.load();
    return bus && bus->WriteRegister(reg, length, source, waitMs);
}

void CDeviceECU::Raise(int code, int value) {
    if (CDeviceBase* bus = m_bus.load())
        bus->RaiseEvent(code, value);
}

// ---------------------------------------------------------------------------------------------
// Bus events and the gate

int CDeviceECU::OnBusEvent(int code, int value, void* context) {
    return static_cast<CDeviceECU*>(context)->HandleBusEvent(code, value);
}

void CDeviceECU::OpenGate() {
    ++m_gateTokens;
    m_gate.Release();
}

bool CDeviceECU::CloseGate() {
    // Only a token we handed out can be taken back; waiting on an already closed gate would
    // hold the bus thread until some later connect and then swallow that connect's token.
    if (m_gateTokens <= 0)
        return false;
    if (!m_gate.Wait(-1))
        return false; // closed: the client is stopping
    --m_gateTokens;
    return true;
}

int CDeviceECU::HandleBusEvent(int code, int value) {
    // Our own events come back through the bus; only the device and upgrade codes matter,
    // and only they may wait (never while a loop that raised an event waits on us).
    if (code != BusEvent::kDevice && code != BusEvent::kUpgradeStart && code != BusEvent::kUpgradeEnd)
        return 0;
    std::lock_guard<std::mutex> guard(m_eventLock);
    if (!m_running)
        return 0;
    if (code == BusEvent::kDevice && value != 0) {
        ++m_connectGeneration;
        m_paramsDirty = true;
        if (m_upgradePaused)
            ++m_pausedTokens; // the loader's own connects: traffic resumes when the upgrade ends
        else
            OpenGate();
    } else if (code == BusEvent::kDevice) {
        const bool downloading = m_downloading;
        ++m_connectGeneration;
        OweRelease();
        if (m_upgradePaused) {
            if (m_pausedTokens > 0)
                --m_pausedTokens;
        } else {
            // Wait for the running cycle first, so that it cannot publish values after the reset.
            CloseGate();
        }
        ResetState();
        {
            CMLockGuard lock(m_state->tracker.Mutex());
            if (downloading && m_state->tracker.Count() > 0)
                CopyRecords(m_state->tracker, m_state->cutShort);
            m_state->tracker.Clear();
        }
        Raise(kEventRecords, 0);
    } else if (code == BusEvent::kUpgradeStart) {
        // Take every token so that neither loop touches the bus until the upgrade has ended.
        while (CloseGate())
            ++m_pausedTokens;
        m_upgradePaused = true;
        ResetState();
    } else { // upgrade end
        const int give = m_upgradePaused ? m_pausedTokens : 1;
        m_upgradePaused = false;
        m_pausedTokens = 0;
        for (int i = 0; i < give; ++i)
            OpenGate();
    }
    return 0;
}

void CDeviceECU::OweRelease() {
    std::lock_guard<std::mutex> g(m_state->controlLock);
    const SECUControl& c = m_state->control;
    SECURelease& r = m_state->release;
    if (r.owed || c.control_repeat <= 0)
        return; // nothing under control, or a release already owed from an earlier loss
    r.owed = true;
    ++r.owedSerial;
    // Above ten the PC held the engine; at ten or below the neutral frames were going out
    // already and only they are still due. A held cool is itself a stop.
    constexpr uint8_t kStop = 1, kCool = 2;
    r.stopCommand = c.control_repeat > kNeutralFrames ? (c.control_command == kCool ? kCool : kStop) : 0;
    r.stopFrames = r.stopCommand ? kReleaseStopFrames : 0;
    r.rpmMode = c.control_rpm_mode;
    r.stopConfirmed = r.neutralConfirmed = 0;
    r.released = false;
}

void CDeviceECU::SendOwedRelease() {
    constexpr uint8_t kThrottleFrame = 3, kRpmFrame = 4;
    constexpr int kAttempts = 3;
    SECURelease r;
    {
        std::lock_guard<std::mutex> g(m_state->controlLock);
        r = m_state->release;
    }
    if (!r.owed)
        return;
    // Each frame as one status pass would send it; a controller may take a burst for one.
    for (int attempt = 0; attempt < kAttempts && m_running && IsReady(); ++attempt) {
        int stopOk = 0, neutralOk = 0;
        bool cut = false;
        for (int i = 0; i < r.stopFrames + kNeutralFrames; ++i) {
            const bool stop = i < r.stopFrames;
            // Neutral frames as the release on close sends them: throttle mode, all zero.
            const uint8_t mode = stop && r.rpmMode ? kRpmFrame : kThrottleFrame;
            const uint8_t frame[4] = {mode, stop ? r.stopCommand : uint8_t{0}, 0, 0};
            if (Write(kRegStatus, sizeof frame, frame, kDelayCommand))
                ++(stop ? stopOk : neutralOk);
            if (!DelayMsWhile(kStatusIntervalMs, m_running) || !IsReady()) {
                cut = i + 1 < r.stopFrames + kNeutralFrames;
                break;
            }
        }
        std::lock_guard<std::mutex> g(m_state->controlLock);
        SECURelease& owed = m_state->release;
        owed.stopConfirmed = stopOk;
        owed.neutralConfirmed = neutralOk;
        if (cut)
            return; // gone again: still owed when it comes back
        if (neutralOk == kNeutralFrames && stopOk == r.stopFrames) {
            owed.released = true;
            owed.owed = false;
            owed.settledSerial = owed.owedSerial;
            return;
        }
    }
    if (!m_running || !IsReady())
        return;
    // Frames went unconfirmed attempt after attempt: given up, and told so.
    std::lock_guard<std::mutex> g(m_state->controlLock);
    m_state->release.owed = false;
    m_state->release.settledSerial = m_state->release.owedSerial;
}

SECURelease CDeviceECU::GetRelease() const {
    std::lock_guard<std::mutex> g(m_state->controlLock);
    return m_state->release;
}

void CDeviceECU::ResetState() {
    SState& s = *m_state;
    {
        std::lock_guard<std::mutex> g(s.statusLock);
        s.status = SECUStatus{};
        s.thrust = SECUThrust{};
        s.statusPagesSeen = CECUPageMask{};
        s.lastPass.status = SECUStatus{};
        s.lastPass.thrust = SECUThrust{};
    }
    s.receiverServed = 0;
    s.displayServed = 0;
    s.thrustServed = 0;
    {
        std::lock_guard<std::mutex> g(s.paramLock);
        s.parameters.Reset();
    }
    {
        std::lock_guard<std::mutex> g(s.controlLock);
        s.control = SECUControl{};
    }
    {
        std::lock_guard<std::mutex> g(s.displayLock);
        s.line1.clear();
        s.line2.clear();
    }
    {
        std::lock_guard<std::mutex> g(s.receiverLock);
        std::memset(s.receiver, 0, sizeof s.receiver);
        s.receiverPending = 0xFF;
    }
    m_paged = false;
    m_generationKnown = false;
    m_downloading = false;
    m_logStop = false;
    m_eraseRequest = false;
    m_redownload = false; // a new connection downloads afresh anyway
    m_displayPolling = false;
}

// ---------------------------------------------------------------------------------------------
// Status loop

void CDeviceECU::StatusThreadEntry(void* context) {
    static_cast<CDeviceECU*>(context)->StatusLoop();
}

void CDeviceECU::StatusLoop() {
    constexpr uint32_t kIdleSleepMs = 50;
    constexpr uint32_t kDownloadSleepMs = 200;
    while (m_running) {
        if (!TakeGateForStatus())
            break; // closed: stopping
        uint32_t pauseMs = m_downloading ? kDownloadSleepMs : kIdleSleepMs;
        // A controller that went away under control is released before anything else.
        if (m_running && IsReady())
            SendOwedRelease();
        if (m_running && IsReady()) {
            const uint64_t now = TickMs();
            if (!m_state->statusRequested || now - m_state->lastStatusTick > kStatusIntervalMs) {
                m_state->statusRequested = true;
                m_state->lastStatusTick = now;
                StatusPass();
            }
            // Wake just as the next pass falls due instead of on the pause's grid, which would
            // stretch every interval to a multiple of the pause.
            const uint64_t due = m_state->lastStatusTick + kStatusIntervalMs + 1;
            const uint64_t after = TickMs();
            if (!m_downloading && due > after && due - after < pauseMs)
                pauseMs = uint32_t(due - after);
        }
        m_gate.Release();
        DelayMsWhile(pauseMs, m_running);
    }
}

bool CDeviceECU::TakeGateForStatus() {
    SState& s = *m_state;
    {
        std::lock_guard<std::mutex> turn(s.turnLock);
        s.statusWaiting = true;
    }
    const bool taken = m_gate.Wait(-1);
    {
        std::lock_guard<std::mutex> turn(s.turnLock);
        s.statusWaiting = false;
    }
    s.turnChanged.notify_all();
    return taken;
}

void CDeviceECU::StatusPass() {
    const uint8_t request[2] = {0xFF, 0x29};
    // Without the request's answer the pages that follow may not start a fresh set.
    bool whole = Write(kRegStatus, sizeof request, request, kDelayCommand);
    ReadParameters();
    whole = ReadStatus() && whole;
    // An optional block counts once its register has answered since the connect. One that
    // has not answered in kProbePasses passes in a row is taken for one this controller does
    // not serve: its passes are whole without it (with nothing of it to mix).
    SState& s = *m_state;
    auto step = [&whole](bool answered, std::atomic<int>& probe) {
        if (answered) {
            probe = kServed;
        } else if (probe == kServed) {
            whole = false;
        } else if (probe < kProbePasses) {
            ++probe;
            whole = false;
        }
    };
    step(ReadReceiverData(), s.receiverServed);
    if (m_displayPolling)
        step(ReadDisplayText(), s.displayServed);
    step(ReadThrustBlock(), s.thrustServed);
    SendControlFrame();
    if (whole) {
        {
            std::lock_guard<std::mutex> g(m_state->statusLock);
            SPass& pass = m_state->lastPass;
            pass.status = m_state->status;
            pass.thrust = m_state->thrust;
            ++pass.number;
        }
        Raise(kEventPassEnd, 0);
        Raise(kEventPassDone, 0);
        return;
    }
    ++m_skippedPasses;
    Raise(kEventPassDone, kPassAnswersLost);
}

CDeviceECU::SPass CDeviceECU::GetLastPass() const {
    std::lock_guard<std::mutex> g(m_state->statusLock);
    return m_state->lastPass;
}

bool CDeviceECU::ReadStatus() {
    SState& s = *m_state;
    // Until a parameter reply has told the generation, a status block cannot be decoded: read
    // in the wrong layout it would publish values the controller never sent.
    if (!m_generationKnown)
        return false;
    SECUStatus status = GetStatus(); // pages not received keep their values
    SECUStatusSignals signals;
    uint8_t page[kBlockBytes];
    if (m_paged) {
        CECUPageMask mask;
        std::vector<uint8_t> headers;
        bool changed = false;
        for (int reads = 0; reads < kMaxPageReads; ++reads) {
            if (!Read(kRegStatus, kBlockBytes, page))
                break;
            const uint8_t type = mask.Take(page[0]);
            if (type != 0)
                headers.push_back(page[0]);
            if (type >= 1 && type <= 3) {
                CECUStatusCodec::DecodePage(type, page + 1, status, signals);
                changed = true;
            }
            if (mask.Complete())
                break;
        }
        bool whole;
        {
            std::lock_guard<std::mutex> g(s.statusLock);
            if (changed)
                s.status = status;
            for (uint8_t header : headers)
                s.statusPagesSeen.Take(header);
            whole = s.statusPagesSeen.Complete() && s.statusPagesSeen.Mask() != 0;
        }
        if (signals.ParamsChanged())
            m_paramsDirty = true;
        if (whole)
            Raise(kEventStatus, 0);
        // Whole in this pass only when every page of the set came in this pass.
        return mask.Complete() && mask.Mask() != 0;
    }
    uint8_t imageB[kBlockBytes];
    if (!Read(kRegStatus, kBlockBytes, page) || !Read(kRegStatusB, kBlockBytes, imageB))
        return false;
    bool pumpDouble;
    float pumpLimit;
    {
        std::lock_guard<std::mutex> g(s.paramLock);
        pumpDouble = s.parameters.Params().pump_double != 0;
        pumpLimit = static_cast<float>(s.parameters.Params().value[52]);
    }
    CECUStatusCodec::DecodeFlat(page, imageB, pumpDouble, status, signals);
    status.pump_limit_vol = pumpLimit;
    {
        std::lock_guard<std::mutex> g(s.paramLock);
        s.parameters.SetFlatRpmControl(signals.rpm_control);
    }
    {
        std::lock_guard<std::mutex> g(s.statusLock);
        s.status = status;
    }
    if (signals.ParamsChanged())
        m_paramsDirty = true;
    Raise(kEventStatus, 0);
    return true;
}

bool CDeviceECU::ReadThrustBlock() {
    uint8_t block[CECUStatusCodec::kThrustSize];
    if (!Read(kRegThrust, sizeof block, block))
        return false;
    SECUThrust thrust;
    const bool carried = CECUStatusCodec::DecodeThrust(block, thrust);
    {
        std::lock_guard<std::mutex> g(m_state->statusLock);
        m_state->thrust = thrust;
    }
    if (carried)
        Raise(kEventThrust, 0);
    return true;
}

bool CDeviceECU::ReadReceiverData() {
    SState& s = *m_state;
    if (s.receiverPending.load() == 0)
        return true;
    uint8_t reply[kBlockBytes];
    if (!Read(kRegReceiver, kBlockBytes, reply))
        return false;
    {
        std::lock_guard<std::mutex> g(s.receiverLock);
        std::memcpy(s.receiver, reply, sizeof reply);
    }
    s.receiverPending = reply[0];
    Raise(kEventReceiverData, 0);
    return true;
}

bool CDeviceECU::ReadDisplayText() {
    constexpr uint8_t kDegreeMark = 0xFE;
    constexpr wchar_t kDegreeCelsius = 0x2103;
    constexpr int kLineBytes = 16;
    uint8_t reply[kBlockBytes];
    if (!Read(kRegDisplay, kBlockBytes, reply))
        return false;
    std::wstring lines[2];
    for (int line = 0; line < 2; ++line) {
        const uint8_t* b = reply + line * kLineBytes;
        for (int i = 0; i < kLineBytes; ++i) {
            if (b[i] == 0)
                break;
            if (b[i] == kDegreeMark) {
                lines[line] += kDegreeCelsius;
                ++i; // the mark swallows the byte after it
            } else {
                lines[line] += static_cast<wchar_t>(b[i]);
            }
        }
    }
    {
        std::lock_guard<std::mutex> g(m_state->displayLock);
        m_state->line1 = lines[0];
        m_state->line2 = lines[1];
    }
    Raise(kEventDisplayText, 0);
    return true;
}

void CDeviceECU::SendControlFrame() {
    if (!IsOnline())
        return;
    bool available;
    {
        std::lock_guard<std::mutex> g(m_state->paramLock);
        available = m_state->parameters.Params().control_available != 0;
    }
    if (!available)
        return;
    uint8_t frame[4];
    {
        std::lock_guard<std::mutex> g(m_state->controlLock);
        SECUControl& c = m_state->control;
        if (c.control_repeat <= 0)
            return;
        frame[0] = c.control_rpm_mode ? 4 : 3;
        frame[1] = c.control_command;
        frame[2] = static_cast<uint8_t>(c.control_value & 0xFF);
        frame[3] = static_cast<uint8_t>(c.control_value >> 8);
        // Above 10 the frame repeats every pass; the last ten count down.
        if (c.control_repeat <= 10)
            --c.control_repeat;
    }
    // A failed frame still counts down; it is only noted as not confirmed.
    if (!Write(kRegStatus, sizeof frame, frame, kDelayCommand)) {
        std::lock_guard<std::mutex> g(m_state->controlLock);
        ++m_state->control.control_failed;
    }
}

// ---------------------------------------------------------------------------------------------
// Parameters

void CDeviceECU::ReadParameters() {
    if (!m_paramsDirty)
        return;
    SState& s = *m_state;
    std::lock_guard<std::mutex> serial(s.readLock);
    if (!m_paramsDirty)
        return; // another thread just read them
    if (ReadParameterSet()) {
        s.failedSetReads = 0;
        Raise(kEventParameters, 0);
        return;
    }
    // Nothing of a part-read set is taken. The next pass reads again, up to the bound; then
    // the set waits for the next request.
    const bool giveUp = ++s.failedSetReads >= kParamSetReads;
    if (giveUp)
        s.failedSetReads = 0;
    m_paramsDirty = !giveUp;
}

bool CDeviceECU::ReadParameterSet() {
    SState& s = *m_state;
    uint8_t reply[kBlockBytes];
    if (!Read(kRegParams, kBlockBytes, reply))
        return false;
    // Cleared now, so that a request arriving during the read causes another read.
    m_paramsDirty = false;
    // Decoded into a copy that replaces the published set only once the whole set of one read
    // arrived: every page, from page 1 on without a page lost between, and the engine name.
    SECUParams published;
    {
        std::lock_guard<std::mutex> g(s.paramLock);
        published = s.parameters.Params();
    }
    CECUParameters set;
    set.Params() = published;
    const bool paged = CECUParamCodec::IsPagedHeader(reply[0]) || published.paged != 0;
    bool complete = false;
    if (paged) {
        set.Params().paged = 1;
        // The controller serves its pages in turn, one per read. A read of the set begins at
        // page 1 and takes each next page in order; a lost answer (the link's second try then
        // brings the page after it, or nothing) ends that read, and the next begins at the next
        // page 1, so no set joins pages of two rounds, between which the values may change.
        CECUPageMask mask;
        uint8_t expected = 0; // the next page type this read takes; 0: waiting for page 1
        bool got = true;
        for (int reads = 1;; ++reads) {
            const uint8_t type = got ? CECUPageMask::PageType(reply[0]) : 0;
            if (type == 1) {
                set.Params() = published;
                set.Params().paged = 1;
                mask = CECUPageMask{};
                expected = 1;
            }
            if (type != 0 && type == expected) {
                complete = set.DecodePagedReply(reply, mask);
                ++expected;
            } else {
                expected = 0;
            }
            if (complete || reads >= kMaxPageReads || !IsReady())
                break;
            got = Read(kRegParams, kBlockBytes, reply);
        }
    } else {
        CECUPageMask unused;
        set.DecodeFirstReply(reply, unused);
        // Both images come from one read: image 2 right after image 1.
        complete = Read(kRegParams2, kBlockBytes, reply);
        if (complete)
            set.DecodeFlatImage2(reply);
    }
    m_paged = paged;
    m_generationKnown = true;
    // The engine name belongs to the set: without it the set is not taken.
    if (complete)
        complete = Read(kRegEngineName, kBlockBytes, reply);
    if (!complete) {
        m_paramsDirty = true;
        return false;
    }
    set.DecodeEngineName(reply);
    {
        std::lock_guard<std::mutex> g(s.paramLock);
        s.parameters.Params() = set.Params();
        if (!paged)
            m_flatVersion = set.Params().flat_version;
    }
    return true;
}

SECUStatus CDeviceECU::GetStatus() const {
    std::lock_guard<std::mutex> g(m_state->statusLock);
    return m_state->status;
}

SECUThrust CDeviceECU::GetThrust() const {
    std::lock_guard<std::mutex> g(m_state->statusLock);
    return m_state->thrust;
}

SECUParams CDeviceECU::GetParams() const {
    std::lock_guard<std::mutex> g(m_state->paramLock);
    return m_state->parameters.Params();
}

std::string CDeviceECU::GetEngineName(uint8_t* firstByte) const {
    std::lock_guard<std::mutex> g(m_state->paramLock);
    const SECUParams& p = m_state->parameters.Params();
    if (firstByte)
        *firstByte = p.engine_name_first;
    return std::string(p.engine_name, strnlen(p.engine_name, sizeof p.engine_name));
}

bool CDeviceECU::GetParameterText(int id, std::string* text, int* selector, int* available) const {
    std::lock_guard<std::mutex> g(m_state->paramLock);
    return m_state->parameters.GetParameterText(id, text, selector, available);
}

bool CDeviceECU::GetParameterRange(int id, double* lo, double* hi) const {
    double l = 0, h = 0;
    bool known;
    {
        std::lock_guard<std::mutex> g(m_state->paramLock);
        known = m_state->parameters.GetRange(id, l, h);
    }
    if (lo)
        *lo = l;
    if (hi)
        *hi = h;
    return known;
}

bool CDeviceECU::SetParameterFromText(int id, const std::string& text, int selector) {
    // Immediate frames of the flat format are collected under the lock and written after it.
    std::vector<std::vector<uint8_t>> immediate;
    bool ok;
    {
        std::lock_guard<std::mutex> g(m_state->paramLock);
        m_state->parameters.SetImmediateSink(
            [&immediate](const uint8_t* f, int n) { immediate.emplace_back(f, f + n); });
        ok = m_state->parameters.SetParameterFromText(id, text, selector);
        m_state->parameters.SetImmediateSink(nullptr);
    }
    constexpr uint32_t kImmediatePauseMs = 50;
    for (const std::vector<uint8_t>& f : immediate) {
        Write(kRegParams, static_cast<uint8_t>(f.size()), f.data(), kDelayFrame);
        DelayMs(kImmediatePauseMs);
    }
    return ok;
}

bool CDeviceECU::SetTelemetryProtocol(int selector) {
    std::lock_guard<std::mutex> g(m_state->paramLock);
    m_state->parameters.SetTelemetryProtocol(selector);
    return true;
}

bool CDeviceECU::SetCanSubProtocol(int selector) {
    std::lock_guard<std::mutex> g(m_state->paramLock);
    m_state->parameters.SetCanSubProtocol(selector);
    return true;
}

bool CDeviceECU::CommitParameters() {
    constexpr uint32_t kFramePauseMs = 50;
    constexpr uint32_t kImagePauseMs = 10;
    constexpr int kImageWrites = 3;
    constexpr int kReadBacks = 3;
    SState& s = *m_state;
    if (m_paged) {
        while (IsReady()) {
            uint8_t frame[CECUParameters::kFrameSize];
            int length;
            {
                std::lock_guard<std::mutex> g(s.paramLock);
                length = s.parameters.BuildCommandFrame(frame);
            }
            if (length == 0)
                break;
            // Each frame goes out twice; the controller ignores a repeat it already applied.
            Write(kRegParams, static_cast<uint8_t>(length), frame, kDelayFrame);
            DelayMs(kFramePauseMs);
            Write(kRegParams, static_cast<uint8_t>(length), frame, kDelayFrame);
            DelayMs(kFramePauseMs);
        }
        m_paramsDirty = true;
        return true;
    }
    uint8_t image1[kBlockBytes];
    uint8_t image2[kBlockBytes];
    {
        std::lock_guard<std::mutex> g(s.paramLock);
        std::memcpy(image1, s.parameters.FlatImage1(), sizeof image1);
        std::memcpy(image2, s.parameters.FlatImage2(), sizeof image2);
    }
    for (int i = 0; i < kImageWrites; ++i) {
        if (!Write(kRegParams, kBlockBytes, image1, kDelayFrame))
            return false;
        DelayMs(kImagePauseMs);
    }
    for (int i = 0; i < kImageWrites; ++i) {
        if (!Write(kRegParams2, kBlockBytes, image2, kDelayFrame))
            return false;
        DelayMs(kImagePauseMs);
    }
    DelayMs(kFramePauseMs);
    for (int i = 0; i < kReadBacks; ++i) {
        m_paramsDirty = true;
        ReadParameters();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Commands

bool CDeviceECU::SendOutputCommand(uint8_t channel, uint16_t value) {
    const uint8_t frame[4] = {2, channel, static_cast<uint8_t>(value & 0xFF),
                              static_cast<uint8_t>(value >> 8)};
    if (!Write(kRegStatus, sizeof frame, frame, kDelayCommand))
        return false;
    m_paramsDirty = true;
    return true;
}

bool CDeviceECU::SendOutputCommandEx(uint8_t channel, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    uint8_t frame[10] = {2, channel};
    const uint16_t values[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        frame[2 + 2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
        frame[3 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
    }
    if (!Write(kRegStatus, sizeof frame, frame, kDelayCommand))
        return false;
    m_paramsDirty = true;
    return true;
}

void CDeviceECU::CalibrateTemperature(int referenceC) {
    constexpr uint32_t kPauseMs = 50;
    const uint8_t t = static_cast<uint8_t>(referenceC);
    bool lengthPrefixed;
    {
        std::lock_guard<std::mutex> g(m_state->paramLock);
        lengthPrefixed = m_state->parameters.Params().length_prefixed_frames != 0;
    }
    if (m_paged && lengthPrefixed) {
        const uint8_t f[] = {0xAA, 0x66, 0x04, 0xD4, 0x37, t};
        Write(kRegParams, sizeof f, f, kDelayFrame);
    } else if (m_paged) {
        const uint8_t f[] = {0xAA, 0x55, 0xD4, 0x37, t};
        Write(kRegParams, sizeof f, f, kDelayFrame);
    } else {
        const uint8_t f[] = {0xFF, 0x09, 0x37, 0xC8, 0xF4, 0x01, t}; // 500, little-endian
        Write(kRegParams, sizeof f, f, kDelayFrame);
    }
    DelayMs(kPauseMs);
}

void CDeviceECU::StartCalibration() {
    constexpr uint32_t kPauseMs = 50;
    if (m_paged)
        return;
    const uint8_t f[] = {0xFF, 0x09, 0x37, 0xC8};
    Write(kRegParams, sizeof f, f, kDelayFrame);
    DelayMs(kPauseMs);
}

bool CDeviceECU::RunSelfTest(uint8_t testNumber, uint8_t* result) {
    constexpr int kAttempts = 3;
    constexpr int kPolls = 5;
    constexpr uint32_t kStartPauseMs = 50;
    constexpr uint32_t kPollPauseMs = 10;
    constexpr int kResultBytes = 28;
    if (!IsReady())
        return false;
    uint8_t reply[kBlockBytes];
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!Read(kRegSelfTest, kBlockBytes, reply))
            continue;
        if (result)
            std::memcpy(result, reply, kResultBytes);
        const uint8_t previousSequence = reply[1];
        if (!Write(kRegSelfTest, 1, &testNumber, kDelayFrame))
            continue;
        DelayMs(kStartPauseMs);
        for (int poll = 0; poll < kPolls; ++poll) {
            if (!Read(kRegSelfTest, kBlockBytes, reply))
                continue;
            if (result)
                std::memcpy(result, reply, kResultBytes);
            if (reply[0] == testNumber && reply[1] != 0 && reply[1] != previousSequence)
                return true;
            DelayMs(kPollPauseMs);
        }
    }
    return false;
}

bool CDeviceECU::WriteReceiverData(const uint8_t* bytes, int count) {
    if (m_paged || !bytes || count < 1 || count > kBlockBytes)
        return false;
    return Write(kRegReceiver, static_cast<uint8_t>(count), bytes, kDelayCommand);
}

bool CDeviceECU::SendDisplayKey(uint8_t key) {
    return Write(kRegDisplay, 1, &key, kDelayCommand);
}

SECUControl CDeviceECU::GetControl() const {
    std::lock_guard<std::mutex> g(m_state->controlLock);
    return m_state->control;
}

void CDeviceECU::SetControl(const SECUControl& control) {
    std::lock_guard<std::mutex> g(m_state->controlLock);
    m_state->control = control;
}

void CDeviceECU::EnableControl(int rpmMode, uint8_t command, uint16_t value) {
    constexpr int kEnabledRepeat = 100;
    SetControl(SECUControl{kEnabledRepeat, rpmMode ? 1 : 0, value, command});
}

void CDeviceECU::SetControlCommand(uint8_t command) {
    std::lock_guard<std::mutex> g(m_state->controlLock);
    m_state->control.control_command = command;
    m_state->control.control_failed = 0;
}

void CDeviceECU::SetControlValue(uint16_t value) {
    std::lock_guard<std::mutex> g(m_state->controlLock);
    m_state->control.control_value = value;
}

void CDeviceECU::DisableControl() {
    SetControl(SECUControl{kNeutralFrames, 0, 0, 0});
}

void CDeviceECU::GetDisplayText(std::wstring& line1, std::wstring& line2) const {
    std::lock_guard<std::mutex> g(m_state->displayLock);
    line1 = m_state->line1;
    line2 = m_state->line2;
}

void CDeviceECU::ClearDisplayText() {
    std::lock_guard<std::mutex> g(m_state->displayLock);
    m_state->line1.clear();
    m_state->line2.clear();
}

void CDeviceECU::GetReceiverData(uint8_t out[32]) const {
    std::lock_guard<std::mutex> g(m_state->receiverLock);
    std::memcpy(out, m_state->receiver, kBlockBytes);
}

int CDeviceECU::GetStateTextIndex() const {
    return CECUStateText::GetStateTextIndex(GetStatus());
}

int CDeviceECU::GetErrorIndex() const {
    return CECUStateText::GetErrorIndex(GetStatus());
}

CDeviceECUTracker& CDeviceECU::Tracker() {
    return m_state->tracker;
}

const CDeviceECUTracker& CDeviceECU::Tracker() const {
    return m_state->tracker;
}

// ---------------------------------------------------------------------------------------------
// Log loop

void CDeviceECU::LogThreadEntry(void* context) {
    static_cast<CDeviceECU*>(context)->LogLoop();
}

// One register-13 transfer under the gate. A connect or loss since the cycle began aborts the
// cycle: its records belong to a connection that is gone.
bool CDeviceECU::LogTransfer(SLogCycle& cycle, bool write, uint8_t* bytes, uint8_t length, bool once) {
    if (cycle.aborted)
        return false;
    {
        SState& s = *m_state;
        std::unique_lock<std::mutex> turn(s.turnLock);
        s.turnChanged.wait(turn, [&] { return !s.statusWaiting || !m_running; });
    }
    if (!m_gate.Wait(-1)) {
        cycle.aborted = true; // stopping
        return false;
    }
    bool ok = false;
    if (!m_running || m_connectGeneration.load() != cycle.generation)
        cycle.aborted = true;
    else if (IsReady())
        ok = write ? Write(kRegLog, length, bytes, kDelayCommand)
                   : (once ? ReadOnce(kRegLog, length, bytes) : Read(kRegLog, length, bytes));
    m_gate.Release();
    return ok;
}

void CDeviceECU::LogLoop() {
    constexpr uint32_t kIdleSleepMs = 50;
    constexpr uint32_t kSettleMs = 1000;
    // A download asked for again runs whatever the storage figure says: the user wants to see
    // what the controller sends.
    auto stored = [this] { return GetStatus().record_space != 0 || m_redownload; };
    while (m_running) {
        const bool want = stored() && m_logEnabled && IsReady();
        if (want && DelayMsWhile(kSettleMs, m_running) && stored())
            RunLogCycle();
        DelayMsWhile(kIdleSleepMs, m_running);
    }
}

bool CDeviceECU::RequestLogRedownload() {
    std::lock_guard<std::mutex> g(m_logRequestLock);
    if (m_redownload)
        return true;
    if (!IsReady() || !m_logEnabled || m_downloading || m_erasing || m_eraseRequest)
        return false;
    // Asked for by the user: a download the user stopped earlier runs again.
    m_logStop = false;
    m_redownload = true;
    return true;
}

bool CDeviceECU::LogWrite(SLogCycle& cycle, std::initializer_list<uint8_t> bytes) {
    uint8_t frame[8];
    std::copy(bytes.begin(), bytes.end(), frame);
    return LogTransfer(cycle, true, frame, static_cast<uint8_t>(bytes.size()));
}

int CDeviceECU::DecodeReply(SLogCycle& cycle, int format, const uint8_t* reply, bool single,
                            SReplyCounters* counters) {
    constexpr uint8_t kSecondRecordMark = 0xA3;
    CDeviceECUTracker& t = m_state->tracker;
    CMLockGuard lock(t.Mutex());
    // A loss clears the list under this lock after counting the generation up: a reply of the
    // old connection must not land in the list after that.
    if (m_connectGeneration.load() != cycle.generation) {
        cycle.aborted = true;
        return 0;
    }
    const uint32_t empty =
        format == 1 ? CDeviceECURecordCodec::kShortEmptyCounter : CDeviceECURecordCodec::kLongEmptyCounter;
    auto decode = [&](const uint8_t* bytes, int length) {
        const int added = t.DecodeRecord(format, bytes, length) ? 1 : 0;
        if (counters && format >= 1 && format <= 3 && t.last_counter != empty) {
            if (counters->records++ == 0)
                counters->first = t.last_counter;
            counters->last = t.last_counter;
        }
        return added;
    };
    if (single)
        return decode(reply, kLogRecordRead);
    int added = 0;
    if (format == 1) {
        added += decode(reply, 14);
        if (reply[14] == kSecondRecordMark)
            added += decode(reply + 15, 14);
    } else {
        added += decode(reply, 15);
        if (reply[15] == kSecondRecordMark)
            added += decode(reply + 16, 15);
    }
    return added;
}

bool CDeviceECU::LogHandshake(SLogCycle& cycle) {
    return LogWrite(cycle, {0xE1, 0x01, 0x00}) && LogWrite(cycle, {0xD2, 0x00, 0x00}) && LogWrite(cycle, {0x7C}) &&
           LogWrite(cycle, {0xC3, 0x01});
}

bool CDeviceECU::ResendReply(SLogCycle& cycle, uint8_t* reply) {
    constexpr int kResendTries = 10;
    bool got = false;
    for (int i = 0; !got && !cycle.aborted && i < kResendTries; ++i) {
        uint32_t missing;
        {
            CMLockGuard lock(m_state->tracker.Mutex());
            missing = m_state->tracker.highest_counter - m_state->tracker.last_counter + 1;
        }
        uint8_t resend[3] = {0xD2, static_cast<uint8_t>(missing & 0xFF), static_cast<uint8_t>((missing >> 8) & 0xFF)};
        got = LogTransfer(cycle, true, resend, sizeof resend) && LogTransfer(cycle, false, reply, kBlockBytes, true) &&
              LogTransfer(cycle, false, reply, kBlockBytes, true);
    }
    return got;
}

SECUDownloadResult CDeviceECU::Download(SLogCycle& cycle) {
    constexpr uint32_t kFailurePauseMs = 2;
    constexpr int kFailuresToEnd = kDumpEndReplies;
    // A new run starts from records already listed, so a controller that went back answers with
    // them at once; one whose replies bring nothing for this long has not gone back.
    constexpr int kPassFailuresToEnd = 21;
    constexpr int kRepliesPerRedraw = 51;
    // New runs through the dump for records that went missing, after the first.
    constexpr int kExtraPasses = 2;
    constexpr int kRestartTries = 10;

    SECUDownloadResult result;
    CDeviceECUDumpCheck check;
    std::vector<SECUCounterRange> missing;
    int pass = 0;
    int productive = 0;
    int failures = 0;
    uint8_t reply[kBlockBytes];
    for (;;) {
        if (!m_running || cycle.aborted) {
            result.end = m_running ? EECUDownloadEnd::kDeviceLost : EECUDownloadEnd::kStopping;
            break;
        }
        if (m_logStop) {
            result.end = EECUDownloadEnd::kStopRequest;
            break;
        }
        if (m_eraseRequest) {
            result.end = EECUDownloadEnd::kErase;
            break;
        }
        if (!IsReady()) {
            result.end = EECUDownloadEnd::kDeviceLost;
            break;
        }
        // One copy of the status block per reply: its engine state and its log format.
        const SECUStatus status = GetStatus();
        if (status.engine_state >= kEngineStarting) {
            result.end = EECUDownloadEnd::kEngineStart;
            break;
        }
        // A dump read is sent once: a lost answer is asked for again with the resend request.
        bool got = LogTransfer(cycle, false, reply, kBlockBytes, true);
        // Once a reply with nothing new came right after the newest record, the controller has
        // run out: a lost answer of this run carried empty slots, and asking for it again
        // would only stretch the end of the dump over a lossy line.
        if (!got && (pass > 0 || !check.NewestSeen()))
            got = ResendReply(cycle, reply);
        if (got)
            ++m_dumpReplies;
        if (cycle.aborted)
            continue;
        const int format = status.log_format;
        SReplyCounters counters;
        int added = got ? DecodeReply(cycle, format, reply, false, &counters) : 0;
        if (!got)
            check.Lost();
        else if (counters.records == 0 || !check.Advances(counters.last))
            check.NothingNew();
        if (got && counters.records > 0 && check.Skips(counters.first)) {
            // Replies went missing on the way: treated as a lost reply.
            SReplyCounters again;
            if (ResendReply(cycle, reply))
                added += DecodeReply(cycle, format, reply, false, &again);
            if (again.records > 0 && again.last > counters.last)
                counters.last = again.last;
        }
        const bool advanced = counters.records > 0 && check.Advances(counters.last);
        if (counters.records > 0)
            check.Take(counters.last);
        // In a later pass the controller sends what is listed already until it reaches the gaps.
        if (added > 0 || (pass > 0 && advanced)) {
            failures = 0;
            if (++productive % kRepliesPerRedraw == 0)
                Raise(kEventRecords, 0);
            if (pass == 0 || missing.empty() || counters.last <= missing.back().last || !check.NewestSeen())
                continue;
            // This pass has gone past the last gap: whatever is missing now stays so.
        } else {
            DelayMsWhile(kFailurePauseMs, m_running);
            if (++failures < (pass == 0 ? kFailuresToEnd : kPassFailuresToEnd))
                continue;
        }
        // The dump (or this pass through it) has ended.
        int listed;
        {
            CMLockGuard lock(m_state->tracker.Mutex());
            missing = CDeviceECUDumpCheck::MissingRanges(m_state->tracker);
            listed = m_state->tracker.Count();
        }
        // Not one record from a controller whose storage figure says it holds some (one that
        // cannot go back to its first record when asked again): nothing of its log was seen.
        const bool noneOfAStoredLog = listed == 0 && GetStatus().record_space != 0;
        result.oldestEndLost = (listed > 0 && !check.OldestSeen()) || noneOfAStoredLog;
        result.newestEndLost = (listed > 0 && !check.NewestSeen()) || noneOfAStoredLog;
        if (missing.empty() && !result.oldestEndLost && !result.newestEndLost) {
            result.end = EECUDownloadEnd::kComplete;
            break;
        }
        // The end frame and the start handshake can be sent again as they stand; a lost answer
        // to one of them must not cost the records a new run could still fetch.
        bool restarted = false;
        for (int i = 0; pass < kExtraPasses && !restarted && !cycle.aborted && m_running && i < kRestartTries; ++i)
            restarted = LogWrite(cycle, {0xC3, 0x00}) && LogHandshake(cycle);
        if (!restarted) {
            result.end = !m_running      ? EECUDownloadEnd::kStopping
                         : cycle.aborted ? EECUDownloadEnd::kDeviceLost
                                         : EECUDownloadEnd::kIncomplete;
            break;
        }
        ++pass;
        failures = 0;
        check.StartPass();
    }
    result.storageFigure = GetStatus().record_space;
    {
        CMLockGuard lock(m_state->tracker.Mutex());
        result.records = m_state->tracker.Count();
        if (result.end == EECUDownloadEnd::kIncomplete)
            result.missing = CDeviceECUDumpCheck::MissingRanges(m_state->tracker);
    }
    return result;
}

// Copies the records of `from` (whose lock the caller holds) into `into`, cleared first.
void CDeviceECU::CopyRecords(const CDeviceECUTracker& from, CDeviceECUTracker& into) {
    CMLockGuard lock(into.Mutex());
    into.Clear();
    // Oldest first, each at the front: the copy stays newest first.
    for (int i = from.Count() - 1; i >= 0; --i)
        if (const CDeviceECUTItem* r = from.ItemAt(i))
            into.AddRecordCopy(*r, true);
    into.record_rate = from.record_rate;
}

uint64_t CDeviceECU::CopyRecordsCutShort(CDeviceECUTracker& into, uint64_t knownRevision) const {
    CMLockGuard lock(m_state->cutShort.Mutex());
    const uint64_t revision = m_state->cutShort.Revision();
    if (revision != knownRevision)
        CopyRecords(m_state->cutShort, into);
    return revision;
}

void CDeviceECU::PublishDownloadResult(const SECUDownloadResult& result) {
    std::lock_guard<std::mutex> g(m_state->downloadLock);
    m_state->download = result;
}

SECUDownloadResult CDeviceECU::GetDownloadResult() const {
    std::lock_guard<std::mutex> g(m_state->downloadLock);
    return m_state->download;
}

uint8_t CDeviceECU::RecordRate(int logRateIndex) {
    constexpr uint8_t kRates[4] = {2, 4, 10, 20};
    return kRates[logRateIndex & 3];
}

void CDeviceECU::RunLogCycle() {
    constexpr uint32_t kStartPauseMs = 20;
    constexpr int kFeedFailures = 10;

    SLogCycle cycle;
    cycle.generation = m_connectGeneration.load();
    SState& s = *m_state;

    // Start handshake.
    const SECUStatus start = GetStatus();
    bool pumpDouble;
    {
        std::lock_guard<std::mutex> g(s.paramLock);
        pumpDouble = s.parameters.Params().pump_double != 0;
    }
    {
        CMLockGuard lock(s.tracker.Mutex());
        s.tracker.record_rate = RecordRate(start.log_rate_index);
        s.tracker.short_pump_scale = pumpDouble ? 10 : 5;
    }
    if (!LogHandshake(cycle)) {
        if (cycle.aborted)
            ClearLog();
        return; // quietly: the next attempt comes when records are reported again
    }
    for (;;) {
        Raise(kEventDownload, 1);
        DelayMsWhile(kStartPauseMs, m_running);
        {
            // This download is the one asked for, if any was.
            std::lock_guard<std::mutex> g(m_logRequestLock);
            m_redownload = false;
            m_downloading = true;
        }

        const SECUDownloadResult result = Download(cycle);

        // Download end. A download cut short leaves its records where a front end can still save
        // them, whatever happens to the list afterwards.
        if (!result.Complete()) {
            CMLockGuard lock(s.tracker.Mutex());
            if (s.tracker.Count() > 0)
                CopyRecords(s.tracker, s.cutShort);
        }
        m_downloading = false;
        PublishDownloadResult(result);
        Raise(kEventRecords, 0);
        Raise(kEventDownload, 0);
        if (cycle.aborted || !LogWrite(cycle, {0xC3, 0x00}))
            break;
        // Live feed. A download that the engine's start ended goes on once the engine stops: the
        // records it could not fetch are still in the controller.
        const bool paused = result.end == EECUDownloadEnd::kEngineStart;
        bool resume = false;
        int feedFailures = 0;
        while (m_running && !cycle.aborted && !m_eraseRequest && !m_redownload && IsReady()) {
            if (paused && GetStatus().engine_state < kEngineStarting) {
                resume = LogHandshake(cycle);
                break;
            }
            uint8_t rate;
            {
                CMLockGuard lock(s.tracker.Mutex());
                rate = s.tracker.record_rate;
            }
            if (!DelayMsWhile(rate ? 1000u / rate / 4u : 333u, m_running))
                break;
            uint8_t record[kLogRecordRead];
            if (!LogTransfer(cycle, false, record, sizeof record)) {
                if (++feedFailures > kFeedFailures)
                    break;
                continue;
            }
            feedFailures = 0;
            if (DecodeReply(cycle, GetStatus().log_format, record, true) > 0)
                Raise(kEventRecords, 0);
        }
        if (resume)
            continue;
        // Erase.
        bool erase = false;
        if (!cycle.aborted) {
            std::lock_guard<std::mutex> g(m_logRequestLock);
            erase = m_eraseRequest.exchange(false);
            m_erasing = erase;
        }
        if (erase && LogWrite(cycle, {0x8F})) {
            Raise(kEventErase, 1);
            uint8_t progress[kLogRecordRead];
            while (m_running && LogTransfer(cycle, false, progress, sizeof progress) && progress[0] == 0xFF &&
                   progress[1] == 0xFF && progress[2] == 0xFF && progress[3] == 0x03 && progress[4] != 0)
                Raise(kEventErase, progress[4]);
            Raise(kEventErase, 0);
        }
        m_erasing = false;
        break;
    }
    ClearLog();
}

void CDeviceECU::ClearLog() {
    {
        CMLockGuard lock(m_state->tracker.Mutex());
        m_state->tracker.Clear();
    }
    Raise(kEventRecords, 0);
}
