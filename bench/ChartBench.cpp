// The state page's live chart per status sample (see BM_StateChartSample), and the flight-log
// chart against the size of the log, in one run: a full repaint of the chart at
// full zoom-out (curves, labels and all) for 10^4, 10^5 and 10^6 records, and a cursor move
// (the picture copied, the cursor and read-out drawn over it) for 10^3 and 10^6 records. The
// ratios, printed at the end, show whether either cost grows with the log rather than with
// the picture (10^5 and 10^6 records both fill the plot's width, 10^4 a tenth of it); the
// first paint after a load of 10^6 records against a repaint of them; the repaint of 10^6
// records with event marks and a comparison log against the same repaint without them; and
// the flight report of 10^6 records against one repaint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchResults.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "runtime/MMutex.h"
#include "ui/FlightReport.h"
#include "ui/pages/DialogCurrentState.h"
#include "ui/pages/GraphDraw.h"
#include "ui/pages/GraphTrack.h"

namespace {

// A chart as large as the tab shows it on a full-HD screen.
constexpr int kHostW = 1200, kHostH = 600;

// A log of flights of 20,000 records each (about half an hour at 10 records a second): spool
// up, cruise with throttle steps, spool down, with a little noise on every channel. With
// `events` the engine goes through its states in each flight and every third flight raises an
// error for a few seconds; the curves are the same either way.
CDeviceECUTItem Sample(int32_t counter, bool events = false) {
    constexpr int kFlight = 20000;
    const double phase = double(counter % kFlight) / kFlight;
    const double load =
        phase < 0.1 ? phase * 10 : (phase > 0.9 ? (1 - phase) * 10 : 0.6 + 0.4 * std::sin(phase * 40));
    const int noise = int((uint32_t(counter) * 2654435761u) >> 29); // 0..7
    CDeviceECUTItem r;
    r.counter = counter;
    r.engine_state = 5;
    r.temperature = int32_t(480 + 220 * load) + noise;
    r.engine_rpm = int32_t(35000 + 85000 * load) + 50 * noise;
    r.propeller_rpm = int32_t(9000 * load) + 10 * noise;
    r.pump_vol = int32_t(1000 + 7000 * load * load) + 20 * noise;
    r.pump_rpm = r.pump_vol * 9 / 10;
    r.radio_vol = 500 + noise;
    r.engine_vol = 1220 - noise;
    r.pressure = 101300 + 10 * noise;
    r.rc_input1 = int32_t(1000 + 1000 * load);
    r.rc_input2 = 1500;
    r.current = int32_t(5 + 60 * load) + noise;
    r.thrust = int32_t(1400 * load * load) + noise;
    r.ecu_temp = 36;
    r.tcu_temp = 32;
    r.fuel_temp = 22 + noise / 4;
    r.fuel_press = 600 + noise;
    r.combustion_press = 900 + 4 * noise;
    r.starter_vol = phase < 0.02 ? 700 : 0;
    r.starter_rpm = phase < 0.02 ? int32_t(400000 * phase) : 0;
    r.oxygen_press = 20 + noise;
    if (events) {
        r.engine_state = phase < 0.02 ? 2 : phase < 0.05 ? 3 : phase < 0.1 ? 4 : phase < 0.9 ? 5 : phase < 0.95 ? 6 : 0;
        r.error_coe = (counter / kFlight) % 3 == 0 && phase >= 0.5 && phase < 0.502 ? 13 : 0;
    }
    return r;
}

// One controller client with a log of n records and a visible host for the chart, kept for
// the whole run (filling 10^6 records is slow).
struct SRig {
    CDeviceECU ecu;
    QWidget host;
    CGraphTrack chart;

    // analysis: a log with events, and a second log of n records laid over it for comparison.
    explicit SRig(int n, bool analysis = false) {
        {
            CDeviceECUTracker& t = ecu.Tracker();
            CMLockGuard lock(t.Mutex());
            for (int i = 0; i < n; ++i)
                t.AddRecordCopy(Sample(i + 1, analysis), false);
            t.record_rate = 10;
        }
        if (analysis) {
            auto other = std::make_unique<CDeviceECUTracker>();
            {
                CMLockGuard lock(other->Mutex());
                for (int i = 0; i < n; ++i)
                    other->AddRecordCopy(Sample(i + 7001, true), false);
                other->record_rate = 10;
            }
            chart.Compare(std::move(other), QStringLiteral("other.csv"));
        }
        host.setFixedSize(kHostW, kHostH);
        host.show();
        chart.Attach(&host, &ecu);
        chart.Relayout();
        chart.Redraw();
    }
    QPoint At(int x, int y) const { return host.geometry().topLeft() + QPoint(x, y); }
};

// The rigs hold widgets: main ends them before the application object goes.
std::map<int, std::unique_ptr<SRig>>& Rigs() {
    static std::map<int, std::unique_ptr<SRig>> rigs;
    return rigs;
}

// The rigs by record count; a negative count: the rig of that many records with events and a
// comparison.
SRig& Rig(int n) {
    auto& rig = Rigs()[n];
    if (!rig)
        rig = std::make_unique<SRig>(std::abs(n), n < 0);
    return *rig;
}

// A full repaint at full zoom-out from the newest record, the channel mask given.
void RepaintFullZoomOut(benchmark::State& state, uint32_t mask, bool analysis = false) {
    SRig& rig = Rig(analysis ? -int(state.range(0)) : int(state.range(0)));
    CGraphTrack& chart = rig.chart;
    chart.MouseMove(rig.At(-10, -10)); // no cursor
    while (chart.Zoom() != CGraphTrack::kMinZoom)
        chart.Wheel(-120, QPoint(kHostW / 2, kHostH / 2));
    chart.SetOffset(0);
    chart.SetChannelMask(mask);
    for (auto _ : state) {
        chart.Invalidate();
        chart.Redraw();
        benchmark::DoNotOptimize(chart.Image().constBits());
    }
    if (chart.LayerRenders() < int(state.iterations()))
        state.SkipWithError("the layer was not rendered");
    if (analysis && (chart.Marks().Events().size() < 100 || !chart.Overlay().Active()))
        state.SkipWithError("no events or no comparison");
    chart.SetChannelMask(CGraphTrack::kAllChannels);
}

void BM_ChartRepaintFullZoomOut(benchmark::State& state) {
    RepaintFullZoomOut(state, CGraphTrack::kAllChannels);
}
// 10^5 records fill 1000 of the 1180 pixel columns at full zoom-out, as 10^6 fill all of them;
// 10^4 fill 100. The 10^6 / 10^5 ratio shows what the log's own length adds.
BENCHMARK(BM_ChartRepaintFullZoomOut)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same with the autoscale on: its maxima from the offset to the oldest record come from a
// table kept with the list, not from a walk along the whole log at every repaint.
void BM_ChartRepaintAutoscale(benchmark::State& state) {
    RepaintFullZoomOut(state, CGraphTrack::kAllChannels | CGraphTrack::kAutoscaleBit);
}
BENCHMARK(BM_ChartRepaintAutoscale)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same log with its event marks (states and errors of 50 flights) and a second log of as
// many records laid over it: the marks come from one scan per change of the list and the
// comparison's columns from its own block table, so they add little to the repaint.
void BM_ChartRepaintWithEventsAndComparison(benchmark::State& state) {
    RepaintFullZoomOut(state, CGraphTrack::kAllChannels, true);
}
BENCHMARK(BM_ChartRepaintWithEventsAndComparison)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A load of n records into the chart and its first paint at full zoom-out: the list is exchanged
// for one parsed aside, as a file load does, and the chart takes the new records and paints them
// for the first time, which finds its tables (block extremes, autoscale maxima, event marks)
// stale and makes them again. Parsing the file and the exchange are the loader's own cost,
// measured with the load; the chart's part, from the new list to the finished picture, is timed.
void BM_ChartFirstPaintAfterLoad(benchmark::State& state) {
    const int n = int(state.range(0));
    SRig& rig = Rig(n);
    CGraphTrack& chart = rig.chart;
    chart.MouseMove(rig.At(-10, -10)); // no cursor
    while (chart.Zoom() != CGraphTrack::kMinZoom)
        chart.Wheel(-120, QPoint(kHostW / 2, kHostH / 2));
    chart.SetOffset(0);
    chart.SetChannelMask(CGraphTrack::kAllChannels);
    // The same flights as the rig's own list, so that both lists make the same picture.
    CDeviceECUTracker aside;
    {
        CMLockGuard lock(aside.Mutex());
        for (int i = 0; i < n; ++i)
            aside.AddRecordCopy(Sample(i + 1), false);
        aside.record_rate = 10;
    }
    const int renders = chart.LayerRenders();
    for (auto _ : state) {
        state.PauseTiming();
        {
            CDeviceECUTracker& t = rig.ecu.Tracker();
            CMLockGuard a(t.Mutex());
            CMLockGuard b(aside.Mutex());
            t.Swap(aside);
        }
        state.ResumeTiming();
        chart.Invalidate();
        chart.Redraw();
        benchmark::DoNotOptimize(chart.Image().constBits());
    }
    if (chart.LayerRenders() - renders < int(state.iterations()))
        state.SkipWithError("the layer was not rendered");
}
BENCHMARK(BM_ChartFirstPaintAfterLoad)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_ChartCursorMove(benchmark::State& state) {
    SRig& rig = Rig(int(state.range(0)));
    CGraphTrack& chart = rig.chart;
    while (chart.Zoom() != 1)
        chart.Wheel(chart.Zoom() < 1 ? 120 : -120, QPoint(kHostW / 2, kHostH / 2));
    chart.SetOffset(chart.MaxOffset() / 2);
    chart.MouseMove(rig.At(100, 300));
    const int renders = chart.LayerRenders();
    // Back and forth across the plot: every move reads a record far from the last one.
    int x = 100;
    for (auto _ : state) {
        x = x == 100 ? kHostW - 100 : 100;
        chart.MouseMove(rig.At(x, 300));
        benchmark::DoNotOptimize(chart.Image().constBits());
    }
    if (chart.LayerRenders() != renders)
        state.SkipWithError("a cursor move rendered the curves");
}
BENCHMARK(BM_ChartCursorMove)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// The live state page: one status sample of a running engine (every curve and value text
// moves) drawn and copied to the screen, as the page does five times a second; the CPU time of
// this thread per sample. Arg 0: the panels still filling; 1: full, the curves moving on. The
// chart paints at most every 50 ms: each sample waits that out, untimed.
void BM_StateChartSample(benchmark::State& state) {
    CDialogCurrentState page;
    page.resize(1000, 470);
    page.show();
    QApplication::processEvents();
    CGraphDraw& chart = page.Chart();
    int n = 0;
    auto sample = [&chart, &n] {
        const double load = 0.5 + 0.4 * std::sin(n * 0.05);
        const int noise = int((uint32_t(n) * 2654435761u) >> 29);
        SStatusSample s;
        s.state = 5;
        s.rpm = uint32_t(35000 + 85000 * load) + 50u * uint32_t(noise);
        s.egt = int16_t(480 + 220 * load + noise);
        s.pump_vol = uint16_t(1000 + 4000 * load + 20 * noise);
        s.thrust = float(14 * load * load);
        chart.SetStateLine(QStringLiteral("Running"), Qt::black, float(5 + 60 * load), int(100 * load));
        chart.SetErrorLine(QStringLiteral("No"), Qt::black);
        chart.SetAlternator(true, float(12 + load));
        chart.AddStatusSample(s);
        ++n;
    };
    const int prefill = state.range(0) ? 2 * chart.SamplesPerPanel() : 10;
    for (int i = 0; i < prefill; ++i)
        sample();
    chart.Relayout();
    QApplication::processEvents();
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(CGraphDraw::kPaintIntervalMs + 2));
        const int before = chart.GetPaintCount();
        const double start = cpu();
        sample();
        QApplication::processEvents(); // the page's paint: the changed parts reach the screen
        state.SetIterationTime(cpu() - start);
        if (chart.GetPaintCount() == before) {
            state.SkipWithError("the sample was not painted");
            break;
        }
    }
}
BENCHMARK(BM_StateChartSample)->Arg(0)->Arg(1)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Prints the console report and then the two ratios of the run.
// The flight report of the whole log (figures, events, the chart's picture, the PDF in memory),
// against one repaint of the same records at full zoom-out.
void BM_FlightReport(benchmark::State& state) {
    SRig& rig = Rig(int(state.range(0)));
    CGraphTrack& chart = rig.chart;
    // The view the repaint is measured in: the picture puts the chart's own view back and
    // paints it, which at another zoom would cost what that zoom costs.
    chart.MouseMove(rig.At(-10, -10));
    while (chart.Zoom() != CGraphTrack::kMinZoom)
        chart.Wheel(-120, QPoint(kHostW / 2, kHostH / 2));
    chart.SetOffset(0);
    chart.SetChannelMask(CGraphTrack::kAllChannels);
    SFlightReportOptions options;
    options.fileName = QStringLiteral("engine_log.csv");
    CFlightReport report(rig.ecu, chart);
    for (auto _ : state) {
        QString error;
        const QByteArray pdf = report.Render(options, &error);
        if (pdf.isEmpty()) {
            state.SkipWithError("no report");
            break;
        }
        benchmark::DoNotOptimize(pdf.constData());
    }
}
BENCHMARK(BM_FlightReport)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The report reads the whole log a few times over (the figures and states of the log and of
// its running span, the events) and compresses a picture of the page's size into the PDF,
// where a repaint reads the cached column extremes only: some 45 repaints' worth here.
constexpr double kReportGoal = 100.0;

class CRatioReporter : public benchmark::ConsoleReporter {
  public:
    CRatioReporter() : ConsoleReporter(bench::ConsoleOptions()) {}
    int Missed() const { return m_missed; }
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                m_perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Both fill the plot's width: what the log's own length adds to a repaint.
        Ratio("repaint at full zoom-out, 10^6 / 10^5 records", "BM_ChartRepaintFullZoomOut/1000000",
              "BM_ChartRepaintFullZoomOut/100000", 1.2);
        // 10^4 records fill a tenth of the width: this one also counts the wider picture.
        Ratio("repaint at full zoom-out, 10^6 / 10^4 records", "BM_ChartRepaintFullZoomOut/1000000",
              "BM_ChartRepaintFullZoomOut/10000", 0);
        Ratio("first paint after a load of 10^6 records / one repaint", "BM_ChartFirstPaintAfterLoad/1000000",
              "BM_ChartRepaintFullZoomOut/1000000", 3.0);
        Ratio("repaint with the autoscale, 10^6 / 10^5 records", "BM_ChartRepaintAutoscale/1000000",
              "BM_ChartRepaintAutoscale/100000", 0);
        Ratio("repaint with events and a comparison / without, 10^6 records",
              "BM_ChartRepaintWithEventsAndComparison/1000000", "BM_ChartRepaintFullZoomOut/1000000", 1.2);
        Ratio("cursor move, 10^6 / 10^3 records", "BM_ChartCursorMove/1000000", "BM_ChartCursorMove/1000", 2.0);
        Ratio("flight report / one repaint at full zoom-out, 10^6 records", "BM_FlightReport/1000000",
              "BM_ChartRepaintFullZoomOut/1000000", kReportGoal);
    }

  private:
    // A limit of 0 prints the ratio without a goal.
    void Ratio(const char* what, const std::string& large, const std::string& small, double limit) {
        auto a = Find(large), b = Find(small);
        if (a <= 0 || b <= 0) {
            // A goal not measured is not met; a figure without one is only left out.
            if (limit > 0) {
                std::printf("ratio %s: not measured (at most %.1f) %s\n", what, limit, bench::Verdict(false));
                ++m_missed;
            }
            return;
        }
        if (limit > 0) {
            const bool met = a / b <= limit;
            std::printf("ratio %s: %.2f (at most %.1f) %s\n", what, a / b, limit, bench::Verdict(met));
            m_missed += met ? 0 : 1;
        } else {
            std::printf("ratio %s: %.2f (no goal, for reference)\n", what, a / b);
        }
    }
    // With --benchmark_repetitions the median of the repetitions, else the single run.
    double Find(const std::string& name) const {
        for (const char* suffix : {"_median", ""}) {
            auto it = m_perIteration.find(name + suffix);
            if (it != m_perIteration.end())
                return it->second;
        }
        return 0;
    }
    std::map<std::string, double> m_perIteration;
    int m_missed = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Rigs().clear();
    return reporter.Missed() > 0 ? 1 : 0;
}
