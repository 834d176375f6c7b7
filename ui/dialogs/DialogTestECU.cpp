/*
 * Checks a connected ECU on the bench: live values against ranges, three self-tests whose three
 * columns must agree, and a timed automatic run with optional temperature calibration. Evaluate
 * fills the range fields and leaves its verdict in m_failure; RunSelfTest fills one grid and does
 * not touch that verdict. OnTick drives the run as a state machine: wait for the controller,
 * settle, wait for a start, repeat the tests, then let temperatures steady and calibrate.
 * FinalBeep then sounds the verdict. Stop ends a run from the button, close, Esc, the destructor
 * or a lost controller, so the ECU client must still be alive when it is called.
 */
#include "ui/dialogs/DialogTestECU.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStatus.h"
#include "ui/ControlId.h"
#include "ui/UiText.h"
#include "ui/LangControls.h"
#include "resources/AppLangTable.h"
#include "ui/ReferenceTemps.h"
#include "ui/controls/ColorEdit.h"

namespace {
constexpr const char* kOfflineText = "????";

// Captions of the result rows, in the order of kFields.
constexpr int kFieldLabels[CDialogTestECU::kFieldCount] = {
    kTextFieldSupply,      kTextFieldReceiver, kTextFieldChannel1, kTextFieldChannel2,   kTextFieldPressure,
    kTextFieldTemperature, kTextFieldPumpTemp, kTextFieldPumpRpm,  kTextFieldTcuVoltage, kTextFieldLogStorage,
};
// In self-test order: index t here also selects the box, the button and the cell grid, while
// RunSelfTest takes t + 1.
constexpr int kSelfTestCaptions[CDialogTestECU::kSelfTestCount] = {kTextSelfTestPump1, kTextSelfTestPump2,
                                                                   kTextSelfTestStarter};
// The chosen string itself is handed to SetParameterFromText, so an entry must be text that a
// parameter accepts, not just a label.
constexpr const char* kPumpVoltages[] = {"0.6", "0.7", "0.8", "0.9", "1.0", "1.1", "1.2", "1.5",
                                         "2.0", "2.5", "3.0", "3.5", "4.0", "4.5", "5.0"};

// Fixed ranges of the live values.
constexpr int64_t kSupplyLo = 11000, kSupplyHi = 13000;     // mV
constexpr int64_t kReceiverLo = 4950, kReceiverHi = 5050;   // mV
constexpr int64_t kInputLo = 800, kInputHi = 2400;          // us
constexpr int64_t kPressureLo = 98000, kPressureHi = 102000; // Pa
constexpr int64_t kRecordLo = 4096, kRecordHi = 32768;
// With a reference of 25 the accepted readings are 23 to 27, both ends included.
constexpr int kTemperatureSlack = 2; // degC either side of the reference
constexpr uint8_t kPumpTypeFault = 2, kPumpTypeBrushed = 0;

// Self-test agreement tolerances per quantity; the fourth is forgiven below kSmallCurrent.
constexpr int kTolerance[4] = {8, 17, 5, 5};
// Applies to quantity 3 alone: readings from 0 to 7 need no agreeing column.
constexpr int kSmallCurrent = 8;

// Parameters set from the pump test voltage at the start of a run.
constexpr int kParamPumpTestVoltage = 8, kParamPumpStartVoltage = 24;
constexpr int kSelectorPumpTestVoltage = 2;

// Output channels.
constexpr uint8_t kChannelBatchStart = 127, kChannelMainPump = 11, kChannelGenerator = 17;
// Stop compares the engine state with this before it sends the pump command, because that command
// would start a test if none were running.
constexpr int kStatePumpTest = 11; // engine state while the main pump test runs

// Sequence counts, in ticks.
constexpr int kSettleTicks = 9;     // state -1 ends once the counter exceeds this
// The counter is tested before it is decremented, so 30 gives 29 ticks of testing and one tick
// that moves on.
constexpr int kTestTicks = 30;      // state 1: self-tests and pump test repeated
constexpr int kCalibrateWaitTicks = 10;
constexpr int kCalibratedTicks = 10;
constexpr int kTemperatureStable = 1; // degC

constexpr int kCellFontHeight = 16;
constexpr int kBeepHighHz = 2000, kBeepLowHz = 1000, kBeepMs = 100, kBeepPauseMs = 100;

void RingBeep(int, int) {
    // The platform beep has neither pitch nor length.
    QApplication::beep();
}

// The value is narrowed to int to match %d, so this suits only quantities that fit in 32 bits.
QString Fmt(int64_t v) {
    return QString::asprintf("%d", static_cast<int>(v));
}

CColorEdit* MakeField(QWidget* parent, int id, int width) {
    auto* e = new CColorEdit(parent);
    CControlId::Set(e, id);
    e->setReadOnly(true);
    e->setFixedWidth(width);
    e->setAlignment(Qt::AlignCenter);
    return e;
}

// Most callers use the result without a null test, so the id must belong to a box that BuildLayout
// has already created.
QCheckBox* Box(const QWidget* dlg, int id) {
    return CControlId::Find<QCheckBox>(dlg, id);
}
} // namespace

// BuildLayout has to come first, because OnInitDialog looks the controls up by id and fills them.
// The ECU pointer may be null: the code that uses it tests it first.
CDialogTestECU::CDialogTestECU(CDeviceECU* ecu, QWidget* parent)
    : QDialog(parent), m_ecu(ecu), m_beep(RingBeep) {
    CControlId::MarkDialog(this);
    CLangControls::BindCaption(this, kTextEcuBatchTest);
    BuildLayout();
    OnInitDialog();
}

// Stop may still send a pump command, so the ECU client has to outlive the dialog unless the run
// was ended before.
CDialogTestECU::~CDialogTestECU() {
    Stop();
}

void CDialogTestECU::BuildLayout() {
    auto* outer = new QHBoxLayout(this);

    // Left: the range-checked live values.
    auto* ranges = CLangControls::Bind(new QGroupBox(this), kTextRangeCheck);
    auto* rangeGrid = new QGridLayout(ranges);
    // kFieldLabels, kRangeBoxes, kFields and m_fields are parallel: one index i ties caption, box,
    // id and field together, so a new row needs an entry at the same place in each.
    for (int i = 0; i < kFieldCount; ++i) {
        auto* box = CLangControls::Bind(new QCheckBox(ranges), kFieldLabels[i]);
        CControlId::Set(box, kRangeBoxes[i]);
        m_fields[size_t(i)] = MakeField(ranges, kFields[i], 110);
        rangeGrid->addWidget(box, i, 0);
        rangeGrid->addWidget(m_fields[size_t(i)], i, 1);
    }
    auto* reference = CLangControls::Bind(new QCheckBox(ranges), kTextRecordPumpReference);
    CControlId::Set(reference, IdcRecordPumpReference);
    rangeGrid->addWidget(reference, kFieldCount, 0, 1, 2);
    rangeGrid->setRowStretch(kFieldCount + 1, 1);
    outer->addWidget(ranges);

    // Middle: the three self-tests.
    auto* tests = new QVBoxLayout;
    for (int t = 0; t < kSelfTestCount; ++t) {
        auto* group = CLangControls::Bind(new QGroupBox(this), kSelfTestCaptions[t]);
        auto* g = new QGridLayout(group);
        g->setVerticalSpacing(2);
        auto* enable = CLangControls::Bind(new QCheckBox(group), kTextEnable);
        CControlId::Set(enable, kSelfTestBoxes[t]);
        auto* run = CLangControls::Bind(new QPushButton(group), kTextTest);
        CControlId::Set(run, kSelfTestButtons[t]);
        // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter
        // could start a test.
        run->setAutoDefault(false);
        g->addWidget(enable, 0, 0);
        g->addWidget(run, 5, 0);
        for (int p = 0; p < 3; ++p) {
            auto* head = new QLabel(QString(QChar('A' + p)), group);
            head->setAlignment(Qt::AlignCenter);
            g->addWidget(head, 0, p + 1);
        }
        // Rows are the four quantities k and columns the three positions p, headed A to C. Row 0
        // and column 0 hold the heads and the controls, hence the + 1.
        for (int k = 0; k < 4; ++k) {
            for (int p = 0; p < 3; ++p) {
                m_cells[t][k][p] = MakeField(group, kCells[t][k][p], 64);
                g->addWidget(m_cells[t][k][p], k + 1, p + 1);
            }
        }
        connect(enable, &QCheckBox::toggled, this, [this, t] { OnSelfTestBox(t); });
        // RunSelfTest counts from 1, the grids and boxes from 0.
        connect(run, &QPushButton::clicked, this, [this, t] { RunSelfTest(t + 1); });
        tests->addWidget(group);
    }
    tests->addStretch(1);
    outer->addLayout(tests);

    // Right: the sequence, calibration and generator output.
    auto* side = new QVBoxLayout;
    m_start = CLangControls::Bind(new QPushButton(this), kTextStartAutoTest);
    CControlId::Set(m_start, IdcStart);
    auto* pumpLabel = CLangControls::Bind(new QLabel(this), kTextPumpTestVoltage);
    m_pumpVoltage = new QComboBox(this);
    CControlId::Set(m_pumpVoltage, IdcPumpVoltage);
    for (const char* v : kPumpVoltages)
        m_pumpVoltage->addItem(QString::fromUtf8(v));
    auto* tempLabel = CLangControls::Bind(new QLabel(this), kTextReferenceTemp);
    m_referenceTemp = new QComboBox(this);
    CControlId::Set(m_referenceTemp, IdcReferenceTemp);
    auto* autoCal = CLangControls::Bind(new QCheckBox(this), kTextAutoCalibrate);
    CControlId::Set(autoCal, IdcAutoCalibrate);
    auto* manualCal = CLangControls::Bind(new QPushButton(this), kTextManualCalibrate);
    CControlId::Set(manualCal, IdcManualCalibrate);
    auto* genOn = CLangControls::Bind(new QPushButton(this), kTextGeneratorOn);
    CControlId::Set(genOn, IdcGeneratorOn);
    auto* genOff = CLangControls::Bind(new QPushButton(this), kTextGeneratorOff);
    CControlId::Set(genOff, IdcGeneratorOff);
    m_status = new QLineEdit(this);
    CControlId::Set(m_status, IdcStatus);
    m_status->setReadOnly(true);
    m_status->setAlignment(Qt::AlignCenter);
    for (QPushButton* b : {m_start, manualCal, genOn, genOff})
        b->setAutoDefault(false);
    for (QWidget* w : std::initializer_list<QWidget*>{m_start, pumpLabel, m_pumpVoltage, tempLabel, m_referenceTemp,
                                                      autoCal, manualCal, genOn, genOff, m_status})
        side->addWidget(w);
    side->addStretch(1);
    outer->addLayout(side);

    connect(m_start, &QPushButton::clicked, this, &CDialogTestECU::OnStartToggle);
    connect(manualCal, &QPushButton::clicked, this, &CDialogTestECU::OnManualCalibrate);
    // m_ecu is read at the click, not captured when the button is built.
    connect(genOn, &QPushButton::clicked, this, [this] {
        if (m_ecu)
            m_ecu->SendOutputCommandEx(kChannelGenerator, 1, 0, 0, 0);
    });
    connect(genOff, &QPushButton::clicked, this, [this] {
        if (m_ecu)
            m_ecu->SendOutputCommandEx(kChannelGenerator, 0, 0, 0, 0);
    });
    // Boxes 1181, 1182 and 1183 take effect at the next evaluation.
    for (int i = 0; i < kFieldCount; ++i)
        if (kRangeBoxes[i] != 1181 && kRangeBoxes[i] != 1182)
            connect(Box(this, kRangeBoxes[i]), &QCheckBox::toggled, this, &CDialogTestECU::Evaluate);
}

void CDialogTestECU::OnInitDialog() {
    for (auto& test : m_cells)
        for (auto& row : test)
            for (CColorEdit* cell : row)
                cell->SetFontHeight(kCellFontHeight);
    // Filled in table order, because ReferenceTemperature uses the combo's index to look into
    // kReferenceTemps.
    for (const SReferenceTemp& t : kReferenceTemps)
        m_referenceTemp->addItem(QString::fromUtf8(t.text), t.value);
    m_referenceTemp->setCurrentIndex(kDefaultReferenceIndex);
    for (int id : kRangeBoxes) {
        QCheckBox* box = Box(this, id);
        // Ticking a box would otherwise run Evaluate through its toggled signal; one call after
        // the loop covers them all.
        const QSignalBlocker quiet(box);
        box->setChecked(true);
    }
    // The self-test boxes start unticked and send no signal at start-up, so their buttons are
    // disabled by hand to match.
    for (int t = 0; t < kSelfTestCount; ++t)
        CControlId::Find(this, kSelfTestButtons[t])->setEnabled(false);
    m_pumpVoltage->setCurrentIndex(0);
    Evaluate();
    // Started last, since the tick handler uses the controls and settings prepared above. The
    // timer keeps running while the dialog is hidden.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CDialogTestECU::OnTick);
    m_timer->start(kTickMs);
}

// Restarts the timer and so rescales each wait that is counted in ticks. The minimum of 1 matters
// because a zero interval would fire on every pass of the event loop.
void CDialogTestECU::SetTickInterval(int ms) {
    m_timer->start(std::max(1, ms));
}

void CDialogTestECU::Open() {
    show();
    raise();
    activateWindow();
}

// Gives 0 when nothing is selected, as the index is then -1.
int CDialogTestECU::ReferenceTemperature() const {
    const int index = m_referenceTemp->currentIndex();
    return index >= 0 && index < int(std::size(kReferenceTemps)) ? kReferenceTemps[index].value : 0;
}

// Redraws the range fields and the generator buttons from the current status and sets m_failure.
// Offline, ticked fields show the offline text as an alarm, yet m_failure becomes 0, because
// nothing was measured.
void CDialogTestECU::Evaluate() {
    // The id must be one of kFields: for any other, find returns the end and the index would lie
    // past the array.
    auto field = [this](int id) { return m_fields[size_t(std::find(kFields, kFields + kFieldCount, id) - kFields)]; };
    auto boxOf = [this](int id) {
        const int i = int(std::find(kFields, kFields + kFieldCount, id) - kFields);
        return Box(this, kRangeBoxes[i])->isChecked();
    };
    auto* genOn = CControlId::Find(this, IdcGeneratorOn);
    auto* genOff = CControlId::Find(this, IdcGeneratorOff);
    if (!m_ecu || !m_ecu->IsOnline()) {
        for (int id : kFields)
            field(id)->SetTextAndAlarm(boxOf(id) ? QString::fromUtf8(kOfflineText) : QString(), boxOf(id));
        genOn->setEnabled(false);
        genOff->setEnabled(false);
        ClearAllCells();
        m_failure = 0;
        return;
    }
    const SECUStatus s = m_ecu->GetStatus();
    const int t = ReferenceTemperature();
    // The highest speed seen is kept and shown, not the present one. It starts again from 0 with a
    // new run or when the controller is lost.
    m_pumpMax = std::max(m_pumpMax, s.pump_rpm);
    // While ticked, the reference follows the maximum, so the speed always passes. Unticking
    // freezes it as the yardstick for later runs.
    if (Box(this, IdcRecordPumpReference)->isChecked())
        m_pumpReference = m_pumpMax;

    bool failed = false;
    // An unticked field is blanked and cannot fail the check. Both limits belong to the range: a
    // supply of 13000 mV passes, 13001 mV alarms.
    auto range = [&](int id, int64_t value, int64_t lo, int64_t hi) {
        if (!boxOf(id)) {
            field(id)->SetTextAndAlarm(QString(), false);
            return;
        }
        const bool out = value < lo || value > hi;
        field(id)->SetTextAndAlarm(Fmt(value), out);
        failed = failed || out;
    };
    auto text = [&](int id, const QString& caption, bool alarm) {
        field(id)->SetTextAndAlarm(caption, alarm);
    };
    // The speed may differ from the reference by a tenth: 30000 accepts 27000 to 33000. A
    // reference of 0 accepts only 0. Being 64 bits wide, it keeps the multiplication by 11 from
    // overflowing.
    const int64_t r = m_pumpReference;
    // In single precision, as the values arrive: 12.2 V reads 12200 mV, not 12199.
    range(FieldSupply, int64_t(s.engine_vol * 1000.0f), kSupplyLo, kSupplyHi);
    range(FieldReceiver, int64_t(s.radio_vol * 1000.0f), kReceiverLo, kReceiverHi);
    range(FieldInput1, s.rc_input1, kInputLo, kInputHi);
    range(FieldInput2, s.rc_input2, kInputLo, kInputHi);
    range(FieldPressure, s.pressure, kPressureLo, kPressureHi);
    range(FieldRecordSpace, s.record_space, kRecordLo, kRecordHi);
    range(FieldTemperature, s.temperature, t - kTemperatureSlack, t + kTemperatureSlack);
    range(FieldPumpSpeed, m_pumpMax, r * 9 / 10, r * 11 / 10);
    if (!boxOf(FieldPumpTemp)) {
        text(FieldPumpTemp, QString(), false);
    } else if (s.ecu_pump_type == kPumpTypeFault) {
        text(FieldPumpTemp, CUiText::Get(kTextFault), true);
        failed = true; // a faulty pump fails the check
    } else if (s.ecu_pump_type == kPumpTypeBrushed) {
        text(FieldPumpTemp, CUiText::Get(kTextBrushedMotor), false);
    } else {
        range(FieldPumpTemp, s.pump_temp, t - kTemperatureSlack, t + kTemperatureSlack);
    }
    if (!boxOf(FieldTcu))
        text(FieldTcu, QString(), false);
    else if (!s.tcu_present)
        text(FieldTcu, CUiText::Get(kTextNotSupported), false);
    else if (!s.tcu_online)
        text(FieldTcu, CUiText::Get(kTextNotConnected), true);
    else if (s.starter_present && !s.starter_ok)
        text(FieldTcu, CUiText::Get(kTextStarterFault), true);
    else
        range(FieldTcu, int64_t(s.tcu_vol) * 10, kSupplyLo, kSupplyHi);

    // The generator's output switch needs the controller's AC/DC group.
    int available = 0;
    const bool acdc = m_ecu->GetParameterText(74, nullptr, nullptr, &available) && available;
    // Each button is enabled only when it would change something; an output state other than 0 or
    // 1 leaves both disabled.
    genOn->setEnabled(acdc && s.dcdc_output_on == 0);
    genOff->setEnabled(acdc && s.dcdc_output_on == 1);
    m_failure = failed ? 1 : 0;
}

// Turns the 28-byte answer into three columns of four quantities and marks the suspicious ones. It
// uses no dialog state, so the same bytes give the same grid.
CDialogTestECU::SSelfTestGrid CDialogTestECU::EvaluateSelfTest(const uint8_t result[28]) {
    SSelfTestGrid g;
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 4; ++k) {
            // Words are two bytes, low byte first, and the first two words are skipped. Column 1,
            // quantity 2 is word 2 + 4 + 2 = 8, bytes 16 and 17; the last is word 13, bytes 26 and
            // 27.
            const int w = 2 + 4 * p + k;
            g.value[p][k] = result[2 * w] | (result[2 * w + 1] << 8);
        }
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < 4; ++k) {
            const int m = g.value[p][k];
            // Counts the other columns closer than the tolerance; one is enough. For quantity 0,
            // with tolerance 8, readings of 100, 107 and 120 let the first two vouch for each
            // other, and 120 alarms.
            int agree = 0;
            // This waives only the agreement. The ratio below still applies: a 5 beside a quantity
            // 2 of 8 alarms, since 5 > 4.
            if (k == 3 && m < kSmallCurrent) {
                agree = 1;
            } else {
                for (int q = 0; q < 3; ++q)
                    if (q != p && m - kTolerance[k] < g.value[q][k] && g.value[q][k] < m + kTolerance[k])
                        ++agree;
            }
            // Rows 1 and 2 compare quantity 0 with half of 1; rows 3 and 4 quantity 3 with half of 2.
            const bool ratio = k < 2 ? g.value[p][0] > g.value[p][1] / 2 : g.value[p][3] > g.value[p][2] / 2;
            // The half is rounded down: with quantity 1 at 201 it is 100, so quantity 0 alarms
            // from 101. A bad ratio marks both cells of its pair.
            g.alarm[p][k] = agree == 0 || ratio;
        }
    }
    return g;
}

// Runs self-test n, counted from 1, and shows its grid. False means a number out of range, no
// client or a failed test.
bool CDialogTestECU::RunSelfTest(int n) {
    if (n < 1 || n > kSelfTestCount)
        return false;
    uint8_t result[28] = {};
    if (!m_ecu || !m_ecu->RunSelfTest(static_cast<uint8_t>(n), result)) {
        // Figures from an earlier test must not stay on show as if they belonged to this one.
        ClearCells(n - 1);
        return false;
    }
    const SSelfTestGrid g = EvaluateSelfTest(result);
    // The cells are indexed quantity first, the grid column first, hence the swapped k and p.
    for (int k = 0; k < 4; ++k)
        for (int p = 0; p < 3; ++p)
            m_cells[n - 1][k][p]->SetTextAndAlarm(Fmt(g.value[p][k]), g.alarm[p][k]);
    return true;
}

void CDialogTestECU::ClearCells(int index) {
    for (auto& row : m_cells[index])
        for (CColorEdit* cell : row)
            cell->SetTextAndAlarm(QString(), false);
}

void CDialogTestECU::ClearAllCells() {
    for (int t = 0; t < kSelfTestCount; ++t)
        ClearCells(t);
}

// The automatic run reads this same box on each test tick, so changing it during a run adds or
// drops the test from the next tick.
void CDialogTestECU::OnSelfTestBox(int index) {
    const bool on = Box(this, kSelfTestBoxes[index])->isChecked();
    CControlId::Find(this, kSelfTestButtons[index])->setEnabled(on);
    if (!on)
        ClearCells(index);
}

void CDialogTestECU::OnManualCalibrate() {
    // Without the calibration start the main window's button sends first.
    if (m_ecu)
        m_ecu->CalibrateTemperature(ReferenceTemperature());
}

void CDialogTestECU::ShowStartCaption() {
    CLangControls::BindCaption(m_start, m_running ? kTextStopTest : kTextStartAutoTest);
}

// A finished run keeps m_running set, so the next click takes the stop branch and one more starts
// afresh. A start goes back to kStateIdle, so the wait for the controller and the settling are
// repeated.
void CDialogTestECU::OnStartToggle() {
    if (m_running) {
        Stop();
        return;
    }
    m_running = 1;
    m_state = kStateIdle;
    ShowStartCaption();
}

// Does nothing when no run is active, so the several ways of closing may each call it.
void CDialogTestECU::Stop() {
    if (!m_running)
        return;
    // Must be read before the state is reset below. Only from state 1 on has this run sent pump
    // commands; a pump test found earlier belongs to someone else and is left alone.
    const bool pumpTestOurs = m_state >= 1;
    m_running = 0;
    m_state = kStateIdle;
    ShowStartCaption();
    // The plain pump command ends a running pump test (and would start one otherwise).
    if (pumpTestOurs && m_ecu && m_ecu->IsReady() && m_ecu->GetStatus().engine_state == kStatePumpTest)
        m_ecu->SendOutputCommand(kChannelMainPump, 0);
}

void CDialogTestECU::closeEvent(QCloseEvent* event) {
    Stop();
    QDialog::closeEvent(event);
}

// Esc arrives here without a close event, so the run has to be ended here too.
void CDialogTestECU::reject() {
    Stop();
    QDialog::reject();
}

// One beep for a pass, two for a failure. As RingBeep ignores pitch and length, the count is what
// tells them apart by default.
void CDialogTestECU::FinalBeep() {
    if (!m_beep)
        return;
    if (m_failure) {
        m_beep(kBeepHighHz, kBeepMs);
        // The second beep starts 200 ms after the first. Tying the timer to this dialog cancels it
        // if the dialog is destroyed meanwhile, and m_beep is tested again because it may have
        // changed by then.
        QTimer::singleShot(kBeepMs + kBeepPauseMs, this, [this] {
            if (m_beep)
                m_beep(kBeepLowHz, kBeepMs);
        });
        return;
    }
    m_beep(kBeepLowHz, kBeepMs);
}

// Advances the run by at most one state per tick.
void CDialogTestECU::OnTick() {
    if (!m_ecu)
        return;
    if (m_state >= -1 && !m_ecu->IsReady()) {
        // The controller went away: a run in progress ends here and does not start again by
        // itself when it comes back.
        Stop();
        // Stop returns early when no run is active, so the state is reset here for that case as
        // well.
        m_state = kStateIdle;
        m_pumpMax = 0;
        m_status->clear();
        ClearAllCells();
        return;
    }
    // Read afresh on each tick, so a reference chosen during the run still counts when state 2
    // calibrates.
    const int t = ReferenceTemperature();
    switch (m_state) {
    case -2:
        if (m_ecu->IsReady()) {
            m_state = -1;
            m_counter = 0;
        }
        break;
    case -1:
        // The tenth tick in this state is the first to exceed 9 and moves on.
        if (++m_counter > kSettleTicks)
            m_state = 0;
        break;
    // The machine rests here until a run is started and the engine state is 0. The temperatures
    // stored now are the first baseline for state 2, and clearing the maximum keeps the speed of
    // an earlier run out of this one.
    case 0: {
        const SECUStatus s = m_ecu->GetStatus();
        if (!m_running || s.engine_state != 0)
            break;
        m_state = 1;
        m_counter = kTestTicks;
        m_pumpMax = 0;
        m_rememberedTemp = s.temperature;
        m_rememberedPumpTemp = s.pump_temp;
        const std::string voltage = m_pumpVoltage->currentText().toStdString();
        m_ecu->SendOutputCommand(kChannelBatchStart, 0);
        m_ecu->SendOutputCommand(kChannelBatchStart, 0);
        m_ecu->SetParameterFromText(kParamPumpTestVoltage, voltage, kSelectorPumpTestVoltage);
        m_ecu->SetParameterFromText(kParamPumpStartVoltage, voltage, 0);
        // Comes after both parameters are set, so that each commit covers the pair.
        for (int i = 0; i < 3; ++i)
            m_ecu->CommitParameters();
        break;
    }
    case 1: {
        // The old value decides: 30 down to 2 repeat the ticked tests and the pump command, and 1
        // ends the state. A failed self-test clears its own cells but does not end the run.
        const int old = m_counter--;
        if (old != 1) {
            for (int i = 0; i < kSelfTestCount; ++i)
                if (Box(this, kSelfTestBoxes[i])->isChecked())
                    RunSelfTest(i + 1);
            m_ecu->SendOutputCommand(kChannelMainPump, 0);
        } else {
            m_state = Box(this, IdcAutoCalibrate)->isChecked() ? 2 : kStateDone;
            m_counter = kTestTicks;
        }
        break;
    }
    // Waits for steady temperatures before calibrating, and only counts while the engine state is
    // 0.
    case 2: {
        const SECUStatus s = m_ecu->GetStatus();
        if (s.engine_state != 0) {
            // Any other engine state restores at least ten ticks of waiting: a count of 4 goes
            // back to 10, while a count of 30 stays.
            m_counter = std::max(m_counter, kCalibrateWaitTicks);
            break;
        }
        // Lets the tick through that brings the count to 0: from 30, that is the thirtieth.
        if (m_counter > 0 && --m_counter > 0)
            break;
        // Both sensors must be within one degree of the stored pair. Going from 25 to 27 fails, so
        // 27 is stored and compared ten ticks later, when 26 would pass. The first comparison is
        // with the values from the start of the run.
        if (std::abs(s.temperature - m_rememberedTemp) <= kTemperatureStable &&
            std::abs(s.pump_temp - m_rememberedPumpTemp) <= kTemperatureStable) {
            m_state = 3;
            m_counter = 0;
            m_ecu->CalibrateTemperature(t);
        } else {
            m_counter = kCalibrateWaitTicks;
            m_rememberedTemp = s.temperature;
            m_rememberedPumpTemp = s.pump_temp;
        }
        break;
    }
    case 3:
        // The message and the beep come on the tenth tick after the calibration command, and
        // m_failure is read only then.
        if (++m_counter >= kCalibratedTicks) {
            m_state = kStateDone;
            m_status->setText(CUiText::Get(kTextCalibrated));
            FinalBeep();
        }
        break;
    default:
        break; // 4: finished
    }
}
