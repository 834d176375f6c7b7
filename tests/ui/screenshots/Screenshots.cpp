// Renders the main window with each page, in both languages, against the virtual controller
// with the engine running, into PNG files (argument: the output folder).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QThread>
#include <clocale>
#include <cstdio>
#include <functional>

#include "ecu/DeviceECU.h"
#include "ecu/ECUStatus.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "ui/pages/DialogEpst.h"
#include "ui/pages/DialogPump.h"
#include "ui/pages/DialogRpmTemp.h"
#include "../UiWait.h"

#include <QLineEdit>
#include <QTimer>
#include <cstdlib>

#include "ui/AccessCode.h"
#include "ui/ControlId.h"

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
    const char* tag = language ? "en" : "zh";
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
    const char* tag = language ? "en" : "zh";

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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);

    int failures = 0;
    for (int language : {1, 0})
        failures += RenderMain(out, language);
    for (int language : {1, 0})
        failures += RenderBench(out, language);
    return failures == 0 ? 0 : 1;
}
