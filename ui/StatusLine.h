#pragma once
#include <QString>
#include <string>

#include "bus/DeviceBase.h"

// What the main window's status line says, composed from a snapshot of the bus: the link that
// carries the traffic and the controller's version (and, from its boot loader, that it waits
// for an image), or, while no link is up, why (the reason the links report, else the links
// that were searched). Texts of the current language.
class CStatusLine {
  public:
    struct SState {
        SDeviceBaseOptions options; // which links the bus may use and where they point
        bool linkUp = false;
        int linkKind = CDeviceBase::kLinkNone;
        bool devicePresent = false;
        bool loaderMode = false; // the device answers from its boot loader
        QString version;         // the device's version text, empty when unknown
        std::string linkProblem; // the links' own reason, empty when none is known
    };

    static QString Compose(const SState& state);
    // "USB dongle", "serial /dev/ttyACM0" (or the adapter being searched), "TCP 127.0.0.1:8987".
    static QString LinkName(int linkKind, const SDeviceBaseOptions& options);
    // The snapshot of a running bus.
    static SState Of(const CDeviceBase& bus, const SDeviceBaseOptions& options, const QString& version);
};
