// The parameter-snapshot reader (and the JSON reader under it) over any file content: it
// refuses or reads, and what it reads is written and read back the same.
#include "FuzzInput.h"
#include "ecu/ParamSnapshot.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SParamSnapshot s;
    std::string error;
    if (!CParamSnapshot::FromJson(text, s, error)) {
        JV_FUZZ_CHECK(!error.empty());
        return 0;
    }
    JV_FUZZ_CHECK(!s.parameters.empty());
    SParamSnapshot again;
    JV_FUZZ_CHECK(CParamSnapshot::FromJson(CParamSnapshot::ToJson(s), again, error));
    JV_FUZZ_CHECK(again.parameters.size() == s.parameters.size());
    for (size_t i = 0; i < s.parameters.size(); ++i) {
        JV_FUZZ_CHECK(again.parameters[i].id == s.parameters[i].id);
        JV_FUZZ_CHECK(again.parameters[i].selector == s.parameters[i].selector);
        JV_FUZZ_CHECK(again.parameters[i].text == s.parameters[i].text);
    }
    JV_FUZZ_CHECK(again.device_type == s.device_type && again.telemetry_protocol == s.telemetry_protocol);
    return 0;
}
