/*
 * Runs the pump page: a chart of RPM and voltage samples, and controls that drive the pump from a
 * set point. The voltage field holds the set point as text; start, step, ramp tick and Enter each
 * read it, hand it to m_drive and write the result back. Incoming samples go to m_samples and mark
 * m_picture as changed, and the next OnTick asks for the repaint. Two timers divide the work:
 * m_tick runs only while the page shows, m_ramp only while a ramp is on, even with the page
 * hidden. Paint() and DrawCurve() work from m_geo, which is recomputed at each resize of the
 * chart.
 */
#include "ui/pages/DialogPump.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "ui/ControlId.h"
#include "ui/FieldTips.h"
#include "ui/UiText.h"
#include "ui/LangControls.h"
#include "resources/AppLangTable.h"
#include "ui/controls/DrawFonts.h"
#include "ui/controls/Palette.h"
#include "ui/pages/FileMessage.h"

namespace {
// Base colours only: CPalette::Curve() and CurveText() turn them into the line and text colours
// actually drawn.
const QColor kRpmColour(118, 36, 255);
const QColor kVoltageColour(255, 161, 198);
// Least distance between level lines; the number of levels is rounded down, so the real spacing is
// never smaller.
constexpr int kLevelPixels = 20;
constexpr int kTimeColumns = 16;
constexpr int kPixelsPerSample = 4;
constexpr int kLabelPixels = 14;
constexpr int kCurveWidth = 2;

// An up-down pair: the up arrow adds the step, the down arrow takes it away.
QWidget* SpinButtons(QWidget* parent, int id, const std::function<void(int direction)>& onStep) {
    auto* spin = new QWidget(parent);
    CControlId::Set(spin, id);
    auto* column = new QVBoxLayout(spin);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int direction : {+1, -1}) {
        auto* arrow = new QToolButton(spin);
        arrow->setObjectName(direction > 0 ? "up" : "down");
        arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAutoRepeat(true);
        arrow->setFixedSize(18, 11);
        // onStep is captured by value because the connection outlives this call. With auto-repeat
        // on, holding an arrow emits clicked again and again, so the set point keeps stepping.
        QObject::connect(arrow, &QToolButton::clicked, spin, [onStep, direction] { onStep(direction); });
        column->addWidget(arrow);
    }
    return spin;
}
} // namespace

CDialogPump::CDialogPump(QWidget* parent) : CDialogPage(kDialogId, parent) {
    QPushButton* clear = CLangControls::Bind(PageButton(this, IdcClear, ""), kTextClearRecords);
    connect(clear, &QPushButton::clicked, this, [this] {
        m_samples.Clear();
        Changed();
    });
    QPushButton* save = CLangControls::Bind(PageButton(this, IdcSave, ""), kTextSaveData);
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    m_voltage = new QLineEdit(QString::fromUtf8(CPumpDrive::kStartText), this);
    CControlId::Set(m_voltage, IdcVoltage);
    // Fits six characters such as 00.000 in the field's own font, with 12 pixels to spare for
    // frame and margins.
    m_voltage->setFixedWidth(m_voltage->fontMetrics().horizontalAdvance(QStringLiteral("00.000")) + 12);
    m_voltage->installEventFilter(this);
    m_spinCoarse = SpinButtons(this, IdcSpinCoarse, [this](int d) { OnStep(d * CPumpDrive::kCoarseStep); });
    m_spinFine = SpinButtons(this, IdcSpinFine, [this](int d) { OnStep(d * CPumpDrive::kFineStep); });
    m_start = CLangControls::Bind(PageButton(this, IdcStart, ""), kTextStart);
    connect(m_start, &QPushButton::clicked, this, &CDialogPump::OnStartStop);
    m_autoUp = PageButton(this, IdcAutoUp, "AU");
    connect(m_autoUp, &QPushButton::clicked, this, &CDialogPump::OnAutoUp);
    m_autoDown = PageButton(this, IdcAutoDown, "AD");
    connect(m_autoDown, &QPushButton::clicked, this, &CDialogPump::OnAutoDown);
    for (QWidget* w : DriveControls())
        w->hide();

    m_chart = new QWidget(this);
    CControlId::Set(m_chart, IdcChart);
    // Qt does not erase the widget before a paint event with this set, so what is painted must
    // cover its whole area.
    m_chart->setAttribute(Qt::WA_OpaquePaintEvent);
    m_picture.Attach(m_chart, [this](QPainter& p) { Paint(p); });
    m_chart->installEventFilter(this);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4);
    for (QWidget* w : {static_cast<QWidget*>(clear), static_cast<QWidget*>(save)})
        top->addWidget(w);
    top->addStretch(1);
    for (QWidget* w :
         {static_cast<QWidget*>(m_voltage), m_spinCoarse, m_spinFine, static_cast<QWidget*>(m_start),
          static_cast<QWidget*>(m_autoUp), static_cast<QWidget*>(m_autoDown)})
        top->addWidget(w);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(3);
    layout->addLayout(top);
    layout->addWidget(m_chart, 1);

    // Only configured here; showEvent() starts it and hideEvent() stops it.
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &CDialogPump::OnTick);
    // The ramps run for the life of the page, shown or not.
    m_ramp.setInterval(CPumpDrive::kRampPeriodMs);
    connect(&m_ramp, &QTimer::timeout, this, &CDialogPump::OnRampTick);
}

// Brings the ramp timer in line with the drive's flags, so call it after anything that may change
// them. A running timer is not started again, because QTimer::start() would begin the interval
// anew and delay the next ramp step.
void CDialogPump::FollowRamp() {
    // Ticks only while a ramp runs.
    if (!m_drive.IsAutoUp() && !m_drive.IsAutoDown())
        m_ramp.stop();
    else if (!m_ramp.isActive())
        m_ramp.start();
}

// The page and the drive each keep their own pointer, so both must be told; otherwise the drive
// would go on with the previous client.
void CDialogPump::SetECU(CDeviceECU* ecu) {
    CDialogPage::SetECU(ecu);
    m_drive.SetECU(ecu);
}

// Only a sample that Offer() takes marks the picture. No repaint is requested here, so a burst of
// samples costs one chart update at the next OnTick.
void CDialogPump::AddPumpSample(int running, uint32_t rpm, uint32_t voltage) {
    if (m_samples.Offer(running != 0, rpm, CPumpSampleTable::VoltageOf(voltage)))
        m_picture.MarkChanged();
}

void CDialogPump::ShowPumpControls() {
    for (QWidget* w : DriveControls())
        w->show();
}

// The controls hidden at construction and revealed by ShowPumpControls(); one list keeps the two
// in step.
std::array<QWidget*, 4> CDialogPump::DriveControls() const {
    return {m_voltage, m_spinCoarse, m_spinFine, m_start};
}

void CDialogPump::StopActivity() {
    if (!m_drive.IsRunning())
        return;
    m_drive.Stop();
    ShowDriveStopped();
}

// Must follow m_drive.Stop(), since FollowRamp() reads the drive's ramp flags. A ramp may have
// left one button showing "C" and the other disabled, so both are reset whichever one was in use.
void CDialogPump::ShowDriveStopped() {
    FollowRamp();
    CLangControls::BindCaption(m_start, kTextStart);
    m_autoUp->setText(QStringLiteral("AU"));
    m_autoDown->setText(QStringLiteral("AD"));
    CFieldTips::ApplyRampTip(m_autoUp, true);
    CFieldTips::ApplyRampTip(m_autoDown, false);
    m_autoUp->setEnabled(true);
    m_autoDown->setEnabled(true);
}

std::string CDialogPump::SetPoint() const {
    return m_voltage->text().toStdString();
}

// Writes only a differing text: QLineEdit::setText() moves the cursor to the end and drops
// selection and undo history, which would disturb the user at each ramp tick.
void CDialogPump::SetSetPoint(const std::string& text) {
    const QString t = QString::fromStdString(text);
    if (m_voltage->text() != t)
        m_voltage->setText(t);
}

void CDialogPump::OnStartStop() {
    if (!m_drive.IsRunning()) {
        std::string setPoint = SetPoint();
        m_drive.Start(setPoint);
        SetSetPoint(setPoint);
        CLangControls::BindCaption(m_start, kTextPumpStop);
        return;
    }
    m_drive.Stop();
    ShowDriveStopped();
}

// One button starts and cancels the ramp: while it runs the caption is "C" and the opposite button
// is disabled, so the two cannot be started together from the page. When the drive refuses the
// toggle, buttons and timer stay as they are.
void CDialogPump::OnAutoUp() {
    if (!m_drive.ToggleAutoUp())
        return;
    m_autoDown->setEnabled(!m_drive.IsAutoUp());
    m_autoUp->setText(m_drive.IsAutoUp() ? QStringLiteral("C") : QStringLiteral("AU"));
    CFieldTips::ApplyRampTip(m_autoUp, true);
    FollowRamp();
}

void CDialogPump::OnAutoDown() {
    if (!m_drive.ToggleAutoDown())
        return;
    m_autoUp->setEnabled(!m_drive.IsAutoDown());
    m_autoDown->setText(m_drive.IsAutoDown() ? QStringLiteral("C") : QStringLiteral("AD"));
    CFieldTips::ApplyRampTip(m_autoDown, false);
    FollowRamp();
}

void CDialogPump::OnStep(double step) {
    std::string setPoint = SetPoint();
    m_drive.Step(setPoint, step);
    SetSetPoint(setPoint);
}

// A tick that finds no ramp active stops the timer and leaves the set point alone. Otherwise the
// drive works out the next value from the field's current text, so a value typed during a ramp is
// where it continues.
void CDialogPump::OnRampTick() {
    if (!m_drive.IsAutoUp() && !m_drive.IsAutoDown()) {
        FollowRamp();
        return;
    }
    std::string setPoint = SetPoint();
    m_drive.RampTick(setPoint);
    SetSetPoint(setPoint);
}

void CDialogPump::OnTick() {
    m_samples.Tick();
    if (m_picture.IsChanged())
        m_chart->update();
}

void CDialogPump::showEvent(QShowEvent* event) {
    CDialogPage::showEvent(event);
    // Each showing begins with the gate closed, whatever state the last one left, and before the
    // first tick can reach m_samples.
    m_samples.CloseGate();
    m_tick.start();
}

void CDialogPump::hideEvent(QHideEvent* event) {
    CDialogPage::hideEvent(event);
    m_tick.stop();
}

void CDialogPump::Changed() {
    m_picture.Changed();
}

// True only when the file was written. Cancelling the file dialog returns false without a message,
// while an empty table or a failed write is reported to the user.
bool CDialogPump::Save() {
    if (m_samples.Count() == 0) {
        m_fileSave.Tell(this, CUiText::Get(kTextNoData));
        return false;
    }
    const QString path = m_fileSave.Choose(this, QString::fromUtf8(CPumpSampleTable::kDefaultName),
                                           QStringLiteral("pump_rpm"));
    if (path.isEmpty())
        return false;
    int error = 0;
    // An empty reason means success; on failure the user's message is built from the error code,
    // not from this text.
    const std::string reason = m_samples.Save(path.toStdString(), &error);
    if (!reason.empty()) {
        m_fileSave.Tell(this, CFileMessage::WriteFailed(path, error));
        return false;
    }
    m_fileSave.Tell(this, CUiText::Get(kTextSaved));
    return true;
}

bool CDialogPump::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_voltage) {
        // Press and release are both swallowed, for the main and the keypad Enter. With the drive
        // stopped nothing is applied, as OnStartStop() reads the field itself.
        const bool ret = (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
                         (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
        if (ret) {
            // The window's dialog keys never see it; releasing it applies the typed value.
            if (event->type() == QEvent::KeyRelease && m_drive.IsRunning()) {
                std::string setPoint = SetPoint();
                m_drive.Apply(setPoint);
                SetSetPoint(setPoint);
            }
            return true;
        }
    }
    if (watched == m_chart) {
        // The geometry has to be current before m_picture handles the same event, because Paint()
        // relies on m_geo.
        if (event->type() == QEvent::Resize)
            m_geo = ComputeGeometry(m_chart->width(), m_chart->height());
        if (m_picture.HostEvent(event))
            return true;
    }
    return CDialogPage::eventFilter(watched, event);
}

// The fixed left margin holds both label columns, whose lines reach out to left - 135. The right
// edge is rounded down to a multiple of 16: a width of 1000 gives 937, then 928. A height of 480
// gives top 30 and bottom 450. In a narrow chart right can fall below left, so the users of these
// values clamp their counts.
CDialogPump::SGeometry CDialogPump::ComputeGeometry(int W, int H) {
    SGeometry g;
    g.W = W;
    g.H = H;
    g.left = 150;
    g.right = W * 15 / 16 / kTimeColumns * kTimeColumns;
    g.top = H / 16;
    g.bottom = H * 15 / 16;
    return g;
}

void CDialogPump::Paint(QPainter& p) {
    const SGeometry& g = m_geo;
    const CPalette& palette = CPalette::Current();
    p.setPen(QPen(palette.Role(CPalette::Frame), 1));
    p.drawRect(0, 0, g.W - 1, g.H - 1);
    p.setFont(CDrawFonts::Sans(kLabelPixels));

    // With top 30 and bottom 450 this makes 21 levels, 20 pixels apart. Level 0 lies on the bottom
    // edge and the loop ends one short of the top, where the axis titles stand.
    const int n = std::max(1, (g.bottom - g.top) / kLevelPixels);
    for (int c = 0; c < n; ++c) {
        const int y = g.bottom - (g.bottom - g.top) * c / n;
        p.setPen(QPen(palette.Role(CPalette::LevelLine), 1));
        p.drawLine(g.left, y, g.right, y);
        p.setPen(QPen(palette.Curve(kRpmColour), 1));
        const QPoint rpmLeader[3] = {{g.left - 5, y}, {g.left - 10, y + 8}, {g.left - 70, y + 8}};
        p.drawPolyline(rpmLeader, 3);
        p.setPen(QPen(palette.Curve(kVoltageColour), 1));
        p.drawLine(g.left - 75, y + 8, g.left - 135, y + 8);
        p.setPen(palette.Role(CPalette::Text));
        // The product is formed in 64 bits so that a large scale cannot overflow before the
        // division.
        CPagePicture::TextAt(p, g.left - 70, y - 8,
                             QString::asprintf("%d", int(int64_t(m_samples.RpmScale()) * c / n)));
        // The voltage scale counts hundredths: 1234 is printed as 12.34.
        const int f = int(int64_t(m_samples.VoltageScale()) * c / n);
        CPagePicture::TextAt(p, g.left - 130, y - 8, QString::asprintf("%d.%02d", f / 100, f % 100));
    }
    // kTimeColumns acts as a pixel spacing here, not as a number of columns: from 150 to 928 there
    // are 778 / 16 = 48 columns. The loop includes k, so both edges get a line.
    const int k = std::max(1, (g.right - g.left) / kTimeColumns);
    p.setPen(QPen(palette.Role(CPalette::BandLine), 1));
    for (int c = 0; c <= k; ++c) {
        const int x = g.left + (g.right - g.left) * c / k;
        p.drawLine(x, g.top, x, g.bottom);
    }
    p.setPen(palette.CurveText(kRpmColour));
    CPagePicture::TextAt(p, g.left - 70, g.top - 7, QStringLiteral("RPM"));
    p.setPen(palette.CurveText(kVoltageColour));
    CPagePicture::TextAt(p, g.left - 130, g.top - 7, CUiText::Get(kTextPumpAxisVoltage));
    // A line needs two points. RPM is drawn second and so lies on top where the curves cross.
    if (m_samples.Count() >= 2) {
        DrawCurve(p, kVoltageColour, true);
        DrawCurve(p, kRpmColour, false);
    }
}

void CDialogPump::DrawCurve(QPainter& p, const QColor& colour, bool voltage) {
    const SGeometry& g = m_geo;
    const int count = m_samples.Count();
    // As many of the newest samples as fit at 4 pixels each: 778 pixels hold 194. The inner clamp
    // gives none when right is below left.
    const int shown = std::min(count, std::max(0, (g.right - g.left) / kPixelsPerSample));
    // At least 1, since yOf divides by it.
    const int scale = std::max(1, voltage ? m_samples.VoltageScale() : m_samples.RpmScale());
    // Zero maps to the bottom edge and the full scale to the top: 3000 on a scale of 6000, between
    // 450 and 30, lands at 240.
    auto yOf = [&](const SPumpSample& s) {
        return g.bottom - double(g.bottom - g.top) * (voltage ? s.voltage : s.rpm) / scale;
    };
    QPolygonF points;
    // Walks back from the newest sample, which sits on the right edge, so the curve moves left as
    // samples are added.
    for (int j = 0; j < shown; ++j)
        points << QPointF(g.right - kPixelsPerSample * j, yOf(m_samples.At(count - 1 - j)));
    // Only the RPM curve shows its latest value as a figure, beside its newest point.
    if (!voltage && !points.isEmpty()) {
        p.setPen(CPalette::Current().Role(CPalette::Text));
        CPagePicture::TextAt(p, g.right, int(points.first().y()),
                             QString::asprintf("%d", m_samples.At(count - 1).rpm));
    }
    p.setPen(QPen(CPalette::Current().Curve(colour), kCurveWidth));
    p.drawPolyline(points);
}
