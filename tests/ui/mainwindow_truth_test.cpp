// What the main window shows about the engine and the link, against the virtual controller:
// pump voltage in volts, nothing left of a lost controller, the status line, the demo's pilot,
// and the degree sign under a Chinese locale.
#include <QComboBox>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStatus.h"
#include "ecu/LangText.h"
#include "sim/SimECU.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "ui/UiText.h"
#include "ui/controls/ColorFlag.h"
#include "ui/controls/DrawFonts.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/GraphDraw.h"

namespace {
using Dlg = CJetvaneDlg;

QString FieldText(const Dlg& dlg, int id) {
    auto* e = qobject_cast<QLineEdit*>(dlg.Control(id));
    return e ? e->text() : QStringLiteral("<missing %1>").arg(id);
}
QColor FlagColour(const Dlg& dlg, int id) {
    auto* f = qobject_cast<CColorFlag*>(dlg.Control(id));
    return f ? f->GetColor() : QColor();
}
SStatusSample Newest(CGraphDraw& chart) {
    const int n = chart.GetCount();
    return n > 0 ? chart.GetSample(n - 1) : SStatusSample{};
}

// A loopback port that nothing listens on (bound once, then closed).
uint16_t DeadPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST(MainWindowTruth, PumpPanelShowsTheControllersPumpVoltageInVolts) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    ASSERT_TRUE(rig.WaitRunning());
    CGraphDraw& chart = dlg.StatePage()->Chart();
    // The newest sample carries what the controller reports, in millivolts.
    uint16_t mv = 0;
    ASSERT_TRUE(WaitUntil([&] {
        rig.Demo().DriveEngine(dlg.ECU());
        mv = Newest(chart).pump_vol;
        return mv > 0 && mv == rig.Demo().Sim().Snapshot().status.pump_vol;
    })) << Newest(chart).pump_vol
        << " " << rig.Demo().Sim().Snapshot().status.pump_vol;
    EXPECT_EQ(CGraphDraw::PanelText(CGraphDraw::PanelPump, Newest(chart)),
              QString::asprintf("%.2fV", mv / 1000.0));
    // A running engine's pump stays below the pump's maximum voltage.
    const double limit = dlg.ECU().GetStatus().pump_limit_vol;
    ASSERT_GT(limit, 0);
    EXPECT_LE(mv / 1000.0, limit + 0.005) << mv << " mV against " << limit << " V";
}

TEST(MainWindowTruth, StoppedSimulatorLeavesNoLiveValue) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    ASSERT_TRUE(rig.WaitRunning());
    // Every field that is filled for this controller, filled before it goes.
    ASSERT_TRUE(WaitUntil([&] {
        return !FieldText(dlg, 1051).isEmpty() && !FieldText(dlg, 1054).isEmpty() &&
               !FieldText(dlg, 1059).isEmpty();
    }));
    rig.Demo().Stop();
    ASSERT_TRUE(WaitUntil([&] { return FlagColour(dlg, Dlg::IdcDeviceFlag) == QColor(255, 0, 0); }, 30000));
    Pump(300);
    for (int id : kLiveFields)
        EXPECT_TRUE(FieldText(dlg, id).isEmpty()) << id << ": " << FieldText(dlg, id).toStdString();
    CGraphDraw& chart = dlg.StatePage()->Chart();
    EXPECT_EQ(chart.GetStateText(), "No controller");
    EXPECT_EQ(chart.GetErrorText(), "");
    EXPECT_FALSE(chart.IsLive());
    const int samples = chart.GetCount();
    dlg.RefreshAll();
    EXPECT_EQ(chart.GetCount(), samples);
    EXPECT_TRUE(WaitUntil([&] { return dlg.StatusLineText().startsWith("No link: "); }))
        << dlg.StatusLineText().toStdString();
}

TEST(MainWindowTruth, StatusLineNamesTheTcpLinkInBothLanguages) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    const QString port = QString::number(rig.Demo().Port());
    ASSERT_FALSE(FieldText(dlg, Dlg::IdcVersion).isEmpty());
    EXPECT_TRUE(WaitUntil([&] {
        return dlg.StatusLineText() ==
               "Link: TCP 127.0.0.1:" + port + "    Controller: " + FieldText(dlg, Dlg::IdcVersion);
    })) << dlg.StatusLineText().toStdString();
    dlg.OnLanguageSwitch();
    EXPECT_EQ(dlg.StatusLineText(), QString::fromUtf8("连接: TCP 127.0.0.1:") + port +
                                        QString::fromUtf8("    控制器: ") + FieldText(dlg, Dlg::IdcVersion));
    dlg.OnLanguageSwitch();
}

TEST(MainWindowTruth, StatusLineSaysWhyNoLinkCameUp) {
    EnsureApp();
    SDeviceBaseOptions o;
    o.hid.enabled = o.uart.enabled = false;
    o.socket.enabled = true;
    o.socket.host = "127.0.0.1";
    o.socket.port = DeadPort();
    Dlg dlg(o, 1);
    dlg.OnInitDialog();
    dlg.show();
    const QString where = "127.0.0.1:" + QString::number(o.socket.port);
    // The reason names the link that was tried; the line never claims a link.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QString t = dlg.StatusLineText();
            return t.startsWith("No link: ") && t.contains(where);
        },
        5000))
        << dlg.StatusLineText().toStdString();
    Pump(1500);
    EXPECT_TRUE(dlg.StatusLineText().startsWith("No link: ")) << dlg.StatusLineText().toStdString();
    dlg.OnLanguageSwitch();
    EXPECT_TRUE(dlg.StatusLineText().startsWith(QString::fromUtf8("无连接: ")))
        << dlg.StatusLineText().toStdString();
}

// The demo's engine runs on the pilot's receiver: the PC sends no control frame at all.
TEST(MainWindowTruth, DemoRunsItsEngineWithoutPcControl) {
    CWindowRig rig;
    Dlg& dlg = rig.Dlg();
    ASSERT_TRUE(rig.WaitReady());
    ASSERT_TRUE(rig.WaitRunning());
    ASSERT_TRUE(WaitUntil([&] { return rig.Demo().DriveEngine(dlg.ECU()); }));
    Pump(500);
    EXPECT_EQ(dlg.ECU().GetStatus().engine_state, 5);
    EXPECT_LE(dlg.ECU().GetControl().control_repeat, 0);
    EXPECT_TRUE(rig.Demo().Sim().Snapshot().control_frames.empty());
    // Nothing is held, so closing does not ask.
    int asked = 0;
    dlg.SetCloseQuestion([&](QWidget*, const QString&) { return ++asked, false; });
    EXPECT_TRUE(dlg.close());
    EXPECT_EQ(asked, 0);
}

// Ink of a text drawn in a font: a sign that renders as nothing adds none.
int InkOf(const QString& text, const QFont& font) {
    QImage img(200, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(5, 45, text);
    p.end();
    int ink = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ink += qGray(img.pixel(x, y)) < 128;
    return ink;
}

TEST(MainWindowTruth, DegreeSignUnderAChineseUtf8Locale) {
    setenv("LANG", "zh_CN.UTF-8", 1);
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    std::setlocale(LC_ALL, ""); // may fail where the locale is not installed; Qt reads LANG anyway
    std::setlocale(LC_NUMERIC, "C");
    EnsureApp();
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    Dlg dlg(none, CLangText::kChinese);
    dlg.OnInitDialog();
    dlg.show();
    const QString degree = QString(QChar(0x2103));
    auto* combo = qobject_cast<QComboBox*>(dlg.Control(Dlg::IdcTempCombo));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 12);
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_TRUE(combo->itemText(i).endsWith(degree)) << combo->itemText(i).toStdString();
    SStatusSample s;
    s.egt = 612;
    const QString egt = CGraphDraw::PanelText(CGraphDraw::PanelEgt, s);
    EXPECT_EQ(egt, "612" + degree);
    // The sign is drawn, in the chart's font.
    const QFont font = CDrawFonts::Sans(24);
    EXPECT_GT(InkOf(egt, font), InkOf("612", font) + 20);
    QLocale::setDefault(QLocale::c());
}

} // namespace
