// The state chart drawn sample by sample, as the live page draws it (moved pixels, the changed
// parts drawn again, the host updating only those), against a whole paint of the same samples:
// the chart's picture and what reaches the screen are the same pixels. Each scale runs in a
// process of its own, so the platform is set before the application exists.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/GraphDraw.h"

namespace {

// Samples that wander, jump, grow a scale now and then, and carry a propeller speed in their
// second half (its curve and second text appear in the rpm panel).
std::vector<SStatusSample> Wandering(int count) {
    std::vector<SStatusSample> out;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    uint32_t rpm = 40000;
    for (int i = 0; i < count; ++i) {
        SStatusSample s;
        rpm = next(9) == 0 ? next(150000) : rpm + next(4001) - 2000;
        s.rpm = rpm;
        s.egt = int16_t(300 + next(500));
        s.pump_vol = uint16_t(next(10) == 0 ? 500 : 1000); // mostly flat (the same text), some drops
        s.thrust = i == count / 3 ? 80.0f : float(next(300)) / 10.0f;  // one that grows the scale
        s.rpm2_present = i >= count / 2;
        s.rpm2 = s.rpm2_present ? 500 + next(700) : 0;
        out.push_back(s);
    }
    return out;
}

// The text lines over the chart: the state now and then, the values at every step.
struct SLines {
    QString state;
    float current = 0;
    int throttle = 0;
    float alternator = 0;
    void Apply(CGraphDraw& chart) const {
        chart.SetStateLine(state, QColor(0, 128, 0), current, throttle);
        chart.SetErrorLine(QStringLiteral("Error: No"), Qt::black);
        chart.SetAlternator(true, alternator);
    }
};

SLines LinesAt(int step) {
    SLines l;
    l.state = step / 10 % 2 ? QStringLiteral("Running") : QStringLiteral("Stop");
    l.current = float(step % 7) * 1.7f;
    l.throttle = step * 13 % 101;
    l.alternator = step % 4 == 0 ? 12.4f : 13.1f; // the same text now and then
    return l;
}

// The picture a chart draws at once for these samples and lines, on a host of this size.
QImage WholePaint(const std::vector<SStatusSample>& samples, const SLines& lines, const QSize& size) {
    QWidget host;
    host.resize(size);
    host.show();
    CGraphDraw chart;
    chart.Attach(&host);
    lines.Apply(chart);
    for (const SStatusSample& s : samples)
        chart.AddStatusSample(s);
    chart.Relayout();
    return chart.Image();
}

// The first pixel where two pictures differ, "" when they are the same.
std::string FirstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return "sizes differ";
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            if (x.pixel(col, row) != y.pixel(col, row))
                return "pixel " + std::to_string(col) + "," + std::to_string(row);
        }
    return "";
}

// What the host shows: every paint event copies the chart's picture inside the event's region,
// as the page's own paint does. Installed after the page's filter, it sees the event first and
// brings the picture up to date as the page's paint would.
class CScreenModel : public QObject {
  public:
    explicit CScreenModel(CDialogCurrentState& page) : m_page(page) { page.Frame()->installEventFilter(this); }
    QImage screen;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        CGraphDraw& chart = m_page.Chart();
        chart.Redraw(false);
        const QImage& image = chart.Image();
        if (screen.size() != image.size()) {
            screen = QImage(image.size(), image.format());
            screen.fill(Qt::black);
            screen.setDevicePixelRatio(image.devicePixelRatio());
        }
        const int ratio = int(image.devicePixelRatio());
        for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) {
            const QRect d = QRect(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio) & image.rect();
            for (int y = d.top(); y <= d.bottom(); ++y)
                std::memcpy(screen.scanLine(y) + d.left() * 4, image.constScanLine(y) + d.left() * 4,
                            size_t(d.width()) * 4);
        }
        return false;
    }

  private:
    CDialogCurrentState& m_page;
};

class GraphScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(GraphScreen, SampleBySampleTheScreenShowsTheWholePaint) {
    qputenv("QT_SCALE_FACTOR", GetParam());
    EnsureApp();
    const qreal scale = QByteArray(GetParam()).toDouble();
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), scale);

    // A small page: few samples fill a panel, so the curves soon move on.
    CDialogCurrentState page;
    page.resize(560, 380);
    page.show();
    ASSERT_TRUE(WaitUntil([&] { return page.Frame()->isVisible(); }));
    CScreenModel model(page);
    CGraphDraw& chart = page.Chart();
    const int n = chart.SamplesPerPanel();
    ASSERT_GT(n, 10);
    const std::vector<SStatusSample> samples = Wandering(3 * n);

    std::vector<SStatusSample> shown;
    size_t next = 0;
    int step = 0;
    SLines lines;
    while (next < samples.size()) {
        lines = LinesAt(step);
        lines.Apply(chart);
        // One to three samples a paint: the curves move on by one or more samples' width.
        const size_t take = std::min(samples.size() - next, size_t(1 + step++ % 3));
        for (size_t i = 0; i < take; ++i) {
            chart.AddStatusSample(samples[next]);
            shown.push_back(samples[next++]);
        }
        const int before = chart.GetPaintCount();
        ASSERT_TRUE(WaitUntil([&] {
            chart.Redraw(true);
            return chart.GetPaintCount() > before;
        }));
        // Now and then, and at the end: the picture and the screen against a whole paint.
        if (step % 17 != 0 && next < samples.size())
            continue;
        const QImage whole = WholePaint(shown, lines, page.Frame()->size());
        ASSERT_EQ(whole.devicePixelRatio(), scale);
        EXPECT_EQ(FirstDifference(chart.Image(), whole), "") << shown.size() << " samples, the picture";
        QApplication::processEvents(); // the updates reach the screen
        QApplication::processEvents();
        EXPECT_EQ(FirstDifference(model.screen, whole), "") << shown.size() << " samples, the screen";
    }
    EXPECT_GT(chart.GetCount(), n); // the curves did move on
}

INSTANTIATE_TEST_SUITE_P(Scales, GraphScreen, ::testing::Values("1", "2"), [](const auto& info) {
    return std::string("Scale") + info.param;
});

} // namespace
