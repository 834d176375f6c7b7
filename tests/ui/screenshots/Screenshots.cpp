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
#include "../UiWait.h"

#include <QLineEdit>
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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);

    CDemoController demo;
    std::string error;
    if (!demo.Start(&error)) {
        std::fprintf(stderr, "virtual controller: %s\n", error.c_str());
        return 1;
    }
    int failures = 0;
    for (int language : {1, 0}) {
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
            std::fprintf(stderr, "the engine did not reach its running state\n");
            ++failures;
        }
        const char* tag = language ? "en" : "zh";
        for (int tab = 0; tab < dlg.Tabs()->count(); ++tab) {
            dlg.Tabs()->setCurrentIndex(tab);
            WaitUntil([] { return false; }, 400);
            const QString file = QString("%1/main_%2_tab%3.png").arg(out, tag).arg(tab);
            if (!dlg.grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
                ++failures;
            }
        }
        dlg.Tabs()->setCurrentIndex(0);
        dlg.OnCompactToggle();
        WaitUntil([] { return false; }, 300);
        dlg.grab().save(QString("%1/main_%2_compact.png").arg(out, tag));
        dlg.OnCompactToggle();
        dlg.resize(1300, 850);
        WaitUntil([] { return false; }, 300);
        dlg.grab().save(QString("%1/main_%2_large.png").arg(out, tag));
        dlg.Shutdown();
    }
    demo.Stop();
    for (int language : {1, 0})
        failures += RenderBench(out, language);
    return failures == 0 ? 0 : 1;
}
