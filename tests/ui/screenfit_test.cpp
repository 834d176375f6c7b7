// The window on a small screen at a large scale: it fits, and its pictures are drawn in device
// pixels. Each test runs in a process of its own, so the platform is set before the
// application exists.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "UiFixture.h"
#include "ui/JetvaneDlg.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/DialogRpmTemp.h"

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
