/*
 * Turns the state of the bus into one line of text in two steps. Of copies what the bus reports
 * into a plain SState, and Compose works from that copy alone, so it can be fed a hand-made state
 * without a bus. LinkName words a single link and serves both branches of Compose: the link that
 * is up, or the list of links that were searched.
 */
#include "ui/StatusLine.h"

#include <QStringList>

#include "resources/AppLangTable.h"
#include "ui/UiText.h"

namespace {
// Between the link part and the controller part of the line.
constexpr const char* kSeparator = "    ";

// Replaces every "%s" in the text, not just the first. The value is not scanned again, so a
// percent sign in a path or a reason stays as it is.
QString Fill(int textId, const QString& value) {
    return CUiText::Get(textId).replace(QLatin1String("%s"), value);
}
} // namespace

QString CStatusLine::LinkName(int linkKind, const SDeviceBaseOptions& options) {
    switch (linkKind) {
    case CDeviceBase::kLinkHID:
        return CUiText::Get(kTextLinkDongle);
    case CDeviceBase::kLinkUart:
        return options.uart.portPath.empty()
                   ? CUiText::Get(kTextLinkSerialSearch)
                   : Fill(kTextLinkSerialPort, QString::fromStdString(options.uart.portPath));
    case CDeviceBase::kLinkSocket:
        // The port first: a host name never brings a placeholder of its own into the text.
        return CUiText::Get(kTextLinkTcp)
            .replace(QLatin1String("%d"), QString::number(options.socket.port))
            .replace(QLatin1String("%s"), QString::fromStdString(options.socket.host));
    // Any other kind, kLinkNone included, gives an empty name.
    default:
        return QString();
    }
}

QString CStatusLine::Compose(const SState& s) {
    if (s.linkUp) {
        // A version counts only while the device is present; a version without a device, or a
        // device without a version, reads as no answer.
        const QString controller =
            s.devicePresent && !s.version.isEmpty() ? s.version : CUiText::Get(kTextControllerNoAnswer);
        QString line = Fill(kTextStatusLink, LinkName(s.linkKind, s.options)) + QLatin1String(kSeparator) +
                       Fill(kTextStatusController, controller);
        // A failed upgrade leaves the device there; the same upgrade again finishes it.
        if (s.devicePresent && s.loaderMode)
            line += QLatin1String(kSeparator) + CUiText::Get(kTextLoaderWaiting);
        return line;
    }
    // A reason reported by the links wins over the list of searched links below.
    if (!s.linkProblem.empty())
        return Fill(kTextStatusNoLink, QString::fromStdString(s.linkProblem));
    QStringList searched;
    if (s.options.hid.enabled)
        searched << LinkName(CDeviceBase::kLinkHID, s.options);
    if (s.options.uart.enabled)
        searched << LinkName(CDeviceBase::kLinkUart, s.options);
    if (s.options.socket.enabled)
        searched << LinkName(CDeviceBase::kLinkSocket, s.options);
    // The list names the enabled links in the fixed order dongle, serial, socket; with none
    // enabled the reason is that links are off.
    const QString reason = searched.isEmpty() ? CUiText::Get(kTextLinkOff)
                                              : Fill(kTextNoAnswerOn, searched.join(QLatin1String(", ")));
    return Fill(kTextStatusNoLink, reason);
}

CStatusLine::SState CStatusLine::Of(const CDeviceBase& bus, const SDeviceBaseOptions& options,
                                    const QString& version) {
    SState s;
    s.options = options;
    s.linkUp = bus.IsLinkConnected();
    s.linkKind = bus.LinkKind();
    s.devicePresent = bus.IsDevicePresent();
    s.loaderMode = bus.LoaderMode();
    s.version = version;
    s.linkProblem = bus.LinkProblem();
    return s;
}
