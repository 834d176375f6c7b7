#pragma once
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "ecu/ECUDownloadResult.h"
#include "ecu/ECUStatus.h"
#include "runtime/MRunFlag.h"
#include "runtime/MSemaphore.h"
#include "runtime/MThread.h"

class CDeviceBase;
class CDeviceECUTracker;
struct SECUStatus;
struct SECUParams;
struct SECUThrust;

// Engine start control fields: written by the start-control dialog, sent by the status loop.
struct SECUControl {
    int control_repeat = 0;      // frames still to send; above 10 = send without end
    int control_rpm_mode = 0;    // 0 throttle control, 1 rpm control
    uint16_t control_value = 0;  // throttle in 0.1 % (0..1000) or rpm / 10
    uint8_t control_command = 0; // 0 none, 1 stop, 2 stop and cool, 3 run
    // Frames whose write was not confirmed since the control or its command was last set: the
    // countdown counts every frame, so only this tells whether all ten neutral frames got through.
    int control_failed = 0;
};

// The release a controller is owed when it went away while under PC control: its engine may
// still run at the PC's set-point, so when it answers again the stop frames and then the ten
// neutral frames go out before any other traffic. Counts are of frames the controller
// confirmed; a frame written without confirmation is not counted.
struct SECURelease {
    bool owed = false;          // frames still due to a returning controller
    uint8_t stopCommand = 0;    // 1 stop, 2 stop and cool; 0: control was already being released
    int rpmMode = 0;            // the stop frames go in the mode control was held in
    uint64_t owedSerial = 0;    // counts the losses that left a release owed
    uint64_t settledSerial = 0; // equals owedSerial once the owed release went out (or was given up)
    int stopFrames = 0;         // stop frames of the last attempt, and those confirmed
    int stopConfirmed = 0;
    int neutralConfirmed = 0; // of the ten neutral frames of the last attempt
    bool released = false;    // the last attempt had all ten neutral frames confirmed
};

// Client of the engine controller (device type 2 on the device bus).
//
// Threads: the status thread (status, parameters, receiver data, display, thrust, control
// frame) and the log thread (flight-log download, live feed, erase) run from construction to
// destruction; both wait on the ECU gate, which the bus's connect/lost/upgrade events open and
// close through OnBusEvent (called on the bus's threads). Every other operation is called from
// the user-interface thread and writes its frame at once.
//
// Consistency: the status block, thrust block, parameter set, display lines and receiver data
// are published under short locks; readers get copies (GetStatus, GetParams, ...), never a
// half-written pass. The record list is guarded by the tracker's own lock (Tracker()).
// Events 301..309 are raised on the status or log thread (302 also on a thread that commits a
// flat parameter set, 303 also on the bus thread that reports a loss); receivers must not block.
//
// Lock order: gate, then the parameter-read lock, then the short block locks; the tracker lock
// is never held while waiting for the gate. OnBusEvent waits for the gate only for tokens it
// handed out itself, so a loss reported while the gate is already closed never hangs the bus.
class CDeviceECU {
  public:
    static constexpr int kDeviceType = 2;
    // A status pass follows the previous one after more than this many milliseconds.
    static constexpr uint32_t kStatusIntervalMs = 100;

    // Events raised through the bus (code, value).
    // 0: a status pass ended; with paged status, only once each page has arrived since the
    // connect (before that the block holds start values, not the controller's).
    static constexpr int kEventStatus = 301;
    static constexpr int kEventParameters = 302;   // 0: the parameter set was read
    static constexpr int kEventRecords = 303;      // 0: the record list changed
    static constexpr int kEventDownload = 304;     // 1 started / 0 ended
    static constexpr int kEventErase = 305;        // 1 started, progress byte, 0 ended
    static constexpr int kEventReceiverData = 306; // 0: register 11 was read
    static constexpr int kEventDisplayText = 307;  // 0: the display lines were read
    static constexpr int kEventThrust = 308;       // 0: the thrust block carried a value
    // 0: a whole status pass ended (after status, receiver data, display lines, thrust and
    // control frame), raised on the status thread before the next pass begins, so a receiver
    // that copies the blocks here gets the values of one pass. Only a pass in which every step
    // answered is whole (the status request and pages; receiver data, display lines and thrust
    // block unless their register has never answered in ten passes since the connect): with a
    // step lost the blocks would join values of two passes.
    static constexpr int kEventPassEnd = 309;
    // Every status pass end, whole or not (after kEventPassEnd for a whole one): 0 whole,
    // kPassAnswersLost skipped because a step's answer was lost.
    static constexpr int kEventPassDone = 310;
    static constexpr int kPassAnswersLost = 1;

    // Starts both threads; they wait on the closed gate until a device is present.
    CDeviceECU();
    // Stop(), then frees everything.
    ~CDeviceECU();
    CDeviceECU(const CDeviceECU&) = delete;
    CDeviceECU& operator=(const CDeviceECU&) = delete;

    // Stores the bus and registers OnBusEvent for device type 2. Call once, before the bus
    // starts. Returns what SetEventSink returns.
    bool AttachBus(CDeviceBase* bus);
    CDeviceBase* Bus() const { return m_bus.load(); }
    // Ends both loops and joins them (idempotent). The owner calls it before destroying the
    // bus when the bus may go first.
    void Stop();

    // Attached, link up, device present, device type 2, not in its firmware loader.
    bool IsReady() const;
    // As IsReady without the loader condition.
    bool IsOnline() const;

    // The bus event sink (context = this).
    static int OnBusEvent(int code, int value, void* context);
    // Start values of status, parameters, control fields and per-connection flags.
    void ResetState();

    // One pass of each block's I/O; normally run by the status loop.
    // Each returns whether its step answered whole (or had nothing to ask) in this pass.
    bool ReadStatus();
    // Takes a parameter set only when every page of one read arrived (event 302). A read that
    // fails part way is tried again on the next passes, up to kParamSetReads reads in a row;
    // a set never read whole is never published.
    void ReadParameters();
    static constexpr int kParamSetReads = 10;
    bool ReadThrustBlock();
    bool ReadDisplayText();
    void SendControlFrame();
    // The owed release, when one is due: stop frames, then the neutral frames, each a
    // status interval apart. Called by the status loop before its pass.
    void SendOwedRelease();

    // The blocks of the last whole status pass, copied at its end; `number` counts whole
    // passes since the client started (0: none yet).
    struct SPass {
        SECUStatus status;
        SECUThrust thrust;
        uint64_t number = 0;
    };
    SPass GetLastPass() const;
    // Status passes skipped since the client started (a step's answer lost).
    uint64_t SkippedPasses() const { return m_skippedPasses.load(); }

    // Consistent copies of the published blocks.
    SECUStatus GetStatus() const;
    SECUParams GetParams() const;
    SECUThrust GetThrust() const;
    // Engine name from register 14 (bytes 1..31, zero-terminated) and its first byte.
    std::string GetEngineName(uint8_t* firstByte = nullptr) const;
    bool IsPagedFormat() const { return m_paged.load(); }
    uint8_t GetFlatVersion() const { return m_flatVersion.load(); }

    // Parameters by id (1..98). text and available may be null.
    bool GetParameterText(int id, std::string* text, int* selector, int* available) const;
    bool SetParameterFromText(int id, const std::string& text, int selector);
    // The range SetParameterFromText clamps to, in the units of the parameter's text; false
    // for an id that cannot be set.
    bool GetParameterRange(int id, double* lo, double* hi) const;
    // Telemetry protocol selector 0..7 (no parameter id).
    bool SetTelemetryProtocol(int selector);
    // CAN sub-protocol selector (parameter 11), set directly by the parameter dialog.
    bool SetCanSubProtocol(int selector);
    // Sends what is staged and re-reads; false only when a flat image write fails.
    bool CommitParameters();
    void RequestParameterRead() { m_paramsDirty = true; }
    bool IsParameterReadPending() const { return m_paramsDirty.load(); }

    // Commands (written at once from the calling thread).
    bool SendOutputCommand(uint8_t channel, uint16_t value);
    bool SendOutputCommandEx(uint8_t channel, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    void CalibrateTemperature(int referenceC);
    // Flat format only: announces a calibration.
    void StartCalibration();
    // result receives 28 bytes (may be null). True when a fresh result arrived.
    bool RunSelfTest(uint8_t testNumber, uint8_t* result);
    // Flat format only.
    bool WriteReceiverData(const uint8_t* bytes, int count);
    bool SendDisplayKey(uint8_t key);

    // Engine start control.
    SECUControl GetControl() const;
    void SetControl(const SECUControl& control);
    // Enabling control: repeat 100, the mode, command 1 (stop) and value 0 unless given; all
    // in one write, so the first frame already carries them.
    void EnableControl(int rpmMode, uint8_t command = 1, uint16_t value = 0);
    void SetControlCommand(uint8_t command);
    void SetControlValue(uint16_t value);
    // Closing control: ten neutral frames follow.
    void DisableControl();
    // The release owed after a loss under control, and how its last attempt went.
    SECURelease GetRelease() const;
    // Stop frames a returning controller gets before its neutral frames.
    static constexpr int kReleaseStopFrames = 3;
    static constexpr int kNeutralFrames = 10;

    // Display terminal (register 10).
    void SetDisplayPolling(bool on) { m_displayPolling = on; }
    bool IsDisplayPolling() const { return m_displayPolling.load(); }
    void GetDisplayText(std::wstring& line1, std::wstring& line2) const;
    // Empties both lines until the next display read.
    void ClearDisplayText();

    // Receiver simulator exchange (register 11): the last 32-byte reply.
    void GetReceiverData(uint8_t out[32]) const;

    // State line and error line indices of the current status block.
    int GetStateTextIndex() const;
    int GetErrorIndex() const;

    // Flight log.
    // The record list; every access holds its lock.
    CDeviceECUTracker& Tracker();
    const CDeviceECUTracker& Tracker() const;
    void SetLogDownloadEnabled(bool on) { m_logEnabled = on; }
    bool IsLogDownloadEnabled() const { return m_logEnabled.load(); }
    void RequestLogStop() { m_logStop = true; }
    void RequestErase() { m_eraseRequest = true; }
    bool IsErasePending() const { return m_eraseRequest.load(); }
    bool IsDownloading() const { return m_downloading.load(); }
    // Asks the log thread to fetch the controller's log again from its first record: the
    // cycle in progress leaves its live feed (nothing is erased), the list is cleared and a new
    // start handshake begins. True when that download will run (asked now or before); false,
    // changing nothing, while no controller is ready, the download is switched off, or a
    // download or an erase runs or is asked for. Any thread.
    bool RequestLogRedownload();
    bool IsLogRedownloadPending() const { return m_redownload.load(); }
    // Dump replies received since the client started. They go on coming while a download looks
    // for the end of the dump (runs of empty replies), when the record count stands still.
    uint64_t DumpReplies() const { return m_dumpReplies.load(); }
    // Replies in a row without a new record that end a dump: how a whole download ends.
    static constexpr int kDumpEndReplies = 101;
    // How the last download ended, its record count and the counters that never arrived;
    // published before event 304 with value 0, kept until the next download ends.
    SECUDownloadResult GetDownloadResult() const;
    // The records the last download cut short held (one that ended incomplete, or the device
    // was lost during it; the list is cleared after either): copied into `into`, which is
    // cleared first. Kept until the next download is cut short.
    // Returns the copy's revision (it moves whenever a download is cut short); nothing is
    // copied when it equals `knownRevision`.
    uint64_t CopyRecordsCutShort(CDeviceECUTracker& into, uint64_t knownRevision = UINT64_MAX) const;
    // Records per second for the status block's log rate index (0..3: 2, 4, 10, 20).
    static uint8_t RecordRate(int logRateIndex);

  private:
    struct SState;
    // One download cycle of the log loop.
    struct SLogCycle {
        uint32_t generation = 0; // connect generation the cycle began in
        bool aborted = false;    // the connection changed or the client is stopping
    };
    // Counters of the records a download reply carried (empty slots left out).
    struct SReplyCounters {
        int records = 0;
        uint32_t first = 0;
        uint32_t last = 0;
    };

    int HandleBusEvent(int code, int value);
    static void StatusThreadEntry(void* context);
    static void LogThreadEntry(void* context);
    void StatusLoop();
    // Takes the gate for a status pass; a log transfer that asks meanwhile waits its turn.
    bool TakeGateForStatus();
    void StatusPass();
    bool ReadReceiverData();
    // One read of the whole parameter set; true (and published) only when every page arrived.
    bool ReadParameterSet();
    void LogLoop();
    void RunLogCycle();
    // once: a dump read, sent once only (a second try would hand out the next records).
    bool LogTransfer(SLogCycle& cycle, bool write, uint8_t* bytes, uint8_t length, bool once = false);
    bool LogWrite(SLogCycle& cycle, std::initializer_list<uint8_t> bytes);
    bool LogHandshake(SLogCycle& cycle);
    // The resend request and its two reads, up to ten times; the second read's reply is used.
    bool ResendReply(SLogCycle& cycle, uint8_t* reply);
    // The download part of a cycle, from the first read to the end of the dump (or the cause
    // that cut it short), with new runs through the dump for records that went missing.
    SECUDownloadResult Download(SLogCycle& cycle);
    void PublishDownloadResult(const SECUDownloadResult& result);
    static void CopyRecords(const CDeviceECUTracker& from, CDeviceECUTracker& into);
    // Decodes the one or two records of a download reply (single: one live-feed record);
    // returns how many were new.
    int DecodeReply(SLogCycle& cycle, int format, const uint8_t* reply, bool single,
                    SReplyCounters* counters = nullptr);
    void ClearLog();
    void Raise(int code, int value);
    // Gate bookkeeping of OnBusEvent: open once / close once (waits for a loop's cycle).
    void OpenGate();
    bool CloseGate();
    // On a loss: owes the release when the PC was controlling the engine.
    void OweRelease();

    // Register I/O; false without a bus.
    bool Read(uint8_t reg, uint8_t length, uint8_t* destination);
    bool ReadOnce(uint8_t reg, uint8_t length, uint8_t* destination);
    bool Write(uint8_t reg, uint8_t length, const uint8_t* source, int waitMs);

    CMSemaphore m_gate;
    CMThread m_statusThread;
    CMThread m_logThread;
    std::atomic<CDeviceBase*> m_bus{nullptr};

    CMRunFlag m_running{true};
    std::atomic<bool> m_paramsDirty{false};
    std::atomic<bool> m_logEnabled{false};
    std::atomic<bool> m_logStop{false};
    std::atomic<bool> m_eraseRequest{false};
    std::atomic<bool> m_displayPolling{false};
    std::atomic<uint8_t> m_flatVersion{0};
    std::atomic<bool> m_paged{false};
    std::atomic<bool> m_generationKnown{false}; // a parameter reply since the connect set m_paged
    std::atomic<bool> m_downloading{false};
    std::atomic<bool> m_erasing{false};
    // A download asked for again. Set, and taken by the log thread as a download begins, under
    // m_logRequestLock, so that a request is never taken for one made during that download.
    std::atomic<bool> m_redownload{false};
    std::mutex m_logRequestLock;
    std::atomic<uint64_t> m_dumpReplies{0};
    std::atomic<uint64_t> m_skippedPasses{0};
    // Counts connects and disconnects; the log loop drops a cycle that spans one.
    std::atomic<uint32_t> m_connectGeneration{0};

    // Gate tokens handed out by OnBusEvent and not yet taken back; guarded by m_eventLock.
    std::mutex m_eventLock;
    int m_gateTokens = 0;
    // Between upgrade start and end: the tokens held back (taken at the start, plus the
    // loader's own connects).
    bool m_upgradePaused = false;
    int m_pausedTokens = 0;

    std::unique_ptr<SState> m_state;
    std::mutex m_stopLock;
    bool m_stopped = false;
};
