// The window on a small screen at a large scale: it fits, and its pictures are drawn in device
// pixels. Each test runs in a process of its own, so the platform is set before the
// application exists.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "runtime/MMutex.h"
#include "ui/JetvaneDlg.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/DialogRpmTemp.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/StaticTrack.h"

namespace {

// An offscreen screen of the given pixels, with window frames, at the given scale factor.
void UseScreen(int width, int height, const char* scale) {
    const std::string file = testing::TempDir() + "jv_screen_" + std::to_string(::getpid()) + ".json";
    QFile out(QString::fromStdString(file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(QStringLiteral("{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, "
                             "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                  .arg(width)
                  .arg(height)
                  .toUtf8());
    out.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(file));
    qputenv("QT_SCALE_FACTOR", scale);
    EnsureApp();
}

SDeviceBaseOptions NoLink() {
    SDeviceBaseOptions none;
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    return none;
}

TEST(ScreenFit, AtScale15On1366x768TheFrameLiesInsideTheScreen) {
    UseScreen(1366, 768, "1.5");
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), 1.5);
    const QRect room = screen->availableGeometry();
    ASSERT_LT(room.height(), CJetvaneDlg::kInitialHeight); // the case worth testing: short of room

    CJetvaneDlg dlg(NoLink(), 1);
    dlg.OnInitDialog();
    dlg.move(room.topLeft() + QPoint(200, 150)); // as a window manager may place it
    dlg.show();
    dlg.FitToScreen();
    QApplication::processEvents();
    EXPECT_TRUE(room.contains(dlg.frameGeometry())) << "frame " << dlg.frameGeometry().x() << ","
                                                    << dlg.frameGeometry().y() << " " << dlg.frameGeometry().width()
                                                    << "x" << dlg.frameGeometry().height() << " in "
                                                    << room.width() << "x" << room.height();
    EXPECT_GT(dlg.frameGeometry().height(), dlg.height()); // the frame is counted
    // The pages keep their room: the panel folded, the tab control inside the window.
    EXPECT_TRUE(dlg.IsCompact());
    EXPECT_TRUE(dlg.rect().contains(dlg.Tabs()->geometry()));
    EXPECT_LE(dlg.minimumWidth(), room.width());
    EXPECT_LE(dlg.minimumHeight(), room.height());
}

TEST(ScreenFit, ChartPicturesAreMadeAtTheDevicePixelRatio) {
    UseScreen(2732, 1536, "2");
    CJetvaneDlg dlg(NoLink(), 1);
    dlg.OnInitDialog();
    dlg.show();
    QApplication::processEvents();
    CDialogCurrentState* state = dlg.StatePage();
    state->Chart().Relayout();
    const QImage& chart = state->Chart().Image();
    EXPECT_DOUBLE_EQ(chart.devicePixelRatio(), 2.0);
    EXPECT_EQ(chart.size(), QSize(state->Chart().Geometry().W * 2, state->Chart().Geometry().H * 2));

    auto* rpm = qobject_cast<CDialogRpmTemp*>(dlg.Page(2));
    ASSERT_NE(rpm, nullptr);
    dlg.Tabs()->setCurrentWidget(rpm);
    QApplication::processEvents();
    rpm->grab();
    EXPECT_DOUBLE_EQ(rpm->Image().devicePixelRatio(), 2.0);
    EXPECT_EQ(rpm->Image().size(), rpm->Image().deviceIndependentSize().toSize() * 2);
    EXPECT_GT(rpm->Image().width(), rpm->width());
}

// The records chart at a fractional and a whole scale: its picture is the host's size times the
// ratio in device pixels, and a curve at full zoom-out (pixel columns written straight into the
// picture) covers every device column of the plot, with no gap where a column of the host's
// units falls on one and a half device pixels.
class RecordsChartAtScale : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordsChartAtScale, IsDrawnAtTheDevicePixelRatio) {
    UseScreen(2732, 1536, GetParam());
    const qreal ratio = std::stod(GetParam());
    CJetvaneDlg dlg(NoLink(), 1);
    dlg.OnInitDialog();
    dlg.show();
    auto* track = qobject_cast<CDialogTrack*>(dlg.Page(1));
    ASSERT_NE(track, nullptr);
    dlg.Tabs()->setCurrentWidget(track);
    QApplication::processEvents();
    {
        CDeviceECUTracker& t = dlg.ECU().Tracker();
        CMLockGuard g(t.Mutex());
        for (int i = 0; i < 200000; ++i) {
            CDeviceECUTItem r;
            r.counter = i + 1;
            r.rc_input1 = 1200; // half of the throttle's fixed full scale
            t.AddRecordCopy(r, false);
        }
    }
    track->RecordsChanged();
    CGraphTrack& chart = track->Chart();
    chart.SetChannelMask(0x80); // the throttle alone
    const QSize host = track->ChartHost()->size();
    for (int i = 0; i < 200 && chart.Zoom() != CGraphTrack::kMinZoom; ++i)
        chart.Wheel(-120, QPoint(host.width() / 2, host.height() / 2));
    ASSERT_EQ(chart.Zoom(), CGraphTrack::kMinZoom);
    chart.Redraw();

    const QImage& image = chart.Image();
    EXPECT_DOUBLE_EQ(image.devicePixelRatio(), ratio);
    EXPECT_EQ(image.size(),
              QSize(int(std::ceil(host.width() * ratio)), int(std::ceil(host.height() * ratio))));
    const QRect plot = chart.PlotRect();
    const int y = int((plot.bottom() - (plot.bottom() - chart.CurveTop()) / 2) * ratio);
    const QRgb throttle = QColor(128, 0, 64).rgb();
    int gaps = 0;
    for (int x = int(std::ceil((plot.left() + 2) * ratio)); x < int((plot.right() - 1) * ratio); ++x) {
        bool hit = false;
        for (int dy = -int(2 * ratio); dy <= int(2 * ratio) && !hit; ++dy)
            hit = image.pixel(x, y + dy) == throttle;
        gaps += !hit;
    }
    EXPECT_EQ(gaps, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, RecordsChartAtScale, ::testing::Values("1.5", "2"), [](const auto& info) {
    return std::string(info.param) == "2" ? "Two" : "OneAndAHalf";
});

TEST(ScreenFit, AScreenWithRoomLeavesTheWindowAsLaidOut) {
    UseScreen(1920, 1080, "1");
    CJetvaneDlg dlg(NoLink(), 1);
    dlg.OnInitDialog();
    dlg.show();
    const QSize laidOut = dlg.size();
    dlg.FitToScreen();
    EXPECT_EQ(dlg.size(), laidOut);
    EXPECT_FALSE(dlg.IsCompact());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(dlg.frameGeometry()));
}

} // namespace
