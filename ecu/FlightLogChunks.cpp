#include "ecu/FlightLogChunks.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"

CFlightLogChunks::CFlightLogChunks(CDeviceECUTracker& list, int version) : m_list(list), m_version(version) {}

CFlightLogChunks::~CFlightLogChunks() {
    for (std::thread& t : m_workers)
        if (t.joinable())
            t.join();
}

void CFlightLogChunks::ParseChunk(size_t i) {
    try {
        m_rows[i].Parse(m_chunks[i].first, m_chunks[i].second, i == 0 && m_columnNamesFirst);
    } catch (...) {
        m_errors[i] = std::current_exception();
    }
}

void CFlightLogChunks::Start(const char* begin, const char* end, bool columnNamesFirst, int threads,
                             size_t minChunkBytes) {
    m_chunks.clear();
    m_rows.clear();
    m_columnNamesFirst = columnNamesFirst;
    const size_t bytes = size_t(end - begin);
    size_t pieces = size_t(std::max(threads, 1));
    if (pieces > 1)
        pieces = std::min(pieces, std::max<size_t>(1, bytes / std::max<size_t>(minChunkBytes, 1)));
    const char* from = begin;
    for (size_t k = 1; k < pieces; ++k) {
        const char* cut = begin + bytes * k / pieces;
        if (cut < from)
            continue;
        // The run ends with a line feed, so one is found.
        cut = static_cast<const char*>(std::memchr(cut, '\n', size_t(end - cut))) + 1;
        if (cut >= end)
            break;
        m_chunks.emplace_back(from, cut);
        from = cut;
    }
    m_chunks.emplace_back(from, end);
    // The storage is taken here, so that it comes from this thread's heap, where the list's
    // memory of an earlier load is to be had again; what a chunk leaves unmade goes back unused.
    for (const auto& [from, to] : m_chunks)
        m_rows.emplace_back(m_list, m_version, CFlightLogRows::RawBlocksFor(m_version, size_t(to - from)));
    m_errors.assign(m_chunks.size(), nullptr);
    m_workers.clear();
    size_t started = 0;
    if (m_chunks.size() > 1) {
        try {
            m_workers.reserve(m_chunks.size());
            for (; started < m_chunks.size(); ++started)
                m_workers.emplace_back(&CFlightLogChunks::ParseChunk, this, started);
        } catch (const std::system_error&) {
            // No thread to be had: the chunks not given away are parsed here.
        }
    }
    for (size_t i = started; i < m_chunks.size(); ++i)
        ParseChunk(i);
}

void CFlightLogChunks::Join() {
    for (std::thread& t : m_workers)
        if (t.joinable())
            t.join();
    m_workers.clear();
    for (const std::exception_ptr& e : m_errors)
        if (e)
            std::rethrow_exception(e);
}

void CFlightLogChunks::Merge(SFlightLogResult& result) {
    for (CFlightLogRows& r : m_rows) {
        result.nonNumericRows += r.nonNumericRows;
        result.overlongRows += r.overlongRows;
        result.skippedRows += r.nonNumericRows + r.overlongRows;
        const int listed = m_list.AppendBlocks(r.blocks, r.records, r.ascending, r.extremes, &result.extremes);
        result.records += listed;
        result.duplicates += r.records - listed;
    }
    m_rows.clear();
    m_chunks.clear();
}
