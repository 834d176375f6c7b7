/*
 * Finds holes in the record list by comparing neighbouring counters, giving each hole as one
 * inclusive range, oldest first.
 */
#include "ecu/DeviceECUDumpCheck.h"

#include "ecu/DeviceECUTracker.h"

std::vector<SECUCounterRange> CDeviceECUDumpCheck::MissingRanges(const CDeviceECUTracker& tracker) {
    std::vector<SECUCounterRange> missing;
    const int n = tracker.Count();
    // Newest first: walk from the oldest (the last index) towards the newest.
    const CDeviceECUTItem* older = n > 0 ? tracker.ItemAt(n - 1) : nullptr;
    // Fewer than two records have no neighbours, so the result stays empty.
    for (int i = n - 2; i >= 0 && older; --i) {
        const CDeviceECUTItem* newer = tracker.ItemAt(i);
        if (!newer)
            break;
        // Counters 5 then 9 give the range 6 to 8; 5 then 6, or a repeated 5, gives none.
        if (newer->counter > older->counter + 1)
            missing.push_back({static_cast<uint32_t>(older->counter + 1), static_cast<uint32_t>(newer->counter - 1)});
        older = newer;
    }
    return missing;
}
