#pragma once
#include <cstddef>
#include <deque>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "ecu/FlightLogRows.h"

class CDeviceECUTracker;
struct SFlightLogResult;

// One run of whole lines of a flight-log file, parsed: split at line feeds into chunks, each
// parsed on a thread of its own, then taken into the list in file order, so the list and every
// count come out as from one parse from start to end. While the threads parse, the caller may
// read the next run and take in the run before (the list's storage hands out blocks without
// its lock).
class CFlightLogChunks {
  public:
    CFlightLogChunks(CDeviceECUTracker& list, int version);
    ~CFlightLogChunks(); // joins what still runs
    CFlightLogChunks(const CFlightLogChunks&) = delete;
    CFlightLogChunks& operator=(const CFlightLogChunks&) = delete;

    // Starts the parse of [begin, end) (which must stay as it is until Join) on up to `threads`
    // threads, each given at least minChunkBytes; with one thread or chunk, parses it here.
    // With columnNamesFirst the run starts with the line after the version line.
    void Start(const char* begin, const char* end, bool columnNamesFirst, int threads, size_t minChunkBytes);
    // Waits for the threads; rethrows what one of them threw.
    void Join();
    // Takes the parsed records into the list (the caller holds its lock) and adds the counts
    // to `result`; then the object is ready for the next Start.
    void Merge(SFlightLogResult& result);

  private:
    void ParseChunk(size_t i);

    CDeviceECUTracker& m_list;
    int m_version;
    std::vector<std::pair<const char*, const char*>> m_chunks;
    bool m_columnNamesFirst = false;
    std::deque<CFlightLogRows> m_rows; // grows without moving what it holds
    std::vector<std::exception_ptr> m_errors;
    std::vector<std::thread> m_workers;
};
