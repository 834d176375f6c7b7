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

// The one QApplication of a GUI test program (offscreen platform), made on first use.
void EnsureApp();
// A test fixture whose members may be widgets: the application exists before they are made.
class CAppTest : public ::testing::Test {
  protected:
    CAppTest() { EnsureApp(); }
};
// Caption of a control by id ("" when missing).
QString CaptionOf(const CJetvaneDlg& dlg, int id);
// A double-click at a client position of the window, delivered to the widget found there.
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
    // Starts the engine from the PC and waits for the running state.
    bool WaitRunning(int ms = 60000);

  private:
    std::unique_ptr<CDemoController> m_demo;
    std::unique_ptr<CJetvaneDlg> m_dlg;
};
