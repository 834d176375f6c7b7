// The main window's change of link: the bus and the ECU client made afresh for another link.
#include <QCoreApplication>

#include "bus/LinkChoice.h"
#include "resources/AppLangTable.h"
#include "ui/AppSettings.h"
#include "ui/ConnectionMenu.h"
#include "ui/JetvaneDlg.h"
#include "ui/MainMenuBar.h"
#include "ui/UiText.h"
#include "ui/dialogs/DialogUpdateFw.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/DialogPage.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/RecordPanel.h"

bool CJetvaneDlg::SwitchLink(const std::string& choice, QString* why) {
    SDeviceBaseOptions options = m_busOptions; // timeouts and upgrade settings stay
    std::string error;
    if (!CLinkChoice::Parse(choice, options, error)) {
        if (why)
            *why = QString::fromStdString(error);
        return false;
    }
    // An image half written would leave the controller in its loader.
    auto refused = [&] {
        if (!m_initialised || m_shutDown)
            return true;
        if (!m_bus->IsUpgradeRunning() && !m_bus->IsUpgradeRequested())
            return false;
        if (why)
            *why = CUiText::Get(kTextMenuLinkSwitchRefused);
        return true;
    };
    if (refused())
        return false;
    // The records of the old link go with its client: only once saved or knowingly discarded.
    // The window lives on while the question is open, so it is looked at again after it.
    if (CDialogTrack* track = TrackPage(); track && (!track->OfferSave() || refused()))
        return false;
    // The old link goes as when quitting: control released, tests stopped, while it still
    // carries the stop frames.
    EndSession();
    m_statePage->Recording()->ControllerLost();
    m_ecu->Stop();
    m_bus.reset();
    // Events the old bus posted would be read against the new one.
    QCoreApplication::removePostedEvents(this, CBusEventMessage::kType);

    m_busOptions = options;
    m_linkChoice = choice;
    m_bus = std::make_unique<CDeviceBase>(options);
    m_ecu = std::make_unique<CDeviceECU>();
    m_ecu->AttachBus(m_bus.get());
    m_ecu->SetLogDownloadEnabled(true);
    for (CDialogPage* page : m_pages)
        if (page)
            page->SetECU(m_ecu.get());
    if (m_upgradeDlg) {
        m_upgradeDlg->SetDevice(m_bus.get());
        m_upgradeDlg->SetEcu(m_ecu.get());
    }
    m_sinkOpen = true;
    m_bus->SetMainSink(&CJetvaneDlg::MainSink, this);
    m_bus->Start();

    // Until the new link reports, the window shows no link and no controller.
    OnBusEvent(BusEvent::kLink, 0);
    OnConnection();
    if (m_menuBar)
        m_menuBar->LinkMenu()->SetCurrent(choice);
    if (m_appSettings) {
        m_appSettings->SetLinkChoice(choice);
        m_appSettings->Sync();
    }
    return true;
}
