/*
 * Builds the menu of device links, where each entry carries its choice as a text: "auto", "hid",
 * "serial", "serial:" with a path, or "tcp:" with host and port. The list is made anew whenever
 * the menu is about to open, so ports plugged in since and a changed language show up. A click
 * does not switch the link here: it emits LinkChosen, for TCP after an address was asked for and
 * parsed. The check mark follows m_current, which SetCurrent sets.
 */
#include "ui/ConnectionMenu.h"

#include <QActionGroup>
#include <QInputDialog>
#include <QMessageBox>
#include <algorithm>
#include <filesystem>
#include <set>

#include "bus/LinkChoice.h"
#include "links/DeviceLinkUart.h"
#include "links/SysfsTty.h"
#include "resources/AppLangTable.h"
#include "ui/UiText.h"

namespace {
constexpr const char* kTcpPrefix = "tcp:";
constexpr const char* kSerialPrefix = "serial:";
// Names of the tty devices a USB serial adapter shows up as.
constexpr const char* kUsbTtyPrefixes[] = {"ttyUSB", "ttyACM"};

// A text shorter than the prefix gives false: "tcp" does not start with "tcp:". That is why the
// bare "tcp" is tested separately throughout.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

CConnectionMenu::CConnectionMenu(QWidget* parent) : QMenu(parent) {
    // The port search, the address question and the warning are called through members, and the
    // callers cope with an empty one. The port search has to be in place before the Rebuild at the
    // end of the constructor.
    m_ports = [] { return FindSerialPorts(); };
    m_asker = [](QWidget* owner, const QString& current) {
        bool ok = false;
        const QString text = QInputDialog::getText(owner, CUiText::Get(kTextMenuLinkTcpTitle),
                                                   CUiText::Get(kTextMenuLinkTcpPrompt), QLineEdit::Normal, current, &ok);
        // Cancel and a blank entry both give an empty text, which AskTcpAddress takes as nothing
        // to do.
        return ok ? text.trimmed() : QString();
    };
    m_message = [](QWidget* owner, const QString& text) {
        QMessageBox::warning(owner, CUiText::Get(kTextMenuLinkTcpTitle), text);
    };
    connect(this, &QMenu::aboutToShow, this, &CConnectionMenu::Rebuild);
    // Gives the menu its title and entries before it is opened for the first time.
    Rebuild();
}

std::string CConnectionMenu::ChoiceOf(const SDeviceBaseOptions& options) {
    // A choice names one link, so none enabled, or two such as hid and uart (1 + 1 + 0 = 2), can
    // only be told as "auto".
    const int enabled = int(options.hid.enabled) + int(options.uart.enabled) + int(options.socket.enabled);
    if (enabled != 1)
        return "auto";
    if (options.hid.enabled)
        return "hid";
    if (options.uart.enabled)
        return options.uart.portPath.empty() ? std::string("serial") : kSerialPrefix + options.uart.portPath;
    return kTcpPrefix + options.socket.host + ":" + std::to_string(options.socket.port);
}

QString CConnectionMenu::AdapterId() {
    return QString::asprintf("%04x:%04x", CDeviceLinkUart::kAdapterVendorId, CDeviceLinkUart::kAdapterProductId);
}

std::vector<CConnectionMenu::SPort> CConnectionMenu::FindSerialPorts(const std::string& sysRoot,
                                                                     const std::string& devRoot) {
    const std::vector<std::string> oursList = CSysfsTty::FindPorts(
        CDeviceLinkUart::kAdapterVendorId, CDeviceLinkUart::kAdapterProductId, sysRoot, devRoot);
    const std::set<std::string> ours(oursList.begin(), oursList.end());
    // The set sorts the paths and drops duplicates, so an adapter found by its ids and again by
    // its name is listed once. The order is that of text: ttyUSB10 comes before ttyUSB2.
    std::set<std::string> paths(ours);
    std::error_code ec;
    // With the error code passed, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(sysRoot, ec)) {
        const std::string name = entry.path().filename().string();
        for (const char* prefix : kUsbTtyPrefixes)
            if (StartsWith(name, prefix))
                paths.insert(devRoot + "/" + name);
    }
    std::vector<SPort> ports;
    for (const std::string& path : paths)
        ports.push_back({path, ours.count(path) != 0});
    return ports;
}

QAction* CConnectionMenu::AddChoice(const QString& caption, const std::string& choice) {
    QAction* a = addAction(caption);
    a->setCheckable(true);
    a->setData(QString::fromStdString(choice));
    m_group->addAction(a);
    // The choice is captured by value because the action outlives this call. Qt has already
    // checked the clicked entry when this runs. A handler that calls SetCurrent during the signal
    // has updated m_current by the last line; otherwise the mark goes back to the link before.
    connect(a, &QAction::triggered, this, [this, choice] {
        if (StartsWith(choice, kTcpPrefix) || choice == "tcp")
            AskTcpAddress();
        else
            emit LinkChosen(QString::fromStdString(choice));
        SetCurrent(m_current); // the check follows the link in use, not the click
    });
    return a;
}

void CConnectionMenu::Rebuild() {
    // Deletes the menu's own actions, so a pointer from ActionFor must not be kept across a
    // rebuild.
    clear();
    delete m_group;
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    setTitle(CUiText::Get(kTextMenuLink));
    AddChoice(CUiText::Get(kTextMenuLinkAuto), "auto");
    AddChoice(CUiText::Get(kTextMenuLinkDongle), "hid");
    AddChoice(CUiText::Get(kTextMenuLinkSerialSearch), "serial");
    std::vector<SPort> ports = m_ports ? m_ports() : std::vector<SPort>();
    // A port given on the command line or kept from an earlier run stays choosable.
    if (StartsWith(m_current, kSerialPrefix)) {
        // "serial:/dev/ttyS0" gives "/dev/ttyS0". The search covers USB names and the known
        // adapter only, so such a port would otherwise be absent from the list.
        const std::string path = m_current.substr(std::string(kSerialPrefix).size());
        if (std::none_of(ports.begin(), ports.end(), [&](const SPort& p) { return p.path == path; }))
            ports.push_back({path, false});
    }
    if (ports.empty()) {
        // This entry has no data and is not checkable, so ActionFor and SetCurrent pass it over.
        addAction(CUiText::Get(kTextMenuLinkNoPorts))->setEnabled(false);
    }
    for (const SPort& port : ports) {
        const QString path = QString::fromStdString(port.path);
        QString caption = CUiText::Get(kTextMenuLinkSerialPort).arg(path);
        // The finished port caption becomes the first argument of the longer text, with the
        // adapter's id as the second.
        if (port.ours)
            caption = CUiText::Get(kTextMenuLinkOurAdapter).arg(caption, AdapterId());
        AddChoice(caption, kSerialPrefix + port.path);
    }
    addSeparator();
    QString tcpCaption = CUiText::Get(kTextMenuLinkTcp);
    if (StartsWith(m_current, kTcpPrefix) || m_current == "tcp")
        tcpCaption += QStringLiteral("  (%1)").arg(QString::fromStdString(
            m_current == "tcp" ? std::string("127.0.0.1:8987") : m_current.substr(std::string(kTcpPrefix).size())));
    // The entry carries the address in use, if there is one. Clicking it asks for an address in
    // either case.
    AddChoice(tcpCaption, m_current == "tcp" || StartsWith(m_current, kTcpPrefix) ? m_current : "tcp");
    // The new actions start unchecked, so the mark has to be set again.
    SetCurrent(m_current);
}

QAction* CConnectionMenu::ActionFor(const std::string& choice) const {
    // There is a single TCP entry, so any TCP choice finds it, even when the address in its data
    // is another one.
    const bool tcp = choice == "tcp" || StartsWith(choice, kTcpPrefix);
    for (QAction* a : actions()) {
        const std::string data = a->data().toString().toStdString();
        if (data.empty())
            continue;
        if (data == choice || (tcp && (data == "tcp" || StartsWith(data, kTcpPrefix))))
            return a;
    }
    return nullptr;
}

void CConnectionMenu::SetCurrent(const std::string& choice) {
    m_current = choice;
    // Clears every mark first, so that a choice without an entry, such as a port not listed yet,
    // leaves none checked instead of the previous link.
    for (QAction* a : actions())
        if (a->isCheckable())
            a->setChecked(false);
    if (QAction* a = ActionFor(choice))
        a->setChecked(true);
}

void CConnectionMenu::AskTcpAddress() {
    SDeviceBaseOptions defaults;
    QString current = QString::fromStdString(defaults.socket.host) + ':' + QString::number(defaults.socket.port);
    // The question offers the TCP address in use; for any other link it offers the default host
    // and port.
    if (StartsWith(m_current, kTcpPrefix))
        current = QString::fromStdString(m_current.substr(std::string(kTcpPrefix).size()));
    const QString typed = m_asker ? m_asker(parentWidget(), current) : QString();
    if (typed.isEmpty())
        return;
    const std::string choice = kTcpPrefix + typed.toStdString();
    // Filled by Parse and then thrown away: only the verdict and the reason are used. A bad
    // address is reported and nothing is emitted, so the link in use stays.
    SDeviceBaseOptions check;
    std::string why;
    if (!CLinkChoice::Parse(choice, check, why)) {
        if (m_message)
            m_message(parentWidget(), CUiText::Get(kTextMenuLinkTcpBad).arg(QString::fromStdString(why)));
        return;
    }
    emit LinkChosen(QString::fromStdString(choice));
}
