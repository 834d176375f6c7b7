#pragma once
#include <QImage>
#include <QString>
#include <QTimer>
#include <array>

#include "ecu/PumpDrive.h"
#include "ecu/PumpSampleTable.h"
#include "ui/pages/DialogPage.h"
#include "ui/pages/PageFileSave.h"
#include "ui/pages/PagePicture.h"

class QLineEdit;
class QPainter;
class QPushButton;
class QToolButton;

// The pump page (tab 3): records the speed and supply voltage of the brushless fuel pump while
// it runs (and for 1.5 s of shown time after it stopped), draws both as scrolling curves on its
// chart surface 1082 and saves them as pump_rpm.csv. After the engineering unlock it also
// drives the main pump: a voltage set point (edit 1196, spin buttons 1195 for 0.1 V and 1194
// for 0.01 V), start/stop (1177) and the ramps AU (1178) and AD (1179), 0.01 V every 200 ms.
//
// A running drive ends with the stop button or StopActivity; the main window calls StopActivity
// when the page is left, when the controller is lost and when the program quits.
// HasRunningActivity tells that the pump is driven from here. User-interface thread only.
class CDialogPump : public CDialogPage {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 141;
    enum EControl {
        IdcChart = 1082,
        IdcClear = 1063,
        IdcSave = 1062,
        IdcVoltage = 1196,
        IdcSpinCoarse = 1195,
        IdcSpinFine = 1194,
        IdcStart = 1177,
        IdcAutoUp = 1178,
        IdcAutoDown = 1179,
    };
    static constexpr int kTickMs = 20;

    struct SGeometry {
        int W = 0, H = 0;
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    explicit CDialogPump(QWidget* parent = nullptr);

    void SetECU(CDeviceECU* ecu) override;
    // running: pump_st != 0; rpm: pump_rpm; voltage: pump_vol in mV (kept as 0.01 V).
    void AddPumpSample(int running, uint32_t rpm, uint32_t voltage) override;
    void ShowPumpControls() override;
    bool HasRunningActivity() const override { return m_drive.IsRunning(); }
    void StopActivity() override;
    bool EndsActivityWhenLeft() const override { return true; }

    const CPumpSampleTable& Samples() const { return m_samples; }
    const CPumpDrive& Drive() const { return m_drive; }
    const QImage& Image() const { return m_picture.Image(); }
    const SGeometry& Geometry() const { return m_geo; }
    CPageFileSave& FileSave() { return m_fileSave; }
    // The save button's action: "没有数据！" without samples, else asks for the target, writes
    // and says "保存成功" or why it failed. False when nothing was written.
    bool Save();

    static SGeometry ComputeGeometry(int W, int H);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void OnTick();
    void OnRampTick();
    void OnStartStop();
    void OnAutoUp();
    void OnAutoDown();
    void OnStep(double step);
    void ShowDriveStopped();
    void FollowRamp(); // the ramp timer runs while a ramp does
    // The controls the engineering unlock shows: set point, spin buttons, start/stop.
    std::array<QWidget*, 4> DriveControls() const;
    std::string SetPoint() const;
    void SetSetPoint(const std::string& text);
    void Changed();
    void Paint(QPainter& p);
    void DrawCurve(QPainter& p, const QColor& colour, bool voltage);

    CPumpSampleTable m_samples;
    CPumpDrive m_drive;
    QTimer m_tick;
    QTimer m_ramp;

    QWidget* m_chart = nullptr;
    QLineEdit* m_voltage = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_autoUp = nullptr;
    QPushButton* m_autoDown = nullptr;
    QWidget* m_spinCoarse = nullptr;
    QWidget* m_spinFine = nullptr;
    CPagePicture m_picture;
    SGeometry m_geo;
    CPageFileSave m_fileSave;
};
