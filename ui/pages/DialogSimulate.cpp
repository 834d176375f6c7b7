#include "ui/pages/DialogSimulate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <string>

#include "ecu/DeviceECU.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "ui/ControlId.h"
#include "ui/LangControls.h"
#include "ui/UiText.h"

namespace {
constexpr const char* kUnknown = "??";
constexpr int kStickMax = 100;
constexpr int kLineChars = 16;

// Read-back markers.
constexpr uint8_t kKindValues = 1, kKindLine1 = 1, kKindLine2 = 2, kKindJetiValues = 3;
constexpr uint8_t kSpeedMarker = 0x83, kTemperatureMarker = 0x43;
constexpr int kSpeedScale = 5, kTemperatureOffset = 100;

struct SKey {
    int id;
    int textId; // negative: the caption is the symbol
    const char* symbol;
    uint8_t code;
};
constexpr SKey kJetiKeys[] = {
    {CDialogSimulate::IdcJetiLeft, kTextLeft, "", 0x70},
    {CDialogSimulate::IdcJetiRight, kTextRight, "", 0xE0},
    {CDialogSimulate::IdcJetiUp, kTextUp, "", 0xD0},
    {CDialogSimulate::IdcJetiDown, kTextDown, "", 0xB0},
};
constexpr SKey kTerminalKeys[] = {
    {CDialogSimulate::IdcTerminalDown, kTextDown, "", 1},
    {CDialogSimulate::IdcTerminalUp, kTextUp, "", 2},
    {CDialogSimulate::IdcTerminalMinus, -1, "--", 3},
    {CDialogSimulate::IdcTerminalPlus, -1, "+", 4},
};

// Low byte first, result 0 to 65535: the bytes 0x10 0x27 give 10000.
int Le16(const uint8_t* b) {
    return b[0] | (b[1] << 8);
}

// A field of `bits` bits in two's complement.
int Signed(uint32_t value, int bits) {
    // Bits above the field are dropped first, so callers may pass neighbouring bits along. With 13
    // bits, 0x1FFF has its top bit set and becomes 8191 - 8192 = -1, while 0x0FFF stays 4095.
    const uint32_t mask = (1u << bits) - 1;
    value &= mask;
    return (value & (1u << (bits - 1))) ? int(value) - int(1u << bits) : int(value);
}

// Up to 16 bytes of 8-bit text, ending at the first zero.
QString Line(const uint8_t* b) {
    int n = 0;
    while (n < kLineChars && b[n] != 0)
        ++n;
    return QString::fromLatin1(reinterpret_cast<const char*>(b), n);
}

// The pointer is not kept by the page; later code finds the edit again by its control id, so the
// id has to be set here.
QLineEdit* Edit(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    CControlId::Set(e, id);
    e->setReadOnly(true);
    return e;
}

QLabel* Label(QWidget* parent, int textId) {
    return CLangControls::Bind(new QLabel(parent), textId);
}
} // namespace

// The layout has to exist before OnInitDialog, which dereferences the controls it creates.
CDialogSimulate::CDialogSimulate(QWidget* parent) : CDialogPage(kDialogId, parent) {
    setAutoFillBackground(true);
    BuildLayout();
    OnInitDialog();
}

CDialogSimulate::~CDialogSimulate() = default;

QString CDialogSimulate::TabCaption() {
    return CUiText::Get(kTextReceiverSimulator);
}

void CDialogSimulate::BuildLayout() {
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    outer->addLayout(left);

    auto* output = CLangControls::Bind(new QGroupBox(this), kTextSimulatedOutput);
    auto* og = new QGridLayout(output);
    m_type = new QComboBox(output);
    CControlId::Set(m_type, IdcType);
    for (const char* item : {"", "Futaba(SBUS2)", "JetI(ExBUS)"})
        m_type->addItem(QString::fromUtf8(item));
    CLangControls::BindItems(m_type, {kTextOff, -1, -1});
    CLangControls::BindPlaceholder(m_type, kTextInvalid);
    m_throttle = new QSlider(Qt::Horizontal, output);
    CControlId::Set(m_throttle, IdcThrottle);
    m_switch = new QSlider(Qt::Horizontal, output);
    CControlId::Set(m_switch, IdcSwitch);
    og->addWidget(Label(output, kTextType), 0, 0);
    og->addWidget(m_type, 0, 1);
    og->addWidget(Label(output, kTextThrottleChannel), 1, 0);
    og->addWidget(m_throttle, 1, 1);
    og->addWidget(Label(output, kTextSwitchChannel), 2, 0);
    og->addWidget(m_switch, 2, 1);
    og->setColumnStretch(1, 1);
    left->addWidget(output);

    auto* back = CLangControls::Bind(new QGroupBox(this), kTextTelemetry);
    auto* bg = new QGridLayout(back);
    bg->addWidget(Label(back, kTextType), 0, 0);
    bg->addWidget(Edit(back, IdcTypeText), 0, 1);
    bg->addWidget(Label(back, kTextSpeed), 1, 0);
    bg->addWidget(Edit(back, IdcSpeed), 1, 1);
    bg->addWidget(Label(back, kTextTemperature), 2, 0);
    bg->addWidget(Edit(back, IdcTemperature), 2, 1);
    left->addWidget(back);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    outer->addLayout(right);
    auto* jeti = new QGroupBox(QStringLiteral("JetiBox"), this);
    auto* jg = new QGridLayout(jeti);
    jg->addWidget(Edit(jeti, IdcJetiLine1), 0, 0, 1, 4);
    jg->addWidget(Edit(jeti, IdcJetiLine2), 1, 0, 1, 4);
    for (int i = 0; i < 4; ++i) {
        const SKey key = kJetiKeys[i];
        auto* b = new QPushButton(QString::fromUtf8(key.symbol), jeti);
        if (key.textId >= 0)
            CLangControls::BindCaption(b, key.textId);
        CControlId::Set(b, key.id);
        b->setAutoDefault(false);
        jg->addWidget(b, 2, i);
        // Sent with the next frame, once.
        connect(b, &QPushButton::clicked, this, [this, key] { m_jetiKey = key.code; });
    }
    right->addWidget(jeti);

    auto* gsu = new QGroupBox(QStringLiteral("SimpleGSU"), this);
    auto* gg = new QGridLayout(gsu);
    m_terminal = CLangControls::Bind(new QCheckBox(gsu), kTextEnabled);
    CControlId::Set(m_terminal, IdcTerminal);
    gg->addWidget(m_terminal, 0, 0, 1, 4);
    gg->addWidget(Edit(gsu, IdcTerminalLine1), 1, 0, 1, 4);
    gg->addWidget(Edit(gsu, IdcTerminalLine2), 2, 0, 1, 4);
    for (int i = 0; i < 4; ++i) {
        const SKey key = kTerminalKeys[i];
        auto* b = new QPushButton(QString::fromUtf8(key.symbol), gsu);
        if (key.textId >= 0)
            CLangControls::BindCaption(b, key.textId);
        CControlId::Set(b, key.id);
        b->setAutoDefault(false);
        gg->addWidget(b, 3, i);
        connect(b, &QPushButton::clicked, this, [this, key] { m_terminalKey = key.code; });
    }
    right->addWidget(gsu);
    right->addStretch(1);
    outer->addStretch(1);

    m_frameTimer = new QTimer(this);
    m_terminalTimer = new QTimer(this);
    connect(m_frameTimer, &QTimer::timeout, this, &CDialogSimulate::OnFrameTimer);
    connect(m_terminalTimer, &QTimer::timeout, this, &CDialogSimulate::OnTerminalTimer);
    connect(m_type, &QComboBox::activated, this, &CDialogSimulate::OnTypeSelected);
    connect(m_terminal, &QCheckBox::toggled, this, &CDialogSimulate::OnTerminalEnable);
}

void CDialogSimulate::OnInitDialog() {
    ShowInvalid();
    // The range 0 to 100 lets OnFrameTimer put a slider value into one byte without loss.
    m_throttle->setRange(0, kStickMax);
    m_switch->setRange(0, kStickMax);
    // Disabled means that no receiver type has been reported yet; RefreshTelemetry takes the
    // opening branch as long as this holds.
    m_type->setEnabled(false);
    m_throttle->setEnabled(false);
    m_switch->setEnabled(false);
}

void CDialogSimulate::ShowInvalid() {
    m_type->setCurrentIndex(-1); // shows the placeholder
}

// Zero and negative intervals become 1 ms. Running timers restart with the new value; a stopped
// one picks it up from m_frameMs when it is next started.
void CDialogSimulate::SetFrameInterval(int ms) {
    m_frameMs = std::max(1, ms);
    for (QTimer* t : {m_frameTimer, m_terminalTimer})
        if (t->isActive())
            t->start(m_frameMs);
}

// Only changes what the next frame carries. The sliders and keys follow later, when the controller
// reports the new type.
void CDialogSimulate::OnTypeSelected(int index) {
    m_selectedType = static_cast<uint8_t>(index + 1);
}

void CDialogSimulate::EnableInputs(bool tracks, bool jeti) {
    m_throttle->setEnabled(tracks);
    m_switch->setEnabled(tracks);
    for (const SKey& key : kJetiKeys)
        CControlId::Find(this, key.id)->setEnabled(jeti);
}

// Dispatches on byte 0, the receiver type, then on byte 1, the kind of block. Any other type or
// kind leaves the has* flags false, so the caller keeps its earlier texts. hasSpeed covers the
// temperature as well.
CDialogSimulate::STelemetry CDialogSimulate::DecodeTelemetry(const uint8_t b[32]) {
    STelemetry t;
    if (b[0] == kTypeFutaba) {
        t.type = QStringLiteral("Futaba");
        t.hasSpeed = true;
        const bool values = b[1] == kKindValues;
        // Without its marker byte a value shows as unknown instead of a number. With it, a raw
        // 10000 is shown as 50000.
        t.speed = values && b[2] == kSpeedMarker ? QString::asprintf("%d", kSpeedScale * Le16(b + 3))
                                                 : QString::fromLatin1(kUnknown);
        // Bit 15 is masked off before the offset is taken away: 0x8258 becomes 0x0258 = 600, shown
        // as 500.
        t.temperature = values && b[5] == kTemperatureMarker
                            ? QString::asprintf("%d", (Le16(b + 6) & 0x7FFF) - kTemperatureOffset)
                            : QString::fromLatin1(kUnknown);
    } else if (b[0] == kTypeJeti) {
        t.type = QStringLiteral("JETI");
        if (b[1] == kKindLine1) {
            t.hasLine1 = true;
            t.line1 = Line(b + 2);
        } else if (b[1] == kKindLine2) {
            t.hasLine2 = true;
            t.line2 = Line(b + 2);
        } else if (b[1] == kKindJetiValues) {
            t.hasSpeed = true;
            // Three bytes are joined, but only the low 21 bits count: F6 FF 1F gives 0x1FFFF6,
            // which is -10.
            t.speed = QString::asprintf("%d", Signed(uint32_t(b[13] | (b[14] << 8) | (b[15] << 16)), 21));
            t.temperature = QString::asprintf("%d", Signed(uint32_t(Le16(b + 17)), 13));
        }
    }
    return t;
}

void CDialogSimulate::RefreshTelemetry() {
    if (!m_ecu)
        return;
    uint8_t block[32];
    m_ecu->GetReceiverData(block);
    // Read as signed, so bytes from 0x80 up count as no receiver, just like 0.
    const int reported = static_cast<int8_t>(block[0]);
    if (!m_type->isEnabled()) {
        if (reported <= 0)
            return;
        // A positive report is at most 127 and cannot equal 255, so the next one takes the
        // type-change branch below, which sets up the inputs.
        m_lastType = 255; // the next report refreshes everything
        // The first frames repeat the type the controller reported, until the user picks another.
        m_selectedType = static_cast<uint8_t>(reported);
        m_frameTimer->start(m_frameMs);
        m_type->setEnabled(true);
        // Report 2 selects index 1. Report 4 would need index 3, which the three items do not
        // have, so the box shows its placeholder.
        m_type->setCurrentIndex(reported - 1 < m_type->count() ? reported - 1 : -1);
        return;
    }
    // On a change of type the waiting key and the old texts are dropped, so nothing from one
    // protocol shows under the other. This block itself is not decoded; values appear with the
    // next block of the same type.
    if (static_cast<uint8_t>(reported) != m_lastType) {
        m_lastType = static_cast<uint8_t>(reported);
        m_jetiKey = 0;
        m_typeText.clear();
        m_speedText.clear();
        m_temperatureText.clear();
        m_line1Text.clear();
        m_line2Text.clear();
        if (reported <= 0) {
            m_frameTimer->stop();
            ShowInvalid();
            m_type->setEnabled(false);
            EnableInputs(false, false);
        } else if (reported == kTypeFutaba) {
            EnableInputs(true, false);
        } else if (reported == kTypeJeti) {
            EnableInputs(false, true);
        }
    } else if (reported == kTypeFutaba || reported == kTypeJeti) {
        const STelemetry t = DecodeTelemetry(block);
        m_typeText = t.type;
        if (t.hasSpeed) {
            m_speedText = t.speed;
            m_temperatureText = t.temperature;
        }
        if (t.hasLine1)
            m_line1Text = t.line1;
        if (t.hasLine2)
            m_line2Text = t.line2;
    } else {
        return;
    }
    PushTexts();
}

// Unchanged texts are skipped because setText drops the user's selection and moves the cursor,
// which would disturb copying from a field that is refreshed often.
void CDialogSimulate::PushTexts() {
    const std::pair<int, const QString*> texts[] = {
        {IdcTypeText, &m_typeText}, {IdcSpeed, &m_speedText},     {IdcTemperature, &m_temperatureText},
        {IdcJetiLine1, &m_line1Text}, {IdcJetiLine2, &m_line2Text},
    };
    for (const auto& [id, text] : texts)
        if (auto* e = CControlId::Find<QLineEdit>(this, id); e && e->text() != *text)
            e->setText(*text);
}

void CDialogSimulate::RefreshDisplayText() {
    // A read that was under way when the terminal was switched off must not refill its lines.
    if (!m_ecu || !m_terminal->isChecked())
        return;
    std::wstring line1, line2;
    m_ecu->GetDisplayText(line1, line2);
    CControlId::Find<QLineEdit>(this, IdcTerminalLine1)->setText(QString::fromStdWString(line1));
    CControlId::Find<QLineEdit>(this, IdcTerminalLine2)->setText(QString::fromStdWString(line2));
}

void CDialogSimulate::OnFrameTimer() {
    if (!m_ecu || !m_type->isEnabled())
        return;
    // A failed write is not reported: the next tick sends again.
    switch (m_selectedType) {
    case kTypeOff: {
        const uint8_t frame[] = {kTypeOff};
        m_ecu->WriteReceiverData(frame, sizeof frame);
        break;
    }
    // With the throttle at 50 and the switch at 100 the frame is 2, 50, 100.
    case kTypeFutaba: {
        const uint8_t frame[] = {kTypeFutaba, static_cast<uint8_t>(m_throttle->value()),
                                 static_cast<uint8_t>(m_switch->value())};
        m_ecu->WriteReceiverData(frame, sizeof frame);
        break;
    }
    case kTypeJeti: {
        const uint8_t frame[] = {kTypeJeti, m_jetiKey};
        // Cleared once the frame is built, so a click goes into one frame and later ones carry 0.
        // A second click before the tick replaces the first.
        m_jetiKey = 0;
        m_ecu->WriteReceiverData(frame, sizeof frame);
        break;
    }
    // A reported type outside 1 to 3 sends nothing, though the timer keeps running.
    default:
        break;
    }
}

// Sends on each tick even when no key is waiting; the code is then 0.
void CDialogSimulate::OnTerminalTimer() {
    if (!m_ecu)
        return;
    m_ecu->SendDisplayKey(m_terminalKey);
    m_terminalKey = 0;
}

// The stored text is cleared in both directions, so switching on does not bring back lines from an
// earlier session. When switching off, the edits must be emptied here, since RefreshDisplayText
// ignores an unchecked box.
void CDialogSimulate::OnTerminalEnable(bool on) {
    if (!m_ecu)
        return;
    m_ecu->SetDisplayPolling(on);
    m_ecu->ClearDisplayText();
    if (on) {
        m_terminalTimer->start(m_frameMs);
        return;
    }
    CControlId::Find<QLineEdit>(this, IdcTerminalLine1)->clear();
    CControlId::Find<QLineEdit>(this, IdcTerminalLine2)->clear();
    m_terminalTimer->stop();
}
