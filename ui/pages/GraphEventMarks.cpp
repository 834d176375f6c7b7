/*
 * Turns the events found in a record list into coloured vertical lines and labels on a plot.
 * Update asks Stale whether the list has moved on, scans it and hands the result to Adopt, which
 * also picks the anchor record. Draw fills the lines, then has Layout choose the labels, whose
 * texts and widths EnsureTexts caches. The serial ties that cache to the events: whatever replaces
 * or drops the events must raise it.
 */
#include "ui/pages/GraphEventMarks.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "ecu/DeviceECUTracker.h"
#include "ecu/LangText.h"
#include "ui/controls/Palette.h"

namespace {
constexpr int kRunState = 5;
constexpr int kLabelPad = 2;   // each side of a label's text
constexpr int kLabelGap = 3;   // least room between two labels
// Odd, so that a highlighted mark stays centred: at x = 100 it covers columns 99 to 101.
constexpr int kHighlightPen = 3;
} // namespace

// The count is compared as well as the revision because Update sets m_count to -1 when it drops
// the marks, which keeps this true until the next Adopt.
bool CGraphEventMarks::Stale(const CDeviceECUTracker& t) const {
    return t.Revision() != m_revision || t.Count() != m_count;
}

bool CGraphEventMarks::Update(const CDeviceECUTracker& t, bool growing) {
    if (!Stale(t))
        return false;
    if (growing) {
        // New records go in at the front and move every index: the marks would stand at the
        // wrong records until the list settles, so there are none meanwhile.
        if (m_events.empty() && m_count < 0)
            return false;
        m_events.clear();
        m_anchor = -1;
        m_highlighted = -1;
        // Ends the repeat: later calls during the same growth return false above, and the first
        // call after it scans.
        m_count = -1;
        ++m_serial;
        return true;
    }
    Adopt(t, CFlightLogEvents::Scan(t, false));
    return true;
}

// The list must not change between the caller's scan and this call: revision and count are read
// here, so a change in between would go unnoticed by Stale.
void CGraphEventMarks::Adopt(const CDeviceECUTracker& t, std::vector<CFlightLogEvents::SEvent> events) {
    m_events = std::move(events);
    m_revision = t.Revision();
    m_count = t.Count();
    ++m_serial;
    // An index into the previous events means nothing in the new ones.
    m_highlighted = -1;
    // Records run newest first, so the oldest of 10 has index 9. The loop below replaces this with
    // the first Run event, the earliest because events run oldest first.
    m_anchor = m_count > 0 ? m_count - 1 : -1;
    for (const CFlightLogEvents::SEvent& e : m_events)
        if (e.kind == CFlightLogEvents::kState && e.code == kRunState) {
            m_anchor = e.index;
            break;
        }
}

QColor CGraphEventMarks::ColourOf(CFlightLogEvents::EKind kind) {
    const CPalette& palette = CPalette::Current();
    switch (kind) {
    case CFlightLogEvents::kState:
        return palette.Role(CPalette::MarkState);
    case CFlightLogEvents::kErrorStart:
        return palette.Role(CPalette::MarkErrorStart);
    case CFlightLogEvents::kErrorEnd:
        return palette.Role(CPalette::MarkErrorEnd);
    case CFlightLogEvents::kFlagStart:
        return palette.Role(CPalette::MarkFlagStart);
    case CFlightLogEvents::kFlagEnd:
        return palette.Role(CPalette::MarkFlagEnd);
    }
    return palette.Role(CPalette::Text);
}

QString CGraphEventMarks::LabelOf(const CFlightLogEvents::SEvent& e) {
    return QString::fromStdString(CFlightLogEvents::Label(e, CLangText::Language()));
}

// Keeps m_texts and m_widths parallel to m_events, so one index serves all three.
void CGraphEventMarks::EnsureTexts(const QFont& font) const {
    const int language = CLangText::Language();
    if (m_textsSerial == m_serial && m_textsLanguage == language && m_textsFont == font &&
        m_texts.size() == m_events.size())
        return;
    const QFontMetrics m(font);
    m_texts.clear();
    m_widths.clear();
    for (const CFlightLogEvents::SEvent& e : m_events) {
        m_texts.push_back(LabelOf(e));
        m_widths.push_back(m.horizontalAdvance(m_texts.back()) + 2 * kLabelPad);
    }
    m_textsSerial = m_serial;
    m_textsLanguage = language;
    m_textsFont = font;
}

std::vector<CGraphEventMarks::SLabel> CGraphEventMarks::Layout(const QRect& plot, int firstIndex, int lastIndex,
                                                               const std::function<int(int)>& xOf,
                                                               const QFont& font) const {
    std::vector<SLabel> placed;
    EnsureTexts(font);
    const int height = QFontMetrics(font).height();
    auto visible = [&](const CFlightLogEvents::SEvent& e) { return e.index >= firstIndex && e.index <= lastIndex; };
    auto isError = [](const CFlightLogEvents::SEvent& e) { return e.kind == CFlightLogEvents::kErrorStart; };
    // Two passes, errors first; each pass newest first (the events are oldest first).
    for (int pass = 0; pass < 2; ++pass)
        for (int k = int(m_events.size()) - 1; k >= 0; --k) {
            const CFlightLogEvents::SEvent& e = m_events[size_t(k)];
            // Only error starts count as errors here; error ends wait for the second pass.
            if (!visible(e) || isError(e) != (pass == 0))
                continue;
            const int w = m_widths[size_t(k)];
            const int x = xOf(e.index);
            // Beside its line, towards the inside of the plot.
            QRect r(x + 1, plot.top() + 1, w, height);
            // With the plot's right edge at 500, a label 34 wide for x = 480 would span 481 to
            // 514, so it flips to 446 to 479, leaving the line's own column free.
            if (r.right() > plot.right() - 1)
                r.moveRight(x - 1);
            // Fits on neither side: the label is dropped.
            if (r.left() <= plot.left())
                continue;
            // Widened sideways only, since all labels share one row. Beside a label starting at
            // 100, a new one may end at 96 but not at 97.
            const QRect room = r.adjusted(-kLabelGap, 0, kLabelGap, 0);
            if (std::any_of(placed.begin(), placed.end(), [&](const SLabel& l) { return l.rect.intersects(room); }))
                continue;
            placed.push_back({r, m_texts[size_t(k)], k});
        }
    return placed;
}

std::vector<CGraphEventMarks::SLabel> CGraphEventMarks::Draw(QPainter& p, const QRect& plot, int firstIndex,
                                                             int lastIndex, const std::function<int(int)>& xOf,
                                                             const QFont& font) const {
    p.save();
    for (int k = 0; k < int(m_events.size()); ++k) {
        const CFlightLogEvents::SEvent& e = m_events[size_t(k)];
        if (e.index < firstIndex || e.index > lastIndex)
            continue;
        const int x = xOf(e.index);
        if (x <= plot.left() || x >= plot.right())
            continue;
        // A filled column rather than a stroked line: the painter's fastest path.
        const int w = k == m_highlighted ? kHighlightPen : 1;
        // Two rows shorter than the plot, leaving its top and bottom rows untouched.
        p.fillRect(QRect(x - w / 2, plot.top() + 1, w, plot.height() - 2), ColourOf(e.kind));
    }
    // Labels come after all the lines, so their nearly opaque boxes cover any line passing behind
    // the text.
    std::vector<SLabel> labels = Layout(plot, firstIndex, lastIndex, xOf, font);
    p.setFont(font);
    for (const SLabel& l : labels) {
        const CFlightLogEvents::SEvent& e = m_events[size_t(l.event)];
        QColor fill = CPalette::Current().Role(CPalette::Background);
        fill.setAlpha(220);
        p.fillRect(l.rect, fill);
        p.setPen(ColourOf(e.kind));
        p.drawText(l.rect, Qt::AlignCenter, l.text);
    }
    p.restore();
    return labels;
}
