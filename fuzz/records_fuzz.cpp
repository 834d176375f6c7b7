// Flight-log records: single decodes of any length, and a run of records into the record list
// (back-filling of the rotating values, ordering, duplicates).
#include "FuzzInput.h"
#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const int format = mode & 3;
    SRecordScales scales;
    scales.shortPumpScale = (mode & 4) ? 10 : 5;
    scales.voltageScale50 = mode & 8;
    if (mode & 0x80) {
        const std::vector<uint8_t> bytes = in.Rest();
        SRecordHeader header;
        CDeviceECUTItem item;
        CDeviceECURecordCodec::Decode(format, bytes.data(), int(bytes.size()), scales, header, item);
        return 0;
    }
    CDeviceECUTracker tracker;
    CMLockGuard lock(tracker.Mutex());
    const int n = CDeviceECURecordCodec::RecordBytes(format);
    while (in.Left() > 0) {
        const std::vector<uint8_t> record = in.Block(n > 0 ? size_t(n) : 1);
        tracker.DecodeRecord(format, record.data(), int(record.size()));
    }
    // The list stays ordered newest first, without repeated counters.
    const CDeviceECUTItem* prev = nullptr;
    int count = 0;
    for (const CDeviceECUTItem* r = tracker.FirstItem(); r; r = r->Older(), ++count) {
        if (prev)
            JV_FUZZ_CHECK(prev->counter > r->counter);
        prev = r;
    }
    JV_FUZZ_CHECK(count == tracker.Count());
    return 0;
}
