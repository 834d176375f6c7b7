#pragma once
#include <QWidget>
#include <cstdint>

class CDeviceECU;

// A tab page of the main window. The main window hands every page the ECU client and tells
// the pages about events through these hooks; a page overrides the ones it serves.
// All calls come on the user-interface thread.
class CDialogPage : public QWidget {
    Q_OBJECT
  public:
    CDialogPage(int dialogId, QWidget* parent = nullptr);

    int DialogId() const { return m_dialogId; }
    virtual void SetECU(CDeviceECU* ecu) { m_ecu = ecu; }

    // Historic records.
    virtual void RecordsChanged() {}
    virtual void SetDownloadActive(bool) {}
    virtual void SetEraseProgress(int) {}
    virtual void Recaption() {}
    // Receiver simulator.
    virtual void RefreshTelemetry() {}
    virtual void RefreshDisplayText() {}
    // RPM-vs-data.
    virtual void AddLiveValues(uint32_t, int, uint32_t, float) {}
    virtual void RpmRangeChanged(int, int) {}
    // Pump.
    virtual void AddPumpSample(int, uint32_t, uint32_t) {}
    virtual void ShowPumpControls() {}
    // Engineering bench.
    virtual void ShowPumpParameters() {}
    // A page that drives an output of the controller itself: whether it does now, and the
    // stop the main window asks for when the page is left, the controller is lost or the
    // program quits.
    virtual bool IsDriving() const { return false; }
    virtual void StopDrive() {}

  protected:
    CDeviceECU* m_ecu = nullptr;

  private:
    int m_dialogId;
};
