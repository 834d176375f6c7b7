/*
 * Checks three small controls by themselves, with no controller behind them: the slider's
 * arithmetic, its mouse and wheel handling, and the colours of the edit and flag fields. The plain
 * slider tests set a range, then a value, and read back the position, which counts from the low
 * end, or from the high end if the range was given high-to-low. The fixture tests send Qt events
 * straight to a shown slider, where a drag stays provisional until the button is released. Changed
 * is counted with a signal spy to tell user input from values set in code.
 */
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "ui/controls/ColorEdit.h"
#include "ui/controls/ColorFlag.h"
#include "ui/controls/ColorSlider.h"
#include "ui/UiText.h"
#include "ecu/LangText.h"

namespace {

// One row: a and b go to SetRange in that order, value to SetValue, and the rest is expected back.
// For 800, 200 with value 300 the position is 800 - 300 = 500.
struct RangeCase {
    int a, b, value;
    int min, max, span;
    bool reversed;
    int position;
};

TEST(ColorSlider, RangeOrderAndValueGivePosition) {
    EnsureApp();
    const RangeCase cases[] = {
        {0, 1000, 250, 0, 1000, 1000, false, 250},
        {1000, 0, 250, 0, 1000, 1000, true, 750},   // high-to-low range counts from the top
        {200, 800, 100, 200, 800, 600, false, 0},   // clamped to the minimum
        {200, 800, 900, 200, 800, 600, false, 600}, // clamped to the maximum
        {800, 200, 300, 200, 800, 600, true, 500},
        {5, 5, 5, 5, 5, 0, true, 0}, // equal ends count as given high-to-low
    };
    for (const RangeCase& c : cases) {
        CColorSlider s;
        s.SetRange(c.a, c.b);
        // The range has to be in place first, since the value is clamped against it: 900 in
        // 200..800 becomes 800, position 600.
        s.SetValue(c.value);
        EXPECT_EQ(s.GetMinimum(), c.min) << c.a << ".." << c.b;
        EXPECT_EQ(s.GetMaximum(), c.max) << c.a << ".." << c.b;
        EXPECT_EQ(s.GetSpan(), c.span) << c.a << ".." << c.b;
        EXPECT_EQ(s.IsReversed(), c.reversed) << c.a << ".." << c.b;
        EXPECT_EQ(s.GetPosition(), c.position) << c.a << ".." << c.b << " value " << c.value;
    }
}

TEST(ColorSlider, NarrowerRangeCutsThePosition) {
    EnsureApp();
    CColorSlider s;
    s.SetRange(0, 1000);
    s.SetValue(900);
    // The value is not set again, so SetRange itself must cut the position from 900 to the new
    // span of 500.
    s.SetRange(0, 500);
    EXPECT_EQ(s.GetPosition(), 500);
}

// The position is the speed's share of the speed range times the span: (85000 - 35000) / 100000 *
// 1000 = 500. Speed is read back from the position, so a clamped speed returns as the range's end,
// not as given.
TEST(ColorSlider, SpeedMapsOntoThePositionBothWays) {
    EnsureApp();
    CColorSlider s;
    EXPECT_FALSE(s.SetValueFromSpeed(50000)); // no speed range yet
    EXPECT_EQ(s.GetSpeed(), 0);
    EXPECT_FALSE(s.SetSpeedRange(40000, 40000)); // empty range refused
    EXPECT_EQ(s.GetSpeed(), 0);
    s.SetRange(0, 1000);
    ASSERT_TRUE(s.SetSpeedRange(35000, 135000));
    EXPECT_FALSE(s.SetSpeedRange(35000, 135000)); // unchanged refused
    struct {
        int speed, position, back;
    } cases[] = {
        {35000, 0, 35000},      {135000, 1000, 135000},
        {85000, 500, 85000},    {10000, 0, 35000}, // below the range: clamped
        {200000, 1000, 135000},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(s.SetValueFromSpeed(c.speed));
        EXPECT_EQ(s.GetPosition(), c.position) << c.speed;
        EXPECT_EQ(s.GetSpeed(), c.back) << c.speed;
    }
    // A range that does not start at 0 still maps the speed range onto the whole travel.
    CColorSlider offset;
    // Speed 500 is half of 0..1000, so the position is half the span of 1000. It counts from the
    // minimum; the value itself would be 700.
    offset.SetRange(200, 1200);
    offset.SetSpeedRange(0, 1000);
    offset.SetValueFromSpeed(500);
    EXPECT_EQ(offset.GetPosition(), 500);
    EXPECT_EQ(offset.GetSpeed(), 500);
}

TEST(ColorSlider, ThumbTexts) {
    EnsureApp();
    const struct {
        int language;
        const char *throttle, *speed;
    } cases[] = {
        {CLangText::kEnglish, "Throttle:50.5%", "RPM:12000"},
        {CLangText::kChinese, "油门:50.5%", "转速:12000"},
    };
    for (const auto& c : cases) {
        CUiText::SetLanguage(c.language);
        CColorSlider s;
        s.SetRange(0, 1000);
        s.SetValue(505);
        EXPECT_EQ(s.ThrottleText(), QString::fromUtf8(c.throttle));
        s.SetSpeedRange(0, 100000);
        s.SetSpeedStep(1000);
        s.SetValue(123);
        EXPECT_EQ(s.SpeedText(), QString::fromUtf8(c.speed)); // 12300 rounded down to the step
    }
}

class SliderInput : public CAppTest {
  protected:
    void SetUp() override {
        EnsureApp();
        slider.resize(62, 402); // track height 402 - 60/3 - 2 = 380
        // The span equals the track height, so one pixel of drag is one position.
        slider.SetRange(0, 380);
        slider.show();
    }
    // Presses and moves but does not release, so a test can look at the open drag; it must send
    // the release itself to commit.
    void Drag(int fromY, int toY) {
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(30, fromY));
        QMouseEvent move(QEvent::MouseMove, QPointF(30, toY), slider.mapToGlobal(QPointF(30, toY)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &move);
    }
    void Wheel(int delta) {
        // The delta goes in as the angle delta, where 120 is one notch; the pixel delta stays
        // empty.
        QWheelEvent e(QPointF(30, 200), slider.mapToGlobal(QPointF(30, 200)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&slider, &e);
    }
    // Built with the fixture, before SetUp runs; each test gets a new one, so no drag or wheel
    // remainder carries over.
    CColorSlider slider;
};

TEST_F(SliderInput, DragUpRaisesAndReleaseCommits) {
    // The spy is connected before SetValue, so the final count of 2 also shows that setting a
    // value in code does not notify.
    QSignalSpy spy(&slider, &CColorSlider::Changed);
    slider.SetValue(100);
    Drag(300, 200); // 100 px up of a 380 px track over a span of 380
    EXPECT_TRUE(slider.IsDragging());
    EXPECT_EQ(slider.GetDragOffset(), 100);
    EXPECT_EQ(slider.GetDragValue(), 200);
    EXPECT_EQ(slider.GetPosition(), 100); // not committed yet
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(30, 200));
    EXPECT_FALSE(slider.IsDragging());
    EXPECT_EQ(slider.GetPosition(), 200);
    EXPECT_EQ(slider.GetDragOffset(), 0);
    EXPECT_EQ(spy.count(), 2); // the move and the commit
}

TEST_F(SliderInput, DragStopsAtBothEnds) {
    slider.SetValue(50);
    // 290 px down from 50 would give -240; the drag value is held at 0.
    Drag(100, 390); // far below empty
    EXPECT_EQ(slider.GetDragValue(), 0);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(30, 390));
    EXPECT_EQ(slider.GetPosition(), 0);
    Drag(395, 0);
    Drag(395, -2000); // far above full (the press restarts the drag)
    EXPECT_LE(slider.GetDragValue(), slider.GetSpan());
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(30, 0));
    EXPECT_EQ(slider.GetPosition(), slider.GetSpan());
}

TEST_F(SliderInput, DisabledSliderIgnoresTheMouse) {
    slider.SetValue(10);
    slider.EnableAndRedraw(false);
    Drag(300, 100);
    EXPECT_FALSE(slider.IsDragging());
    // With no drag under way the drag value is the position; an accepted drag would have raised it
    // by 200.
    EXPECT_EQ(slider.GetDragValue(), 10);
}

TEST_F(SliderInput, WheelStepsTenPerNotchWithinTheSpan) {
    QSignalSpy spy(&slider, &CColorSlider::Changed);
    slider.SetValue(375);
    Wheel(120);
    EXPECT_EQ(slider.GetPosition(), 380); // limited to the span
    Wheel(120);
    EXPECT_EQ(spy.count(), 1); // no change, no notification
    // Two notches down: 380 - 20 = 360.
    Wheel(-240);
    EXPECT_EQ(slider.GetPosition(), 360);
    slider.SetValue(5);
    Wheel(-120);
    EXPECT_EQ(slider.GetPosition(), 0);
    // Half notches add up to a whole one.
    Wheel(60);
    EXPECT_EQ(slider.GetPosition(), 0);
    Wheel(60);
    EXPECT_EQ(slider.GetPosition(), 10);
}

TEST_F(SliderInput, WheelWhileDraggingDoesNothing) {
    slider.SetValue(100);
    Drag(300, 250);
    Wheel(120);
    // A wheel step that got through would show as 110; the drag's own change is not committed yet.
    EXPECT_EQ(slider.GetPosition(), 100);
}

TEST(ColorEdit, AlarmColoursAndChangesOnlyOnTransitions) {
    EnsureApp();
    CColorEdit e;
    // Taken before any alarm, so the later comparison does not depend on a fixed normal colour.
    const QColor normal = e.GetBackground();
    e.SetAlarm(true);
    e.SetAlarm(true);
    // The repeated SetAlarm(true) is not counted; clearing the alarm below is the second change.
    EXPECT_EQ(e.GetAlarmChanges(), 1);
    EXPECT_EQ(e.GetBackground(), QColor(255, 200, 200));
    e.SetTextAndAlarm("12.5", false);
    EXPECT_EQ(e.text(), "12.5");
    EXPECT_EQ(e.GetBackground(), normal);
    EXPECT_EQ(e.GetAlarmChanges(), 2);
}

TEST(ColorFlag, StartsRedAndTakesItsColour) {
    EnsureApp();
    CColorFlag f;
    EXPECT_EQ(f.GetColor(), QColor(255, 0, 0));
    f.SetColor(QColor(0, 255, 0));
    EXPECT_EQ(f.GetColor(), QColor(0, 255, 0));
}

} // namespace
