#include "ui/MainMenuBar.h"

#include "ui/ConnectionMenu.h"
#include "ui/JetvaneDlg.h"

CMainMenuBar::CMainMenuBar(QWidget* parent) : QMenuBar(parent) {
    setObjectName("mainMenuBar");
    // Inside the window on every desktop, never moved into a global menu.
    setNativeMenuBar(false);
    m_link = new CConnectionMenu(this);
    addMenu(m_link);
}

void CMainMenuBar::Attach(CJetvaneDlg* dlg) {
    m_dlg = dlg;
    m_link->SetCurrent(dlg->LinkChoice());
    connect(m_link, &CConnectionMenu::LinkChosen, dlg,
            [dlg](const QString& choice) { dlg->SwitchLink(choice.toStdString()); });
}

void CMainMenuBar::Recaption() {
    m_link->Rebuild();
}
