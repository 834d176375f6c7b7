#include "ecu/ECUCommandFrame.h"

int CECUCommandFrame::PayloadLength(uint8_t, bool) { return -1; }
bool CECUCommandFrame::Parse(const uint8_t*, int, bool, std::vector<SECUCommandItem>&) { return false; }
bool CECUCommandFrame::Apply(const SECUCommandItem&, SECUParams&) { return false; }
