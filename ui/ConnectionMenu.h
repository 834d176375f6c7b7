#pragma once
#include <QMenu>
#include <functional>
#include <string>
#include <vector>

#include "bus/DeviceBase.h"

class QActionGroup;

// The Link menu: Auto, the USB dongle, the serial adapter (searched for, or each serial port
// found, named with the adapter's USB id when it is ours) and a TCP host:port asked for in a
// small dialog. Picking an item emits LinkChosen with the choice as --link takes it; the owner
// reconnects and calls SetCurrent, which checks the item in use. The port list is read afresh
// each time the menu opens.
//
// The port list, the address dialog and the message are replaceable for tests.
class CConnectionMenu : public QMenu {
    Q_OBJECT
  public:
    struct SPort {
        std::string path; // "/dev/ttyUSB0"
        bool ours = false; // the USB ids are our adapter's
    };
    using PortLister = std::function<std::vector<SPort>()>;
    // The host:port typed ("" when cancelled), starting from `current`.
    using AddressAsker = std::function<QString(QWidget* parent, const QString& current)>;
    using Message = std::function<void(QWidget* parent, const QString& text)>;

    explicit CConnectionMenu(QWidget* parent = nullptr);

    void SetCurrent(const std::string& choice);
    const std::string& Current() const { return m_current; }
    void SetPortLister(PortLister lister) { m_ports = std::move(lister); }
    void SetAddressAsker(AddressAsker asker) { m_asker = std::move(asker); }
    void SetMessage(Message message) { m_message = std::move(message); }
    // Tells why a choice was not taken (through the replaceable message).
    void ShowMessage(const QString& text) {
        if (m_message)
            m_message(parentWidget(), text);
    }

    // The items for the ports found now (also run when the menu opens).
    void Rebuild();
    // The item that stands for a choice ("tcp:..." for the TCP item whatever its address);
    // null when none does.
    QAction* ActionFor(const std::string& choice) const;
    // The TCP item's work: asks for the address and emits the choice when it reads as one.
    void AskTcpAddress();

    // USB serial ports under sysfs (ttyUSB*, ttyACM* and every port of our adapter), sorted.
    static std::vector<SPort> FindSerialPorts(const std::string& sysRoot = "/sys/class/tty",
                                              const std::string& devRoot = "/dev");
    // The choice, as --link takes it, that gives these options ("auto" for any mix of links).
    static std::string ChoiceOf(const SDeviceBaseOptions& options);
    // The USB id our adapter carries, as the menu shows it ("16c0:06f6").
    static QString AdapterId();

  signals:
    void LinkChosen(const QString& choice);

  private:
    QAction* AddChoice(const QString& caption, const std::string& choice);

    std::string m_current = "auto";
    PortLister m_ports;
    AddressAsker m_asker;
    Message m_message;
    QActionGroup* m_group = nullptr;
};
