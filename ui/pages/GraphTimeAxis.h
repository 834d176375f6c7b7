#pragma once
#include <QFont>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

class CDeviceECUTracker;
class QPainter;

// The time axis under a flight-log chart: ticks at round times (mm:ss, h:mm:ss from an hour
// on, with tenths or hundredths when zoomed far in) from the records' counters and the log's
// rate, spaced so that their labels never crowd at any zoom.
//
// It knows nothing of the chart: it takes the pixel columns with the time of the record each
// shows and draws onto any painter, so a picture of another size (a printed report) gets
// the same axis. Stateless; call it on the user-interface thread (it measures text).
class CGraphTimeAxis {
  public:
    // A pixel column of the plot and the time of the record drawn there, hundredths of a second.
    struct SColumn {
        int x;
        int64_t centis;
    };
    struct STick {
        int x;
        int64_t centis;
        QString label;
    };

    // The tick spacings tried, hundredths of a second, smallest first.
    static const std::vector<int64_t>& Spacings();
    // Pixels one second takes at a zoom (pixels per record above 0, records per pixel below)
    // and a rate (records per second).
    static double PixelsPerSecond(int zoom, int rate);
    // The smallest spacing whose ticks lie at least minPixels apart; the largest one when
    // none does.
    static int64_t TickSpacing(double pixelsPerSecond, int minPixels);
    // The least room a label needs in a font, so that labels of any time stay apart.
    static int MinTickPixels(const QFont& font);
    // Digits after the second a spacing needs (0, 1 or 2).
    static int Decimals(int64_t spacing);

    // The columns of a chart's plot: from `right` leftwards while x > left, the record at
    // `offset` first, `zoom` as the chart has it. The caller holds the tracker's lock.
    static std::vector<SColumn> ColumnsOf(const CDeviceECUTracker& t, int offset, int zoom, int left, int right);
    // Ticks where the columns (newest first, x falling) cross a multiple of the spacing.
    static std::vector<STick> Ticks(const std::vector<SColumn>& columns, int64_t spacing);
    // Grid lines over the plot and tick marks on its bottom edge; labels centred under their
    // ticks in the band [labelTop, labelTop + font height), left out where they would cross
    // `avoid`, another label or the picture's edges (0..width).
    static void Draw(QPainter& p, const QRect& plot, int labelTop, int width, const std::vector<STick>& ticks,
                     const QRect& avoid, const QFont& font);
    // The cursor's time in a small box under the plot at x.
    static void DrawCursorTime(QPainter& p, int x, int labelTop, int width, const QString& text,
                               const QFont& font);
};
