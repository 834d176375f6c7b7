#include "UiFixture.h"

#include <unistd.h>

#include "ecu/SnapshotHistory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <clocale>

#include "ecu/DeviceECU.h"
#include "ecu/ECUStatus.h"
#include "ui/ControlId.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "ui/LangControls.h"
#include "ui/controls/ColorFlag.h"
#include "ui/pages/DialogTrack.h"

void EnsureApp() {
    static int argc = 1;
    static char name[] = "jetvane-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (!app) {
        // The snapshot history of a test run stays with the run, out of the user's state folder.
        CSnapshotHistory::SetFolderForTests(testing::TempDir() + "jv_ui_state_" + std::to_string(::getpid()) +
                                            "/snapshots");
        // An offscreen platform with options (a screen of a given size) is kept.
        if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith("offscreen"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
    }
}

void SaveShot(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("JV_SHOT_DIR");
    if (!dir.isEmpty() && widget)
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QString CaptionOf(const CJetvaneDlg& dlg, int id) {
    return CLangControls::GetCaption(dlg.Control(id));
}

void DoubleClickAt(CJetvaneDlg& dlg, const QPoint& panelPos) {
    const QPoint pos = panelPos + QPoint(0, dlg.ContentTop());
    QWidget* target = dlg.childAt(pos);
    if (!target)
        target = &dlg;
    QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(&dlg, pos));
}

SSimECUOptions CWindowRig::DefaultSim() {
    SSimECUOptions o;
    o.ignition_pump = true;
    o.generator = true;
    o.alternator = true;
    o.time_scale = 4.0;
    return o;
}

CWindowRig::CWindowRig(const SSimECUOptions& sim, int language, bool service) {
    EnsureApp();
    m_demo = std::make_unique<CDemoController>(sim);
    // Tests start the engine as soon as the stored log allows it; only the demo lets a user look
    // at an empty records tab first.
    m_demo->SetEmptyLogWait(0);
    std::string error;
    m_demo->Start(&error);
    m_dlg = std::make_unique<CJetvaneDlg>(m_demo->BusOptions(), language);
    m_dlg->SetServiceMode(service);
    m_dlg->OnInitDialog();
    // Records that came in while a test ran go unasked when it closes the window; the tests of
    // the question set their own answer.
    m_dlg->TrackPage()->Hooks().unsavedQuestion = [](QWidget*, const QString&) {
        return CDialogTrack::AnswerDiscard;
    };
    m_dlg->show();
}

CWindowRig::~CWindowRig() {
    // The window goes first, so the controller it talks to is still there while it shuts down.
    m_dlg.reset();
    m_demo.reset();
}

bool CWindowRig::WaitReady(int ms) {
    return WaitUntil(
        [this] {
            CDeviceECU& ecu = m_dlg->ECU();
            auto* state = qobject_cast<QLineEdit*>(m_dlg->Control(1044));
            // The first status pass may be shown before the connect event: wait for both.
            auto* device = qobject_cast<CColorFlag*>(m_dlg->Control(CJetvaneDlg::IdcDeviceFlag));
            // A control that is missing or of another type casts to null and counts as not ready.
            return ecu.IsReady() && !ecu.IsParameterReadPending() && state && !state->text().isEmpty() &&
                   device && device->GetColor() == QColor(0, 255, 0);
        },
        ms);
}

bool CWindowRig::WaitRunning(int ms) {
    return WaitUntil(
        [this] {
            // The engine is driven on each poll, and one status copy keeps state and speed from
            // the same reading.
            m_demo->DriveEngine(m_dlg->ECU());
            const SECUStatus s = m_dlg->ECU().GetStatus();
            return s.engine_state == 5 && s.engine_rpm > 40000;
        },
        ms);
}

// Leak checking in sanitizer builds: the font configuration library keeps its caches for the
// life of the process by design; everything else must be freed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
