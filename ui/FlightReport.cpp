/*
 * Turns the records of a flight log into an A4 PDF. Render first gathers figures and events from
 * the tracker under its lock, then, with the lock released, takes the chart's picture and draws
 * header, chart, figures, events and parameters in that order. The drawing goes through CPages,
 * which owns the cursor and breaks pages, so the Draw functions only hand it rows and headings.
 * The PDF is built in memory, and Write passes it to the file only when rendering gave bytes.
 */
#include "ui/FlightReport.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <set>
#include <vector>

#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStateText.h"
#include "ecu/FlightLogEvents.h"
#include "ecu/FlightLogFigures.h"
#include "ecu/FlightLogStats.h"
#include "ecu/FlightLogTime.h"
#include "ecu/LangText.h"
#include "ecu/ParamSnapshot.h"
#include "ecu/ParameterInfo.h"
#include "resources/AppLangTable.h"
#include "runtime/AtomicFile.h"
#include "runtime/MMutex.h"
#include "ui/UiText.h"
#include "ui/dialogs/DialogSettingS.h"
#include "ui/pages/GraphTrack.h"

namespace {
// Page layout in millimetres and type sizes in points.
constexpr double kMarginMm = 15, kChartHeightMm = 88;
constexpr double kTitlePt = 15, kHeadingPt = 10.5, kBodyPt = 8.5, kFooterPt = 7;
constexpr double kLineGap = 1.3;   // line height over the font's height
// A controller's whole parameter set is long: its rows are set tighter, so that a report with
// one stays within two pages.
constexpr double kParamPt = 7.5, kParamGap = 1.12;
constexpr double kSectionGap = 0.8; // of a line, before a heading
constexpr int kDecimals = 2;        // of the second, in every time
const QColor kRule(150, 150, 150);

// An inch is 25.4 mm, so that length gives exactly kPageDpi dots. Positions in CPages are all in
// these dots.
double MmToDots(double mm) {
    return mm / 25.4 * CFlightReport::kPageDpi;
}

QString T(int id) {
    return CUiText::Get(id);
}

QString Clock(int64_t counter, int rate) {
    return QString::fromStdString(CFlightLogTime::Clock(CFlightLogTime::Centis(counter, rate), kDecimals));
}

QString StateName(int state) {
    // A state without a name text (a negative id) is shown by its number.
    const int id = CECUStateText::StateNameTextId(state);
    return id >= 0 ? T(id) : QString::number(state);
}

QString ErrorName(const CFlightLogEvents::SEvent& e) {
    return QString::fromStdString(CFlightLogEvents::Label(e, CLangText::Language()));
}

// Cuts colons of both kinds, ASCII and full-width (U+FF1A), from the end: "Idle rpm: " becomes
// "Idle rpm".
QString WithoutColon(QString s) {
    s = s.trimmed();
    while (s.endsWith(':') || s.endsWith(QChar(0xFF1A)))
        s.chop(1);
    return s;
}

int ChannelOf(const char* column) {
    const auto& channels = CFlightLogStats::Channels();
    for (size_t i = 0; i < channels.size(); ++i)
        if (QLatin1String(channels[i].column) == QLatin1String(column))
            return int(i);
    // An unknown column falls back to the first channel, whose format and unit would then be used,
    // so callers must pass the column strings exactly as the channel table has them.
    return 0;
}

// A peak as the table shows it: "712 °C at 01:48.00".
QString PeakText(const CFlightLogFigures::SPeak& p, const char* column, int rate) {
    if (!p.valid)
        return "-";
    const int c = ChannelOf(column);
    const QString value = QString::fromStdString(CFlightLogStats::Value(c, p.value)) + " " +
                          QString::fromUtf8(CFlightLogStats::Channels()[size_t(c)].unit);
    // Trimming drops the blank left behind when the channel has no unit.
    return T(kTextReportAt).arg(value.trimmed(), Clock(p.counter, rate));
}

// Everything the report says about the records, read under the list's lock in one go.
struct SReportData {
    int records = 0;
    int rate = 1;
    // Length of the span in hundredths of a second.
    int64_t centis = 0;
    int32_t first = 0, last = 0;
    // `span` covers the counters asked for and `running` the part of them found by RunningSpan;
    // `running` means nothing unless hasRun is set.
    CFlightLogFigures::SResult span, running;
    bool hasRun = false;
    // Only the events between the two counters asked for, both ends included.
    std::vector<CFlightLogEvents::SEvent> events;
};

// The pages: a cursor that moves down and starts a new page when a block does not fit.
class CPages {
  public:
    CPages(QPdfWriter& writer, QPainter& painter) : m_writer(writer), m_p(painter) {
        m_left = MmToDots(kMarginMm);
        m_top = MmToDots(kMarginMm);
        m_right = writer.width() - MmToDots(kMarginMm);
        // Two footer lines are kept free above the margin: the footer is printed in the lower one
        // and the upper one parts it from the text.
        m_bottom = writer.height() - MmToDots(kMarginMm) - Height(kFooterPt) * 2;
        m_y = m_top;
        // The edges must be set by now, since the footer is placed by them. Later pages get theirs
        // in Need.
        Footer();
    }
    double Left() const { return m_left; }
    double Width() const { return m_right - m_left; }
    double Y() const { return m_y; }
    void Advance(double dy) { m_y += dy; }

    QFont Font(double pt, bool bold = false) const {
        QFont f(CFlightReport::kFontFamily);
        f.setPointSizeF(pt);
        f.setBold(bold);
        return f;
    }
    double Height(double pt, double gap = kLineGap) const {
        // Measured against the writer, so the height comes in the PDF's dots and not in the
        // screen's.
        return QFontMetricsF(Font(pt), &m_writer).height() * gap;
    }
    // Room for `height` below the cursor, on a new page if need be.
    void Need(double height) {
        // Nothing is split over two pages, so a block has to be lower than the room between m_top
        // and m_bottom.
        if (m_y + height <= m_bottom)
            return;
        m_writer.newPage();
        // Counted before the footer is drawn, because the footer prints the number.
        ++m_page;
        m_y = m_top;
        Footer();
    }
    // One line of cells at x offsets from the left edge (fractions of the width).
    void Row(const std::vector<std::pair<double, QString>>& cells, double pt = kBodyPt, bool bold = false,
             double gap = kLineGap) {
        const double h = Height(pt, gap);
        // Must come before the font and pen are set: on a new page the footer leaves its own small
        // font and grey pen in the painter.
        Need(h);
        m_p.setFont(Font(pt, bold));
        m_p.setPen(Qt::black);
        for (size_t i = 0; i < cells.size(); ++i) {
            const double x = m_left + cells[i].first * Width();
            // A cell reaches to the start of the next one, the last to the right margin, less 1 mm
            // so that texts do not touch. On the 180 mm between the margins, cells at 0.28 and
            // 0.64 start at 50.4 and 115.2 mm, which leaves the first 63.8 mm; longer text is cut
            // with an ellipsis.
            const double end = i + 1 < cells.size() ? m_left + cells[i + 1].first * Width() : m_right;
            const QRectF box(x, m_y, std::max(1.0, end - x - MmToDots(1)), h);
            m_p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(m_p.font(), &m_writer).elidedText(cells[i].second, Qt::ElideRight, box.width()));
        }
        m_y += h;
    }
    void Heading(const QString& text) {
        const double h = Height(kHeadingPt);
        // A heading never stands alone at the foot of a page.
        Need(h * (1 + kSectionGap) + Height(kBodyPt) * 2);
        m_y += h * kSectionGap;
        Row({{0, text}}, kHeadingPt, true);
        m_p.setPen(QPen(kRule, MmToDots(0.2)));
        // Row has moved the cursor already, so the rule runs under the heading.
        m_p.drawLine(QPointF(m_left, m_y), QPointF(m_right, m_y));
    }
    void Image(const QImage& image, double heightMm) {
        const double h = MmToDots(heightMm);
        Need(h);
        // The picture is stretched to the full width and this height, so it must have been made in
        // the same proportions, as Render does.
        m_p.drawImage(QRectF(m_left, m_y, Width(), h), image);
        m_y += h;
    }

  private:
    // Leaves the cursor where it is; the strip lies below m_bottom, out of the rows' reach.
    void Footer() {
        m_p.setFont(Font(kFooterPt));
        m_p.setPen(Qt::darkGray);
        const QRectF box(m_left, m_writer.height() - MmToDots(kMarginMm) - Height(kFooterPt), Width(),
                         Height(kFooterPt));
        m_p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                     T(kTextReportMade).arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd hh:mm 'UTC'")));
        m_p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, T(kTextReportPage).arg(m_page));
    }

    QPdfWriter& m_writer;
    QPainter& m_p;
    double m_left = 0, m_top = 0, m_right = 0, m_bottom = 0, m_y = 0;
    int m_page = 1;
};

void DrawHeader(CPages& pages, const SFlightReportOptions& o, const SReportData& d) {
    pages.Row({{0, T(kTextReportTitle)}}, kTitlePt, true);
    pages.Row({{0, T(kTextReportFile).arg(o.fileName.isEmpty() ? "-" : o.fileName)}});
    pages.Row({{0, T(kTextReportRecords)
                       .arg(d.records)
                       .arg(d.rate)
                       .arg(QString::fromStdString(CFlightLogTime::Clock(d.centis, kDecimals)))}});
    if (o.selection)
        pages.Row({{0, T(kTextReportSpan).arg(Clock(d.span.firstCounter, d.rate), Clock(d.span.lastCounter, d.rate))}});
    if (o.controllerKnown) {
        // The flat version is printed only for a controller that is not paged.
        const QString generation = o.paged ? T(kTextReportPaged) : T(kTextReportFlat).arg(o.flatVersion);
        pages.Row({{0, T(kTextReportController)
                           .arg(o.deviceType)
                           .arg(QString::fromStdString(o.versionText.empty() ? "-" : o.versionText), generation)}});
    }
}

void DrawFigures(CPages& pages, const SFlightReportOptions& o, const SReportData& d) {
    pages.Heading(T(kTextReportFigures));
    constexpr double kCol1 = 0.28, kCol2 = 0.64;
    pages.Row({{0, ""}, {kCol1, T(o.selection ? kTextReportSelection : kTextReportWhole)}, {kCol2, T(kTextReportRunning)}},
              kBodyPt, true);
    struct SLine {
        int title;
        // A pointer to the member lets one line read the same peak from both results, the whole
        // span and the running part.
        CFlightLogFigures::SPeak CFlightLogFigures::SResult::*peak;
        const char* column;
    };
    const SLine lines[] = {
        {kTextReportMaxRpm, &CFlightLogFigures::SResult::maxRpm, "engine_rpm"},
        {kTextReportMaxEgt, &CFlightLogFigures::SResult::maxEgt, "temperature"},
        {kTextReportMaxThrust, &CFlightLogFigures::SResult::maxThrust, "thrust"},
        {kTextReportMinBattery, &CFlightLogFigures::SResult::minBattery, "engine_vol"},
        {kTextReportMaxCurrent, &CFlightLogFigures::SResult::maxCurrent, "current"},
    };
    const QString noRun = T(kTextReportNoRun);
    for (const SLine& l : lines)
        pages.Row({{0, T(l.title)},
                   {kCol1, PeakText(d.span.*l.peak, l.column, d.rate)},
                   {kCol2, d.hasRun ? PeakText(d.running.*l.peak, l.column, d.rate) : noRun}});

    pages.Heading(T(kTextReportStates));
    for (const CFlightLogStats::SStateTime& s : d.span.states) {
        // The rows follow the states of the span. A state that has no time in the running part
        // keeps the "-", while without any run the whole column says so.
        QString run = "-";
        for (const CFlightLogStats::SStateTime& r : d.running.states)
            if (r.state == s.state)
                run = QString::fromStdString(CFlightLogTime::Clock(r.centis, kDecimals));
        pages.Row({{0, StateName(s.state)},
                   {kCol1, QString::fromStdString(CFlightLogTime::Clock(s.centis, kDecimals))},
                   {kCol2, d.hasRun ? run : noRun}});
    }

    pages.Heading(T(kTextReportErrors));
    if (d.span.errors.empty())
        pages.Row({{0, T(kTextReportNone)}});
    for (const CFlightLogEvents::SEvent& e : d.span.errors) {
        // Both ends count: with a running part from 500 to 900, an error at 900 is marked and one
        // at 901 is not.
        const bool inRun = d.hasRun && e.counter >= d.running.firstCounter && e.counter <= d.running.lastCounter;
        pages.Row({{0, Clock(e.counter, d.rate)}, {kCol1, ErrorName(e)}, {kCol2, inRun ? T(kTextReportRunning) : ""}});
    }
}

void DrawEvents(CPages& pages, const SReportData& d) {
    pages.Heading(T(kTextReportEvents));
    if (d.events.empty())
        pages.Row({{0, T(kTextReportNone)}});
    // Two columns of time and event, side by side, row by row.
    constexpr double kHalf = 0.5, kLabel = 0.12;
    // Events 0 and 1 share the first row, 2 and 3 the second; with five events the third row fills
    // only its left half.
    for (size_t i = 0; i < d.events.size(); i += 2) {
        std::vector<std::pair<double, QString>> cells = {
            {0, Clock(d.events[i].counter, d.rate)},
            {kLabel, QString::fromStdString(CFlightLogEvents::Label(d.events[i], CLangText::Language()))}};
        if (i + 1 < d.events.size()) {
            cells.push_back({kHalf, Clock(d.events[i + 1].counter, d.rate)});
            cells.push_back({kHalf + kLabel, QString::fromStdString(CFlightLogEvents::Label(
                                                 d.events[i + 1], CLangText::Language()))});
        }
        pages.Row(cells);
    }
}

void DrawParameters(CPages& pages, const SParamSnapshot& s) {
    pages.Heading(T(kTextReportParameters).arg(QString::fromStdString(s.saved_utc.empty() ? "-" : s.saved_utc)));
    // The groups come from the settings dialog, so the report follows its order and titles.
    std::vector<CDialogSettingS::SParamGroup> groups = CDialogSettingS::ParamGroups();
    std::set<int> listed;
    for (const auto& g : groups)
        listed.insert(g.parameterIds.begin(), g.parameterIds.end());
    // Takes the snapshot's entries that no group lists, so that none is dropped from the report.
    // The null caption makes the title come from the text id.
    CDialogSettingS::SParamGroup other{kTextReportOtherParams, nullptr, {}};
    for (const SParamSnapshotEntry& e : s.parameters)
        if (!listed.count(e.id))
            other.parameterIds.push_back(e.id);
    groups.push_back(other);
    // Name, value and unit in two columns of the page.
    constexpr double kValue = 0.30, kUnit = 0.42, kHalf = 0.5;
    for (const auto& g : groups) {
        std::vector<const SParamSnapshotEntry*> entries;
        // Ids that the snapshot lacks are passed over, and a group left with no entry gets no
        // title either.
        for (int id : g.parameterIds)
            if (const SParamSnapshotEntry* e = s.Find(id))
                entries.push_back(e);
        if (entries.empty())
            continue;
        const QString title = g.caption ? QString::fromUtf8(g.caption) : T(g.titleTextId);
        // A group's title never stands alone at the foot of a page.
        pages.Need(pages.Height(kParamPt, kParamGap) * 2);
        pages.Row({{0, WithoutColon(title)}}, kParamPt, true, kParamGap);
        auto cellsOf = [](const SParamSnapshotEntry& e, double x, std::vector<std::pair<double, QString>>& cells) {
            const SParameterInfo* info = CParameterInfo::Find(e.id);
            // The name is the parameter's label, else its listing name; an id unknown to the
            // parameter table falls back to the name and unit saved in the snapshot.
            QString name = info ? WithoutColon(QString::fromStdString(CParameterInfo::Label(*info))) : QString();
            if (name.isEmpty())
                name = QString::fromStdString(info ? std::string(info->name) : e.name);
            cells.push_back({x, name});
            cells.push_back({x + kValue, QString::fromStdString(CParamSnapshot::Shown(e))});
            cells.push_back({x + kUnit, QString::fromUtf8(info ? info->unit : e.unit.c_str())});
        };
        for (size_t i = 0; i < entries.size(); i += 2) {
            std::vector<std::pair<double, QString>> cells;
            cellsOf(*entries[i], 0, cells);
            // The right half starts at 0.5, so its value and unit stand at 0.80 and 0.92. With an
            // odd count the last row has the left half only.
            if (i + 1 < entries.size())
                cellsOf(*entries[i + 1], kHalf, cells);
            pages.Row(cells, kParamPt, false, kParamGap);
        }
    }
}
} // namespace

QByteArray CFlightReport::Render(const SFlightReportOptions& o, QString* error) {
    SReportData d;
    {
        CDeviceECUTracker& t = m_ecu.Tracker();
        // Held over the scan and both computations, so that events, figures and running part
        // describe the same records. It ends with this block, before the slower drawing.
        CMLockGuard guard(t.Mutex());
        // The scan covers the whole log once; both computations share its result, and the loop
        // below picks the events to list.
        const std::vector<CFlightLogEvents::SEvent> events = CFlightLogEvents::Scan(t, false);
        d.span = CFlightLogFigures::Compute(t, o.fromCounter, o.toCounter, &events);
        d.records = d.span.records;
        d.rate = d.span.rate;
        d.centis = d.span.centis;
        int32_t first = 0, last = 0;
        // The running part is looked for only when there are records; first and last are read only
        // if it was found.
        d.hasRun = d.records > 0 && CFlightLogFigures::RunningSpan(t, o.fromCounter, o.toCounter, &first, &last);
        if (d.hasRun)
            d.running = CFlightLogFigures::Compute(t, first, last, &events);
        for (const CFlightLogEvents::SEvent& e : events)
            if (e.counter >= std::min(o.fromCounter, o.toCounter) && e.counter <= std::max(o.fromCounter, o.toCounter))
                d.events.push_back(e);
    }
    if (d.records == 0) {
        *error = T(kTextReportNoRecords);
        return QByteArray();
    }
    const double chartWidthMm = 210 - 2 * kMarginMm;
    // The chart fills the width between the margins, 210 - 30 = 180 mm, at a resolution of its
    // own. At 100 dots per inch, for instance, 180 by 88 mm would give 708 by 346 pixels, as
    // fractions are cut off.
    const QSize chartSize(int(chartWidthMm / 25.4 * kChartDpi), int(kChartHeightMm / 25.4 * kChartDpi));
    const QImage chart = m_chart.Picture(chartSize, true);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kPageDpi);
        // No margins here, so the writer's width and height are those of the full sheet; CPages
        // takes kMarginMm off itself.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        writer.setTitle(T(kTextReportTitle) + (o.fileName.isEmpty() ? QString() : " - " + o.fileName));
        writer.setCreator("Jetvane");
        QPainter painter(&writer);
        if (!painter.isActive()) {
            *error = "the PDF could not be drawn";
            return QByteArray();
        }
        CPages pages(writer, painter);
        DrawHeader(pages, o, d);
        pages.Advance(pages.Height(kBodyPt) * kSectionGap);
        // Without a picture the report goes on, and the figures follow the header directly.
        if (!chart.isNull())
            pages.Image(chart, kChartHeightMm);
        DrawFigures(pages, o, d);
        DrawEvents(pages, d);
        if (o.snapshot)
            DrawParameters(pages, *o.snapshot);
        // Ending the painter writes out the rest of the PDF, so `bytes` is complete only after
        // this. The writer and buffer must still exist then.
        painter.end();
    }
    return bytes;
}

QString CFlightReport::Write(const std::string& path, const SFlightReportOptions& options) {
    QString error;
    const QByteArray pdf = Render(options, &error);
    // Empty bytes mean that rendering failed; the reason is returned and the file at `path` is
    // left as it was.
    if (pdf.isEmpty())
        return error;
    // The size is passed along because a PDF can hold zero bytes, at which a plain C string would
    // end.
    const std::string why = CAtomicFile::WriteWhole(path, std::string(pdf.constData(), size_t(pdf.size())));
    return QString::fromStdString(why);
}
