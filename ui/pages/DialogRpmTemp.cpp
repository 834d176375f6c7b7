#include "ui/pages/DialogRpmTemp.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFontMetrics>
#include <algorithm>
#include <iterator>
#include <vector>

#include "resources/AppLangTable.h"
#include "ui/ControlId.h"
#include "ui/FieldTips.h"
#include "ui/LangControls.h"
#include "ui/UiText.h"
#include "ui/controls/DrawFonts.h"
#include "ui/controls/Palette.h"
#include "ui/pages/FileMessage.h"

namespace {
const QColor kEgtColour(255, 0, 0);
const QColor kPumpColour(0, 255, 0);
const QColor kThrustColour(0, 0, 255);
constexpr int kLevels = 18;
constexpr int kEgtBase = 300, kEgtStep = 50, kEgtSpan = 900;
constexpr int kPumpSpanMv = 12000;
constexpr double kPumpAxisVolts = 12.0;
constexpr float kThrustFloor = 0.01f;
constexpr int kLabelPixels = 14;
constexpr int kCurveWidth = 3;

QColor Colour(CPalette::ERole role) {
    return CPalette::Current().Role(role);
}
// A text in a curve's hue.
QColor Ink(const QColor& hue) {
    return CPalette::Current().CurveText(hue);
}
} // namespace

CDialogRpmTemp::CDialogRpmTemp(QWidget* parent) : CDialogPage(kDialogId, parent) {
    m_combo = new QComboBox(this);
    CControlId::Set(m_combo, IdcFullScale);
    for (int kg : kFullScales)
        m_combo->addItem(QString::asprintf("%dKg", kg), kg);
    m_combo->setCurrentIndex(0);
    connect(m_combo, &QComboBox::currentIndexChanged, this, &CDialogRpmTemp::OnFullScale);
    QPushButton* save = CLangControls::Bind(PageButton(this, IdcSave, ""), kTextSaveData);
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    CLangControls::Bind(PageButton(this, IdcReport, ""), kTextReport)->setEnabled(false);

    m_chart = new QWidget(this);
    CControlId::Set(m_chart, IdcChart);
    m_chart->setAttribute(Qt::WA_OpaquePaintEvent);
    m_picture.Attach(m_chart, [this](QPainter& p) { Paint(p); });
    m_chart->installEventFilter(this);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_combo);
    top->addStretch(1);
    top->addWidget(CControlId::Find(this, IdcSave));
    top->addWidget(CControlId::Find(this, IdcReport));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(3);
    layout->addLayout(top);
    layout->addWidget(m_chart, 1);
}

void CDialogRpmTemp::AddLiveValues(uint32_t rpm, int egt, uint32_t pump, float thrust) {
    // Compared before the members are overwritten below; afterwards there would be no difference
    // left to see.
    const bool liveChanged =
        rpm != m_liveRpm || egt != m_liveEgt || pump != m_livePump || thrust != m_liveThrust;
    m_liveRpm = rpm;
    m_liveEgt = egt;
    m_livePump = pump;
    m_liveThrust = thrust;
    // The voltage is capped at INT32_MAX so that the conversion to int cannot turn a huge reading
    // negative.
    const bool bandChanged = m_bands.Add(rpm, egt, int(std::min<uint32_t>(pump, INT32_MAX)), thrust);
    // The live-values line is redrawn with the curves, and on its own when it changed.
    if (bandChanged || liveChanged)
        Changed();
}

void CDialogRpmTemp::RpmRangeChanged(int minRpm, int maxRpm) {
    // The new table shows with the next change of the picture.
    if (m_bands.SetRange(minRpm, maxRpm))
        m_picture.MarkChanged();
}

void CDialogRpmTemp::Recaption() {
    // The legend is in the current language.
    Changed();
}

void CDialogRpmTemp::OnFullScale(int index) {
    // A combo box reports index -1 when nothing is selected, which must not reach the array.
    if (index < 0 || index >= int(std::size(kFullScales)))
        return;
    const float scale = float(kFullScales[index]);
    if (scale == m_fullScale)
        return;
    m_fullScale = scale;
    Changed();
}

void CDialogRpmTemp::Changed() {
    m_picture.Changed();
}

bool CDialogRpmTemp::Save() {
    if (!m_bands.HasTable())
        return false;
    const QString path = m_fileSave.Choose(this, QString::fromUtf8(CRpmBandTable::kDefaultName),
                                           QStringLiteral("rmp_vs_data"));
    if (path.isEmpty())
        return false;
    int error = 0;
    const std::string reason = m_bands.Save(path.toStdString(), &error);
    if (!reason.empty()) {
        m_fileSave.Tell(this, CFileMessage::WriteFailed(path, error));
        return false;
    }
    return true;
}

bool CDialogRpmTemp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_chart) {
        // The edges are renewed first, so that a redraw during HostEvent already fits the new
        // size.
        if (event->type() == QEvent::Resize)
            m_geo = ComputeGeometry(m_chart->width(), m_chart->height());
        if (m_picture.HostEvent(event))
            return true;
    }
    return CDialogPage::eventFilter(watched, event);
}

CDialogRpmTemp::SGeometry CDialogRpmTemp::ComputeGeometry(int W, int H) {
    SGeometry g;
    g.W = W;
    g.H = H;
    g.left = 176;
    // The top margin follows the width, not the height, because the live line above the grid has a
    // font of W / 20 pixels. At a width of 960 the font is 48 pixels and the grid starts at y 80.
    g.top = W / 12;
    g.right = W * 15 / 16;
    g.bottom = H * 15 / 16;
    return g;
}

double CDialogRpmTemp::EgtY(const SGeometry& g, int egt) {
    // Temperatures up to 300 lie on the bottom line. With top 80 and bottom 600, 750 is half the
    // span and gives y 340.
    return g.bottom - double(std::max(0, egt - kEgtBase)) * (g.bottom - g.top) / kEgtSpan;
}

double CDialogRpmTemp::ThrustY(const SGeometry& g, float thrust, float fullScale) {
    // Thrust above the full scale is drawn on the top line. The lower bound on the divisor
    // prevents a division by zero. With edges 80 and 600, a thrust of 5 at full scale 20 gives y
    // 470.
    const double t = std::min(double(thrust), double(fullScale));
    return g.bottom - t * (g.bottom - g.top) / std::max(double(fullScale), 1e-6);
}

double CDialogRpmTemp::PumpY(const SGeometry& g, int pumpMv) {
    return g.bottom - double(std::min(pumpMv, kPumpSpanMv)) * (g.bottom - g.top) / kPumpSpanMv;
}

void CDialogRpmTemp::Paint(QPainter& p) {
    p.setPen(QPen(Colour(CPalette::Frame), 1));
    p.drawRect(0, 0, m_geo.W - 1, m_geo.H - 1);
    DrawLiveLine(p);
    DrawGrid(p);
    if (m_bands.HasTable())
        DrawCurves(p);
}

void CDialogRpmTemp::DrawLiveLine(QPainter& p) {
    const int u = m_geo.W / 40, y = 2;
    struct SLive {
        int x;
        QColor colour;
        QString text;
    };
    const SLive live[] = {
        {u / 2, Colour(CPalette::Text), QString::asprintf("R:%u", m_liveRpm)},
        {13 * u, Ink(kEgtColour), CUiText::Get(kTextReadoutEgt) + QString::number(m_liveEgt)},
        {22 * u, Ink(kPumpColour), QString::asprintf("P:%u.%02u", m_livePump / 1000, (m_livePump / 10) % 100)},
        {30 * u, Ink(kThrustColour), CUiText::Get(kTextReadoutThrust) + QString::asprintf("%.02f", double(m_liveThrust))},
    };
    // A character height of W / 20, smaller when the four read-outs would not fit side by side;
    // each starts at its place or just after the one before, whichever is further right.
    QFont f = font();
    std::vector<int> x(std::size(live));
    for (int em = std::max(1, m_geo.W / 20);; --em) {
        f.setPixelSize(em);
        const QFontMetrics fm(f);
        int end = 0;
        for (size_t i = 0; i < std::size(live); ++i) {
            x[i] = std::max(live[i].x, end + (i ? u / 2 : 0));
            end = x[i] + fm.horizontalAdvance(live[i].text);
        }
        if (end <= m_geo.W - 2 || em <= 6)
            break;
    }
    p.setFont(f);
    for (size_t i = 0; i < std::size(live); ++i) {
        p.setPen(live[i].colour);
        CPagePicture::TextAt(p, x[i], y, live[i].text);
    }
}

void CDialogRpmTemp::DrawGrid(QPainter& p) {
    const SGeometry& g = m_geo;
    p.setFont(CDrawFonts::Sans(kLabelPixels));
    const int count = m_bands.Count();
    for (int i = 0; i < count; ++i) {
        const int x = g.left + i * (g.right - g.left) / (count - 1);
        const bool tenth = i % 10 == 0;
        p.setPen(QPen(Colour(tenth ? CPalette::TenthBandLine : CPalette::BandLine), 1));
        p.drawLine(x, g.top, x, g.bottom);
        if (tenth) {
            const QPoint flag[3] = {{x, g.top}, {x + 5, g.top - 4}, {x + 50, g.top - 4}};
            p.drawPolyline(flag, 3);
            p.setPen(Ink(kThrustColour));
            // The first speed also names the axis's unit.
            const QString unit =
                i == 0 ? QLatin1Char(' ') + CFieldTips::Unit(CFieldTips::kUnitRpm) : QString();
            CPagePicture::TextAt(p, x, g.top - 20, QString::asprintf("%d", m_bands.BandRpm(i)) + unit);
        }
    }
    for (int k = 0; k < kLevels; ++k) {
        const int y = g.bottom - (g.bottom - g.top) * k / kLevels;
        p.setPen(QPen(Colour(CPalette::LevelLine), 1));
        p.drawLine(g.left, y, g.right, y);
        p.setPen(QPen(Colour(CPalette::TenthBandLine), 1));
        const QPoint leader[3] = {{g.left - 5, y}, {g.left - 10, y + 8}, {g.left - 170, y + 8}};
        p.drawPolyline(leader, 3);
        p.setPen(Ink(kEgtColour));
        CPagePicture::TextAt(p, g.left - 170, y - 8,
                             QString::asprintf("%4d", kEgtBase + kEgtStep * k) + QStringLiteral("℃"));
        p.setPen(Ink(kPumpColour));
        CPagePicture::TextAt(p, g.left - 115, y - 8,
                             QString::asprintf("/%.1fV ", kPumpAxisVolts * k / kLevels));
        p.setPen(Ink(kThrustColour));
        CPagePicture::TextAt(p, g.left - 70, y - 8,
                             QString::asprintf("/%.1fKg", double(m_fullScale) * k / kLevels));
    }
    const int legendY = g.top - 20;
    p.setPen(Ink(kEgtColour));
    CPagePicture::TextAt(p, 15, legendY, CUiText::Get(250));
    p.setPen(Ink(kPumpColour));
    CPagePicture::TextAt(p, 60, legendY, CUiText::Get(251));
    p.setPen(Ink(kThrustColour));
    CPagePicture::TextAt(p, 110, legendY, CUiText::Get(252));
}

void CDialogRpmTemp::DrawCurves(QPainter& p) {
    const SGeometry& g = m_geo;
    const int count = m_bands.Count();
    auto curve = [&](const QColor& colour, auto hasData, auto y) {
        QPolygonF points;
        for (int i = 0; i < count; ++i) {
            const SRpmBand& b = m_bands.Band(i);
            if (hasData(b))
                points << QPointF(g.left + i * (g.right - g.left) / (count - 1), y(b));
        }
        p.setPen(QPen(CPalette::Current().Curve(colour), kCurveWidth));
        p.drawPolyline(points);
    };
    curve(
        kEgtColour, [](const SRpmBand& b) { return b.egt != 0; },
        [&](const SRpmBand& b) { return EgtY(g, b.egt); });
    curve(
        kThrustColour, [](const SRpmBand& b) { return b.thrust > kThrustFloor; },
        [&](const SRpmBand& b) { return ThrustY(g, b.thrust, m_fullScale); });
    curve(
        kPumpColour, [](const SRpmBand& b) { return b.pump_vol != 0; },
        [&](const SRpmBand& b) { return PumpY(g, b.pump_vol); });
}
