// Renders the main window with each page, in both languages, against the virtual controller
// with the engine running, into PNG files (argument: the output folder). Then the state page,
// the other tabs and the records tab once more in the dark palette (files *_dark_*); with
// --palette dark only those, with --palette light none of them.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QThread>
#include <clocale>
#include <cstdio>
#include <functional>

#include "../UiWait.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUStatus.h"
#include "sim/VirtualECU.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "ui/pages/DialogEpst.h"
#include "ui/pages/DialogPump.h"
#include "ui/pages/DialogRpmTemp.h"

#include <QLineEdit>
#include <QTimer>
#include <cstdlib>

#include "ui/AccessCode.h"
#include "ui/ControlId.h"
#include "ui/controls/Palette.h"

#include <QCheckBox>
#include <QSlider>

#include "ui/dialogs/DialogTestECU.h"
#include "ui/dialogs/DialogTestTCU.h"
#include "ui/dialogs/DialogUpdateFw.h"
#include "ui/pages/DialogSimulate.h"

// A file name's language part, with "_dark" while the dark palette is current.
static const char* Tag(int language) {
    if (CPalette::Current().IsDark())
        return language ? "en_dark" : "zh_dark";
    return language ? "en" : "zh";
}

// The engineering bench page, idle and during a glow-plug test, on a controller whose engine
// stands still. Returns the number of failures.
static int RenderBench(const QString& out, int language) {
    CDemoController demo;
    std::string error;
    if (!demo.Start(&error))
        return 1;
    ::setenv(CAccessCode::kEnvironmentVariable, "shot", 1);
    CJetvaneDlg dlg(demo.BusOptions(), language);
    dlg.OnInitDialog();
    dlg.show();
    int failures = 0;
    if (!WaitUntil([&] { return dlg.ECU().IsReady() && !dlg.ECU().IsParameterReadPending(); }, 30000) ||
        !dlg.TryUnlock("SHOT")) {
        std::fprintf(stderr, "the engineering page could not be reached\n");
        return 1;
    }
    dlg.Tabs()->setCurrentIndex(4);
    auto* page = static_cast<CDialogEpst*>(dlg.Page(4));
    const char* tag = Tag(language);
    WaitUntil([] { return false; }, 400);
    failures += !dlg.grab().save(QString("%1/bench_%2_idle.png").arg(out, tag));
    CControlId::Find<QLineEdit>(page, CDialogEpst::IdcGlowVoltage)->setText("7.5");
    CControlId::Find<QLineEdit>(page, CDialogEpst::IdcGlowTime)->setText("20");
    page->OnStart(CDialogEpst::KindGlow);
    if (!WaitUntil([&] { return page->TestActive(); }, 30000)) {
        std::fprintf(stderr, "the bench test did not start\n");
        ++failures;
    }
    WaitUntil([] { return false; }, 1200);
    failures += !dlg.grab().save(QString("%1/bench_%2_test.png").arg(out, tag));
    dlg.Shutdown();
    ::unsetenv(CAccessCode::kEnvironmentVariable);
    return failures;
}

#include <QMouseEvent>

#include "bus/DeviceBase.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "runtime/MMutex.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/StaticTrack.h"

// The historic-records tab once the demo controller's stored flight log has been downloaded,
// with a right-drag selection under way and the cursor's read-out. Returns the number of
// failures.
static int RenderRecords(const QString& out, int language) {
    CDemoController demo;
    std::string error;
    if (!demo.Start(&error))
        return 1;
    CJetvaneDlg dlg(demo.BusOptions(), language);
    dlg.OnInitDialog();
    dlg.show();
    dlg.Tabs()->setCurrentIndex(1);
    auto* page = static_cast<CDialogTrack*>(dlg.Page(1));
    page->Hooks().popup = [](QWidget*, const QPoint&) { return 0; };
    auto count = [&] {
        CMLockGuard guard(dlg.ECU().Tracker().Mutex());
        return dlg.ECU().Tracker().Count();
    };
    const bool loaded = WaitUntil(
        [&] { return dlg.ECU().IsReady() && count() > 0 && !dlg.ECU().IsDownloading() && !page->Chart().DownloadActive(); },
        60000);
    int failures = 0;
    if (!loaded) {
        std::fprintf(stderr, "the flight log was not downloaded\n");
        ++failures;
    }
    WaitUntil([] { return false; }, 300);
    // Mouse input as the chart host passes it on to the tab, at host-local points.
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint local) {
        const QPoint p = page->ChartHost()->mapTo(page, local);
        QMouseEvent e(type, QPointF(p), QPointF(page->mapToGlobal(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(page, &e);
    };
    const QRect plot = page->Chart().PlotRect();
    const int y = plot.center().y();
    const QPoint from(plot.left() + plot.width() * 5 / 8, y), to(plot.left() + plot.width() * 3 / 8, y + 40);
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, from);
    send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, to);
    WaitUntil([] { return false; }, 300);
    const char* tag = Tag(language);
    const QString file = QString("%1/records_%2_selection.png").arg(out, tag);
    if (!page->Chart().CursorShown() || !dlg.grab().save(file)) {
        std::fprintf(stderr, "cannot render %s\n", file.toLocal8Bit().constData());
        ++failures;
    }
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, to);
    dlg.Shutdown();
    return failures;
}


// A flight as a pilot brings it home, at 10 records a second: start-up through the states,
// about six minutes of running with throttle steps and a lost-signal error of three seconds,
// cooling and stop. `late` delays the start-up; `hotter` raises the exhaust temperature;
// `period` is the length of each throttle step in records.
static void WriteFlight(const std::string& path, int late, int hotter, int period) {
    CDeviceECUTracker t;
    {
        CMLockGuard guard(t.Mutex());
        const int run = 380 + late, cool = run + 3600, end = cool + 450;
        for (int p = 0; p < end; ++p) {
            CDeviceECUTItem r;
            r.counter = 1000 + p;
            r.engine_state = p < 50 ? 0 : p < 150 + late ? 1 : p < 230 + late ? 2 : p < 280 + late ? 3
                             : p < run ? 4 : p < cool ? 5 : p < cool + 400 ? 6 : 0;
            const double step = p >= run && p < cool ? 0.35 + 0.15 * ((p - run) / period % 5) : 0;
            const double ramp = p >= 230 + late && p < run ? double(p - 230 - late) / (run - 230 - late) * 0.3 : 0;
            const double load = step + ramp;
            const int noise = int((uint32_t(p) * 2654435761u) >> 29);
            r.engine_rpm = load > 0 ? int32_t(33000 + 90000 * load) + 40 * noise : 0;
            r.temperature = r.engine_state == 0 ? 30 : int32_t(120 + 650 * load) + hotter + noise;
            r.pump_vol = int32_t(8000 * load * load) + 10 * noise;
            r.pump_rpm = r.pump_vol * 9 / 10;
            r.engine_vol = 1230 - int32_t(60 * load);
            r.radio_vol = 510;
            r.pressure = 101300;
            r.rc_input1 = int32_t(1000 + 1000 * step);
            r.rc_input2 = 1900;
            r.current = int32_t(40 * load) + noise / 4;
            r.thrust = int32_t(1500 * load * load);
            r.ecu_temp = 35;
            r.starter_vol = r.engine_state == 2 || r.engine_state == 3 ? 110 : 0;
            r.error_coe = p >= run + 1500 && p < run + 1530 ? 13 : 0;
            t.AddRecordCopy(r, false);
        }
        t.record_rate = 10;
    }
    CFlightLogFile::Save(path, t);
}

// The records tab with a whole flight fitted (event marks, time axis), then with a second
// flight laid over it and the cursor's read-out of both. Returns the number of failures.
static int RenderAnalysis(const QString& out, int language) {
    const QString dir = QDir(out).filePath(QStringLiteral("flights"));
    QDir().mkpath(dir);
    const std::string first = QDir(dir).filePath("flight_1.csv").toStdString();
    const std::string second = QDir(dir).filePath("flight_2.csv").toStdString();
    WriteFlight(first, 0, 0, 600);
    WriteFlight(second, 140, 60, 450);
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    CJetvaneDlg dlg(none, language);
    dlg.OnInitDialog();
    dlg.resize(1400, 820);
    dlg.show();
    auto* page = static_cast<CDialogTrack*>(dlg.Page(1));
    page->Hooks().message = [](QWidget*, const QString& text, CDialogTrack::EIcon) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    };
    WaitUntil([] { return false; }, 300);
    dlg.OpenLogFiles(QString::fromStdString(first), QString());
    page->Fit();
    WaitUntil([] { return false; }, 300);
    const char* tag = Tag(language);
    int failures = 0;
    auto save = [&](const char* what) {
        const QString file = QString("%1/records_%2_%3.png").arg(out, tag, what);
        if (!dlg.grab().save(file)) {
            std::fprintf(stderr, "cannot render %s\n", file.toLocal8Bit().constData());
            ++failures;
        }
    };
    save("fitted");
    if (!page->CompareLogFile(QString::fromStdString(second)))
        ++failures;
    const QRect plot = page->Chart().PlotRect();
    const QPoint at = page->ChartHost()->mapTo(page, QPoint(plot.left() + plot.width() * 3 / 5, plot.center().y()));
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(page->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(page, &move);
    WaitUntil([] { return false; }, 300);
    save("compare");
    dlg.Shutdown();
    return failures;
}

namespace {
// How often the demo looks whether the engine can be started (as `jetvane --demo` does).
constexpr int kDemoPollMs = 500;

int FilledBands(const CRpmBandTable& t) {
    int n = 0;
    for (int i = 0; i < t.Count(); ++i)
        n += t.Band(i).egt != 0;
    return n;
}
} // namespace

// The main window on a demo controller of its own, driven the way the demo drives it, through an
// engine start: every tab (the RPM-vs-data and pump pages with what the start gathered), the
// pump page's drive controls after the unlock, compact and large. Returns the number of failures.
static int RenderMain(const QString& out, int language) {
    CDemoController demo;
    std::string error;
    if (!demo.Start(&error)) {
        std::fprintf(stderr, "virtual controller: %s\n", error.c_str());
        return 1;
    }
    int failures = 0;
    CJetvaneDlg dlg(demo.BusOptions(), language);
    dlg.OnInitDialog();
    dlg.show();
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { demo.DriveEngine(dlg.ECU()); });
    poll.start(kDemoPollMs);
    const char* tag = Tag(language);

    // Both pages show something once the chart has two bands to join and the pump two samples.
    auto* rpmPage = qobject_cast<CDialogRpmTemp*>(dlg.Page(2));
    auto* pumpPage = qobject_cast<CDialogPump*>(dlg.Page(3));
    auto gathered = [&](int bands, int samples) {
        return rpmPage && pumpPage && FilledBands(rpmPage->Bands()) >= bands &&
               pumpPage->Samples().Count() >= samples;
    };
    if (WaitUntil([&] { return gathered(2, 2); }, 60000)) {
        std::printf("%s: both pages show data %.1f s after the start\n", tag, clock.elapsed() / 1000.0);
    } else {
        std::fprintf(stderr, "%s: the RPM-vs-data and pump pages gathered no data\n", tag);
        ++failures;
    }
    const bool running = WaitUntil(
        [&] {
            return dlg.ECU().IsReady() && dlg.ECU().GetStatus().engine_state == 5 &&
                   dlg.ECU().GetStatus().engine_rpm > 40000 && gathered(4, 50);
        },
        60000);
    if (!running) {
        std::fprintf(stderr, "%s: the engine did not reach its running state\n", tag);
        ++failures;
    }
    for (int tab = 0; tab < dlg.Tabs()->count(); ++tab) {
        dlg.Tabs()->setCurrentIndex(tab);
        Pump(400);
        const QString file = QString("%1/main_%2_tab%3.png").arg(out, tag).arg(tab);
        if (!dlg.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
            ++failures;
        }
    }
    // The pump page with its drive controls, after the engineering unlock.
    dlg.UnlockEngineering();
    dlg.Tabs()->setCurrentIndex(3);
    Pump(400);
    failures += !dlg.grab().save(QString("%1/main_%2_pump_drive.png").arg(out, tag));
    dlg.Tabs()->setCurrentIndex(0);
    dlg.OnCompactToggle();
    Pump(300);
    failures += !dlg.grab().save(QString("%1/main_%2_compact.png").arg(out, tag));
    dlg.OnCompactToggle();
    dlg.resize(1300, 850);
    Pump(300);
    failures += !dlg.grab().save(QString("%1/main_%2_large.png").arg(out, tag));
    poll.stop();
    dlg.Shutdown();
    demo.Stop();
    return failures;
}

// The service mode: the main window with its service buttons, the receiver simulator page
// with telemetry and terminal lines, the two batch test dialogs under way and the firmware
// update dialog with a file chosen. Returns the number of failures.
static int RenderService(const QString& out, int language) {
    SSimECUOptions sim;
    sim.flat = true; // the receiver exchange is a flat-format one
    sim.receiver_type = 2;
    CDemoController demo(sim);
    std::string error;
    if (!demo.Start(&error))
        return 1;
    CJetvaneDlg dlg(demo.BusOptions(), language);
    dlg.SetServiceMode(true);
    dlg.OnInitDialog();
    dlg.show();
    if (!WaitUntil([&] { return dlg.ECU().IsReady() && !dlg.ECU().IsParameterReadPending(); }, 30000)) {
        std::fprintf(stderr, "the service window found no controller\n");
        return 1;
    }
    const char* tag = Tag(language);
    int failures = 0;
    auto save = [&](QWidget* w, const char* name) {
        WaitUntil([] { return false; }, 400);
        const QString file = QString("%1/service_%2_%3.png").arg(out, tag, name);
        if (!w->grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
            ++failures;
        }
    };
    save(&dlg, "main");

    CDialogSimulate* simulator = dlg.SimulatorPage();
    dlg.Tabs()->setCurrentIndex(dlg.Tabs()->indexOf(simulator));
    CControlId::Find<QCheckBox>(simulator, CDialogSimulate::IdcTerminal)->setChecked(true);
    CControlId::Find<QSlider>(simulator, CDialogSimulate::IdcThrottle)->setValue(35);
    CControlId::Find<QSlider>(simulator, CDialogSimulate::IdcSwitch)->setValue(100);
    if (!WaitUntil(
            [&] {
                return !CControlId::Find<QLineEdit>(simulator, CDialogSimulate::IdcSpeed)->text().isEmpty() &&
                       !CControlId::Find<QLineEdit>(simulator, CDialogSimulate::IdcTerminalLine1)
                            ->text()
                            .isEmpty();
            },
            30000)) {
        std::fprintf(stderr, "the simulator page shows no telemetry\n");
        ++failures;
    }
    save(&dlg, "simulator");

    dlg.OnEcuTest();
    CDialogTestECU* ecu = dlg.EcuTestDialog();
    for (int i = 0; i < CDialogTestECU::kSelfTestCount; ++i) {
        CControlId::Find<QCheckBox>(ecu, CDialogTestECU::kSelfTestBoxes[i])->setChecked(true);
        ecu->RunSelfTest(i + 1);
    }
    WaitUntil(
        [&] { return !CControlId::Find<QLineEdit>(ecu, CDialogTestECU::FieldSupply)->text().isEmpty(); },
        30000);
    save(ecu, "ecu");
    ecu->close();

    dlg.OnTcuTest();
    CDialogTestTCU* tcu = dlg.TcuTestDialog();
    CControlId::Find<QAbstractButton>(tcu, CDialogTestTCU::IdcStart)->click();
    if (!WaitUntil([&] { return CControlId::Find<QCheckBox>(tcu, CDialogTestTCU::IdcStarter)->isChecked(); },
                   30000)) {
        std::fprintf(stderr, "the TCU sequence did not start\n");
        ++failures;
    }
    save(tcu, "tcu");
    tcu->close();

    CDialogUpdateFw* upgrade = dlg.UpgradeDialog();
    upgrade->SetFileChooser(
        [](QWidget*, const QString&) { return QStringLiteral("/home/bench/firmware/ecu_v1_2_10.bin"); });
    upgrade->OnOpenFile();
    upgrade->SetProgress(40);
    upgrade->show();
    save(upgrade, "upgrade");
    upgrade->hide();
    dlg.Shutdown();
    return failures;
}

// The main window and its status line connected with the engine running, after the controller
// stopped answering, and with no link at all. Returns the number of failures.
static int RenderLinkStates(const QString& out, int language) {
    const char* tag = Tag(language);
    int failures = 0;
    auto save = [&](CJetvaneDlg& dlg, const char* state) {
        const QString file = QString("%1/main_%2_%3.png").arg(out, tag, state);
        if (!dlg.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
            ++failures;
        }
    };
    {
        CDemoController demo;
        std::string error;
        if (!demo.Start(&error)) {
            std::fprintf(stderr, "virtual controller: %s\n", error.c_str());
            return 1;
        }
        CJetvaneDlg dlg(demo.BusOptions(), language);
        dlg.OnInitDialog();
        dlg.show();
        const bool running = WaitUntil(
            [&] {
                demo.DriveEngine(dlg.ECU());
                return dlg.ECU().IsReady() && dlg.ECU().GetStatus().engine_state == 5 &&
                       dlg.ECU().GetStatus().engine_rpm > 40000;
            },
            60000);
        if (!running) {
            std::fprintf(stderr, "%s: the engine did not reach its running state\n", tag);
            ++failures;
        }
        Pump(500);
        save(dlg, "connected");
        // The link stays, the controller stops answering.
        SSimFaultOptions silent;
        silent.dropPercent = 100;
        demo.Virtual().SetFaults(silent);
        if (!WaitUntil([&] { return !dlg.ECU().IsReady(); }, 30000)) {
            std::fprintf(stderr, "%s: the controller was not lost\n", tag);
            ++failures;
        }
        Pump(1200);
        save(dlg, "disconnected");
        dlg.Shutdown();
        demo.Stop();
    }
    // Nothing listens on the port the socket link tries.
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = false;
    none.socket.enabled = true;
    none.socket.host = "127.0.0.1";
    none.socket.port = 9;
    CJetvaneDlg dlg(none, language);
    dlg.OnInitDialog();
    dlg.show();
    Pump(1500);
    save(dlg, "nolink");
    dlg.Shutdown();
    return failures;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QString out = QStringLiteral("screenshots");
    bool light = true, dark = true;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--palette" && i + 1 < argc) {
            const QString v = QString::fromLocal8Bit(argv[++i]);
            light = v != "dark";
            dark = v != "light";
        } else {
            out = a;
        }
    }
    QDir().mkpath(out);

    int failures = 0;
    if (dark) {
        CPalette::Apply(CPalette::ChoiceDark);
        failures += RenderMain(out, 1);
        failures += RenderRecords(out, 1);
        failures += RenderAnalysis(out, 1);
        CPalette::Apply(CPalette::ChoiceLight);
    }
    if (!light)
        return failures == 0 ? 0 : 1;
    for (int language : {1, 0})
        failures += RenderMain(out, language);
    for (int language : {1, 0})
        failures += RenderLinkStates(out, language);
    for (int language : {1, 0})
        failures += RenderBench(out, language);
    for (int language : {1, 0})
        failures += RenderService(out, language);
    for (int language : {1, 0})
        failures += RenderRecords(out, language);
    for (int language : {1, 0})
        failures += RenderAnalysis(out, language);
    return failures == 0 ? 0 : 1;
}
