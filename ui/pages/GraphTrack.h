#pragma once
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QColor>
#include <cstdint>
#include <memory>
#include <vector>

#include "ecu/DeviceECUTItem.h"
#include "ui/pages/GraphEventMarks.h"
#include "ui/pages/GraphOverlay.h"

class CDeviceECU;
class CDeviceECUTracker;
class QFontMetrics;
class QPainter;

// The flight-log chart of the historic-records tab: the ECU client's records as time curves
// (newest at the right), value labels, a cursor with a read-out panel, a right-drag selection
// and the loading and erasing notices; with a time axis (CGraphTimeAxis), event marks
// (CGraphEventMarks) and a second log for comparison (CGraphOverlay), each drawn by a class of
// its own onto the chart's picture.
//
// Painting: everything that depends only on the records, offset, zoom, mask, scales, size and
// language (frame, grid, labels, titles, curves) goes into a cached layer; a paint re-renders
// that layer only when one of those changed and otherwise copies it and draws the notices, the
// selection band and the cursor over it. The host's paint event copies the finished picture
// (Present). When one pixel column covers several records, the column is drawn from the
// smallest to the largest of them, so no single-record spike disappears.
//
// Threading: only the user-interface thread calls the chart. Every paint and every look-up of
// a record holds the record list's lock for the time it reads the list, and never longer.
class CGraphTrack {
  public:
    static constexpr uint32_t kAutoscaleBit = 0x80000000u;
    static constexpr uint32_t kAllChannels = 0x7FFFFFFFu;
    static constexpr int kMaxZoom = 50;
    static constexpr int kMinZoom = -100;
    static constexpr int kPanelWidth = 370;
    static constexpr int kPanelHeight = 200;
    static constexpr int kCornerSize = 30; // top-right square that switches second differences on
    // Fit may zoom out this far so that a long flight fills the plot; the wheel stops at kMinZoom.
    static constexpr int kFitMinZoom = -1000;

    // The value at the top of the curve area per channel, as a paint computed them.
    struct SScales {
        int32_t engineRpm = 0, propellerRpm = 0, pumpVol = 0, pumpRpm = 0, starterVol = 0, radioVol = 0,
                batteryVol = 0, pressure = 0, current = 0, fuelPress = 0, thrustMax = 0, thrustMin = 0,
                oxygenPress = 0, maxEgt = 0;
        bool operator==(const SScales&) const = default;
    };

    CGraphTrack() = default;
    CGraphTrack(const CGraphTrack&) = delete;
    CGraphTrack& operator=(const CGraphTrack&) = delete;

    // host: the widget the chart shows in; its geometry in its parent gives the host rectangle.
    void Attach(QWidget* host, CDeviceECU* ecu);
    bool IsAttached() const { return m_host != nullptr; }
    // After a size change of the host: new geometry and picture, painted at the next Redraw.
    void Relayout();
    // Clamps the offset, paints and asks the host to show the picture.
    void Redraw();
    // Forgets the cached layer (records replaced, language switched).
    void Invalidate() { m_layerValid = false; }
    // From the host's paint event.
    void Present(QPainter& painter) const;

    int MaxOffset() const;
    int Offset() const { return m_offset; }
    void SetOffset(int n);
    int Zoom() const { return m_zoom; }
    uint32_t ChannelMask() const { return m_mask; }
    void SetChannelMask(uint32_t mask);
    void SetDownloadActive(int active);
    void SetEraseProgress(int progress);
    int DownloadActive() const { return m_downloadActive; }
    int EraseProgress() const { return m_eraseProgress; }
    // Appends the interrupted mark to the record count line while set.
    void SetDownloadInterrupted(bool interrupted);
    bool DownloadInterrupted() const { return m_interrupted; }
    bool SecondDifferences() const { return m_secondDiff; }

    // Record index of a selection end (0 or 1), -1 when none.
    int SelectionIndex(int end) const;
    // A copy of the record at a selection end; false when that end has no record.
    bool SelectionRecord(int end, CDeviceECUTItem* out) const;

    // The zoom that shows n records across a plot `width` pixels wide, and Fit: that zoom for
    // the whole log, or the selection when there is one, with its newest record at the right.
    static int FitZoom(int64_t n, int width);
    void Fit();
    // The chart's picture at another size (a printed report), without cursor or band: at the
    // chart's zoom and offset, or with `whole` the whole log fitted. The chart's own view and
    // picture stay as they are.
    QImage Picture(QSize size, bool whole);
    // Brings an event (index into Events()) to the middle of the plot and highlights its mark.
    void JumpToEvent(int event);
    const CGraphEventMarks& Marks() const { return m_marks; }
    // The comparison log: loaded from a file, never part of the list the tab saves.
    SFlightLogResult Compare(const std::string& path, const QString& name);
    void Compare(std::unique_ptr<CDeviceECUTracker> list, const QString& name);
    void ClearComparison();
    const CGraphOverlay& Overlay() const { return m_overlay; }
    // The read-out rows of the comparison at the cursor (empty without one).
    std::vector<CGraphOverlay::SRow> CompareRows() const;

    // Mouse, in the host's parent's coordinates (the wheel: host coordinates). A left-drag
    // begun with `shift` moves the comparison by whole records instead of panning.
    void LeftDown(QPoint p, bool shift = false);
    void LeftUp(QPoint p);
    void RightDown(QPoint p);
    bool RightUp(QPoint p);
    bool MouseMove(QPoint p);
    bool Wheel(int delta, QPoint hostPoint);
    bool CursorShown() const { return m_cursorShown; }
    QPoint CursorPos() const { return {m_cursorX, m_cursorY}; }
    // The record index under a host-local x.
    int IndexAtX(int x) const;
    // The x of the record index (the right edge for the offset).
    int XOfIndex(int index) const;

    // Geometry, host-local.
    QRect PlotRect() const { return QRect(QPoint(m_plotLeft, m_plotTop), QPoint(m_plotRight, m_plotBottom)); }
    int CurveTop() const { return m_plotTop + 20; }
    QRect HostRect() const { return m_hostRect; }
    // Where the zoom text ("X: n") stands, host-local.
    QRect ZoomRect() const;
    // The read-out panel at a width (it grows when its texts need more room).
    QRect PanelRect(int width = kPanelWidth) const;

    const QImage& Image() const { return m_image; }
    // Times the cached layer was rendered (the curves drawn).
    int LayerRenders() const { return m_layerRenders; }
    const SScales& Scales() const { return m_scales; }

    // One text of the read-out panel, in panel coordinates.
    struct SPanelText {
        int x, y;
        QString text;
        QColor colour;
        bool bold;
    };
    // The panel's texts for a record (older: the record one second before, for the second
    // differences, or null).
    static std::vector<SPanelText> PanelTexts(const CDeviceECUTItem& r, int rate, const CDeviceECUTItem* older);
    // The record the read-out shows (an all-zero record where there is none) and its texts.
    CDeviceECUTItem CursorRecord() const;
    std::vector<SPanelText> CursorTexts() const;

    // Texts of the read-out and the statistics.
    static QString TimeText(int64_t counter, int rate);
    static QString StatisticsText(int32_t counterA, int32_t counterB, int rate);
    // Record-state name of a raw state, or its number when it has none.
    static QString StateName(int state);
    // Error text of an error code 0..31, or its number when it has none.
    static QString ErrorName(int code);

  private:
    struct SLayerKey {
        int count = -1, newest = 0, oldest = 0, rate = 0;
        int32_t maxRpm = 0, maxPropeller = 0, maxPumpVol = 0, maxPumpRpm = 0, maxStarterVol = 0,
                maxOxygen = 0, maxCurrent = 0, maxThrust = 0, minThrust = 0;
        int maxEgt = 0, offset = 0, zoom = 0, width = 0, height = 0, language = 0;
        uint32_t mask = 0;
        uint64_t revision = 0; // of the list: any change, also one that keeps its length
        uint64_t marks = 0, overlay = 0;
        int highlighted = -1;
        bool interrupted = false;
        bool operator==(const SLayerKey&) const = default;
    };

    void ComputeGeometry();
    // screen: the widget whose device pixel ratio the picture takes; null for a ratio of 1.
    void SetPictureSize(int W, int H, const QWidget* screen);
    void Paint();
    SLayerKey KeyOf(const CDeviceECUTracker& t, int maxEgt) const;
    void ComputeScales(const CDeviceECUTracker& t, int maxEgt);
    void RenderLayer(const CDeviceECUTracker& t);
    void DrawLabels(QPainter& p) const;
    void DrawTitles(QPainter& p) const;
    QString ZoomText() const;
    // Where the first label column starts, in the labels' font.
    int LabelsLeft(const QFontMetrics& fm) const;
    // Moves the panel's texts right where they would run into each other; the panel's width.
    static int LayOutPanel(std::vector<SPanelText>& texts, const QFontMetrics& normal, const QFontMetrics& bold);
    // Positive zoom: one polyline per channel; negative: min/max columns written into the layer.
    void DrawCurves(QPainter& p, const CDeviceECUTracker& t) const;
    void DrawColumns(const CDeviceECUTracker& t);
    // The block minima and maxima for DrawColumns and the maxima for the autoscale, current
    // with the list; false when they are not to be used now (a download is growing the list).
    // With `events`, a build also finds the list's events (a scan without flags) on its way.
    bool EnsureBlocks(const CDeviceECUTracker& t, std::vector<CFlightLogEvents::SEvent>* events = nullptr);
    bool BlocksCurrent(const CDeviceECUTracker& t) const;
    void DrawTimeAxis(QPainter& p, const CDeviceECUTracker& t, const QRect& countLine) const;
    void DrawComparison();
    void DrawMarks(const CDeviceECUTracker& t);
    void DrawOverlays(QPainter& p, int count) const;
    void DrawBand(QPainter& p) const;
    void DrawCursor(QPainter& p, const CDeviceECUTracker& t) const;
    std::vector<SPanelText> CursorTextsLocked(const CDeviceECUTracker& t) const;
    static CDeviceECUTItem RecordAt(const CDeviceECUTracker& t, int index);
    int ClampIndex(int index, int count) const;
    QPoint Local(QPoint p) const { return p - m_hostRect.topLeft(); }
    bool Inside(QPoint local) const;
    bool Blocked() const { return m_eraseProgress != 0; }
    int RecordCount() const;

    QPointer<QWidget> m_host;
    CDeviceECU* m_ecu = nullptr;
    QRect m_hostRect;
    int m_plotLeft = 0, m_plotTop = 0, m_plotRight = 0, m_plotBottom = 0;
    int m_bandStartX = 0, m_bandStartY = 0, m_bandEndX = 0, m_bandEndY = 0;
    int m_offset = 0;
    int m_zoom = 1;
    int m_width = 0, m_height = 0; // the picture's size in the host's units
    QImage m_image;
    QImage m_layer;
    bool m_layerValid = false;
    SLayerKey m_layerKey;
    int m_layerRenders = 0;
    int m_cursorX = -1, m_cursorY = -1;
    int m_dragX = 0, m_dragY = 0;
    bool m_cursorShown = false;
    bool m_leftDrag = false;
    bool m_shiftDrag = false;
    bool m_rightDrag = false;
    int m_selection[2] = {-1, -1};
    bool m_secondDiff = false;
    int m_downloadActive = 0;
    int m_eraseProgress = 0;
    bool m_interrupted = false;
    SScales m_scales;
    uint32_t m_mask = kAllChannels;
    // Smallest and largest value of every curve over each run of kBlock records from the
    // newest ([block][minima of all curves, then maxima]), for the list at m_blocksRevision.
    // At full zoom-out a column then reads a few blocks instead of a hundred records, so a
    // repaint costs what the picture holds rather than what the log holds.
    std::vector<int32_t> m_blocks;
    // For the autoscale, with the blocks: the largest value of every curve from each run of
    // kScaleGroup records from the newest to the oldest record ([group][maxima of all curves]).
    std::vector<int32_t> m_scaleMaxima;
    // Rows of each curve in each pixel column, gathered by a render before it writes them.
    struct SColumnRun {
        int top, bottom;
    };
    std::vector<SColumnRun> m_runs;
    uint64_t m_blocksRevision = 0;
    int m_blocksCount = -1;
    CGraphEventMarks m_marks;
    CGraphOverlay m_overlay;
};
