#include "ui/pages/GraphTimeAxis.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogTime.h"
#include "ui/controls/Palette.h"

namespace {
constexpr int kTickLength = 4;
constexpr int kLabelGap = 12; // least room between two labels

int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
} // namespace

const std::vector<int64_t>& CGraphTimeAxis::Spacings() {
    // Round steps of the clock: tenths, seconds, minutes, hours, then days.
    static const std::vector<int64_t> kSpacings = [] {
        std::vector<int64_t> s = {1,    2,    5,    10,    20,    50,    100,   200,    500,    1000,   1500,
                                  3000, 6000, 12000, 30000, 60000, 90000, 180000, 360000, 720000, 1080000, 2160000,
                                  4320000, 8640000};
        for (int64_t d = 2; d <= 64; d *= 2)
            s.push_back(8640000 * d);
        return s;
    }();
    return kSpacings;
}

double CGraphTimeAxis::PixelsPerSecond(int zoom, int rate) {
    const double r = rate > 0 ? rate : 1;
    if (zoom > 0)
        return r * zoom;
    return zoom < 0 ? r / -double(zoom) : r;
}

int64_t CGraphTimeAxis::TickSpacing(double pixelsPerSecond, int minPixels) {
    for (int64_t s : Spacings())
        if (double(s) / 100.0 * pixelsPerSecond >= minPixels)
            return s;
    return Spacings().back();
}

int CGraphTimeAxis::MinTickPixels(const QFont& font) {
    const QFontMetrics m(font);
    return m.horizontalAdvance(QStringLiteral("00:00:00.00")) + kLabelGap;
}

int CGraphTimeAxis::Decimals(int64_t spacing) {
    return spacing % 100 == 0 ? 0 : (spacing % 10 == 0 ? 1 : 2);
}

std::vector<CGraphTimeAxis::SColumn> CGraphTimeAxis::ColumnsOf(const CDeviceECUTracker& t, int offset, int zoom,
                                                               int left, int right) {
    const int rate = t.record_rate;
    const int64_t count = t.Count();
    const int64_t step = zoom > 0 ? 1 : -int64_t(zoom), dx = zoom > 0 ? zoom : 1;
    // Columns k = 0.. at x = right - k * dx show the record offset + k * step.
    int64_t columns = 0;
    if (offset >= 0 && offset < count && right > left)
        columns = std::min<int64_t>((right - left - 1) / dx + 1, (count - 1 - offset) / step + 1);
    std::vector<SColumn> out(size_t(std::max<int64_t>(columns, 0)));
    if (out.empty())
        return out;
    std::vector<int64_t> counter(out.size());
    auto read = [&](int64_t k) {
        const auto* r = t.ItemAt(int(offset + k * step));
        return r ? int64_t(r->counter) : 0;
    };
    // The list runs newest first with strictly falling counters: where two columns' counters lie
    // as far apart as their records, every record between follows on without a gap and the
    // columns between need no look-up. So a log without gaps costs two reads, not one a column.
    struct SSpan {
        int64_t lo, hi;
    };
    std::vector<SSpan> todo{{0, columns - 1}};
    counter[0] = read(0);
    counter[size_t(columns - 1)] = read(columns - 1);
    while (!todo.empty()) {
        const SSpan s = todo.back();
        todo.pop_back();
        if (s.hi - s.lo < 2)
            continue;
        if (counter[size_t(s.lo)] - counter[size_t(s.hi)] == (s.hi - s.lo) * step) {
            for (int64_t k = s.lo + 1; k < s.hi; ++k)
                counter[size_t(k)] = counter[size_t(s.lo)] - (k - s.lo) * step;
            continue;
        }
        const int64_t mid = (s.lo + s.hi) / 2;
        counter[size_t(mid)] = read(mid);
        todo.push_back({s.lo, mid});
        todo.push_back({mid, s.hi});
    }
    for (int64_t k = 0; k < columns; ++k)
        out[size_t(k)] = {int(right - k * dx), CFlightLogTime::Centis(counter[size_t(k)], rate)};
    return out;
}

std::vector<CGraphTimeAxis::STick> CGraphTimeAxis::Ticks(const std::vector<SColumn>& columns, int64_t spacing) {
    std::vector<STick> out;
    if (spacing <= 0)
        return out;
    const int decimals = Decimals(spacing);
    for (size_t k = 0; k < columns.size(); ++k) {
        const SColumn& c = columns[k];
        // A tick on the column that shows a round time itself, or between it and its newer
        // neighbour when a round time falls between the two.
        if (c.centis % spacing == 0) {
            out.push_back({c.x, c.centis, QString::fromStdString(CFlightLogTime::Clock(c.centis, decimals))});
            continue;
        }
        if (k == 0)
            continue;
        const SColumn& newer = columns[k - 1];
        const int64_t t = FloorDiv(newer.centis, spacing) * spacing;
        if (t > c.centis && t < newer.centis && newer.centis % spacing != 0) {
            const double f = double(t - c.centis) / double(newer.centis - c.centis);
            const int x = c.x + int((newer.x - c.x) * f + 0.5);
            out.push_back({x, t, QString::fromStdString(CFlightLogTime::Clock(t, decimals))});
        }
    }
    return out;
}

void CGraphTimeAxis::Draw(QPainter& p, const QRect& plot, int labelTop, int width, const std::vector<STick>& ticks,
                          const QRect& avoid, const QFont& font) {
    p.save();
    // Grid lines as filled columns: a stroked (let alone dotted) line costs many times more.
    for (const STick& t : ticks)
        if (t.x > plot.left() && t.x < plot.right())
            p.fillRect(QRect(t.x, plot.top() + 1, 1, plot.height() - 2), CPalette::Current().Role(CPalette::AxisGrid));
    p.setPen(QPen(CPalette::Current().Role(CPalette::Text), 1));
    p.setFont(font);
    const QFontMetrics m(font);
    // Newest (rightmost) first: a label keeps its place when the one to its left would crowd it.
    int leftmost = width + kLabelGap;
    for (const STick& t : ticks) {
        if (t.x < plot.left() || t.x > plot.right())
            continue;
        p.drawLine(t.x, plot.bottom() - kTickLength, t.x, plot.bottom());
        const int w = m.horizontalAdvance(t.label);
        const QRect r(t.x - w / 2, labelTop, w, m.height());
        if (r.left() < 0 || r.right() >= width || r.right() + kLabelGap > leftmost || r.intersects(avoid))
            continue;
        p.drawText(r, Qt::AlignCenter, t.label);
        leftmost = r.left();
    }
    p.restore();
}

void CGraphTimeAxis::DrawCursorTime(QPainter& p, int x, int labelTop, int width, const QString& text,
                                    const QFont& font) {
    p.save();
    p.setFont(font);
    const QFontMetrics m(font);
    const int w = m.horizontalAdvance(text) + 6;
    const int left = std::clamp(x - w / 2, 0, std::max(0, width - w - 1));
    const QRect r(left, labelTop, w, m.height());
    p.fillRect(r, CPalette::Current().Role(CPalette::CursorBox));
    p.setPen(QPen(CPalette::Current().Role(CPalette::Text), 1));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
}
