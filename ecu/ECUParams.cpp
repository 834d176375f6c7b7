/*
 * Fills the per-id tables with start values, writing value first and then copying it whole into
 * edit.
 */
#include "ecu/ECUParams.h"

SECUParams::SECUParams() {
    for (int i = 0; i < kECUParamSlots; ++i) {
        value[i] = 0;
        edit[i] = 0;
        present[i] = 0;
    }
    value[15] = 1000;
    value[62] = 2; // reported unavailable until the controller says otherwise
    value[90] = 100;
    value[64] = 0.0;
    value[65] = 1.0;
    for (int i = 0; i < kECUParamSlots; ++i)
        edit[i] = value[i];
}
