/*
 * Walks a log from its oldest record to its newest and turns each difference between neighbouring
 * records into an event. Scan cuts the index range into stretches, runs ScanRange on each with a
 * result vector of its own, and joins the vectors from the oldest stretch on. Index 0 is the
 * newest record, so time runs against the index throughout. Label and KindName work on a finished
 * event alone and need neither the tracker nor its lock.
 */
#include "ecu/FlightLogEvents.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUStateText.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"

namespace {
// The error_coe flag bits and their texts, bit 5 first.
constexpr int kFlagTextIds[] = {314, 315, 316, 317, 313};
static_assert(sizeof kFlagTextIds / sizeof kFlagTextIds[0] ==
                  CFlightLogEvents::kLastFlagBit - CFlightLogEvents::kFirstFlagBit + 1,
              "one text per flag bit");

// A negative id skips the lookup, and a null or empty text is treated the same way. The fallback
// format must take exactly one int: "Error %d" with value 7 gives "Error 7".
std::string TextOr(int id, int language, const char* fallbackFormat, int value) {
    if (id >= 0) {
        const char* text = CLangText::GetText(id, language);
        if (text && *text)
            return text;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, fallbackFormat, value);
    return buffer;
}
} // namespace

void CFlightLogEvents::ScanRange(const CDeviceECUTracker& t, bool withFlags, int from, int to,
                                 std::vector<SEvent>& out) {
    // These values stand for the time before the log: the oldest record then reports its state
    // with previous -1, and an error or flag it already carries counts as a start.
    int state = -1;
    int error = 0;
    int32_t flags = 0;
    // A stretch that is not the oldest goes on from the record just older than it.
    if (const CDeviceECUTItem* older = t.Peek(to)) {
        state = older->engine_state;
        error = older->error_coe & kErrorCodeMask;
        flags = older->error_coe;
    }
    // Counting down moves forward in time, which puts the events in order without a sort.
    for (int i = to - 1; i >= from; --i) {
        const CDeviceECUTItem* r = t.Peek(i);
        if (!r)
            break;
        if (r->engine_state != state) {
            out.push_back({kState, r->counter, i, r->engine_state, state});
            state = r->engine_state;
        }
        const int e = r->error_coe & kErrorCodeMask;
        if (e != error) {
            // Code 0 means no error. A change from 3 to 7 within one record gives two events with
            // the same counter, the end of 3 before the start of 7.
            if (error != 0)
                out.push_back({kErrorEnd, r->counter, i, error, -1});
            if (e != 0)
                out.push_back({kErrorStart, r->counter, i, e, -1});
            error = e;
        }
        const int32_t f = r->error_coe;
        // The XOR leaves the changed bits; shift and mask keep bits 5 to 9, so a new error code
        // alone does not enter the loop. From 0x20 to 0x60 the XOR is 0x40, shifted 2, and the
        // loop reports the start of bit 6.
        if (withFlags && (((f ^ flags) >> kFirstFlagBit) & ((1 << (kLastFlagBit - kFirstFlagBit + 1)) - 1))) {
            for (int bit = kFirstFlagBit; bit <= kLastFlagBit; ++bit) {
                const bool was = (flags >> bit) & 1, now = (f >> bit) & 1;
                if (was != now)
                    out.push_back({now ? kFlagStart : kFlagEnd, r->counter, i, bit, -1});
            }
        }
        flags = f;
    }
}

std::vector<CFlightLogEvents::SEvent> CFlightLogEvents::Scan(const CDeviceECUTracker& t, bool withFlags) {
    // A long log is read in a few stretches at once, each going on from the record just older
    // than it, so the events come out as one walk from the oldest record would find them. The
    // caller's lock covers every thread; each only reads.
    const int count = t.Count();
    // 200000 records give 3 parts; fewer than 131072 give one, and then no thread is started.
    const int parts = std::clamp(count / kRecordsPerThread, 1, kThreads);
    // Sized before any thread starts, so each stretch fills its own element without a lock and no
    // element moves.
    std::vector<std::vector<SEvent>> pieces(static_cast<size_t>(parts));
    std::vector<std::thread> workers;
    auto range = [&](int k) {
        // The 64-bit product cannot overflow for a large count. One stretch ends where the next
        // begins, so with 200000 records and 3 parts the bounds are 0, 66666, 133333 and 200000,
        // with no gap or overlap.
        ScanRange(t, withFlags, int(int64_t(count) * k / parts), int(int64_t(count) * (k + 1) / parts),
                  pieces[size_t(k)]);
    };
    for (int k = 1; k < parts; ++k) {
        try {
            workers.emplace_back(range, k);
        } catch (const std::system_error&) {
            range(k); // no thread to be had: this one reads that stretch too
        }
    }
    range(0);
    for (std::thread& w : workers)
        w.join();
    // The last piece covers the highest indices, the oldest records, so it comes first and the
    // others follow downwards.
    std::vector<SEvent> out = std::move(pieces.back());
    for (int k = parts - 2; k >= 0; --k)
        out.insert(out.end(), pieces[size_t(k)].begin(), pieces[size_t(k)].end());
    return out;
}

std::string CFlightLogEvents::Label(const SEvent& e, int language) {
    switch (e.kind) {
    case kState:
        return TextOr(CECUStateText::StateNameTextId(e.code), language, "%d", e.code);
    case kErrorStart:
    case kErrorEnd: {
        const std::string text = TextOr(CECUStateText::ErrorTextId(e.code), language, "Error %d", e.code);
        if (e.kind == kErrorStart)
            return text;
        char buffer[160];
        // The table's text is itself the format and takes the event's text as its string argument;
        // the result is cut at 159 bytes.
        std::snprintf(buffer, sizeof buffer, CLangText::GetText(kTextEventEnded, language), text.c_str());
        return buffer;
    }
    case kFlagStart:
    case kFlagEnd: {
        const int k = e.code - kFirstFlagBit;
        // A bit outside 5 to 9 becomes id -1, which keeps the index inside the table and makes
        // TextOr write "Flag %d". Bit 5 gives k 0 and text 314, bit 9 gives k 4 and text 313.
        const int id = k >= 0 && k <= kLastFlagBit - kFirstFlagBit ? kFlagTextIds[k] : -1;
        const std::string text = TextOr(id, language, "Flag %d", e.code);
        if (e.kind == kFlagStart)
            return text;
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, CLangText::GetText(kTextEventEnded, language), text.c_str());
        return buffer;
    }
    }
    return std::string();
}

const char* CFlightLogEvents::KindName(EKind kind) {
    switch (kind) {
    case kState:
        return "state";
    case kErrorStart:
        return "error";
    case kErrorEnd:
        return "error_end";
    case kFlagStart:
        return "flag";
    case kFlagEnd:
        return "flag_end";
    }
    return "";
}
