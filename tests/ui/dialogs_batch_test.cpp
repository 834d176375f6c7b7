// The ECU and TCU batch test dialogs against the virtual controller: range checks with the
// controller's values, the self-test grids, the automatic sequences through to their end, and
// a running sequence stopping (with its stop command) when the dialog closes or the
// controller or TCU goes away.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "DialogRig.h"
#include "sim/EngineModel.h"
#include "ui/ControlId.h"
#include "ui/LangControls.h"
#include "ui/controls/ColorEdit.h"
#include "ui/dialogs/DialogTestECU.h"
#include "ui/dialogs/DialogTestTCU.h"

namespace {
using Ecu = CDialogTestECU;
using Tcu = CDialogTestTCU;
// Sequences tick this fast in tests; they count ticks, not time.
constexpr int kFastTickMs = 2;
constexpr int kReference20 = 6; // "20℃" in the reference combo
constexpr uint8_t kPumpTestState = 11;

CColorEdit* Cell(const QWidget& dlg, int id) {
    return CControlId::Find<CColorEdit>(&dlg, id);
}
QCheckBox* Box(const QWidget& dlg, int id) {
    return CControlId::Find<QCheckBox>(&dlg, id);
}
void Click(const QWidget& dlg, int id) {
    auto* b = CControlId::Find<QPushButton>(&dlg, id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

struct SShown {
    int id;
    const char* text;
    bool alarm;
};
void ExpectShown(const QWidget& dlg, const std::vector<SShown>& expected) {
    for (const SShown& e : expected) {
        CColorEdit* c = Cell(dlg, e.id);
        ASSERT_NE(c, nullptr) << e.id;
        EXPECT_EQ(c->text().toStdString(), e.text) << e.id;
        EXPECT_EQ(c->GetAlarm(), e.alarm) << e.id;
    }
}

std::vector<uint8_t> ChannelsSince(CDialogRig& rig, size_t from) {
    const auto commands = rig.Sim().Snapshot().output_commands;
    std::vector<uint8_t> channels;
    for (size_t i = from; i < commands.size(); ++i)
        channels.push_back(commands[i].channel);
    return channels;
}

// Repeats dropped: the order in which the channels were first sent after one another.
std::vector<uint8_t> Runs(const std::vector<uint8_t>& channels) {
    std::vector<uint8_t> runs;
    for (uint8_t c : channels)
        if (runs.empty() || runs.back() != c)
            runs.push_back(c);
    return runs;
}

// Phase matrix M[p][k] into the 28 result bytes (words 2 + 4p + k).
std::vector<uint8_t> SelfTestResult(const int m[3][4]) {
    std::vector<uint8_t> r(28, 0);
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 4; ++k) {
            const int w = 2 + 4 * p + k;
            r[size_t(2 * w)] = uint8_t(m[p][k] & 0xFF);
            r[size_t(2 * w + 1)] = uint8_t(m[p][k] >> 8);
        }
    return r;
}

TEST(EcuBatchSelfTest, AgreementAndRatioMarks) {
    struct Case {
        const char* name;
        int m[3][4]; // per phase: quantities 0..3
        bool alarm[3][4];
    } cases[] = {
        // Row 1 values 100, 104, 120: agreement 1, 1, 0, so only C is marked.
        {"row 1 outlier",
         {{100, 300, 60, 20}, {104, 300, 60, 20}, {120, 300, 60, 20}},
         {{false, false, false, false}, {false, false, false, false}, {true, false, false, false}}},
        // A row-4 value below 8 always agrees, even far from the others.
        {"small row 4",
         {{100, 300, 60, 5}, {100, 300, 60, 20}, {100, 300, 60, 30}},
         {{false, false, false, false}, {false, false, false, true}, {false, false, false, true}}},
        // Ratio: quantity 0 above half of 1 marks rows 1 and 2; 3 above half of 2 rows 3 and 4.
        {"ratios",
         {{151, 300, 60, 30}, {150, 300, 60, 31}, {150, 300, 60, 30}},
         {{true, true, false, false}, {false, false, true, true}, {false, false, false, false}}},
        // Tolerances 8, 17, 5, 5 are exclusive: one less agrees, the tolerance itself does not.
        {"just inside",
         {{100, 300, 60, 20}, {107, 316, 64, 24}, {114, 332, 68, 28}},
         {{false, false, false, false}, {false, false, false, false}, {false, false, false, false}}},
        {"at the tolerance",
         {{100, 300, 60, 20}, {108, 317, 65, 25}, {116, 334, 70, 30}},
         {{true, true, true, true}, {true, true, true, true}, {true, true, true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = SelfTestResult(c.m);
        const Ecu::SSelfTestGrid g = Ecu::EvaluateSelfTest(bytes.data());
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(g.value[p][k], c.m[p][k]) << p << "," << k;
                EXPECT_EQ(g.alarm[p][k], c.alarm[p][k]) << "phase " << p << " row " << k + 1;
            }
    }
}

// A dialog on the rig whose evaluation follows every status pass, as the main window drives it.
template <typename T> struct SBatchRig {
    explicit SBatchRig(const SSimECUOptions& sim = CDialogRig::Paged()) : rig(sim), dlg(&rig.Ecu()) {
        dlg.SetTickInterval(kFastTickMs);
        rig.onEvent = [this](int code, int) {
            if constexpr (std::is_same_v<T, Ecu>)
                if (code == CDeviceECU::kEventStatus)
                    dlg.Evaluate();
        };
    }
    // Waits for a status pass that reflects what the controller holds now.
    bool FreshStatus() {
        const uint64_t model = rig.Sim().Snapshot().model_ms;
        int passes = 0;
        auto previous = rig.onEvent;
        rig.onEvent = [&](int code, int value) {
            previous(code, value);
            passes += code == CDeviceECU::kEventStatus;
        };
        const bool ok = WaitUntil([&] { return passes >= 2; }, CDialogRig::kWaitMs);
        rig.onEvent = previous;
        return ok && rig.Sim().Snapshot().model_ms >= model;
    }
    CDialogRig rig;
    T dlg;
};

// The virtual controller at rest: 12.2 V, 5.0 V, sticks at 1000 us, 101320 Pa, 20 degC, pump at
// 28 degC, a TCU at 12.1 V and one 512-record block of log space, below its range.
TEST(EcuBatchRanges, ControllerValuesAgainstTheRanges) {
    SSimECUOptions sim = CDialogRig::Paged();
    sim.acdc = sim.generator = true;
    SBatchRig<Ecu> r(sim);
    ASSERT_TRUE(r.rig.WaitReady());
    r.rig.Sim().PreloadRecords(1); // one block of the log in use
    CControlId::Find<QComboBox>(&r.dlg, Ecu::IdcReferenceTemp)->setCurrentIndex(kReference20);
    ASSERT_TRUE(r.FreshStatus());
    ExpectShown(r.dlg, {{1069, "12200", false}, {1070, "5000", false}, {1071, "1000", false},
                        {1073, "1000", false}, {1038, "101320", false}, {1075, "512", true},
                        {1048, "20", false}, {1043, "0", false}, {1046, "28", true}, {1047, "12100", false}});
    EXPECT_TRUE(r.dlg.HasFailure());

    // Unchecking a box empties its field at once; the two failures gone, the flag clears.
    Box(r.dlg, 1179)->setChecked(false);
    Box(r.dlg, 1177)->setChecked(false);
    ExpectShown(r.dlg, {{1075, "", false}, {1046, "", false}});
    EXPECT_FALSE(r.dlg.HasFailure());

    // Faults on the controller's side, one at a time.
    struct Case {
        ESimFault fault;
        SShown shown;
        bool failure;
    } cases[] = {
        {ESimFault::HighVoltage, {1069, "17200", true}, true},
        {ESimFault::LowVoltage, {1069, "6400", true}, true},
        {ESimFault::TcuOffline, {1047, "未连接", true}, false},
        {ESimFault::StarterFault, {1047, "启动电机故障", true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.text);
        r.rig.Sim().SetFault(c.fault, true);
        ASSERT_TRUE(r.FreshStatus());
        ExpectShown(r.dlg, {c.shown});
        EXPECT_EQ(r.dlg.HasFailure(), c.failure);
        r.rig.Sim().SetFault(c.fault, false);
    }

    // The generator output switch follows the controller's state.
    ASSERT_TRUE(r.FreshStatus());
    auto* on = CControlId::Find<QPushButton>(&r.dlg, Ecu::IdcGeneratorOn);
    auto* off = CControlId::Find<QPushButton>(&r.dlg, Ecu::IdcGeneratorOff);
    ASSERT_TRUE(on->isEnabled());
    EXPECT_FALSE(off->isEnabled());
    on->click();
    EXPECT_EQ(r.rig.Sim().Snapshot().output_commands.back().values, (std::vector<uint16_t>{1, 0, 0, 0}));
    ASSERT_TRUE(WaitUntil([&] { return off->isEnabled() && !on->isEnabled(); }));
    off->click();
    EXPECT_EQ(r.rig.Sim().Snapshot().output_commands.back().channel, 17);
    EXPECT_EQ(r.rig.Sim().Snapshot().output_commands.back().values, (std::vector<uint16_t>{0, 0, 0, 0}));
}

TEST(EcuBatchRanges, WithoutAControllerCheckedFieldsShowQuestionMarks) {
    EnsureApp();
    CDeviceECU detached; // no bus: never online
    Ecu dlg(&detached);
    dlg.SetTickInterval(kFastTickMs);
    Box(dlg, 1172)->setChecked(false);
    ExpectShown(dlg, {{1069, "", false}, {1070, "????", true}, {1075, "????", true}, {1047, "????", true}});
    Click(dlg, Ecu::IdcStart);
    Pump(100);
    EXPECT_EQ(dlg.SequenceState(), -2);
    EXPECT_TRUE(dlg.IsRunning()) << "armed, waiting for a controller";
    EXPECT_FALSE(CControlId::Find(&dlg, Ecu::IdcGeneratorOn)->isEnabled());
    EXPECT_FALSE(CControlId::Find(&dlg, Ecu::IdcGeneratorOff)->isEnabled());
    dlg.close();
    EXPECT_FALSE(dlg.IsRunning());
}

// The pump speed field holds the highest speed seen; with box 1183 checked the reference follows
// it, so it passes while the pump runs up; unchecked, the reference stays where it was and a
// faster pump fails.
TEST(EcuBatchRanges, PumpSpeedAgainstTheRecordedReference) {
    SBatchRig<Ecu> r;
    ASSERT_TRUE(r.rig.WaitReady());
    CColorEdit* field = Cell(r.dlg, Ecu::FieldPumpSpeed);
    auto pumpAtLeast = [&](uint32_t rpm) {
        return r.rig.AdvanceUntil([&] { return r.rig.Ecu().GetStatus().pump_rpm >= rpm; });
    };
    Box(r.dlg, Ecu::IdcRecordPumpReference)->setChecked(true);
    r.rig.Ecu().SendOutputCommand(11, 0); // pump test at its default voltage
    ASSERT_TRUE(pumpAtLeast(1000));
    ASSERT_TRUE(r.FreshStatus());
    EXPECT_GE(field->text().toInt(), 1000);
    EXPECT_FALSE(field->GetAlarm()) << "the reference follows the pump up";

    // Frozen at the speed reached; the pump stops and the field keeps its highest value.
    ASSERT_TRUE(pumpAtLeast(1700));
    ASSERT_TRUE(r.FreshStatus());
    Box(r.dlg, Ecu::IdcRecordPumpReference)->setChecked(false);
    const int reached = field->text().toInt();
    ASSERT_TRUE(r.rig.AdvanceUntil([&] { return r.rig.Ecu().GetStatus().engine_state == 0; }));
    ASSERT_TRUE(r.FreshStatus());
    EXPECT_GE(field->text().toInt(), reached);
    EXPECT_FALSE(field->GetAlarm());

    // A pump test at 4 V runs past the frozen reference by more than a tenth.
    r.rig.Ecu().SendOutputCommandEx(11, 4000, 3, 0, 0);
    ASSERT_TRUE(pumpAtLeast(uint32_t(field->text().toInt()) * 12 / 10));
    ASSERT_TRUE(r.FreshStatus());
    EXPECT_TRUE(field->GetAlarm()) << field->text().toStdString() << " against " << reached;
    EXPECT_TRUE(r.dlg.HasFailure());
}

// The virtual controller's self-test n answers M[p][k] = base[k] + 10 n + spread[k] p with
// base 100, 220, 50, 1000 and spread 2, 4, 1, 10: the phases agree, rows 3 and 4 fail the
// ratio test (quantity 3 far above half of quantity 2), rows 1 and 2 from test 3 on.
TEST(EcuBatchSelfTest, GridsFillFromTheController) {
    SBatchRig<Ecu> r;
    ASSERT_TRUE(r.rig.WaitReady());
    constexpr int kBase[4] = {100, 220, 50, 1000}, kSpread[4] = {2, 4, 1, 10};
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        auto* button = CControlId::Find<QPushButton>(&r.dlg, Ecu::kSelfTestButtons[n - 1]);
        EXPECT_FALSE(button->isEnabled()) << "disabled until its box is checked";
        Box(r.dlg, Ecu::kSelfTestBoxes[n - 1])->setChecked(true);
        ASSERT_TRUE(button->isEnabled());
        button->click();
        for (int k = 0; k < 4; ++k)
            for (int p = 0; p < 3; ++p) {
                CColorEdit* c = Cell(r.dlg, Ecu::kCells[n - 1][k][p]);
                EXPECT_EQ(c->text().toInt(), kBase[k] + 10 * n + kSpread[k] * p) << "row " << k + 1 << " phase " << p;
                // Rows 1 and 2 pass the ratio test until test 3 (130 > 250 / 2).
                EXPECT_EQ(c->GetAlarm(), k >= 2 || n == 3) << "row " << k + 1 << " phase " << p;
            }
    }
    // Unchecking a test empties its cells without mark and disables its button.
    Box(r.dlg, Ecu::kSelfTestBoxes[1])->setChecked(false);
    for (const auto& row : Ecu::kCells[1])
        for (int id : row) {
            EXPECT_TRUE(Cell(r.dlg, id)->text().isEmpty());
            EXPECT_FALSE(Cell(r.dlg, id)->GetAlarm());
        }
    EXPECT_FALSE(CControlId::Find(&r.dlg, Ecu::kSelfTestButtons[1])->isEnabled());

    // A self-test whose answers are lost empties its cells.
    SSimFaultOptions drop;
    drop.dropPercent = 100;
    r.rig.Virtual().SetFaults(drop);
    EXPECT_FALSE(r.dlg.RunSelfTest(3));
    r.rig.Virtual().SetFaults({});
    for (const auto& row : Ecu::kCells[2])
        for (int id : row)
            EXPECT_TRUE(Cell(r.dlg, id)->text().isEmpty());
}

// Start to end with the automatic calibration: batch start twice, the pump test voltage into
// parameters 8 and 24, self-test 1 and the pump test, calibration once the temperatures hold
// still, "校准完成", and the failure's two beeps (record space is out of range).
TEST(EcuBatchSequence, RunsThroughToCalibration) {
    SBatchRig<Ecu> r;
    std::vector<std::pair<int, int>> beeps;
    r.dlg.SetBeep([&](int hz, int ms) { beeps.emplace_back(hz, ms); });
    ASSERT_TRUE(r.rig.WaitReady());
    CControlId::Find<QComboBox>(&r.dlg, Ecu::IdcReferenceTemp)->setCurrentIndex(kReference20);
    CControlId::Find<QComboBox>(&r.dlg, Ecu::IdcPumpVoltage)->setCurrentIndex(7); // "1.5"
    Box(r.dlg, Ecu::IdcAutoCalibrate)->setChecked(true);
    Box(r.dlg, Ecu::kSelfTestBoxes[0])->setChecked(true);
    const size_t before = r.rig.Sim().Snapshot().output_commands.size();
    Click(r.dlg, Ecu::IdcStart);
    EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&r.dlg, Ecu::IdcStart)), QString::fromUtf8("停止测试"));
    ASSERT_TRUE(r.rig.AdvanceUntil([&] { return r.dlg.SequenceState() == 4; }, 100))
        << "state " << r.dlg.SequenceState();
    ASSERT_TRUE(WaitUntil([&] { return beeps.size() == 2; }));

    const std::vector<uint8_t> channels = ChannelsSince(r.rig, before);
    ASSERT_GE(channels.size(), 3u);
    EXPECT_EQ(channels[0], 127);
    EXPECT_EQ(channels[1], 127);
    EXPECT_EQ(Runs(channels), (std::vector<uint8_t>{127, 11}));
    EXPECT_EQ(r.rig.Sim().Snapshot().calibration_temp, 20);
    std::string text;
    ASSERT_TRUE(r.rig.Ecu().GetParameterText(24, &text, nullptr, nullptr));
    EXPECT_EQ(std::stod(text), 1.5);
    EXPECT_EQ(CControlId::Find<QLineEdit>(&r.dlg, Ecu::IdcStatus)->text(), QString::fromUtf8("校准完成"));
    EXPECT_EQ(Cell(r.dlg, Ecu::kCells[0][0][0])->text(), "110") << "self-test 1 ran";
    ExpectShown(r.dlg, {{1075, "512", true}, {1048, "20", false}});
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{2000, 100}, {1000, 100}}));
    EXPECT_FALSE(r.dlg.IsRunning()) << "finished";
}

// Closing the dialog while the pump test the sequence started still runs ends that test.
TEST(EcuBatchSequence, ClosingStopsThePumpTest) {
    SBatchRig<Ecu> r;
    ASSERT_TRUE(r.rig.WaitReady());
    r.dlg.Open();
    Click(r.dlg, Ecu::IdcStart);
    ASSERT_TRUE(WaitUntil([&] { return r.dlg.SequenceState() == 4; }));
    // Whichever way the repeated pump commands left it, have the pump test run.
    if (r.rig.Sim().Snapshot().status.engine_state != kPumpTestState)
        r.rig.Ecu().SendOutputCommand(11, 0);
    ASSERT_TRUE(WaitUntil([&] { return r.rig.Ecu().GetStatus().engine_state == kPumpTestState; }));
    const size_t before = r.rig.Sim().Snapshot().output_commands.size();
    r.dlg.close();
    const auto commands = r.rig.Sim().Snapshot().output_commands;
    ASSERT_EQ(commands.size(), before + 1);
    EXPECT_EQ(commands.back().channel, 11);
    EXPECT_EQ(commands.back().values, std::vector<uint16_t>{0});
    EXPECT_EQ(r.rig.Sim().Snapshot().status.engine_state, 0) << "the pump test ended";
    EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&r.dlg, Ecu::IdcStart)), QString::fromUtf8("开始自动测试"));
}

// Losing the link or the controller while a sequence has a test under way ends the run: the
// start button and the boxes are back, and the run does not start again when the controller
// returns (it waits for the start button). No stop goes to a controller the client has lost:
// its status is gone with it, so which test runs is unknown (the pump's plain command would
// start one); the controller ends its test after its own time. Nothing is sent late.
template <typename T>
void ExpectLossEndsTheRun(const SSimFaultOptions& loss, const char* startCaption,
                          const std::function<void(SBatchRig<T>&)>& startUnderWay, int stateAfterReturn) {
    SBatchRig<T> r;
    ASSERT_TRUE(r.rig.WaitReady());
    startUnderWay(r);
    ASSERT_TRUE(r.dlg.IsRunning());
    const size_t atLoss = r.rig.Sim().Snapshot().output_commands.size();
    r.rig.Virtual().SetFaults(loss);
    ASSERT_TRUE(WaitUntil([&] { return !r.dlg.IsRunning(); }));
    EXPECT_EQ(r.dlg.SequenceState(), -2);
    EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&r.dlg, T::IdcStart)),
              QString::fromUtf8(startCaption));
    if constexpr (std::is_same_v<T, Tcu>) {
        for (int id : {Tcu::IdcStarter, Tcu::IdcIgnitionValve, Tcu::IdcFuelValve, Tcu::IdcGlowPlug})
            EXPECT_FALSE(Box(r.dlg, id)->isChecked()) << id;
    }
    r.rig.Virtual().SetFaults({});
    ASSERT_TRUE(r.rig.WaitReady());
    ASSERT_TRUE(WaitUntil([&] { return r.dlg.SequenceState() == stateAfterReturn; }))
        << "state " << r.dlg.SequenceState() << " ready " << r.rig.Ecu().IsReady();
    Pump(200);
    EXPECT_FALSE(r.dlg.IsRunning()) << "waits for the start button";
    EXPECT_EQ(r.dlg.SequenceState(), stateAfterReturn);
    const auto commands = r.rig.Sim().Snapshot().output_commands;
    for (size_t i = atLoss; i < commands.size(); ++i)
        ADD_FAILURE() << "sent after the loss: channel " << int(commands[i].channel);
}

TEST(BatchSequence, LosingTheLinkOrTheControllerEndsTheRun) {
    SSimFaultOptions cut;
    cut.disconnectAfterExchanges = 1;
    cut.downTimeMs = 3000;
    SSimFaultOptions silent;
    silent.dropPercent = 100;
    const struct {
        const char* name;
        SSimFaultOptions loss;
    } losses[] = {{"link cut", cut}, {"silent controller", silent}};
    struct {
        const char* name;
        std::function<void(const SSimFaultOptions&)> run;
    } cases[] = {
        {"ECU batch test",
         [](const SSimFaultOptions& loss) {
             // With calibration the run waits in state 2 for the pump test to end, which it
             // does not while the controller's clock stands still. The repeated pump commands
             // of state 1 may have left the test off: then it is started here, with ticks slow
             // enough that the run is still waiting when the client sees the test.
             ExpectLossEndsTheRun<Ecu>(
                 loss, "开始自动测试",
                 [](SBatchRig<Ecu>& r) {
                     r.dlg.SetTickInterval(50);
                     Box(r.dlg, Ecu::IdcAutoCalibrate)->setChecked(true);
                     Click(r.dlg, Ecu::IdcStart);
                     ASSERT_TRUE(WaitUntil([&] { return r.dlg.SequenceState() == 2; }))
                         << "state " << r.dlg.SequenceState();
                     if (r.rig.Sim().Snapshot().status.engine_state != kPumpTestState)
                         r.rig.Ecu().SendOutputCommand(11, 0);
                     ASSERT_TRUE(
                         WaitUntil([&] { return r.rig.Ecu().GetStatus().engine_state == kPumpTestState; }));
                     ASSERT_EQ(r.dlg.SequenceState(), 2);
                 },
                 0);
         }},
        {"TCU batch test",
         [](const SSimFaultOptions& loss) {
             // The starter test does not end while the controller's clock stands still.
             ExpectLossEndsTheRun<Tcu>(
                 loss, "开始批量测试",
                 [](SBatchRig<Tcu>& r) {
                     Click(r.dlg, Tcu::IdcStart);
                     auto starterUnderWay = [&] {
                         return r.rig.Ecu().GetStatus().engine_state == 12 && r.dlg.SequenceState() == 2;
                     };
                     ASSERT_TRUE(WaitUntil(starterUnderWay)) << "state " << r.dlg.SequenceState();
                     ASSERT_TRUE(Box(r.dlg, Tcu::IdcStarter)->isChecked());
                 },
                 -2);
         }},
    };
    for (const auto& c : cases)
        for (const auto& l : losses) {
            SCOPED_TRACE(std::string(c.name) + ", " + l.name);
            c.run(l.loss);
        }
}

// The four tests in order, each box ticked while its test is under way.
TEST(TcuBatchSequence, TicksItsFourBoxesInOrder) {
    SBatchRig<Tcu> r;
    ASSERT_TRUE(r.rig.WaitReady());
    std::vector<std::pair<int, bool>> ticks;
    for (int id : {Tcu::IdcStarter, Tcu::IdcIgnitionValve, Tcu::IdcFuelValve, Tcu::IdcGlowPlug}) {
        QCheckBox* box = Box(r.dlg, id);
        EXPECT_FALSE(box->isEnabled()) << "display only";
        QObject::connect(box, &QCheckBox::toggled, [&ticks, id](bool on) { ticks.emplace_back(id, on); });
    }
    const size_t before = r.rig.Sim().Snapshot().output_commands.size();
    Click(r.dlg, Tcu::IdcStart);
    EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&r.dlg, Tcu::IdcStart)), QString::fromUtf8("停止测试"));
    ASSERT_TRUE(r.rig.AdvanceUntil([&] { return !r.dlg.IsRunning(); }, 100)) << "state " << r.dlg.SequenceState();
    const std::vector<std::pair<int, bool>> expected = {
        {1175, true}, {1175, false}, {1176, true}, {1176, false},
        {1178, true}, {1178, false}, {1179, true}, {1179, false},
    };
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(Runs(ChannelsSince(r.rig, before)), (std::vector<uint8_t>{127, 12, 10, 9, 8}));
    std::string text;
    ASSERT_TRUE(r.rig.Ecu().GetParameterText(19, &text, nullptr, nullptr));
    EXPECT_EQ(std::stod(text), 2.0);
}

TEST(TcuBatchSequence, StopsOnTcuLossAndOnClose) {
    SBatchRig<Tcu> r;
    ASSERT_TRUE(r.rig.WaitReady());
    auto noneTicked = [&] {
        for (int id : {Tcu::IdcStarter, Tcu::IdcIgnitionValve, Tcu::IdcFuelValve, Tcu::IdcGlowPlug})
            if (Box(r.dlg, id)->isChecked())
                return false;
        return true;
    };
    // The TCU drops out during the starter test: the run ends, boxes cleared, and it stays
    // ended when the TCU is back.
    Click(r.dlg, Tcu::IdcStart);
    ASSERT_TRUE(WaitUntil([&] { return Box(r.dlg, Tcu::IdcStarter)->isChecked(); }));
    r.rig.Sim().SetFault(ESimFault::TcuOffline, true);
    ASSERT_TRUE(WaitUntil([&] { return !r.dlg.IsRunning(); }));
    EXPECT_TRUE(noneTicked());
    EXPECT_EQ(r.dlg.SequenceState(), -2);
    r.rig.Sim().SetFault(ESimFault::TcuOffline, false);
    ASSERT_TRUE(WaitUntil([&] { return r.rig.Ecu().GetStatus().tcu_online != 0; }));
    Pump(100);
    EXPECT_FALSE(r.dlg.IsRunning());
    EXPECT_EQ(CLangControls::GetCaption(CControlId::Find(&r.dlg, Tcu::IdcStart)), QString::fromUtf8("开始批量测试"));

    // Closed while the starter test runs: the starter's stop command goes out.
    r.rig.Sim().Advance(CEngineModel::kTestMs + 100);
    r.dlg.Open();
    Click(r.dlg, Tcu::IdcStart);
    ASSERT_TRUE(WaitUntil([&] { return r.rig.Ecu().GetStatus().engine_state == 12 && r.dlg.SequenceState() >= 1; }));
    const size_t before = r.rig.Sim().Snapshot().output_commands.size();
    r.dlg.close();
    const auto commands = r.rig.Sim().Snapshot().output_commands;
    ASSERT_EQ(commands.size(), before + 1);
    EXPECT_EQ(commands.back().channel, 12);
    EXPECT_EQ(commands.back().values, std::vector<uint16_t>{0});
    EXPECT_FALSE(r.dlg.IsRunning());
    EXPECT_TRUE(noneTicked());
    Pump(50);
    EXPECT_EQ(r.rig.Sim().Snapshot().output_commands.size(), before + 1) << "nothing more is sent";
}
} // namespace
