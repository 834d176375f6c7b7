// The USB dongle as the host meets it: its report descriptor, report transfers of whatever
// lengths the device declares, and request reports as the simulated dongle reads them.
#include "FuzzInput.h"
#include "links/DeviceHID.h"
#include "links/DongleReport.h"
#include "links/FakeHidBackend.h"
#include "links/HidReportDescriptor.h"

#include <memory>

namespace {

// A device that answers every input report with the fuzzer's next bytes.
class CFuzzDongle : public CFakeHidDevice {
  public:
    explicit CFuzzDongle(CFuzzInput& in) : m_in(in) {}
    bool OnOutputReport(const uint8_t*, size_t) override { return m_in.Byte() != 0xFF; }
    bool OnGetInputReport(uint8_t* report, size_t length) override {
        const std::vector<uint8_t> bytes = m_in.Block(length);
        for (size_t i = 0; i < length; ++i)
            report[i] = bytes[i];
        return m_in.Left() > 0;
    }

  private:
    CFuzzInput& m_in;
};

constexpr int kMaxExchanges = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    const std::vector<uint8_t> descriptor = in.Block(in.Byte());
    int inputLength = 0, outputLength = 0;
    CHidReportDescriptor::Parse(descriptor.data(), descriptor.size(), inputLength, outputLength);

    const std::vector<uint8_t> payload = in.Block(CDongleReport::kRequestBytes);
    SBusRequest parsed;
    CDongleReport::ParseRequest(payload.data(), payload.size(), parsed);

    // Report lengths as a device may declare them, the dongle's own among them.
    const uint8_t shape = in.Byte();
    if (!(shape & 1)) {
        inputLength = CDongleReport::kInputReportLength;
        outputLength = CDongleReport::kOutputReportLength;
    }
    CFakeHidBackend backend;
    backend.Plug(std::make_shared<CFuzzDongle>(in), CDongleReport::kVendorId, CDongleReport::kProductId,
                 inputLength, outputLength);
    CDeviceHID device(&backend);
    if (device.Open(0, CDongleReport::kVendorId, CDongleReport::kProductId) != CDeviceHID::kOk)
        return 0;
    SBusRequest request;
    request.length = 32;
    uint8_t out[CDongleReport::kRequestBytes];
    CDongleReport::BuildRequest(request, out);
    // Bounded: a transfer the backend refuses before the device sees it takes no input.
    for (int exchange = 0; exchange < kMaxExchanges && in.Left() > 0; ++exchange) {
        if (device.SetOutputReport(CDongleReport::kRequestReportId, out, sizeof out) != CDeviceHID::kOk)
            continue;
        std::vector<uint8_t> answer(CDongleReport::kAnswerBytes);
        if (device.GetInputReport(CDongleReport::kAnswerReportId, answer.data(), int(answer.size())) !=
            CDeviceHID::kOk)
            continue;
        std::vector<uint8_t> ready(CDongleReport::kReadyBytes);
        if (device.GetInputReport(CDongleReport::kReadyReportId, ready.data(), int(ready.size())) == CDeviceHID::kOk)
            CDongleReport::IsReady(CDongleReport::ReadyWord(ready.data()));
    }
    return 0;
}
