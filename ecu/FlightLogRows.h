#pragma once
#include <cstdint>
#include <vector>

#include "ecu/DeviceECUTracker.h"
#include "ecu/RecordExtremes.h"

// The rows of the flight-log file: the columns of the written version and of the older ones the
// loader reads, the first line's rule, and the parse of a run of whole lines straight into a
// list's storage blocks. A loader parses the runs of one file on several threads, each with its
// own CFlightLogRows, and hands their blocks to the list in file order.
class CFlightLogRows {
  public:
    static constexpr int kColumns = 22;
    static constexpr int kMaxLineBytes = 0xFFC00 - 1; // a longer line is skipped as malformed

    // Name and field of column i (0..kColumns-1) of the written version.
    static const char* ColumnName(int i);
    static int32_t CDeviceECUTItem::*ColumnField(int i);
    // First line [line, end): true when it names an accepted version and rate (rate 2 when
    // absent); version 255 when it names none.
    static bool ParseVersion(const char* line, const char* end, int& version, int& rate);
    static bool IsVersion(int version);
    // One row [p, end) of the version into `out` (every field zeroed first); false when it does
    // not meet the version's rule.
    static bool ParseRow(int version, const char* p, const char* end, CDeviceECUTItem& out);

    // Rows of `version` into blocks of `list`'s storage (making a block needs no lock); the
    // raw blocks of `spare` first (taken on the thread that made this object), then new ones.
    CFlightLogRows(const CDeviceECUTracker& list, int version, std::vector<CDeviceECUTracker::FBlock> spare = {});
    // Raw blocks that hold every row a run of `bytes` can hold in this version.
    static std::vector<CDeviceECUTracker::FBlock> RawBlocksFor(int version, size_t bytes);
    // Parses [begin, end) (each call goes on behind the one before): whole lines, each ending in its line feed. With columnNamesFirst the
    // first line is the one after the version line, whose column names are no malformed row.
    void Parse(const char* begin, const char* end, bool columnNamesFirst);

    // What Parse found, in file order.
    std::vector<CDeviceECUTracker::FBlock> blocks;
    int records = 0;       // rows taken, in `blocks`
    bool ascending = true; // their counters strictly ascending
    CRecordExtremes extremes;
    int nonNumericRows = 0;
    int overlongRows = 0;

  private:
    const CDeviceECUTracker& m_list;
    int m_version;
    std::vector<CDeviceECUTracker::FBlock> m_spare; // raw, taken from the back
    int32_t m_last = 0; // counter of the last row taken
};
