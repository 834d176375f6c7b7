// The records tab as an analysis tool: the time axis's tick spacing, Fit, the events list and
// its marks, a second log laid over the first for comparison, and a log opened from the
// command line. Flights are small logs written for each test: states Stop, Ready, Ignition,
// Fuelramp, Run (with an error that starts and ends), Cooling, Stop, at 10 records a second.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QPushButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "bus/DeviceBase.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "ecu/LangText.h"
#include "runtime/MMutex.h"
#include "ui/ControlId.h"
#include "ui/JetvaneApp.h"
#include "ui/JetvaneDlg.h"
#include "ui/UiText.h"
#include "ui/controls/DrawFonts.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/GraphTimeAxis.h"
#include "ui/pages/StaticTrack.h"

namespace fs = std::filesystem;

namespace {

// The plot of a 419 x 300 host runs from x 9 to 409 (400 wide), curves from y 40 to 280.
constexpr int kHostW = 419, kHostH = 300;
constexpr int kLeft = 9, kRight = 409, kCurveTop = 40, kBottom = 280;
// Records a second. A time label is therefore the counter divided by ten: counter 41 reads
// 00:04.1.
constexpr int kRate = 10;

// A flight of n records from counter `first`: Run from position runAt (0 = oldest), the
// engine rpm rising by 100 a record from 50000 + rpmAdd there, error 2 for ten records from
// runAt + 10 on.
struct SFlight {
    // With these defaults Run covers positions 40 to 179 and the error positions 50 to 59. The
    // chart counts the other way, from the newest record, so position p is index n - 1 - p and Run
    // begins at index 159.
    int first = 1, n = 200, runAt = 40, rpmAdd = 0;
    bool runs = true;
};

// Builds the record at position p, counted from the oldest. Many expected numbers in the tests
// below follow from this formula, so a change here shifts event indexes, labels and read-outs
// alike.
CDeviceECUTItem FlightRecord(const SFlight& f, int p) {
    CDeviceECUTItem r;
    r.counter = f.first + p;
    // For a flight that never runs, the start of Run moves past the last record, which keeps the
    // rpm at 0 throughout.
    const int run = f.runs ? f.runAt : f.n;
    // The tests are tried in order, each relying on the ones before having failed. With the
    // defaults the steps end at positions 5, 30, 35, 40, 180 and 190. A log of 50 records with
    // runAt 40 has no Run at all, since n - 20 is already below 40.
    r.engine_state = p < 5                ? 0
                     : p < run - 10       ? 1
                     : p < run - 5        ? 2
                     : p < run            ? 4
                     : p < f.n - 20       ? 5
                     : p < f.n - 10       ? 6
                                          : 0;
    // Needed because the ladder above, with run equal to n, would still pass through states 2 and
    // 4 in the last ten records.
    if (!f.runs)
        r.engine_state = p < 5 ? 0 : 1;
    // Thirty records into the run this gives 50000 + 3000 = 53000, plus rpmAdd.
    r.engine_rpm = p >= run && p < f.n - 20 ? 50000 + 100 * (p - run) + f.rpmAdd : 0;
    r.temperature = r.engine_rpm ? 600 : 40;
    r.error_coe = f.runs && p >= run + 10 && p < run + 20 ? 2 : 0;
    r.engine_vol = 1200;
    r.radio_vol = 500;
    r.pressure = 101300;
    return r;
}

// Fills a tracker from oldest to newest and saves it as a log file. The path comes back even when
// saving fails; the failure is then recorded by the EXPECT.
std::string WriteFlight(const fs::path& path, const SFlight& f) {
    CDeviceECUTracker t;
    {
        CMLockGuard g(t.Mutex());
        for (int p = 0; p < f.n; ++p)
            t.AddRecordCopy(FlightRecord(f, p), false);
        t.record_rate = kRate;
    }
    EXPECT_TRUE(CFlightLogFile::Save(path.string(), t).Ok());
    return path.string();
}

// Drives a records tab on its own, without the main window. Dialogs are replaced by hooks, input
// is sent as Qt events, and results are read from the chart's state or its pixels.
class RecordsAnalysis : public CAppTest {
  protected:
    RecordsAnalysis() {
        // The language is global state, and the tests compare English captions.
        CUiText::SetLanguage(CLangText::kEnglish);
        tab.SetECU(&ecu);
        // The pixel constants at the top hold only for this exact host size.
        tab.ChartHost()->setFixedSize(kHostW, kHostH);
        tab.resize(kHostW + 450, kHostH + 80);
        CDialogTrack::SHooks& h = tab.Hooks();
        // filePath is read when the dialog is asked for, so a test may set it at any time before
        // it saves.
        h.fileDialog = [this](QWidget*, bool) { return filePath; };
        h.message = [this](QWidget*, const QString& text, CDialogTrack::EIcon) { messages.push_back(text); };
        // Answers with 0 at once, so that no test waits on an open menu.
        h.popup = [](QWidget*, const QPoint&) { return 0; };
        tab.show();
        // The size reaches the host through the layout; mouse positions and pixel checks mean
        // nothing until it has.
        EXPECT_TRUE(WaitUntil([&] { return tab.ChartHost()->size() == QSize(kHostW, kHostH); }));
        // Process id and test name together give each test its own directory, even when several
        // processes run at once.
        dir = fs::temp_directory_path() / ("jv-analysis-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    ~RecordsAnalysis() override {
        // The error_code overload reports a failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    CGraphTrack& Chart() { return tab.Chart(); }
    fs::path Path(const char* name) const { return dir / name; }
    // Goes through a real file, so that the tab loads the flight the way it loads any log. ASSERT
    // macros need a function returning void, hence no result.
    void Load(const SFlight& f) { ASSERT_TRUE(tab.LoadLogFile(QString::fromStdString(WriteFlight(Path("a.csv"), f)))); }

    // Takes a position in the chart host's coordinates but sends the event to the tab, so the
    // point is mapped to the tab first. sendEvent delivers directly: the effects can be checked as
    // soon as it returns.
    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint local,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPoint p = tab.ChartHost()->mapTo(&tab, local);
        QMouseEvent e(type, QPointF(p), QPointF(tab.mapToGlobal(p)), button, held, mods);
        QApplication::sendEvent(&tab, &e);
    }
    void Move(QPoint local, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // A move is caused by no button, so the buttons being dragged with travel only in the held
        // set.
        Mouse(QEvent::MouseMove, Qt::NoButton, held, local, mods);
    }
    // A delta of 120 is one notch of an ordinary wheel; positive zooms in. The default position is
    // inside the plot.
    void Wheel(int delta, int x = 200) {
        const QPoint p = tab.ChartHost()->mapTo(&tab, QPoint(x, 150));
        QWheelEvent e(QPointF(p), QPointF(tab.mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&tab, &e);
    }
    // Turns the wheel one notch at a time towards the wanted zoom. The limit of 200 notches ends
    // the loop when a zoom cannot be reached, and the ASSERT then reports it.
    void ZoomTo(int zoom) {
        for (int i = 0; i < 200 && Chart().Zoom() != zoom; ++i)
            Wheel(Chart().Zoom() < zoom ? 120 : -120);
        ASSERT_EQ(Chart().Zoom(), zoom);
    }
    // Counts the pixels of exactly this colour, alpha ignored, in the curve area; both x0 and x1
    // are included. Blended pixels do not match, so callers compare against a rough lower bound or
    // zero.
    int ColourCount(const QColor& c, int x0 = kLeft + 1, int x1 = kRight - 1) {
        const QImage& img = tab.Chart().Image();
        int n = 0;
        for (int y = kCurveTop; y < kBottom; ++y)
            for (int x = x0; x <= x1; ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == (c.rgb() & 0xFFFFFF);
        return n;
    }
    // The rpm row of the comparison's read-out at the cursor; false when there is none.
    bool RpmRow(CGraphOverlay::SRow* out) {
        // Channel 0 is the rpm. When no row matches, *out is left as it was.
        for (const auto& r : Chart().CompareRows())
            if (r.channel == 0) {
                *out = r;
                return true;
            }
        return false;
    }

    // Declared before the tab, which keeps a pointer to it, so that it is destroyed after the tab.
    CDeviceECU ecu;
    CDialogTrack tab;
    fs::path dir;
    QString filePath;
    std::vector<QString> messages;
};

// Tick spacing at every zoom from 100 pixels a record to 1000 records a pixel and every
// rate: the ticks lie at least the least label room apart, and no finer step would.
TEST(TimeAxis, TickSpacingIsReadableAndTightAtEveryZoom) {
    constexpr int kMinPixels = 90;
    const auto& steps = CGraphTimeAxis::Spacings();
    for (int rate : {2, 4, 10, 20, 50, 100})
        for (int zoom = 100; zoom >= -1000; --zoom) {
            // Positive zooms are pixels a record, negative ones records a pixel. One to one is
            // written as 1, so 0 and -1 are not zoom values.
            if (zoom == 0 || zoom == -1)
                continue;
            const double pps = CGraphTimeAxis::PixelsPerSecond(zoom, rate);
            const int64_t s = CGraphTimeAxis::TickSpacing(pps, kMinPixels);
            const auto at = std::find(steps.begin(), steps.end(), s);
            ASSERT_NE(at, steps.end());
            // Spacings are in hundredths of a second, so s / 100 * pps is the distance between two
            // ticks in pixels.
            ASSERT_GE(double(s) / 100 * pps, kMinPixels) << "rate " << rate << " zoom " << zoom;
            // The steps are in ascending order, so the entry before is the next finer one; the
            // finest step has none to compare with.
            if (at != steps.begin()) {
                ASSERT_LT(double(*(at - 1)) / 100 * pps, kMinPixels) << "rate " << rate << " zoom " << zoom;
            }
        }
    // Points of reference: whole minutes far out, hours at the very far end, tenths far in.
    struct SCase {
        int zoom, rate;
        int64_t spacing;
    } cases[] = {
        {1, 10, 1000}, {-100, 10, 90000}, {-1000, 2, 8640000}, {100, 100, 1}, {50, 2, 100}, {-2, 100, 200},
    };
    // For example zoom -100 at 10 records a second is 0.1 pixels a second: 90000 hundredths are
    // 900 seconds, which make exactly the 90 pixels required. Zoom 1 at the same rate is 10 pixels
    // a second, and 10 seconds take 100 pixels.
    for (const SCase& c : cases)
        EXPECT_EQ(CGraphTimeAxis::TickSpacing(CGraphTimeAxis::PixelsPerSecond(c.zoom, c.rate), kMinPixels),
                  c.spacing)
            << c.zoom << " " << c.rate;
}

TEST(TimeAxis, TicksFallOnRoundTimesAcrossGapsInTheCounters) {
    // Newest first: one column per record, 10 pixels apart, at 10 records a second; counters
    // 95..105, then a gap of 4.5 s (counters 150..160).
    std::vector<CGraphTimeAxis::SColumn> columns;
    // The first loop fills x 400 down to 300 and the second goes on from 290 to 190, so the gap in
    // time takes no extra width. A counter times 10 is its time in hundredths.
    int x = 400;
    for (int c = 160; c >= 150; --c, x -= 10)
        columns.push_back({x, int64_t(c) * 10});
    for (int c = 105; c >= 95; --c, x -= 10)
        columns.push_back({x, int64_t(c) * 10});
    // A step of 5 seconds. The columns cover 9.5 to 10.5 and 15.0 to 16.0 seconds, so only 10 and
    // 15 fall on the axis.
    const auto ticks = CGraphTimeAxis::Ticks(columns, 500);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].label, "00:15");
    EXPECT_EQ(ticks[0].x, 300);
    EXPECT_EQ(ticks[1].label, "00:10");
    // Counter 100 stands after the eleven newer columns and five more from 105 on: x 240.
    EXPECT_EQ(ticks[1].x, 400 - 11 * 10 - 5 * 10);
    // Between two columns: the tick where the round time would lie; tenths when the step asks.
    const auto between = CGraphTimeAxis::Ticks({{100, 1040}, {50, 990}}, 1000);
    ASSERT_EQ(between.size(), 1u);
    // 1000 lies 10 of the 50 hundredths above the older column at x 50, and the columns are 50
    // pixels apart: 50 + 10 = 60.
    EXPECT_EQ(between[0].x, 60);
    EXPECT_EQ(CGraphTimeAxis::Ticks({{10, 125}}, 5)[0].label, "00:01.25");
    // 720000 hundredths are 7200 seconds; from an hour on the label gains an hours field.
    EXPECT_EQ(CGraphTimeAxis::Ticks({{10, 360000 * 2}}, 360000)[0].label, "2:00:00");
    EXPECT_TRUE(CGraphTimeAxis::Ticks({}, 100).empty());
    // A spacing of zero gives no ticks.
    EXPECT_TRUE(CGraphTimeAxis::Ticks({{1, 100}}, 0).empty());
}

// The columns' times come from a few look-ups where the counters run on without a gap; they
// must be the times of the very records the columns show, gaps and all.
TEST(TimeAxis, ColumnTimesAreThoseOfTheRecordsShown) {
    CDeviceECUTracker t;
    // Held for the whole test, because the tracker is read as well as filled here.
    CMLockGuard g(t.Mutex());
    // Keeps counters 1 to 500, 600 and 700 to 1000, which is 802 records with a lone record
    // between two gaps. A look-up that assumes an unbroken run would give wrong times on either
    // side of it.
    for (int c = 1; c <= 1000; ++c)
        if (c <= 500 || c >= 700 || c == 600) {
            CDeviceECUTItem r;
            r.counter = c;
            t.AddRecordCopy(r, false);
        }
    t.record_rate = 20;
    // The offsets cover the newest end, a point inside the newest run and, at 799, only the three
    // oldest records.
    for (int zoom : {3, 1, -2, -7, -100})
        for (int offset : {0, 37, 799}) {
            SCOPED_TRACE(::testing::Message() << "zoom " << zoom << " offset " << offset);
            const auto columns = CGraphTimeAxis::ColumnsOf(t, offset, zoom, 9, 409);
            size_t k = 0;
            // When zoomed in, each record has a column of its own, zoom pixels apart. When zoomed
            // out, columns are one pixel apart and -zoom records are stepped over: zoom -7 shows
            // every seventh record.
            const int step = zoom > 0 ? 1 : -zoom, dx = zoom > 0 ? zoom : 1;
            // Walks the records one by one as a plain reference to compare against. The left edge,
            // x 9, gets no column.
            for (int i = offset, x = 409; i < t.Count() && x > 9; i += step, x -= dx, ++k) {
                ASSERT_LT(k, columns.size());
                EXPECT_EQ(columns[k].x, x);
                // At 20 records a second counter 600 is 3000 hundredths, or 30 seconds.
                EXPECT_EQ(columns[k].centis, int64_t(t.ItemAt(i)->counter) * 100 / 20) << "column " << k;
            }
            // Catches surplus columns, which the loop above would not notice.
            EXPECT_EQ(columns.size(), k);
        }
    EXPECT_TRUE(CGraphTimeAxis::ColumnsOf(t, t.Count(), 1, 9, 409).empty());
}

TEST(RecordsFit, ZoomForALogOrSpan) {
    struct SCase {
        int64_t n;
        int width, zoom;
    } cases[] = {
        {0, 400, 50},     {1, 400, 50},       {5, 400, 50},        {50, 400, 8},  {400, 400, 1},
        {401, 400, -2},   {800, 400, -2},     {801, 400, -3},      {1000000, 1180, -848},
        {10000000, 400, CGraphTrack::kFitMinZoom}, {100, 0, 50},
    };
    // Zooming in rounds down and stops at 50: 400 / 50 gives 8, while 5 records would allow 80.
    // Zooming out rounds up so that the last record still fits: 801 / 400 gives -3, and 1000000 /
    // 1180 = 847.5 gives -848. No records or no width gives 50.
    for (const SCase& c : cases)
        EXPECT_EQ(CGraphTrack::FitZoom(c.n, c.width), c.zoom) << c.n << " in " << c.width;
}

TEST_F(RecordsAnalysis, FitShowsTheWholeLogFromButtonKeyAndDoubleClick) {
    Load({1, 50});
    struct STrigger {
        const char* name;
        std::function<void()> fire;
    } triggers[] = {
        {"button", [&] { CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcFit)->click(); }},
        {"F key",
         [&] {
             // Sent to the tab itself, so the key works without the chart having the focus.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, "f");
             QApplication::sendEvent(&tab, &press);
         }},
        {"double-click on the plot",
         [&] { Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, {200, 150}); }},
    };
    for (const STrigger& t : triggers) {
        SCOPED_TRACE(t.name);
        // Leaves the fitted zoom before each trigger; otherwise the second and third would pass
        // without doing anything.
        ZoomTo(1);
        t.fire();
        // 50 records in 400 pixels get 8 pixels each, which puts the oldest at 409 - 49 * 8 = 17.
        EXPECT_EQ(Chart().Zoom(), 8);
        EXPECT_EQ(Chart().Offset(), 0);
        // Newest at the right edge, oldest still inside the plot.
        EXPECT_EQ(Chart().XOfIndex(0), kRight);
        EXPECT_GT(Chart().XOfIndex(49), kLeft);
        EXPECT_EQ(Chart().MaxOffset(), 0);
    }
    // A double-click outside the plot does not fit.
    ZoomTo(1);
    Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, {3, 3});
    EXPECT_EQ(Chart().Zoom(), 1);
}

TEST_F(RecordsAnalysis, FitAFlightLongerThanTheWheelReachesAndASelection) {
    Load({1, 100000});
    tab.Fit();
    // 100000 records over 400 pixels. Fit may go beyond kMinZoom, the limit for the wheel, which
    // the next notch returns to.
    EXPECT_EQ(Chart().Zoom(), -250);
    EXPECT_EQ(Chart().MaxOffset(), 0) << "the whole flight fits";
    EXPECT_EQ(tab.ScrollBar()->maximum(), 0);
    // The wheel comes back into its own range in one step.
    Wheel(120);
    EXPECT_EQ(Chart().Zoom(), CGraphTrack::kMinZoom);

    // A selection of records 1000..1399 (index from the newest) fills the plot.
    ZoomTo(1);
    Chart().SetOffset(1000);
    // A right-button drag marks the selection. At one pixel a record with offset 1000, the right
    // edge is index 1000 and 399 pixels further left is index 1399.
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {kRight, 150});
    Move({kRight - 399, 150}, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {kRight - 399, 150});
    ASSERT_EQ(Chart().SelectionIndex(0), 1000);
    ASSERT_EQ(Chart().SelectionIndex(1), 1399);
    // Moves away from the selection's own zoom, so that Fit has to restore both zoom and offset.
    ZoomTo(-5);
    tab.Fit();
    // The selection, not the whole log, is fitted: 400 records in 400 pixels.
    EXPECT_EQ(Chart().Zoom(), 1);
    EXPECT_EQ(Chart().Offset(), 1000);
    // The scroll bar runs against the offset: its maximum shows the newest records, offset 0.
    EXPECT_EQ(tab.ScrollBar()->value(), tab.ScrollBar()->maximum() - 1000);
}

TEST_F(RecordsAnalysis, APictureAtAnotherSizeLeavesTheChartAsItWas) {
    Load({1, 3000});
    ZoomTo(3);
    Chart().SetOffset(500);
    // Puts the cursor on the chart, as part of the state that must survive drawing the picture.
    Move({200, 150});
    // QImage shares its data until one side is written to, so this copy keeps the old pixels
    // whatever is drawn later.
    const QImage before = Chart().Image();
    const QImage picture = Chart().Picture(QSize(1600, 500), true);
    ASSERT_EQ(picture.size(), QSize(1600, 500));
    // The whole flight across 1580 pixels: two records a column, the rpm curve and a Run mark.
    int green = 0, marks = 0;
    for (int y = 40; y < 480; ++y)
        for (int x = 10; x < 1590; ++x) {
            green += (picture.pixel(x, y) & 0xFFFFFF) == (QColor(0, 200, 0).rgb() & 0xFFFFFF);
            marks += (picture.pixel(x, y) & 0xFFFFFF) == (CGraphEventMarks::ColourOf(CFlightLogEvents::kState).rgb() & 0xFFFFFF);
        }
    EXPECT_GT(green, 500);
    EXPECT_GT(marks, 400);
    EXPECT_EQ(Chart().Zoom(), 3);
    EXPECT_EQ(Chart().Offset(), 500);
    EXPECT_TRUE(Chart().CursorShown());
    EXPECT_EQ(Chart().Image().size(), QSize(kHostW, kHostH));
    // The layout must be back at the host's size as well; mouse positions are turned into records
    // by it.
    EXPECT_EQ(Chart().PlotRect(), QRect(QPoint(kLeft, 20), QPoint(kRight, kBottom)));
    // Pixel for pixel, which covers whatever the single checks above do not name.
    EXPECT_EQ(Chart().Image(), before);
}

TEST_F(RecordsAnalysis, EventsListGoesToTheMark) {
    Load({});
    QTreeWidget* list = tab.EventsList();
    // Hidden until asked for, so that the chart keeps its width.
    EXPECT_FALSE(list->isVisibleTo(&tab));
    tab.EventsToggle()->click();
    EXPECT_TRUE(list->isVisibleTo(&tab));
    // Stop, Ready, Ignition, Fuelramp, Running, error, error end, Cooling, Stop.
    ASSERT_EQ(list->topLevelItemCount(), 9);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "00:00.1");
    EXPECT_EQ(list->topLevelItem(4)->text(1), "Running");
    // Run starts at position 40, which is counter 41.
    EXPECT_EQ(list->topLevelItem(4)->text(0), "00:04.1");
    QTreeWidgetItem* error = list->topLevelItem(5);
    EXPECT_EQ(error->text(1), "Error: Low Battery");
    EXPECT_EQ(list->topLevelItem(6)->text(1), "Error: Low Battery ended");

    // The error starts at position 50, so its index is 199 - 50 = 149. The two checks below make
    // sure that the click really has to scroll.
    ZoomTo(10); // 40 records across: the error's mark (index 149) is off the plot
    ASSERT_GT(Chart().IndexAtX(kLeft + 1), 0);
    ASSERT_LT(Chart().IndexAtX(kLeft + 1), 149);
    // A click needs the row inside the viewport, and visualItemRect gives viewport coordinates.
    list->scrollToItem(error);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(error).center());
    EXPECT_EQ(Chart().Marks().Highlighted(), 5);
    // 40 records fit across at zoom 10, so the middle is 20 records from the right edge: 149 - 20
    // = 129, drawn at 409 - 200 = 209.
    EXPECT_EQ(Chart().Offset(), 129);
    EXPECT_EQ(Chart().XOfIndex(149), (kLeft + kRight) / 2) << "the mark in the middle of the plot";
    EXPECT_EQ(tab.ScrollBar()->value(), tab.ScrollBar()->maximum() - 129);
    // The highlighted mark: a red line three pixels wide down the plot.
    const QColor red(200, 30, 30);
    // The three columns hold 720 pixels. Half of them is enough, which leaves room for anything
    // drawn over the line.
    EXPECT_GT(ColourCount(red, 208, 210), 3 * (kBottom - kCurveTop) / 2);

    // The list follows the language.
    CUiText::SetLanguage(CLangText::kChinese);
    // Setting the language alone does not rewrite the list; Recaption does.
    tab.Recaption();
    EXPECT_EQ(list->topLevelItem(4)->text(1), QString::fromUtf8("运行"));
    // Set back because the language outlives this test.
    CUiText::SetLanguage(CLangText::kEnglish);
    tab.Recaption();
}

TEST_F(RecordsAnalysis, NoMarksStandAtTheWrongRecordsWhileADownloadAddsRecords) {
    Load({101, 200});
    ASSERT_EQ(tab.EventsList()->topLevelItemCount(), 9);
    tab.SetDownloadActive(true);
    {
        // Newer records in at the front: every index moves by 100.
        CMLockGuard g(ecu.Tracker().Mutex());
        // The loaded log ends at counter 300, so these continue it without a gap.
        for (int c = 301; c <= 400; ++c) {
            CDeviceECUTItem r;
            r.counter = c;
            r.engine_state = 5;
            ecu.Tracker().AddRecordCopy(r, false);
        }
    }
    // The guard's block has ended by now, so the tab is told of the change with the tracker
    // unlocked.
    tab.RecordsChanged();
    // During a download the events are dropped rather than moved along: an empty list cannot point
    // at a wrong record.
    EXPECT_TRUE(Chart().Marks().Events().empty());
    EXPECT_EQ(tab.EventsList()->topLevelItemCount(), 0);
    // The end of the download brings the events back, with no further call to RecordsChanged.
    tab.SetDownloadActive(false);
    const auto& events = Chart().Marks().Events();
    // The old log ends in Stop, so the new records in state 5 start one more event.
    ASSERT_EQ(events.size(), 10u) << "the nine and the run of the new records";
    // Run began at index 159, and 100 newer records now stand before it.
    EXPECT_EQ(events[4].index, 100 + 159) << "Running, at its record's new index";
    EXPECT_EQ(tab.EventsList()->topLevelItemCount(), 10);
}

TEST_F(RecordsAnalysis, EventLabelsNeverOverlap) {
    // The state changes every other record for a while: far more labels than room.
    CDeviceECUTracker& t = ecu.Tracker();
    {
        CMLockGuard g(t.Mutex());
        t.Clear();
        for (int i = 0; i < 300; ++i) {
            CDeviceECUTItem r;
            r.counter = i + 1;
            // Each state lasts two records, so the first 200 records hold 100 short runs; at one
            // pixel a record their marks are two pixels apart.
            r.engine_state = i < 200 ? (i / 2) % 7 : 5;
            r.error_coe = i > 100 && i < 120 ? 3 : 0;
            t.AddRecordCopy(r, false);
        }
        t.record_rate = kRate;
    }
    tab.RecordsChanged();
    ZoomTo(1);
    Chart().SetOffset(0);
    const auto& marks = Chart().Marks();
    const int first = 0, last = Chart().IndexAtX(kLeft + 1);
    // Layout knows nothing of zoom or offset; it gets the visible index range and a function that
    // turns an index into an x.
    const auto labels = marks.Layout(Chart().PlotRect(), first, last, [&](int i) { return Chart().XOfIndex(i); },
                                     CDrawFonts::Sans(12));
    int visible = 0;
    for (const auto& e : marks.Events())
        visible += e.index >= first && e.index <= last;
    // Makes sure that the marks are crowded; otherwise the overlap check below would prove little.
    ASSERT_GT(visible, 100);
    // The lower bound keeps an empty layout from passing, and the upper one shows that labels were
    // left out.
    EXPECT_GE(labels.size(), 3u);
    EXPECT_LT(labels.size(), size_t(visible));
    for (size_t a = 0; a < labels.size(); ++a) {
        EXPECT_GT(labels[a].rect.left(), kLeft);
        EXPECT_LT(labels[a].rect.right(), kRight);
        for (size_t b = a + 1; b < labels.size(); ++b)
            EXPECT_FALSE(labels[a].rect.intersects(labels[b].rect)) << a << " " << b;
    }
    // Errors are placed before the states that crowd them.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const auto& l) {
        // A label refers to its event by position in Events().
        return marks.Events()[size_t(l.event)].kind == CFlightLogEvents::kErrorStart;
    }));
}

TEST_F(RecordsAnalysis, ComparisonIsAlignedAtRunShiftedByShiftDragAndShowsTheDifference) {
    Load({1, 200, 40, 0});
    // Different counters, length and start of Run, so that only alignment at Run can bring equal
    // moments together. The rpm is 1000 higher at the same point of the run.
    const std::string other = WriteFlight(Path("b.csv"), {5001, 260, 70, 1000});
    ASSERT_TRUE(tab.CompareLogFile(QString::fromStdString(other)));
    EXPECT_TRUE(messages.empty());
    tab.Fit();
    ASSERT_EQ(Chart().Zoom(), 2);
    // The first Run records meet: index 159 of the log (position 40), index 189 of the other.
    EXPECT_EQ(Chart().Marks().AnchorIndex(), 159);
    EXPECT_EQ(Chart().Overlay().AnchorIndex(), 189);
    // The anchors map onto each other, and other indexes keep their distance from them: 30 records
    // newer here is 30 newer there.
    EXPECT_EQ(Chart().Overlay().IndexFor(159, 159), 189);
    // The faded rpm curve is in the picture.
    const QColor faded = CGraphOverlay::Faded(QColor(0, 200, 0));
    EXPECT_GT(ColourCount(faded), 20);
    // The read-out at 30 records into the run: 53000 against 54000.
    const int x = Chart().XOfIndex(159 - 30);
    // The comparison rows follow the cursor, so it has to be moved before they are read.
    Move({x, 150});
    CGraphOverlay::SRow row{};
    ASSERT_TRUE(RpmRow(&row));
    EXPECT_DOUBLE_EQ(row.own, 53000);
    EXPECT_DOUBLE_EQ(row.other, 54000);
    EXPECT_DOUBLE_EQ(row.own - row.other, -1000);

    // Shift+drag three records to the right: the other log's record three older shows there.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {200, 150}, Qt::ShiftModifier);
    // Six pixels at two pixels a record.
    Move({206, 150}, Qt::LeftButton, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {206, 150}, Qt::ShiftModifier);
    EXPECT_EQ(Chart().Overlay().Shift(), 3);
    EXPECT_EQ(Chart().Offset(), 0) << "the log itself did not pan";
    // The drag left the cursor at x 206; the read-out must be taken at the same record as before.
    Move({x, 150});
    ASSERT_TRUE(RpmRow(&row));
    // The other log is now 27 records into its run instead of 30: 50000 + 2700 + 1000.
    EXPECT_DOUBLE_EQ(row.other, 53700);
    EXPECT_DOUBLE_EQ(row.own - row.other, -700);

    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcClearCompare)->click();
    EXPECT_FALSE(Chart().Overlay().Active());
    EXPECT_TRUE(Chart().CompareRows().empty());
    EXPECT_EQ(ColourCount(faded), 0);
}

TEST_F(RecordsAnalysis, ALogThatNeverRunsIsAlignedAtItsStartAndABadComparisonChangesNothing) {
    Load({1, 100, 40, 0});
    const std::string idle = WriteFlight(Path("idle.csv"), {1, 80, 0, 0, false});
    ASSERT_TRUE(tab.CompareLogFile(QString::fromStdString(idle)));
    // Without a Run record the oldest one serves as anchor: index 80 - 1 = 79.
    EXPECT_EQ(Chart().Overlay().AnchorIndex(), 79) << "its oldest record";
    EXPECT_EQ(Chart().Overlay().Count(), 80);

    const fs::path bad = Path("bad.csv");
    { std::ofstream(bad) << "version,9,10\r\n"; }
    // One file that exists but is refused for its content, and one that is not there; both must
    // fail in the same way.
    for (const fs::path& p : {bad, Path("missing.csv")}) {
        messages.clear();
        EXPECT_FALSE(tab.CompareLogFile(QString::fromStdString(p.string())));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].startsWith("Cannot load " + QString::fromStdString(p.string()) + ": "))
            << messages[0].toStdString();
        EXPECT_TRUE(Chart().Overlay().Active()) << "the comparison shown before stays";
        // Still the idle log's 80 records, so a failed load has not partly replaced them.
        EXPECT_EQ(Chart().Overlay().Count(), 80);
    }
}

TEST_F(RecordsAnalysis, SaveAfterCompareWritesOnlyTheFirstLog) {
    Load({1, 120, 40, 0});
    ASSERT_TRUE(tab.CompareLogFile(QString::fromStdString(WriteFlight(Path("b.csv"), {5001, 90, 30, 500}))));
    // The fileDialog hook hands this path to SaveAll.
    filePath = QString::fromStdString(Path("saved.csv").string());
    tab.SaveAll();
    // Reads the file into a separate tracker, so that the check rests on what was written and not
    // on what the tab holds.
    CDeviceECUTracker saved;
    ASSERT_TRUE(CFlightLogFile::Load(filePath.toStdString(), saved).Ok());
    CMLockGuard g(saved.Mutex());
    // An ASSERT, because the item pointers below are only usable when there are records.
    ASSERT_EQ(saved.Count(), 120);
    // LastItem is the oldest record and FirstItem the newest.
    EXPECT_EQ(saved.LastItem()->counter, 1);
    EXPECT_EQ(saved.FirstItem()->counter, 120) << "none of the comparison's counters (5001..)";
}

TEST(RecordsCommandLine, FileAndCompareOptions) {
    struct SCase {
        QStringList args;
        bool ok;
        const char* log;
        const char* compare;
    } cases[] = {
        {{"flight.csv"}, true, "flight.csv", ""},
        {{"--lang", "en", "flight.csv", "--compare", "other.csv"}, true, "flight.csv", "other.csv"},
        {{"--compare=other.csv", "flight.csv"}, true, "flight.csv", "other.csv"},
        {{"--compare", "other.csv"}, false, "", ""},
        {{"flight.csv", "--compare"}, false, "", ""},
        {{"a.csv", "b.csv"}, false, "", ""},
    };
    // Options and the log name may come in either order. A comparison without a log, --compare
    // without a value and a second plain file name are all refused.
    for (const SCase& c : cases) {
        SJetvaneOptions o;
        QString error;
        const bool ok = CJetvaneApp::ParseArguments(QStringList{"jetvane"} + c.args, &o, &error);
        EXPECT_EQ(ok, c.ok) << c.args.join(' ').toStdString();
        if (ok) {
            // The options are checked only for accepted arguments; a refused case must explain
            // itself in the error text instead.
            EXPECT_EQ(o.logFile, c.log);
            EXPECT_EQ(o.compareFile, c.compare);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    const std::string help = CJetvaneApp::HelpText();
    EXPECT_NE(help.find("--compare"), std::string::npos);
}

// What `jetvane FILE.csv [--compare FILE2.csv]` does once its window is up.
TEST(RecordsCommandLine, TheWindowOpensTheLogAndReportsABadFileAndCarriesOn) {
    // This test does not use the fixture, and Qt needs an application object before the first
    // widget.
    EnsureApp();
    CUiText::SetLanguage(CLangText::kEnglish);
    const fs::path dir = fs::temp_directory_path() / ("jv-open-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string good = WriteFlight(dir / "flight.csv", {1, 150});
    const std::string other = WriteFlight(dir / "other.csv", {1, 90});
    const fs::path bad = dir / "bad.csv";
    { std::ofstream(bad) << "not a log\r\n"; }
    SDeviceBaseOptions none;
    // With every transport off no controller can connect, so the records come from the files
    // alone.
    none.hid.enabled = none.uart.enabled = none.socket.enabled = false;
    {
        CJetvaneDlg dlg(none, 1);
        dlg.OnInitDialog();
        dlg.show();
        auto* records = static_cast<CDialogTrack*>(dlg.Page(1));
        std::vector<QString> messages;
        records->Hooks().message = [&](QWidget*, const QString& text, CDialogTrack::EIcon) { messages.push_back(text); };
        // Locks for each call and releases before returning, so no lock is held while the window
        // works.
        auto count = [&] {
            CMLockGuard g(dlg.ECU().Tracker().Mutex());
            return dlg.ECU().Tracker().Count();
        };

        dlg.OpenLogFiles(QString::fromStdString(good), QString::fromStdString(other));
        Pump(50);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(dlg.findChild<QTabWidget*>()->currentWidget(), records);
        EXPECT_EQ(count(), 150);
        EXPECT_EQ(records->Chart().Overlay().Count(), 90);
        // Only the first log is listed; the comparison's events add nothing to the nine.
        EXPECT_EQ(records->EventsList()->topLevelItemCount(), 9);

        struct SCase {
            std::string path;
            const char* reason;
        } cases[] = {
            {(dir / "missing.csv").string(), "no such file"},
            {bad.string(), "not a flight log"},
        };
        // The missing file comes first, while the 150 records opened above are still loaded; the
        // count is checked for that case only.
        for (const SCase& c : cases) {
            messages.clear();
            dlg.OpenLogFiles(QString::fromStdString(c.path), QString());
            Pump(50);
            ASSERT_EQ(messages.size(), 1u) << c.path;
            EXPECT_TRUE(messages[0].contains(c.reason, Qt::CaseInsensitive)) << messages[0].toStdString();
            EXPECT_TRUE(dlg.isVisible()) << "the window carries on";
            if (c.path != bad.string()) {
                EXPECT_EQ(count(), 150) << "a file that cannot be opened leaves the log as it was";
            }
        }
        // Called before the dialog leaves its scope and is destroyed.
        dlg.Shutdown();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
