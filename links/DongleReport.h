#pragma once
#include "links/BusRequest.h"

#include <cstddef>
#include <cstdint>

// The USB dongle's reports, for the host link and for a simulated dongle alike.
//
// Input report 1, ready word: the host takes the first 2 bytes of the returned buffer,
//   value = byte 0 x 256 + byte 1; ready when 256 <= value <= 512.
// Output report 2, request: report id, then 35 bytes
//   0 bus address | 1 bit 7 write, bits 6..3 register, bits 2..0 zero | 2 length - 1
//   3..34 write: the data, then zeros; read: zeros
// Input report 3, answer: the first 34 bytes of the returned buffer
//   0 status (kStatus*) | 1 not used | 2..33 read data
class CDongleReport {
  public:
    static constexpr uint16_t kVendorId = 0x16C0;
    static constexpr uint16_t kProductId = 0x06F5;

    static constexpr uint8_t kReadyReportId = 1;
    static constexpr uint8_t kRequestReportId = 2;
    static constexpr uint8_t kAnswerReportId = 3;

    static constexpr int kReadyBytes = 2;
    static constexpr int kRequestBytes = 35; // after the report id
    static constexpr int kAnswerBytes = 34;  // byte 0 (status) included
    static constexpr int kAnswerStatusByte = 0;
    static constexpr int kAnswerDataByte = 2;
    static constexpr int kRequestDataByte = 3;

    // The dongle's report lengths, report id byte included: used where the device's report
    // descriptor cannot be read, and by the simulated dongle.
    static constexpr int kOutputReportLength = 1 + kRequestBytes;
    static constexpr int kInputReportLength = kAnswerBytes;

    static constexpr uint16_t kReadyMin = 256;
    static constexpr uint16_t kReadyMax = 512;

    // Status byte of the answer.
    static constexpr uint8_t kStatusBusy = 1;
    static constexpr uint8_t kStatusDone = 2;
    static constexpr uint8_t kStatusFailed = 3; // the link answers 5
    static constexpr uint8_t kStatusResend = 4;
    static constexpr uint8_t kStatusRefused = 5; // the link answers 4

    // Writes the 35 request bytes (after the report id) of `request`.
    static void BuildRequest(const SBusRequest& request, uint8_t* payload);
    // Reads them back (device side); false when the length field or register is out of range.
    static bool ParseRequest(const uint8_t* payload, size_t length, SBusRequest& request);
    // Fills an answer buffer of `length` bytes: status, then read data from byte 2.
    static void BuildAnswer(uint8_t status, const uint8_t* data, uint8_t dataLength, uint8_t* answer,
                            size_t length);
    static uint16_t ReadyWord(const uint8_t* bytes) {
        return static_cast<uint16_t>(bytes[0] * 256 + bytes[1]);
    }
    static bool IsReady(uint16_t word) { return word >= kReadyMin && word <= kReadyMax; }
};
