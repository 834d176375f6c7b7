#include "ui/dialogs/DialogStartup.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStateText.h"
#include "ecu/ECUStatus.h"
#include "ecu/ECUText.h"
#include "ecu/LangText.h"
#include "runtime/DelayMs.h"
#include "ui/ControlId.h"
#include "resources/AppLangTable.h"
#include "ui/LangControls.h"
#include "ui/UiText.h"
#include "ui/controls/ColorButton.h"
#include "ui/controls/ColorSlider.h"
#include "ui/controls/Palette.h"

namespace {
// The buttons' colours: the command taken, the others.
QColor Colour(CPalette::ERole role) {
    return CPalette::Current().Role(role);
}

// Numbers of caption texts for CLangControls. The first two share the take tile, and Recaption
// picks one by m_active.
constexpr int kTextRelease = 323;  // "停止控制" / "Disable Control"
constexpr int kTextThrottle = 324; // "油门控制" / "Control Throttle"
constexpr int kTextRpm = 325;
constexpr int kTextRun = 326;
constexpr int kTextStopCool = 327;
constexpr int kTextStop = 328;

constexpr int kSliderMax = 1000; // throttle in 0.1 %
// Indexes into the ECU parameter values; the two values become the ends of the slider's rpm scale.
constexpr int kIdleRpmParam = 54;
constexpr int kMaxRpmParam = 55;

// Tile captions are drawn at width / divisor: wide enough for the longest caption.
constexpr int kTileFontDivisor = 11;
constexpr int kTileMinWidth = 150;
constexpr int kTileMinHeight = 52;
constexpr int kSliderMinWidth = 120;
// A typed set-point more than this far above the present one is asked about first.
constexpr int kConfirmedStepPercent = 20;
constexpr int kSliderMinHeight = 260;

// The command that keeps the engine doing what it does when control is taken: run for an
// engine that starts or runs, stop and cool for one that cools; an engine that is stopped or in
// a bench test gets the emergency stop, as always.
int BumplessCommand(uint8_t engineState) {
    if (engineState < CECUStateText::kEngineStarting || CECUStateText::IsBenchTest(engineState))
        return CDialogStartup::CommandStop;
    return engineState == CECUStateText::kEngineCooling ? CDialogStartup::CommandStopCool
                                                        : CDialogStartup::CommandRun;
}

// A typed set-point larger than this (in tenths) is cut before conversion.
constexpr double kTypedLimit = 1e9;

// Whether the PC holds the engine.
QString ControlStateText(bool active) {
    return CUiText::Get(active ? kTextPcControlOn : kTextPcControlOff);
}

bool AskOkCancel(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Jetvane"), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    // Cancel is both the default and the escape button, so a stray Enter or Esc declines the
    // increase; only an explicit OK returns true.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

CColorButton* MakeTile(QWidget* parent, int id) {
    auto* tile = new CColorButton(parent);
    CControlId::Set(tile, id);
    tile->SetFontDivisor(kTileFontDivisor);
    tile->setAutoDefault(false); // Enter never clicks a tile
    tile->setDefault(false);
    tile->setMinimumSize(kTileMinWidth, kTileMinHeight);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return tile;
}
} // namespace

CDialogStartup::CDialogStartup(CDeviceECU* ecu, QWidget* parent)
    : QDialog(parent), m_ecu(ecu), m_question(AskOkCancel) {
    CControlId::MarkDialog(this);
    BuildLayout();
    OnInitDialog();
}

// The child widgets still exist while this body runs, as Qt deletes them in the base class
// destructor, so the release may still reset tiles and slider. m_ecu must still be valid here or
// already be null.
CDialogStartup::~CDialogStartup() {
    ReleaseControl();
}

void CDialogStartup::BuildLayout() {
    m_state = new QLabel(this);
    CControlId::Set(m_state, IdcControlState);
    m_state->setAlignment(Qt::AlignCenter);
    // Without this the label would not paint its Window colour, and the light red of
    // ShowControlState would not appear.
    m_state->setAutoFillBackground(true);
    m_state->setMargin(4);
    QFont bold = m_state->font();
    bold.setBold(true);
    m_state->setFont(bold);

    m_take = MakeTile(this, IdcTake);
    m_rpm = MakeTile(this, IdcRpm);
    m_run = MakeTile(this, IdcRun);
    m_stopCool = MakeTile(this, IdcStopCool);
    m_stop = MakeTile(this, IdcStop);

    m_slider = new CColorSlider(this);
    CControlId::Set(m_slider, IdcSlider);
    m_slider->setMinimumSize(kSliderMinWidth, kSliderMinHeight);
    m_slider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_setPoint = new QLineEdit(this);
    CControlId::Set(m_setPoint, IdcSetPoint);
    m_setPoint->setAlignment(Qt::AlignCenter);
    m_setPoint->setFixedWidth(kSliderMinWidth);

    // Take/release and rpm tiles on top, the three commands below, the slider at the right.
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_state, 0, 0, 1, 2);
    grid->addWidget(m_take, 1, 0);
    grid->addWidget(m_rpm, 2, 0);
    grid->addWidget(m_run, 3, 0);
    grid->addWidget(m_stopCool, 4, 0);
    grid->addWidget(m_stop, 5, 0);
    grid->addWidget(m_slider, 1, 1, 5, 1, Qt::AlignHCenter);
    grid->addWidget(m_setPoint, 6, 1, Qt::AlignHCenter);
    grid->setColumnStretch(0, 1);
    // Hiding the rpm tile must not move the others.
    QSizePolicy keep = m_rpm->sizePolicy();
    // ShowInactive and TakeOrRelease show and hide this tile, so its grid cell has to stay
    // reserved.
    keep.setRetainSizeWhenHidden(true);
    m_rpm->setSizePolicy(keep);

    // The argument is the mode to take control in: 0 for throttle, 1 for rpm. It has no effect
    // when the click releases.
    connect(m_take, &QPushButton::clicked, this, [this] { TakeOrRelease(0); });
    connect(m_rpm, &QPushButton::clicked, this, [this] { TakeOrRelease(1); });
    connect(m_run, &QPushButton::clicked, this, [this] { OnCommandTile(IdcRun); });
    connect(m_stopCool, &QPushButton::clicked, this, [this] { OnCommandTile(IdcStopCool); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnCommandTile(IdcStop); });
    connect(m_slider, &CColorSlider::Changed, this, &CDialogStartup::SetPointStep);
    connect(m_setPoint, &QLineEdit::returnPressed, this, &CDialogStartup::OnTypedSetPoint);
}

void CDialogStartup::OnInitDialog() {
    m_active = 0;
    m_rpmMode = 0;
    m_take->SetColor(Colour(CPalette::ButtonOn));
    m_rpm->SetColor(Colour(CPalette::ButtonOn));
    m_stop->SetColor(Colour(CPalette::ButtonIdle));
    m_stopCool->SetColor(Colour(CPalette::ButtonIdle));
    m_run->SetColor(Colour(CPalette::ButtonIdle));
    m_slider->SetRange(0, kSliderMax);
    m_slider->SetValue(0);
    m_slider->EnableAndRedraw(false);
    if (m_ecu) {
        const SECUParams p = m_ecu->GetParams();
        m_slider->SetSpeedRange(int(p.value[kIdleRpmParam]), int(p.value[kMaxRpmParam]));
    }
    m_setPoint->setEnabled(false);
    m_setPoint->clear();
    Recaption();
}

void CDialogStartup::Open() {
    // From here on one release is owed, even if the user never takes control; CloseRequest settles
    // it.
    m_released = false;
    show();
    raise();
    activateWindow();
}

void CDialogStartup::Recaption() {
    CLangControls::SetControlText(this, IdcTake, m_active ? kTextRelease : kTextThrottle);
    CLangControls::SetControlText(this, IdcRpm, kTextRpm);
    CLangControls::SetControlText(this, IdcRun, kTextRun);
    CLangControls::SetControlText(this, IdcStopCool, kTextStopCool);
    CLangControls::SetControlText(this, IdcStop, kTextStop);
    ShowControlState();
}

void CDialogStartup::ShowControlState() {
    const QString text = ControlStateText(m_active != 0);
    m_state->setText(text);
    // Inactive, it inherits the dialog's colours, so that a palette switch reaches it.
    QPalette pal;
    if (m_active) {
        pal = m_state->palette();
        pal.setColor(QPalette::Window, Colour(CPalette::WarningBackground));
        pal.setColor(QPalette::WindowText, Colour(CPalette::Ink));
    }
    m_state->setPalette(pal);
    setWindowTitle(text);
}

void CDialogStartup::ShowInactive() {
    m_take->SetColor(Colour(CPalette::ButtonOn));
    m_rpm->show();
    m_run->SetColor(Colour(CPalette::ButtonIdle));
    m_stopCool->SetColor(Colour(CPalette::ButtonIdle));
    m_stop->SetColor(Colour(CPalette::ButtonIdle));
    m_setPoint->setEnabled(false);
    m_setPoint->clear();
    m_slider->SetValue(0);
    m_slider->SetValueFromSpeed(0);
    m_slider->EnableAndRedraw(false);
}

void CDialogStartup::TakeOrRelease(int mode) {
    if (m_active) {
        m_active = 0;
        m_rpmMode = 0;
        if (m_ecu) {
            // The frames keep going, now neutral; closing the dialog ends them.
            SECUControl c = m_ecu->GetControl();
            c.control_command = CommandNone;
            c.control_value = 0;
            c.control_rpm_mode = 0;
            m_ecu->SetControl(c);
        }
        ShowInactive();
    } else {
        m_active = 1;
        m_rpmMode = mode;
        // Bumpless: an engine that starts or runs goes on as it does; the slider starts at the
        // throttle or rpm of the moment, and its command is preselected. A stopped engine gets
        // the emergency stop and a set-point of 0.
        const SECUStatus status = m_ecu ? m_ecu->GetStatus() : SECUStatus{};
        const int command = m_ecu ? BumplessCommand(status.engine_state) : int(CommandStop);
        const bool keep = command != CommandStop;
        if (m_ecu) {
            // The rpm scale follows the parameters as they are now.
            const SECUParams p = m_ecu->GetParams();
            m_slider->SetSpeedRange(int(p.value[kIdleRpmParam]), int(p.value[kMaxRpmParam]));
        }
        m_slider->SetValue(0);
        m_slider->SetValueFromSpeed(0);
        if (keep) {
            if (mode)
                m_slider->SetValueFromSpeed(int(std::min<uint32_t>(status.engine_rpm, INT32_MAX)));
            else
                m_slider->SetValue(std::min(int(status.throttle) * 10, kSliderMax));
        }
        // Mode, command and set-point in one write: the first frame carries them all.
        if (m_ecu)
            m_ecu->EnableControl(mode, uint8_t(command), uint16_t(std::clamp(SetPointValue(), 0, 0xFFFF)));
        m_take->SetColor(Colour(CPalette::WarningBackground));
        m_rpm->hide();
        m_run->SetColor(command == CommandRun ? Colour(CPalette::ButtonOn) : Colour(CPalette::ButtonIdle));
        m_stopCool->SetColor(command == CommandStopCool ? Colour(CPalette::ButtonOn) : Colour(CPalette::ButtonIdle));
        m_stop->SetColor(command == CommandStop ? Colour(CPalette::ButtonOn) : Colour(CPalette::ButtonIdle));
        m_setPoint->setEnabled(true);
        m_slider->EnableAndRedraw(true);
        SetPointStep();
    }
    Recaption();
}

void CDialogStartup::OnCommandTile(int controlId) {
    if (!m_active)
        return;
    m_run->SetColor(controlId == IdcRun ? Colour(CPalette::ButtonOn) : Colour(CPalette::ButtonIdle));
    m_stopCool->SetColor(controlId == IdcStopCool ? Colour(CPalette::ButtonOn) : Colour(CPalette::ButtonIdle));
    m_stop->SetColor(controlId == IdcStop ? Colour(CPalette::ButtonOn) : Colour(CPalette::ButtonIdle));
    const int command = controlId == IdcRun        ? CommandRun
                        : controlId == IdcStopCool ? CommandStopCool
                                                   : CommandStop;
    if (m_ecu)
        m_ecu->SetControlCommand(static_cast<uint8_t>(command));
}

int CDialogStartup::SetPointValue() const {
    return m_rpmMode ? m_slider->GetSpeed() / 10 : m_slider->GetDragValue();
}

void CDialogStartup::SetPointStep() {
    if (!m_active)
        return;
    if (m_rpmMode) {
        m_setPoint->setText(QString::asprintf("%d", m_slider->GetSpeed()));
    } else {
        const int v = m_slider->GetDragValue();
        m_setPoint->setText(QString::asprintf("%d.%d", v / 10, v % 10));
    }
    if (m_ecu)
        m_ecu->SetControlValue(static_cast<uint16_t>(std::clamp(SetPointValue(), 0, 0xFFFF)));
}

QString CDialogStartup::IncreaseWarning() {
    return QString::asprintf(CLangText::GetText(kTextSpeedWarning), kConfirmedStepPercent);
}

void CDialogStartup::OnTypedSetPoint() {
    if (!m_active)
        return;
    const QString warning = IncreaseWarning();
    const std::string typed = m_setPoint->text().toStdString();
    const double x = std::clamp(CECUText::ParseReal(typed), -kTypedLimit, kTypedLimit);
    int n, current;
    if (m_rpmMode) {
        n = static_cast<int>(std::trunc(x));
        current = m_slider->GetSpeed();
    } else {
        n = static_cast<int>(std::trunc(x * 10));
        current = m_slider->GetDragValue();
    }
    // Up to 20 % above the present set-point is taken at once; more needs a confirmation.
    const bool within = int64_t(current) * (100 + kConfirmedStepPercent) / 100 >= n;
    if (within || (m_question && m_question(this, warning))) {
        if (m_rpmMode)
            m_slider->SetValueFromSpeed(n);
        else
            m_slider->SetValue(n);
    }
    SetPointStep();
    m_setPoint->selectAll();
}

void CDialogStartup::CloseRequest() {
    ShowInactive();
    m_active = 0;
    m_rpmMode = 0;
    // After Detach the pointer is null and only the display and the flags are reset.
    if (m_ecu)
        m_ecu->DisableControl(); // ten neutral frames, then none
    m_released = true;
    Recaption();
}

void CDialogStartup::ReleaseControl() {
    // Makes repeated calls harmless: a ReleaseControl at quit followed by the destructor requests
    // the closing frames once.
    if (!m_released)
        CloseRequest();
}

void CDialogStartup::OnControllerLost() {
    // For a visible dialog close() leads through closeEvent to reject(); for a hidden one
    // closeEvent calls ReleaseControl.
    close();
}

bool CDialogStartup::WaitReleaseSent(int timeoutMs) const {
    constexpr int kPollMs = 10;
    for (int waited = 0;; waited += kPollMs) {
        // Tested before the timeout, so a timeout of 0 still gives one check. Without a client, a
        // ready device or available control there is nothing to wait for, which also counts as
        // done.
        if (!m_ecu || !m_ecu->IsReady() || !m_ecu->GetParams().control_available ||
            m_ecu->GetControl().control_repeat <= 0)
            return true;
        // Time is counted in whole polls: a timeout of 25 gives up at 30, after three delays. The
        // calling thread is held up meanwhile.
        if (waited >= timeoutMs)
            return false;
        DelayMs(kPollMs);
    }
}

void CDialogStartup::closeEvent(QCloseEvent* event) {
    // A shown dialog goes through reject(); a hidden one has nothing left unless still held.
    if (!isVisible())
        ReleaseControl();
    // QDialog calls reject() here for a visible dialog, and that performs the release, so it is
    // not done above as well.
    QDialog::closeEvent(event);
}

void CDialogStartup::reject() {
    // Esc hides the dialog: it must not leave the engine under the PC's control.
    CloseRequest();
    QDialog::reject();
}

void CDialogStartup::keyPressEvent(QKeyEvent* event) {
    // Enter only ever confirms a typed set-point; it never clicks a tile or closes the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // QLineEdit emits returnPressed and then lets the key travel on to the dialog; accepting
        // it here ends it after OnTypedSetPoint has run.
        event->accept();
        return;
    }
    // Esc must still get through, because QDialog turns it into reject().
    QDialog::keyPressEvent(event);
}
