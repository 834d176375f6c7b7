// The main window's palette switch.
#include <QApplication>
#include <QWidget>

#include "ui/AppSettings.h"
#include "ui/JetvaneDlg.h"
#include "ui/controls/ColorFlag.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/GraphTrack.h"

void CJetvaneDlg::SwitchPalette(CPalette::EChoice choice) {
    // The widgets follow the application's palette; the page pictures (CPagePicture) see its
    // change event and paint again when next shown.
    CPalette::Apply(choice);
    if (m_appSettings)
        m_appSettings->SetPaletteChoice(CPalette::ChoiceName(choice));
    if (m_shutDown || !m_initialised)
        return;
    const CPalette& palette = CPalette::Current();
    m_linkFlag->SetColor(palette.Role(m_bus->IsLinkConnected() ? CPalette::LightOn : CPalette::LightOff));
    m_deviceFlag->SetColor(palette.Role(m_bus->IsLinkConnected() && m_bus->IsDevicePresent() ? CPalette::LightOn
                                                                                                : CPalette::LightOff));
    // The state and error lines carry their colours: set again from the new table.
    RefreshAll();
    // Charts with cached layers draw them again.
    m_statePage->Chart().Redraw(true);
    if (CDialogTrack* track = TrackPage()) {
        track->Chart().Invalidate();
        track->Chart().Redraw();
    }
    for (QWidget* w : findChildren<QWidget*>())
        w->update();
    emit PaletteSwitched();
}
