/*
 * Turns the command line into a running main window and takes it down again in order. Run parses
 * the arguments, fills what they leave open from the kept settings and builds the window on the
 * resulting bus options, or on those of the embedded controller in a demo. SIGINT and SIGTERM
 * reach the window through a socket pair, because a handler may do little more than write a byte.
 * Help, parsing and the display check are static, so they need no application object. At the end
 * the window shuts down before the embedded controller it may be talking to.
 */
#include "ui/JetvaneApp.h"

#include "bus/LinkChoice.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ui/AppSettings.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"

namespace {
constexpr const char* kUsage =
    "usage: jetvane [--demo] [--link auto|tcp[:HOST:PORT]|serial[:PATH]|hid] [--lang en|zh] [--service]\n"
    "               [--palette light|dark|system] [--settings FILE] [FILE.csv [--compare FILE2.csv]]\n"
    "       jetvane [--settings FILE] --set-access-code   set the engineering access code (asks twice)\n"
    "       jetvane --report IN.csv OUT.pdf [--params FILE.json] [--lang en|zh] [--channels LIST]\n"
    "  --service  service mode: the UP (firmware upgrade), ECU and TCU (batch test) buttons and\n"
    "             the receiver simulator tab\n"
    "  --palette  the colours: light, dark or as the desktop's (system, the default)\n"
    "  --settings FILE  keep the language, window geometry, link choice, palette and access code in FILE";
constexpr const char* kHelp =
    // One line per form, as man page generators read a usage.
    "Usage: jetvane [--demo] [--service] [--link CHOICE] [--lang en|zh] [--palette light|dark|system] [--settings FILE] [FILE.csv [--compare FILE2.csv]]\n"
    "  or:  jetvane [--settings FILE] --set-access-code\n"
    "  or:  jetvane --report IN.csv OUT.pdf [--params FILE.json] [--lang en|zh] [--channels LIST]\n"
    "\n"
    "Ground station for the engine control unit of a model turbine jet engine: live engine\n"
    "state, parameters, throttle learning, output tests, engine start control, flight log and\n"
    "firmware upgrade, over the USB HID dongle, the USB serial adapter or a TCP server.\n"
    "\n"
    "Options:\n"
    "  --demo             run against an embedded virtual ECU whose engine runs\n"
    "  --link CHOICE      the links to try: auto (the dongle, the serial adapter and\n"
    "                     127.0.0.1:8987; the default), tcp[:HOST:PORT], serial[:PATH] or hid\n"
    "  --lang en|zh       English or Simplified Chinese for this run (default: from the locale)\n"
    "  --palette light|dark|system  the window's colours for this run: light, dark, or as the\n"
    "                     desktop's are at start (system; the default); View > Palette keeps one\n"
    "  --service          service mode: the UP (firmware upgrade), ECU and TCU (batch test)\n"
    "                     buttons and the receiver simulator tab\n"
    "  --settings FILE    keep the language, window size and position, the link choice, the\n"
    "                     palette and the access code in FILE instead of the user's settings\n"
    "                     (--lang, --link and --palette still win)\n"
    "  --set-access-code  set the engineering access code (asked twice on the terminal) and exit;\n"
    "                     with --settings FILE it goes into FILE\n"
    "  FILE.csv           a flight log (engine_log.csv) shown on the records tab at start; a\n"
    "                     file that cannot be loaded is reported in the window\n"
    "  --compare FILE2.csv  a second flight log laid over the first for comparison\n"
    "  --report IN.csv OUT.pdf  write the flight report of the log IN.csv (an A4 PDF: the chart,\n"
    "                     the key figures, the events) to OUT.pdf and exit; needs no display\n"
    "  --params FILE.json with --report: list this parameter snapshot, grouped as in the\n"
    "                     parameter dialog, and name its controller\n"
    "  --channels LIST    with --report: the chart's channels, comma-separated column names of\n"
    "                     the flight log (engine_rpm,temperature,...) or all (the default)\n"
    "  -h, --help         print this help and exit\n"
    "\n"
    "Needs a display (X11 or Wayland), except for --report. Exit status: 0 closed normally (a\n"
    "report: written whole), 1 no display or the demo could not start (a report: a file could\n"
    "not be read or written; nothing is left at the target), 2 bad command line.\n";

// Whether a local X display (":N" or ":N.S") has a server listening on its socket.
bool LocalXServerListens(const std::string& display) {
    // Takes what stands between the colon and the dot: ":1.0" has its dot at index 2, so one
    // character is taken, "1"; ":10" has no dot and gives "10". The caller passes only names that
    // start with a colon.
    const std::string number = display.substr(1, display.find('.') == std::string::npos
                                                      ? std::string::npos
                                                      : display.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return true; // not a form we know: let Qt try
    const std::string path = "/tmp/.X11-unix/X" + number;
    // The server listens on the file and on the abstract name of the same path.
    for (bool abstract : {false, true}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Without a socket nothing can be found out, so the display counts as reachable and Qt
        // decides.
        if (fd < 0)
            return true;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // An abstract name starts with a zero byte; the zeroed address supplies it and the path
        // goes in behind it.
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(addr.sun_path + offset, path.data(), std::min(path.size(), sizeof addr.sun_path - 1 - offset));
        // A file path counts its closing zero, while an abstract name ends where the length says,
        // so an extra zero would be part of another name. For ":0" the path has 17 characters and
        // both forms add 18 bytes to the offset of sun_path: 17 + 1 for the file, 1 + 17 for the
        // abstract name.
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
        // Connecting is the real test: a socket file left behind by a server that has ended still
        // exists but refuses the connection.
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
        ::close(fd);
        if (ok)
            return true;
    }
    return false;
}
// Demo: how often the embedded engine is checked until it has been started.
constexpr int kDemoPollMs = 500;
// The signal handler's end of a socket pair; the window thread reads the other end.
int g_quitFds[2] = {-1, -1};
} // namespace

void CJetvaneApp::OnQuitSignal(int) {
    // The handler can interrupt code that is about to read errno, and write may change it, so the
    // old value is put back at the end.
    const int saved = errno;
    const char byte = 1;
    if (::write(g_quitFds[0], &byte, 1) < 0) {
        // Nothing to do in a signal handler: the window simply stays open.
    }
    errno = saved;
}

// Run calls this once the window exists. The socket pair and its notifier come before the
// handlers, so that no signal finds g_quitFds unset. If the pair cannot be made, no handler is
// installed and the signals keep their former action.
void CJetvaneApp::InstallQuitSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_quitFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_quitFds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        char byte;
        // Takes one byte per activation; the byte of a second signal stays in the socket and
        // activates the notifier again. This runs in the event loop, where closing the window is
        // allowed, unlike in the handler.
        if (::read(g_quitFds[1], &byte, 1) > 0 && m_dlg)
            m_dlg->QuitWithoutQuestion();
        notifier->setEnabled(true);
    });
    struct sigaction sa = {};
    sa.sa_handler = &CJetvaneApp::OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    // System calls that can be restarted go on after the handler instead of failing with EINTR in
    // whatever thread took the signal.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

CJetvaneApp::CJetvaneApp(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt put the system locale into the C library; numbers typed or parsed never depend on it.
    std::setlocale(LC_NUMERIC, "C");
    // QSettings objects made without names use these two, so they are set before Run creates the
    // settings or the window.
    setOrganizationName(kOrganizationName);
    setApplicationName(kApplicationName);
}

// The window goes first: its destructor runs Shutdown, which may still write the geometry through
// m_settings and needs the embedded controller to answer. All three go here, while the
// QApplication base still exists.
CJetvaneApp::~CJetvaneApp() {
    m_dlg.reset();
    m_demo.reset();
    m_settings.reset();
}

// Looks at each argument after the program name without regard to its place, so "--settings -h"
// asks for help too.
bool CJetvaneApp::AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

const char* CJetvaneApp::HelpText() {
    return kHelp;
}

// Fills a local copy and assigns it to *options only after the last check, so a failure leaves the
// caller's options untouched and sets *error. An option given twice takes its last value, except
// --report, which is refused the second time because logFile is already filled.
bool CJetvaneApp::ParseArguments(const QStringList& arguments, SJetvaneOptions* options, QString* error) {
    SJetvaneOptions o;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString a = arguments[i];
        // Takes the text after the first '=', or else the next argument, moving i past it so that
        // the loop does not read it again. "--link=tcp:HOST:PORT" and "--link tcp:HOST:PORT" give
        // the same value. The next argument is taken even when it starts with a dash; the call
        // fails only when there is none.
        auto value = [&](QString* out) {
            const int eq = a.indexOf('=');
            if (eq >= 0) {
                *out = a.mid(eq + 1);
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            *out = arguments[++i];
            return true;
        };
        QString v;
        if (a == "--demo") {
            o.demo = true;
        } else if (a == "--service") {
            o.service = true;
        } else if (a == "--link" || a.startsWith("--link=")) {
            if (!value(&v)) {
                *error = "--link needs a value";
                return false;
            }
            // Parsed here only to refuse a malformed choice early; the text itself is kept, and
            // Run parses it again for the bus options.
            SDeviceBaseOptions check;
            if (!BusOptionsFor(v.toStdString(), &check, error))
                return false;
            o.link = v.toStdString();
            o.linkGiven = true;
        } else if (a == "--lang" || a.startsWith("--lang=")) {
            if (!value(&v) || (v != "en" && v != "zh")) {
                *error = "--lang takes en or zh";
                return false;
            }
            o.language = v == "en" ? 1 : 0;
        } else if (a == "--palette" || a.startsWith("--palette=")) {
            if (!value(&v) || !CPalette::ParseChoice(v, &o.palette)) {
                *error = "--palette takes light, dark or system";
                return false;
            }
            o.paletteGiven = true;
        } else if (a == "--settings" || a.startsWith("--settings=")) {
            // The empty test catches "--settings=", for which value() succeeds with nothing after
            // the sign.
            if (!value(&v) || v.isEmpty()) {
                *error = "--settings needs a file";
                return false;
            }
            o.settingsFile = v.toStdString();
        } else if (a == "--compare" || a.startsWith("--compare=")) {
            if (!value(&v) || v.isEmpty()) {
                *error = "--compare needs a flight-log file";
                return false;
            }
            // Log, report and snapshot paths are kept in the file system's encoding, and Run turns
            // the log paths back with decodeName. The settings path is kept as UTF-8 instead,
            // matching fromStdString in Run.
            o.compareFile = QFile::encodeName(v).toStdString();
        } else if (a == "--report" || a.startsWith("--report=")) {
            // The order of the tests matters: value() has moved i onto the log when it came as its
            // own argument, so i + 1 is the target in both forms, "--report IN.csv OUT.pdf" and
            // "--report=IN.csv OUT.pdf". A log named earlier is refused, since the report uses the
            // same logFile.
            if (!value(&v) || v.isEmpty() || !o.logFile.empty() || i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                *error = QString("--report needs a flight log and a target: --report IN.csv OUT.pdf\n%1").arg(kUsage);
                return false;
            }
            o.report = true;
            o.logFile = QFile::encodeName(v).toStdString();
            o.reportFile = QFile::encodeName(arguments[++i]).toStdString();
        } else if (a == "--params" || a.startsWith("--params=")) {
            if (!value(&v) || v.isEmpty()) {
                *error = "--params needs a parameter snapshot (FILE.json)";
                return false;
            }
            o.reportParams = QFile::encodeName(v).toStdString();
        } else if (a == "--channels" || a.startsWith("--channels=")) {
            if (!value(&v) || v.isEmpty()) {
                *error = "--channels needs a list of channels";
                return false;
            }
            o.reportChannels = v.toStdString();
        } else if (a == "--help" || a == "-h") {
            *error = kUsage;
            return false;
        } else if (!a.startsWith('-') && o.logFile.empty()) {
            // Only the first plain argument is the log. A second one, or one after --report, falls
            // through to the unknown option message.
            o.logFile = QFile::encodeName(a).toStdString();
        } else {
            *error = QString("unknown option %1\n%2").arg(a, kUsage);
            return false;
        }
    }
    // Rules between options wait until the loop is over, so they hold in whatever order the
    // options came: "--channels LIST" may stand before --report.
    if (o.report &&
        (o.demo || o.service || o.linkGiven || o.paletteGiven || !o.compareFile.empty() || !o.settingsFile.empty())) {
        *error = QString("--report takes only --params, --lang and --channels\n%1").arg(kUsage);
        return false;
    }
    if (!o.report && (!o.reportParams.empty() || !o.reportChannels.empty())) {
        *error = QString("--params and --channels go with --report\n%1").arg(kUsage);
        return false;
    }
    if (!o.compareFile.empty() && o.logFile.empty()) {
        *error = QString("--compare needs a flight-log FILE to compare with\n%1").arg(kUsage);
        return false;
    }
    *options = o;
    return true;
}

// Looks only at the environment and, for a local X display, at the server's socket. A set
// WAYLAND_DISPLAY is accepted without a connection unless xcb is asked for.
bool CJetvaneApp::HasDisplay(std::string* why) {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    const std::string platform = env("QT_QPA_PLATFORM");
    const std::string x11 = env("DISPLAY");
    const std::string wayland = env("WAYLAND_DISPLAY");
    // offscreen, minimal, vnc, eglfs, linuxfb ...: no window system to reach.
    if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0)
        return true;
    // rfind with position 0 tests for a prefix. With QT_QPA_PLATFORM unset both flags are false,
    // so either display variable will do; "xcb" with only WAYLAND_DISPLAY set ends in "DISPLAY is
    // unset".
    const bool wantsX = platform.rfind("xcb", 0) == 0;
    const bool wantsWayland = platform.rfind("wayland", 0) == 0;
    if (!wantsX && !wayland.empty())
        return true;
    if (!wantsWayland && !x11.empty()) {
        // A name with a host, such as "localhost:10.0", is accepted untested; only names that
        // start with a colon have a local socket to try.
        if (x11[0] != ':' || LocalXServerListens(x11))
            return true;
        *why = "no display: no X server answers on DISPLAY=" + x11;
        return false;
    }
    *why = "no display: " +
           std::string(wantsWayland ? "WAYLAND_DISPLAY is unset"
                       : wantsX     ? "DISPLAY is unset"
                                    : "neither DISPLAY nor WAYLAND_DISPLAY is set") +
           " (run it in a desktop session; jetvane-cli works without one)";
    return false;
}

bool CJetvaneApp::BusOptionsFor(const std::string& link, SDeviceBaseOptions* options, QString* error) {
    std::string why;
    if (CLinkChoice::Parse(link, *options, why))
        return true;
    *error = QString("--link: %1").arg(QString::fromStdString(why));
    return false;
}

// Expects options that ParseArguments has filled: a negative language and the two "given" flags
// mark what is still open.
void CJetvaneApp::ApplySettings(const CAppSettings& settings, SJetvaneOptions* options) {
    // If the value is still negative after this, the window chooses its language from the system
    // locale.
    if (options->language < 0)
        options->language = settings.Language();
    if (!options->linkGiven) {
        const std::string kept = settings.LinkChoice();
        // A scratch target for the test parse. If the kept text fails, options->link keeps its
        // default, "auto".
        SDeviceBaseOptions check;
        std::string why;
        if (!kept.empty() && CLinkChoice::Parse(kept, check, why))
            options->link = kept;
    }
    if (!options->paletteGiven)
        CPalette::ParseChoice(settings.PaletteChoice(), &options->palette);
}

// Returns 2 for a bad command line, 1 when the demo controller cannot start, and 0 after the
// window has closed.
int CJetvaneApp::Run() {
    SJetvaneOptions options;
    QString error;
    if (!ParseArguments(arguments(), &options, &error)) {
        std::fprintf(stderr, "jetvane: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    m_settings = std::make_unique<CAppSettings>(QString::fromStdString(options.settingsFile));
    ApplySettings(*m_settings, &options);
    // After ApplySettings the link is a kept choice that parses or the default, so a kept choice
    // that no longer parses is replaced here. A --link choice or a demo does not touch the kept
    // one.
    if (!options.linkGiven && !options.demo)
        m_settings->SetLinkChoice(options.link);
    // Before the window is made: its pictures are drawn in the palette from the start.
    CPalette::Apply(options.palette);
    SDeviceBaseOptions bus;
    // The result needs no check: the link is "auto", was tested by ParseArguments, or was tested
    // by ApplySettings.
    BusOptionsFor(options.link, &bus, &error);
    // The controller starts before the window, whose OnInitDialog starts the bus, and its options
    // replace those of the link choice.
    if (options.demo) {
        m_demo = std::make_unique<CDemoController>();
        std::string why;
        if (!m_demo->Start(&why)) {
            std::fprintf(stderr, "jetvane: the demo controller cannot start: %s\n", why.c_str());
            return 1;
        }
        bus = m_demo->BusOptions();
    }
    // The setters below come before OnInitDialog, which reads what they set: the kept geometry,
    // the link choice and the service mode that decides on buttons and tabs. In a demo the choice
    // stays empty and OnInitDialog derives it from the bus options. The window does not own the
    // settings.
    m_dlg = std::make_unique<CJetvaneDlg>(bus, options.language);
    m_dlg->SetAppSettings(m_settings.get());
    if (!options.demo)
        m_dlg->SetLinkChoice(options.link);
    m_dlg->SetServiceMode(options.service);
    m_dlg->OnInitDialog();
    m_dlg->show();
    m_dlg->FitToScreen();
    InstallQuitSignals();
    if (!options.logFile.empty()) {
        // Once the window is up, so that a file that fails is reported over it.
        const QString log = QFile::decodeName(options.logFile.c_str());
        // Stays empty without --compare, and OpenLogFiles then loads only the first log. The timer
        // fires once exec runs the event loop, and not at all if the window is gone by then.
        const QString compare = QFile::decodeName(options.compareFile.c_str());
        QTimer::singleShot(0, m_dlg.get(), [this, log, compare] { m_dlg->OpenLogFiles(log, compare); });
    }
    if (options.demo) {
        m_demoTimer = new QTimer(this);
        // The pilot's part ends once the engine runs: the timer has nothing more to do.
        connect(m_demoTimer, &QTimer::timeout, this, [this] {
            if (m_demo->DriveEngine(m_dlg->ECU()))
                m_demoTimer->stop();
        });
        // The first check comes after one interval, 500 ms, and the checks repeat until
        // DriveEngine returns true.
        m_demoTimer->start(kDemoPollMs);
    }
    m_dlg->exec();
    // This timer belongs to the application, so the window's Shutdown, which stops only the timers
    // among its own children, does not reach it. A window closed the usual way has already run
    // Shutdown, and the call below then returns at once.
    if (m_demoTimer)
        m_demoTimer->stop();
    // Orderly end: the window's bus and ECU threads, then the embedded controller.
    m_dlg->Shutdown();
    // Stopped last because the window's shutdown may still send neutral control frames and stop
    // commands that the controller has to receive.
    if (m_demo)
        m_demo->Stop();
    return 0;
}
