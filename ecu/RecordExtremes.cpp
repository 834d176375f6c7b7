/*
 * Keeps the lowest and highest value of each field listed in one table of member pointers, so that
 * first fill and later comparisons cover the same fields.
 */
#include "ecu/RecordExtremes.h"

#include <algorithm>

namespace {

using I = CDeviceECUTItem;

// Every value field of a record.
constexpr int32_t CDeviceECUTItem::*kFields[] = {
    &I::counter,     &I::engine_state, &I::temperature, &I::engine_rpm,   &I::propeller_rpm, &I::pump_vol,
    &I::radio_vol,   &I::engine_vol,   &I::pressure,    &I::rc_input1,    &I::rc_input2,     &I::pump_st,
    &I::pump_rpm,    &I::speed,        &I::error_coe,   &I::current,      &I::tcu_temp,      &I::ecu_temp,
    &I::pump_temp,   &I::thrust,       &I::starter_vol, &I::starter_rpm,  &I::fuel_temp,     &I::fuel_press,
    &I::combustion_press, &I::oxygen_press,
};

} // namespace

void CRecordExtremes::Add(const CDeviceECUTItem& r) {
    // The first record sets both ends; comparing with the initial zeros would make 0 the minimum
    // of positive values.
    if (m_empty) {
        for (auto f : kFields)
            m_lowest.*f = m_highest.*f = r.*f;
        m_empty = false;
        return;
    }
    for (auto f : kFields) {
        m_lowest.*f = std::min(m_lowest.*f, r.*f);
        m_highest.*f = std::max(m_highest.*f, r.*f);
    }
}

void CRecordExtremes::Merge(const CRecordExtremes& other) {
    if (other.m_empty)
        return;
    // The two end records are enough: 2..5 merged into 3..9 gives 2..9.
    Add(other.m_lowest);
    Add(other.m_highest);
}
