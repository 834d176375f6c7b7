// The flight-log chart in one file: its geometry, mouse arithmetic, cached layer, curves,
// columns and read-out all work on the same offset, zoom and scales; split apart they would
// only hand that state back and forth.
#include "ui/pages/GraphTrack.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStateText.h"
#include "ecu/FlightLogTime.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "runtime/MMutex.h"
#include "ui/FieldTips.h"
#include "ui/UiText.h"
#include "ui/controls/DrawFonts.h"
#include "ui/controls/DrawnTexts.h"
#include "ui/controls/Palette.h"
#include "ui/pages/DeviceColumns.h"
#include "ui/pages/GraphDraw.h"
#include "ui/pages/GraphTimeAxis.h"
#include "ui/pages/PagePicture.h"

namespace {

// Layout of the picture, in pixels.
constexpr int kRightMargin = 10, kBottomMargin = 20, kTopMargin = 20, kLeftMargin = 9;
constexpr int kPlotStep = 20;    // the plot height is a multiple of this
constexpr int kTitleBand = 20;   // empty band at the top of the plot, for the titles above it
constexpr int kGridStep = 32;    // grid lines and value labels
constexpr int kLabelFont = 16;   // labels, titles, zoom and count lines
constexpr int kPanelFont = 15;   // read-out panel
constexpr int kLabelRise = 16;   // a label stands this far above its grid line
constexpr int kAxisFont = 12;    // time axis, event labels
constexpr int kAxisTop = 3;      // time labels stand this far below the plot
constexpr int kMaxEgtParam = 15; // the controller's maximum exhaust temperature
constexpr int kBandAlpha = 100, kPanelAlpha = 200;
constexpr double kAtmospherePa = 101300.0;
constexpr int kPrefetchAhead = 16; // records the min/max scan asks memory for ahead of itself
constexpr size_t kCacheLine = 64;
constexpr int kBlock = 8;  // records per block of the column minima and maxima
constexpr int kPrefetchColumns = 2; // columns ahead whose records are asked for
constexpr int kScaleGroup = 64;     // records per entry of the autoscale's maxima to the oldest
static_assert(kScaleGroup % kBlock == 0, "an autoscale group is whole blocks");
constexpr size_t kBuildThreads = 12;      // at most this many threads build the block tables
constexpr size_t kBlocksPerThread = 4096; // and each a stretch of at least this many blocks
constexpr size_t kBlocksAhead = 4;        // blocks whose records a build asks memory for ahead

QColor Colour(CPalette::ERole role) {
    return CPalette::Current().Role(role);
}

// How a channel's value maps to the curve height: (value - base) / span of the full scale.
enum EScale {
    ScaleEngineRpm,
    ScalePropellerRpm,
    ScaleEgt,
    ScaleTemperature, // -60 at the bottom, 190 at the top
    ScalePumpVol,
    ScaleRadioVol,
    ScaleBatteryVol,
    ScaleStick, // 0..2400 us
    ScalePressure,
    ScaleCurrent,
    ScaleThrust,
    ScalePumpRpm,
    ScaleFuelPress,
    ScaleCombustion, // 0..2000
    ScaleStarterVol,
    ScaleOxygen,
};

struct SChannel {
    uint32_t bit;
    int32_t CDeviceECUTItem::*field;
    EScale scale;
    int pen;
    QColor colour;
};

// The curves in drawing order (later ones on top).
const SChannel kChannels[] = {
    {0x1, &CDeviceECUTItem::engine_rpm, ScaleEngineRpm, 3, QColor(0, 200, 0)},
    {0x1, &CDeviceECUTItem::propeller_rpm, ScalePropellerRpm, 3, QColor(100, 100, 20)},
    {0x2, &CDeviceECUTItem::temperature, ScaleEgt, 3, QColor(250, 0, 0)},
    {0x10, &CDeviceECUTItem::pump_vol, ScalePumpVol, 3, QColor(0, 0, 255)},
    {0x1000, &CDeviceECUTItem::pump_rpm, ScalePumpRpm, 3, QColor(128, 0, 255)},
    {0x20, &CDeviceECUTItem::radio_vol, ScaleRadioVol, 2, QColor(128, 128, 0)},
    {0x40, &CDeviceECUTItem::engine_vol, ScaleBatteryVol, 2, QColor(255, 60, 255)},
    {0x80, &CDeviceECUTItem::rc_input1, ScaleStick, 2, QColor(128, 0, 64)},
    {0x100, &CDeviceECUTItem::rc_input2, ScaleStick, 2, QColor(64, 128, 0)},
    {0x200, &CDeviceECUTItem::pressure, ScalePressure, 2, QColor(0, 128, 128)},
    {0x400, &CDeviceECUTItem::current, ScaleCurrent, 2, QColor(0, 128, 128)},
    {0x800, &CDeviceECUTItem::thrust, ScaleThrust, 2, QColor(0, 255, 128)},
    {0x4, &CDeviceECUTItem::ecu_temp, ScaleTemperature, 2, QColor(0, 200, 200)},
    {0x8, &CDeviceECUTItem::tcu_temp, ScaleTemperature, 2, QColor(0, 255, 128)},
    {0x2000, &CDeviceECUTItem::fuel_temp, ScaleTemperature, 1, QColor(128, 128, 64)},
    {0x4000, &CDeviceECUTItem::fuel_press, ScaleFuelPress, 1, QColor(128, 128, 0)},
    {0x8000, &CDeviceECUTItem::combustion_press, ScaleCombustion, 1, QColor(64, 255, 128)},
    {0x10000, &CDeviceECUTItem::starter_vol, ScaleStarterVol, 3, QColor(24, 96, 180)},
    {0x20000, &CDeviceECUTItem::starter_rpm, ScaleEngineRpm, 3, QColor(64, 180, 180)},
    {0x40000, &CDeviceECUTItem::oxygen_press, ScaleOxygen, 3, QColor(128, 180, 180)},
};
constexpr int kChannelCount = int(sizeof kChannels / sizeof kChannels[0]);

// Value labels and titles, left to right: the bit, the title's text id, colour and advance.
struct SLabel {
    uint32_t bit;
    int titleId;
    QColor colour;
    int advance;
};
const SLabel kLabels[] = {
    {0x1, 287, QColor(0, 200, 0), 60},     {0x1, 288, QColor(100, 100, 20), 60},
    {0x2, 289, QColor(250, 0, 0), 50},     {0x4, 290, QColor(0, 200, 200), 70},
    {0x8, 291, QColor(0, 255, 128), 70},   {0x10, 293, QColor(0, 0, 255), 50},
    {0x20, 294, QColor(128, 128, 0), 60},  {0x40, 295, QColor(255, 60, 255), 60},
    {0x80, 296, QColor(128, 0, 64), 80},   {0x100, 297, QColor(64, 128, 0), 80},
    {0x200, 299, QColor(64, 128, 128), 60}, {0x400, 300, QColor(0, 128, 128), 50},
    {0x800, 301, QColor(128, 255, 64), 0},
};
constexpr int kLabelCount = int(sizeof kLabels / sizeof kLabels[0]);
// The channel box of each label column, whose curve's unit the column's topmost label names.
constexpr int kLabelBoxes[] = {1071, 1071, 1072, 1073, 1074, 1075, 1076, 1077, 1078, 1079, 1080, 1081, 1082};
static_assert(sizeof kLabelBoxes / sizeof kLabelBoxes[0] == kLabelCount, "a box for every label column");
constexpr int kTextGap = 6; // least room between two texts of a row
constexpr int kTightGap = 4;          // and between two label columns that have no room to spare
constexpr int kLabelsRightMargin = 2; // the label columns end this far inside the picture

struct SSpan {
    int64_t base;
    int64_t span;
};

SSpan SpanOf(EScale scale, const CGraphTrack::SScales& s) {
    switch (scale) {
    case ScaleEngineRpm:
        return {0, s.engineRpm};
    case ScalePropellerRpm:
        return {0, s.propellerRpm};
    case ScaleEgt:
        return {0, s.maxEgt};
    case ScaleTemperature:
        return {-60, 250};
    case ScalePumpVol:
        return {0, s.pumpVol};
    case ScaleRadioVol:
        return {0, s.radioVol};
    case ScaleBatteryVol:
        return {0, s.batteryVol};
    case ScaleStick:
        return {0, 2400};
    case ScalePressure:
        return {0, s.pressure};
    case ScaleCurrent:
        return {0, s.current};
    case ScaleThrust:
        return {s.thrustMin, int64_t(s.thrustMax) - s.thrustMin};
    case ScalePumpRpm:
        return {0, s.pumpRpm};
    case ScaleFuelPress:
        return {0, s.fuelPress};
    case ScaleCombustion:
        return {0, 2000};
    case ScaleStarterVol:
        return {0, s.starterVol};
    case ScaleOxygen:
        return {0, s.oxygenPress};
    }
    return {0, 0};
}

int32_t Saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// value x factor / 100 in integer arithmetic, kept in range.
int32_t Headroom(int32_t v, int factor) {
    return Saturate(int64_t(v) * factor / 100);
}

// Arial at a cell height, as the chart was laid out.
QFont ChartFont(int cellHeight, bool bold = false) {
    QFont f = CDrawFonts::Sans(cellHeight);
    f.setBold(bold);
    f.setStyleStrategy(QFont::NoAntialias);
    return CDrawFonts::FitCell(f, cellHeight);
}

// A language-table text that carries one "%d".
QString Formatted(int id, int value) {
    return QString::asprintf(CLangText::GetText(id), value);
}

QString LabelValue(int index, int64_t off, int64_t h, const CGraphTrack::SScales& s) {
    auto of = [&](int64_t scale) { return h > 0 ? off * scale / h : 0; };
    switch (index) {
    case 0:
        return QString::asprintf("%d", int(of(s.engineRpm)));
    case 1:
        return QString::asprintf("%d", int(of(s.propellerRpm)));
    case 2:
        return QString::asprintf("%d", int(of(s.maxEgt)));
    case 3:
    case 4:
        return QString::asprintf("%d", int(of(250) - 60));
    case 5: {
        const int v = int(of(s.pumpVol));
        return QString::asprintf("%d.%03d", v / 1000, v % 1000);
    }
    case 6:
    case 7: {
        const int v = int(of(index == 6 ? s.radioVol : s.batteryVol));
        return QString::asprintf("%d.%02d", v / 100, v % 100);
    }
    case 8:
    case 9:
        return QString::asprintf("%d", int(of(2400)));
    case 10:
        return QString::asprintf("%d", int(of(s.pressure)));
    case 11: {
        const int v = int(of(s.current));
        return QString::asprintf("%d.%01d", v / 10, v % 10);
    }
    case 12: {
        const int v = int(of(int64_t(s.thrustMax) - s.thrustMin) + s.thrustMin);
        return QString::asprintf("%d.%01d", v / 100, (v % 100) / 10);
    }
    }
    return QString();
}

// A label of a column; the topmost one names the unit of them all, close up to its number as
// the columns stand close together.
QString ColumnText(int index, int64_t off, int64_t h, const CGraphTrack::SScales& s) {
    const QString value = LabelValue(index, off, h, s);
    return off + kGridStep > h ? value + CFieldTips::ChannelUnit(kLabelBoxes[index]) : value;
}

// Left edges of the label columns of a mask (-1 for a hidden one), from left on: each one its
// laid-out advance past the one before, further when the title or a value label of that one is
// wider, so that no two texts of a row run into each other. When those advances would run past
// `right`, each column takes only the room its own texts need and a narrower gap.
std::vector<int> LabelColumns(uint32_t mask, int left, int right, int h, const CGraphTrack::SScales& s,
                              const QFontMetrics& fm) {
    int widest[kLabelCount] = {};
    int laidOut = left, last = -1;
    for (int i = 0; i < kLabelCount; ++i) {
        if (!(mask & kLabels[i].bit))
            continue;
        widest[i] = fm.horizontalAdvance(CUiText::Get(kLabels[i].titleId));
        for (int off = 0; off <= h; off += kGridStep)
            widest[i] = std::max(widest[i], fm.horizontalAdvance(ColumnText(i, off, h, s)));
        if (last >= 0)
            laidOut += std::max(kLabels[last].advance, widest[last] + kTextGap);
        last = i;
    }
    const bool roomy = last < 0 || laidOut + widest[last] <= right;
    std::vector<int> x(kLabelCount, -1);
    int next = left;
    for (int i = 0; i < kLabelCount; ++i) {
        if (!(mask & kLabels[i].bit))
            continue;
        x[size_t(i)] = next;
        next += roomy ? std::max(kLabels[i].advance, widest[i] + kTextGap) : widest[i] + kTightGap;
    }
    return x;
}

// The curves of a channel mask with their full scales, and the map from value to row.
struct SCurveSet {
    const SChannel* channel[kChannelCount];
    SSpan span[kChannelCount];
    int n = 0;
    int curveTop, bottom, h, floor;

    SCurveSet(uint32_t mask, const CGraphTrack::SScales& scales, int top, int bottomRow, int imageHeight)
        : curveTop(top), bottom(bottomRow), h(bottomRow - top), floor(imageHeight + 10) {
        for (const SChannel& c : kChannels)
            if (mask & c.bit) {
                span[n] = SpanOf(c.scale, scales);
                channel[n++] = &c;
            }
    }
    // A full scale of 0 puts the curve on the bottom line; lower values run off the picture.
    int Y(int k, int64_t v) const {
        if (span[k].span <= 0)
            return bottom;
        const int64_t y = bottom - int64_t(h) * (v - span[k].base) / span[k].span;
        return int(std::clamp<int64_t>(y, curveTop, floor));
    }
};

// The values of all curves of a record, in table order.
void ValuesOf(const CDeviceECUTItem& r, int32_t* out) {
    for (int c = 0; c < kChannelCount; ++c)
        out[c] = r.*(kChannels[c].field);
}

// Lowers lo and raises hi, curve by curve, to the minima and maxima given. Neither lo nor hi
// overlaps the others, so the loop runs on whole vectors.
inline void MergeRange(const int32_t* __restrict minima, const int32_t* __restrict maxima, int32_t* __restrict lo,
                       int32_t* __restrict hi) {
    for (int c = 0; c < kChannelCount; ++c) {
        lo[c] = std::min(lo[c], minima[c]);
        hi[c] = std::max(hi[c], maxima[c]);
    }
}

inline void MergeRecord(const CDeviceECUTItem& r, int32_t* lo, int32_t* hi) {
    int32_t v[kChannelCount];
    ValuesOf(r, v);
    MergeRange(v, v, lo, hi);
}

// The minima and maxima of all curves over the kBlock records given, curve by curve, so that
// each curve's two extremes stay in registers over the block.
void MergeBlock(const CDeviceECUTItem* const* records, int32_t* lo, int32_t* hi) {
    for (int c = 0; c < kChannelCount; ++c) {
        const auto field = kChannels[c].field;
        int32_t a = records[0]->*field, b = a;
        for (int j = 1; j < kBlock; ++j) {
            const int32_t v = records[j]->*field;
            a = std::min(a, v);
            b = std::max(b, v);
        }
        lo[c] = a;
        hi[c] = b;
    }
}

// Raises hi, curve by curve, to the maxima given.
inline void RaiseTo(const int32_t* __restrict maxima, int32_t* __restrict hi) {
    for (int c = 0; c < kChannelCount; ++c)
        hi[c] = std::max(hi[c], maxima[c]);
}

// Raises hi to the values of records [from, to).
void RaiseToRecords(const CDeviceECUTracker& t, int from, int to, int32_t* hi) {
    int32_t v[kChannelCount];
    for (int i = from; i < to; ++i) {
        const CDeviceECUTItem* r = t.Peek(i);
        if (!r)
            return;
        ValuesOf(*r, v);
        RaiseTo(v, hi);
    }
}

// Where a record field's curve sits in kChannels and so in every table of minima and maxima.
int ChannelOf(int32_t CDeviceECUTItem::*field) {
    for (int c = 0; c < kChannelCount; ++c)
        if (kChannels[c].field == field)
            return c;
    return -1;
}

} // namespace

void CGraphTrack::Attach(QWidget* host, CDeviceECU* ecu) {
    m_host = host;
    m_ecu = ecu;
    ComputeGeometry();
}

void CGraphTrack::Relayout() {
    if (!m_host)
        return;
    ComputeGeometry();
    if (m_host->isVisible())
        Paint();
}

void CGraphTrack::ComputeGeometry() {
    m_hostRect = m_host->geometry();
    SetPictureSize(std::max(1, m_host->width()), std::max(1, m_host->height()), m_host);
}

void CGraphTrack::SetPictureSize(int W, int H, const QWidget* screen) {
    m_plotRight = W - kRightMargin;
    m_plotBottom = H - kBottomMargin;
    m_plotTop = kTopMargin + std::max(0, H - 2 * kTopMargin) % kPlotStep;
    m_plotLeft = kLeftMargin + std::max(0, W - 2 * kRightMargin) % std::max(1, m_zoom);
    // Drawn in the host's units at the screen's device pixel ratio (a printed picture at 1).
    const qreal ratio = screen ? screen->devicePixelRatioF() : 1.0;
    if (m_width != W || m_height != H || m_image.devicePixelRatio() != ratio || m_image.isNull()) {
        m_width = W;
        m_height = H;
        m_image = CGraphDraw::HostImage(screen, W, H);
        m_image.fill(Colour(CPalette::Background));
        m_layer = CGraphDraw::HostImage(screen, W, H);
    }
    m_layerValid = false;
}

void CGraphTrack::Redraw() {
    if (!m_host || !m_host->isVisible())
        return;
    // Moved to a screen of another scale: a picture of its device pixels.
    if (m_host->devicePixelRatioF() != m_image.devicePixelRatio())
        ComputeGeometry();
    m_offset = std::clamp(m_offset, 0, MaxOffset());
    Paint();
    m_host->update();
}

void CGraphTrack::Present(QPainter& painter) const {
    painter.drawImage(0, 0, m_image);
}

int CGraphTrack::RecordCount() const {
    if (!m_ecu)
        return 0;
    CDeviceECUTracker& t = m_ecu->Tracker();
    CMLockGuard guard(t.Mutex());
    return t.Count();
}

int CGraphTrack::MaxOffset() const {
    const int width = m_plotRight - m_plotLeft;
    const int64_t visible = m_zoom > 0 ? width / m_zoom : int64_t(width) * -m_zoom;
    const int count = RecordCount();
    // A plot narrower than nothing shows nothing and allows no offset.
    return visible >= 0 && count > visible ? int(count - visible) : 0;
}

void CGraphTrack::SetOffset(int n) {
    n = std::clamp(n, 0, MaxOffset());
    if (n != m_offset) {
        m_offset = n;
        Redraw();
    }
}

void CGraphTrack::SetChannelMask(uint32_t mask) {
    m_mask = mask;
    Redraw();
}

void CGraphTrack::SetDownloadActive(int active) {
    if (active != m_downloadActive) {
        m_downloadActive = active;
        Redraw();
    }
}

void CGraphTrack::SetEraseProgress(int progress) {
    if (progress != m_eraseProgress) {
        m_eraseProgress = progress;
        Redraw();
    }
}

void CGraphTrack::SetDownloadInterrupted(bool interrupted) {
    if (interrupted != m_interrupted) {
        m_interrupted = interrupted;
        Redraw();
    }
}

int CGraphTrack::SelectionIndex(int end) const {
    return end == 0 || end == 1 ? m_selection[end] : -1;
}

bool CGraphTrack::SelectionRecord(int end, CDeviceECUTItem* out) const {
    const int index = SelectionIndex(end);
    if (index < 0 || !m_ecu)
        return false;
    CDeviceECUTracker& t = m_ecu->Tracker();
    CMLockGuard guard(t.Mutex());
    const CDeviceECUTItem* r = index < t.Count() ? t.ItemAt(index) : nullptr;
    if (r && out)
        *out = *r;
    return r != nullptr;
}

int CGraphTrack::IndexAtX(int x) const {
    const int64_t d = m_plotRight - x;
    const int64_t index = m_zoom > 0 ? m_offset + d / m_zoom : m_offset + d * -m_zoom;
    return int(std::clamp<int64_t>(index, INT_MIN, INT_MAX));
}

int CGraphTrack::XOfIndex(int index) const {
    const int64_t d = int64_t(index) - m_offset;
    return int(m_zoom > 0 ? m_plotRight - d * m_zoom : m_plotRight - d / -m_zoom);
}

int CGraphTrack::ClampIndex(int index, int count) const {
    return std::clamp(index, 0, std::max(0, count - 1));
}

bool CGraphTrack::Inside(QPoint l) const {
    return l.x() >= m_plotLeft && l.x() <= m_plotRight && l.y() >= m_plotTop && l.y() <= m_plotBottom;
}

void CGraphTrack::LeftDown(QPoint p, bool shift) {
    const QPoint l = Local(p);
    if (!Inside(l) || Blocked())
        return;
    m_dragX = l.x();
    m_dragY = l.y();
    m_leftDrag = true;
    m_shiftDrag = shift && m_overlay.Active();
}

void CGraphTrack::LeftUp(QPoint p) {
    if (!m_leftDrag)
        return;
    m_leftDrag = false;
    const QPoint l = Local(p);
    if (l.x() > m_plotRight - kCornerSize && l.x() < m_plotRight && l.y() > m_plotTop &&
        l.y() < m_plotTop + kCornerSize && !m_secondDiff) {
        m_secondDiff = true;
        Redraw();
    }
}

void CGraphTrack::RightDown(QPoint p) {
    const QPoint l = Local(p);
    if (!Inside(l) || Blocked()) {
        m_selection[0] = m_selection[1] = -1;
        return;
    }
    m_bandStartX = m_bandEndX = l.x();
    m_bandStartY = m_bandEndY = l.y();
    m_selection[0] = ClampIndex(IndexAtX(l.x()), RecordCount());
    m_rightDrag = true;
}

bool CGraphTrack::RightUp(QPoint p) {
    if (!m_rightDrag) {
        m_selection[0] = m_selection[1] = -1;
        return false;
    }
    m_rightDrag = false;
    m_selection[1] = ClampIndex(IndexAtX(Local(p).x()), RecordCount());
    Redraw();
    return true;
}

bool CGraphTrack::MouseMove(QPoint p) {
    const QPoint l = Local(p);
    if (!Inside(l) || Blocked()) {
        if (m_cursorShown) {
            m_cursorX = m_cursorY = -1;
            m_cursorShown = false;
            m_leftDrag = false;
            Redraw();
        }
        return false;
    }
    if (m_leftDrag) {
        const int step = m_zoom > 0 ? m_zoom : 1;
        const int d = m_dragX - l.x();
        if (std::abs(d) >= step) {
            m_dragX -= step * (d / step);
            const int64_t move = m_zoom > 0 ? d / step : int64_t(d / step) * -m_zoom;
            // With Shift the comparison follows the pointer: dragging right moves it right.
            if (m_shiftDrag)
                m_overlay.ShiftBy(int(std::clamp<int64_t>(-move, INT_MIN / 2, INT_MAX / 2)));
            else
                m_offset = int(std::clamp<int64_t>(m_offset - move, 0, MaxOffset()));
        }
    }
    if (m_rightDrag) {
        m_bandEndX = l.x();
        m_bandEndY = l.y();
    }
    m_cursorX = l.x();
    m_cursorY = l.y();
    m_cursorShown = true;
    Redraw();
    return true;
}

bool CGraphTrack::Wheel(int delta, QPoint hostPoint) {
    if (!Inside(hostPoint) || Blocked())
        return false;
    const int x = hostPoint.x();
    auto under = [&](int zoom) {
        const int64_t d = m_plotRight - x;
        return zoom > 0 ? d / zoom : d * -zoom;
    };
    const int64_t before = under(m_zoom);
    const int old = m_zoom;
    const int16_t wheel = int16_t(delta);
    if (wheel > 0 && m_zoom < kMaxZoom)
        m_zoom = m_zoom == -2 ? 1 : m_zoom + 1;
    else if (wheel < 0 && m_zoom > kMinZoom)
        m_zoom = m_zoom == 1 ? -2 : m_zoom - 1;
    // Beyond the wheel's range only Fit goes; the first step in comes back to its end.
    if (wheel > 0 && old < kMinZoom)
        m_zoom = kMinZoom;
    if (m_zoom == old)
        return false;
    const int64_t after = under(m_zoom);
    SetOffset(int(std::clamp<int64_t>(m_offset + before - after, INT_MIN, INT_MAX)));
    return true;
}

QRect CGraphTrack::PanelRect(int width) const {
    const int x = m_cursorX > m_plotRight / 2 ? m_plotLeft + 1 : m_plotRight - width - 1;
    return QRect(x, m_plotTop + 1, width, kPanelHeight);
}

QString CGraphTrack::TimeText(int64_t counter, int rate) {
    const int64_t r = rate > 0 ? rate : 1;
    const int64_t s = counter / r;
    return CUiText::Get(306) + QString::asprintf(":  %02d:%02d:%02d.%02d", int(s / 3600), int((s / 60) % 60), int(s % 60),
                                         int((counter % r) * 100 / r));
}

QString CGraphTrack::StatisticsText(int32_t a, int32_t b, int rate) {
    return TimeText(std::llabs(int64_t(a) - b), rate) + QStringLiteral("\r\n");
}

QString CGraphTrack::StateName(int state) {
    const int id = CECUStateText::StateNameTextId(state);
    return id >= 0 ? CUiText::Get(id) : QString::number(state);
}

QString CGraphTrack::ErrorName(int code) {
    const int id = CECUStateText::ErrorTextId(code);
    return id >= 0 ? CUiText::Get(id) : QString::number(code);
}

CGraphTrack::SLayerKey CGraphTrack::KeyOf(const CDeviceECUTracker& t, int maxEgt) const {
    SLayerKey k;
    k.count = t.Count();
    if (k.count > 0) {
        k.newest = t.FirstItem()->counter;
        k.oldest = t.LastItem()->counter;
    }
    k.rate = t.record_rate;
    k.maxRpm = t.max_rpm;
    k.maxPropeller = t.max_propeller_rpm;
    k.maxPumpVol = t.max_pump_vol;
    k.maxPumpRpm = t.max_pump_rpm;
    k.maxStarterVol = t.max_starter_vol;
    k.maxOxygen = t.max_oxygen_press;
    k.maxCurrent = t.max_current;
    k.maxThrust = t.max_thrust;
    k.minThrust = t.min_thrust;
    k.maxEgt = maxEgt;
    k.offset = m_offset;
    k.zoom = m_zoom;
    k.width = m_width;
    k.height = m_height;
    k.language = CLangText::Language();
    k.mask = m_mask;
    k.revision = t.Revision();
    k.interrupted = m_interrupted;
    k.marks = m_marks.Serial();
    k.overlay = m_overlay.Serial();
    k.highlighted = m_marks.Highlighted();
    return k;
}

void CGraphTrack::Paint() {
    if (!m_host || !m_ecu || m_image.isNull())
        return;
    // The parameter set has its own lock: read it before the list's, never under it.
    const int maxEgt = int(uint16_t(m_ecu->GetParams().value[kMaxEgtParam]));
    CDeviceECUTracker& t = m_ecu->Tracker();
    CMLockGuard guard(t.Mutex());
    // A list not painted before, at a view that reads the block tables: its event marks are
    // found in the same walk that builds them, each stretch of records scanned while it is at
    // hand, instead of in a walk of their own.
    const bool blocksWanted = m_zoom <= -2 * kBlock || (m_mask & kAutoscaleBit);
    if (blocksWanted && !m_downloadActive && !BlocksCurrent(t) && m_marks.Stale(t)) {
        std::vector<CFlightLogEvents::SEvent> events;
        if (EnsureBlocks(t, &events))
            m_marks.Adopt(t, std::move(events));
    }
    m_marks.Update(t, m_downloadActive != 0);
    const SLayerKey key = KeyOf(t, maxEgt);
    if (!m_layerValid || !(key == m_layerKey)) {
        ComputeScales(t, maxEgt);
        RenderLayer(t);
        m_layerKey = key;
        m_layerValid = true;
    }
    m_image = m_layer.copy();
    QPainter p(&m_image);
    CDrawnTexts::NewPicture();
    DrawOverlays(p, key.count);
    if (!Blocked()) {
        if (m_rightDrag)
            DrawBand(p);
        if (m_cursorShown)
            DrawCursor(p, t);
    }
}

void CGraphTrack::ComputeScales(const CDeviceECUTracker& t, int maxEgt) {
    SScales s;
    s.maxEgt = maxEgt;
    if (!(m_mask & kAutoscaleBit)) {
        s.engineRpm = t.max_rpm;
        s.propellerRpm = t.max_propeller_rpm;
        s.pumpVol = t.max_pump_vol;
        s.pumpRpm = t.max_pump_rpm;
        s.starterVol = t.max_starter_vol;
        s.oxygenPress = t.max_oxygen_press;
        s.current = t.max_current & 0xFFFF;
        s.thrustMax = t.max_thrust;
        s.thrustMin = t.min_thrust;
        s.radioVol = s.batteryVol = 3300;
        s.pressure = 120000;
        s.fuelPress = 1000;
        m_scales = s;
        return;
    }
    s.engineRpm = 1000;
    s.propellerRpm = 200;
    s.thrustMin = 0;
    s.oxygenPress = 50;
    s.pumpVol = s.pumpRpm = s.starterVol = s.radioVol = s.batteryVol = s.pressure = s.current = s.fuelPress =
        s.thrustMax = 10;
    // The whole log from the right edge on, even when it fits on one screen. Values below zero
    // never raise a scale; the thrust range keeps 0 at its bottom.
    int32_t top[kChannelCount];
    std::fill(top, top + kChannelCount, INT32_MIN);
    const int count = t.Count();
    if (count - m_offset > kScaleGroup && EnsureBlocks(t)) {
        // A long log: the records up to the next whole group, then that group's maxima to the
        // oldest record, so a pan or zoom does not walk the rest of the log.
        const int group = (m_offset + kScaleGroup - 1) / kScaleGroup;
        RaiseToRecords(t, m_offset, std::min(count, group * kScaleGroup), top);
        RaiseTo(&m_scaleMaxima[size_t(group) * kChannelCount], top);
    } else {
        RaiseToRecords(t, m_offset, count, top);
    }
    auto most = [&](int32_t CDeviceECUTItem::*field) { return top[ChannelOf(field)]; };
    s.engineRpm =
        std::max({s.engineRpm, most(&CDeviceECUTItem::engine_rpm), most(&CDeviceECUTItem::starter_rpm)});
    s.propellerRpm = std::max(s.propellerRpm, most(&CDeviceECUTItem::propeller_rpm));
    s.pumpVol = std::max(s.pumpVol, most(&CDeviceECUTItem::pump_vol));
    s.pumpRpm = std::max(s.pumpRpm, most(&CDeviceECUTItem::pump_rpm));
    s.radioVol = std::max(s.radioVol, most(&CDeviceECUTItem::radio_vol));
    s.batteryVol = std::max(s.batteryVol, most(&CDeviceECUTItem::engine_vol));
    s.pressure = std::max(s.pressure, most(&CDeviceECUTItem::pressure));
    s.current = std::max(s.current, most(&CDeviceECUTItem::current));
    s.starterVol = std::max(s.starterVol, most(&CDeviceECUTItem::starter_vol));
    s.oxygenPress = std::max(s.oxygenPress, most(&CDeviceECUTItem::oxygen_press));
    s.thrustMax = std::max(s.thrustMax, most(&CDeviceECUTItem::thrust));
    s.fuelPress = std::max(s.fuelPress, most(&CDeviceECUTItem::fuel_press));
    s.engineRpm = Headroom(s.engineRpm, 120);
    s.propellerRpm = Headroom(s.propellerRpm, 120);
    s.starterVol = Headroom(s.starterVol, 118);
    s.pumpVol = Headroom(s.pumpVol, 116);
    s.pumpRpm = Headroom(s.pumpRpm, 114);
    s.radioVol = Headroom(s.radioVol, 112);
    s.batteryVol = Headroom(s.batteryVol, 110);
    s.pressure = Headroom(s.pressure, 108);
    s.current = Headroom(s.current, 106);
    s.fuelPress = Headroom(s.fuelPress, 104);
    s.thrustMax = Headroom(s.thrustMax, 102);
    s.oxygenPress = Headroom(s.oxygenPress, 102);
    m_scales = s;
}

void CGraphTrack::RenderLayer(const CDeviceECUTracker& t) {
    ++m_layerRenders;
    QImage& img = m_layer;
    img.fill(Colour(CPalette::Background));
    QPainter p(&img);
    CDrawnTexts::NewPicture();
    p.setPen(QPen(Colour(CPalette::Frame), 1));
    p.setBrush(Colour(CPalette::Background));
    p.drawRect(0, 0, m_width - 1, m_height - 1);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Colour(CPalette::Frame), 1, Qt::DotLine));
    p.drawRect(QRect(QPoint(m_plotLeft - 1, m_plotTop - 1), QPoint(m_plotRight + 1, m_plotBottom + 1)));
    const int curveTop = CurveTop(), h = m_plotBottom - curveTop;
    p.setPen(QPen(Colour(CPalette::Grid), 1));
    for (int off = kGridStep; off <= h; off += kGridStep)
        p.drawLine(m_plotLeft + 1, m_plotBottom - off, m_plotRight - 1, m_plotBottom - off);

    QString count = QString::asprintf("NUM:%d", t.Count());
    if (m_interrupted)
        count += CUiText::Get(kTextDownloadInterrupted);
    p.setFont(ChartFont(kLabelFont));
    DrawTimeAxis(p, t, QRect(QPoint(m_plotLeft + 2, m_plotBottom + 3), p.fontMetrics().size(0, count)));
    p.setFont(ChartFont(kLabelFont));
    DrawLabels(p);
    DrawTitles(p);
    p.setPen(Colour(CPalette::Text));
    CPagePicture::TextAt(p, 2, 1, ZoomText());
    CPagePicture::TextAt(p, m_plotLeft + 2, m_plotBottom + 3, count);
    p.end();
    // The comparison under the log's own curves, the event marks over them.
    DrawComparison();
    if (m_zoom > 0) {
        QPainter q(&img);
        DrawCurves(q, t);
    } else {
        DrawColumns(t);
    }
    DrawMarks(t);
}

void CGraphTrack::DrawTimeAxis(QPainter& p, const CDeviceECUTracker& t, const QRect& countLine) const {
    const QFont font = ChartFont(kAxisFont);
    const int64_t spacing = CGraphTimeAxis::TickSpacing(CGraphTimeAxis::PixelsPerSecond(m_zoom, t.record_rate),
                                                        CGraphTimeAxis::MinTickPixels(font));
    const auto ticks =
        CGraphTimeAxis::Ticks(CGraphTimeAxis::ColumnsOf(t, m_offset, m_zoom, m_plotLeft, m_plotRight), spacing);
    // The record count line keeps its place at the left end of the band.
    CGraphTimeAxis::Draw(p, PlotRect(), m_plotBottom + kAxisTop, m_width, ticks, countLine, font);
}

void CGraphTrack::DrawComparison() {
    if (!m_overlay.Active())
        return;
    const SCurveSet set(m_mask, m_scales, CurveTop(), m_plotBottom, m_height);
    std::vector<CGraphOverlay::SCurve> curves;
    for (int k = 0; k < set.n; ++k)
        curves.push_back({set.channel[k]->field, set.span[k].base, set.span[k].span, set.channel[k]->colour});
    m_overlay.Draw(m_layer, curves,
                   {m_plotLeft, m_plotRight, CurveTop(), m_plotBottom, m_offset, m_zoom, std::max(0, m_marks.AnchorIndex())});
}

void CGraphTrack::DrawMarks(const CDeviceECUTracker& t) {
    if (m_marks.Events().empty() || t.Count() == 0)
        return;
    QPainter p(&m_layer);
    m_marks.Draw(p, PlotRect(), m_offset, IndexAtX(m_plotLeft + 1), [this](int i) { return XOfIndex(i); },
                 ChartFont(kAxisFont));
}

QImage CGraphTrack::Picture(QSize size, bool whole) {
    if (!m_host || !m_ecu || size.isEmpty())
        return QImage();
    // The chart's own view is put back afterwards; the picture follows every rule of the chart.
    const QRect hostRect = m_hostRect;
    const int zoom = m_zoom, offset = m_offset;
    const bool cursor = m_cursorShown, band = m_rightDrag;
    m_cursorShown = m_rightDrag = false;
    SetPictureSize(size.width(), size.height(), nullptr);
    if (whole) {
        m_zoom = FitZoom(RecordCount(), m_plotRight - m_plotLeft);
        m_offset = 0;
        SetPictureSize(size.width(), size.height(), nullptr); // the plot's left edge follows the zoom
    }
    m_offset = std::clamp(m_offset, 0, MaxOffset());
    {
        // A printed picture is light, whatever the window shows (the layer is made again below).
        const CPalette::CLightScope light;
        Paint();
    }
    QImage out = m_image;
    m_zoom = zoom;
    m_offset = offset;
    m_cursorShown = cursor;
    m_rightDrag = band;
    ComputeGeometry();
    m_hostRect = hostRect;
    if (m_host->isVisible())
        Paint();
    return out;
}

int CGraphTrack::FitZoom(int64_t n, int width) {
    if (width <= 0 || n <= 1)
        return kMaxZoom;
    if (n <= width)
        return int(std::clamp<int64_t>(width / n, 1, kMaxZoom));
    // Records per pixel column, rounded up so that all n fit; -1 does not exist.
    const int64_t per = (n + width - 1) / width;
    return int(std::max<int64_t>(-std::max<int64_t>(per, 2), kFitMinZoom));
}

void CGraphTrack::Fit() {
    const int count = RecordCount();
    if (count == 0)
        return;
    int newest = 0, oldest = count - 1;
    if (m_selection[0] >= 0 && m_selection[1] >= 0 && m_selection[0] != m_selection[1] &&
        std::max(m_selection[0], m_selection[1]) < count) {
        newest = std::min(m_selection[0], m_selection[1]);
        oldest = std::max(m_selection[0], m_selection[1]);
    }
    m_zoom = FitZoom(int64_t(oldest) - newest + 1, m_plotRight - m_plotLeft);
    m_offset = std::clamp(newest, 0, MaxOffset());
    Redraw();
}

void CGraphTrack::JumpToEvent(int event) {
    const auto& events = m_marks.Events();
    if (event < 0 || size_t(event) >= events.size())
        return;
    const int width = m_plotRight - m_plotLeft;
    const int64_t half = m_zoom > 0 ? width / m_zoom / 2 : int64_t(width) * -m_zoom / 2;
    m_marks.SetHighlighted(event);
    m_offset = int(std::clamp<int64_t>(events[size_t(event)].index - half, 0, MaxOffset()));
    Redraw();
}

SFlightLogResult CGraphTrack::Compare(const std::string& path, const QString& name) {
    const SFlightLogResult r = m_overlay.Load(path, name);
    Redraw();
    return r;
}

void CGraphTrack::Compare(std::unique_ptr<CDeviceECUTracker> list, const QString& name) {
    m_overlay.Adopt(std::move(list), name);
    Redraw();
}

void CGraphTrack::ClearComparison() {
    m_overlay.Clear();
    m_shiftDrag = false;
    Redraw();
}

std::vector<CGraphOverlay::SRow> CGraphTrack::CompareRows() const {
    if (!m_overlay.Active() || !m_ecu)
        return {};
    const int index = IndexAtX(m_cursorX);
    CDeviceECUTItem own = CursorRecord(), other;
    m_overlay.RecordAt(m_overlay.IndexFor(index, std::max(0, m_marks.AnchorIndex())), &other);
    return CGraphOverlay::Rows(own, other, m_mask);
}

int CGraphTrack::LabelsLeft(const QFontMetrics& fm) const {
    // The titles share the top line with the zoom text: they start after it.
    return std::max(m_plotLeft + 5, 2 + fm.horizontalAdvance(ZoomText()) + kTextGap);
}

QRect CGraphTrack::ZoomRect() const {
    const QFontMetrics fm(ChartFont(kLabelFont));
    return QRect(QPoint(2, 1), fm.size(0, ZoomText()));
}

QString CGraphTrack::ZoomText() const {
    return QString::asprintf("X: %d", m_zoom);
}

void CGraphTrack::DrawLabels(QPainter& p) const {
    const int h = m_plotBottom - CurveTop();
    const std::vector<int> x = LabelColumns(m_mask, LabelsLeft(p.fontMetrics()), m_width - kLabelsRightMargin,
                                            h, m_scales, p.fontMetrics());
    for (int off = 0; off <= h; off += kGridStep) {
        const int y = m_plotBottom - off - kLabelRise;
        for (int i = 0; i < kLabelCount; ++i) {
            if (x[size_t(i)] < 0)
                continue;
            p.setPen(CPalette::Current().CurveText(kLabels[i].colour));
            CPagePicture::TextAt(p, x[size_t(i)], y, ColumnText(i, off, h, m_scales));
        }
    }
}

void CGraphTrack::DrawTitles(QPainter& p) const {
    const int h = m_plotBottom - CurveTop();
    const std::vector<int> x = LabelColumns(m_mask, LabelsLeft(p.fontMetrics()), m_width - kLabelsRightMargin,
                                            h, m_scales, p.fontMetrics());
    for (int i = 0; i < kLabelCount; ++i) {
        if (x[size_t(i)] < 0)
            continue;
        p.setPen(CPalette::Current().CurveText(kLabels[i].colour));
        CPagePicture::TextAt(p, x[size_t(i)], m_plotTop - kTitleBand, CUiText::Get(kLabels[i].titleId));
    }
}

void CGraphTrack::DrawCurves(QPainter& p, const CDeviceECUTracker& t) const {
    const SCurveSet set(m_mask, m_scales, CurveTop(), m_plotBottom, m_height);
    const int count = t.Count();
    if (set.n == 0 || count == 0 || m_offset >= count)
        return;
    std::vector<std::vector<QPoint>> lines(static_cast<size_t>(set.n));
    for (auto& l : lines)
        l.reserve(size_t((m_plotRight - m_plotLeft) / m_zoom + 2));
    for (int i = m_offset, x = m_plotRight; i < count && x > m_plotLeft; ++i, x -= m_zoom) {
        const CDeviceECUTItem* r = t.ItemAt(i);
        if (!r)
            break;
        for (int k = 0; k < set.n; ++k)
            lines[size_t(k)].emplace_back(x, set.Y(k, r->*(set.channel[k]->field)));
    }
    for (int k = 0; k < set.n; ++k) {
        const SChannel& c = *set.channel[k];
        p.setPen(QPen(CPalette::Current().Curve(c.colour), c.pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        const auto& l = lines[size_t(k)];
        if (l.size() == 1)
            p.drawPoint(l[0]);
        else
            p.drawPolyline(l.data(), int(l.size()));
    }
}

bool CGraphTrack::BlocksCurrent(const CDeviceECUTracker& t) const {
    return m_blocksCount == t.Count() && m_blocksRevision == t.Revision();
}

bool CGraphTrack::EnsureBlocks(const CDeviceECUTracker& t, std::vector<CFlightLogEvents::SEvent>* events) {
    const int count = t.Count();
    if (BlocksCurrent(t))
        return true;
    // While a download adds records the blocks would be built anew for every batch: the
    // columns read the records instead until it ends.
    if (m_downloadActive)
        return false;
    const size_t blocks = size_t(count / kBlock);
    m_blocks.resize(blocks * 2 * kChannelCount);
    // The autoscale's maxima, from each group of kScaleGroup records to the oldest; one entry
    // more, past the oldest, holds nothing. First each group's own maxima, from its blocks and
    // from the records after the last whole block, which are in no block.
    const size_t groups = size_t(count + kScaleGroup - 1) / kScaleGroup;
    m_scaleMaxima.assign((groups + 1) * kChannelCount, INT32_MIN);
    constexpr size_t kBlocksPerGroup = kScaleGroup / kBlock;
    // Groups [g0, g1) and their blocks from the records, newest first, and with `events` the
    // events of each group that has some (a group's oldest first) into found; false when a
    // record is missing.
    using SEvents = std::vector<CFlightLogEvents::SEvent>;
    auto build = [&](size_t g0, size_t g1, std::vector<SEvents>& found) {
        SEvents group;
        for (size_t g = g0; g < g1; ++g) {
            int32_t* const top = &m_scaleMaxima[g * kChannelCount];
            for (size_t b = g * kBlocksPerGroup; b < std::min(blocks, (g + 1) * kBlocksPerGroup); ++b) {
                int32_t* const lo = &m_blocks[b * 2 * kChannelCount];
                int32_t* const hi = lo + kChannelCount;
                const CDeviceECUTItem* r[kBlock];
                for (int j = 0; j < kBlock; ++j)
                    if (!(r[j] = t.Peek(int(b) * kBlock + j)))
                        return false;
                // The records a few blocks on are asked for now, so that memory keeps up.
                for (int j = 0; j < kBlock; ++j)
                    if (const CDeviceECUTItem* ahead = t.Peek(int(b + kBlocksAhead) * kBlock + j))
                        for (size_t line = 0; line < sizeof(CDeviceECUTItem); line += kCacheLine)
                            __builtin_prefetch(reinterpret_cast<const char*>(ahead) + line);
                MergeBlock(r, lo, hi);
                RaiseTo(hi, top);
            }
            const int end = int(std::min(size_t(count), (g + 1) * kScaleGroup));
            RaiseToRecords(t, int(std::max(g * kScaleGroup, blocks * kBlock)), end, top);
            if (events) {
                CFlightLogEvents::ScanRange(t, false, int(g * kScaleGroup), end, group);
                if (!group.empty())
                    found.push_back(std::move(group));
                group.clear();
            }
        }
        return true;
    };
    // The first paint of a long log reads every record once: up to one thread a core shares the
    // walk (the caller holds the list's lock for all of them and waits for them here), each its
    // own stretch of groups, so that the paint after a load does not cost the log's length read
    // on one core; the walk is bound by memory, which several cores read faster than one.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = std::clamp<size_t>(blocks / kBlocksPerThread, 1, std::min(kBuildThreads, cores));
    std::vector<std::thread> workers;
    bool whole[kBuildThreads] = {};
    std::vector<SEvents> found[kBuildThreads];
    for (size_t k = 1; k < parts; ++k) {
        const size_t g0 = groups * k / parts, g1 = groups * (k + 1) / parts;
        try {
            workers.emplace_back([&build, &whole, &found, k, g0, g1] { whole[k] = build(g0, g1, found[k]); });
        } catch (const std::system_error&) {
            whole[k] = build(g0, g1, found[k]); // no thread to be had: this one walks that stretch too
        }
    }
    whole[0] = build(0, groups / parts, found[0]);
    for (std::thread& w : workers)
        w.join();
    if (!std::all_of(whole, whole + parts, [](bool ok) { return ok; })) {
        m_blocksCount = -1;
        return false;
    }
    if (events) {
        events->clear();
        for (size_t k = parts; k-- > 0;)
            for (auto piece = found[k].rbegin(); piece != found[k].rend(); ++piece)
                events->insert(events->end(), piece->begin(), piece->end());
    }
    // Then from the oldest group on, each takes the maxima of all older ones.
    for (size_t g = groups; g-- > 0;)
        RaiseTo(&m_scaleMaxima[(g + 1) * kChannelCount], &m_scaleMaxima[g * kChannelCount]);
    m_blocksCount = count;
    m_blocksRevision = t.Revision();
    return true;
}

void CGraphTrack::DrawColumns(const CDeviceECUTracker& t) {
    const SCurveSet set(m_mask, m_scales, CurveTop(), m_plotBottom, m_height);
    const int count = t.Count();
    if (set.n == 0 || count == 0 || m_offset >= count || m_layer.isNull())
        return;
    // Several records per pixel column: each column runs from the smallest to the largest
    // value it covers and reaches back to where the column to its right ended, so the curve
    // stays joined. The columns are solid rectangles written straight into the layer's rows:
    // at full zoom-out there are tens of thousands of them, and the painter's per-call cost
    // would grow with the log.
    const int n = set.n;
    const int perColumn = -m_zoom;
    // Minima, maxima and the oldest record's values of all curves, in table order: merging
    // all of them at once is a few vector instructions, picking the shown ones per value not.
    int32_t lo[kChannelCount], hi[kChannelCount], last[kChannelCount];
    uint32_t colour[kChannelCount];
    int pen[kChannelCount];
    size_t curve[kChannelCount]; // index of the channel in kChannels, for the blocks
    for (int k = 0; k < n; ++k) {
        colour[k] = CPalette::Current().Curve(set.channel[k]->colour).rgb();
        pen[k] = set.channel[k]->pen;
        curve[k] = size_t(set.channel[k] - kChannels);
    }
    const bool blocks = perColumn >= 2 * kBlock && EnsureBlocks(t);
    const size_t blockCount = size_t(m_blocksCount / kBlock);

    // The records lie apart on the heap. Each column asks memory for the records a later
    // column will read, so the scan waits on memory once per stretch, not once per record.
    auto prefetch = [&](int from, int to) {
        for (int i = std::max(0, from); i < to && i < count; ++i)
            if (const CDeviceECUTItem* r = t.ItemAt(i))
                for (size_t line = 0; line < sizeof(CDeviceECUTItem); line += kCacheLine)
                    __builtin_prefetch(reinterpret_cast<const char*>(r) + line);
    };
    // The parts of the column [first, end) that are read record by record: its ends outside
    // whole blocks, and its oldest record.
    struct SParts {
        int headEnd, tailStart; // records [first, headEnd) and [tailStart, end); no blocks when equal
        bool blocks;
    };
    auto parts = [&](int first, int end) {
        const int b0 = (first + kBlock - 1) / kBlock, b1 = std::min<int>(end / kBlock, int(blockCount));
        if (blocks && b0 < b1)
            return SParts{b0 * kBlock, b1 * kBlock, true};
        return SParts{end, end, false};
    };
    auto prefetchColumn = [&](int first) {
        if (first >= count)
            return;
        const int end = std::min(count, first + perColumn);
        const SParts q = parts(first, end);
        prefetch(first, q.headEnd);
        prefetch(q.tailStart, end);
        prefetch(end - 1, end);
    };
    // Records [from, to) one by one, into lo and hi.
    auto scan = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (i + kPrefetchAhead < to)
                prefetch(i + kPrefetchAhead, i + kPrefetchAhead + 1);
            const CDeviceECUTItem* r = t.ItemAt(i);
            if (!r)
                return;
            MergeRecord(*r, lo, hi);
        }
    };

    CDeviceColumns pixels(m_layer);
    const int width = pixels.Width(), height = pixels.Height();
    // Rows [top, bottom] of pixel column px, clipped to the picture.
    auto fill = [&](int px, int top, int bottom, uint32_t rgb) { pixels.Fill(px, top, bottom, rgb); };
    // Each column's rows per curve, gathered first and written afterwards.
    using SRun = SColumnRun;
    const size_t maxColumns = size_t(std::max(0, m_plotRight - m_plotLeft));
    // Kept between renders: every entry a render reads it has written first.
    std::vector<SRun>& runs = m_runs;
    if (runs.size() < size_t(n) * maxColumns)
        runs.resize(size_t(n) * maxColumns);
    int columns = 0;
    bool joined = false;
    if (blocks)
        for (int ahead = 0; ahead < kPrefetchColumns; ++ahead)
            prefetchColumn(m_offset + ahead * perColumn);
    for (int first = m_offset, x = m_plotRight; first < count && x > m_plotLeft; first += perColumn, --x) {
        const int end = std::min(count, first + perColumn);
        if (blocks)
            prefetchColumn(first + kPrefetchColumns * perColumn);
        for (int c = 0; c < kChannelCount; ++c) {
            lo[c] = joined ? last[c] : INT32_MAX;
            hi[c] = joined ? last[c] : INT32_MIN;
        }
        // Whole blocks inside the column come from the block table, the ends from the records.
        const SParts q = parts(first, end);
        scan(first, q.headEnd);
        if (q.blocks) {
            const int b0 = q.headEnd / kBlock, b1 = q.tailStart / kBlock;
            for (int b = b0; b < b1; ++b) {
                const int32_t* e = &m_blocks[size_t(b) * 2 * kChannelCount];
                MergeRange(e, e + kChannelCount, lo, hi);
            }
            scan(q.tailStart, end);
        }
        const CDeviceECUTItem* oldest = t.ItemAt(end - 1);
        if (!oldest)
            break;
        ValuesOf(*oldest, last);
        joined = true;
        for (int k = 0; k < n; ++k) {
            const int w = pen[k];
            runs[size_t(k) * maxColumns + size_t(columns)] = {set.Y(k, hi[curve[k]]) - w / 2,
                                                              set.Y(k, lo[curve[k]]) + w - w / 2 - 1};
        }
        ++columns;
    }

    // A pen w columns wide: pixel column px shows the runs of the columns whose pen covers it.
    // Neighbouring runs always overlap (each column reaches back to its neighbour), so their
    // union is one run per curve. A pixel shows the last curve that covers it, so a pixel
    // column is written from the last curve to the first, each curve only where no later one
    // lies: at full zoom-out the curves of a long log are tall bands that overlap, and every
    // pixel is written once instead of once per curve over it.
    int pxHigh = INT_MIN, pxLow = INT_MAX; // the pixel columns any curve's pen reaches
    for (int k = 0; k < n; ++k) {
        const int w = pen[k], hw = w / 2;
        pxHigh = std::max(pxHigh, m_plotRight - hw + w - 1);
        pxLow = std::min(pxLow, m_plotRight - (columns - 1) - hw);
    }
    pxHigh = std::min(pxHigh, width - 1);
    pxLow = std::max(pxLow, 0);
    SRun runsA[kChannelCount + 1], runsB[kChannelCount + 1];
    SRun* covered = runsA; // rows written, sorted, apart
    SRun* merged = runsB;
    for (int px = pxHigh; px >= pxLow; --px) {
        int coveredCount = 0;
        for (int k = n - 1; k >= 0; --k) {
            const int w = pen[k], hw = w / 2;
            const int j0 = std::max(0, m_plotRight - px - hw),
                      j1 = std::min(columns - 1, m_plotRight - px - hw + w - 1);
            if (j0 > j1)
                continue;
            const SRun* run = &runs[size_t(k) * maxColumns];
            int top = run[j0].top, bottom = run[j0].bottom;
            for (int j = j0 + 1; j <= j1; ++j) {
                top = std::min(top, run[j].top);
                bottom = std::max(bottom, run[j].bottom);
            }
            top = std::max(0, top);
            bottom = std::min(height - 1, bottom);
            if (top > bottom)
                continue;
            // The rows of [top, bottom] no later curve took, then [top, bottom] joins them.
            int from = top, m = 0;
            SRun joinedRun{top, bottom};
            for (int i = 0; i < coveredCount; ++i) {
                const SRun& c = covered[i];
                if (c.bottom < top - 1) {
                    merged[m++] = c;
                    continue;
                }
                if (c.top > bottom + 1) {
                    merged[m++] = joinedRun;
                    joinedRun.top = INT_MAX; // placed
                    for (; i < coveredCount; ++i)
                        merged[m++] = covered[i];
                    break;
                }
                if (c.top > from)
                    fill(px, from, std::min(bottom, c.top - 1), colour[k]);
                from = std::max(from, c.bottom + 1);
                joinedRun.top = std::min(joinedRun.top, c.top);
                joinedRun.bottom = std::max(joinedRun.bottom, c.bottom);
            }
            if (from <= bottom)
                fill(px, from, bottom, colour[k]);
            if (joinedRun.top != INT_MAX)
                merged[m++] = joinedRun;
            std::swap(covered, merged);
            coveredCount = m;
        }
    }
}

void CGraphTrack::DrawOverlays(QPainter& p, int count) const {
    if (!m_downloadActive && !m_eraseProgress)
        return;
    QFont f = CDrawFonts::Sans(kLabelFont);
    f.setPointSizeF(std::max(1, (m_plotRight - m_plotLeft) / 3) / 10.0);
    p.setFont(f);
    p.setPen(Colour(CPalette::Text));
    const QRect plot = PlotRect();
    if (m_downloadActive)
        CDrawnTexts::Draw(p, plot, Qt::AlignCenter, Formatted(284, count));
    if (m_eraseProgress)
        CDrawnTexts::Draw(p, plot, Qt::AlignCenter, Formatted(285, m_eraseProgress));
}

void CGraphTrack::DrawBand(QPainter& p) const {
    QColor c = Colour(CPalette::Selection);
    c.setAlpha(kBandAlpha);
    p.fillRect(QRect(QPoint(m_bandStartX, m_bandStartY), QPoint(m_bandEndX, m_bandEndY)).normalized(), c);
}

CDeviceECUTItem CGraphTrack::RecordAt(const CDeviceECUTracker& t, int index) {
    CDeviceECUTItem r;
    if (index >= 0 && index < t.Count())
        if (const CDeviceECUTItem* found = t.ItemAt(index))
            r = *found;
    return r;
}

std::vector<CGraphTrack::SPanelText> CGraphTrack::PanelTexts(const CDeviceECUTItem& r, int rate,
                                                             const CDeviceECUTItem* older) {
    std::vector<SPanelText> out;
    const QColor black = Colour(CPalette::Text), red = Colour(CPalette::AlarmText);
    const int error = r.error_coe % 32;
    if (error != 0)
        out.push_back({120, 5, StateName(r.engine_state) + " [ " + ErrorName(error) + " ]", red, true});
    else
        out.push_back({120, 5, StateName(r.engine_state), black, true});
    auto named = [&](int x, int y, int id, const QString& value) {
        out.push_back({x, y, CUiText::Get(id) + value, black, false});
    };
    auto number = [](int v) { return QString::asprintf(": %d", v); };
    // A value and its unit, one space apart.
    auto in = [](const QString& value, const char* unit) {
        return value + QLatin1Char(' ') + CFieldTips::Unit(unit);
    };
    const char* const rpm = CFieldTips::kUnitRpm;
    const char* const degrees = CFieldTips::kUnitDegrees;
    const char* const micros = "\xc2\xb5s";
    out.push_back({5, 5, TimeText(r.counter, rate), black, false});
    named(5, 21, 287, in(number(r.engine_rpm), rpm));
    named(120, 21, 288, in(number(r.propeller_rpm), rpm));
    named(220, 21, 289, in(number(r.temperature), degrees));
    named(5, 37, 290, in(number(r.ecu_temp), degrees));
    named(120, 37, 291, in(number(r.tcu_temp), degrees));
    named(220, 37, 292, in(number(r.pump_temp), degrees));
    named(5, 53, 300, in(QString::asprintf(": %d.%01d", r.current / 10, r.current % 10), "A"));
    named(120, 53, 298,
          in(QString::asprintf(": %d.%02d", r.engine_vol / 100, std::abs(r.engine_vol % 100)), "V"));
    named(220, 53, 299,
          QString::asprintf(": %d Pa (%0.2f%%)", r.pressure, r.pressure * 100.0 / kAtmospherePa));
    named(5, 69, 296, in(number(r.rc_input1), micros));
    named(120, 69, 297, in(number(r.rc_input2), micros));
    named(220, 69, 301, QString::asprintf(": %0.2fKg", r.thrust / 100.0));
    if (r.pump_st >= 0 && r.pump_st <= 3)
        out.push_back({5, 85, CUiText::Get(307 + r.pump_st), black, false});
    named(120, 85, 311, in(number(r.pump_vol), "mV"));
    named(220, 85, 312, in(QString::asprintf(", %d", r.pump_rpm), rpm));
    named(5, 101, 274, in(number(r.fuel_temp), degrees));
    named(220, 101, 303, in(QString::asprintf(": %0.1f", r.starter_vol / 10.0), "V"));
    named(5, 117, 275, QString::asprintf(": %0.03fMpa", r.fuel_press / 1000.0));
    named(220, 117, 304, in(number(r.starter_rpm), rpm));
    named(5, 133, 276, QString::asprintf(": %0.03fMpa", r.combustion_press / 1000.0));
    named(220, 133, 305, QString::asprintf(": %d.%d", r.oxygen_press / 10, r.oxygen_press % 10));
    struct SFlag {
        int x, y, bit, textId;
    };
    static constexpr SFlag kFlags[] = {
        {5, 151, 9, 313}, {160, 151, 7, 316}, {5, 167, 5, 314}, {160, 167, 8, 317}, {5, 183, 6, 315},
    };
    for (const SFlag& f : kFlags) {
        const int on = (r.error_coe >> f.bit) & 1;
        out.push_back({f.x, f.y, CUiText::Get(f.textId) + number(on), on ? red : black, false});
    }
    if (older) {
        out.push_back({260, 165, QString::asprintf("%d", r.engine_rpm - older->engine_rpm), black, false});
        out.push_back({260, 181, QString::asprintf("%d", r.temperature - older->temperature), black, false});
    }
    return out;
}

int CGraphTrack::LayOutPanel(std::vector<SPanelText>& texts, const QFontMetrics& normal, const QFontMetrics& bold) {
    // Columns in order of their laid-out x: each moves right just as far as needed to clear
    // the texts left of it in the rows it shares with them, and keeps its texts aligned.
    std::vector<int> columns;
    for (const SPanelText& t : texts)
        columns.push_back(t.x);
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    auto width = [&](const SPanelText& t) { return (t.bold ? bold : normal).horizontalAdvance(t.text); };
    std::vector<SPanelText> placed;
    int right = kPanelWidth;
    for (size_t c = 0; c < columns.size(); ++c) {
        int x = columns[c];
        for (const SPanelText& t : texts)
            if (t.x == columns[c])
                for (const SPanelText& left : placed)
                    if (std::abs(left.y - t.y) < normal.height())
                        x = std::max(x, left.x + width(left) + kTextGap);
        for (SPanelText& t : texts)
            if (t.x == columns[c]) {
                t.x = x;
                placed.push_back(t);
                right = std::max(right, x + width(t) + 5);
            }
    }
    return right;
}

CDeviceECUTItem CGraphTrack::CursorRecord() const {
    if (!m_ecu)
        return {};
    CDeviceECUTracker& t = m_ecu->Tracker();
    CMLockGuard guard(t.Mutex());
    return RecordAt(t, IndexAtX(m_cursorX));
}

std::vector<CGraphTrack::SPanelText> CGraphTrack::CursorTexts() const {
    if (!m_ecu)
        return {};
    CDeviceECUTracker& t = m_ecu->Tracker();
    CMLockGuard guard(t.Mutex());
    return CursorTextsLocked(t);
}

std::vector<CGraphTrack::SPanelText> CGraphTrack::CursorTextsLocked(const CDeviceECUTracker& t) const {
    const int index = IndexAtX(m_cursorX);
    const int rate = t.record_rate;
    const CDeviceECUTItem r = RecordAt(t, index);
    // Second differences: the record one second (rate records) older, when it exists.
    const CDeviceECUTItem* older = nullptr;
    if (m_secondDiff && rate > 0 && index >= 0 && int64_t(index) + rate < t.Count())
        older = t.ItemAt(index + rate);
    return PanelTexts(r, rate, older);
}

void CGraphTrack::DrawCursor(QPainter& p, const CDeviceECUTracker& t) const {
    p.setPen(QPen(Colour(CPalette::Cursor), 1));
    p.drawLine(m_cursorX, m_plotTop + 1, m_cursorX, m_plotBottom - 1);
    p.drawLine(m_plotLeft + 1, m_cursorY, m_plotRight - 1, m_cursorY);

    const QFont bold = ChartFont(kPanelFont, true), normal = ChartFont(kPanelFont);
    std::vector<SPanelText> texts = CursorTextsLocked(t);
    const int width = LayOutPanel(texts, QFontMetrics(normal), QFontMetrics(bold));
    const bool error = RecordAt(t, IndexAtX(m_cursorX)).error_coe != 0;
    QImage panel = CGraphDraw::HostImage(m_host, width, kPanelHeight);
    panel.fill(Colour(error ? CPalette::ReadoutPanelError : CPalette::ReadoutPanel));
    QPainter q(&panel);
    CDrawnTexts::NewPicture();
    q.setPen(Colour(CPalette::ReadoutBorder));
    q.drawRect(0, 0, width - 1, kPanelHeight - 1);
    q.setPen(Colour(CPalette::Divider));
    q.drawLine(0, 150, width, 151);
    for (const SPanelText& text : texts) {
        q.setFont(text.bold ? bold : normal);
        q.setPen(text.colour);
        CPagePicture::TextAt(q, text.x, text.y, text.text);
    }
    q.end();
    p.setOpacity(kPanelAlpha / 255.0);
    p.drawImage(PanelRect(width).topLeft(), panel);
    p.setOpacity(1.0);

    const int index = IndexAtX(m_cursorX);
    if (const CDeviceECUTItem* r = index >= 0 && index < t.Count() ? t.ItemAt(index) : nullptr)
        CGraphTimeAxis::DrawCursorTime(
            p, m_cursorX, m_plotBottom + kAxisTop, m_width,
            QString::fromStdString(CFlightLogTime::Clock(CFlightLogTime::Centis(r->counter, t.record_rate), 2)),
            ChartFont(kAxisFont));
    if (m_overlay.Active()) {
        CDeviceECUTItem other;
        m_overlay.RecordAt(m_overlay.IndexFor(index, std::max(0, m_marks.AnchorIndex())), &other);
        QString title = QString::asprintf(CLangText::GetText(kTextCompareTitle), m_overlay.Name().toUtf8().constData());
        if (m_overlay.Shift() != 0)
            title += QStringLiteral(", ") + Formatted(kTextCompareShift, m_overlay.Shift());
        CGraphOverlay::DrawPanel(p, PanelRect().bottomLeft() + QPoint(0, 4), title,
                                 CGraphOverlay::Rows(RecordAt(t, index), other, m_mask));
    }
}
