#pragma once
#include <cstdint>

class CDeviceECUTItem;

// Scales of the current download cycle that a record's bytes do not carry themselves.
struct SRecordScales {
    int shortPumpScale = 5;      // pump_vol multiplier of short records (10 with a doubled pump)
    bool voltageScale50 = false; // long records: receiver and battery voltage x 50 instead of x 20
};

// What a record's leading fields said, whether or not the record is usable.
struct SRecordHeader {
    uint32_t counter = 0; // raw counter (21 or 25 bits)
    bool empty = false;   // the counter is the empty-slot marker
    uint8_t subtype = 0;  // long records only
    int voltageFlag = -1; // subtype 1 only: the voltage scale flag it carried (0/1), else -1
};

// Bit layouts of the controller's flight-log records: short (format 1, 14 bytes) and long
// (formats 2 and 3, 15 bytes, with four rotating subtypes). One table of fields per layout
// drives both directions, so the virtual controller encodes exactly what the client decodes.
// Stateless; safe from any thread.
class CDeviceECURecordCodec {
  public:
    static constexpr int kShortRecordBytes = 14;
    static constexpr int kLongRecordBytes = 15;
    static constexpr uint32_t kShortEmptyCounter = (1u << 21) - 1;
    static constexpr uint32_t kLongEmptyCounter = (1u << 25) - 1;

    // Bytes of one record of the log format (1, 2 or 3); 0 for any other format.
    static int RecordBytes(int format);

    // Decodes one record. False for an unknown format or a run shorter than the record.
    // On true, header says what was read; `out` (every value field zeroed first) holds the
    // record unless header.empty is set.
    static bool Decode(int format, const uint8_t* bytes, int length, const SRecordScales& scales,
                       SRecordHeader& header, CDeviceECUTItem& out);

    // Encodes `item` as one record of the format (long records as subtype item.subtype);
    // values are scaled back and clamped to their field widths, and a subtype-1 record carries
    // scales.voltageScale50. Returns the bytes written, 0 for an unknown format or too little room.
    static int Encode(int format, const CDeviceECUTItem& item, const SRecordScales& scales, uint8_t* out,
                      int capacity);
    // An empty slot of the format (counter = the empty marker, everything else 0).
    static int EncodeEmpty(int format, uint8_t* out, int capacity);
};
