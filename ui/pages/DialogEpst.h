#pragma once
#include <functional>
#include <QString>
#include <deque>
#include <vector>
#include <QPointer>
#include <QPushButton>

#include "ui/pages/DialogPage.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The engineering test bench (tab position 4, reachable after the engineering unlock): drives
// one actuator of the controller at a time for bench tests and shows live measurements while
// the controller reports a running test. Six tests: main fuel pump, glow plug, starter motor,
// solenoid-valve tick test, solenoid-valve normally-open test, oxygen valve. It also shows and
// edits the pump's three calibration values.
//
// The page only sends start and stop commands; after a start of its own it enters its test
// state when the controller reports a running test (engine state above 1), read by a 100 ms
// timer, and leaves it when the controller no longer does. An engine state above 1 that this
// page did not start (the engine runs) is shown as such, with the start buttons disabled.
// All calls come on the user-interface thread.
class CDialogEpst : public CDialogPage {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 151;
    static constexpr int kTimerMs = 100;
    static constexpr int kTicksPerSecond = 1000 / kTimerMs;
    static constexpr int kHistory = 50; // timer ticks kept for the averages (5 s)

    enum EKind { KindPump = 0, KindGlow, KindStarter, KindTick, KindOpen, KindOxygen, KindCount };

    // Control ids of the page.
    enum EControl {
        IdcNote = 1039,
        IdcCurrent = 1017,
        IdcMaxCurrent = 1011,
        IdcMeanCurrent = 1010,
        IdcRpm = 1014,
        IdcMeanRpm = 1015,
        IdcFuelPress = 1018,
        IdcPumpVoltage = 1005,
        IdcPumpCoarse = 1193, // up-down, 0.1 V
        IdcPumpFine = 1194,   // up-down, 0.01 V
        IdcPumpPressure = 1007,
        IdcPumpTime = 1006,
        IdcPumpStart = 1053,
        IdcCalOffPower = 1071,
        IdcCalOffSupply = 1072,
        IdcCalOffPressure = 1073,
        IdcGlowVoltage = 1008,
        IdcGlowTime = 1009,
        IdcGlowStart = 1064,
        IdcStarterVoltage = 1012,
        IdcStarterTime = 1013,
        IdcStarterStart = 1065,
        IdcValveMain = 1184,
        IdcValveIgnition = 1185,
        IdcValveFrequency = 1183,
        IdcValveTime = 1004,
        IdcTickStart = 1062,
        IdcOpenStart = 1063,
        IdcOxygenTime = 1016,
        IdcOxygenStart = 1068,
        IdcRemaining = 1069,
        IdcPumpBase = 1019,
        IdcPumpOffset = 1021,
        IdcPumpScale = 1020,
        IdcPumpEdit = 1054,
        IdcBusyNotice = 1905, // why no test can start: the engine runs, or a test started elsewhere
    };

    explicit CDialogEpst(QWidget* parent = nullptr);

    void ShowPumpParameters() override;
    bool HasRunningActivity() const override;
    void StopActivity() override;

    // The controls' handlers, public so that the tests drive them as a click would.
    void OnStart(int kind);
    void OnTimer();
    // Up-down 1193 or 1194; up = the up arrow.
    void OnPumpStep(int controlId, bool up);
    void OnPumpEdit();
    void SetTestState(bool active, int kind);

    bool TestActive() const { return m_testActive; }
    int TestKind() const { return m_kind; }
    int RemainingSeconds() const { return m_remaining; }
    bool EditingPumpValues() const { return m_editingPump; }
    // Asked when the settings cannot be kept before the calibration is written: true = write anyway.
    void SetWriteAnyway(std::function<bool(QWidget*, const QString&)> ask) { m_writeAnyway = std::move(ask); }
    // What the page says while the controller is busy with something it did not start ("" when
    // it says nothing).
    QString BusyText() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The timer runs while the page shows, and while hidden only until its own test is over and
    // its seconds are counted down: a hidden idle page has nothing to tick for.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void ColourBusyNotice();
    std::function<bool(QWidget*, const QString&)> m_writeAnyway;
    void BuildLayout();
    QLineEdit* Edit(int id) const;
    QPushButton* Button(int id) const;
    void SetText(int id, const QString& text);
    // Steps 3 to 5 of a start: read, limit, write back, send. False when nothing was sent.
    bool SendStart(int kind);
    void SendStop(int kind);
    void LeaveTestState();
    void StopTimerWhenIdle();
    void RestoreButtonTexts();
    // The notice line and the start buttons while the engine is busy (text id, 0 for none).
    void ShowBusy(int textId);
    // The start buttons, found once: the page's timer sets them ten times a second.
    std::vector<QPointer<QPushButton>> m_startButtons;
    int ValveBits() const;
    double PumpVoltageLimit() const;

    bool m_testActive = false;
    bool m_startedHere = false; // a start of this page whose test has not ended yet
    bool m_editingPump = false;
    int m_kind = KindPump;
    int m_ticks = 0;
    int m_remaining = 0;
    double m_maxCurrent = 0;
    std::deque<double> m_currentHistory; // newest first
    std::deque<int> m_speedHistory;      // newest first
    QTimer* m_timer = nullptr;
    QLabel* m_busy = nullptr;
};
