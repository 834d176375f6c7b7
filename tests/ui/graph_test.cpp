/*
 * Checks CGraphDraw on three levels: the static helpers that need no widget, the sample store with
 * its scales, and the pixels of the finished picture. Tests built on GraphStore share one host
 * widget with a chart attached to it, because an unattached chart stores nothing. The picture
 * tests follow a fixed path: add samples, ask for a redraw until the paint counter moves, then
 * read Image(). Expected pixels are taken from Geometry() and the static colour helper, so these
 * tests also tie the painting to the helpers tested on their own.
 */
#include <QWidget>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "ui/UiText.h"
#include "ui/pages/GraphDraw.h"

#include <functional>
#include <vector>

namespace {

// A band is lit once the value reaches the band's own label, which is k times the whole-number
// step. For a maximum of 800 the step is 40, so band 10 is labelled 400: 400 lights it and 399
// does not. For 1010 the top band is labelled 1000, below the maximum.
TEST(GraphDrawGauge, BandsLightUpToTheValue) {
    struct {
        // k runs from 0 to 20, which makes 21 bands. Band 0 is labelled 0, so a value of 0 still
        // lights it and only a negative value leaves the whole gauge dark.
        int value, maximum, k;
        bool lit;
        int label;
    } cases[] = {
        {800, 800, 20, true, 800}, // the full-scale value lights the top band
        {800, 800, 0, true, 0},
        {799, 800, 20, false, 800},
        {400, 800, 10, true, 400},
        {399, 800, 10, false, 400},
        {0, 800, 0, true, 0},
        {-2000, 800, 0, false, 0}, // no sample: nothing lit
        {-500, 800, 0, false, 0},  // a negative value lights nothing
        {90000, 180000, 10, true, 90000},
        {1000, 1010, 20, true, 1000}, // the band step is maximum / 20 in whole units: 50, not 50.5
        {999, 1010, 20, false, 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGraphDraw::GaugeBandLit(c.value, c.maximum, c.k), c.lit)
            << c.value << "/" << c.maximum << " band " << c.k;
        EXPECT_EQ(CGraphDraw::GaugeBandValue(c.maximum, c.k), c.label) << c.maximum << " band " << c.k;
    }
    // Lit bands run from white at the bottom to (255,128,128) at the top; unlit ones are grey.
    EXPECT_EQ(CGraphDraw::GaugeBandColor(800, 800, 0), QColor(255, 255, 255));
    // The same band 20 gives both colours, depending only on the value: 800 reaches its label,
    // while 0 leaves it grey.
    EXPECT_EQ(CGraphDraw::GaugeBandColor(800, 800, 20), QColor(255, 128, 128));
    EXPECT_EQ(CGraphDraw::GaugeBandColor(0, 800, 20), QColor(240, 240, 240));
}

// Each setter limits its input instead of rejecting it. The rows pin the ranges 200 to 1000 for
// the temperature, 20000 to 250000 for the speed and 100 to 16300 for the pump, with values inside
// the range kept as given.
TEST(GraphDrawGauge, MaximaAreClamped) {
    EnsureApp();
    CGraphDraw chart;
    struct {
        // Pointers to member functions pair each setter with its getter, so one loop covers all
        // three gauges.
        void (CGraphDraw::*set)(int);
        int (CGraphDraw::*get)() const;
        int in, out;
    } cases[] = {
        {&CGraphDraw::SetEgtGaugeMax, &CGraphDraw::GetEgtGaugeMax, 1500, 1000},
        {&CGraphDraw::SetEgtGaugeMax, &CGraphDraw::GetEgtGaugeMax, 100, 200},
        {&CGraphDraw::SetEgtGaugeMax, &CGraphDraw::GetEgtGaugeMax, 750, 750},
        {&CGraphDraw::SetRpmGaugeMax, &CGraphDraw::GetRpmGaugeMax, 10000, 20000},
        {&CGraphDraw::SetRpmGaugeMax, &CGraphDraw::GetRpmGaugeMax, 300000, 250000},
        {&CGraphDraw::SetRpmGaugeMax, &CGraphDraw::GetRpmGaugeMax, 120000, 120000},
        {&CGraphDraw::SetPumpGaugeMax, &CGraphDraw::GetPumpGaugeMax, 50, 100},
        {&CGraphDraw::SetPumpGaugeMax, &CGraphDraw::GetPumpGaugeMax, 20000, 16300},
    };
    for (const auto& c : cases) {
        (chart.*c.set)(c.in);
        EXPECT_EQ((chart.*c.get)(), c.out) << c.in;
    }
}

class GraphStore : public CAppTest {
  protected:
    // The chart is attached before anything else is done with it, as samples are dropped without a
    // host. The size is the first row of the geometry test: left 210 and right 970 give pw = (970
    // - 210 - 10) / 2 = 375.
    void SetUp() override {
        EnsureApp();
        host.resize(990, 460);
        host.show();
        chart.Attach(&host);
        chart.Relayout();
    }
    // The argument order is rpm, thrust, pump, rpm2, which is not the order of the fields in
    // SScales. The temperature is not set here and keeps the default of SStatusSample.
    static SStatusSample Sample(uint32_t rpm, float thrust = 0, uint16_t pump = 0, uint32_t rpm2 = 0) {
        SStatusSample s;
        s.rpm = rpm;
        s.thrust = thrust;
        s.pump_vol = pump;
        s.rpm2 = rpm2;
        return s;
    }
    // The host is declared before the chart, so the chart is destroyed first and its host outlives
    // it.
    QWidget host;
    CGraphDraw chart;
};

TEST_F(GraphStore, KeepsTheNewest5000) {
    // Each sample carries its own number as rpm, so a value read back tells which sample sits at
    // an index. After 5001 samples index 0 holds 1 and index 4999 holds 5000.
    for (uint32_t i = 0; i < 5001; ++i)
        chart.AddStatusSample(Sample(i));
    EXPECT_EQ(chart.GetCount(), CGraphDraw::kMaxSamples);
    EXPECT_EQ(chart.GetSample(0).rpm, 1u); // the first one was dropped
    EXPECT_EQ(chart.GetSample(4999).rpm, 5000u);
    // The panels show the newest pw/2 samples.
    const int n = chart.SamplesPerPanel();
    ASSERT_GT(n, 0);
    EXPECT_EQ(chart.GetStartIndex(n), 5000 - n);
}

// A value above its scale sets the scale to 1.2 times that value: 150000 gives 180000 and 12000
// gives 14400. One chart takes all the steps, so each row expects what the earlier rows left, and
// the zeros in later samples show that a scale does not shrink again. The expected numbers stand
// in the order rpm, rpm2, pump, egt, thrust.
TEST_F(GraphStore, ScalesGrowByATwentyPercentMargin) {
    struct {
        SStatusSample s;
        CGraphDraw::SScales expect;
    } steps[] = {
        {Sample(50000, 10.0f, 2000, 500), {100000, 1000, 3000, 1000, 5000}}, // all within the start scales
        {Sample(150000), {180000, 1000, 3000, 1000, 5000}},
        {Sample(0, 60.0f), {180000, 1000, 3000, 1000, 7200}}, // 60 kg: 6000 > 5000 -> 7200
        {Sample(0, 0, 12000), {180000, 1000, 14400, 1000, 7200}},
        {Sample(0, 0, 0, 2000), {180000, 2400, 14400, 1000, 7200}},
        {Sample(170000), {180000, 2400, 14400, 1000, 7200}}, // below the scale: unchanged
    };
    for (const auto& step : steps) {
        chart.AddStatusSample(step.s);
        const CGraphDraw::SScales sc = chart.GetScales();
        EXPECT_EQ(sc.rpm, step.expect.rpm);
        EXPECT_EQ(sc.rpm2, step.expect.rpm2);
        EXPECT_EQ(sc.pump, step.expect.pump);
        EXPECT_EQ(sc.egt, step.expect.egt);
        EXPECT_EQ(sc.thrust, step.expect.thrust);
    }
}

// Held samples are thrown away, not queued. After the release 30 new samples bring the count to n
// + 80; a queue would have given n + 110. The start index moves from 50 to 80 because the view
// again ends at the newest sample.
TEST_F(GraphStore, HoldFreezesAndReleaseJumpsToTheNewest) {
    const int n = chart.SamplesPerPanel();
    for (int i = 0; i < n + 50; ++i)
        chart.AddStatusSample(Sample(uint32_t(i)));
    chart.SetHold(true);
    const int heldStart = chart.GetStartIndex(n);
    EXPECT_EQ(heldStart, 50);
    for (int i = 0; i < 30; ++i)
        chart.AddStatusSample(Sample(99999));
    EXPECT_EQ(chart.GetCount(), n + 50); // discarded while held
    EXPECT_EQ(chart.GetStartIndex(n), heldStart);
    chart.SetHold(false);
    for (int i = 0; i < 30; ++i)
        chart.AddStatusSample(Sample(1));
    EXPECT_EQ(chart.GetCount(), n + 80);
    EXPECT_EQ(chart.GetStartIndex(n), 80);
}

TEST_F(GraphStore, NotAttachedChartKeepsNothing) {
    CGraphDraw loose;
    loose.AddStatusSample(Sample(1));
    EXPECT_EQ(loose.GetCount(), 0);
}

// The plotted value is not always the raw one: 300 becomes 500 for rpm2 and 600 becomes 640 for
// the temperature. Thrust is plotted in hundredths and cut off, not rounded, so 12.349 gives 1234.
// The speed and temperature panels add 100 to their scale, while pump and thrust use it unchanged.
TEST(GraphDrawPanels, PlottedValuesAndScales) {
    SStatusSample s;
    s.rpm = 50000;
    s.rpm2 = 300;
    s.egt = 600;
    s.pump_vol = 1234;
    s.thrust = 12.349f;
    const CGraphDraw::SScales sc;
    EXPECT_EQ(CGraphDraw::PanelValue(CGraphDraw::PanelRpm, s), 50000);
    EXPECT_EQ(CGraphDraw::PanelValue(CGraphDraw::PanelRpm2, s), 500);
    EXPECT_EQ(CGraphDraw::PanelValue(CGraphDraw::PanelEgt, s), 640);
    EXPECT_EQ(CGraphDraw::PanelValue(CGraphDraw::PanelPump, s), 1234);
    EXPECT_EQ(CGraphDraw::PanelValue(CGraphDraw::PanelThrust, s), 1234);
    EXPECT_EQ(CGraphDraw::PanelScale(CGraphDraw::PanelRpm, sc), 100100);
    EXPECT_EQ(CGraphDraw::PanelScale(CGraphDraw::PanelRpm2, sc), 1100);
    EXPECT_EQ(CGraphDraw::PanelScale(CGraphDraw::PanelEgt, sc), 1100);
    EXPECT_EQ(CGraphDraw::PanelScale(CGraphDraw::PanelPump, sc), 3000);
    EXPECT_EQ(CGraphDraw::PanelScale(CGraphDraw::PanelThrust, sc), 5000);
}

// Works in whole pixels, so the divisions round down. At 990 by 460 the right edge is 970 and the
// bottom 440, and the limit on L1 is 460 / 8 = 57, times 12 / 10 = 68, plus 1 = 69.
TEST(GraphDrawGeometry, GaugeWidthsAndChartArea) {
    EnsureApp();
    struct {
        int W, H, G, g;
    } cases[] = {{990, 460, 210, 90}, {1800, 900, 300, 135}};
    for (const auto& c : cases) {
        const CGraphDraw::SGeometry geo = CGraphDraw::ComputeGeometry(c.W, c.H);
        EXPECT_EQ(geo.G, c.G) << c.W;
        EXPECT_EQ(geo.g, c.g) << c.W;
        EXPECT_EQ(geo.left, c.G);
        EXPECT_EQ(geo.right, c.W - 20);
        EXPECT_EQ(geo.bottom, c.H - 20);
        EXPECT_EQ(geo.top, 2 * geo.L1);
        EXPECT_EQ(geo.pw, (geo.right - geo.left - 10) / 2);
        EXPECT_EQ(geo.ph, (geo.bottom - geo.top - 10) / 2);
        // The status font keeps two lines within a quarter of the picture.
        EXPECT_LE(geo.L1, c.H / 8 * 12 / 10 + 1) << c.W;
    }
}

TEST(GraphDrawReduce, OnePixelColumnKeepsFirstExtremesAndLast) {
    // Ten samples in one column with a spike: reduced to first, min, max, last in order.
    std::vector<QPointF> pts;
    const double ys[] = {50, 52, 49, 10, 51, 90, 50, 50, 48, 47};
    // The x values run from 100 to 100.45, so all ten points fall into pixel column 100. The
    // minimum 10 comes before the maximum 90 here, which fixes the order expected below.
    for (int i = 0; i < 10; ++i)
        pts.emplace_back(100 + i * 0.05, ys[i]);
    pts.emplace_back(101, 30); // next column
    const std::vector<QPointF> r = CGraphDraw::ReduceColumns(pts);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].y(), 50);
    EXPECT_EQ(r[1].y(), 10);
    EXPECT_EQ(r[2].y(), 90);
    EXPECT_EQ(r[3].y(), 47);
    EXPECT_EQ(r[4].y(), 30);
    // Two pixels per sample: nothing to reduce.
    std::vector<QPointF> sparse;
    // Every point has a column to itself, so the reduction must hand all 20 back.
    for (int i = 0; i < 20; ++i)
        sparse.emplace_back(2 * i, i % 3);
    EXPECT_EQ(CGraphDraw::ReduceColumns(sparse).size(), sparse.size());
}

TEST(GraphDrawPanels, NewestValueTexts) {
    struct {
        CGraphDraw::EPanel kind;
        uint16_t pump_vol;
        int16_t egt;
        // The degree sign is a multi-byte character in these literals, which is why the comparison
        // goes through fromUtf8. The voltage is rounded: 1989 gives 1.99, not 1.98.
        const char* text;
    } cases[] = {
        // The pump voltage arrives in millivolts and shows in volts with two decimals.
        {CGraphDraw::PanelPump, 1989, 0, "1.99V"},   {CGraphDraw::PanelPump, 10000, 0, "10.00V"},
        {CGraphDraw::PanelPump, 50, 0, "0.05V"},     {CGraphDraw::PanelPump, 0, 0, "0.00V"},
        {CGraphDraw::PanelEgt, 0, 612, "612\u2103"}, {CGraphDraw::PanelEgt, 0, -5, "-5\u2103"},
    };
    for (const auto& c : cases) {
        SStatusSample s;
        s.pump_vol = c.pump_vol;
        s.egt = c.egt;
        EXPECT_EQ(CGraphDraw::PanelText(c.kind, s), QString::fromUtf8(c.text)) << c.text;
    }
}

// Samples far above the pump panel's start scale: the curve stays inside the panel's frame.
TEST_F(GraphStore, PumpCurveStaysInsideItsPanel) {
    // Odd samples jump to 9600 and even ones climb from 200 to 8160, so the curve swings steeply
    // across the panel. The first 9600 already lifts the pump scale from 3000 to 11520.
    for (int i = 0; i < 400; ++i)
        chart.AddStatusSample(Sample(60000, 5.0f, uint16_t(i % 2 ? 9600 : 200 + i * 20)));
    // The counter is read before the first request. A single Redraw may not paint at once, so the
    // request is repeated until the count has risen.
    const int painted = chart.GetPaintCount();
    ASSERT_TRUE(WaitUntil([&] {
        chart.Redraw(true);
        return chart.GetPaintCount() > painted;
    }));
    const CGraphDraw::SGeometry& g = chart.Geometry();
    // The pump panel is the lower one in the left column, 10 pixels under the upper panel. The
    // rectangle is 2 pixels wider on each side to take in the frame and the thickness of the line.
    const QRect panel(QPoint(g.left - 2, g.top + g.ph + 10 - 2),
                      QPoint(g.left + g.pw + 2, g.top + 2 * g.ph + 12));
    const QImage img = chart.Image().convertToFormat(QImage::Format_RGB32);
    // Only pixels of exactly this colour count. RGB32 pixels read back with full alpha, as does
    // QColor::rgb(), so the two values compare directly.
    const QRgb pump = QColor(137, 67, 67).rgb();
    int inside = 0, outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == pump)
                ++(panel.contains(x, y) ? inside : outside);
    // Without this lower limit a picture with no curve at all would pass the check for pixels
    // outside.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

TEST_F(GraphStore, WithoutAControllerNoValueIsShownButTheSamplesStay) {
    chart.AddStatusSample(Sample(90000, 5.0f, 4000));
    chart.SetLive(false);
    EXPECT_FALSE(chart.IsLive());
    EXPECT_EQ(chart.GetCount(), 1);
    const int painted = chart.GetPaintCount();
    ASSERT_TRUE(WaitUntil([&] {
        chart.Redraw(true);
        return chart.GetPaintCount() > painted;
    }));
    // No gauge band is lit: every band is the unlit grey or the frame.
    const CGraphDraw::SGeometry& g = chart.Geometry();
    const QImage img = chart.Image().convertToFormat(QImage::Format_RGB32);
    // One pixel column is enough to cross every band of a gauge; with g.g at 90 it is x = 10 + 22
    // = 32. The scan below starts and ends 2 pixels inside the gauge.
    const int x = 10 + g.g / 4;
    for (int y = 2 * g.L1 + 2; y < g.H - 22; ++y) {
        const QColor c = img.pixelColor(x, y);
        EXPECT_TRUE(c == QColor(240, 240, 240) || c == QColor(0, 0, 0)) << y << " " << c.name().toStdString();
    }
    chart.SetLive(true);
    EXPECT_TRUE(chart.IsLive());
}

} // namespace

namespace {

// Brings the chart's picture up to date, however soon after the last paint.
bool Painted(CGraphDraw& chart) {
    const int before = chart.GetPaintCount();
    return WaitUntil([&] {
        chart.Redraw(true);
        return chart.GetPaintCount() > before;
    });
}

} // namespace

// The gauges come from two cached layers (every band off, every band lit): whatever the value,
// up or down, exactly the bands up to it show lit and the rest off.
TEST_F(GraphStore, EachPaintLightsExactlyTheBandsUpToTheValue) {
    const CGraphDraw::SGeometry& g = chart.Geometry();
    // The rpm gauge is found from the geometry alone: with g.g at 90 it spans x from 110 to 200.
    // Its height is divided by 21, one share for each band from 0 to 20.
    const QRect rpmGauge(QPoint(g.g + 20, 2 * g.L1), QPoint(2 * g.g + 20, g.H - 20));
    const double h = double(rpmGauge.bottom() - rpmGauge.top()) / 21;
    const int maximum = chart.GetRpmGaugeMax();
    // The values go up and down so that bands must be switched off as well as on. With a maximum
    // of 180000 the step is 9000, so 45000 lights band 5 and 44999 stops at band 4.
    for (uint32_t rpm : {90000u, 180000u, 0u, 45000u, 44999u, 171000u, 9000u}) {
        chart.AddStatusSample(Sample(rpm));
        ASSERT_TRUE(Painted(chart));
        const QImage img = chart.Image().convertToFormat(QImage::Format_RGB32);
        for (int k = 0; k < 21; ++k) {
            const QPoint centre(rpmGauge.left() + 4, int(rpmGauge.bottom() - h * (k + 0.5)));
            EXPECT_EQ(img.pixelColor(centre), CGraphDraw::GaugeBandColor(int(rpm), maximum, k))
                << rpm << " rpm, band " << k;
        }
    }
}

// A change the cached layers depend on (a gauge's maximum, the language, the size) gives the
// picture a fresh chart draws with the same settings and samples.
TEST_F(GraphStore, AfterAChangeThePictureIsTheOneAFreshChartDraws) {
    const std::vector<SStatusSample> samples = {Sample(30000, 2.0f, 900), Sample(60000, 4.0f, 1800),
                                                Sample(120000, 8.0f, 2600)};
    for (const SStatusSample& s : samples)
        chart.AddStatusSample(s);
    ASSERT_TRUE(Painted(chart));
    // The language is shared by the whole process, so it is kept here and put back at the end for
    // the tests that follow.
    const int language = CUiText::Language();
    struct SStep {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"rpm maximum", [&] { chart.SetRpmGaugeMax(120000); }},
        {"temperature maximum", [&] { chart.SetEgtGaugeMax(1000); }},
        {"language", [&] { CUiText::SetLanguage(1 - language); }},
        {"size", [&] {
             host.resize(800, 520);
             chart.Relayout();
         }},
    };
    // The changes add up: each step compares the chart with all earlier changes still in force.
    // The fresh chart therefore copies the current size and both maxima, while the language
    // reaches it through the shared setting.
    for (const SStep& step : steps) {
        step.change();
        ASSERT_TRUE(Painted(chart)) << step.what;
        QWidget freshHost;
        freshHost.resize(host.size());
        freshHost.show();
        CGraphDraw fresh;
        fresh.Attach(&freshHost);
        fresh.SetRpmGaugeMax(chart.GetRpmGaugeMax());
        fresh.SetEgtGaugeMax(chart.GetEgtGaugeMax());
        for (const SStatusSample& s : samples)
            fresh.AddStatusSample(s);
        // The fresh chart is laid out last, after its maxima and samples are in place, so its
        // picture already holds all of them when it is compared.
        fresh.Relayout();
        EXPECT_TRUE(chart.Image() == fresh.Image()) << "after the " << step.what << " changed";
    }
    CUiText::SetLanguage(language);
}
