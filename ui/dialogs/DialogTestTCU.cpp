/*
 * A timer-driven state machine runs the four output tests in turn and shows the current one as a
 * ticked box. The start button only arms it; OnTick then waits for the controller and TCU, lets
 * them settle, and moves through pairs of states: odd states 1 to 7 resend a command until the
 * engine leaves rest, even states 2 to 8 wait for rest to return. Stop is the shared way out for
 * the button, closing, destruction and a lost connection, and it returns the machine to state -2.
 */
#include "ui/dialogs/DialogTestTCU.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ecu/DeviceECU.h"
#include "ecu/ECUStatus.h"
#include "runtime/DelayMs.h"
#include "ui/ControlId.h"
#include "ui/LangControls.h"
#include "resources/AppLangTable.h"

namespace {

struct SBox {
    int id;
    int textId;
};
// Listed in test order, which is also the order of the boxes on screen; UncheckAll walks the same
// table.
constexpr SBox kBoxes[] = {
    {CDialogTestTCU::IdcStarter, kTextTestStarter},
    {CDialogTestTCU::IdcIgnitionValve, kTextTestIgnitionValve},
    {CDialogTestTCU::IdcFuelValve, kTextTestFuelValve},
    {CDialogTestTCU::IdcGlowPlug, kTextTestGlowPlug},
};

// Output channels; each test's engine state has the number of its channel.
constexpr uint8_t kChannelBatchStart = 127, kChannelStarter = 12, kChannelIgnitionValve = 10,
                  kChannelFuelValve = 9, kChannelGlowPlug = 8;
// Parameters written twice before the starter test.
constexpr int kParamStarterMode = 49, kParamStarterVoltage = 19;
constexpr int kCommitPauseMs = 10;
constexpr int kSettleTicks = 4;            // state -1 ends once the counter exceeds this
// At 50 ms a tick this is 1000 / 50 = 20 ticks; a different timer interval changes the length of
// the pause, not the count.
constexpr int kFuelValvePauseTicks = 1000 / CDialogTestTCU::kTickMs; // rest before the fuel valve
} // namespace

CDialogTestTCU::CDialogTestTCU(CDeviceECU* ecu, QWidget* parent) : QDialog(parent), m_ecu(ecu) {
    CControlId::MarkDialog(this);
    CLangControls::BindCaption(this, kTextTcuBatchTest);
    BuildLayout();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CDialogTestTCU::OnTick);
    // The timer runs for the dialog's whole life, hidden or not; OnTick returns at once while
    // nothing is armed.
    m_timer->start(kTickMs);
}

CDialogTestTCU::~CDialogTestTCU() {
    // The child widgets still exist here, because the base class deletes them later, so Stop can
    // still reset the caption and boxes.
    Stop();
}

void CDialogTestTCU::BuildLayout() {
    auto* column = new QVBoxLayout(this);
    for (const SBox& b : kBoxes) {
        auto* box = CLangControls::Bind(new QCheckBox(this), b.textId);
        CControlId::Set(box, b.id);
        box->setEnabled(false); // display only
        column->addWidget(box);
    }
    m_start = CLangControls::Bind(new QPushButton(this), kTextStartBatchTest);
    CControlId::Set(m_start, IdcStart);
    // Otherwise Enter in the dialog could press this button and start or stop a run.
    m_start->setAutoDefault(false);
    column->addWidget(m_start);
    setMinimumWidth(260);
    connect(m_start, &QPushButton::clicked, this, &CDialogTestTCU::OnStartToggle);
}

void CDialogTestTCU::SetTickInterval(int ms) {
    // Restarts the running timer with the new interval; zero and negative values become 1 ms.
    m_timer->start(std::max(1, ms));
}

void CDialogTestTCU::Open() {
    show();
    raise();
    activateWindow();
}

void CDialogTestTCU::Tick(int uncheck, int check) {
    if (auto* box = CControlId::Find<QCheckBox>(this, uncheck))
        box->setChecked(false);
    if (auto* box = CControlId::Find<QCheckBox>(this, check))
        box->setChecked(true);
}

void CDialogTestTCU::UncheckAll() {
    for (const SBox& b : kBoxes)
        Tick(b.id, 0);
}

void CDialogTestTCU::OnStartToggle() {
    if (m_running) {
        Stop();
        return;
    }
    m_running = 1;
    // Nothing is sent yet. With everything ready, tick 1 enters state -1, ticks 2 to 6 count to 5
    // and enter state 0, and tick 7 starts the first test.
    m_state = kStateIdle;
    CLangControls::BindCaption(m_start, kTextStopTest);
}

void CDialogTestTCU::Stop() {
    if (!m_running)
        return;
    // Must be read before m_state is reset. Below state 1 the sequence has sent no command, so
    // there is nothing to end.
    const bool underWay = m_state >= 1;
    m_running = 0;
    m_state = kStateIdle;
    CLangControls::BindCaption(m_start, kTextStartBatchTest);
    UncheckAll();
    if (!underWay || !m_ecu || !m_ecu->IsReady())
        return;
    const uint8_t state = m_ecu->GetStatus().engine_state;
    // The engine state equals the channel number of the running test, so at most one stop command
    // goes out, and none at rest.
    for (uint8_t channel : {kChannelStarter, kChannelIgnitionValve, kChannelFuelValve, kChannelGlowPlug})
        if (state == channel)
            m_ecu->SendOutputCommand(channel, 0);
}

void CDialogTestTCU::closeEvent(QCloseEvent* event) {
    // The base handler may call reject(), whose second Stop then returns at once.
    Stop();
    QDialog::closeEvent(event);
}

void CDialogTestTCU::reject() {
    Stop();
    QDialog::reject();
}

bool CDialogTestTCU::AtRest() const {
    return m_ecu->GetStatus().engine_state == 0;
}

void CDialogTestTCU::OnTick() {
    if (!m_running || !m_ecu)
        return;
    const SECUStatus s = m_ecu->GetStatus();
    const bool tcuThere = m_ecu->IsReady() && s.tcu_present && s.tcu_online;
    // State -2 is exempt, so an armed run can wait for the TCU to appear.
    if (m_state >= -1 && !tcuThere) {
        // Controller or TCU lost: the run ends and does not start again by itself.
        Stop();
        return;
    }
    switch (m_state) {
    case -2:
        if (tcuThere) {
            m_state = -1;
            m_counter = 0;
        }
        break;
    case -1:
        if (++m_counter > kSettleTicks)
            m_state = 0;
        break;
    case 0:
        if (!AtRest())
            break;
        m_state = 1;
        Tick(0, IdcStarter);
        // Parameters are committed before the starter command goes out.
        for (int i = 0; i < 2; ++i) {
            m_ecu->SetParameterFromText(kParamStarterMode, "4", 4);
            m_ecu->SetParameterFromText(kParamStarterVoltage, "2.0", 0);
            m_ecu->CommitParameters();
            DelayMs(kCommitPauseMs);
        }
        m_ecu->SendOutputCommand(kChannelBatchStart, 0);
        m_ecu->SendOutputCommand(kChannelStarter, 0);
        break;
    case 1:
        // Leaving rest is the sign that the command took effect; until then it is resent each
        // tick.
        if (!AtRest())
            m_state = 2;
        else
            m_ecu->SendOutputCommand(kChannelStarter, 0);
        break;
    case 2:
        if (!AtRest())
            break;
        m_state = 3;
        Tick(IdcStarter, IdcIgnitionValve);
        m_ecu->SendOutputCommand(kChannelIgnitionValve, 0);
        break;
    case 3:
        if (!AtRest()) {
            m_state = 4;
            m_counter = 0;
        } else {
            m_ecu->SendOutputCommand(kChannelIgnitionValve, 0);
        }
        break;
    case 4:
        // Back at rest, then a second's pause before the fuel valve.
        if (!AtRest() || ++m_counter < kFuelValvePauseTicks)
            break;
        m_state = 5;
        Tick(IdcIgnitionValve, IdcFuelValve);
        m_ecu->SendOutputCommand(kChannelFuelValve, 0);
        break;
    case 5:
        if (!AtRest())
            m_state = 6;
        else
            m_ecu->SendOutputCommand(kChannelFuelValve, 0);
        break;
    case 6:
        if (!AtRest())
            break;
        m_state = 7;
        Tick(IdcFuelValve, IdcGlowPlug);
        m_ecu->SendOutputCommand(kChannelGlowPlug, 0);
        break;
    case 7:
        if (!AtRest())
            m_state = 8;
        else
            m_ecu->SendOutputCommand(kChannelGlowPlug, 0);
        break;
    case 8:
        if (AtRest()) {
            Tick(IdcGlowPlug, 0);
            // Later ticks fall to the default case, so the sequence does not repeat by itself.
            m_state = kStateDone;
        }
        break;
    default:
        break;
    }
}
