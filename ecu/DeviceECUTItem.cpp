#include "ecu/DeviceECUTItem.h"

#include "ecu/DeviceECUTracker.h"

CDeviceECUTItem* CDeviceECUTItem::Newer() const {
    return m_owner ? (*m_owner)->Neighbour(this, -1) : nullptr;
}

CDeviceECUTItem* CDeviceECUTItem::Older() const {
    return m_owner ? (*m_owner)->Neighbour(this, 1) : nullptr;
}

// The fields are listed by hand here and in SameValues(). A new value field must go into both, or
// copies drop it and comparisons miss it.
void CDeviceECUTItem::CopyFrom(const CDeviceECUTItem& o) {
    subtype = o.subtype;
    counter = o.counter;
    engine_state = o.engine_state;
    temperature = o.temperature;
    engine_rpm = o.engine_rpm;
    propeller_rpm = o.propeller_rpm;
    pump_vol = o.pump_vol;
    radio_vol = o.radio_vol;
    engine_vol = o.engine_vol;
    pressure = o.pressure;
    rc_input1 = o.rc_input1;
    rc_input2 = o.rc_input2;
    pump_st = o.pump_st;
    pump_rpm = o.pump_rpm;
    speed = o.speed;
    error_coe = o.error_coe;
    current = o.current;
    tcu_temp = o.tcu_temp;
    ecu_temp = o.ecu_temp;
    pump_temp = o.pump_temp;
    thrust = o.thrust;
    starter_vol = o.starter_vol;
    starter_rpm = o.starter_rpm;
    fuel_temp = o.fuel_temp;
    fuel_press = o.fuel_press;
    combustion_press = o.combustion_press;
    oxygen_press = o.oxygen_press;
}

// Leaves counter, subtype and the values outside the four groups, such as engine_rpm and
// temperature, as they are in the target. A selector outside 0..3 changes nothing.
void CDeviceECUTItem::CopySubtypeFields(const CDeviceECUTItem& f, int fieldsOfSubtype) {
    switch (fieldsOfSubtype) {
    case 0:
        radio_vol = f.radio_vol;
        engine_vol = f.engine_vol;
        rc_input1 = f.rc_input1;
        rc_input2 = f.rc_input2;
        pressure = f.pressure;
        pump_st = f.pump_st;
        pump_rpm = f.pump_rpm;
        break;
    case 1:
        error_coe = f.error_coe;
        current = f.current;
        tcu_temp = f.tcu_temp;
        ecu_temp = f.ecu_temp;
        pump_temp = f.pump_temp;
        thrust = f.thrust;
        break;
    case 2:
        fuel_temp = f.fuel_temp;
        fuel_press = f.fuel_press;
        combustion_press = f.combustion_press;
        starter_rpm = f.starter_rpm;
        starter_vol = f.starter_vol;
        break;
    case 3:
        propeller_rpm = f.propeller_rpm;
        break;
    default:
        break;
    }
}

bool CDeviceECUTItem::SameValues(const CDeviceECUTItem& o) const {
    return subtype == o.subtype && counter == o.counter && engine_state == o.engine_state &&
           temperature == o.temperature && engine_rpm == o.engine_rpm && propeller_rpm == o.propeller_rpm &&
           pump_vol == o.pump_vol && radio_vol == o.radio_vol && engine_vol == o.engine_vol &&
           pressure == o.pressure && rc_input1 == o.rc_input1 && rc_input2 == o.rc_input2 &&
           pump_st == o.pump_st && pump_rpm == o.pump_rpm && speed == o.speed && error_coe == o.error_coe &&
           current == o.current && tcu_temp == o.tcu_temp && ecu_temp == o.ecu_temp &&
           pump_temp == o.pump_temp && thrust == o.thrust && starter_vol == o.starter_vol &&
           starter_rpm == o.starter_rpm && fuel_temp == o.fuel_temp && fuel_press == o.fuel_press &&
           combustion_press == o.combustion_press && oxygen_press == o.oxygen_press;
}
