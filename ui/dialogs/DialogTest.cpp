#include "ui/dialogs/DialogTest.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "ecu/DeviceECU.h"
#include "ecu/ECUStatus.h"
#include "resources/AppLangTable.h"
#include "ui/ControlId.h"
#include "ui/LangControls.h"
#include "ui/UiText.h"

namespace {
constexpr int kCaptionText = 240; // "测试引擎" / "Test Engine"

// Caption table in the order it is applied.
const ControlText kTexts[CDialogTest::kTextCount] = {
    {1062, 241}, {1070, 242}, {1071, 243}, {1074, 246}, {1072, 247},
    {1075, 249}, {1073, 248}, {1076, 244}, {1077, 245},
};

// Engine states in which the engine turns or burns: ignition, preheat, fuel ramp, running,
// cooling and restart, and the pre-start; the output tests (8..12) are none of them.
constexpr int kFirstEngineState = 2, kLastEngineState = 7, kStatePreStart = 16;

bool EngineTurns(int state) {
    return (state >= kFirstEngineState && state <= kLastEngineState) || state == kStatePreStart;
}

// Repeated Enter presses walk through these four, in this order, then start again.
constexpr int kEnterCycle[] = {1073, 1070, 1071, 1062}; // starter, fuel valve, ignition valve, glow plug
} // namespace

const CDialogTest::SButton CDialogTest::kButtons[kButtonCount] = {
    {1072, 247, 11, false, 0}, // main pump
    {1075, 249, 19, false, 0}, // ignition pump
    {1073, 248, 12, false, 0}, // starter
    {1062, 241, 8, false, 0},  // glow plug
    {1070, 242, 9, false, 0},  // fuel valve
    {1071, 243, 10, false, 0}, // ignition valve
    {1074, 246, 18, false, 0}, // oxygen valve
    {1076, 244, 13, true, 0},  // extension valve 1
    {1077, 245, 13, true, 1},  // extension valve 2
};

CDialogTest::CDialogTest(CDeviceECU* ecu, QWidget* parent) : QDialog(parent), m_ecu(ecu) {
    m_question = [](QWidget* owner, const QString& text) {
        return QMessageBox::question(owner, CUiText::Get(kCaptionText), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    CControlId::MarkDialog(this);
    BuildLayout();
    Recaption();
}

CDialogTest::~CDialogTest() = default;

void CDialogTest::BuildLayout() {
    auto* grid = new QGridLayout(this);
    // Two columns: the pump and starter buttons, then the valves and the glow plug.
    const int columnOf[kButtonCount] = {0, 0, 0, 0, 1, 1, 1, 1, 1};
    int rows[2] = {0, 0};
    for (int i = 0; i < kButtonCount; ++i) {
        const SButton& b = kButtons[i];
        auto* button = new QPushButton(this);
        CControlId::Set(button, b.controlId);
        button->setMinimumHeight(button->sizeHint().height() * 3 / 2);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        const int c = columnOf[i];
        grid->addWidget(button, rows[c]++, c);
        connect(button, &QPushButton::clicked, this, [this, i] { OnButton(kButtons[i]); });
        if (NextInEnterCycle(b.controlId))
            button->installEventFilter(this);
    }
    m_result = new QLabel(this);
    m_result->setObjectName("testResult");
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_result, std::max(rows[0], rows[1]), 0, 1, 2);
    setMinimumWidth(320);
}

QString CDialogTest::ResultText() const {
    return m_result->text();
}

void CDialogTest::Open() {
    show();
    raise();
    activateWindow();
}

void CDialogTest::Recaption() {
    setWindowTitle(CUiText::Get(kCaptionText));
    CLangControls::ApplyControlTexts(this, kTexts, kTextCount);
}

int CDialogTest::NextInEnterCycle(int controlId) {
    constexpr int n = int(sizeof kEnterCycle / sizeof kEnterCycle[0]);
    for (int i = 0; i < n; ++i)
        if (kEnterCycle[i] == controlId)
            return kEnterCycle[(i + 1) % n];
    return 0;
}

bool CDialogTest::eventFilter(QObject* watched, QEvent* event) {
    // The press clicks the focused button; its release moves on to the next one.
    if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat() && widget &&
            widget->hasFocus())
            if (QWidget* next = CControlId::Find(this, NextInEnterCycle(CControlId::Get(widget))))
                next->setFocus(Qt::TabFocusReason);
    }
    return QDialog::eventFilter(watched, event);
}

void CDialogTest::OnButton(const SButton& button) {
    if (!m_ecu)
        return;
    QString name;
    if (const QWidget* w = CControlId::Find(this, button.controlId))
        name = CLangControls::GetCaption(w);
    // Starting or running, the engine feels every one of these outputs.
    const bool running = m_ecu->IsReady() && EngineTurns(m_ecu->GetStatus().engine_state);
    if (running && !(m_question && m_question(this, CUiText::Get(kTextTestAskRunning).arg(name)))) {
        m_result->setText(CUiText::Get(kTextTestNotSent).arg(name));
        return;
    }
    const auto channel = static_cast<uint8_t>(button.channel);
    const bool taken = button.extended
                           ? m_ecu->SendOutputCommandEx(channel, static_cast<uint16_t>(button.first), 0, 0, 0)
                           : m_ecu->SendOutputCommand(channel, 0);
    m_result->setText(CUiText::Get(taken ? kTextTestTaken : kTextTestNotTaken).arg(name));
}
