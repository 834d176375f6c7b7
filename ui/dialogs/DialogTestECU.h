#pragma once
#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>

class CDeviceECU;
class CColorEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

// The ECU batch test dialog: a production check of a controller on the bench. Live values are
// checked against fixed ranges, three motor self-tests fill phase grids, and an automatic
// sequence (pump test voltage, self-tests, pump test, optional temperature calibration) runs
// once the controller is at rest, ending with a beep (two when a range check failed).
//
// How the main window uses it (user-interface thread only):
//   - Construct once, on the first click of button 1062, with the ECU client (not owned; it
//     must outlive the dialog, or Stop() and Detach() first); each click calls Open().
//   - After every status refresh and connection change: Evaluate().
//   - Quit, before the ECU client stops: Stop() (a no-op unless IsRunning()).
// Closing the dialog hides it and stops a running sequence; so does losing the controller.
// Stopping ends the main pump test the sequence started (channel 11, value 0) when the
// controller still reports it running.
class CDialogTestECU : public QDialog {
    Q_OBJECT
  public:
    enum EControl {
        IdcStatus = 1039,
        IdcStart = 1072,
        IdcManualCalibrate = 1034,
        IdcGeneratorOn = 1036,
        IdcGeneratorOff = 1037,
        IdcPumpVoltage = 1056,
        IdcReferenceTemp = 1065,
        IdcAutoCalibrate = 1180,
        IdcRecordPumpReference = 1183,
    };
    // Result fields and their range-check boxes.
    enum EField {
        FieldSupply = 1069,
        FieldReceiver = 1070,
        FieldInput1 = 1071,
        FieldInput2 = 1073,
        FieldPressure = 1038,
        FieldTemperature = 1048,
        FieldPumpTemp = 1046,
        FieldPumpSpeed = 1043,
        FieldTcu = 1047,
        FieldRecordSpace = 1075,
    };
    static constexpr int kFieldCount = 10;
    static constexpr int kFields[kFieldCount] = {1069, 1070, 1071, 1073, 1038, 1048, 1046, 1043, 1047, 1075};
    static constexpr int kRangeBoxes[kFieldCount] = {1172, 1076, 1174, 1079, 1080, 1181, 1177, 1182, 1178, 1179};
    static constexpr int kSelfTestCount = 3;
    // Per self-test: its enabling box, its button and its cells [row][phase A, B, C].
    static constexpr int kSelfTestBoxes[kSelfTestCount] = {1173, 1175, 1176};
    static constexpr int kSelfTestButtons[kSelfTestCount] = {1062, 1063, 1064};
    static constexpr int kCells[kSelfTestCount][4][3] = {
        {{1061, 1066, 1067}, {1068, 1074, 1077}, {1078, 1081, 1082}, {1083, 1084, 1085}},
        {{1087, 1088, 1089}, {1090, 1091, 1092}, {1093, 1094, 1095}, {1096, 1097, 1098}},
        {{1099, 1100, 1101}, {1102, 1103, 1104}, {1105, 1106, 1107}, {1108, 1109, 1110}},
    };
    static constexpr int kTickMs = 50;

    // A self-test result as the grid shows it: M[phase][quantity] and the cells to mark.
    struct SSelfTestGrid {
        int value[3][4] = {};
        bool alarm[3][4] = {};
    };
    // Evaluates the 28 result bytes (words 2..13 are the phase matrix).
    static SSelfTestGrid EvaluateSelfTest(const uint8_t result[28]);

    // A beep of hz for ms; the default rings QApplication::beep(). Replaceable for tests.
    using Beep = std::function<void(int hz, int ms)>;

    explicit CDialogTestECU(CDeviceECU* ecu, QWidget* parent = nullptr);
    ~CDialogTestECU() override;

    void Open();
    // Range fields, failure flag and generator buttons from the current status.
    void Evaluate();
    // Self-test n (1..3) into its grid; false (cells emptied) when it fails.
    bool RunSelfTest(int n);

    // A sequence is armed or under way (the start button reads "停止测试").
    bool IsRunning() const { return m_running != 0 && m_state != kStateDone; }
    // Ends a running sequence: start caption, state -2, and the pump test stopped if it runs.
    void Stop();
    void Detach() { m_ecu = nullptr; }

    int SequenceState() const { return m_state; }
    bool HasFailure() const { return m_failure != 0; }
    void SetBeep(Beep beep) { m_beep = std::move(beep); }
    // Tests run the sequence faster; the sequence counts ticks, not time.
    void SetTickInterval(int ms);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    static constexpr int kStateIdle = -2;
    static constexpr int kStateDone = 4;

    void BuildLayout();
    void OnInitDialog();
    void OnTick();
    void OnStartToggle();
    void OnManualCalibrate();
    void OnSelfTestBox(int index);
    void ClearCells(int index);
    void ClearAllCells();
    int ReferenceTemperature() const;
    void FinalBeep();
    void ShowStartCaption();

    CDeviceECU* m_ecu;
    int m_state = kStateIdle;
    int m_counter = 0;
    uint32_t m_pumpMax = 0;
    uint32_t m_pumpReference = 0;
    int16_t m_rememberedPumpTemp = 0;
    int16_t m_rememberedTemp = 0;
    int m_running = 0;
    int m_failure = 0;
    Beep m_beep;
    QTimer* m_timer = nullptr;
    QLineEdit* m_status = nullptr;
    std::array<CColorEdit*, kFieldCount> m_fields{};
    CColorEdit* m_cells[kSelfTestCount][4][3] = {};
    QComboBox* m_pumpVoltage = nullptr;
    QComboBox* m_referenceTemp = nullptr;
    QPushButton* m_start = nullptr;
};
