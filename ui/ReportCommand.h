#pragma once
#include <QString>
#include <cstdint>
#include <string>

struct SJetvaneOptions;

// `jetvane --report IN.csv OUT.pdf`: the flight report of a log file without a window, on Qt's
// offscreen platform (the caller sets it before the application object exists). Messages go
// to standard error in the report's language.
class CReportCommand {
  public:
    // Exit status: 0 the whole report was written, 1 a file could not be read or written
    // (nothing is left at the target), 2 the command line asks for something impossible.
    static int Run(const SJetvaneOptions& options);
    // The chart's channel mask of a comma-separated list of column names ("all" for every
    // channel); false with the reason on an unknown name.
    static bool ParseChannels(const std::string& list, uint32_t* mask, QString* error);
};
