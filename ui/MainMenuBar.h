#pragma once
#include <QMenuBar>

class CConnectionMenu;
class CJetvaneDlg;

// The main window's menu bar, above the status panel. The menus add a way in to what the
// window's buttons and pages already offer; each item runs the same path as its button.
class CMainMenuBar : public QMenuBar {
    Q_OBJECT
  public:
    explicit CMainMenuBar(QWidget* parent = nullptr);

    // Connects the items to the window's commands (once, from its initialisation).
    void Attach(CJetvaneDlg* dlg);
    CConnectionMenu* LinkMenu() const { return m_link; }
    // Captions of the current language.
    void Recaption();

  private:
    CJetvaneDlg* m_dlg = nullptr;
    CConnectionMenu* m_link = nullptr;
};
