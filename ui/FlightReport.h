#pragma once
#include <QByteArray>
#include <QString>
#include <climits>
#include <cstdint>
#include <string>

class CDeviceECU;
class CGraphTrack;
struct SParamSnapshot;

// What a flight report covers and what it names besides the records.
struct SFlightReportOptions {
    QString fileName; // the log's file name for the header ("" when the records are in no file)
    // The span the figures cover; the whole log unless `selection`.
    bool selection = false;
    int64_t fromCounter = INT64_MIN, toCounter = INT64_MAX;
    // The controller the records came from, when known (a connected controller or a snapshot).
    bool controllerKnown = false;
    int deviceType = 0;
    std::string versionText;
    bool paged = false;
    int flatVersion = 0;
    // Listed, grouped as in the parameter dialog, when given; not owned.
    const SParamSnapshot* snapshot = nullptr;
};

// A flight report as a PDF of A4 pages, in the current language: the header, the chart of the
// whole log with its time axis and event marks, the key figures over the span and over its
// running part, the events list and, with a snapshot, the parameters. Text is vector text in
// one face that holds Latin and CJK glyphs, embedded, so the file reads the same on a machine
// without that face. The chart comes from CGraphTrack::Picture, the code the tab draws with:
// it writes its columns as pixels, so the chart goes onto the page as an image drawn at
// kChartDpi.
//
// Threading: the user-interface thread (the chart's rule); it takes the record list's lock
// itself while it reads the records, and never across the chart's picture.
class CFlightReport {
  public:
    // Resolution of the page and of the chart's picture on it. The chart's labels are sized in
    // pixels for a screen; at 300 dpi they would be under 4 pt, so the chart is rendered at
    // this resolution and scaled to the page's width.
    static constexpr int kPageDpi = 300;
    static constexpr int kChartDpi = 200;
    // The face every text is set in (installed with the program's dependencies).
    static constexpr const char* kFontFamily = "WenQuanYi Micro Hei";

    // ecu: the records; chart: attached to the ECU client, with the channels to draw.
    CFlightReport(CDeviceECU& ecu, CGraphTrack& chart) : m_ecu(ecu), m_chart(chart) {}

    // The whole PDF; empty with `error` set when there is nothing to report.
    QByteArray Render(const SFlightReportOptions& options, QString* error);
    // Render, then the atomic writer: the target is replaced only by a whole file, and nothing
    // is left behind on failure. Empty on success, else the reason for the user.
    QString Write(const std::string& path, const SFlightReportOptions& options);

  private:
    CDeviceECU& m_ecu;
    CGraphTrack& m_chart;
};
