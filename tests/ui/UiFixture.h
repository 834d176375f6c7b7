#pragma once
#include "UiWait.h"
#include <gtest/gtest.h>

#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "sim/SimECUOptions.h"

class CDemoController;
class CJetvaneDlg;
class QWidget;

// Every field of the main window that shows a live value of the controller.
constexpr int kLiveFields[] = {1045, 1037, 1039, 1040, 1047, 1026, 1041, 1043, 1046, 1044, 1033,
                               1032, 1055, 1023, 1031, 1030, 1038, 1057, 1069, 1035, 1049, 1050,
                               1072, 1051, 1054, 1056, 1052, 1053, 1058, 1059, 1060, 1061};

// The one QApplication of a GUI test program (offscreen platform), made on first use.
void EnsureApp();
// A test fixture whose members may be widgets: the application exists before they are made.
class CAppTest : public ::testing::Test {
  protected:
    CAppTest() { EnsureApp(); }
};
// Saves a picture of the widget as NAME.png into the folder JV_SHOT_DIR names, when it is set
// (pictures for review; no test depends on them).
void SaveShot(QWidget* widget, const QString& name);
// Caption of a control by id ("" when missing).
QString CaptionOf(const CJetvaneDlg& dlg, int id);
// A double-click at a position of the status panel (the window under its menu bar), delivered
// to the widget found there.
void DoubleClickAt(CJetvaneDlg& dlg, const QPoint& pos);

// The main window connected over a loopback socket to a virtual controller.
class CWindowRig {
  public:
    // service: the window in service mode (its service buttons and the simulator tab).
    explicit CWindowRig(const SSimECUOptions& sim = DefaultSim(), int language = 1, bool service = false);
    ~CWindowRig();

    static SSimECUOptions DefaultSim();
    CJetvaneDlg& Dlg() { return *m_dlg; }
    CDemoController& Demo() { return *m_demo; }
    // Link up, device present and ready, the parameter set read and at least one status pass.
    bool WaitReady(int ms = 20000);
    // Starts the engine through the simulated receiver and waits for the running state.
    bool WaitRunning(int ms = 60000);

  private:
    std::unique_ptr<CDemoController> m_demo;
    std::unique_ptr<CJetvaneDlg> m_dlg;
};
