#pragma once
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ecu/DeviceECUTItem.h"
#include "ecu/FlightLogFile.h"

class CDeviceECUTracker;
class QPainter;

// A second flight log laid over the chart's own for comparison: the same channels in faded
// pens, under the log's own curves. The two are aligned at their first record of state Run
// (the start of a log that never runs), and the user shifts the second one by whole records.
// Its records live in a list of its own: nothing here ever reaches the list the records tab
// saves.
//
// Drawing takes the plot's geometry, offset and zoom from the caller and writes into any
// picture. Where one pixel column covers many records, the column's smallest and largest
// value are drawn as two thin lines (an envelope), read from minima and maxima per block of
// records kept with the list, so the overlay costs what the picture holds, not what the log
// holds. UI thread only; the list is filled once per load and not changed after.
class CGraphOverlay {
  public:
    // A curve as the chart draws it: the record field, the value at the bottom, the full
    // scale (0: the bottom line) and the pen's colour.
    struct SCurve {
        int32_t CDeviceECUTItem::*field;
        int64_t base, span;
        QColor colour;
    };
    // The plot: curve rows [curveTop, bottom], columns right..left (exclusive), the chart's
    // offset and zoom, and the index of the chart's own anchor record.
    struct SView {
        int left, right, curveTop, bottom;
        int offset, zoom;
        int mainAnchor;
    };
    // One line of the read-out: a channel (index of CFlightLogStats::Channels()) and its
    // values in both logs.
    struct SRow {
        int channel;
        double own, other;
    };

    CGraphOverlay();
    ~CGraphOverlay();

    // Replaces the comparison with a file's records; on failure the comparison stays as it was.
    SFlightLogResult Load(const std::string& path, const QString& name);
    // Takes a list that is already filled (the caller no longer touches it).
    void Adopt(std::unique_ptr<CDeviceECUTracker> list, const QString& name);
    void Clear();
    bool Active() const { return m_list != nullptr; }
    QString Name() const { return m_name; }
    int Count() const { return m_count; }
    // Grows with every load, clear and shift (the chart's cached picture depends on it).
    uint64_t Serial() const { return m_serial; }

    // Whole records the comparison is moved by, on top of the alignment (positive: to the right).
    int Shift() const { return m_shift; }
    void ShiftBy(int records);
    int AnchorIndex() const { return m_anchor; }
    // The comparison's record index shown where the chart shows its record mainIndex.
    int64_t IndexFor(int mainIndex, int mainAnchor) const {
        return int64_t(mainIndex) - mainAnchor + m_anchor + m_shift;
    }
    // A copy of the comparison's record at an index; false where it has none.
    bool RecordAt(int64_t index, CDeviceECUTItem* out) const;

    // Faded curves into the picture, under what is drawn after.
    void Draw(QImage& image, const std::vector<SCurve>& curves, const SView& view) const;
    // The read-out rows of the channels in `mask` (the chart's bits), own record against the
    // comparison's.
    static std::vector<SRow> Rows(const CDeviceECUTItem& own, const CDeviceECUTItem& other, uint32_t mask);
    // The read-out box with the rows, at a point of the picture; the title names the file.
    static void DrawPanel(QPainter& p, QPoint topLeft, const QString& title, const std::vector<SRow>& rows);
    static QColor Faded(const QColor& c);

  private:
    void BuildBlocks();

    std::unique_ptr<CDeviceECUTracker> m_list;
    // Per block of records from the newest: the minima, then the maxima, of every channel; a
    // table of small blocks and one of large ones, so that a column reads a few entries at
    // every zoom.
    std::vector<int32_t> m_blocks, m_largeBlocks;
    QString m_name;
    int m_count = 0;
    int m_anchor = 0;
    int m_shift = 0;
    uint64_t m_serial = 0;
};
