// CDeviceHID over the fake backend: enumeration order, exclusive open, report framing.
#include "links/DeviceHID.h"

#include "links/DongleReport.h"
#include "links/FakeHidBackend.h"
#include "links/HidapiBackend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Keeps the last output report exactly as it arrived and fills input reports with a pattern that
// depends on the position, so a shifted or missing byte shows up.
class EchoDevice : public CFakeHidDevice {
  public:
    bool OnOutputReport(const uint8_t* report, size_t length) override {
        last.assign(report, report + length);
        return true;
    }
    bool OnGetInputReport(uint8_t* report, size_t length) override {
        // Byte 0 is left alone because it carries the report id; byte 1 becomes 0xA1, byte 2 0xA2
        // and so on.
        for (size_t i = 1; i < length; ++i)
            report[i] = static_cast<uint8_t>(0xA0 + i);
        return true;
    }
    std::vector<uint8_t> last;
};

// The tests create their CDeviceHID as a local of the test body, so it is gone before the backend
// it points to.
struct DeviceHIDTest : ::testing::Test {
    CFakeHidBackend backend;
    std::shared_ptr<EchoDevice> first = std::make_shared<EchoDevice>();
    std::shared_ptr<EchoDevice> second = std::make_shared<EchoDevice>();
};

TEST_F(DeviceHIDTest, TwoDonglesCountedAndTheIndexedOneKept) {
    backend.Plug(std::make_shared<EchoDevice>(), 0x1234, 0x0001, 8, 8); // another device in between
    const std::string a = backend.PlugDongle(first);
    const std::string b = backend.PlugDongle(second);
    CDeviceHID hid(&backend);
    EXPECT_EQ(hid.CountDevices(CDongleReport::kVendorId, CDongleReport::kProductId), 2);
    // The index counts matching devices from 0, so 1 means the second dongle although it is the
    // third device plugged in.
    ASSERT_EQ(hid.Open(1, CDongleReport::kVendorId, CDongleReport::kProductId), CDeviceHID::kOk);
    EXPECT_TRUE(backend.IsOpen(b));
    EXPECT_FALSE(backend.IsOpen(a)) << "the first match is closed again";
    EXPECT_EQ(hid.InputReportLength(), CDongleReport::kInputReportLength);
    EXPECT_EQ(hid.OutputReportLength(), CDongleReport::kOutputReportLength);
    // Open exclusively: a second object no longer counts the open dongle.
    CDeviceHID other(&backend);
    // With b held by the first object only a is left to match: the count falls to 1 and index 1 is
    // past the end.
    EXPECT_EQ(other.CountDevices(CDongleReport::kVendorId, CDongleReport::kProductId), 1);
    EXPECT_EQ(other.Open(1, CDongleReport::kVendorId, CDongleReport::kProductId), CDeviceHID::kNoDevice);
}

TEST_F(DeviceHIDTest, OpenTwiceKeepsTheOpenDeviceAndCloseTwice) {
    const std::string a = backend.PlugDongle(first);
    CDeviceHID hid(&backend);
    ASSERT_EQ(hid.Open(0, CDongleReport::kVendorId, CDongleReport::kProductId), CDeviceHID::kOk);
    // The refusal must leave the first handle working, which the IsOpen and Close checks after it
    // confirm.
    EXPECT_EQ(hid.Open(0, CDongleReport::kVendorId, CDongleReport::kProductId), CDeviceHID::kAlreadyOpen);
    EXPECT_TRUE(hid.IsOpen());
    EXPECT_EQ(hid.Close(), CDeviceHID::kOk);
    EXPECT_EQ(hid.Close(), CDeviceHID::kNotOpen);
    EXPECT_FALSE(backend.IsOpen(a));
    EXPECT_EQ(hid.InputReportLength(), 0);
    // kNoDevice rather than kAlreadyOpen also shows that Close left the object ready for a new
    // Open.
    EXPECT_EQ(hid.Open(0, 0x1111, 0x2222), CDeviceHID::kNoDevice);
}

TEST_F(DeviceHIDTest, ReportsArePaddedAndCutToTheReportLengths) {
    // Input reports are 6 bytes and output reports 5, both counting the id byte, so an output
    // report has room for four data bytes.
    backend.Plug(first, 0x0001, 0x0002, 6, 5);
    CDeviceHID hid(&backend);
    ASSERT_EQ(hid.Open(0, 0x0001, 0x0002), CDeviceHID::kOk);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(hid.SetOutputReport(2, data, 2), CDeviceHID::kOk);
    // Id 2, the two data bytes, then two zeros to fill the five bytes.
    EXPECT_EQ(first->last, (std::vector<uint8_t>{2, 1, 2, 0, 0}));
    ASSERT_EQ(hid.SetOutputReport(2, data, 8), CDeviceHID::kOk);
    // Of the eight data bytes the first four fit behind the id; the rest are dropped without an
    // error.
    EXPECT_EQ(first->last, (std::vector<uint8_t>{2, 1, 2, 3, 4}));

    uint8_t in[10];
    // A fill that is neither zero nor part of the pattern reveals any byte the call leaves
    // untouched. The 6-byte report covers in[0] to in[5], and the last four must come back as
    // zeros.
    std::memset(in, 0xEE, sizeof in);
    ASSERT_EQ(hid.GetInputReport(3, in, 10), CDeviceHID::kOk);
    EXPECT_EQ(std::vector<uint8_t>(in, in + 10),
              (std::vector<uint8_t>{3, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0, 0, 0, 0}));
}

TEST_F(DeviceHIDTest, FailuresGiveTheirCodes) {
    const std::string a = backend.PlugDongle(first);
    CDeviceHID hid(&backend);
    uint8_t in[4] = {9, 9, 9, 9};
    EXPECT_EQ(hid.GetInputReport(1, in, 4), CDeviceHID::kNotOpen);
    EXPECT_EQ(in[0], 0) << "the destination is cleared first";
    EXPECT_EQ(hid.SetOutputReport(2, in, 4), CDeviceHID::kNotOpen);
    ASSERT_EQ(hid.Open(0, CDongleReport::kVendorId, CDongleReport::kProductId), CDeviceHID::kOk);
    // One failure is armed, so the next output report fails and the one after it goes through on
    // the same handle.
    backend.FailOutputReports(a, 1);
    EXPECT_EQ(hid.SetOutputReport(2, in, 4), CDeviceHID::kReportFailed);
    EXPECT_EQ(hid.SetOutputReport(2, in, 4), CDeviceHID::kOk);
    backend.Unplug(a);
    EXPECT_EQ(hid.GetInputReport(1, in, 4), CDeviceHID::kReportFailed) << "unplugged: transfers fail";
    EXPECT_TRUE(hid.IsOpen()) << "the handle stays until Close";
    EXPECT_EQ(hid.Close(), CDeviceHID::kOk);

    // A device whose capabilities give no lengths stays open but every transfer fails.
    backend.Plug(second, 0x0005, 0x0006, 0, 0);
    // This Open depends on the Close above, since an object that still holds a device, even an
    // unplugged one, refuses to open another.
    ASSERT_EQ(hid.Open(0, 0x0005, 0x0006), CDeviceHID::kOk);
    EXPECT_EQ(hid.GetInputReport(1, in, 4), CDeviceHID::kReportFailed);
    EXPECT_EQ(hid.SetOutputReport(2, in, 4), CDeviceHID::kReportFailed);
}

// Paths can be asked for without opening anything. With one dongle plugged in, index 0 is the only
// valid one, and both the index just past it and a far larger one are refused.
TEST_F(DeviceHIDTest, DevicePathsByIndex) {
    const std::string a = backend.PlugDongle(first);
    CDeviceHID hid(&backend);
    std::string path;
    ASSERT_TRUE(hid.GetDevicePath(0, path));
    EXPECT_EQ(path, a);
    EXPECT_FALSE(hid.GetDevicePath(1, path));
    EXPECT_FALSE(hid.GetDevicePath(64, path));
}
// The real backend on a machine that may have no HID device at all: nothing crashes, and a
// path that is not there neither opens nor gives a descriptor.
TEST(HidapiBackend, AbsentDevices) {
    CHidapiBackend backend;
    for (const SHidDeviceInfo& d : backend.Enumerate(CDongleReport::kVendorId, CDongleReport::kProductId)) {
        // The loop may run zero times; where a dongle is present, a length of 0 would make its
        // transfers fail, so both must be positive.
        EXPECT_GT(d.inputReportLength, 0) << d.path;
        EXPECT_GT(d.outputReportLength, 0) << d.path;
    }
    EXPECT_EQ(backend.Open("/dev/hidraw-none"), CHidBackend::kInvalidHandle);
    EXPECT_TRUE(CHidapiBackend::ReadReportDescriptor("/dev/hidraw-none").empty());
    uint8_t r[4] = {1};
    // No Open here returned 12345: transfers on an unknown handle must report failure, and Close
    // must put up with one.
    EXPECT_FALSE(backend.GetInputReport(12345, r, sizeof r));
    EXPECT_FALSE(backend.WriteOutputReport(12345, r, sizeof r));
    backend.Close(12345);
}
} // namespace
