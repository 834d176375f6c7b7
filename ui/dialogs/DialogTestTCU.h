#pragma once
#include <QDialog>
#include <cstdint>

class CDeviceECU;
class QCheckBox;
class QPushButton;
class QTimer;

// The TCU batch test dialog: tests the starter, the ignition valve, the fuel valve and the glow
// plug of a TCU one after the other. Each test command is repeated every tick until the
// controller reports the test running, and the next test starts once it is back at rest; the
// box of the test under way is ticked.
//
// How the main window uses it (user-interface thread only):
//   - Construct once, on the first click of button 1068, with the ECU client (not owned; it
//     must outlive the dialog, or Stop() and Detach() first); each click calls Open().
//   - Quit, before the ECU client stops: Stop() (a no-op unless IsRunning()).
// Closing the dialog hides it and stops a running sequence; so does losing the controller or
// the TCU. Stopping sends the stop command (its channel, value 0) of a test the sequence
// started while the controller still reports it running.
class CDialogTestTCU : public QDialog {
    Q_OBJECT
  public:
    enum EControl {
        IdcStarter = 1175,
        IdcIgnitionValve = 1176,
        IdcFuelValve = 1178,
        IdcGlowPlug = 1179,
        IdcStart = 1177,
    };
    static constexpr int kTickMs = 50;

    explicit CDialogTestTCU(CDeviceECU* ecu, QWidget* parent = nullptr);
    ~CDialogTestTCU() override;

    void Open();
    // A sequence is armed or under way (the start button reads "停止测试").
    bool IsRunning() const { return m_running != 0 && m_state != kStateDone; }
    // Ends a running sequence: start caption, state -2, boxes cleared, the test under way stopped.
    void Stop();
    void Detach() { m_ecu = nullptr; }

    int SequenceState() const { return m_state; }
    // Tests run the sequence faster; the sequence counts ticks, not time.
    void SetTickInterval(int ms);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    static constexpr int kStateIdle = -2;
    static constexpr int kStateDone = 9;

    void BuildLayout();
    void OnTick();
    void OnStartToggle();
    // Unchecks the box of one test and checks the next (0 for none).
    void Tick(int uncheck, int check);
    void UncheckAll();
    bool AtRest() const;

    CDeviceECU* m_ecu;
    int m_state = kStateIdle;
    int m_running = 0;
    int m_counter = 0;
    QTimer* m_timer = nullptr;
    QPushButton* m_start = nullptr;
};
