#pragma once
#include <QWidget>
#include <cstdint>

class CDeviceECU;
class QPushButton;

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
    // Work the page has started on the controller that must end when the controller goes away
    // or the app quits (a bench test, a pump drive): whether some runs, and its stop.
    virtual bool HasRunningActivity() const { return false; }
    virtual void StopActivity() {}
    // Whether leaving the page ends that work too (the pump drive does; a bench test runs on).
    virtual bool EndsActivityWhenLeft() const { return false; }

  protected:
    // A push button of the page with its control id; Enter never clicks it.
    static QPushButton* PageButton(QWidget* parent, int id, const char* caption);

    CDeviceECU* m_ecu = nullptr;

  private:
    int m_dialogId;
};
