#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <vector>

#include "runtime/MMutex.h"
#include "ui/pages/StatusSample.h"

class QPainter;

// The state page's picture: exhaust temperature and rpm bar gauges, four time charts of the
// newest status samples (rpm, temperature, pump voltage, thrust) and the state, error,
// throttle, current and alternator lines.
//
// It paints into an offscreen image and the host widget copies that image in one step from its
// paint event (Present). What stays put (the gauges' bands and labels, the panels' frames and
// grids) is drawn once into two cached layers, every band off and every band lit, made again
// only when the size, the language, the default font, the palette or a gauge's maximum changes. A paint
// first works out what the picture shows (lit bands, each panel's reduced curves and value
// texts, the text lines): when that is what is shown already, nothing is drawn; otherwise the
// layers are copied, the curves and texts drawn over them, and the host updates only the parts
// that changed. A new sample at an integer device pixel ratio draws less: a panel whose curves
// only moved on moves its pixels by the samples' width and draws again only its two ends and its
// changed value texts; every other changed part is drawn again from the layers, clipped to it,
// so the picture is the one a whole paint gives. Painting happens at most every
// kPaintIntervalMs across all charts; a redraw that falls inside the interval is retried by a
// single-shot timer, so the newest sample always reaches the screen. All calls come on the
// user-interface thread; the sample store has its own lock for readers that take it while
// painting.
class CGraphDraw {
  public:
    static constexpr int kMaxSamples = 5000;
    static constexpr int kPixelsPerSample = 2;
    static constexpr int kPaintIntervalMs = 50;
    static constexpr int kNoValue = -2000;

    enum EPanel { PanelRpm, PanelRpm2, PanelEgt, PanelPump, PanelThrust };

    struct SGeometry {
        int W = 0, H = 0;
        int G = 0, g = 0;     // gauge width, gauge column width
        int L1 = 0, L2 = 0;   // line heights of the status and small fonts
        int statusTenths = 0; // status font size, tenths of a point
        int left = 0, top = 0, right = 0, bottom = 0;
        int pw = 0, ph = 0; // panel width and height
    };

    struct SScales {
        uint32_t rpm = 100000;
        uint32_t rpm2 = 1000;
        uint32_t pump = 3000;
        uint32_t egt = 1000;
        uint32_t thrust = 5000; // hundredths of a kg
    };

    CGraphDraw();
    ~CGraphDraw();
    CGraphDraw(const CGraphDraw&) = delete;
    CGraphDraw& operator=(const CGraphDraw&) = delete;

    void Attach(QWidget* host);
    bool IsAttached() const { return m_host != nullptr; }
    void Relayout();
    void Redraw(bool force);
    // Called from the host's paint event: paints when marked changed and allowed, then copies
    // (the event's region only, when given).
    void Present(QPainter& painter, const QRegion& region = QRegion());

    void AddStatusSample(const SStatusSample& sample);
    void SetStateLine(const QString& text, const QColor& colour, float current, int throttle);
    void SetErrorLine(const QString& text, const QColor& colour);
    void SetAlternator(bool present, float voltage);
    void SetHold(bool on);
    // Off while no controller answers: the gauges show no value, the panels their titles only
    // and the throttle, current and alternator lines are left out; the samples are kept.
    void SetLive(bool live);
    bool IsLive() const { return m_live; }
    bool GetHold() const { return m_hold; }

    void SetEgtGaugeMax(int value);
    void SetRpmGaugeMax(int value);
    void SetPumpGaugeMax(int value);
    int GetEgtGaugeMax() const { return m_egtGaugeMax; }
    int GetRpmGaugeMax() const { return m_rpmGaugeMax; }
    int GetPumpGaugeMax() const { return m_pumpGaugeMax; }

    // Store inspection.
    int GetCount() const;
    SStatusSample GetSample(int index) const;
    SScales GetScales() const;
    // First sample index shown by a panel of n samples (hold and clamping applied).
    int GetStartIndex(int n) const;
    int SamplesPerPanel() const { return m_geo.pw / kPixelsPerSample; }
    const SGeometry& Geometry() const { return m_geo; }
    QString GetStateText() const { return m_stateText; }
    QString GetErrorText() const { return m_errorText; }
    QColor GetErrorColor() const { return m_errorColour; }
    const QImage& Image() const { return m_image; }
    // An image for a picture of width x height in a host's units, at the host's device pixel
    // ratio (the image is width x height times the ratio in pixels).
    static QImage HostImage(const QWidget* host, int width, int height);
    int GetPaintCount() const { return m_paintCount; }

    // Geometry of a W x H picture (fonts measured with the current default face).
    static SGeometry ComputeGeometry(int W, int H);
    // Gauge band k (0 at the bottom .. 20): its label value and whether it is lit.
    static int GaugeBandValue(int maximum, int k);
    static bool GaugeBandLit(int value, int maximum, int k);
    static QColor GaugeBandColor(int value, int maximum, int k);
    // A sample's plotted value and the panel's full scale.
    static int64_t PanelValue(EPanel kind, const SStatusSample& s);
    static int64_t PanelScale(EPanel kind, const SScales& scales);
    // A panel's newest-value text (pump voltage in volts from the sample's millivolts).
    static QString PanelText(EPanel kind, const SStatusSample& s);
    // Reduces a series of points (x increasing) to first, min, max, last of each pixel column,
    // so that a series longer than the panel is wide costs one column per pixel and no spike is
    // lost between two samples.
    static std::vector<QPointF> ReduceColumns(const std::vector<QPointF>& points);

  private:
    // What the cached layers were drawn for.
    struct SLayerKey {
        int W = 0, H = 0, egtMax = 0, rpmMax = 0, language = -1;
        qreal ratio = 1; // the screen's device pixel ratio
        QFont font;      // compared as it stands: its key() is a string built at every call
        bool dark = false; // the palette
        bool operator==(const SLayerKey&) const = default;
    };

    // What one panel shows: its curves reduced to pixel columns and its value texts, and the
    // serial number of its first sample (not part of the picture: a curve that moved on but looks
    // the same is the same picture).
    struct SPanelContent {
        std::vector<QPointF> curve, curve2;
        QString first, second;
        int64_t serial = 0;
        bool operator==(const SPanelContent& o) const {
            return curve == o.curve && curve2 == o.curve2 && first == o.first && second == o.second;
        }
    };
    // What the whole picture shows over its layers.
    struct SContent {
        int litEgt = -1, litRpm = -1;
        SPanelContent panels[4];
        QString lines;  // the state and error lines' texts and colours
        QString values[3]; // the throttle, current and alternator lines' texts
        bool operator==(const SContent&) const = default;
    };

    // Brings the picture up to date; m_changed is where it differs from the one before.
    void Paint();
    void PaintWhole(const SContent& c);
    QRegion ChangedParts(const SContent& c) const; // the parts that differ from m_content
    QRect LinesRect() const;                       // the text lines over the panels
    // Where the state and error lines' texts stand, and the throttle, current and alternator
    // lines' (from the leftmost model text to the picture's edge).
    QRect StateLinesRect() const;
    QRect ValueLinesRect() const;
    void DrawStateLines(QPainter& p);
    QRect ValueLineRect(int line) const; // one of them: 0 throttle, 1 current, 2 alternator
    QString ValueLineText(int line) const;
    // The lines (their texts as ValueLineText makes them) that reach into area; every line
    // without one.
    void DrawValueLines(QPainter& p, const QString (&texts)[3], const QRegion* area = nullptr);
    // Draws again only where c differs from what m_image shows; false when it cannot (a device
    // pixel ratio that is no whole number), and nothing is changed then.
    bool PaintChanges(const SContent& c);
    // Whether a panel that showed `was` shows c's curves once its pixels move left by shift
    // samples' width.
    bool MovesOn(const SPanelContent& was, const SPanelContent& c, int64_t shift) const;
    void MovePixels(const QRect& band, int dx); // within band, dx < 0: to the left
    // Panel texts' halo boxes (with the font DrawPanel uses); empty when there is no text.
    QRegion PanelTextBox(QPainter& p, const QRect& r, const SPanelContent& c, int titleId) const;
    // Everything over the layers, drawn into the area redo only (m_image there already shows
    // the off layer).
    void DrawOver(QPainter& p, const QRegion& redo, const SContent& c);
    // Draws again the part of a curve that lies in area (clipped to it).
    static void DrawCurveIn(QPainter& p, const std::vector<QPointF>& curve, const QColor& colour,
                            const QRegion& area);
    static QFont PanelFont(const QRect& r);
    bool PaintLayers(); // whether the layers were made again
    SContent BuildContent() const;
    SPanelContent BuildPanel(EPanel kind, const QRect& r) const;
    static int LitBands(int value, int maximum);
    void UpdateChanged();
    QRect GaugeRect(int which) const;  // 0: exhaust temperature, 1: rpm
    QRect PanelRect(int which) const;  // 0 rpm, 1 temperature, 2 pump, 3 thrust
    void DrawGaugeBands(QPainter& p, const QRect& r, bool lit, int maximum, bool degrees);
    bool PaintNowOrLater(); // whether it painted now
    void DrawLitBands(QPainter& p, const QRect& r, int lit);
    void DrawPanelFrame(QPainter& p, const QRect& r);
    void DrawPanel(QPainter& p, const QRect& r, const SPanelContent& c, int titleId, const QColor& colour);
    void DrawPanelTexts(QPainter& p, const QRect& r, const SPanelContent& c, int titleId, const QColor& colour);
    void DrawTextLines(QPainter& p);

    QPointer<QWidget> m_host;
    QImage m_image;
    SContent m_content; // what m_image shows
    QRegion m_changed;  // where the last paint changed m_image
    QRegion m_textBox[4]; // the halo boxes of each panel's value texts in m_image
    mutable QString m_stateLinesKey; // what m_stateLinesRect was measured for, with the font
    mutable QFont m_stateLinesFont;
    mutable QRect m_stateLinesRect;
    QRect m_shownStateLines; // where the state lines of m_image stand
    struct SLinesKey {
        int W = 0, L2 = 0, tenths = 0, language = -1;
        qreal ratio = 1;
        QFont font;
        bool operator==(const SLinesKey&) const = default;
    };
    mutable SLinesKey m_valueLinesKey; // what m_valueLinesRect was measured for
    mutable QRect m_valueLinesRect;
    mutable int m_valueLineHeight = 0; // of the value lines' font, as m_valueLinesRect measured it
    bool m_painted = false; // m_image holds a whole picture
    QImage m_layerOff; // gauges with every band off, panel frames and grids
    QImage m_layerLit; // the same with every band lit
    SLayerKey m_layerKey;
    bool m_dirty = false;
    SGeometry m_geo;
    QTimer m_retry;
    int m_paintCount = 0;

    QString m_stateText;
    QColor m_stateColour{0, 0, 0};
    QString m_errorText;
    QColor m_errorColour{0, 0, 0};
    float m_current = 0;
    int m_throttle = 0;
    bool m_alternatorOn = false;
    float m_alternatorVol = 0;

    bool m_hold = false;
    bool m_live = true;
    int m_holdStart = 0;
    int m_egtGaugeMax = 800;
    int m_rpmGaugeMax = 180000;
    int m_pumpGaugeMax = 3600;

    mutable CMMutex m_storeLock;
    std::deque<SStatusSample> m_store;
    int64_t m_serial = 0; // samples ever stored: the serial number of the next one
    SScales m_scales;
    bool m_rpm2Present = false;
};
