#include "ui/pages/GraphDraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "resources/AppLangTable.h"
#include "runtime/DelayMs.h"
#include "ui/UiText.h"
#include "ui/controls/DrawFonts.h"
#include "ui/controls/DrawnTexts.h"
#include "ui/pages/PagePicture.h"

namespace {
const QColor kRpmColour(82, 178, 70);
const QColor kEgtColour(53, 73, 146);
const QColor kPumpColour(137, 67, 67);
const QColor kThrustColour(233, 126, 54);
const QColor kRpm2Colour(178, 178, 70);
const QColor kGridColour(240, 240, 240);
const QColor kBandOff(240, 240, 240);
constexpr int kBands = 21;
constexpr int kGridStep = 15;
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
} // namespace

CGraphDraw::CGraphDraw() {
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
    m_image.fill(Qt::white);
    m_dirty = true;
}

void CGraphDraw::Relayout() {
    if (!m_host)
        return;
    m_geo = ComputeGeometry(m_host->width(), m_host->height());
    m_image = HostImage(m_host, m_geo.W, m_geo.H);
    Paint();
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
    if (m_dirty || force)
        PaintNowOrLater();
    m_host->update();
}

void CGraphDraw::Present(QPainter& painter) {
    if (m_dirty)
        PaintNowOrLater();
    painter.drawImage(0, 0, m_image);
}

void CGraphDraw::PaintNowOrLater() {
    const uint64_t now = TickMs();
    if (!g_painted || now - g_lastPaintMs > uint64_t(kPaintIntervalMs)) {
        g_painted = true;
        g_lastPaintMs = now;
        m_dirty = false;
        Paint();
        return;
    }
    // Too soon after the last paint: keep the picture marked and paint once the interval ends.
    m_dirty = true;
    if (!m_retry.isActive())
        m_retry.start(int(kPaintIntervalMs - (now - g_lastPaintMs)) + 1);
}

void CGraphDraw::AddStatusSample(const SStatusSample& s) {
    if (!m_host || m_hold)
        return;
    {
        CMLockGuard guard(m_storeLock);
        if (int(m_store.size()) >= kMaxSamples)
            m_store.pop_front();
        m_store.push_back(s);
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
    if (on)
        m_holdStart = GetStartIndex(SamplesPerPanel());
    m_hold = on;
    m_dirty = true;
}

void CGraphDraw::SetEgtGaugeMax(int value) {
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
    return index >= 0 && index < int(m_store.size()) ? m_store[size_t(index)] : SStatusSample{};
}

CGraphDraw::SScales CGraphDraw::GetScales() const {
    CMLockGuard guard(m_storeLock);
    return m_scales;
}

int CGraphDraw::GetStartIndex(int n) const {
    const int count = int(m_store.size());
    if (n <= 0 || count <= n)
        return 0;
    if (!m_hold)
        return count - n;
    return std::clamp(m_holdStart, 0, count - n);
}

CGraphDraw::SGeometry CGraphDraw::ComputeGeometry(int W, int H) {
    SGeometry g;
    g.W = W;
    g.H = H;
    g.G = std::max(210, W / 6);
    g.g = (g.G - 30) / 2;
    int tenths = std::max(10, (W - g.G - 20) / 2);
    int height = TextHeight(CDrawFonts::PointTenths(tenths));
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
    return k * (maximum / 20);
}

bool CGraphDraw::GaugeBandLit(int value, int maximum, int k) {
    return !(value < GaugeBandValue(maximum, k) || value < -999);
}

QColor CGraphDraw::GaugeBandColor(int value, int maximum, int k) {
    if (!GaugeBandLit(value, maximum, k))
        return kBandOff;
    const int c = 255 - (255 * k / 40);
    return QColor(255, c, c);
}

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
        for (int k = 0; k < 4; ++k)
            if (k == 0 || keep[k] > keep[k - 1])
                out.push_back(pts[keep[k]]);
        i = j;
    }
    return out;
}

void CGraphDraw::Paint() {
    if (m_image.isNull())
        return;
    ++m_paintCount;
    m_image.fill(Qt::white);
    QPainter p(&m_image);
    CDrawnTexts::NewPicture();
    const SGeometry& g = m_geo;
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(0, 0, g.W - 1, g.H - 1);

    int egt = kNoValue, rpm = kNoValue;
    if (m_live) {
        CMLockGuard guard(m_storeLock);
        if (!m_store.empty()) {
            egt = m_store.back().egt;
            rpm = int(std::min<uint32_t>(m_store.back().rpm, INT32_MAX));
        }
    }
    DrawGauge(p, QRect(QPoint(10, 2 * g.L1), QPoint(g.g + 10, g.H - 20)), egt, m_egtGaugeMax, "egt");
    DrawGauge(p, QRect(QPoint(g.g + 20, 2 * g.L1), QPoint(2 * g.g + 20, g.H - 20)), rpm, m_rpmGaugeMax,
              "rpm");

    const int l = g.left, t = g.top, r2 = g.left + g.pw + 10, b2 = g.top + g.ph + 10;
    DrawPanel(p, QRect(QPoint(l, t), QPoint(l + g.pw, t + g.ph)), PanelRpm, 319, kRpmColour);
    DrawPanel(p, QRect(QPoint(r2, t), QPoint(r2 + g.pw, t + g.ph)), PanelEgt, 318, kEgtColour);
    DrawPanel(p, QRect(QPoint(l, b2), QPoint(l + g.pw, b2 + g.ph)), PanelPump, 320, kPumpColour);
    DrawPanel(p, QRect(QPoint(r2, b2), QPoint(r2 + g.pw, b2 + g.ph)), PanelThrust, 321, kThrustColour);
    DrawTextLines(p);
}

void CGraphDraw::DrawGauge(QPainter& p, const QRect& r, int value, int maximum, const char* kind) {
    const bool degrees = QLatin1String(kind) == QLatin1String("egt");
    const double h = double(r.bottom() - r.top()) / kBands;
    p.setFont(CDrawFonts::PointTenths(std::max(10, (r.right() - r.left()) * 9 / 10)));
    const QFontMetrics fm(p.font());
    for (int k = 0; k < kBands; ++k) {
        const int s = GaugeBandValue(maximum, k);
        const int y0 = int(r.bottom() - h * (k + 1)), y1 = int(r.bottom() - h * k);
        const QRect band(QPoint(r.left(), y0), QPoint(r.right(), y1));
        p.fillRect(band, GaugeBandColor(value, maximum, k));
        p.setPen(Qt::black);
        p.drawRect(band);
        const QString label = degrees ? DegreesText(s) : QString::asprintf("%d", s);
        const int x = r.right() - fm.horizontalAdvance(label) - 20;
        CDrawnTexts::Draw(p, QRect(x, y0, r.right() - x, y1 - y0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    }
}

void CGraphDraw::DrawPanel(QPainter& p, const QRect& r, EPanel kind, int titleId, const QColor& colour) {
    const int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(QRect(QPoint(left - 1, top - 1), QPoint(right + 1, bottom + 1)));
    p.setPen(QPen(kGridColour, 1));
    for (int y = bottom - 20; y > top; y -= kGridStep)
        p.drawLine(left + 1, y, right - 1, y);

    SStatusSample newest;
    bool rpm2 = false;
    {
        CMLockGuard guard(m_storeLock);
        const int n = (right - left) / kPixelsPerSample;
        const int count = int(m_store.size());
        const int start = GetStartIndex(n);
        auto curve = [&](EPanel k, const QColor& c) {
            std::vector<QPointF> pts;
            const int64_t scale = std::max<int64_t>(1, PanelScale(k, m_scales));
            for (int j = 0; j < n && start + j < count; ++j) {
                const int64_t v = PanelValue(k, m_store[size_t(start + j)]);
                const double y = std::clamp(bottom - double(v) * (bottom - top) / double(scale), double(top),
                                            double(bottom));
                pts.emplace_back(left + kPixelsPerSample * j, y);
            }
            const std::vector<QPointF> reduced = ReduceColumns(pts);
            if (reduced.size() >= 2) {
                p.setPen(QPen(c, 2));
                p.drawPolyline(reduced.data(), int(reduced.size()));
            }
        };
        curve(kind, colour);
        rpm2 = kind == PanelRpm && m_rpm2Present;
        if (rpm2)
            curve(PanelRpm2, kRpm2Colour);
        if (!m_store.empty())
            newest = m_store.back();
    }

    // Without a controller the panels show their titles only: no value is live.
    const QString first = m_live ? PanelText(kind, newest) : QString();
    const QString second = rpm2 && m_live ? PanelText(PanelRpm2, newest) : QString();
    const QString title = CUiText::Get(titleId);
    // A point size of the panel's width in tenths, kept small enough that the two value lines
    // leave most of the panel to the curves.
    int tenths = std::max(10, right - left);
    const int limit = std::max(8, (bottom - top) / kPanelTextFraction);
    const int measured = TextHeight(CDrawFonts::PointTenths(tenths));
    if (measured > limit)
        tenths = std::max(10, tenths * limit / measured);
    p.setFont(CDrawFonts::PointTenths(tenths));
    const int lineHeight = QFontMetrics(p.font()).height();
    p.setPen(colour);
    if (!second.isEmpty()) {
        CPagePicture::TextOnHalo(p, left + 5, top + 10, title + "1:" + first, Qt::white);
        p.setPen(kRpm2Colour);
        CPagePicture::TextOnHalo(p, left + 5, top + 10 + lineHeight, title + "2:" + second, Qt::white);
    } else {
        CPagePicture::TextOnHalo(p, left + 5, top + 10, title + ":" + first, Qt::white);
    }
}

void CGraphDraw::DrawTextLines(QPainter& p) {
    const SGeometry& g = m_geo;
    p.setFont(CDrawFonts::PointTenths(g.statusTenths));
    p.setPen(m_stateColour);
    CPagePicture::TextAt(p, 5, 5, CUiText::Get(0) + ": " + m_stateText);
    p.setPen(m_errorColour);
    CPagePicture::TextAt(p, 5, g.L1, m_errorText);

    // Throttle, current and alternator are live values: none without a controller.
    if (!m_live)
        return;
    p.setFont(CDrawFonts::PointTenths(std::max(10, g.statusTenths * 6 / 10)));
    p.setPen(Qt::black);
    const QFontMetrics fm(p.font());
    const QString throttleName = CUiText::Get(302), currentName = CUiText::Get(300),
                  altName = CUiText::Get(322);
    auto at = [&](const QString& model) { return g.W - fm.horizontalAdvance(model) - 20; };
    CPagePicture::TextAt(p, at(throttleName + ": 100%"), 5,
                         throttleName + QString::asprintf(": %d%%", m_throttle));
    const QString cur = m_current < 10 ? QString::asprintf(": %0.1fA", double(m_current))
                                       : QString::asprintf(":%0.1fA", double(m_current));
    // The lines align on a model text; one with two whole digits, so that values of 10 and
    // more stay inside the picture.
    CPagePicture::TextAt(p, at(currentName + ":99.6A"), g.L2 + 5, currentName + cur);
    const QString alt = m_alternatorVol < 10 ? QString::asprintf(": %0.1fV", double(m_alternatorVol))
                                             : QString::asprintf(":%0.1fV", double(m_alternatorVol));
    CPagePicture::TextAt(p, at(altName + ":99.6V"), 2 * g.L2 + 5, altName + alt);
}
