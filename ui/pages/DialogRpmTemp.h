#pragma once
#include <QImage>
#include <QString>

#include "ecu/RpmBandTable.h"
#include "ui/pages/DialogPage.h"
#include "ui/pages/PageFileSave.h"
#include "ui/pages/PagePicture.h"

class QComboBox;
class QPainter;

// The RPM-vs-data page (tab 2): while the engine runs it keeps, for every 1000 rpm between the
// controller's minimum and maximum rpm settings, the exhaust temperature, pump voltage and
// thrust last seen there, draws the three as curves over rpm on its chart surface 1067 and
// saves them as rmp_vs_data.csv (button 1062).
//
// Fed by the main window: RpmRangeChanged at every parameter read, AddLiveValues at every
// status pass (four zeros while the controller is not ready). The picture is painted into an
// offscreen image while the page is shown and copied in one step. User-interface thread only.
class CDialogRpmTemp : public CDialogPage {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 140;
    enum EControl { IdcChart = 1067, IdcFullScale = 1056, IdcSave = 1062, IdcReport = 1063 };
    static constexpr float kStartFullScale = 20.0f;
    // Thrust full-scale choices of combo 1056, kg.
    static constexpr int kFullScales[] = {90, 150, 250, 400, 600, 1100, 1800, 3000};

    struct SGeometry {
        int W = 0, H = 0;
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    explicit CDialogRpmTemp(QWidget* parent = nullptr);

    // rpm: engine_rpm; egt: degC as the status panel shows it; pump: mV; thrust: kg.
    void AddLiveValues(uint32_t rpm, int egt, uint32_t pump, float thrust) override;
    void RpmRangeChanged(int minRpm, int maxRpm) override;
    void Recaption() override;

    const CRpmBandTable& Bands() const { return m_bands; }
    float FullScale() const { return m_fullScale; }
    const QImage& Image() const { return m_picture.Image(); }
    const SGeometry& Geometry() const { return m_geo; }
    CPageFileSave& FileSave() { return m_fileSave; }
    // The save button's action: asks for the target when there is a table and writes it; a
    // failure is reported with its reason. False when nothing was written.
    bool Save();

    static SGeometry ComputeGeometry(int W, int H);
    // Plot y of each curve's value; the EGT is not clipped at the top.
    static double EgtY(const SGeometry& g, int egt);
    static double ThrustY(const SGeometry& g, float thrust, float fullScale);
    static double PumpY(const SGeometry& g, int pumpMv);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnFullScale(int index);
    void Changed();
    void Paint(QPainter& p);
    void DrawLiveLine(QPainter& p);
    void DrawGrid(QPainter& p);
    void DrawCurves(QPainter& p);

    CRpmBandTable m_bands;
    float m_fullScale = kStartFullScale;
    uint32_t m_liveRpm = 0;
    int m_liveEgt = 0;
    uint32_t m_livePump = 0;
    float m_liveThrust = 0;

    QWidget* m_chart = nullptr;
    QComboBox* m_combo = nullptr;
    CPagePicture m_picture;
    SGeometry m_geo;
    CPageFileSave m_fileSave;
};
