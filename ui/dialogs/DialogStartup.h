#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class CDeviceECU;
class CColorButton;
class CColorSlider;
class QLabel;
class QLineEdit;

// The engine start control dialog: take control of the engine in throttle or rpm mode, choose
// run, stop and cool or emergency stop, and set the throttle or rpm with the slider or by typing
// it. It only writes the ECU client's engine start control fields; the client's status loop
// sends the control frame from them.
//
// Taking control of an engine that starts or runs changes nothing by itself: run (stop and cool
// for a cooling engine) is preselected at the throttle or rpm of the moment. A stopped engine
// gets the emergency stop and a set-point of 0.
//
// Release: the close request (close box, Esc, close(), OnControllerLost, ReleaseControl and the
// destructor) puts every control field back to neutral with ten closing frames (DisableControl);
// the take/release tile releases with command, value and mode 0 and keeps the frames going.
// A status line (and the window title) always says whether the PC holds control.
//
// How the main window uses it (user-interface thread only):
//   - Construct once, on the first click of button 1071, with the ECU client (not owned; it must
//     outlive the dialog: destroy the dialog first, or call ReleaseControl() and Detach() before
//     the client goes) and the main window as parent; each click calls Open() (modeless).
//     Register it with SetStartupDialog().
//   - Language switch: Recaption().
//   - Device lost or in its loader: OnControllerLost() (close() does the same).
//   - Quit, before the ECU client stops: ReleaseControl(), optionally WaitReleaseSent(ms) so
//     the ten closing frames still reach the controller, then Detach(). As a child of the main
//     window the dialog is destroyed after the client; Detach() keeps its destructor off it.
class CDialogStartup : public QDialog {
    Q_OBJECT
  public:
    // Asked before a typed set-point more than 20 % above the current one: true = OK.
    // The default shows an OK/Cancel question with Cancel as default. Replaceable for tests.
    using Question = std::function<bool(QWidget* parent, const QString& text)>;

    enum EControl {
        IdcTake = 1178, // take / release control, throttle mode
        IdcRpm = 1179,  // take control, rpm mode
        IdcRun = 1177,
        IdcStopCool = 1189,
        IdcStop = 1030, // emergency stop
        IdcSlider = 1190,
        IdcSetPoint = 1069,    // typed set-point
        IdcControlState = 1901 // status line: whether the PC holds control
    };
    enum ECommand { CommandNone = 0, CommandStop = 1, CommandStopCool = 2, CommandRun = 3 };

    explicit CDialogStartup(CDeviceECU* ecu, QWidget* parent = nullptr);
    // Releases control as the close request does.
    ~CDialogStartup() override;

    // Shows the dialog (again) and brings it to the front.
    void Open();
    // Tile captions and the status line in the current language.
    void Recaption();
    // The close request's release without hiding: tiles, slider and edit back to inactive,
    // control fields neutral with ten closing frames.
    void ReleaseControl();
    // The controller went away: release and hide.
    void OnControllerLost();
    // Drops the ECU client pointer (after ReleaseControl, before the client goes).
    void Detach() { m_ecu = nullptr; }
    // Waits (pumping nothing) until the closing frames have gone out, the controller is gone
    // or timeoutMs passed; true when nothing is left to send.
    bool WaitReleaseSent(int timeoutMs) const;

    bool IsControlActive() const { return m_active != 0; }
    bool IsRpmMode() const { return m_rpmMode != 0; }
    void SetQuestion(Question question) { m_question = std::move(question); }
    // The warning asked before a large typed increase, in the current language.
    static QString IncreaseWarning();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void BuildLayout();
    void OnInitDialog();
    void TakeOrRelease(int mode);
    void OnCommandTile(int controlId);
    void SetPointStep();
    // The control value of the slider's set-point: throttle in 0.1 %, or rpm / 10.
    int SetPointValue() const;
    void OnTypedSetPoint();
    void ShowInactive();
    void ShowControlState();
    void CloseRequest();

    CDeviceECU* m_ecu;
    int m_active = 0;
    int m_rpmMode = 0;
    bool m_released = true; // nothing to release before the first Open()
    Question m_question;
    CColorButton* m_take = nullptr;
    CColorButton* m_rpm = nullptr;
    CColorButton* m_run = nullptr;
    CColorButton* m_stopCool = nullptr;
    CColorButton* m_stop = nullptr;
    CColorSlider* m_slider = nullptr;
    QLineEdit* m_setPoint = nullptr;
    QLabel* m_state = nullptr;
};
