/*
 * Turns a flight log into a report file from the command line. Run checks the options first, then
 * loads the parameter snapshot, if one is named, and the log into a local CDeviceECU, and hands
 * that with a chart on a hidden widget to CFlightReport. Each step that fails ends the run through
 * Fail, which prints one line and passes on the exit status.
 */
#include "ui/ReportCommand.h"

#include <QFileInfo>
#include <QStringList>
#include <QWidget>
#include <cstdio>

#include "ecu/DeviceECU.h"
#include "ecu/FlightLogFile.h"
#include "ecu/FlightLogStats.h"
#include "ecu/LangText.h"
#include "ecu/ParamSnapshot.h"
#include "resources/AppLangTable.h"
#include "ui/FlightReport.h"
#include "ui/JetvaneApp.h"
#include "ui/UiText.h"
#include "ui/pages/GraphTrack.h"

namespace {
// The chart's host while no window shows it: the tab's size at the window's smallest.
constexpr int kHostWidth = 1000, kHostHeight = 600;

// Returns the status it is given, so that a caller can report and leave in one statement.
int Fail(int status, const QString& text) {
    std::fprintf(stderr, "jetvane: %s\n", text.toLocal8Bit().constData());
    return status;
}

// A reason with the file it is about, once: the readers and the writer name it already.
QString About(const QString& path, const QString& reason) {
    // With path a.csv, "a.csv: cannot open" stays as it is, while "no records" becomes "a.csv: no
    // records".
    return reason.contains(path) ? reason : QString("%1: %2").arg(path, reason);
}
} // namespace

bool CReportCommand::ParseChannels(const std::string& list, uint32_t* mask, QString* error) {
    const QStringList names = QString::fromStdString(list).split(',', Qt::SkipEmptyParts);
    if (names.isEmpty()) {
        *error = "--channels needs a list of channels";
        return false;
    }
    // Collected apart from *mask, which keeps its old value when a name is unknown.
    uint32_t out = 0;
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        if (name == "all") {
            // The loop goes on after "all", so a wrong name later in the list is still refused.
            out |= CGraphTrack::kAllChannels;
            continue;
        }
        bool found = false;
        // The whole column name has to match, case included; spaces around it were trimmed above.
        for (const CFlightLogStats::SChannel& c : CFlightLogStats::Channels())
            if (name == QLatin1String(c.column)) {
                out |= c.bit;
                found = true;
            }
        if (!found) {
            QStringList known;
            for (const CFlightLogStats::SChannel& c : CFlightLogStats::Channels())
                known << c.column;
            *error = QString("--channels: unknown channel %1 (known: all, %2)").arg(name, known.join(", "));
            return false;
        }
    }
    *mask = out;
    return true;
}

int CReportCommand::Run(const SJetvaneOptions& o) {
    const int language = CUiText::Language();
    uint32_t mask = CGraphTrack::kAllChannels;
    QString error;
    if (!o.reportChannels.empty() && !ParseChannels(o.reportChannels, &mask, &error))
        return Fail(2, error);
    // Canonical paths resolve links and relative parts, so log.csv and ./log.csv count as the same
    // file. They are empty for a file that does not exist, so both have to exist before the
    // comparison means anything.
    const QFileInfo in(QString::fromLocal8Bit(o.logFile.c_str()));
    const QFileInfo out(QString::fromLocal8Bit(o.reportFile.c_str()));
    // A report over its own log would replace the records with the report.
    if (in.exists() && out.exists() && in.canonicalFilePath() == out.canonicalFilePath())
        return Fail(2, QString("--report: %1 is the flight log itself").arg(out.filePath()));

    SParamSnapshot snapshot;
    if (!o.reportParams.empty()) {
        std::string why;
        if (!CParamSnapshot::Load(o.reportParams, snapshot, why))
            return Fail(1, About(QString::fromLocal8Bit(o.reportParams.c_str()), QString::fromStdString(why)));
    }
    CDeviceECU ecu;
    const SFlightLogResult loaded = CFlightLogFile::Load(o.logFile, ecu.Tracker());
    if (!loaded.Ok())
        return Fail(1, About(in.filePath(), QString::fromStdString(loaded.Reason(language))));
    // A log that loads without error but holds no records is still a failure, with status 1.
    if (loaded.records == 0)
        return Fail(1, About(in.filePath(), CUiText::Get(kTextReportNoRecords)));

    // The widget is never shown; it only gives the chart a size. It and the ECU are declared
    // before the chart and so outlive it.
    QWidget host;
    host.resize(kHostWidth, kHostHeight);
    CGraphTrack chart;
    chart.Attach(&host, &ecu);
    chart.SetChannelMask(mask);

    SFlightReportOptions options;
    options.fileName = in.fileName();
    if (!o.reportParams.empty()) {
        // Only a pointer is handed over: the snapshot has to live until Write returns.
        options.snapshot = &snapshot;
        options.controllerKnown = true;
        options.deviceType = snapshot.device_type;
        options.versionText = snapshot.version_text;
        options.paged = snapshot.paged;
        options.flatVersion = snapshot.flat_version;
    }
    const QString why = CFlightReport(ecu, chart).Write(o.reportFile, options);
    if (!why.isEmpty())
        return Fail(1, About(out.filePath(), why));
    // Success prints the report's path on standard output, apart from the errors.
    std::printf("%s\n", out.filePath().toLocal8Bit().constData());
    return 0;
}
