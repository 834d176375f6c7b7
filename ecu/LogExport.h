#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "ecu/FlightLogFile.h"

class CDeviceECUTracker;
class CDeviceECUTItem;

// One column of the plain export of a flight log: a record field (or a bit of it) in the unit
// the chart shows it in, or a name from the state and error tables.
struct SLogExportColumn {
    enum EKind { kNumber, kStateName, kErrorName };
    const char* name;                          // `name_unit`, the header of the column
    int32_t (*raw)(const CDeviceECUTItem&);    // the record's integer value
    int decimals;                              // value = raw / 10^decimals, printed with these digits
    EKind kind = kNumber;
};

// The flight log as a plain CSV that other tools read as is: one header row, `time_s` from the
// counter and the log's record rate, state and error names (English, so that a file reads the
// same whatever the interface language) beside their codes, engineering units, oldest record
// first, LF line ends. The program's own save and load format stays CFlightLogFile.
class CLogExport {
  public:
    static std::span<const SLogExportColumn> Columns();
    static std::string HeaderLine();
    // One row of a record of a log recorded at `rate` records per second.
    static void AppendRow(std::string& out, const CDeviceECUTItem& r, int rate);
    // The whole list, written atomically: the target is replaced only once every row is in.
    // kNoRecords never: an empty log exports as the header alone. `cancel` is asked every
    // few thousand rows; true stops the export with kInterrupted and the target untouched.
    static SFlightLogResult Export(const std::string& path, CDeviceECUTracker& tracker,
                                   const CFlightLogFile::FCancel& cancel = {});
};
