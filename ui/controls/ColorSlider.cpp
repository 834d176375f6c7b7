/*
 * Draws a vertical slider and turns mouse drags and wheel notches into a position between 0 and
 * the span. A drag leaves m_position alone and changes only m_dragOffset; EndDrag adds the offset
 * to the position. Painting and both texts use the sum, so they follow the drag as it happens.
 * Setters called by the owner repaint without emitting Changed; that signal is kept for user
 * input.
 */
#include "ui/controls/ColorSlider.h"

#include <QFocusEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cstdint>

#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "ui/controls/DrawFonts.h"
#include "ui/controls/DrawnTexts.h"
#include "ui/controls/Palette.h"

namespace {
} // namespace

CColorSlider::CColorSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    // Qt need not clear the background first, since paintEvent covers the whole widget with an
    // opaque image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CColorSlider::SetRange(int a, int b) {
    const int lo = std::min(a, b), hi = std::max(a, b);
    // The ends may come in either order: SetRange(100, 0) gives minimum 0, maximum 100 and
    // reversed. Equal ends also count as reversed, with a span of 0.
    const bool reversed = !(a < b);
    if (lo == m_min && hi == m_max && reversed == m_reversed)
        return;
    m_min = lo;
    m_max = hi;
    m_reversed = reversed;
    m_span = m_max - m_min;
    // The position is kept as a distance from its end, not as a value, so a new range only cuts it
    // to the new span.
    if (m_position > m_span)
        m_position = m_span;
    update();
}

void CColorSlider::SetValue(int v) {
    v = std::clamp(v, m_min, m_max);
    // In a reversed range the position counts down from the maximum: value 30 in 0 to 100 is
    // stored as 70.
    const int pos = m_reversed ? m_max - v : v - m_min;
    if (pos != m_position) {
        m_position = pos;
        update();
    }
}

bool CColorSlider::SetSpeedRange(int low, int high) {
    if (low >= high || (low == m_speedLow && high == m_speedHigh))
        return false;
    m_speedLow = low;
    m_speedHigh = high;
    update();
    return true;
}

bool CColorSlider::SetValueFromSpeed(int speed) {
    if (m_speedLow >= m_speedHigh)
        return false;
    const int64_t s = std::clamp(speed, m_speedLow, m_speedHigh);
    // Multiplied in 64 bits before dividing. With a range of 0 to 100 and speeds 1000 to 9000,
    // speed 3000 gives 100 * 2000 / 8000 = 25.
    const int64_t v = m_min + int64_t(m_max - m_min) * (s - m_speedLow) / (m_speedHigh - m_speedLow);
    SetValue(int(v - m_dragOffset));
    return true;
}

int CColorSlider::GetSpeed() const {
    if (m_speedLow >= m_speedHigh || m_span <= 0)
        return 0;
    // The position already counts from the minimum, so it maps onto the speed range as is.
    const int64_t pos = int64_t(m_dragOffset) + m_position;
    // Position 25 of a span of 100, with speeds 1000 to 9000, gives 1000 + 25 * 8000 / 100 = 3000.
    return int(m_speedLow + pos * (m_speedHigh - m_speedLow) / m_span);
}

void CColorSlider::EnableAndRedraw(bool on) {
    update();
    setEnabled(on);
}

QString CColorSlider::ThrottleText() const {
    // Tenths of a percent in whole numbers: position 1 of a span of 3 gives 333, shown as 33 and
    // 3. An empty span reads as zero instead of dividing by it.
    const int64_t tenths = m_span > 0 ? int64_t(GetDragValue()) * 1000 / m_span : 0;
    return QString::asprintf(CLangText::GetText(kTextSliderThrottleValue), int(tenths / 10), int(tenths % 10));
}

QString CColorSlider::SpeedText() const {
    const int s = GetSpeed();
    // Cut down to a multiple of the step for display only: 3470 with step 50 shows 3450, while
    // GetSpeed still returns 3470.
    return QString::asprintf(CLangText::GetText(kTextSliderSpeed), s - s % m_speedStep);
}

void CColorSlider::paintEvent(QPaintEvent*) {
    const int w = width(), h = height();
    QImage img(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(devicePixelRatioF());
    img.fill(palette().color(QPalette::Window));
    {
        QPainter p(&img);
        CDrawnTexts::NewPicture();
        // The thumb band is a third of the width high, and the filled part may grow over the
        // height left, less two frame pixels. At 90x302, a is 30, and a half-way value gives b =
        // 50 * 270 / 100 = 135.
        const int a = w / 3;
        const int b = m_span > 0 ? int(int64_t(GetDragValue()) * (h - a - 2) / m_span) : 0;
        // Empty part of the bar, then the frame.
        const CPalette& palette = CPalette::Current();
        p.fillRect(QRect(0, 0, w - 1, h - a - b),
                   m_barColour.isValid() ? m_barColour : palette.Role(CPalette::SliderBar));
        p.setPen(palette.Role(CPalette::Frame));
        p.drawRect(0, 0, w - 1, h - 1);
        // Title in the top band.
        QFont title = CDrawFonts::Serif(std::max(1, w / 6));
        title.setBold(true);
        title.setItalic(true);
        title = CDrawFonts::FitCell(title, std::max(1, w / 6));
        p.setFont(title);
        p.setPen(palette.Role(CPalette::SliderTitle));
        CDrawnTexts::Draw(p, QRect(1, 1, w - 2, a - 1), Qt::AlignCenter | Qt::TextSingleLine,
                          QString::fromUtf8(CLangText::GetText(kTextSliderThrottle)));
        // Thumb band just above the filled part, the filled part below it.
        const QRect band(1, h - 1 - b - a, w - 2, a);
        p.fillRect(band, palette.Role(isEnabled() ? CPalette::SliderThumb : CPalette::SliderThumbOff));
        if (b > 0)
            p.fillRect(QRect(1, h - 1 - b, w - 2, b), palette.Role(CPalette::SliderFilled));
        QFont small = CDrawFonts::Sans(std::max(1, a / 4));
        p.setFont(small);
        p.setPen(palette.Role(CPalette::Ink));
        // Bit 0 shows the throttle and bit 1 the speed; with both set the band is split into two
        // halves.
        const bool showThrottle = m_displayFlags & 1, showSpeed = m_displayFlags & 2;
        if (showThrottle && showSpeed) {
            const QRect upper(band.left(), band.top(), band.width(), band.height() / 2);
            const QRect lower(band.left(), band.top() + band.height() / 2, band.width(), band.height() / 2);
            CDrawnTexts::Draw(p, upper, Qt::AlignCenter | Qt::TextSingleLine, ThrottleText());
            CDrawnTexts::Draw(p, lower, Qt::AlignCenter | Qt::TextSingleLine, SpeedText());
        } else if (showThrottle || showSpeed) {
            CDrawnTexts::Draw(p, band, Qt::AlignCenter | Qt::TextSingleLine,
                       showThrottle ? ThrottleText() : SpeedText());
        }
    }
    QPainter(this).drawImage(0, 0, img);
}

void CColorSlider::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    m_dragStart = int(event->position().y());
    m_dragging = true;
    setFocus(Qt::MouseFocusReason);
}

void CColorSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging)
        return;
    const int track = height() - (width() - 2) / 3 - 2;
    if (track <= 0)
        return;
    // Measured from the press each time, so rounding does not add up over many moves. Upwards is
    // positive: 27 pixels up on a track of 270 with a span of 100 gives 10.
    int offset = int(int64_t(m_span) * (m_dragStart - int(event->position().y())) / track);
    // Keeps position plus offset within 0 to m_span.
    offset = std::clamp(offset, -m_position, m_span - m_position);
    if (offset != m_dragOffset) {
        m_dragOffset = offset;
        update();
        emit Changed();
    }
}

// Reached from button release, leave and focus loss, whichever comes first; the later ones find
// m_dragging false and do nothing.
void CColorSlider::EndDrag() {
    if (!m_dragging)
        return;
    if (m_dragOffset != 0) {
        m_position = std::clamp(m_position + m_dragOffset, 0, m_span);
        // Cleared before Changed goes out, so GetDragValue does not count the offset twice: 40
        // with offset 10 becomes 50 with offset 0. IsDragging is still true for the receiver.
        m_dragOffset = 0;
        update();
        emit Changed();
    }
    m_dragging = false;
}

void CColorSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        EndDrag();
}

void CColorSlider::leaveEvent(QEvent* event) {
    EndDrag();
    QWidget::leaveEvent(event);
}

void CColorSlider::focusOutEvent(QFocusEvent* event) {
    EndDrag();
    QWidget::focusOutEvent(event);
}

void CColorSlider::wheelEvent(QWheelEvent* event) {
    // Accepted even during a drag, so that the wheel does not scroll a parent instead.
    event->accept();
    if (m_dragging)
        return;
    // Whole notches only (120 units each); fine-grained wheels accumulate.
    m_wheelRemainder += event->angleDelta().y();
    // Division truncates toward zero, so both directions work alike: -150 gives one notch down and
    // leaves -30 for the next event.
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder -= notches * 120;
    if (notches == 0)
        return;
    const int pos = std::clamp(m_position + notches * kWheelStep, 0, m_span);
    if (pos != m_position) {
        m_position = pos;
        update();
        emit Changed();
    }
}
