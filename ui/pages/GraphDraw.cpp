#include "ui/pages/GraphDraw.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "resources/AppLangTable.h"
#include "runtime/DelayMs.h"
#include "ui/UiText.h"
#include "ui/controls/DrawFonts.h"
#include "ui/controls/DrawnTexts.h"
#include "ui/controls/Palette.h"
#include "ui/pages/PagePicture.h"

namespace {
const QColor kRpmColour(82, 178, 70);
const QColor kEgtColour(53, 73, 146);
const QColor kPumpColour(137, 67, 67);
const QColor kThrustColour(233, 126, 54);
const QColor kRpm2Colour(178, 178, 70);
constexpr int kBands = 21;
constexpr int kGridStep = 15;
// The panels' title texts, in the order of PanelRect.
constexpr int kPanelTitles[4] = {319, 318, 320, 321};
// A panel's value text is at most this fraction of the panel's height.
constexpr int kPanelTextFraction = 6;

// The paint limit is shared by every chart of this class.
bool g_painted = false;
uint64_t g_lastPaintMs = 0;

// The sign comes from the language table as UTF-8, never through the process locale.
QString DegreesText(int v) {
    return QString::asprintf("%d", v) + CUiText::Get(kTextDegreeCelsius);
}

int TextHeight(const QFont& f) {
    return QFontMetrics(f).height();
}

QColor Colour(CPalette::ERole role) {
    return CPalette::Current().Role(role);
}
} // namespace

CGraphDraw::CGraphDraw() {
    // The timer fires once per start and calls Redraw(false), which paints only if the picture is
    // still marked. If another chart has painted in the meantime, PaintNowOrLater starts the timer
    // again for the rest of the new interval.
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, [this] { Redraw(false); });
}

CGraphDraw::~CGraphDraw() = default;

QImage CGraphDraw::HostImage(const QWidget* host, int width, int height) {
    // Device pixels: sharp text and lines at any screen scale; painted in the host's units.
    const qreal ratio = host ? host->devicePixelRatioF() : 1.0;
    QImage image(std::max(1, int(std::ceil(width * ratio))), std::max(1, int(std::ceil(height * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    return image;
}

void CGraphDraw::Attach(QWidget* host) {
    m_host = host;
    if (!host)
        return;
    m_geo = ComputeGeometry(host->width(), host->height());
    m_image = HostImage(m_host, m_geo.W, m_geo.H);
    m_image.fill(Colour(CPalette::Background));
    m_dirty = true;
}

void CGraphDraw::Relayout() {
    if (!m_host)
        return;
    m_geo = ComputeGeometry(m_host->width(), m_host->height());
    m_image = HostImage(m_host, m_geo.W, m_geo.H);
    Paint();
    m_changed = QRegion();
    m_host->update();
}

void CGraphDraw::Redraw(bool force) {
    if (!m_host)
        return;
    if (!m_host->isVisible()) {
        // Painted when the page shows again (its paint event presents a changed picture).
        if (force)
            m_dirty = true;
        return;
    }
    if ((m_dirty || force) && PaintNowOrLater())
        UpdateChanged();
}

void CGraphDraw::Present(QPainter& painter, const QRegion& region) {
    const bool painted = m_dirty && PaintNowOrLater();
    if (region.isEmpty()) {
        painter.drawImage(0, 0, m_image);
    } else {
        // One rectangle at a time: a plain copy each, where the whole region as the clip would
        // take the painter's slow path for any clip that is not one rectangle.
        const qreal ratio = m_image.devicePixelRatio();
        for (const QRect& r : region) {
            painter.setClipRect(r);
            painter.drawImage(QRectF(r), m_image,
                              QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
        }
        painter.setClipping(false);
    }
    // Whatever changed outside this paint's own region is shown by the next one.
    if (painted)
        UpdateChanged();
}

bool CGraphDraw::PaintNowOrLater() {
    const uint64_t now = TickMs();
    if (!g_painted || now - g_lastPaintMs > uint64_t(kPaintIntervalMs)) {
        g_painted = true;
        g_lastPaintMs = now;
        m_dirty = false;
        Paint();
        return true;
    }
    // Too soon after the last paint: keep the picture marked and paint once the interval ends.
    m_dirty = true;
    if (!m_retry.isActive())
        m_retry.start(int(kPaintIntervalMs - (now - g_lastPaintMs)) + 1);
    return false;
}

void CGraphDraw::UpdateChanged() {
    if (m_host && !m_changed.isEmpty())
        m_host->update(m_changed);
    m_changed = QRegion();
}

void CGraphDraw::AddStatusSample(const SStatusSample& s) {
    if (!m_host || m_hold)
        return;
    {
        CMLockGuard guard(m_storeLock);
        if (int(m_store.size()) >= kMaxSamples)
            m_store.pop_front();
        m_store.push_back(s);
        ++m_serial;
        m_rpm2Present = s.rpm2_present != 0;
        if (s.rpm > m_scales.rpm)
            m_scales.rpm = uint32_t(uint64_t(s.rpm) * 12 / 10);
        if (s.rpm2 > m_scales.rpm2)
            m_scales.rpm2 = uint32_t(uint64_t(s.rpm2) * 12 / 10);
        if (s.pump_vol > m_scales.pump)
            m_scales.pump = uint32_t(s.pump_vol) * 12 / 10;
        const double t100 = double(s.thrust) * 100.0;
        if (t100 > double(m_scales.thrust))
            m_scales.thrust = uint32_t(int64_t(std::trunc(t100)) * 12 / 10);
    }
    Redraw(true);
}

void CGraphDraw::SetLive(bool live) {
    if (live == m_live)
        return;
    m_live = live;
    Redraw(true);
}

void CGraphDraw::SetStateLine(const QString& text, const QColor& colour, float current, int throttle) {
    m_stateText = text;
    m_stateColour = colour;
    m_current = current;
    m_throttle = throttle;
}

void CGraphDraw::SetErrorLine(const QString& text, const QColor& colour) {
    m_errorText = text;
    m_errorColour = colour;
}

void CGraphDraw::SetAlternator(bool present, float voltage) {
    m_alternatorOn = present;
    m_alternatorVol = voltage;
}

void CGraphDraw::SetHold(bool on) {
    // The start is taken before m_hold changes, while GetStartIndex still answers for the newest
    // samples. Switching the hold on a second time returns the held start, so the view does not
    // move.
    if (on)
        m_holdStart = GetStartIndex(SamplesPerPanel());
    m_hold = on;
    m_dirty = true;
}

void CGraphDraw::SetEgtGaugeMax(int value) {
    // Clamping comes before the comparison, so repeating the same out-of-range value does not
    // force a repaint each time.
    value = std::clamp(value, 200, 1000);
    if (value != m_egtGaugeMax) {
        m_egtGaugeMax = value;
        Redraw(true);
    }
}

void CGraphDraw::SetRpmGaugeMax(int value) {
    value = std::clamp(value, 20000, 250000);
    if (value != m_rpmGaugeMax) {
        m_rpmGaugeMax = value;
        Redraw(true);
    }
}

void CGraphDraw::SetPumpGaugeMax(int value) {
    value = std::clamp(value, 100, 16300);
    if (value != m_pumpGaugeMax) {
        m_pumpGaugeMax = value;
        Redraw(true);
    }
}

int CGraphDraw::GetCount() const {
    CMLockGuard guard(m_storeLock);
    return int(m_store.size());
}

SStatusSample CGraphDraw::GetSample(int index) const {
    CMLockGuard guard(m_storeLock);
    // An index outside the store yields a default sample, not an error. The sample is returned by
    // value, so it stays valid after the lock is released.
    return index >= 0 && index < int(m_store.size()) ? m_store[size_t(index)] : SStatusSample{};
}

CGraphDraw::SScales CGraphDraw::GetScales() const {
    CMLockGuard guard(m_storeLock);
    return m_scales;
}

// Takes no lock itself; DrawPanel calls it with the store's lock already held. With 1200 samples
// and room for 300 it returns 900. If a held view starts at 900 and a resize makes room for 400,
// the clamp moves the start to 800 so the panel stays filled.
int CGraphDraw::GetStartIndex(int n) const {
    const int count = int(m_store.size());
    if (n <= 0 || count <= n)
        return 0;
    if (!m_hold)
        return count - n;
    return std::clamp(m_holdStart, 0, count - n);
}

// For a width of 1200 the gauge area is 210, each gauge column (210 - 30) / 2 = 90, and each panel
// (1180 - 210 - 10) / 2 = 480 wide, which holds 240 samples. Panel sizes stop at 0, so a tiny host
// gives empty panels and not negative ones.
CGraphDraw::SGeometry CGraphDraw::ComputeGeometry(int W, int H) {
    SGeometry g;
    g.W = W;
    g.H = H;
    g.G = std::max(210, W / 6);
    g.g = (g.G - 30) / 2;
    int tenths = std::max(10, (W - g.G - 20) / 2);
    int height = TextHeight(CDrawFonts::PointTenths(tenths));
    // The font size first follows the width, then shrinks in proportion if a line is taller than
    // an eighth of the picture. At H = 800 the limit is 100, so size 485 measuring 125 becomes
    // 388. The height is measured again because the line spacing depends on the final font.
    if (height > H / 8 && height > 0) {
        tenths = std::max(10, tenths * (H / 8) / height);
        height = TextHeight(CDrawFonts::PointTenths(tenths));
    }
    g.statusTenths = tenths;
    g.L1 = int(height * 1.2);
    g.L2 = int(TextHeight(CDrawFonts::PointTenths(std::max(10, tenths * 6 / 10))) * 1.2);
    g.left = g.G;
    g.top = 2 * g.L1;
    g.right = W - 20;
    g.bottom = H - 20;
    g.pw = std::max(0, (g.right - g.left - 10) / 2);
    g.ph = std::max(0, (g.bottom - g.top - 10) / 2);
    return g;
}

int CGraphDraw::GaugeBandValue(int maximum, int k) {
    // Dividing first keeps the labels evenly spaced, at the cost of the top one: a maximum of 810
    // gives steps of 40 and a top label of 800.
    return k * (maximum / 20);
}

bool CGraphDraw::GaugeBandLit(int value, int maximum, int k) {
    // A band lights when the value reaches its label, so 400 on a maximum of 800 lights bands 0 to
    // 10. kNoValue lies below each label and lights none.
    return !(value < GaugeBandValue(maximum, k) || value < -999);
}

QColor CGraphDraw::GaugeBandColor(int value, int maximum, int k) {
    if (!GaugeBandLit(value, maximum, k))
        return Colour(CPalette::GaugeOff);
    return CPalette::Current().GaugeBand(k, kBands);
}

// The offsets of 200 and 40 lift the curves off the bottom line and affect plotting only;
// PanelText prints the plain values. The 64-bit result keeps large unsigned rpm values positive.
int64_t CGraphDraw::PanelValue(EPanel kind, const SStatusSample& s) {
    switch (kind) {
    case PanelRpm:
        return s.rpm;
    case PanelRpm2:
        return int64_t(s.rpm2) + 200;
    case PanelEgt:
        return int64_t(s.egt) + 40;
    case PanelPump:
        return s.pump_vol;
    case PanelThrust:
        return int64_t(std::trunc(double(s.thrust) * 100.0));
    }
    return 0;
}

QString CGraphDraw::PanelText(EPanel kind, const SStatusSample& s) {
    switch (kind) {
    case PanelRpm:
        return QString::asprintf("%u", s.rpm);
    case PanelRpm2:
        return QString::asprintf("%u", s.rpm2);
    case PanelEgt:
        return DegreesText(s.egt);
    case PanelPump: // the sample carries millivolts
        return QString::asprintf("%.2fV", s.pump_vol / 1000.0);
    case PanelThrust:
        return QString::asprintf("%.2fKg", double(s.thrust));
    }
    return QString();
}

// The added 100 leaves room above the curve. With the initial temperature scale of 1000, a sample
// of 500 plots as 540 out of 1100, about half the panel's height.
int64_t CGraphDraw::PanelScale(EPanel kind, const SScales& sc) {
    switch (kind) {
    case PanelRpm:
        return int64_t(sc.rpm) + 100;
    case PanelRpm2:
        return int64_t(sc.rpm2) + 100;
    case PanelEgt:
        return int64_t(sc.egt) + 100;
    case PanelPump:
        return sc.pump;
    case PanelThrust:
        return sc.thrust;
    }
    return 1;
}

// For y values 3, 8, 1, 4, 6 in one column it keeps 3, 8, 1 and 6 and drops the 4. DrawPanel
// spaces its points two pixels apart, so there each point has a column of its own and passes
// through unchanged.
std::vector<QPointF> CGraphDraw::ReduceColumns(const std::vector<QPointF>& pts) {
    std::vector<QPointF> out;
    out.reserve(pts.size());
    size_t i = 0;
    while (i < pts.size()) {
        const int column = int(std::floor(pts[i].x()));
        size_t j = i;
        size_t lo = i, hi = i;
        while (j < pts.size() && int(std::floor(pts[j].x())) == column) {
            if (pts[j].y() < pts[lo].y())
                lo = j;
            if (pts[j].y() > pts[hi].y())
                hi = j;
            ++j;
        }
        // First, the two extremes in the order they occurred, and last; each index once.
        size_t keep[4] = {i, std::min(lo, hi), std::max(lo, hi), j - 1};
        // The four indices never decrease, so comparing each with the one before is enough to drop
        // repeats. A flat column keeps its first and last point, a single point is kept once.
        for (int k = 0; k < 4; ++k)
            if (k == 0 || keep[k] > keep[k - 1])
                out.push_back(pts[keep[k]]);
        i = j;
    }
    return out;
}

QRect CGraphDraw::GaugeRect(int which) const {
    const SGeometry& g = m_geo;
    return which == 0 ? QRect(QPoint(10, 2 * g.L1), QPoint(g.g + 10, g.H - 20))
                      : QRect(QPoint(g.g + 20, 2 * g.L1), QPoint(2 * g.g + 20, g.H - 20));
}

QRect CGraphDraw::PanelRect(int which) const {
    const SGeometry& g = m_geo;
    const int x = which % 2 == 0 ? g.left : g.left + g.pw + 10;
    const int y = which < 2 ? g.top : g.top + g.ph + 10;
    return QRect(QPoint(x, y), QPoint(x + g.pw, y + g.ph));
}

bool CGraphDraw::PaintLayers() {
    const SLayerKey key{m_geo.W,
                        m_geo.H,
                        m_egtGaugeMax,
                        m_rpmGaugeMax,
                        CUiText::Language(),
                        m_host ? m_host->devicePixelRatioF() : 1.0,
                        QGuiApplication::font(),
                        CPalette::Current().IsDark()};
    // While a test records the drawn texts, every paint draws them.
    if (key == m_layerKey && !m_layerOff.isNull() && !CDrawnTexts::IsRecording())
        return false;
    m_layerKey = key;
    const QSize size(std::max(1, m_geo.W), std::max(1, m_geo.H));
    // The lit layer's labels are a picture of their own: they stand where the other layer's do.
    for (const bool lit : {true, false}) {
        QImage& layer = lit ? m_layerLit : m_layerOff;
        layer = HostImage(m_host, size.width(), size.height());
        layer.fill(Colour(CPalette::Background));
        QPainter p(&layer);
        p.setPen(QPen(Colour(CPalette::Frame), 1));
        p.drawRect(0, 0, m_geo.W - 1, m_geo.H - 1);
        DrawGaugeBands(p, GaugeRect(0), lit, m_egtGaugeMax, true);
        DrawGaugeBands(p, GaugeRect(1), lit, m_rpmGaugeMax, false);
        for (int i = 0; i < 4; ++i)
            DrawPanelFrame(p, PanelRect(i));
        CDrawnTexts::NewPicture();
    }
    return true;
}

int CGraphDraw::LitBands(int value, int maximum) {
    // Bands light from the bottom up.
    int lit = 0;
    while (lit < kBands && GaugeBandLit(value, maximum, lit))
        ++lit;
    return lit;
}

CGraphDraw::SPanelContent CGraphDraw::BuildPanel(EPanel kind, const QRect& r) const {
    const int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    SPanelContent c;
    SStatusSample newest;
    bool rpm2 = false;
    {
        CMLockGuard guard(m_storeLock);
        const int n = (right - left) / kPixelsPerSample;
        const int count = int(m_store.size());
        const int start = GetStartIndex(n);
        c.serial = m_serial - count + start;
        auto curve = [&](EPanel k) {
            std::vector<QPointF> pts;
            const int64_t scale = std::max<int64_t>(1, PanelScale(k, m_scales));
            for (int j = 0; j < n && start + j < count; ++j) {
                const int64_t v = PanelValue(k, m_store[size_t(start + j)]);
                const double y = std::clamp(bottom - double(v) * (bottom - top) / double(scale), double(top),
                                            double(bottom));
                pts.emplace_back(left + kPixelsPerSample * j, y);
            }
            return ReduceColumns(pts);
        };
        c.curve = curve(kind);
        rpm2 = kind == PanelRpm && m_rpm2Present;
        if (rpm2)
            c.curve2 = curve(PanelRpm2);
        if (!m_store.empty())
            newest = m_store.back();
    }
    // Without a controller the panels show their titles only: no value is live.
    if (m_live) {
        c.first = PanelText(kind, newest);
        if (rpm2)
            c.second = PanelText(PanelRpm2, newest);
    }
    return c;
}

CGraphDraw::SContent CGraphDraw::BuildContent() const {
    SContent c;
    int egt = kNoValue, rpm = kNoValue;
    if (m_live) {
        CMLockGuard guard(m_storeLock);
        if (!m_store.empty()) {
            egt = m_store.back().egt;
            rpm = int(std::min<uint32_t>(m_store.back().rpm, INT32_MAX));
        }
    }
    c.litEgt = LitBands(egt, m_egtGaugeMax);
    c.litRpm = LitBands(rpm, m_rpmGaugeMax);
    static constexpr EPanel kKinds[4] = {PanelRpm, PanelEgt, PanelPump, PanelThrust};
    for (int i = 0; i < 4; ++i)
        c.panels[i] = BuildPanel(kKinds[i], PanelRect(i));
    c.lines = m_stateText + QChar(0) + m_stateColour.name(QColor::HexArgb) + QChar(0) + m_errorText + QChar(0) +
              m_errorColour.name(QColor::HexArgb);
    if (m_live)
        for (int line = 0; line < 3; ++line)
            c.values[line] = ValueLineText(line);
    return c;
}

namespace {
// Around a changed part: the curves' pen and the halo reach this far beyond their rectangles.
constexpr int kMargin = 3;
// How far the parts drawn again reach past a panel's first point and its old last point: the
// pixels there change once the curve has moved on (a cap becomes a join, or the other way round).
constexpr int kCurveReach = 6;

QRect Grown(const QRect& r, int by) {
    return r.adjusted(-by, -by, by, by);
}

QRegion Grown(const QRegion& region, int by) {
    QRegion out;
    for (const QRect& r : region)
        out += Grown(r, by);
    return out;
}

// A curve's pen (half its width, a square cap or a join) stays this close to its segment.
constexpr int kPenReach = 3;
} // namespace

void CGraphDraw::Paint() {
    ++m_paintCount;
    const QSize size(std::max(1, m_geo.W), std::max(1, m_geo.H));
    // The picture in device pixels, as the layers are; a new image only when that changes.
    const qreal ratio = m_host ? m_host->devicePixelRatioF() : 1.0;
    const QSize pixels(std::max(1, int(std::ceil(size.width() * ratio))), std::max(1, int(std::ceil(size.height() * ratio))));
    const bool resized = m_image.size() != pixels || m_image.devicePixelRatio() != ratio ||
                         m_image.format() != QImage::Format_ARGB32_Premultiplied;
    if (resized)
        m_image = HostImage(m_host, size.width(), size.height());
    CDrawnTexts::NewPicture();
    const bool layers = PaintLayers();
    SContent c = BuildContent();
    const bool whole = resized || layers || !m_painted || CDrawnTexts::IsRecording();
    if (!whole && c == m_content) {
        m_content = std::move(c); // the same picture; the panels' first samples may have moved on
        return;
    }
    if (whole) {
        PaintWhole(c);
        m_changed += QRegion(QRect(QPoint(0, 0), size));
    } else if (!PaintChanges(c)) {
        PaintWhole(c);
        m_changed += ChangedParts(c);
    }
    m_painted = true;
    m_content = std::move(c);
    m_shownStateLines = StateLinesRect();
}

void CGraphDraw::PaintWhole(const SContent& c) {
    // Both are one size and format: a plain copy, without the painter's blending machinery.
    std::memcpy(m_image.bits(), m_layerOff.constBits(), size_t(m_image.sizeInBytes()));
    QPainter p(&m_image);
    DrawLitBands(p, GaugeRect(0), c.litEgt);
    DrawLitBands(p, GaugeRect(1), c.litRpm);
    DrawPanel(p, PanelRect(0), c.panels[0], 319, kRpmColour);
    DrawPanel(p, PanelRect(1), c.panels[1], 318, kEgtColour);
    DrawPanel(p, PanelRect(2), c.panels[2], 320, kPumpColour);
    DrawPanel(p, PanelRect(3), c.panels[3], 321, kThrustColour);
    DrawTextLines(p);
    for (int i = 0; i < 4; ++i)
        m_textBox[i] = PanelTextBox(p, PanelRect(i), c.panels[i], kPanelTitles[i]);
}

QRegion CGraphDraw::ChangedParts(const SContent& c) const {
    QRegion changed;
    if (c.litEgt != m_content.litEgt)
        changed += Grown(GaugeRect(0), kMargin);
    if (c.litRpm != m_content.litRpm)
        changed += Grown(GaugeRect(1), kMargin);
    for (int i = 0; i < 4; ++i)
        if (!(c.panels[i] == m_content.panels[i]))
            changed += Grown(PanelRect(i), kMargin);
    if (c.lines != m_content.lines || !std::equal(std::begin(c.values), std::end(c.values), std::begin(m_content.values)))
        changed += LinesRect();
    return changed;
}

QRect CGraphDraw::LinesRect() const {
    return QRect(0, 0, m_geo.W, std::max(2 * m_geo.L1, 3 * m_geo.L2 + 5) + kMargin);
}

bool CGraphDraw::PaintChanges(const SContent& c) {
    // Moved pixels stay on the device pixel grid only at a whole ratio.
    const qreal ratio = m_image.devicePixelRatio();
    if (ratio != std::floor(ratio) || m_layerOff.size() != m_image.size())
        return false;
    // Where the text lines stand: measured once for the whole paint.
    const QRect stateLines = StateLinesRect(), valueLines = ValueLinesRect();
    QRegion redo; // drawn again from the layers
    QRegion kept; // keeps its pixels where they are, whatever moves around it
    QRect moved[4];
    int movedBy[4] = {0, 0, 0, 0};
    {
        QPainter p(&m_image);
        if (c.litEgt != m_content.litEgt)
            redo += Grown(GaugeRect(0), kMargin);
        if (c.litRpm != m_content.litRpm)
            redo += Grown(GaugeRect(1), kMargin);
        if (c.lines != m_content.lines) // where the old texts stood, and the new ones
            redo += Grown(m_shownStateLines, kMargin) | Grown(stateLines, kMargin);
        for (int line = 0; line < 3; ++line) // each value line on its own: most keep their texts
            if (c.values[line] != m_content.values[line])
                redo += Grown(ValueLineRect(line), kMargin);
        for (int i = 0; i < 4; ++i) {
            const SPanelContent& was = m_content.panels[i];
            const SPanelContent& now = c.panels[i];
            if (now == was)
                continue;
            const QRect r = PanelRect(i);
            const int64_t shift = now.serial - was.serial;
            if (!MovesOn(was, now, shift)) {
                redo += Grown(r, kMargin);
                m_textBox[i] = PanelTextBox(p, r, now, kPanelTitles[i]);
                continue;
            }
            const int dx = int(shift) * kPixelsPerSample;
            const QRect band(QPoint(r.left() + 1, r.top() - 1), QPoint(r.right() - 1, r.bottom() + 1));
            if (dx > 0) {
                moved[i] = band;
                movedBy[i] = dx;
            }
            // The ends: where the first point now stands and from the old last point on.
            const int rows0 = r.top() - kMargin, rows1 = r.bottom() + kMargin;
            redo += QRect(QPoint(r.left() - kMargin, rows0), QPoint(r.left() + kCurveReach, rows1));
            // From the last point both curves share on (a shorter curve leaves old pixels there)
            // to the pen's reach past the last point either shows: further right both show the
            // bare layer, where moved pixels are the same ones again (the grid lines run across).
            double from = r.right(), to = r.right() + kMargin; // no curve: to the edge
            bool any = false;
            auto take = [&](const std::vector<QPointF>& curve, double shift) {
                if (curve.empty())
                    return;
                const double last = curve.back().x() - shift;
                from = std::min(from, last);
                to = any ? std::max(to, last) : last;
                any = true;
            };
            take(was.curve, dx);
            take(was.curve2, dx);
            take(now.curve, 0);
            take(now.curve2, 0);
            const int end = std::min(r.right() + kMargin, int(std::ceil(to)) + kCurveReach);
            redo += QRect(QPoint(int(std::floor(from)) - kCurveReach, rows0), QPoint(end, rows1));
            if (dx > 0) {
                // What moved in from beyond the band's right end, and the text lines' part of the
                // band, should they reach down into it.
                redo += QRect(QPoint(band.right() - dx - kCurveReach, rows0), QPoint(r.right() + kMargin, rows1));
                if (band.intersects(Grown(stateLines, 1)) || band.intersects(Grown(valueLines, 1)))
                    redo += LinesRect() & band;
            }
            const QRegion oldBox = m_textBox[i];
            if (was.first == now.first && was.second == now.second && !oldBox.intersects(stateLines) &&
                !oldBox.intersects(valueLines)) {
                // The same texts: their halo boxes show what they showed, whatever moved under
                // them. They keep their pixels; what moved out of them is drawn again.
                if (dx > 0) {
                    kept += oldBox;
                    redo += Grown(oldBox.translated(-dx, 0), kMargin) | Grown(oldBox, kMargin);
                }
                continue;
            }
            // The value texts: the old ones where their pixels moved to, and the new ones.
            redo += Grown(oldBox.translated(-dx, 0), kMargin) | Grown(oldBox, kMargin);
            m_textBox[i] = PanelTextBox(p, r, now, kPanelTitles[i]);
            redo += Grown(m_textBox[i], kMargin);
        }
    }
    // In device pixels (the ratio is a whole number here).
    const int whole = int(ratio);
    auto device = [whole](const QRect& r) {
        return QRect(r.x() * whole, r.y() * whole, r.width() * whole, r.height() * whole);
    };
    std::vector<QImage> keptPixels;
    for (const QRect& r : kept)
        keptPixels.push_back(m_image.copy(device(r)));
    for (int i = 0; i < 4; ++i)
        if (movedBy[i] > 0) {
            MovePixels(moved[i], -movedBy[i]);
            m_changed += moved[i];
        }
    uchar* const bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    size_t k = 0;
    for (const QRect& r : kept) {
        const QRect d = device(r);
        const QImage& saved = keptPixels[k++];
        for (int y = 0; y < d.height(); ++y)
            std::memcpy(bits + (d.top() + y) * stride + size_t(d.left()) * 4, saved.constScanLine(y),
                        size_t(d.width()) * 4);
    }
    redo -= kept;
    redo &= QRect(0, 0, m_geo.W, m_geo.H);
    if (redo.isEmpty())
        return true;
    // The off layer under the parts drawn again: plain row copies, the two images being of one
    // size and format.
    const uchar* const layer = m_layerOff.constBits();
    const qsizetype layerStride = m_layerOff.bytesPerLine();
    for (const QRect& r : redo) {
        const QRect d = device(r);
        for (int y = d.top(); y <= d.bottom(); ++y)
            std::memcpy(bits + y * stride + size_t(d.left()) * 4, layer + y * layerStride + size_t(d.left()) * 4,
                        size_t(d.width()) * 4);
    }
    QPainter p(&m_image);
    DrawOver(p, redo, c);
    m_changed += redo;
    return true;
}

bool CGraphDraw::MovesOn(const SPanelContent& was, const SPanelContent& c, int64_t shift) const {
    if (shift < 0 || shift > SamplesPerPanel() || was.curve2.empty() != c.curve2.empty())
        return false;
    const double dx = double(shift) * kPixelsPerSample;
    // Every point both show stands where the old one stood, moved left by dx.
    auto same = [dx](const std::vector<QPointF>& before, const std::vector<QPointF>& after) {
        if (before.empty() != after.empty())
            return false;
        size_t i = 0;
        while (i < before.size() && before[i].x() - dx < (after.empty() ? 0.0 : after.front().x()))
            ++i;
        for (size_t j = 0; i < before.size() && j < after.size(); ++i, ++j)
            if (before[i].x() - dx != after[j].x() || before[i].y() != after[j].y())
                return false;
        return true;
    };
    return same(was.curve, c.curve) && same(was.curve2, c.curve2);
}

void CGraphDraw::MovePixels(const QRect& band, int dx) {
    // In device pixels: the ratio is a whole number here.
    const int ratio = int(m_image.devicePixelRatio());
    const QRect d(band.x() * ratio, band.y() * ratio, band.width() * ratio, band.height() * ratio);
    const int by = -dx * ratio;
    if (by <= 0 || by >= d.width() || !QRect(QPoint(0, 0), m_image.size()).contains(d))
        return;
    const size_t bytes = size_t(d.width() - by) * 4;
    // The image's rows at once: a row at a time would ask the image whether it is shared.
    uchar* const bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (int y = d.top(); y <= d.bottom(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits + y * stride);
        std::memmove(row + d.left(), row + d.left() + by, bytes);
    }
}

void CGraphDraw::DrawOver(QPainter& p, const QRegion& redo, const SContent& c) {
    // Copies of layer pixels one rectangle at a time (see Present).
    for (const QRect& r : redo) {
        p.setClipRect(r);
        DrawLitBands(p, GaugeRect(0), c.litEgt);
        DrawLitBands(p, GaugeRect(1), c.litRpm);
    }
    static const QColor* const kColours[4] = {&kRpmColour, &kEgtColour, &kPumpColour, &kThrustColour};
    for (int i = 0; i < 4; ++i) {
        const QRect r = PanelRect(i);
        const QRegion here = redo & Grown(r, kMargin);
        if (here.isEmpty())
            continue;
        // The value texts' halo boxes hide what lies under them: no curve is drawn there.
        const bool texts = here.intersects(m_textBox[i]);
        const QRegion curves = texts ? here - m_textBox[i] : here;
        DrawCurveIn(p, c.panels[i].curve, *kColours[i], curves);
        DrawCurveIn(p, c.panels[i].curve2, kRpm2Colour, curves);
        p.setClipRegion(here);
        if (texts)
            DrawPanelTexts(p, r, c.panels[i], kPanelTitles[i], *kColours[i]);
    }
    p.setClipRegion(redo);
    if (redo.intersects(StateLinesRect()))
        DrawStateLines(p);
    if (m_live && redo.intersects(ValueLinesRect()))
        DrawValueLines(p, c.values, &redo);
}

void CGraphDraw::DrawCurveIn(QPainter& p, const std::vector<QPointF>& curve, const QColor& colour,
                             const QRegion& area) {
    const int n = int(curve.size());
    if (n < 2 || area.isEmpty())
        return;
    // The segments whose pen reaches into the area, each with one more point on either side: the
    // ends of a stretch, its caps, then lie outside the area, and inside it the stretch leaves
    // the pixels the whole curve leaves. The points stand in order of x, so each rectangle of the
    // area looks only at the segments across its columns.
    std::vector<char> keep(size_t(n), 0);
    bool any = false;
    for (const QRect& r : area) {
        const double x0 = r.left() - kPenReach - 1, x1 = r.right() + kPenReach + 1;
        const auto from = std::lower_bound(curve.begin(), curve.end(), x0,
                                           [](const QPointF& a, double x) { return a.x() < x; });
        const auto to = std::upper_bound(curve.begin(), curve.end(), x1,
                                         [](double x, const QPointF& a) { return x < a.x(); });
        // Segments j .. j + 1 with j from first to last may reach r.
        const int first = std::max(0, int(from - curve.begin()) - 1);
        const int last = std::min(n - 2, int(to - curve.begin()));
        for (int j = first; j <= last; ++j) {
            // The segment's box grown by the pen's reach, to whole pixels (as QRectF's aligned
            // rectangle: floor of the low edges, ceiling of the high ones, exclusive).
            const QPointF& a = curve[size_t(j)];
            const QPointF& b = curve[size_t(j + 1)];
            const int left = int(std::floor(std::min(a.x(), b.x()) - kPenReach));
            const int right = int(std::ceil(std::max(a.x(), b.x()) + kPenReach)) - 1;
            const int top = int(std::floor(std::min(a.y(), b.y()) - kPenReach));
            const int bottom = int(std::ceil(std::max(a.y(), b.y()) + kPenReach)) - 1;
            if (left <= r.right() && right >= r.left() && top <= r.bottom() && bottom >= r.top()) {
                std::fill(keep.begin() + std::max(0, j - 1), keep.begin() + std::min(n, j + 3), 1);
                any = true;
            }
        }
    }
    if (!any)
        return;
    // One stroke a stretch, clipped to the whole area: the stroke costs more than the clip.
    p.setClipRegion(area);
    p.setPen(QPen(colour, 2));
    for (int j = 0; j < n;) {
        if (!keep[size_t(j)]) {
            ++j;
            continue;
        }
        int end = j;
        while (end < n && keep[size_t(end)])
            ++end;
        if (end - j >= 2)
            p.drawPolyline(&curve[size_t(j)], end - j);
        j = end;
    }
}

void CGraphDraw::DrawGaugeBands(QPainter& p, const QRect& r, bool lit, int maximum, bool degrees) {
    const double h = double(r.bottom() - r.top()) / kBands;
    p.setFont(CDrawFonts::PointTenths(std::max(10, (r.right() - r.left()) * 9 / 10)));
    const QFontMetrics fm(p.font());
    for (int k = 0; k < kBands; ++k) {
        const int s = GaugeBandValue(maximum, k);
        const int y0 = int(r.bottom() - h * (k + 1)), y1 = int(r.bottom() - h * k);
        const QRect band(QPoint(r.left(), y0), QPoint(r.right(), y1));
        p.fillRect(band, GaugeBandColor(lit ? std::numeric_limits<int>::max() : kNoValue, maximum, k));
        p.setPen(Colour(CPalette::Frame));
        p.drawRect(band);
        p.setPen(Colour(CPalette::Text));
        const QString label = degrees ? DegreesText(s) : QString::asprintf("%d", s);
        const int x = r.right() - fm.horizontalAdvance(label) - 20;
        CDrawnTexts::Draw(p, QRect(x, y0, r.right() - x, y1 - y0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    }
}

void CGraphDraw::DrawLitBands(QPainter& p, const QRect& r, int lit) {
    // The lit bands are one strip of the lit layer, from the bottom up.
    if (lit <= 0)
        return;
    const double h = double(r.bottom() - r.top()) / kBands;
    const QRect strip(QPoint(r.left(), int(r.bottom() - h * lit)), r.bottomRight());
    // The source rectangle is in the layer's device pixels.
    const qreal ratio = m_layerLit.devicePixelRatio();
    p.drawImage(QRectF(strip), m_layerLit,
                QRectF(strip.x() * ratio, strip.y() * ratio, strip.width() * ratio, strip.height() * ratio));
}

void CGraphDraw::DrawPanelFrame(QPainter& p, const QRect& r) {
    const int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    p.setPen(QPen(Colour(CPalette::Frame), 1));
    p.drawRect(QRect(QPoint(left - 1, top - 1), QPoint(right + 1, bottom + 1)));
    p.setPen(QPen(Colour(CPalette::Grid), 1));
    for (int y = bottom - 20; y > top; y -= kGridStep)
        p.drawLine(left + 1, y, right - 1, y);
}

void CGraphDraw::DrawPanel(QPainter& p, const QRect& r, const SPanelContent& c, int titleId,
                           const QColor& colour) {
    const CPalette& palette = CPalette::Current();
    if (c.curve.size() >= 2) {
        p.setPen(QPen(palette.Curve(colour), 2));
        p.drawPolyline(c.curve.data(), int(c.curve.size()));
    }
    if (c.curve2.size() >= 2) {
        p.setPen(QPen(palette.Curve(kRpm2Colour), 2));
        p.drawPolyline(c.curve2.data(), int(c.curve2.size()));
    }
    DrawPanelTexts(p, r, c, titleId, colour);
}

QFont CGraphDraw::PanelFont(const QRect& r) {
    // A point size of the panel's width in tenths, kept small enough that the two value lines
    // leave most of the panel to the curves.
    int tenths = std::max(10, r.right() - r.left());
    const int limit = std::max(8, (r.bottom() - r.top()) / kPanelTextFraction);
    const int measured = TextHeight(CDrawFonts::PointTenths(tenths));
    if (measured > limit)
        tenths = std::max(10, tenths * limit / measured);
    return CDrawFonts::PointTenths(tenths);
}

QRegion CGraphDraw::PanelTextBox(QPainter& p, const QRect& r, const SPanelContent& c, int titleId) const {
    p.setFont(PanelFont(r));
    const int lineHeight = QFontMetrics(p.font()).height();
    const QString title = CUiText::Get(titleId);
    constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // The halo's box of each line, as CDrawnTexts::DrawOnHalo fills it.
    auto box = [&](int y, const QString& text) {
        return p.boundingRect(QRect(r.left() + 5, y, 4000, 4000), kFlags, text).adjusted(-2, 0, 2, 0);
    };
    if (!c.second.isEmpty())
        return QRegion(box(r.top() + 10, title + "1:" + c.first)) +
               QRegion(box(r.top() + 10 + lineHeight, title + "2:" + c.second));
    return QRegion(box(r.top() + 10, title + ":" + c.first));
}

void CGraphDraw::DrawPanelTexts(QPainter& p, const QRect& r, const SPanelContent& c, int titleId,
                                const QColor& colour) {
    const int left = r.left(), top = r.top();
    const QString& first = c.first;
    const QString& second = c.second;
    const QString title = CUiText::Get(titleId);
    p.setFont(PanelFont(r));
    const int lineHeight = QFontMetrics(p.font()).height();
    const CPalette& palette = CPalette::Current();
    const QColor halo = palette.Role(CPalette::Background);
    p.setPen(palette.CurveText(colour));
    if (!second.isEmpty()) {
        CPagePicture::TextOnHalo(p, left + 5, top + 10, title + "1:" + first, halo);
        p.setPen(palette.CurveText(kRpm2Colour));
        CPagePicture::TextOnHalo(p, left + 5, top + 10 + lineHeight, title + "2:" + second, halo);
    } else {
        CPagePicture::TextOnHalo(p, left + 5, top + 10, title + ":" + first, halo);
    }
}

void CGraphDraw::DrawTextLines(QPainter& p) {
    DrawStateLines(p);
    // Throttle, current and alternator are live values: none without a controller.
    if (m_live) {
        const QString texts[3] = {ValueLineText(0), ValueLineText(1), ValueLineText(2)};
        DrawValueLines(p, texts);
    }
}

void CGraphDraw::DrawStateLines(QPainter& p) {
    const SGeometry& g = m_geo;
    p.setFont(CDrawFonts::PointTenths(g.statusTenths));
    p.setPen(m_stateColour);
    CPagePicture::TextAt(p, 5, 5, CUiText::Get(0) + ": " + m_stateText);
    p.setPen(m_errorColour);
    CPagePicture::TextAt(p, 5, g.L1, m_errorText);
}

namespace {
// The value lines' fonts and texts: one place for the drawing and the measuring.
QFont ValueFont(const CGraphDraw::SGeometry& g) {
    return CDrawFonts::PointTenths(std::max(10, g.statusTenths * 6 / 10));
}
// The lines align on a model text each; one with two whole digits, so that values of 10 and
// more stay inside the picture.
QString ThrottleModel() {
    return CUiText::Get(302) + ": 100%";
}
QString CurrentModel() {
    return CUiText::Get(300) + ":99.6A";
}
QString AlternatorModel() {
    return CUiText::Get(322) + ":99.6V";
}
} // namespace

QString CGraphDraw::ValueLineText(int line) const {
    // A value under 10 gets a space after the colon, so that the unit stays where it was.
    auto tenths = [](float value, char unit) {
        return QString::asprintf(value < 10 ? ": %0.1f%c" : ":%0.1f%c", double(value), unit);
    };
    switch (line) {
    case 0:
        return CUiText::Get(302) + QString::asprintf(": %d%%", m_throttle);
    case 1:
        return CUiText::Get(300) + tenths(m_current, 'A');
    default:
        return CUiText::Get(322) + tenths(m_alternatorVol, 'V');
    }
}

void CGraphDraw::DrawValueLines(QPainter& p, const QString (&texts)[3], const QRegion* area) {
    const SGeometry& g = m_geo;
    p.setFont(ValueFont(g));
    p.setPen(Colour(CPalette::Text));
    const QFontMetrics fm(p.font());
    auto at = [&](const QString& model) { return g.W - fm.horizontalAdvance(model) - 20; };
    const QString models[3] = {ThrottleModel(), CurrentModel(), AlternatorModel()};
    for (int line = 0; line < 3; ++line)
        if (!area || area->intersects(Grown(ValueLineRect(line), kMargin)))
            CPagePicture::TextAt(p, at(models[line]), line * g.L2 + 5, texts[line]);
}

QRect CGraphDraw::StateLinesRect() const {
    const SGeometry& g = m_geo;
    const QString state = CUiText::Get(0) + ": " + m_stateText;
    const QString key = state + QChar(0) + m_errorText + QChar(0) + QString::number(g.statusTenths) + QChar(0) +
                        QString::number(m_image.devicePixelRatio());
    const QFont font = QGuiApplication::font();
    if (key != m_stateLinesKey || font != m_stateLinesFont) {
        m_stateLinesKey = key;
        m_stateLinesFont = font;
        const QFontMetrics fm(CDrawFonts::PointTenths(g.statusTenths), &m_image);
        constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
        m_stateLinesRect = fm.boundingRect(QRect(5, 5, 4000, 4000), kFlags, state) |
                           fm.boundingRect(QRect(5, g.L1, 4000, 4000), kFlags, m_errorText);
    }
    return m_stateLinesRect;
}

QRect CGraphDraw::ValueLinesRect() const {
    // Measured once for the geometry, language and font: the models do not change otherwise.
    const SGeometry& g = m_geo;
    const SLinesKey key{g.W, g.L2, g.statusTenths, CUiText::Language(), m_image.devicePixelRatio(),
                        QGuiApplication::font()};
    if (key == m_valueLinesKey)
        return m_valueLinesRect;
    m_valueLinesKey = key;
    const QFontMetrics fm(ValueFont(g), &m_image);
    // From the leftmost model's start to the picture's right edge, down to the third line's foot.
    int x = g.W;
    for (const QString& model : {ThrottleModel(), CurrentModel(), AlternatorModel()})
        x = std::min(x, g.W - fm.horizontalAdvance(model) - 20);
    m_valueLinesRect = QRect(QPoint(x, 5), QPoint(g.W - 1, 2 * g.L2 + 5 + fm.height()));
    m_valueLineHeight = fm.height();
    return m_valueLinesRect;
}

QRect CGraphDraw::ValueLineRect(int line) const {
    // Measured with the whole: a line's rows, across the columns of all three.
    const QRect all = ValueLinesRect();
    const int top = line * m_geo.L2 + 5;
    return QRect(QPoint(all.left(), top), QPoint(all.right(), top + m_valueLineHeight));
}
