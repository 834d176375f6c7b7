#pragma once
#include <QString>
#include <cstdint>

#include "ui/pages/DialogPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

// The receiver simulator page: stands in for the radio receiver (a throttle and a switch channel
// over one receiver protocol, or hand-terminal key presses over the other) and for the two-line
// display terminal. Once the controller reports a receiver type it sends one frame every 100 ms
// (register 11) and shows the telemetry the controller returns; the terminal part polls the
// display lines (register 10) while its box is checked and sends the key pressed.
//
// How the main window uses it (user-interface thread only): create it with the other pages,
// SetECU before any event; RefreshTelemetry on event 306 and on connection changes,
// RefreshDisplayText on event 307. Its timers run whether or not the page is shown.
class CDialogSimulate : public CDialogPage {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 142;
    enum EControl {
        IdcType = 1056,
        IdcThrottle = 1085,
        IdcSwitch = 1086,
        IdcTypeText = 1076,
        IdcSpeed = 1074,
        IdcTemperature = 1077,
        IdcJetiLine1 = 1069,
        IdcJetiLine2 = 1070,
        IdcJetiLeft = 1062,
        IdcJetiRight = 1063,
        IdcJetiUp = 1064,
        IdcJetiDown = 1065,
        IdcTerminal = 1071,
        IdcTerminalDown = 1066,
        IdcTerminalUp = 1067,
        IdcTerminalMinus = 1068,
        IdcTerminalPlus = 1072,
        IdcTerminalLine1 = 1078,
        IdcTerminalLine2 = 1079,
    };
    static constexpr int kFrameMs = 100;
    static constexpr uint8_t kTypeOff = 1, kTypeFutaba = 2, kTypeJeti = 3;

    // What one read-back block carries, as the page shows it; the has* flags say which texts
    // it brings (the others keep what an earlier block showed).
    struct STelemetry {
        QString type, speed, temperature, line1, line2;
        bool hasSpeed = false, hasLine1 = false, hasLine2 = false;
    };
    // Decodes a 32-byte read-back block of receiver type 2 or 3.
    static STelemetry DecodeTelemetry(const uint8_t block[32]);
    // The caption of its tab in service mode, in the current language.
    static QString TabCaption();

    explicit CDialogSimulate(QWidget* parent = nullptr);
    ~CDialogSimulate() override;

    void RefreshTelemetry() override;
    void RefreshDisplayText() override;

    uint8_t SelectedType() const { return m_selectedType; }
    // Tests send the frames faster; nothing counts the frames' spacing.
    void SetFrameInterval(int ms);

  private:
    void BuildLayout();
    void OnInitDialog();
    void OnTypeSelected(int index);
    void OnFrameTimer();
    void OnTerminalTimer();
    void OnTerminalEnable(bool on);
    void EnableInputs(bool tracks, bool jeti);
    void PushTexts();
    void ShowInvalid();

    uint8_t m_lastType = 0;
    uint8_t m_selectedType = 0;
    uint8_t m_jetiKey = 0;
    uint8_t m_terminalKey = 0;
    int m_frameMs = kFrameMs;
    QString m_typeText, m_speedText, m_temperatureText, m_line1Text, m_line2Text;
    QTimer* m_frameTimer = nullptr;
    QTimer* m_terminalTimer = nullptr;
    QComboBox* m_type = nullptr;
    QSlider* m_throttle = nullptr;
    QSlider* m_switch = nullptr;
    QCheckBox* m_terminal = nullptr;
};
