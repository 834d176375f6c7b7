// The receiver simulator page against the virtual controller: it stays inert until the
// controller reports a receiver type, then sends one frame per tick (the controller's trace
// shows them), shows the telemetry that comes back, and drives the display terminal.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>
#include <vector>

#include "DialogRig.h"
#include "ui/ControlId.h"
#include "ui/pages/DialogSimulate.h"

namespace {
using Page = CDialogSimulate;
constexpr int kFastFrameMs = 5;
constexpr uint8_t kRegReceiver = 11, kRegDisplay = 10;

QString Text(const QWidget& page, int id) {
    auto* e = CControlId::Find<QLineEdit>(&page, id);
    return e ? e->text() : QStringLiteral("<missing>");
}
// The terminal's lines come padded to their 16 characters.
QString Line(const QWidget& page, int id) {
    return Text(page, id).trimmed();
}
bool Enabled(const QWidget& page, int id) {
    QWidget* w = CControlId::Find(&page, id);
    return w && w->isEnabled();
}

// The page on a flat controller (the receiver exchange is a flat-format one), fed with the
// client's receiver and display events as the main window feeds it.
struct SSimulatorRig {
    explicit SSimulatorRig(int receiverType) : rig(Options(receiverType)) {
        page.SetECU(&rig.Ecu());
        page.SetFrameInterval(kFastFrameMs);
        rig.onEvent = [this](int code, int) {
            if (code == CDeviceECU::kEventReceiverData)
                page.RefreshTelemetry();
            if (code == CDeviceECU::kEventDisplayText)
                page.RefreshDisplayText();
        };
    }
    static SSimECUOptions Options(int receiverType) {
        SSimECUOptions o = CDialogRig::Flat();
        o.receiver_type = receiverType;
        return o;
    }
    // The writes to one register since trace index `from`, as the controller received them.
    std::vector<std::vector<uint8_t>> Writes(uint8_t reg, uint64_t from) {
        std::vector<std::vector<uint8_t>> w;
        for (const SSimTraceEntry& e : rig.Virtual().Trace().Since(from))
            if (e.write && e.reg == reg && e.answered)
                w.push_back(e.bytes);
        return w;
    }
    bool SeesWrite(uint8_t reg, uint64_t from, const std::vector<uint8_t>& bytes) {
        return WaitUntil([&] {
            for (const auto& w : Writes(reg, from))
                if (w == bytes)
                    return true;
            return false;
        });
    }
    uint64_t Mark() { return rig.Virtual().Trace().NextIndex(); }

    CDialogRig rig;
    Page page;
};

TEST(SimulatorTelemetry, DecodesTheReadBackBlock) {
    struct Case {
        const char* name;
        std::vector<uint8_t> head; // bytes from 0 on; the rest of the block is zero
        const char* type;
        const char* speed;
        const char* temperature;
    } cases[] = {
        {"futaba values", {2, 1, 0x83, 0xE8, 0x03, 0x43, 0x90, 0x81}, "Futaba", "5000", "300"},
        {"futaba without markers", {2, 1, 0x84, 0xE8, 0x03, 0x44, 0x90, 0x81}, "Futaba", "??", "??"},
        {"futaba other record", {2, 2, 0x83, 0xE8, 0x03, 0x43, 0x90, 0x81}, "Futaba", "??", "??"},
        {"jeti negative values",
         {3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x1F, 0, 0xFF, 0x1F},
         "JETI", "-1", "-1"},
        {"jeti positive values",
         {3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0x00, 0, 0xFF, 0x0F},
         "JETI", "10000", "4095"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t block[32] = {};
        std::copy(c.head.begin(), c.head.end(), block);
        const Page::STelemetry t = Page::DecodeTelemetry(block);
        EXPECT_EQ(t.type, QString::fromLatin1(c.type));
        EXPECT_TRUE(t.hasSpeed);
        EXPECT_EQ(t.speed, QString::fromLatin1(c.speed));
        EXPECT_EQ(t.temperature, QString::fromLatin1(c.temperature));
    }
    // The two display lines: at most 16 characters, ending at the first zero.
    uint8_t block[32] = {3, 1};
    const char* text = "EGT 420 C ABCDEFGHIJ";
    std::copy(text, text + 20, block + 2);
    Page::STelemetry t = Page::DecodeTelemetry(block);
    EXPECT_TRUE(t.hasLine1);
    EXPECT_FALSE(t.hasLine2 || t.hasSpeed);
    EXPECT_EQ(t.line1, QStringLiteral("EGT 420 C ABCDEF"));
    block[1] = 2;
    block[2 + 5] = 0;
    t = Page::DecodeTelemetry(block);
    EXPECT_TRUE(t.hasLine2);
    EXPECT_EQ(t.line2, QStringLiteral("EGT 4"));
}

// The virtual controller at rest reports 0 rpm and 20 degC in either protocol.
TEST(SimulatorPage, FutabaFramesFollowTheSticksAndTheChoice) {
    SSimulatorRig r(Page::kTypeFutaba);
    auto* combo = CControlId::Find<QComboBox>(&r.page, Page::IdcType);
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEnabled()) << "inert until the controller reports a receiver";
    EXPECT_EQ(combo->placeholderText(), QString::fromUtf8("无效"));
    ASSERT_TRUE(r.rig.WaitReady());
    ASSERT_TRUE(WaitUntil([&] { return Text(r.page, Page::IdcSpeed) == "0"; }));
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(Text(r.page, Page::IdcTypeText), "Futaba");
    EXPECT_EQ(Text(r.page, Page::IdcTemperature), "20");
    EXPECT_TRUE(Enabled(r.page, Page::IdcThrottle));
    EXPECT_FALSE(Enabled(r.page, Page::IdcJetiLeft));

    uint64_t mark = r.Mark();
    CControlId::Find<QSlider>(&r.page, Page::IdcThrottle)->setValue(40);
    CControlId::Find<QSlider>(&r.page, Page::IdcSwitch)->setValue(100);
    EXPECT_TRUE(r.SeesWrite(kRegReceiver, mark, {2, 40, 100}));

    // "关闭" while the controller still reports its receiver: one-byte frames, sticks enabled.
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_EQ(r.page.SelectedType(), Page::kTypeOff);
    mark = r.Mark();
    ASSERT_TRUE(r.SeesWrite(kRegReceiver, mark, {1}));
    Pump(50);
    for (const auto& w : r.Writes(kRegReceiver, mark))
        EXPECT_EQ(w, std::vector<uint8_t>{1});
    EXPECT_TRUE(Enabled(r.page, Page::IdcThrottle));
}

TEST(SimulatorPage, JetiKeysGoOutOnceAndTheLinesShow) {
    SSimulatorRig r(Page::kTypeJeti);
    ASSERT_TRUE(r.rig.WaitReady());
    // The controller cycles its records: line 1, line 2, values.
    ASSERT_TRUE(WaitUntil([&] {
        return Text(r.page, Page::IdcJetiLine1) == "EGT 20 C" && Text(r.page, Page::IdcJetiLine2) == "RPM 0" &&
               Text(r.page, Page::IdcTemperature) == "20";
    })) << Text(r.page, Page::IdcJetiLine1).toStdString() << " / " << Text(r.page, Page::IdcJetiLine2).toStdString();
    EXPECT_EQ(Text(r.page, Page::IdcTypeText), "JETI");
    EXPECT_EQ(Text(r.page, Page::IdcSpeed), "0");
    EXPECT_FALSE(Enabled(r.page, Page::IdcThrottle));
    ASSERT_TRUE(Enabled(r.page, Page::IdcJetiLeft));

    // Two presses before the next frame: one frame carries the key, the next ones none.
    const uint64_t mark = r.Mark();
    auto* left = CControlId::Find<QPushButton>(&r.page, Page::IdcJetiLeft);
    left->click();
    left->click();
    ASSERT_TRUE(r.SeesWrite(kRegReceiver, mark, {3, 0x70}));
    ASSERT_TRUE(r.SeesWrite(kRegReceiver, r.Mark(), {3, 0}));
    CControlId::Find<QPushButton>(&r.page, Page::IdcJetiUp)->click();
    ASSERT_TRUE(r.SeesWrite(kRegReceiver, mark, {3, 0xD0}));
    ASSERT_TRUE(r.SeesWrite(kRegReceiver, r.Mark(), {3, 0}));
    int lefts = 0, ups = 0;
    for (const auto& w : r.Writes(kRegReceiver, mark)) {
        lefts += w == std::vector<uint8_t>{3, 0x70};
        ups += w == std::vector<uint8_t>{3, 0xD0};
    }
    EXPECT_EQ(lefts, 1);
    EXPECT_EQ(ups, 1);

    // The receiver gone: frames stop, the controls are disabled and the texts emptied.
    r.rig.Sim().SetReceiverType(0);
    auto* combo = CControlId::Find<QComboBox>(&r.page, Page::IdcType);
    ASSERT_TRUE(WaitUntil([&] { return !combo->isEnabled(); }));
    EXPECT_EQ(combo->currentIndex(), -1) << "shows its placeholder again";
    EXPECT_FALSE(Enabled(r.page, Page::IdcJetiLeft));
    for (int id : {Page::IdcTypeText, Page::IdcSpeed, Page::IdcTemperature, Page::IdcJetiLine1, Page::IdcJetiLine2})
        EXPECT_TRUE(Text(r.page, id).isEmpty()) << id;
    const uint64_t stopped = r.Mark();
    Pump(100);
    EXPECT_TRUE(r.Writes(kRegReceiver, stopped).empty());
}

// The terminal: the lines the controller returns (its degree mark shown as the degree sign),
// a key sent once per press, and nothing polled once the box is cleared.
TEST(SimulatorPage, DisplayTerminalShowsTheControllerLines) {
    SSimulatorRig r(0);
    ASSERT_TRUE(r.rig.WaitReady());
    auto* enable = CControlId::Find<QCheckBox>(&r.page, Page::IdcTerminal);
    enable->setChecked(true);
    EXPECT_TRUE(r.rig.Ecu().IsDisplayPolling());
    ASSERT_TRUE(WaitUntil([&] { return Line(r.page, Page::IdcTerminalLine1) == QString::fromUtf8("EGT 20℃"); }))
        << Line(r.page, Page::IdcTerminalLine1).toStdString();
    EXPECT_EQ(Line(r.page, Page::IdcTerminalLine2), "RPM 0");

    // "下" turns the controller's display to its next page.
    const uint64_t mark = r.Mark();
    CControlId::Find<QPushButton>(&r.page, Page::IdcTerminalDown)->click();
    ASSERT_TRUE(WaitUntil([&] { return Line(r.page, Page::IdcTerminalLine1) == "Batt 12.2V"; }))
        << Line(r.page, Page::IdcTerminalLine1).toStdString();
    int downs = 0;
    for (const auto& w : r.Writes(kRegDisplay, mark))
        downs += w == std::vector<uint8_t>{1};
    EXPECT_EQ(downs, 1);

    r.rig.Sim().SetDisplayText("JV TERMINAL", "READY");
    ASSERT_TRUE(WaitUntil([&] { return Line(r.page, Page::IdcTerminalLine2) == "READY"; }));
    EXPECT_EQ(Line(r.page, Page::IdcTerminalLine1), "JV TERMINAL");

    enable->setChecked(false);
    EXPECT_FALSE(r.rig.Ecu().IsDisplayPolling());
    EXPECT_TRUE(Line(r.page, Page::IdcTerminalLine1).isEmpty());
    EXPECT_TRUE(Line(r.page, Page::IdcTerminalLine2).isEmpty());
    Pump(50); // a read already under way may still land
    const uint64_t off = r.Mark();
    Pump(150);
    EXPECT_TRUE(r.Writes(kRegDisplay, off).empty()) << "no keys sent";
    for (const SSimTraceEntry& e : r.rig.Virtual().Trace().Since(off))
        EXPECT_NE(e.reg, kRegDisplay) << "no display read";
}
} // namespace
