// The historic-records tab and its chart: offset and zoom arithmetic through the mouse, wheel
// and scroll bar, selections and menu 153, saving and loading through the flight-log file,
// erase, the min/max columns at full zoom-out and the read-out, and a download from the
// virtual controller. One file, because every case drives the same tab through the same
// fixture and helpers (the list filler, the pixel counts, the mouse input, the geometry).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

#include "../ecu/TestData.h"
#include "DialogRig.h"
#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "runtime/MMutex.h"
#include "ui/ControlId.h"
#include "ui/UiText.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/StaticTrack.h"
#include "resources/AppLangTable.h"

namespace fs = std::filesystem;

namespace {

// A host of 419 x 300 pixels gives a plot from x 9 to 409 (400 wide) and y 20 to 280, with the
// curve area from y 40.
constexpr int kHostW = 419, kHostH = 300;
constexpr int kRight = 409, kLeft = 9, kCurveTop = 40, kBottom = 280;

fs::path DataDir() {
    return TestDataDir();
}

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

CDeviceECUTItem Record(int32_t counter) {
    CDeviceECUTItem r;
    r.counter = counter;
    r.engine_state = 5;
    r.temperature = 500;
    r.engine_rpm = 1000 + counter % 7000;
    r.pump_vol = counter % 900;
    r.radio_vol = 500 + counter % 3;
    r.engine_vol = 1200;
    r.pressure = 100000 + counter;
    r.rc_input1 = 1500;
    r.rc_input2 = 1900;
    r.speed = counter % 11;
    r.pump_st = 2;
    r.pump_rpm = counter % 5000;
    r.error_coe = counter % 5 == 0 ? 0x20 : 0;
    r.current = counter % 300;
    r.tcu_temp = 30;
    r.ecu_temp = 35;
    r.thrust = counter % 1200;
    r.fuel_temp = 21;
    r.fuel_press = counter % 400;
    r.combustion_press = 900;
    r.propeller_rpm = counter % 4000;
    return r;
}

bool Same22(const CDeviceECUTItem& a, const CDeviceECUTItem& b) {
    return a.counter == b.counter && a.engine_state == b.engine_state && a.temperature == b.temperature &&
           a.engine_rpm == b.engine_rpm && a.pump_vol == b.pump_vol && a.radio_vol == b.radio_vol &&
           a.engine_vol == b.engine_vol && a.pressure == b.pressure && a.rc_input1 == b.rc_input1 &&
           a.rc_input2 == b.rc_input2 && a.speed == b.speed && a.pump_st == b.pump_st &&
           a.pump_rpm == b.pump_rpm && a.error_coe == b.error_coe && a.current == b.current &&
           a.tcu_temp == b.tcu_temp && a.ecu_temp == b.ecu_temp && a.thrust == b.thrust &&
           a.fuel_temp == b.fuel_temp && a.fuel_press == b.fuel_press &&
           a.combustion_press == b.combustion_press && a.propeller_rpm == b.propeller_rpm;
}

bool IsRed(QRgb c) {
    return qRed(c) == 250 && qGreen(c) == 0 && qBlue(c) == 0;
}

// Black pixels in the middle of the plot: only the loading and erasing notices put them there.
int NoticePixels(const QImage& img) {
    int n = 0;
    for (int y = 120; y < 200; ++y)
        for (int x = 60; x < 360; ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0)
                ++n;
    return n;
}

// Pixels inside the curve area that are neither white, grid, frame nor black text.
int CurvePixels(const QImage& img) {
    int n = 0;
    for (int y = kCurveTop + 1; y < kBottom; ++y)
        for (int x = kLeft + 1; x < kRight; ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                ++n;
        }
    return n;
}

// Replaces the list with n records of counters 1..n, each as Record() makes it and then as
// edit(index, record) changes it; the index counts from the newest (0), as the chart does.
void FillList(CDeviceECUTracker& t, int n, const std::function<void(int, CDeviceECUTItem&)>& edit) {
    CMLockGuard g(t.Mutex());
    t.Clear();
    for (int i = 0; i < n; ++i) {
        CDeviceECUTItem r = Record(i + 1);
        edit(n - 1 - i, r);
        t.AddRecordCopy(r, false);
    }
}

// EGT 1000 at one index, 500 everywhere else.
std::function<void(int, CDeviceECUTItem&)> EgtSpikeAt(int spike) {
    return [spike](int index, CDeviceECUTItem& r) { r.temperature = index == spike ? 1000 : 500; };
}

// The tab on a client without a controller (its threads wait on the closed gate); records are
// put into the list directly. The file dialog, messages, question and popup are recorded.
class RecordsTab : public CAppTest {
  protected:
    RecordsTab() {
        CUiText::SetLanguage(CLangText::kEnglish);
        tab.SetECU(&ecu);
        tab.ChartHost()->setFixedSize(kHostW, kHostH);
        tab.resize(kHostW + 250, kHostH + 60);
        CDialogTrack::SHooks& h = tab.Hooks();
        h.fileDialog = [this](QWidget*, bool save) {
            ++fileDialogs;
            lastDialogWasSave = save;
            return filePath;
        };
        h.message = [this](QWidget*, const QString& text, CDialogTrack::EIcon) { messages.push_back(text); };
        h.question = [this](QWidget*, const QString& text) {
            questions.push_back(text);
            return answer;
        };
        h.popup = [this](QWidget*, const QPoint&) {
            ++popups;
            return menuChoice;
        };
        h.unsavedQuestion = [this](QWidget*, const QString& text) {
            unsavedQuestions.push_back(text);
            return unsavedAnswer;
        };
        tab.show();
        EXPECT_TRUE(WaitUntil([&] { return tab.ChartHost()->size() == QSize(kHostW, kHostH); }));
        dir = fs::temp_directory_path() / ("jv-records-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    ~RecordsTab() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void Fill(int n, int32_t firstCounter = 1, int rate = 10) {
        CDeviceECUTracker& t = ecu.Tracker();
        CMLockGuard g(t.Mutex());
        for (int i = 0; i < n; ++i)
            t.AddRecordCopy(Record(firstCounter + i), false);
        t.record_rate = uint8_t(rate);
    }
    int Count() {
        CMLockGuard g(ecu.Tracker().Mutex());
        return ecu.Tracker().Count();
    }
    CGraphTrack& Chart() { return tab.Chart(); }
    QScrollBar* Bar() { return tab.ScrollBar(); }

    // Mouse input at a host-local point, delivered to the tab as the host passes it on.
    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint local) {
        const QPoint p = tab.ChartHost()->mapTo(&tab, local);
        QMouseEvent e(type, QPointF(p), QPointF(tab.mapToGlobal(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&tab, &e);
    }
    void Move(QPoint local, Qt::MouseButtons held = Qt::NoButton) {
        Mouse(QEvent::MouseMove, Qt::NoButton, held, local);
    }
    void LeftDrag(int x0, int x1, int y = 150) {
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {x0, y});
        Move({x1, y}, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {x1, y});
    }
    void RightDrag(int x0, int x1, int y = 150) {
        Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {x0, y});
        Move({x1, y}, Qt::RightButton);
        Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {x1, y});
    }
    void Wheel(int delta, int x, int y = 150) {
        const QPoint p = tab.ChartHost()->mapTo(&tab, QPoint(x, y));
        QWheelEvent e(QPointF(p), QPointF(tab.mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&tab, &e);
    }
    // A drag that enters the host and, as the platform does, drops only where the entry was
    // accepted. Returns whether the host accepted it.
    bool Drop(const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab.ChartHost(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent e(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab.ChartHost(), &e);
        return true;
    }
    void ExpectBarFollowsChart() {
        EXPECT_EQ(Bar()->minimum(), 0);
        EXPECT_EQ(Bar()->maximum(), Chart().MaxOffset());
        EXPECT_EQ(Bar()->value(), Bar()->maximum() - Chart().Offset());
    }
    std::string Path(const char* name) const { return (dir / name).string(); }

    CDeviceECU ecu;
    CDialogTrack tab;
    fs::path dir;
    QString filePath;
    bool answer = false;
    int menuChoice = 0;
    int fileDialogs = 0, popups = 0;
    bool lastDialogWasSave = false;
    std::vector<QString> messages, questions;
    CDialogTrack::EUnsavedAnswer unsavedAnswer = CDialogTrack::AnswerDiscard;
    std::vector<QString> unsavedQuestions;
};

TEST_F(RecordsTab, MaxOffsetFollowsTheVisibleRecordsOfEachZoom) {
    Fill(1000);
    tab.RecordsChanged();
    EXPECT_EQ(Chart().PlotRect(), QRect(QPoint(kLeft, 20), QPoint(kRight, kBottom)));
    EXPECT_EQ(Chart().CurveTop(), kCurveTop);
    EXPECT_EQ(Chart().MaxOffset(), 600);
    ExpectBarFollowsChart();
    EXPECT_EQ(Bar()->value(), 600) << "the newest record starts at the right edge";
    Wheel(-120, 300);
    EXPECT_EQ(Chart().Zoom(), -2);
    EXPECT_EQ(Chart().MaxOffset(), 200);
    for (int i = 0; i < 60; ++i)
        Wheel(120, 300);
    EXPECT_EQ(Chart().Zoom(), 50);
    EXPECT_EQ(Chart().MaxOffset(), 992) << "8 records visible at zoom 50";
    ExpectBarFollowsChart();
}

TEST_F(RecordsTab, WheelKeepsTheRecordUnderThePointerAndStopsAtBothLimits) {
    Fill(100000);
    tab.RecordsChanged();
    Bar()->setValue(Bar()->maximum() - 30000);
    ASSERT_EQ(Chart().Offset(), 30000);
    const int x = 309;
    int zoom = 1;
    auto step = [&](int delta) {
        const int before = Chart().IndexAtX(x);
        Wheel(delta, x);
        const bool changed = Chart().Zoom() != zoom;
        zoom = Chart().Zoom();
        if (changed && Chart().Offset() > 0 && Chart().Offset() < Chart().MaxOffset()) {
            EXPECT_EQ(Chart().IndexAtX(x), before) << "zoom " << zoom;
        }
        ExpectBarFollowsChart();
        return changed;
    };
    EXPECT_TRUE(step(-120));
    EXPECT_EQ(zoom, -2) << "1 goes to -2";
    EXPECT_TRUE(step(120));
    EXPECT_EQ(zoom, 1) << "-2 goes back to 1";
    while (zoom < 50)
        ASSERT_TRUE(step(120));
    EXPECT_FALSE(step(120)) << "50 is the upper limit";
    EXPECT_EQ(zoom, 50);
    while (zoom > -100)
        ASSERT_TRUE(step(-120));
    EXPECT_FALSE(step(-120)) << "-100 is the lower limit";
    EXPECT_EQ(zoom, -100);
    // Outside the plot the wheel does nothing.
    Wheel(120, 3, 3);
    EXPECT_EQ(Chart().Zoom(), -100);
}

TEST_F(RecordsTab, LeftDragPansByWholeRecordsAndStaysWithinBothEnds) {
    Fill(2000);
    tab.RecordsChanged();
    struct SCase {
        int wheelUps;   // from zoom 1; negative: wheel downs
        int startOffset;
        int dx;         // drag distance, positive to the right
        int expected;   // offset after the drag
    } cases[] = {
        {0, 0, 3, 3},         // zoom 1: one record per pixel
        {4, 100, 15, 103},    // zoom 5: 3 x zoom pixels are 3 records
        {4, 100, 14, 102},    // a part step is not a record
        {4, 100, -15, 97},    // to the left: newer records
        {-3, 100, 3, 112},    // zoom -4: a pixel is 4 records
        {0, 5, -40, 0},       // never beyond the newest
        {0, 1590, 30, 1600},  // never beyond the oldest (MaxOffset 1600)
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom steps " << c.wheelUps << " dx " << c.dx);
        while (Chart().Zoom() != 1)
            Wheel(Chart().Zoom() > 1 ? -120 : 120, 300);
        for (int i = 0; i < std::abs(c.wheelUps); ++i)
            Wheel(c.wheelUps > 0 ? 120 : -120, 300);
        Chart().SetOffset(c.startOffset);
        ASSERT_EQ(Chart().Offset(), c.startOffset);
        LeftDrag(200, 200 + c.dx);
        EXPECT_EQ(Chart().Offset(), c.expected);
        EXPECT_EQ(Bar()->value(), Bar()->maximum() - Chart().Offset()) << "the thumb follows the drag";
    }
}

TEST_F(RecordsTab, ScrollBarSetsTheOffsetFromTheNewestEnd) {
    Fill(1000);
    tab.RecordsChanged();
    struct SStep {
        QAbstractSlider::SliderAction action;
        int trackTo; // for a thumb move
        int offset;
    } steps[] = {
        {QAbstractSlider::SliderToMaximum, 0, 0},
        {QAbstractSlider::SliderSingleStepSub, 0, 1},
        {QAbstractSlider::SliderPageStepSub, 0, 11},
        {QAbstractSlider::SliderSingleStepAdd, 0, 10},
        {QAbstractSlider::SliderMove, 100, 500},
        {QAbstractSlider::SliderToMinimum, 0, 600},
        {QAbstractSlider::SliderSingleStepSub, 0, 600}, // clamped at the oldest
        {QAbstractSlider::SliderToMaximum, 0, 0},
        {QAbstractSlider::SliderPageStepAdd, 0, 0}, // clamped at the newest
    };
    for (const SStep& s : steps) {
        SCOPED_TRACE(int(s.action));
        if (s.action == QAbstractSlider::SliderMove)
            Bar()->setSliderPosition(s.trackTo);
        else
            Bar()->triggerAction(s.action);
        EXPECT_EQ(Chart().Offset(), s.offset);
    }
}

TEST_F(RecordsTab, RecordsChangedKeepsTheThumbsDistanceFromTheNewestEnd) {
    Fill(1000);
    tab.RecordsChanged();
    Bar()->setValue(550);
    ASSERT_EQ(Chart().Offset(), 50);
    Fill(100, 1001);
    tab.RecordsChanged();
    EXPECT_EQ(Bar()->maximum(), 700);
    EXPECT_EQ(Bar()->value(), 650);
    EXPECT_EQ(Chart().Offset(), 50) << "the view keeps counting from the newest record";
    {
        CMLockGuard g(ecu.Tracker().Mutex());
        ecu.Tracker().Clear();
    }
    tab.RecordsChanged();
    EXPECT_EQ(Bar()->maximum(), 0);
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_EQ(Chart().Offset(), 0);
}

TEST_F(RecordsTab, RightDragSelectsClampedEndsAndOpensMenu153WithTheStatistics) {
    // Two records at rate 20: 1345 - 100 counters are 62.25 s.
    {
        CDeviceECUTracker& t = ecu.Tracker();
        CMLockGuard g(t.Mutex());
        t.AddRecordCopy(Record(100), false);
        t.AddRecordCopy(Record(1345), false);
        t.record_rate = 20;
    }
    tab.RecordsChanged();
    menuChoice = CDialogTrack::IdmStatistics;
    struct SCase {
        int x0, x1;
        int start, end;
        bool menu;
    } cases[] = {
        {kRight, 300, 0, 1, true}, // right to left: the newer record first; the far end clamped to the oldest
        {300, kRight, 1, 0, true}, // left to right
        {kRight, kRight, 0, 0, false}, // one record: no menu
        {200, 100, 1, 1, false},       // both ends beyond the oldest: the same record
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x0 << " -> " << c.x1);
        popups = 0;
        messages.clear();
        RightDrag(c.x0, c.x1);
        EXPECT_EQ(Chart().SelectionIndex(0), c.start);
        EXPECT_EQ(Chart().SelectionIndex(1), c.end);
        EXPECT_EQ(popups, c.menu ? 1 : 0);
        if (c.menu) {
            ASSERT_EQ(messages.size(), 1u);
            // The duration line, then the figures of every shown channel and the time per state.
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Time:  00:01:02.25\r\n"))) << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains(QString::fromUtf8("\nEGT\t500\t500\t500\t\u00B0C\n")))
                << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains(QStringLiteral("\nPressure\t100.100\t101.345\t")))
                << messages[0].toStdString();
            EXPECT_TRUE(messages[0].endsWith(QStringLiteral("Time in each state:\nRunning\t00:00.10\n")))
                << messages[0].toStdString();
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
    // A right press outside the plot clears the selection; a release without a drag keeps it clear.
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {3, 3});
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {3, 3});
    EXPECT_EQ(Chart().SelectionIndex(0), -1);
    EXPECT_EQ(Chart().SelectionIndex(1), -1);
    CDeviceECUTItem none;
    EXPECT_FALSE(Chart().SelectionRecord(0, &none));
    messages.clear();
    tab.ShowStatistics();
    EXPECT_TRUE(messages.empty()) << "no statistics without both ends";
    EXPECT_EQ(CGraphTrack::StatisticsText(100, 1345, 20), QStringLiteral("Time:  00:01:02.25\r\n"));
    CUiText::SetLanguage(CLangText::kChinese);
    EXPECT_EQ(CGraphTrack::StatisticsText(1345, 100, 20), QString::fromUtf8("时间:  00:01:02.25\r\n"));
    CUiText::SetLanguage(CLangText::kEnglish);
}

TEST_F(RecordsTab, SavesTheWholeLogAndRoundTripsItThroughTheFile) {
    Fill(300, 1, 10);
    tab.RecordsChanged();
    filePath = QString::fromStdString(Path("whole.csv"));
    tab.SaveAll();
    EXPECT_TRUE(lastDialogWasSave);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], CUiText::Get(kTextSaved));
    CDeviceECUTracker back;
    ASSERT_TRUE(CFlightLogFile::Load(Path("whole.csv"), back).Ok());
    CDeviceECUTracker& t = ecu.Tracker();
    CMLockGuard g1(t.Mutex());
    CMLockGuard g2(back.Mutex());
    EXPECT_EQ(back.record_rate, 10);
    ASSERT_EQ(back.Count(), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_TRUE(Same22(*t.ItemAt(i), *back.ItemAt(i))) << i;
}

TEST_F(RecordsTab, SavesASelectionOldestFirstWhicheverWayItWasDragged) {
    Fill(300, 1, 10);
    tab.RecordsChanged();
    menuChoice = CDialogTrack::IdmSaveSelection;
    // Index 150 (counter 150) is at x 259, index 20 (counter 280) at x 389.
    struct SCase {
        const char* file;
        int x0, x1;
    } cases[] = {{"left-to-right.csv", 259, 389}, {"right-to-left.csv", 389, 259}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file);
        filePath = QString::fromStdString(Path(c.file));
        messages.clear();
        RightDrag(c.x0, c.x1);
        ASSERT_EQ(popups > 0, true);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], CUiText::Get(kTextSaved));
        CDeviceECUTracker back;
        ASSERT_TRUE(CFlightLogFile::Load(Path(c.file), back).Ok());
        CMLockGuard g(back.Mutex());
        ASSERT_EQ(back.Count(), 130) << "from the older end up to the newer one";
        EXPECT_EQ(back.LastItem()->counter, 150);
        EXPECT_EQ(back.FirstItem()->counter, 279);
        EXPECT_TRUE(Same22(*back.LastItem(), Record(150)));
    }
    EXPECT_EQ(ReadAll(dir / "left-to-right.csv"), ReadAll(dir / "right-to-left.csv"));
}

TEST_F(RecordsTab, SaveFailuresAndNothingToSaveAreReportedAndWriteNothing) {
    // An empty list: the message, and no file dialog.
    tab.SaveAll();
    EXPECT_EQ(fileDialogs, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], CUiText::Get(kTextNoData));
    tab.SaveSelection();
    EXPECT_EQ(fileDialogs, 0);
    EXPECT_EQ(messages.back(), CUiText::Get(kTextNoData));

    Fill(50);
    tab.RecordsChanged();
    // Cancelled: nothing at all.
    messages.clear();
    filePath.clear();
    tab.SaveAll();
    EXPECT_EQ(fileDialogs, 1);
    EXPECT_TRUE(messages.empty());
    // A folder that does not exist: the reason, and no file.
    filePath = QString::fromStdString(Path("missing/engine_log.csv"));
    tab.SaveAll();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("engine_log.csv"))) << messages[0].toStdString();
    EXPECT_NE(messages[0], CUiText::Get(kTextSaved));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // An existing file stays as it was when the new one cannot be written in its place.
    const fs::path keep = dir / "keep.csv";
    { std::ofstream(keep) << "old contents"; }
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    filePath = QString::fromStdString(keep.string());
    messages.clear();
    tab.SaveAll();
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_EQ(messages.size(), 1u);
    if (::geteuid() != 0) {
        EXPECT_NE(messages[0], CUiText::Get(kTextSaved));
        EXPECT_EQ(ReadAll(keep), "old contents");
    }
}

TEST_F(RecordsTab, DropAndLoadReadEveryAcceptedVersion) {
    struct SCase {
        const char* file;
        bool drop; // else the load button
        int rate, records;
        int32_t newest;
    } cases[] = {
        {"v2.csv", true, 4, 3, 4},       {"v3.csv", false, 20, 2, 12},    {"v4.csv", true, 10, 3, 103},
        {"v203.csv", false, 50, 2, 201}, {"v4_lf.csv", true, 2, 2, 6},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file);
        Fill(1500, 5000);
        tab.RecordsChanged();
        Chart().SetOffset(300);
        messages.clear();
        const QString path = QString::fromStdString((DataDir() / c.file).string());
        if (c.drop) {
            EXPECT_TRUE(Drop({QUrl::fromLocalFile(path), QUrl::fromLocalFile(QStringLiteral("/nonexistent/other.csv"))}));
        } else {
            filePath = path;
            CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcLoad)->click();
            EXPECT_FALSE(lastDialogWasSave);
        }
        EXPECT_TRUE(messages.empty());
        {
            CMLockGuard g(ecu.Tracker().Mutex());
            EXPECT_EQ(ecu.Tracker().Count(), c.records) << "the file replaces the list";
            EXPECT_EQ(ecu.Tracker().record_rate, c.rate);
            ASSERT_NE(ecu.Tracker().FirstItem(), nullptr);
            EXPECT_EQ(ecu.Tracker().FirstItem()->counter, c.newest);
        }
        EXPECT_EQ(Chart().Offset(), 0) << "the newest record at the right edge";
        ExpectBarFollowsChart();
    }
}

TEST_F(RecordsTab, LoadFailuresTellTheReason) {
    Fill(100);
    tab.RecordsChanged();
    // A file that cannot be opened: the reason, and the list as it was.
    filePath = QString::fromStdString(Path("absent.csv"));
    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcLoad)->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("absent.csv")));
    EXPECT_EQ(Count(), 100);
    // A drop that carries no local file is ignored.
    messages.clear();
    EXPECT_FALSE(Drop({QUrl(QStringLiteral("https://example.invalid/engine_log.csv"))}));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Count(), 100);
    // A file that is no flight log, or only the start of one: the reason in the interface
    // language, and the list as it was, record for record, with the view on it.
    auto rows = [&] {
        std::vector<std::string> r;
        CMLockGuard g(ecu.Tracker().Mutex());
        for (int i = 0; i < ecu.Tracker().Count(); ++i)
            r.push_back(CFlightLogFile::DataRow(*ecu.Tracker().ItemAt(i)));
        return r;
    };
    Fill(1000, 200); // more than one screen, scrolled back a little
    tab.RecordsChanged();
    Chart().SetOffset(20);
    const std::vector<std::string> before = rows();
    const int barMaximum = Bar()->maximum(), barValue = Bar()->value();
    { std::ofstream(dir / "v1.csv", std::ios::binary) << "version,1,2\r\n1,2,3,4,5,6,7,8,9,10,11,12,13\r\n"; }
    { std::ofstream(dir / "log.json", std::ios::binary) << "{\"records\": [1, 2, 3]}\n"; }
    struct SCase {
        const char* file;
        int language;
        const char* says;
    } cases[] = {{"v1.csv", CLangText::kEnglish, "version"},
                 {"log.json", CLangText::kEnglish, "not a flight log"},
                 {"log.json", CLangText::kChinese, "不是飞行记录文件"},
                 {"absent.csv", CLangText::kChinese, "无法打开"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.language ? " en" : " zh"));
        CUiText::SetLanguage(c.language);
        messages.clear();
        filePath = QString::fromStdString(Path(c.file));
        CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcLoad)->click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].contains(QString::fromUtf8(c.says))) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].startsWith(CUiText::Get(kTextLoadFailed).section('%', 0, 0)));
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(Bar()->maximum(), barMaximum);
        EXPECT_EQ(Bar()->value(), barValue);
        EXPECT_EQ(Chart().Offset(), 20);
    }
    CUiText::SetLanguage(CLangText::kEnglish);
}

// A load over records that are in no file asks first: Cancel loads nothing, Save writes them
// before the load, Discard just loads; records that came from a file are not asked about.
TEST_F(RecordsTab, ALoadOverUnsavedRecordsAsksFirst) {
    const QString log = QString::fromStdString((DataDir() / "v4.csv").string());
    Fill(100);
    tab.RecordsChanged();
    unsavedAnswer = CDialogTrack::AnswerCancel;
    EXPECT_FALSE(tab.LoadLogFile(log));
    ASSERT_EQ(unsavedQuestions.size(), 1u);
    EXPECT_TRUE(unsavedQuestions[0].contains(QStringLiteral("Save the flight log first?")));
    EXPECT_TRUE(unsavedQuestions[0].contains(QStringLiteral("100")));
    EXPECT_EQ(Count(), 100);
    EXPECT_EQ(fileDialogs, 0);

    // Save, with the file dialog cancelled: nothing saved, nothing loaded.
    unsavedAnswer = CDialogTrack::AnswerSave;
    filePath.clear();
    EXPECT_FALSE(tab.LoadLogFile(log));
    EXPECT_EQ(fileDialogs, 1);
    EXPECT_EQ(Count(), 100);

    filePath = QString::fromStdString(Path("kept.csv"));
    EXPECT_TRUE(tab.LoadLogFile(log));
    EXPECT_EQ(unsavedQuestions.size(), 3u);
    EXPECT_EQ(Count(), 3) << "the file's records";
    CDeviceECUTracker kept;
    ASSERT_TRUE(CFlightLogFile::Load(Path("kept.csv"), kept).Ok());
    {
        CMLockGuard g(kept.Mutex());
        EXPECT_EQ(kept.Count(), 100) << "saved before they went";
    }
    // The loaded records are in their file: the next load goes through unasked.
    EXPECT_FALSE(tab.HasUnsavedRecords());
    EXPECT_TRUE(tab.LoadLogFile(QString::fromStdString(Path("kept.csv"))));
    EXPECT_EQ(unsavedQuestions.size(), 3u);
    EXPECT_EQ(Count(), 100);
    Fill(1, 5000);
    unsavedAnswer = CDialogTrack::AnswerDiscard;
    EXPECT_TRUE(tab.LoadLogFile(log));
    EXPECT_EQ(unsavedQuestions.size(), 4u);
    EXPECT_EQ(Count(), 3);
}

TEST_F(RecordsTab, EraseAsksFirstAndOnlyOkRequestsIt) {
    answer = false;
    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcErase)->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], QStringLiteral("Are you sure to erase?"));
    EXPECT_FALSE(ecu.IsErasePending()) << "Cancel changes nothing";
    answer = true;
    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcErase)->click();
    EXPECT_TRUE(ecu.IsErasePending());
}

TEST_F(RecordsTab, EraseProgressBlocksTheMouseButTheLoadingNoticeDoesNot) {
    Fill(1000);
    tab.RecordsChanged();
    tab.SetDownloadActive(true);
    EXPECT_GT(NoticePixels(Chart().Image()), 0);
    Move({200, 150});
    EXPECT_TRUE(Chart().CursorShown()) << "the loading notice leaves the mouse alone";
    RightDrag(300, 200);
    EXPECT_EQ(Chart().SelectionIndex(0), 109);
    tab.SetDownloadActive(false);
    EXPECT_EQ(NoticePixels(Chart().Image()), 0);

    tab.SetEraseProgress(7);
    EXPECT_GT(NoticePixels(Chart().Image()), 0);
    Move({220, 150});
    EXPECT_FALSE(Chart().CursorShown());
    RightDrag(300, 200);
    EXPECT_EQ(Chart().SelectionIndex(0), -1) << "no new selection while erasing";
    const int offset = Chart().Offset();
    LeftDrag(100, 200);
    EXPECT_EQ(Chart().Offset(), offset);
    tab.SetEraseProgress(0);
    Move({220, 150});
    EXPECT_TRUE(Chart().CursorShown());
}

TEST_F(RecordsTab, ChannelBoxesBuildTheMaskAndSelectAllLeavesAutoscaleAlone) {
    Fill(1000);
    tab.RecordsChanged();
    EXPECT_EQ(Chart().ChannelMask(), CGraphTrack::kAllChannels);
    EXPECT_GT(CurvePixels(Chart().Image()), 0);
    tab.AutoscaleBox()->setChecked(true);
    EXPECT_EQ(Chart().ChannelMask(), 0x8007FFFFu);
    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcUnselectAll)->click();
    for (int i = 0; i < CDialogTrack::kChannelBoxes; ++i)
        EXPECT_FALSE(tab.ChannelBox(i)->isChecked()) << i;
    EXPECT_TRUE(tab.AutoscaleBox()->isChecked());
    EXPECT_EQ(Chart().ChannelMask(), CGraphTrack::kAutoscaleBit);
    EXPECT_EQ(CurvePixels(Chart().Image()), 0) << "no curves";
    // Channel boxes and their bits, in the column's order.
    const std::pair<int, uint32_t> boxes[] = {{1071, 0x1},    {1072, 0x2},     {1073, 0x4},    {1074, 0x8},
                                              {1076, 0x20},   {1077, 0x40},    {1078, 0x80},   {1079, 0x100},
                                              {1080, 0x200},  {1081, 0x400},   {1082, 0x800},  {1075, 0x10},
                                              {1182, 0x1000}, {1083, 0x2000},  {1183, 0x4000}, {1184, 0x8000},
                                              {1187, 0x10000}, {1186, 0x20000}, {1188, 0x40000}};
    tab.AutoscaleBox()->setChecked(false);
    for (const auto& [id, bit] : boxes) {
        auto* box = CControlId::Find<QCheckBox>(&tab, id);
        ASSERT_NE(box, nullptr) << id;
        box->setChecked(true);
        EXPECT_EQ(Chart().ChannelMask(), bit) << id;
        box->setChecked(false);
    }
    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcSelectAll)->click();
    EXPECT_EQ(Chart().ChannelMask(), 0x7FFFFu);
}

TEST_F(RecordsTab, TheThrustCurveIsDrawn) {
    Fill(300); // thrust counter % 1200: a rising line
    tab.RecordsChanged();
    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcUnselectAll)->click();
    CControlId::Find<QCheckBox>(&tab, 1082)->setChecked(true); // thrust only
    ASSERT_EQ(Chart().ChannelMask() & ~CGraphTrack::kAutoscaleBit, 0x800u);
    int thrustPixels = 0;
    const QImage img = Chart().Image();
    for (int y = kCurveTop + 1; y < kBottom; ++y)
        for (int x = kLeft + 1; x < kRight; ++x)
            thrustPixels += (img.pixel(x, y) & 0xFFFFFF) == 0x00FF80;
    EXPECT_GT(thrustPixels, 200) << "the thrust curve in its colour";
}

TEST_F(RecordsTab, AutoscaleScansALogThatFitsOnOneScreen) {
    Fill(100); // fewer records than the chart's columns: no scrolling at all
    tab.RecordsChanged();
    ASSERT_EQ(Chart().MaxOffset(), 0);
    tab.AutoscaleBox()->setChecked(true);
    // The log's own maxima with their headroom, not the start values (1000 rpm, 10 mV).
    EXPECT_EQ(Chart().Scales().engineRpm, 1100 * 120 / 100);
    EXPECT_EQ(Chart().Scales().pumpVol, 100 * 116 / 100);
    EXPECT_EQ(Chart().Scales().current, 100 * 106 / 100);
}

// A long log's autoscale takes its maxima from a table kept with the list: the records up to
// a whole group of them, then the group's maxima to the oldest record. A spike on either side
// of a group's edge, and one among the last records, which lie in no whole block, must raise
// the scale exactly while the offset is at or before it, and never once the offset passed it.
TEST_F(RecordsTab, AutoscaleOfALongLogTakesEveryRecordFromTheOffsetToTheOldest) {
    constexpr int kRecords = 10005; // neither whole blocks nor whole groups
    auto fill = [&](int spike) {
        FillList(ecu.Tracker(), kRecords, [spike](int index, CDeviceECUTItem& r) {
            if (index == spike) {
                r.engine_rpm = 50000;
                r.current = 4000;
            }
        });
    };
    // The maxima from index `from` to the oldest, read record by record.
    auto expected = [&](int from) {
        CDeviceECUTracker& t = ecu.Tracker();
        CMLockGuard g(t.Mutex());
        int32_t rpm = 1000, current = 10;
        for (int i = from; i < t.Count(); ++i) {
            rpm = std::max({rpm, t.ItemAt(i)->engine_rpm, t.ItemAt(i)->starter_rpm});
            current = std::max(current, t.ItemAt(i)->current);
        }
        return std::pair<int32_t, int32_t>{rpm * 120 / 100, current * 106 / 100};
    };
    tab.AutoscaleBox()->setChecked(true);
    for (int spike : {5, 6399, 6400, 6401, kRecords - 6, kRecords - 1}) {
        fill(spike);
        tab.RecordsChanged();
        for (int offset : {0, spike - 200, spike - 1, spike, spike + 1, spike + 70, Chart().MaxOffset()}) {
            if (offset < 0 || offset > Chart().MaxOffset())
                continue;
            SCOPED_TRACE(::testing::Message() << "spike " << spike << " offset " << offset);
            Chart().SetOffset(offset);
            ASSERT_EQ(Chart().Offset(), offset);
            const auto [rpm, current] = expected(offset);
            EXPECT_EQ(Chart().Scales().engineRpm, rpm);
            EXPECT_EQ(Chart().Scales().current, current);
            EXPECT_EQ(rpm == 50000 * 120 / 100, offset <= spike);
        }
    }
}

TEST_F(RecordsTab, CaptionsFollowTheLanguage) {
    const std::tuple<int, const char*, const char*> captions[] = {
        {1062, "Save To File", "保存到文件"}, {1072, "EGT", "温度 - 排气"},    {1075, "Pump Voltage", "油泵 - 电压"},
        {1185, "Autoscale", "自动缩放"},      {1066, "UnSelect All", "取消选择"}, {1067, "Erase", "擦除记录"},
    };
    for (int language : {CLangText::kChinese, CLangText::kEnglish}) {
        CUiText::SetLanguage(language);
        tab.Recaption();
        for (const auto& [id, english, chinese] : captions)
            EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&tab, id)),
                      QString::fromUtf8(language == CLangText::kEnglish ? english : chinese))
                << id;
    }
}

TEST_F(RecordsTab, AMouseMoveRepaintsOnlyOverTheCachedCurves) {
    Fill(5000);
    tab.RecordsChanged();
    const int renders = Chart().LayerRenders();
    for (int x = 100; x < 140; ++x)
        Move({x, 150});
    EXPECT_EQ(Chart().LayerRenders(), renders) << "the cursor does not redraw the curves";
    EXPECT_TRUE(Chart().CursorShown());
    Bar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(Chart().LayerRenders(), renders + 1);
    Fill(1, 9000); // a new record, before its event
    Move({141, 150});
    EXPECT_EQ(Chart().LayerRenders(), renders + 2) << "a changed list is drawn anew";
    Chart().SetChannelMask(0x2);
    EXPECT_EQ(Chart().LayerRenders(), renders + 3);
}

TEST_F(RecordsTab, HostPassesMouseInputOnToTheTab) {
    Fill(1000);
    tab.RecordsChanged();
    QTest::mouseMove(tab.ChartHost(), QPoint(150, 150));
    EXPECT_TRUE(WaitUntil([&] { return Chart().CursorShown(); }, 5000));
    EXPECT_EQ(Chart().CursorPos(), QPoint(150, 150));
    Chart().SetOffset(0);
    QTest::mouseDClick(tab.ChartHost(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
    // A double click asks the client to stop a running download; with none running nothing shows.
    EXPECT_EQ(Chart().DownloadActive(), 0);
}

TEST_F(RecordsTab, ASingleRecordSpikeShowsAtFullZoomOutAndTheReadOutShowsTheCursorsRecord) {
    constexpr int kRecords = 100000;
    constexpr int kSpike = 50037; // index of the spike: not a multiple of the zoom
    FillList(ecu.Tracker(), kRecords, EgtSpikeAt(kSpike));
    {
        CMLockGuard g(ecu.Tracker().Mutex());
        ecu.Tracker().record_rate = 10;
    }
    tab.RecordsChanged();
    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcUnselectAll)->click();
    CControlId::Find<QCheckBox>(&tab, 1072)->setChecked(true); // EGT only, full scale 1000
    while (Chart().Zoom() != CGraphTrack::kMinZoom)
        Wheel(-120, 300);
    Chart().SetOffset(30000);
    ASSERT_EQ(Chart().Offset(), 30000);
    const int spikeX = Chart().XOfIndex(kSpike); // column 200: x 209
    ASSERT_EQ(spikeX, 209);
    // 500 degrees lie at y 160, 1000 at the curve top (40); 750 would be at 100.
    auto redAbove = [&](int x) {
        int n = 0;
        for (int y = kCurveTop; y < 100; ++y)
            n += IsRed(Chart().Image().pixel(x, y));
        return n;
    };
    EXPECT_GT(redAbove(spikeX), 20) << "the spike's column reaches the top";
    for (int x : {100, 150, 205, 213, 300})
        EXPECT_EQ(redAbove(x), 0) << x;
    EXPECT_TRUE(IsRed(Chart().Image().pixel(300, 160))) << "the baseline";

    // The read-out shows the record at the cursor's index, the first of its column.
    Move({spikeX, 150});
    const int index = Chart().IndexAtX(spikeX);
    EXPECT_EQ(index, 50000);
    const CDeviceECUTItem shown = Chart().CursorRecord();
    EXPECT_EQ(shown.counter, kRecords - index);
    EXPECT_EQ(shown.temperature, 500);
    // With the spike at the start of the column, the read-out shows the spike.
    Chart().SetOffset(30037);
    Move({spikeX, 151});
    EXPECT_EQ(Chart().CursorRecord().temperature, 1000);
    bool found = false;
    for (const CGraphTrack::SPanelText& t : Chart().CursorTexts())
        found = found || t.text == QStringLiteral("EGT: 1000 \u2103");
    EXPECT_TRUE(found);
}

// The spike at every zoom out and at every place inside its column: the columns read whole
// blocks of records from a table beside the list and the ends of a column record by record,
// and short columns read every record.
TEST_F(RecordsTab, ASpikeShowsAtEveryZoomOutWhereverItLiesInItsColumn) {
    constexpr int kRecords = 100000, kSpike = 50037;
    FillList(ecu.Tracker(), kRecords, EgtSpikeAt(kSpike));
    tab.RecordsChanged();
    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcUnselectAll)->click();
    CControlId::Find<QCheckBox>(&tab, 1072)->setChecked(true);
    auto redAbove = [&](int x) {
        int n = 0;
        for (int y = kCurveTop; y < 100; ++y)
            n += IsRed(Chart().Image().pixel(x, y));
        return n;
    };
    for (int zoom : {-2, -7, -15, -16, -17, -33, -64, -100}) {
        while (Chart().Zoom() != zoom)
            Wheel(Chart().Zoom() > zoom ? -120 : 120, 300);
        const int perColumn = -zoom;
        // The spike first, inside, and last of its column (the column 150 from the right).
        for (int place : {0, perColumn / 2, perColumn - 1}) {
            SCOPED_TRACE(::testing::Message() << "zoom " << zoom << " place " << place);
            Chart().SetOffset(kSpike - 150 * perColumn - place);
            ASSERT_EQ(Chart().Offset(), kSpike - 150 * perColumn - place);
            const int x = Chart().XOfIndex(kSpike);
            ASSERT_EQ(x, kRight - 150);
            EXPECT_GT(redAbove(x), 20);
            EXPECT_EQ(redAbove(x + 3), 0);
            EXPECT_EQ(redAbove(x - 3), 0);
            EXPECT_EQ(redAbove(kRight - 20), 0);
        }
    }
}

// The block table must follow the list even when a change keeps its length: the same number
// of records, other values.
TEST_F(RecordsTab, ReplacedRecordsOfTheSameCountRedrawTheColumns) {
    constexpr int kRecords = 50000, kSpike = 20004;
    auto fill = [&](bool spike) { FillList(ecu.Tracker(), kRecords, EgtSpikeAt(spike ? kSpike : -1)); };
    fill(false);
    tab.RecordsChanged();
    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcUnselectAll)->click();
    CControlId::Find<QCheckBox>(&tab, 1072)->setChecked(true);
    while (Chart().Zoom() != CGraphTrack::kMinZoom)
        Wheel(-120, 300);
    Chart().SetOffset(0);
    const int x = Chart().XOfIndex(kSpike);
    auto topPixel = [&] { return Chart().Image().pixel(x, kCurveTop + 5); };
    EXPECT_FALSE(IsRed(topPixel()));
    fill(true);
    tab.RecordsChanged();
    EXPECT_TRUE(IsRed(topPixel())) << "the new spike shows";
    fill(false);
    tab.SetDownloadActive(true); // while a download grows the list the records are read directly
    tab.RecordsChanged();
    EXPECT_FALSE(IsRed(topPixel())) << "the old spike is gone";
    fill(true);
    tab.RecordsChanged();
    EXPECT_TRUE(IsRed(topPixel()));
    tab.SetDownloadActive(false);
    fill(false);
    tab.RecordsChanged();
    EXPECT_FALSE(IsRed(topPixel()));
}

TEST(RecordsPanel, ReadOutTextsColoursAndFlags) {
    EnsureApp();
    CUiText::SetLanguage(CLangText::kEnglish);
    auto find = [](const std::vector<CGraphTrack::SPanelText>& texts, int x, int y) {
        for (const auto& t : texts)
            if (t.x == x && t.y == y)
                return t;
        return CGraphTrack::SPanelText{x, y, QStringLiteral("<none>"), QColor(), false};
    };
    const QColor red(200, 30, 30), black(Qt::black);
    {
        SCOPED_TRACE("error 2 with flag bits 5 and 9");
        CDeviceECUTItem r;
        r.engine_state = 5;
        r.error_coe = 0x222;
        r.counter = 1345;
        const auto texts = CGraphTrack::PanelTexts(r, 20, nullptr);
        const auto title = find(texts, 120, 5);
        EXPECT_EQ(title.colour, red);
        EXPECT_TRUE(title.bold);
        EXPECT_EQ(title.text, CGraphTrack::StateName(5) + " [ " + CGraphTrack::ErrorName(2) + " ]");
        EXPECT_EQ(find(texts, 5, 5).text, QStringLiteral("Time:  00:01:07.25"));
        EXPECT_EQ(find(texts, 5, 151).colour, red);   // bit 9
        EXPECT_EQ(find(texts, 5, 151).text, QStringLiteral("Err.EningOnline: 1"));
        EXPECT_EQ(find(texts, 5, 167).colour, red);   // bit 5
        EXPECT_EQ(find(texts, 5, 183).colour, black); // bit 6
        EXPECT_EQ(find(texts, 5, 183).text, QStringLiteral("Err.CurOver: 0"));
        EXPECT_EQ(find(texts, 160, 151).colour, black);
        EXPECT_EQ(find(texts, 160, 167).colour, black);
    }
    {
        SCOPED_TRACE("no record under the cursor");
        const auto texts = CGraphTrack::PanelTexts(CDeviceECUTItem(), 2, nullptr);
        EXPECT_EQ(find(texts, 5, 5).text, QStringLiteral("Time:  00:00:00.00"));
        EXPECT_EQ(find(texts, 120, 5).colour, black);
        EXPECT_EQ(find(texts, 5, 21).text, QStringLiteral("RPM 1: 0 rpm"));
        EXPECT_EQ(find(texts, 260, 165).text, QStringLiteral("<none>")) << "no second differences";
    }
    {
        SCOPED_TRACE("states and errors without a name show their number");
        CDeviceECUTItem r;
        r.engine_state = 20;
        r.error_coe = 25;
        EXPECT_EQ(find(CGraphTrack::PanelTexts(r, 2, nullptr), 120, 5).text, QStringLiteral("20 [ 25 ]"));
    }
    {
        SCOPED_TRACE("values and second differences");
        CDeviceECUTItem r, older;
        r.engine_vol = 1207;
        r.pressure = 101300;
        r.fuel_press = 612;
        r.engine_rpm = 50000;
        r.temperature = 640;
        older.engine_rpm = 48000;
        older.temperature = 655;
        const auto texts = CGraphTrack::PanelTexts(r, 2, &older);
        EXPECT_EQ(find(texts, 120, 53).text, QStringLiteral("Voltage: 12.07 V"));
        EXPECT_EQ(find(texts, 220, 53).text, QStringLiteral("Pressure: 101300 Pa (100.00%)"));
        EXPECT_EQ(find(texts, 5, 117).text, QStringLiteral("FuelPress: 0.612Mpa"));
        EXPECT_EQ(find(texts, 260, 165).text, QStringLiteral("2000"));
        EXPECT_EQ(find(texts, 260, 181).text, QStringLiteral("-15"));
    }
    {
        SCOPED_TRACE("every value with its unit, rpm in the words of the language");
        CDeviceECUTItem r;
        r.propeller_rpm = 9000;
        r.pump_temp = 41;
        r.current = 123;
        r.rc_input1 = 1500;
        r.pump_vol = 4600;
        r.pump_rpm = 30000;
        r.starter_vol = 252;
        r.starter_rpm = 2999;
        r.fuel_temp = -4;
        const struct {
            int x, y;
            const char* english;
            const char* chinese;
        } cases[] = {
            {120, 21, "RPM 2: 9000 rpm", "转速2: 9000 转/分"},
            {220, 37, "Pump.Temp: 41 \u2103", "PUMP温度: 41 \u2103"},
            {5, 53, "Current: 12.3 A", "电流: 12.3 A"},
            {5, 69, "RC.Throttle: 1500 \u00b5s", "遥控-油门: 1500 \u00b5s"},
            {120, 85, "Pump Vol: 4600 mV", "油泵电压: 4600 mV"},
            {220, 85, "Pump Rpm, 30000 rpm", "油泵转速, 30000 转/分"},
            {5, 101, "FuelTemp: -4 \u2103", nullptr},
            {220, 101, "StarterVol: 25.2 V", "启动电机电压: 25.2 V"},
            {220, 117, "StarterRPM: 2999 rpm", "启动电机转速: 2999 转/分"},
        };
        for (int language : {CLangText::kEnglish, CLangText::kChinese}) {
            CUiText::SetLanguage(language);
            const auto texts = CGraphTrack::PanelTexts(r, 2, nullptr);
            for (const auto& c : cases) {
                const char* want = language == CLangText::kEnglish ? c.english : c.chinese;
                if (want) {
                    EXPECT_EQ(find(texts, c.x, c.y).text, QString::fromUtf8(want)) << c.x << "," << c.y;
                }
            }
        }
        CUiText::SetLanguage(CLangText::kEnglish);
    }
}

// Events as the main window forwards them.
void Forward(CDialogTrack& tab, int code, int value) {
    if (code == CDeviceECU::kEventRecords)
        tab.RecordsChanged();
    else if (code == CDeviceECU::kEventDownload)
        tab.SetDownloadActive(value != 0);
    else if (code == CDeviceECU::kEventErase)
        tab.SetEraseProgress(value);
}

// The tab on a client of a virtual ECU that holds a stored log of kRecords.
struct SDownloadTab {
    static constexpr int kRecords = 3000;
    static SSimECUOptions WithLog() {
        SSimECUOptions sim = CDialogRig::Paged();
        sim.preload = kRecords;
        return sim;
    }
    SDownloadTab() : rig(WithLog()) {
        CUiText::SetLanguage(CLangText::kEnglish);
        tab.SetECU(&rig.Ecu());
        tab.ChartHost()->setFixedSize(kHostW, kHostH);
    }
    CDialogRig rig;
    CDialogTrack tab;
};

TEST(RecordsDownload, ADownloadFillsTheChartBehindTheLoadingNoticeAndAConfirmedEraseEmptiesTheController) {
    SDownloadTab d;
    constexpr int kRecords = SDownloadTab::kRecords;
    CDialogRig& rig = d.rig;
    CDialogTrack& tab = d.tab;
    tab.Hooks().question = [](QWidget*, const QString&) { return true; };
    tab.show();
    int noticeWhileLoading = -1, erasing = 0, downloadEnds = 0;
    rig.onEvent = [&](int code, int value) {
        Forward(tab, code, value);
        if (code == CDeviceECU::kEventDownload && value == 1 && noticeWhileLoading < 0)
            noticeWhileLoading = NoticePixels(tab.Chart().Image());
        if (code == CDeviceECU::kEventDownload && value == 0)
            ++downloadEnds;
        if (code == CDeviceECU::kEventErase && value != 0)
            erasing = std::max(erasing, NoticePixels(tab.Chart().Image()));
    };
    ASSERT_TRUE(rig.WaitReady());
    rig.Ecu().SetLogDownloadEnabled(true); // as the main window does once it is set up
    auto count = [&] {
        CMLockGuard g(rig.Ecu().Tracker().Mutex());
        return rig.Ecu().Tracker().Count();
    };
    ASSERT_TRUE(rig.AdvanceUntil([&] { return downloadEnds > 0 && count() >= kRecords; }));
    EXPECT_GT(noticeWhileLoading, 0) << "the loading notice shows while the download runs";
    EXPECT_EQ(tab.Chart().DownloadActive(), 0);
    EXPECT_FALSE(tab.Chart().DownloadInterrupted());
    EXPECT_EQ(NoticePixels(tab.Chart().Image()), 0);
    EXPECT_EQ(count(), kRecords);
    EXPECT_GT(CurvePixels(tab.Chart().Image()), 1000);
    EXPECT_EQ(tab.ScrollBar()->maximum(), kRecords - 400);
    EXPECT_EQ(tab.ScrollBar()->value(), kRecords - 400) << "the newest record at the right edge";

    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcErase)->click();
    // The picture may be repainted only after an erase event (paints are spaced), so the notice
    // is also looked for while the erase runs.
    ASSERT_TRUE(rig.AdvanceUntil([&] {
        if (tab.Chart().EraseProgress() != 0)
            erasing = std::max(erasing, NoticePixels(tab.Chart().Image()));
        return count() == 0 && rig.Sim().Snapshot().records.empty();
    }));
    // The emptied list reaches the tab with the last events, which may still be on their way.
    ASSERT_TRUE(rig.AdvanceUntil([&] {
        if (tab.Chart().EraseProgress() != 0)
            erasing = std::max(erasing, NoticePixels(tab.Chart().Image()));
        return tab.Chart().EraseProgress() == 0 && tab.ScrollBar()->maximum() == 0;
    }));
    EXPECT_GT(erasing, 0) << "the erasing notice showed";
    EXPECT_EQ(tab.ScrollBar()->maximum(), 0);
}

// A controller whose maximum exhaust temperature reads 0 gives the EGT curve a full scale of
// 0: nothing is divided by it, and the curve lies on the bottom line at every zoom, never on
// the rows above it.
TEST(RecordsDownload, AZeroMaximumExhaustTemperatureLaysTheCurveOnTheBottomLine) {
    SDownloadTab d;
    CDialogRig& rig = d.rig;
    CDialogTrack& tab = d.tab;
    tab.show();
    rig.onEvent = [&](int code, int value) { Forward(tab, code, value); };
    ASSERT_TRUE(rig.WaitReady());
    ASSERT_TRUE(rig.Sim().ChangeParameter(15, 0));
    ASSERT_TRUE(rig.AdvanceUntil([&] { return rig.Ecu().GetParams().value[15] == 0; }));
    FillList(rig.Ecu().Tracker(), 2000, [](int index, CDeviceECUTItem& r) { r.temperature = 500 + index % 400; });
    tab.RecordsChanged();
    CControlId::Find<QAbstractButton>(&tab, CDialogTrack::IdcUnselectAll)->click();
    CControlId::Find<QCheckBox>(&tab, 1072)->setChecked(true); // EGT only
    for (int zoom : {1, 5, -2, -100}) {
        SCOPED_TRACE(::testing::Message() << "zoom " << zoom);
        while (tab.Chart().Zoom() != zoom)
            tab.Chart().Wheel(tab.Chart().Zoom() > zoom ? -120 : 120, QPoint(200, 150));
        tab.Chart().SetOffset(0);
        ASSERT_EQ(tab.Chart().Scales().maxEgt, 0);
        const QImage img = tab.Chart().Image();
        int above = 0, onBottom = 0;
        // Right of the EGT labels, which stand at the plot's left edge.
        for (int x = 100; x < kRight; ++x) {
            for (int y = kCurveTop; y < kBottom - 2; ++y)
                above += IsRed(img.pixel(x, y));
            onBottom += IsRed(img.pixel(x, kBottom));
        }
        EXPECT_EQ(above, 0);
        EXPECT_GT(onBottom, 250);
    }
}

TEST(RecordsDownload, ALinkLostMidwayMarksTheDownloadInterrupted) {
    SDownloadTab d;
    CDialogRig& rig = d.rig;
    CDialogTrack& tab = d.tab;
    tab.show();
    int recordsSeen = 0;
    // At the first end only: after the reconnect the client downloads again, which clears the mark.
    int firstEndInterrupted = -1;
    QString noticeAtFirstEnd = QStringLiteral("none yet");
    rig.onEvent = [&](int code, int value) {
        Forward(tab, code, value);
        if (code == CDeviceECU::kEventRecords)
            ++recordsSeen;
        if (code == CDeviceECU::kEventDownload && value == 0 && firstEndInterrupted < 0) {
            firstEndInterrupted = tab.Chart().DownloadInterrupted() ? 1 : 0;
            noticeAtFirstEnd = tab.NoticeText();
        }
    };
    ASSERT_TRUE(rig.WaitReady());
    rig.Ecu().SetLogDownloadEnabled(true);
    ASSERT_TRUE(rig.AdvanceUntil([&] { return recordsSeen > 0 || firstEndInterrupted >= 0; }));
    ASSERT_LT(firstEndInterrupted, 0) << "the download ended before the link could be cut";
    SSimFaultOptions cut;
    cut.disconnectAfterExchanges = 1;
    rig.Virtual().SetFaults(cut);
    ASSERT_TRUE(rig.AdvanceUntil([&] { return firstEndInterrupted >= 0; }));
    EXPECT_EQ(firstEndInterrupted, 1) << "a download cut by the lost link is not shown as whole";
    EXPECT_NE(rig.Ecu().GetDownloadResult().end, EECUDownloadEnd::kComplete);
    EXPECT_EQ(noticeAtFirstEnd, QString()) << "a lost link is no engine start";
}

// An engine started by the pilot ends the download: the notice line says why, in the interface
// language; once the engine stops the download goes on, which takes the notice away.
TEST(RecordsDownload, AnEngineStartPausesTheDownloadAndTheNoticeLineSaysSo) {
    SDownloadTab d;
    CDialogRig& rig = d.rig;
    CDialogTrack& tab = d.tab;
    tab.show();
    int recordsSeen = 0, ends = 0;
    rig.onEvent = [&](int code, int value) {
        Forward(tab, code, value);
        if (code == CDeviceECU::kEventRecords)
            ++recordsSeen;
        if (code == CDeviceECU::kEventDownload && value == 0)
            ++ends;
    };
    ASSERT_TRUE(rig.WaitReady());
    rig.Ecu().SetLogDownloadEnabled(true);
    ASSERT_TRUE(rig.AdvanceUntil([&] { return recordsSeen > 0 || ends > 0; }));
    ASSERT_EQ(ends, 0) << "the download ended before the engine could start";
    rig.Sim().SetStick(1500, 1900);
    ASSERT_TRUE(rig.AdvanceUntil([&] { return ends > 0; }));
    EXPECT_EQ(rig.Ecu().GetDownloadResult().end, EECUDownloadEnd::kEngineStart);
    EXPECT_EQ(tab.NoticeText(),
              QStringLiteral("download paused: the engine is running; it resumes when the engine stops"));
    EXPECT_TRUE(tab.Chart().DownloadInterrupted()) << "the log on screen is not whole";
    CUiText::SetLanguage(CLangText::kChinese);
    tab.Recaption();
    EXPECT_EQ(tab.NoticeText(), QString::fromUtf8(CLangText::GetText(kTextDownloadPaused, CLangText::kChinese)));
    SaveShot(&tab, QStringLiteral("records_paused_zh"));
    CUiText::SetLanguage(CLangText::kEnglish);

    // Once the engine has stopped, the download goes on and the whole log is listed.
    rig.Sim().SetStick(1000, 1000);
    ASSERT_TRUE(rig.AdvanceUntil([&] { return ends > 1; }, 200));
    EXPECT_EQ(tab.NoticeText(), QString());
    EXPECT_EQ(rig.Ecu().GetDownloadResult().end, EECUDownloadEnd::kComplete);
    EXPECT_FALSE(tab.Chart().DownloadInterrupted());
    const size_t stored = rig.Sim().Snapshot().records.size();
    CMLockGuard g(rig.Ecu().Tracker().Mutex());
    EXPECT_GT(stored, size_t(SDownloadTab::kRecords)) << "the run added records";
    EXPECT_EQ(size_t(rig.Ecu().Tracker().Count()), stored);
}

} // namespace
