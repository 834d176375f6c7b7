#pragma once
#include <cstdint>

class CDeviceECUTracker;

// One flight-log record. The value fields carry the flight-log file's column names.
// A record lives in a CDeviceECUTracker, which stores it and keeps it in order; copies go
// through CopyFrom and belong to no list.
class CDeviceECUTItem {
  public:
    CDeviceECUTItem() = default;
    // Copies carry the values only: a copy belongs to no list, an assignment keeps its own place.
    CDeviceECUTItem(const CDeviceECUTItem& other) { CopyFrom(other); }
    CDeviceECUTItem& operator=(const CDeviceECUTItem& other) {
        CopyFrom(other);
        return *this;
    }

    // Which part of a long record this record carried (0..3; 0 for short records).
    uint8_t subtype = 0;

    int32_t counter = 0;          // sample number; time = counter / record rate
    int32_t engine_state = 0;     // engine state code
    int32_t temperature = 0;      // exhaust gas temperature, degrees C
    int32_t engine_rpm = 0;       // rpm
    int32_t propeller_rpm = 0;    // rpm
    int32_t pump_vol = 0;         // pump voltage, mV
    int32_t radio_vol = 0;        // receiver voltage, 0.01 V
    int32_t engine_vol = 0;       // battery voltage, 0.01 V
    int32_t pressure = 0;         // air pressure, Pa
    int32_t rc_input1 = 0;        // throttle pulse, us
    int32_t rc_input2 = 0;        // switch pulse, us
    int32_t pump_st = 0;          // brushless pump state 0..3
    int32_t pump_rpm = 0;         // rpm
    int32_t speed = 0;            // short records only
    int32_t error_coe = 0;        // bits 0..4 error code; 5 low voltage, 6 overload, 7/8 pump limits, 9 link
    int32_t current = 0;          // supply current, 0.1 A
    int32_t tcu_temp = 0;         // degrees C, 0 when unknown
    int32_t ecu_temp = 0;         // degrees C, 0 when unknown
    int32_t pump_temp = 0;        // degrees C, 0 when unknown
    int32_t thrust = 0;           // 0.01 kg
    int32_t starter_vol = 0;      // 0.1 V
    int32_t starter_rpm = 0;      // rpm
    int32_t fuel_temp = 0;        // degrees C
    int32_t fuel_press = 0;       // kPa
    int32_t combustion_press = 0; // kPa
    int32_t oxygen_press = 0;     // only ever filled from a loaded file

    // Copies the subtype and all 26 value fields; the list links stay as they are.
    void CopyFrom(const CDeviceECUTItem& other);
    // Copies the fields that a long record of the given subtype carries (0..3).
    void CopySubtypeFields(const CDeviceECUTItem& from, int fieldsOfSubtype);
    // Same subtype and the same 26 values.
    bool SameValues(const CDeviceECUTItem& other) const;

    // The list keeps the newest record first: Newer() walks towards the head. Null at either end
    // and for a record that belongs to no list. A walk in either direction is O(1) per step;
    // like every access to the list it holds the tracker's lock.
    CDeviceECUTItem* Newer() const;
    CDeviceECUTItem* Older() const;

  private:
    friend class CDeviceECUTracker;
    // The cell that names the list holding this record's storage (null: none). Records point
    // at the cell rather than at the list, so that two lists exchange their storage in O(1).
    const CDeviceECUTracker* const* m_owner = nullptr;
};
