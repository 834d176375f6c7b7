/*
 * Runs bench tests of single outputs from typed values and shows the measurements that come back.
 * A start button goes through OnStart to SendStart, which limits the inputs, writes them back into
 * the edits and sends the command. The page locks itself only later, in OnTimer, when the
 * controller's status reports a state above 1. There m_startedHere separates this page's own test
 * from an engine run or a test begun elsewhere, and so chooses between the test display and the
 * busy notice. The pump calibration values take a separate path through OnPumpEdit, which unlocks
 * them on one press and saves them on the next.
 */
#include "ui/pages/DialogEpst.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStateText.h"
#include "ecu/ECUStatus.h"
#include "resources/AppLangTable.h"
#include "ui/ControlId.h"
#include "ui/LangControls.h"
#include "ui/UiText.h"
#include "ui/SnapshotGuard.h"
#include "ui/controls/Palette.h"

namespace {
// Output channels of the bench tests.
constexpr uint8_t kChannelGlow = 8;
constexpr uint8_t kChannelValve = 9;
constexpr uint8_t kChannelPump = 11;
constexpr uint8_t kChannelStarter = 12;
constexpr uint8_t kChannelOxygen = 18;

// Parameters behind the page: the pump test's voltage limit and the calibration values.
constexpr int kParamPumpTestMax = 60;
constexpr int kParamPumpBase = 63;
constexpr int kParamPumpOffset = 64;
constexpr int kParamPumpScale = 65;

// Decimal inputs: a small bias before truncation so that typed values such as 0.29 scale to 29.
constexpr double kInputBias = 0.00001;
constexpr double kFineStepBottom = 0.2; // below this the down arrow sets 0

// Pump calibration flags: a bit set switches that calibration on (its "off" box unchecked).
constexpr int kCalPowerBit = 1 << 0;
constexpr int kCalSupplyBit = 1 << 3;
constexpr int kCalPressureBit = 1 << 4;


// The six start buttons in test-kind order, with their resource texts.
struct SStartButton {
    int id;
    int textId;
};
// The index of a row is the kind that OnStart receives and SetTestState compares, so a row moved
// here would start and stop the wrong test.
constexpr SStartButton kStartButtons[CDialogEpst::KindCount] = {
    {CDialogEpst::IdcPumpStart, kTextStart},     {CDialogEpst::IdcGlowStart, kTextStart},
    {CDialogEpst::IdcStarterStart, kTextStart},  {CDialogEpst::IdcTickStart, kTextTickTest},
    {CDialogEpst::IdcOpenStart, kTextOpenTest}, {CDialogEpst::IdcOxygenStart, kTextStart},
};

// Inputs that are locked while a test runs (1005 follows its own rule).
constexpr int kLockedInputs[] = {1007, 1006, 1008, 1009, 1010, 1011, 1012, 1013,
                                 1014, 1015, 1183, 1004, 1016, 1071, 1072, 1073};

// Start values of the edits.
struct SStartValue {
    int id;
    const char* text;
};
constexpr SStartValue kStartValues[] = {
    {1005, "0.00"}, {1007, "0.0000"}, {1006, "0"},    {1008, "0.00"},  {1009, "0"}, {1017, "0"},
    {1010, "0.0"},  {1011, "0.0"},    {1012, "0.00"}, {1013, "0"},     {1014, "0"}, {1015, "0"},
    {1183, "10"},   {1004, "5"},      {1016, "5"},    {1018, "0.000"},
};


int Scaled(double value, double scale) {
    const double v = (value + kInputBias) * scale;
    // Beyond int range (or not a number) the limits below decide; keep the conversion defined.
    if (!std::isfinite(v))
        return 0;
    // 2.0e9 fits an int, so the cast is defined; the callers narrow further. 50 V typed for the
    // pump gives 50000 here and is then held at 32000.
    return int(std::clamp(v, -2.0e9, 2.0e9));
}

// A whole number as typed: leading digits only, like the controller's other integer fields.
// Negative and unreadable input counts as 0, so it never becomes a huge 16-bit duration.
int WholeNumber(const QString& text) {
    const double v = text.trimmed().toDouble();
    if (!std::isfinite(v) || v <= 0)
        return 0;
    // 65535 is the most a uint16_t duration can carry. 70000 is cut to it here, where the later
    // cast would wrap it to 4464.
    return int(std::min(v, 65535.0));
}

// Keeps the sign and leaves the useful range to the caller: the valve frequency is clamped to
// 0..10 afterwards, so a typed -3 ends as 0.
int SignedWhole(const QString& text) {
    const double v = text.trimmed().toDouble();
    if (!std::isfinite(v))
        return 0;
    return int(std::clamp(v, -65535.0, 65535.0));
}

// Qt reads "inf" and "nan" as numbers and returns infinity on overflow. These become 0, so the
// comparisons and steps done with the result work on finite values.
double Number(const QString& text) {
    const double v = text.trimmed().toDouble();
    return std::isfinite(v) ? v : 0.0;
}

// asprintf writes a point as decimal sign whatever the locale, so a text put into an edit can be
// read back by Number.
QString Fmt(const char* format, double v) {
    return QString::asprintf(format, v);
}
} // namespace

CDialogEpst::CDialogEpst(QWidget* parent) : CDialogPage(kDialogId, parent) {
    CControlId::MarkDialog(this);
    setAutoFillBackground(true);
    // Must come first: the calls below find their controls by id, and the lookups of buttons are
    // used without a null check.
    BuildLayout();
    for (const SStartValue& v : kStartValues)
        SetText(v.id, QString::fromUtf8(v.text));
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, this, &CDialogEpst::OnTimer);
    // Runs even before the page is shown. If the page is still hidden and idle at the first tick,
    // StopTimerWhenIdle ends the timer and showEvent starts it again.
    m_timer->start();
    ShowPumpParameters();
}

// The helper lambdas set the control id at creation, because the other methods reach the edits,
// boxes and buttons by id and not through members. A control without its id would not be found by
// them.
void CDialogEpst::BuildLayout() {
    auto* grid = new QGridLayout(this);
    // Created without a parent; the layout it is added to hands it to the group box, which then
    // owns it.
    auto label = [](int textId) { return CLangControls::Bind(new QLabel, textId); };
    auto edit = [this](int id, bool readOnly = false) {
        auto* e = new QLineEdit(this);
        CControlId::Set(e, id);
        e->setReadOnly(readOnly);
        return e;
    };
    auto button = [this](int id, int textId) {
        auto* b = CLangControls::Bind(new QPushButton(this), textId);
        CControlId::Set(b, id);
        // In a QDialog, Enter clicks an auto-default button. Switched off, so that Enter in an
        // edit cannot start a test that way.
        b->setAutoDefault(false);
        return b;
    };
    auto check = [this](int id, int textId) {
        auto* c = CLangControls::Bind(new QCheckBox(this), textId);
        CControlId::Set(c, id);
        return c;
    };
    // An up-down pair carrying one control id; the up arrow steps up.
    auto upDown = [this](int id) {
        auto* box = new QWidget(this);
        CControlId::Set(box, id);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (bool up : {true, false}) {
            auto* arrow = new QToolButton(box);
            arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
            arrow->setFixedSize(18, 11);
            // id and up are captured by value, since both are gone by the time of a click. The id
            // tells OnPumpStep which step size to use.
            connect(arrow, &QToolButton::clicked, this, [this, id, up] { OnPumpStep(id, up); });
            column->addWidget(arrow);
        }
        return box;
    };

    // Measurements.
    auto* measure = CLangControls::Bind(new QGroupBox(this), kTextMeasure);
    auto* mg = new QGridLayout(measure);
    const struct {
        int id;
        int text;
    } readouts[] = {{IdcCurrent, kTextPresentCurrent},  {IdcRpm, kTextPresentRpm},        {IdcMaxCurrent, kTextPeakCurrent},
                    {IdcMeanRpm, kTextMean5s},   {IdcMeanCurrent, kTextMean5s}, {IdcFuelPress, kTextFuelPressure},
                    {IdcRemaining, kTextTimeLeft}};
    // Two columns: the current and its statistics, then the speed's and the fuel pressure.
    int row = 0;
    for (const auto& r : readouts) {
        // row counts entries here, two to a grid row: entry 3, the mean speed, gets grid row 1
        // with its label in column 2 and its edit in column 3.
        mg->addWidget(label(r.text), row / 2, (row % 2) * 2);
        mg->addWidget(edit(r.id, true), row / 2, (row % 2) * 2 + 1);
        ++row;
    }

    // Main fuel pump.
    auto* pump = CLangControls::Bind(new QGroupBox(this), kTextPump);
    auto* pg = new QGridLayout(pump);
    pg->addWidget(label(kTextOutputVoltage), 0, 0);
    auto* voltageRow = new QHBoxLayout;
    QLineEdit* voltage = edit(IdcPumpVoltage);
    // This edit stays enabled during a pump test, and the filter lets Enter in it send a changed
    // voltage to the running test.
    voltage->installEventFilter(this);
    voltageRow->addWidget(voltage);
    voltageRow->addWidget(upDown(IdcPumpCoarse));
    voltageRow->addWidget(upDown(IdcPumpFine));
    pg->addLayout(voltageRow, 0, 1);
    pg->addWidget(label(kTextLoopPressure), 1, 0);
    pg->addWidget(edit(IdcPumpPressure), 1, 1);
    pg->addWidget(label(kTextTestTime), 2, 0);
    pg->addWidget(edit(IdcPumpTime), 2, 1);
    pg->addWidget(check(IdcCalOffPower, kTextCalOffPower), 3, 0, 1, 2);
    pg->addWidget(check(IdcCalOffSupply, kTextCalOffSupply), 4, 0, 1, 2);
    pg->addWidget(check(IdcCalOffPressure, kTextCalOffPressure), 5, 0, 1, 2);
    pg->addWidget(button(IdcPumpStart, kTextStart), 6, 1);

    // Glow plug and starter: voltage, duration, start.
    auto voltageTest = [&](int title, int voltageId, int timeId, int startId) {
        auto* box = CLangControls::Bind(new QGroupBox(this), title);
        auto* g = new QGridLayout(box);
        g->addWidget(label(kTextOutputVoltage), 0, 0);
        g->addWidget(edit(voltageId), 0, 1);
        g->addWidget(label(kTextTestTime), 1, 0);
        g->addWidget(edit(timeId), 1, 1);
        g->addWidget(button(startId, kTextStart), 2, 1);
        return box;
    };
    QGroupBox* glow = voltageTest(kTextGlowPlug, IdcGlowVoltage, IdcGlowTime, IdcGlowStart);
    QGroupBox* starter = voltageTest(kTextStarter, IdcStarterVoltage, IdcStarterTime, IdcStarterStart);

    // Solenoid valves.
    auto* valve = CLangControls::Bind(new QGroupBox(this), kTextValves);
    auto* vg = new QGridLayout(valve);
    auto* mainLine = CLangControls::Bind(new QRadioButton(valve), kTextMainFuel);
    auto* ignition = CLangControls::Bind(new QRadioButton(valve), kTextIgnition);
    CControlId::Set(mainLine, IdcValveMain);
    CControlId::Set(ignition, IdcValveIgnition);
    // Radio buttons under one parent exclude each other, so with this default one of them stays
    // chosen and ValveBits gives 1 or 2, not 0.
    mainLine->setChecked(true);
    vg->addWidget(mainLine, 0, 0);
    vg->addWidget(ignition, 0, 1);
    vg->addWidget(label(kTextSwitchRate), 1, 0);
    vg->addWidget(edit(IdcValveFrequency), 1, 1);
    vg->addWidget(label(kTextTestTime), 2, 0);
    vg->addWidget(edit(IdcValveTime), 2, 1);
    vg->addWidget(button(IdcTickStart, kTextTickTest), 3, 0);
    vg->addWidget(button(IdcOpenStart, kTextOpenTest), 3, 1);

    // Oxygen valve.
    auto* oxygen = CLangControls::Bind(new QGroupBox(this), kTextOxygenValve);
    auto* og = new QGridLayout(oxygen);
    og->addWidget(label(kTextTestTime), 0, 0);
    og->addWidget(edit(IdcOxygenTime), 0, 1);
    og->addWidget(button(IdcOxygenStart, kTextStart), 1, 1);

    // Pump calibration values.
    auto* cal = CLangControls::Bind(new QGroupBox(this), kTextPumpCalibration);
    auto* cg = new QGridLayout(cal);
    const struct {
        int id;
        int text;
    } calEdits[] = {{IdcPumpBase, kTextBaseVoltage}, {IdcPumpOffset, kTextOffset}, {IdcPumpScale, kTextScale}};
    row = 0;
    for (const auto& c : calEdits) {
        cg->addWidget(label(c.text), row, 0);
        QLineEdit* e = edit(c.id);
        // Locked until OnPumpEdit switches to editing.
        e->setEnabled(false);
        cg->addWidget(e, row++, 1);
    }
    cg->addWidget(button(IdcPumpEdit, kTextEdit), row, 1);

    // The note: multi-line, read-only.
    auto* note = new QPlainTextEdit(this);
    CControlId::Set(note, IdcNote);
    note->setReadOnly(true);
    CLangControls::BindCaption(note, kTextBenchNote);
    note->setMaximumHeight(note->fontMetrics().lineSpacing() * 4);

    // Row 0 is the busy notice (below), shown only while it says something.
    grid->addWidget(pump, 1, 0, 2, 1);
    grid->addWidget(glow, 1, 1);
    grid->addWidget(starter, 1, 2);
    grid->addWidget(valve, 2, 1);
    grid->addWidget(oxygen, 2, 2);
    grid->addWidget(measure, 3, 0, 1, 2);
    grid->addWidget(cal, 3, 2);
    grid->addWidget(note, 4, 0, 1, 3);
    // Why no test can be started while the engine is busy with something this page did not start.
    m_busy = new QLabel(this);
    CControlId::Set(m_busy, IdcBusyNotice);
    QFont bold = m_busy->font();
    bold.setBold(true);
    m_busy->setFont(bold);
    ColourBusyNotice();
    m_busy->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_busy->hide();
    grid->addWidget(m_busy, 0, 0, 1, 3);

    for (int k = 0; k < KindCount; ++k)
        connect(Button(kStartButtons[k].id), &QPushButton::clicked, this, [this, k] { OnStart(k); });
    connect(Button(IdcPumpEdit), &QPushButton::clicked, this, &CDialogEpst::OnPumpEdit);
}

// SetText checks the result for null, but SendStart and SetTestState use it directly, so an id
// they pass must have been created in BuildLayout.
QLineEdit* CDialogEpst::Edit(int id) const {
    return CControlId::Find<QLineEdit>(this, id);
}

QPushButton* CDialogEpst::Button(int id) const {
    return CControlId::Find<QPushButton>(this, id);
}

void CDialogEpst::SetText(int id, const QString& text) {
    if (QLineEdit* e = Edit(id))
        e->setText(text);
}

void CDialogEpst::ShowPumpParameters() {
    if (!m_ecu)
        return;
    // The base voltage stands for all three calibration values: when the controller does not offer
    // it, the edit button is disabled.
    int available = 0;
    m_ecu->GetParameterText(kParamPumpBase, nullptr, nullptr, &available);
    Button(IdcPumpEdit)->setEnabled(available != 0);
    // Values being typed are not overwritten by a parameter read that arrives meanwhile.
    if (m_editingPump)
        return;
    const SECUParams params = m_ecu->GetParams();
    SetText(IdcPumpBase, Fmt("%.02f", params.value[kParamPumpBase]));
    SetText(IdcPumpOffset, Fmt("%.02f", params.value[kParamPumpOffset]));
    SetText(IdcPumpScale, Fmt("%.03f", params.value[kParamPumpScale]));
}

// Limits the up arrow only; a typed voltage is held between 0.1 and 32 V in SendStart instead.
// Without a controller the limit is 0, so the arrow cannot raise a voltage of 0 or more.
double CDialogEpst::PumpVoltageLimit() const {
    return m_ecu ? m_ecu->GetParams().value[kParamPumpTestMax] : 0.0;
}

int CDialogEpst::ValveBits() const {
    int bits = 0;
    if (CControlId::Find<QRadioButton>(this, IdcValveMain)->isChecked())
        bits |= 1;
    if (CControlId::Find<QRadioButton>(this, IdcValveIgnition)->isChecked())
        bits |= 2;
    return bits;
}

// One button both starts and stops a test, depending on m_testActive. While a test is shown only
// its own button is enabled, so the kind that arrives for a stop is the running one.
void CDialogEpst::OnStart(int kind) {
    if (kind < 0 || kind >= KindCount)
        return;
    if (kind == KindOxygen) {
        // No stop step: every press starts the valve again for the typed duration.
        if (m_ecu && m_ecu->IsReady() && SendStart(kind))
            m_startedHere = true;
        return;
    }
    if (m_testActive) {
        m_remaining = 0;
        // m_testActive stays set. OnTimer leaves the test display when the controller stops
        // reporting the test, so after a stop that did not get through the button still offers to
        // stop.
        SendStop(kind);
        return;
    }
    if (!m_ecu || !m_ecu->IsReady())
        return;
    // The status may not show the test for some ticks yet. The countdown set by SendStart keeps
    // OnTimer from clearing this flag meanwhile; otherwise the page would take its own test for
    // one begun elsewhere.
    if (SendStart(kind))
        m_startedHere = true;
}

// Needs m_ecu, which OnStart checks before. A zero duration or missing voltage returns false
// before m_kind, m_remaining or an edit is touched. Accepted values are written back after
// limiting, so the edits show what goes out. The arrows and Enter call this again for a running
// pump test.
bool CDialogEpst::SendStart(int kind) {
    auto text = [this](int id) { return Edit(id)->text(); };
    auto check = [this](int id) { return CControlId::Find<QCheckBox>(this, id)->isChecked(); };
    switch (kind) {
    case KindPump: {
        const int duration = WholeNumber(text(IdcPumpTime));
        const double volts = Number(text(IdcPumpVoltage));
        const double pressure = Number(text(IdcPumpPressure));
        if (duration == 0 || (volts == 0 && pressure == 0))
            return false;
        // Thousandths of a volt: 2.5 becomes 2500. The lower limit also applies when only a loop
        // pressure was typed: 0 V goes out as 100 and shows as 0.10.
        const int mv = std::clamp(Scaled(volts, 1000), 100, 32000);
        // 0.35 becomes 3500. Input above 1 is held at 10000, and the edit then shows 1.000.
        const int press = std::clamp(Scaled(pressure, 10000), 0, 10000);
        // The boxes say "off" while the bits say "on", hence the negations: with all three
        // unchecked the flags are 1 + 8 + 16 = 25.
        int flags = 0;
        if (!check(IdcCalOffPower))
            flags |= kCalPowerBit;
        if (!check(IdcCalOffSupply))
            flags |= kCalSupplyBit;
        if (!check(IdcCalOffPressure))
            flags |= kCalPressureBit;
        m_remaining = duration;
        m_kind = kind;
        SetText(IdcPumpVoltage, Fmt("%.2f", mv / 1000.0));
        SetText(IdcPumpPressure, Fmt("%.3f", press / 10000.0));
        SetText(IdcPumpTime, QString::number(duration));
        // The pump's command carries the voltage first and the duration second; the other channels
        // take the duration first.
        return m_ecu->SendOutputCommandEx(kChannelPump, uint16_t(mv), uint16_t(duration), uint16_t(flags),
                                          uint16_t(press));
    }
    case KindGlow:
    case KindStarter: {
        const bool glow = kind == KindGlow;
        const int voltageId = glow ? IdcGlowVoltage : IdcStarterVoltage;
        const int timeId = glow ? IdcGlowTime : IdcStarterTime;
        const int duration = WholeNumber(text(timeId));
        const double volts = Number(text(voltageId));
        if (duration == 0 || volts == 0)
            return false;
        // Hundredths of a volt, not thousandths as for the pump: 7.4 becomes 740. The lower limit
        // is 1 V for the glow plug and 0.1 V for the starter; both end at 32 V.
        const int cv = std::clamp(Scaled(volts, 100), glow ? 100 : 10, 3200);
        m_remaining = duration;
        m_kind = kind;
        SetText(voltageId, Fmt("%.2f", cv / 100.0));
        SetText(timeId, QString::number(duration));
        return m_ecu->SendOutputCommandEx(glow ? kChannelGlow : kChannelStarter, uint16_t(duration),
                                          uint16_t(cv), 0, 0);
    }
    case KindTick:
    case KindOpen: {
        const int duration = WholeNumber(text(IdcValveTime));
        if (duration == 0)
            return false;
        // Stays 0 for the open test, which shares channel and duration field with the tick test. A
        // tick test typed with frequency 0 therefore sends the same command as an open test.
        int frequency = 0;
        if (kind == KindTick) {
            frequency = std::clamp(SignedWhole(text(IdcValveFrequency)), 0, 10);
            SetText(IdcValveFrequency, QString::number(frequency));
        }
        m_remaining = duration;
        m_kind = kind;
        SetText(IdcValveTime, QString::number(duration));
        return m_ecu->SendOutputCommandEx(kChannelValve, uint16_t(duration), uint16_t(frequency),
                                          uint16_t(ValveBits()), 0);
    }
    case KindOxygen: {
        const int duration = WholeNumber(text(IdcOxygenTime));
        if (duration == 0)
            return false;
        m_remaining = duration;
        m_kind = kind;
        SetText(IdcOxygenTime, QString::number(duration));
        return m_ecu->SendOutputCommand(kChannelOxygen, uint16_t(duration));
    }
    default:
        return false;
    }
}

void CDialogEpst::SendStop(int kind) {
    // Indexed by test kind. Both valve tests stop through the one valve channel; the last entry is
    // a filler, since the check below lets no oxygen stop through.
    static constexpr uint8_t kStopChannel[KindCount] = {kChannelPump,  kChannelGlow,  kChannelStarter,
                                                        kChannelValve, kChannelValve, 0};
    // A controller that went away gets the stop on the chance that it still hears it; one that
    // is in its firmware loader does not: the loader's registers mean something else.
    if (!m_ecu || (m_ecu->IsOnline() && !m_ecu->IsReady()))
        return;
    if (kind >= 0 && kind < KindOxygen)
        m_ecu->SendOutputCommand(kStopChannel[kind], 0);
}

void CDialogEpst::OnTimer() {
    // A local countdown for display and bookkeeping: reaching 0 sends no stop. A start does not
    // reset m_ticks, so the first step down can come after less than a second.
    if (++m_ticks >= kTicksPerSecond) {
        m_ticks = 0;
        if (m_remaining > 0)
            --m_remaining;
        SetText(IdcRemaining, QString::number(m_remaining));
    }
    const SECUStatus s = m_ecu ? m_ecu->GetStatus() : SECUStatus{};
    // States up to 1 count as idle. On a hidden page this is false as well, so the test display is
    // left, but m_startedHere survives and the display comes back when the page is shown during
    // the test.
    const bool busy = m_ecu && s.engine_state > 1 && isVisible();
    if (busy && !m_startedHere) {
        // The engine runs, or a test runs that this page did not start: no test of this page is
        // in progress, and none can be started.
        if (m_testActive)
            LeaveTestState();
        ShowBusy(CECUStateText::IsBenchTest(s.engine_state) ? kTextBenchTestElsewhere : kTextBenchEngineRunning);
    } else if (busy) {
        ShowBusy(0);
        // Called at every tick of an own test; it returns at once unless something changed, so the
        // histories are cleared on entry and not each time.
        SetTestState(true, m_kind);
        // The newest sample goes to the front, which is what the present-value edits show; the
        // oldest falls off the back once there are more than kHistory.
        m_speedHistory.push_front(int(s.engine_rpm));
        if (int(m_speedHistory.size()) > kHistory)
            m_speedHistory.pop_back();
        // Divides by the samples held, at least the one just added, so the mean is meaningful from
        // the first tick and never divides by 0. The speed's mean is cut to a whole number: 1000
        // and 1001 give 1000.
        const long long rpmSum = std::accumulate(m_speedHistory.begin(), m_speedHistory.end(), 0LL);
        SetText(IdcMeanRpm, QString::number(rpmSum / (long long)m_speedHistory.size()));
        SetText(IdcRpm, QString::number(m_speedHistory.front()));
        // The peak since the test display was entered, not just within the history; SetTestState
        // sets it back to 0.
        m_maxCurrent = std::max(m_maxCurrent, double(s.current));
        m_currentHistory.push_front(s.current);
        if (int(m_currentHistory.size()) > kHistory)
            m_currentHistory.pop_back();
        const double currentSum = std::accumulate(m_currentHistory.begin(), m_currentHistory.end(), 0.0);
        SetText(IdcMeanCurrent, Fmt("%0.02f", currentSum / double(m_currentHistory.size())));
        SetText(IdcMaxCurrent, Fmt("%0.02f", m_maxCurrent));
        SetText(IdcCurrent, Fmt("%0.02f", m_currentHistory.front()));
        SetText(IdcFuelPress, Fmt("%0.03f", s.fuel_press));
    } else {
        if (m_testActive)
            LeaveTestState();
        ShowBusy(0);
    }
    // A start of this page counts until the controller, still answering, reports no test and the
    // clock has run out; across a lost link the test may go on, and stays this page's to stop.
    if (m_ecu && m_ecu->IsReady() && s.engine_state <= 1 && !m_testActive && m_remaining == 0)
        m_startedHere = false;
    // Comes last because it reads m_startedHere, which the lines above may just have cleared.
    StopTimerWhenIdle();
}

// A hidden page keeps ticking while its test may still run, because OnTimer counts m_remaining
// down and clears m_startedHere.
void CDialogEpst::StopTimerWhenIdle() {
    if (!isVisible() && !m_testActive && !m_startedHere && m_remaining == 0)
        m_timer->stop();
}

void CDialogEpst::showEvent(QShowEvent* event) {
    CDialogPage::showEvent(event);
    // Starting a running timer would begin its interval anew, so it is left alone.
    if (!m_timer->isActive())
        m_timer->start();
}

void CDialogEpst::hideEvent(QHideEvent* event) {
    CDialogPage::hideEvent(event);
    // A page hidden by the program already counts as not visible when this event arrives, so an
    // idle page stops its timer here without waiting for a tick.
    StopTimerWhenIdle();
}

void CDialogEpst::ShowBusy(int textId) {
    const QString text = textId ? CUiText::Get(textId) : QString();
    // OnTimer calls this at every tick; setting the text only on a change spares the label
    // needless updates.
    if (m_busy->text() != text)
        m_busy->setText(text);
    m_busy->setVisible(textId != 0);
    // Looks the buttons up once and keeps them, as this runs at every tick. QPointer turns null if
    // a button is destroyed, hence the check in the loop.
    if (m_startButtons.empty())
        for (const SStartButton& b : kStartButtons)
            m_startButtons.emplace_back(Button(b.id));
    // During a test SetTestState decides which buttons are enabled. OnTimer therefore calls
    // LeaveTestState before showing a notice; with m_testActive still set the buttons would not be
    // disabled here.
    if (!m_testActive)
        for (const QPointer<QPushButton>& b : m_startButtons)
            if (b)
                b->setEnabled(textId == 0);
}

QString CDialogEpst::BusyText() const {
    // isVisibleTo asks whether the notice would show if the page did, so the answer does not
    // depend on the page itself being on screen.
    return m_busy->isVisibleTo(this) ? m_busy->text() : QString();
}

// Releases inputs and buttons but keeps m_kind, m_remaining and m_startedHere, from which OnTimer
// can enter the test display again.
void CDialogEpst::LeaveTestState() {
    m_testActive = false;
    Edit(IdcPumpVoltage)->setEnabled(true);
    for (int id : kLockedInputs)
        if (QWidget* w = CControlId::Find(this, id))
            w->setEnabled(true);
    for (const SStartButton& b : kStartButtons)
        Button(b.id)->setEnabled(true);
    RestoreButtonTexts();
}

void CDialogEpst::RestoreButtonTexts() {
    for (const SStartButton& b : kStartButtons)
        CLangControls::BindCaption(Button(b.id), b.textId);
}

void CDialogEpst::SetTestState(bool active, int kind) {
    // Protects the running statistics: going on with the same test must not clear the histories
    // and the peak below.
    if (active == m_testActive && kind == m_kind)
        return;
    m_testActive = active;
    m_kind = kind;
    if (active) {
        m_maxCurrent = 0;
        m_currentHistory.clear();
        m_speedHistory.clear();
        for (int id : {IdcMeanRpm, IdcRpm, IdcMeanCurrent, IdcMaxCurrent, IdcCurrent})
            SetText(id, QStringLiteral("0"));
        SetText(IdcFuelPress, QStringLiteral("0.000"));
    }
    // The one input left open during a test, and only for the pump, whose voltage can be changed
    // while it runs.
    Edit(IdcPumpVoltage)->setEnabled(!active || kind == KindPump);
    for (int id : kLockedInputs)
        if (QWidget* w = CControlId::Find(this, id))
            w->setEnabled(!active);
    // With the glow plug test running, its button becomes the stop button and the other five are
    // disabled; when inactive, all six get their own captions back.
    for (int k = 0; k < KindCount; ++k) {
        QPushButton* b = Button(kStartButtons[k].id);
        b->setEnabled(!active || k == kind);
        CLangControls::BindCaption(b, active && k == kind ? kTextStopTest : kStartButtons[k].textId);
    }
}

void CDialogEpst::OnPumpStep(int controlId, bool up) {
    const double step = controlId == IdcPumpFine ? 0.01 : 0.1;
    double v = Number(Edit(IdcPumpVoltage)->text());
    if (up) {
        if (v < PumpVoltageLimit())
            v += step;
    } else {
        // From 0.25 a coarse step gives 0.15 and the next one 0; from 0.21 a fine step gives 0.20
        // and the next one 0. The value thus never turns negative.
        v = v > kFineStepBottom ? v - step : 0.0;
    }
    SetText(IdcPumpVoltage, Fmt("%.2f", v));
    // A running pump test gets the new voltage at once. SendStart also sets the countdown back to
    // the full typed time.
    if (m_testActive && m_kind == KindPump)
        SendStart(KindPump);
}

void CDialogEpst::OnPumpEdit() {
    const int ids[3] = {IdcPumpBase, IdcPumpOffset, IdcPumpScale};
    if (!m_editingPump) {
        // From now on ShowPumpParameters leaves the three edits alone, until the save step clears
        // the flag.
        m_editingPump = true;
        for (int id : ids)
            Edit(id)->setEnabled(true);
        CLangControls::BindCaption(Button(IdcPumpEdit), kTextSave);
        return;
    }
    const int params[3] = {kParamPumpBase, kParamPumpOffset, kParamPumpScale};
    CSnapshotHistory::SEntry kept;
    // Has to precede the writes, as it keeps the settings as they were; the entry it fills is
    // handed to NoteWritten together with the new values.
    if (m_ecu && !CSnapshotGuard::BeforeWrite(this, *m_ecu, CSnapshotGuard::kCauseCalibration, m_writeAnyway, kept))
        return; // still editing: nothing was written
    if (m_ecu) {
        std::vector<std::pair<int, std::string>> written;
        for (int i = 0; i < 3; ++i) {
            // The input bias goes into the text too: 1.25 is passed on as 1.250010, and the same
            // text is noted as written.
            const double v = Number(Edit(ids[i])->text()) + kInputBias;
            m_ecu->SetParameterFromText(params[i], QString::number(v, 'f', 6).toStdString(), -1);
            written.emplace_back(params[i], QString::number(v, 'f', 6).toStdString());
        }
        // Committed once, after all three values are set.
        m_ecu->CommitParameters();
        CSnapshotGuard::NoteWritten(kept, written);
    }
    // Without a controller the save step comes straight here: editing ends and nothing is written.
    m_editingPump = false;
    for (int id : ids)
        Edit(id)->setEnabled(false);
    CLangControls::BindCaption(Button(IdcPumpEdit), kTextEdit);
}

// The oxygen valve is left out because it has no stop command. The countdown covers the time after
// a start in which the test display is not active yet, and a page hidden during its test.
bool CDialogEpst::HasRunningActivity() const {
    // Only what this page started: a running engine is nothing of its own.
    return m_kind != KindOxygen && m_startedHere && (m_testActive || m_remaining > 0);
}

// m_startedHere stays set, so the timer goes on until OnTimer sees the controller idle. If the
// test is still reported on a visible page, OnTimer enters the test display again and offers the
// stop button.
void CDialogEpst::StopActivity() {
    if (!HasRunningActivity())
        return;
    m_remaining = 0;
    SendStop(m_kind);
    if (m_testActive)
        LeaveTestState();
    StopTimerWhenIdle();
}

void CDialogEpst::ColourBusyNotice() {
    // Changes the label's palette and not the page's, so the resulting change event goes to the
    // label and does not lead back here through changeEvent.
    QPalette red = m_busy->palette();
    red.setColor(QPalette::WindowText, CPalette::Current().Role(CPalette::AlarmText));
    m_busy->setPalette(red);
}

void CDialogEpst::changeEvent(QEvent* event) {
    CDialogPage::changeEvent(event);
    // The application's palette changed: the notice takes the new table's alarm colour.
    if (event->type() == QEvent::PaletteChange && m_busy)
        ColourBusyNotice();
}

bool CDialogEpst::eventFilter(QObject* watched, QEvent* event) {
    // Releasing Enter in the pump voltage sends the new voltage to a running pump test.
    if (watched == Edit(IdcPumpVoltage) && event->type() == QEvent::KeyRelease) {
        // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so both are tested.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_testActive && m_kind == KindPump)
            SendStart(KindPump);
    }
    return CDialogPage::eventFilter(watched, event);
}

void CDialogEpst::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc never leave the page (nor close the window behind it).
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // An accepted key is not passed on to the parent widget, where a dialog would take Enter
        // for its default button and Esc for closing.
        event->accept();
        return;
    default:
        CDialogPage::keyPressEvent(event);
    }
}
