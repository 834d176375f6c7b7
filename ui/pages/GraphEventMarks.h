#pragma once
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "ecu/FlightLogEvents.h"

class CDeviceECUTracker;
class QPainter;

// The event marks of a flight-log chart: a thin vertical line at every state change and every
// start and end of an error code (not of the flags, which may flicker record by record), with a short label in the band at the top of the plot.
// Labels are thinned so that they never overlap: errors are placed first, then the rest,
// newest first, and a label that would touch one already placed is left out (its line stays).
//
// The events come from one scan of the list per change of it (the list's revision), not per
// paint; while a download grows the list there are no marks, and the scan waits for its end. Drawing takes the x of a
// record index from the caller, so any picture size can use it. UI thread only.
class CGraphEventMarks {
  public:
    struct SLabel {
        QRect rect;
        QString text;
        int event; // index into Events()
    };

    // Scans the list again when it changed since the last scan; while `growing` (a download
    // adds records) it drops the events instead. True when the events changed. The caller
    // holds the tracker's lock.
    bool Update(const CDeviceECUTracker& t, bool growing);
    // Whether the list changed since the marks were found.
    bool Stale(const CDeviceECUTracker& t) const;
    // Takes the events of the list as it is now, found by a scan without flags that the caller
    // made (the chart's, in the walk that builds its tables).
    void Adopt(const CDeviceECUTracker& t, std::vector<CFlightLogEvents::SEvent> events);
    const std::vector<CFlightLogEvents::SEvent>& Events() const { return m_events; }
    // Grows with every new scan.
    uint64_t Serial() const { return m_serial; }
    // The index of the first record of state Run, or the oldest record's when the log never
    // runs; -1 for an empty list.
    int AnchorIndex() const { return m_anchor; }
    // The event drawn highlighted (-1: none).
    void SetHighlighted(int event) { m_highlighted = event; }
    int Highlighted() const { return m_highlighted; }

    // The marks of the events whose record lies in [firstIndex, lastIndex], at xOf(index),
    // over `plot`, labels along its top edge in `font` (small enough for the empty band the
    // chart keeps there); returns the labels drawn.
    std::vector<SLabel> Draw(QPainter& p, const QRect& plot, int firstIndex, int lastIndex,
                             const std::function<int(int)>& xOf, const QFont& font) const;
    // The labels Draw would place, without drawing (for tests and hit tests).
    std::vector<SLabel> Layout(const QRect& plot, int firstIndex, int lastIndex, const std::function<int(int)>& xOf,
                               const QFont& font) const;
    static QColor ColourOf(CFlightLogEvents::EKind kind);
    // The label of an event in the current language.
    static QString LabelOf(const CFlightLogEvents::SEvent& e);

  private:
    // The labels' texts and widths, made once per scan, language and font.
    void EnsureTexts(const QFont& font) const;

    std::vector<CFlightLogEvents::SEvent> m_events;
    mutable std::vector<QString> m_texts;
    mutable std::vector<int> m_widths;
    mutable int m_textsLanguage = -1;
    mutable uint64_t m_textsSerial = 0;
    mutable QFont m_textsFont;
    uint64_t m_revision = 0;
    int m_count = -1;
    uint64_t m_serial = 0;
    int m_anchor = -1;
    int m_highlighted = -1;
};
