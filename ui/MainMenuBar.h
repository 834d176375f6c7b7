#pragma once
#include <QMenuBar>
#include <functional>
#include <vector>

#include "ui/controls/Palette.h"

class CConnectionMenu;
class CHelpWindow;
class CJetvaneDlg;
class QAction;

// The main window's menu bar, above the status panel. The menus add a way in to what the
// window's buttons and pages already offer: each item presses its button (or calls what its
// button calls), so a button that is disabled leaves its item without effect too.
class CMainMenuBar : public QMenuBar {
    Q_OBJECT
  public:
    enum EAction {
        ActOpenLog,
        ActSaveLog,
        ActExportLog,
        ActReport,
        ActQuit,
        ActDownloadAgain,
        ActEraseLog,
        ActParameters,
        ActTestEngine,
        ActStartControl,
        ActLanguage,
        ActCompact,
        ActHelp,
        ActAbout,
        ActCount
    };

    explicit CMainMenuBar(QWidget* parent = nullptr);

    // Connects the items to the window's commands (once, from its initialisation).
    void Attach(CJetvaneDlg* dlg);
    CConnectionMenu* LinkMenu() const { return m_link; }
    QAction* Action(EAction which) const { return m_actions[which]; }
    // View > Palette: light, dark and system, one of them checked.
    QMenu* PaletteMenu() const { return m_palette; }
    QAction* PaletteAction(CPalette::EChoice choice) const { return m_paletteActions[choice]; }
    // The help window, once F1 has opened it.
    CHelpWindow* Help() const { return m_help; }
    // The About box; replaceable for tests.
    void SetAboutBox(std::function<void(QWidget*, const QString& title, const QString& text)> box) {
        m_about = std::move(box);
    }
    // Captions of the current language.
    void Recaption();

  private:
    struct STitled {
        QMenu* menu;
        int textId;
    };
    std::vector<STitled> TitledMenus() const;
    void ShowHelp();
    void ShowAbout();
    void PressPageButton(int position, int controlId);
    void PressWindowButton(int controlId);
    // Controller → Download the log again, through the records tab.
    void DownloadAgain();

    CJetvaneDlg* m_dlg = nullptr;
    CConnectionMenu* m_link = nullptr;
    QMenu* m_file = nullptr;
    QMenu* m_controller = nullptr;
    QMenu* m_view = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_actions[ActCount] = {};
    QMenu* m_palette = nullptr;
    QAction* m_paletteActions[3] = {};
    CHelpWindow* m_help = nullptr;
    std::function<void(QWidget*, const QString&, const QString&)> m_about;
};
