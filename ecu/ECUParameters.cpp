#include "ecu/ECUParameters.h"

void CECUParameters::Reset() {}
bool CECUParameters::DecodeFirstReply(const uint8_t*, CECUPageMask&) { return true; }
bool CECUParameters::DecodePagedReply(const uint8_t*, CECUPageMask&) { return true; }
void CECUParameters::DecodeFlatImage2(const uint8_t*) {}
void CECUParameters::DecodeEngineName(const uint8_t*) {}
void CECUParameters::SetFlatRpmControl(uint8_t) {}
bool CECUParameters::GetParameterText(int, std::string*, int*, int*) const { return false; }
bool CECUParameters::SetParameterFromText(int, std::string_view, int) { return false; }
void CECUParameters::SetTelemetryProtocol(int) {}
void CECUParameters::SetCanSubProtocol(int) {}
int CECUParameters::BuildCommandFrame(uint8_t*) { return 0; }
