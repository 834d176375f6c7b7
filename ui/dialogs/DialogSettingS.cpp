/*
 * Shows the controller's parameters in a form, lets the user edit them and sends them back.
 * Constant tables drive it: the groups give the layout, kBindings ties a parameter to a control
 * id, and the other code finds widgets by that id. On opening, the lists are filled, the fields
 * disabled and the values loaded; the change button then switches to edit mode, and on the second
 * press checks, stages and commits. Loading a snapshot file only fills and marks fields. A
 * finished parameter read loads the fields again while the dialog is visible.
 */
#include "ui/dialogs/DialogSettingS.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <string>
#include <utility>
#include <vector>
#include <QVBoxLayout>
#include <iterator>
#include <string>
#include <vector>

#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "ecu/ParamSnapshot.h"
#include "resources/AppLangTable.h"
#include "ui/SnapshotGuard.h"
#include "ui/dialogs/DialogHistory.h"
#include "ui/ControlId.h"
#include "ui/FieldTips.h"
#include "resources/AppLangTable.h"
#include "ui/LangControls.h"
#include "ui/UiText.h"
#include "ui/controls/Palette.h"
#include "ui/dialogs/ParamInput.h"

namespace {
constexpr int kCaptionText = 118; // "设置" / "Setting"
constexpr int kTextCancelSetting = 236, kTextSaveSetting = 237, kTextChange = 238, kTextExit = 239;

// Has no row in kBindings: its list is filled in LoadValues from the controller's variant count
// and stored through SetCanSubProtocol.
constexpr int kCanSubProtocolParam = 11;
constexpr int kCurrentParam = 62;
// Protocol codes are the index in kProtocolNames plus one: "CANBus" is at index 5, so its code is
// 6, and "Other" at index 0 has code 1.
constexpr int kProtocolCanBus = 6;
constexpr int kProtocolOther = 1;
constexpr int kCurrentItemsMax = 30;

// Caption table in the order it is applied.
const ControlText kTexts[CDialogSettingS::kTextCount] = {
    {1094, 123}, {1095, 124}, {1096, 125}, {1097, 126}, {1101, 132}, {1100, 133}, {1102, 139}, {1103, 140},
    {1104, 141}, {1105, 142}, {1106, 143}, {1107, 144}, {1108, 145}, {1109, 146}, {1110, 151}, {1111, 152},
    {1113, 153}, {1136, 154}, {1179, 159}, {1180, 160}, {1117, 164}, {1118, 165}, {1087, 166}, {1119, 168},
    {1120, 169}, {1121, 170}, {1122, 171}, {1123, 172}, {1138, 173}, {1150, 174}, {1172, 175}, {1185, 177},
    {1184, 178}, {1183, 179}, {1186, 180}, {1062, 181}, {1124, 182}, {1125, 183}, {1126, 184}, {1163, 193},
    {1146, 194}, {1147, 195}, {1127, 204}, {1128, 205}, {1129, 206}, {1131, 208}, {1099, 147}, {1098, 148},
    {1112, 149}, {1193, 223}, {1194, 224}, {1195, 225}, {1196, 226}, {1064, 212}, {1063, 213}, {1056, 214},
    {1066, 216}, {1067, 218}, {1061, 219}, {1068, 220},
};

// Telemetry protocols by code (item data of combo 1140); code c is offered when bit c - 1 of
// the controller's option bits is set. Code 8 ("Undef") is never offered: the controller's
// field holds codes 0..7 only, so it could not be stored.
const char* const kProtocolNames[] = {"Other", "ZK", "AMT", "GSX", "ZGBQ", "CANBus", "JetCat"};
// Taken from the name table, so LoadValues tests as many option bits as there are names, here bits
// 0 to 6.
constexpr int kProtocolsOffered = int(std::size(kProtocolNames));

// Step n of the controller is the text at index n - 1, because list row 0 is the "invalid" item:
// step 8 shows "4.3A". The order therefore carries the meaning.
const char* const kCurrentItems[kCurrentItemsMax] = {
    "1.0A",  "1.5A",  "2.0A",  "2.5A",  "3.0A",  "3.4A",  "3.8A",  "4.3A",  "4.9A",  "5.5A",
    "6.2A",  "7.0A",  "8.0A",  "9.0A",  "10.2A", "11.5A", "13.0A", "14.7A", "16.6A", "18.8A",
    "21.2A", "24.0A", "27.0A", "30.0A", "35.0A", "39.0A", "44.0A", "50.0A", "56.0A", "64.0A",
};
// For this table and the next three, the index of a text is the value stored in the controller
// ("115200" is 6). Inserting or sorting entries would change the meaning of stored values.
const char* const kBaudRates[] = {"2400",   "4800",   "9600",   "19200",  "38400",  "57600",
                                  "115200", "128000", "230400", "256000", "460800", "921600"};
const char* const kCanRates[] = {"50",  "100", "125", "200", "250", "400",
                                 "500", "600", "750", "800", "900", "1000"};
const char* const kTelemetryModes[] = {"1/1", "1/2", "2/2", "1/4", "2/4", "3/4", "4/4"};
const char* const kStopBits[] = {"1", "1.5", "2"};
constexpr int kCanAddressItems = 255;
// An address is base + step * i, shown as five hexadecimal digits. For i = 1 the report address is
// 256 + 80 = 336, shown as 00150, and the control address 288 + 80 = 368, shown as 00170.
constexpr int kReportAddressBase = 256, kControlAddressBase = 288, kCanAddressStep = 80;

// Controls whose enabling follows the receiver-bus protocol.
constexpr int kUartControls[] = {1151, 1178};
constexpr int kCanControls[] = {1181, 1088, 1187, 1188, 1062};
constexpr int kSbusControls[] = {1084, 1085, 1086};

QString InvalidText() {
    return CUiText::Get(kTextInvalid);
}

// Texts of our own beside the language table's: English, Chinese.
QString Tr(const char* english, const char* chinese) {
    // Language 1 selects the English text and any other value the Chinese one.
    return QString::fromUtf8(CUiText::Language() == 1 ? english : chinese);
}

// Returns an empty string when the user cancels, which the callers take as "do nothing".
QString ChooseSnapshotFile(QWidget* parent, bool save) {
    const QString filter = QStringLiteral("*.json");
    if (!save)
        return QFileDialog::getOpenFileName(parent, Tr("Load parameters", "载入参数"), QString(), filter);
    QString path = QFileDialog::getSaveFileName(parent, Tr("Save parameters", "保存参数"),
                                                QStringLiteral("parameters.json"), filter);
    // Adds the ending only where there is none: "set1" becomes "set1.json", while "set1.txt" stays
    // as typed.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    return path;
}

// A loaded file value that differs from the controller's: a light mark with dark text in
// either palette.
QString MarkedStyle() {
    // The colours are read when a field is marked, so a field already marked keeps its colours
    // until it is marked again.
    const CPalette& palette = CPalette::Current();
    return QStringLiteral("background-color: %1; color: %2;")
        .arg(palette.Role(CPalette::MarkedField).name(), palette.Role(CPalette::Ink).name());
}

void WarnOf(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QStringLiteral("Jetvane"), text);
}

// Enter accepts, as Ok is the default button. Closing the box with Escape counts as Cancel and
// gives false.
bool AskOkCancel(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QStringLiteral("Jetvane"), text,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

// --- layout description: group boxes of labelled rows in four columns ---
enum class EKind { Edit, Combo, Check };
// One line of a group box. The control id is the key by which kBindings and the other code find
// the field again.
struct SRow {
    int labelId; // 0: the control carries its own caption (check boxes)
    int controlId;
    EKind kind;
    const char* hint; // fixed text right of the field, or null
};
struct SGroup {
    int groupId;
    const char* caption; // fixed caption; null when the control-text table names the group
    // Used by BuildLayout as an index into its column array, so it must lie in 0 .. kColumns - 1.
    int column;
    std::vector<SRow> rows;
};

// Built once, on the first call. The order of groups and rows decides their place on the screen,
// the order of ParamGroups and which refused input is reported first. A new field needs a row here
// and, to be loaded and stored by the common loops, one in kBindings.
const std::vector<SGroup>& Groups() {
    static const std::vector<SGroup> groups = {
        {1119,
         nullptr,
         0,
         {{1120, 1040, EKind::Edit, "0.2-2.5s"},
          {1121, 1084, EKind::Combo, nullptr},
          {1122, 1085, EKind::Combo, nullptr},
          {1123, 1086, EKind::Combo, nullptr},
          {1138, 1140, EKind::Combo, nullptr},
          {1150, 1151, EKind::Combo, nullptr},
          {1172, 1178, EKind::Combo, nullptr}}},
        {1182,
         "CANBus:", // a name: the same in both languages
         0,
         {{1185, 1181, EKind::Combo, "Kbps"},
          {1184, 1088, EKind::Combo, nullptr},
          {1183, 1187, EKind::Combo, nullptr},
          {1186, 1188, EKind::Combo, nullptr},
          {0, 1062, EKind::Check, nullptr}}},
        {1094,
         nullptr,
         1,
         {{1095, 1011, EKind::Edit, "0.1-0.8s"},
          {1096, 1012, EKind::Edit, nullptr},
          {1097, 1041, EKind::Edit, nullptr}}},
        {1102,
         nullptr,
         1,
         {{1104, 1005, EKind::Edit, nullptr},
          {1103, 1006, EKind::Edit, nullptr},
          {1105, 1019, EKind::Edit, nullptr},
          {1106, 1020, EKind::Edit, nullptr},
          {1107, 1014, EKind::Edit, nullptr},
          {1108, 1015, EKind::Edit, nullptr},
          {1109, 1046, EKind::Edit, nullptr}}},
        {1110,
         nullptr,
         2,
         {{1111, 1038, EKind::Edit, "0.1-5.0"},
          {1113, 1048, EKind::Edit, nullptr},
          {1136, 1174, EKind::Combo, nullptr}}},
        {1101, nullptr, 2, {{1100, 1007, EKind::Edit, "10-60"}}},
        {1179, nullptr, 2, {{1180, 1047, EKind::Edit, nullptr}}},
        {1117, nullptr, 2, {{1118, 1013, EKind::Edit, nullptr}, {1087, 1016, EKind::Edit, nullptr}}},
        {1124, nullptr, 2, {{1125, 1057, EKind::Edit, "30-100"}, {1126, 1058, EKind::Edit, nullptr}}},
        {1163, nullptr, 3, {{1146, 1026, EKind::Edit, nullptr}, {1147, 1027, EKind::Edit, "kPa"}}},
        {1127, nullptr, 3, {{1128, 1044, EKind::Edit, "2 - 70"}, {1129, 1045, EKind::Edit, "2 - 70"}}},
        {1099, nullptr, 3, {{1098, 1017, EKind::Edit, nullptr}, {1112, 1018, EKind::Edit, nullptr}}},
        {1193,
         nullptr,
         3,
         {{1194, 1032, EKind::Edit, nullptr},
          {1195, 1033, EKind::Edit, nullptr},
          {1196, 1035, EKind::Edit, nullptr}}},
    };
    return groups;
}
// The seven switches, in one group across the whole width.
constexpr int kSwitchGroup = 1131;
// Shown in this order, row by row, with kSwitchColumns in a row: 1067 is the fifth and begins the
// second row.
constexpr int kSwitches[] = {1063, 1056, 1066, 1064, 1067, 1061, 1068};
constexpr int kColumns = 4;
constexpr int kSwitchColumns = 4;
constexpr int kFieldMinWidth = 90;

template <typename T> T* FindControl(const QWidget* w, int id) {
    return CControlId::Find<T>(w, id);
}

// An id without a control is passed over.
void SetEnabledIds(QWidget* w, const int* ids, int n, bool on) {
    for (int i = 0; i < n; ++i)
        if (QWidget* c = CControlId::Find(w, ids[i]))
            c->setEnabled(on);
}
template <int N> void SetEnabledIds(QWidget* w, const int (&ids)[N], bool on) {
    SetEnabledIds(w, ids, N, on);
}

// Gives each item its own index as data. The list is emptied first because it is filled again at
// every opening.
void FillList(QComboBox* combo, const char* const* items, int n) {
    combo->clear();
    for (int i = 0; i < n; ++i)
        combo->addItem(QString::fromUtf8(items[i]), i);
}
template <int N> void FillList(QComboBox* combo, const char* const (&items)[N]) {
    FillList(combo, items, N);
}
// Needs the buttons made by BuildLayout, as the results of Find are used without a check.
void CaptionFileButtons(QWidget* dlg) {
    CControlId::Find<QPushButton>(dlg, CDialogSettingS::IdcSaveFile)->setText(Tr("Save to file...", "保存到文件..."));
    CControlId::Find<QPushButton>(dlg, CDialogSettingS::IdcLoadFile)->setText(Tr("Load from file...", "从文件载入..."));
    CControlId::Find<QPushButton>(dlg, CDialogSettingS::IdcHistory)->setText(CUiText::Get(kTextHistoryButton));
}
} // namespace

// Columns: the flag onlyWhenSet, the parameter id, the control id. The flag is set for parameters
// 39 and 40 only, whose value 0 means not in use. The telemetry protocol has no row, because its
// list holds codes at varying positions and is handled apart.
const CDialogSettingS::SBinding CDialogSettingS::kBindings[kBindingCount] = {
    {0, 4, 1040},  {0, 5, 1084},  {0, 6, 1085},  {0, 7, 1086},  {0, 8, 1151},  {0, 9, 1178},  {0, 10, 1181},
    {0, 12, 1187}, {0, 13, 1188}, {0, 14, 1062}, {0, 17, 1011}, {0, 18, 1012}, {0, 19, 1041}, {0, 22, 1005},
    {0, 23, 1006}, {0, 24, 1038}, {0, 25, 1007}, {0, 47, 1013}, {0, 48, 1016}, {0, 33, 1057}, {0, 34, 1058},
    {1, 39, 1026}, {1, 40, 1027}, {0, 50, 1019}, {0, 51, 1020}, {0, 53, 1014}, {0, 54, 1015}, {0, 55, 1046},
    {0, 72, 1048}, {0, 56, 1063}, {0, 58, 1017}, {0, 59, 1018}, {0, 71, 1044}, {0, 70, 1045}, {0, 62, 1174},
    {0, 67, 1047}, {0, 91, 1056}, {0, 93, 1066}, {0, 92, 1064}, {0, 95, 1067}, {0, 96, 1061}, {0, 97, 1068},
    {0, 74, 1032}, {0, 75, 1033}, {0, 76, 1035},
};

// Derives the grouping from the layout tables, so that it follows the dialog when a row is moved.
// Rows without a binding are left out: the first group gives parameters 4 to 9, and its protocol
// list 1140 is dropped.
std::vector<CDialogSettingS::SParamGroup> CDialogSettingS::ParamGroups() {
    auto titleOf = [](int controlId) {
        for (const ControlText& t : kTexts)
            if (t.controlId == controlId)
                return t.textId;
        return -1;
    };
    auto parameterOf = [](int controlId) {
        for (const SBinding& b : kBindings)
            if (b.controlId == controlId)
                return b.parameterId;
        // Zero can stand for "not bound" because no row of kBindings has parameter id 0.
        return 0;
    };
    std::vector<SParamGroup> out;
    for (const SGroup& g : Groups()) {
        // A group has either a text id or a fixed caption: "CANBus:" comes with -1 as its text id,
        // the others with a null caption.
        SParamGroup group{g.caption ? -1 : titleOf(g.groupId), g.caption, {}};
        for (const SRow& r : g.rows)
            if (const int id = parameterOf(r.controlId))
                group.parameterIds.push_back(id);
        out.push_back(group);
    }
    SParamGroup switches{titleOf(kSwitchGroup), nullptr, {}};
    for (int controlId : kSwitches)
        if (const int id = parameterOf(controlId))
            switches.parameterIds.push_back(id);
    out.push_back(switches);
    return out;
}

// The question, file chooser and notice start with the real message boxes and file dialogs, held
// as callables. Only the widgets are made here; language texts and values follow in OnInitDialog.
CDialogSettingS::CDialogSettingS(CDeviceECU* ecu, QWidget* parent)
    : QDialog(parent), m_ecu(ecu), m_question(AskOkCancel), m_chooseFile(ChooseSnapshotFile), m_notice(WarnOf) {
    CControlId::MarkDialog(this);
    BuildLayout();
}

CDialogSettingS::~CDialogSettingS() = default;

QString CDialogSettingS::SpeedControlQuestion() {
    return CUiText::Get(kTextConfirmChange);
}

// Creates the widgets from the tables and gives them their ids. It must run once, before anything
// that looks a control up by id.
void CDialogSettingS::BuildLayout() {
    auto* outer = new QVBoxLayout(this);
    auto* columnsRow = new QHBoxLayout;
    outer->addLayout(columnsRow);
    QVBoxLayout* columns[kColumns];
    for (auto& c : columns) {
        c = new QVBoxLayout;
        columnsRow->addLayout(c);
    }
    for (const SGroup& g : Groups()) {
        auto* box = new QGroupBox(this);
        CControlId::Set(box, g.groupId);
        if (g.caption)
            box->setTitle(QString::fromUtf8(g.caption));
        auto* grid = new QGridLayout(box);
        int row = 0;
        for (const SRow& r : g.rows) {
            QWidget* field = nullptr;
            if (r.kind == EKind::Check) {
                auto* check = new QCheckBox(box);
                // A check box carries its own caption and takes the three grid columns that
                // otherwise hold label, field and hint.
                grid->addWidget(check, row, 0, 1, 3);
                field = check;
            } else {
                auto* label = new QLabel(box);
                CControlId::Set(label, r.labelId);
                grid->addWidget(label, row, 0);
                if (r.kind == EKind::Edit) {
                    auto* edit = new QLineEdit(box);
                    edit->setMinimumWidth(kFieldMinWidth);
                    edit->setValidator(CParamInput::NewValidator(edit));
                    field = edit;
                } else {
                    // A list never gets narrower than its longest item.
                    auto* combo = new QComboBox(box);
                    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
                    combo->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
                    field = combo;
                }
                grid->addWidget(field, row, 1);
                if (r.hint)
                    grid->addWidget(new QLabel(QString::fromUtf8(r.hint), box), row, 2);
            }
            CControlId::Set(field, r.controlId);
            ++row;
        }
        // The field column takes the spare width, so labels and hints keep their natural size.
        grid->setColumnStretch(1, 1);
        columns[g.column]->addWidget(box);
    }
    // The stretch at the end takes the spare height and keeps the groups at the top of their
    // column.
    for (auto* c : columns)
        c->addStretch(1);

    auto* switches = new QGroupBox(this);
    CControlId::Set(switches, kSwitchGroup);
    auto* switchGrid = new QGridLayout(switches);
    int i = 0;
    for (int id : kSwitches) {
        auto* check = new QCheckBox(switches);
        CControlId::Set(check, id);
        // Switch i goes to row i / 4 and column i % 4: number 5 lands in row 1, column 1.
        switchGrid->addWidget(check, i / kSwitchColumns, i % kSwitchColumns);
        ++i;
    }
    outer->addWidget(switches);

    auto* buttons = new QHBoxLayout;
    for (int id : {IdcSaveFile, IdcLoadFile, IdcHistory}) {
        auto* b = new QPushButton(this);
        CControlId::Set(b, id);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this,
                id == IdcSaveFile   ? &CDialogSettingS::OnSaveFile
                : id == IdcLoadFile ? &CDialogSettingS::OnLoadFile
                                    : &CDialogSettingS::OnHistory);
    }
    buttons->addStretch(1);
    m_change = new QPushButton(this);
    CControlId::Set(m_change, IdcChange);
    m_cancel = new QPushButton(this);
    CControlId::Set(m_cancel, IdcCancel);
    // Enter must not save or close by accident.
    m_change->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_change);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);

    // Can be looked up only now that the fields exist. The pointers are used later without a null
    // check, so the four ids must stay in the tables.
    m_speedControl = FindControl<QCheckBox>(this, IdcSpeedControl);
    m_protocol = FindControl<QComboBox>(this, IdcProtocol);
    m_canProtocol = FindControl<QComboBox>(this, IdcCanProtocol);
    m_current = FindControl<QComboBox>(this, 1174);

    connect(m_change, &QPushButton::clicked, this, &CDialogSettingS::OnChangeButton);
    connect(m_cancel, &QPushButton::clicked, this, &CDialogSettingS::OnCancelButton);
    // clicked, and activated on the next line, come from the user's actions and not from
    // setChecked or setCurrentIndex. LoadValues can therefore set both controls without raising
    // the question or changing what is enabled.
    connect(m_speedControl, &QCheckBox::clicked, this, &CDialogSettingS::OnSpeedControlClicked);
    connect(m_protocol, &QComboBox::activated, this, &CDialogSettingS::OnProtocolChanged);
}

// Prepares the dialog anew at each opening, so texts, lists and values are current even when the
// same object is shown again.
int CDialogSettingS::exec() {
    OnInitDialog();
    return QDialog::exec();
}

// The order matters: lists are filled before LoadValues, which selects items by index and would
// find none in an empty list. SetMode(0) puts the dialog in view mode whatever state the last
// opening left.
void CDialogSettingS::OnInitDialog() {
    setWindowTitle(CUiText::Get(kCaptionText));
    CaptionFileButtons(this);
    FillCombos();
    CLangControls::ApplyControlTexts(this, kTexts, kTextCount);
    CLangControls::SetControlText(this, IdcChange, kTextChange);
    SetMode(0);
    LoadValues();
}

// Renews the captions without touching field values or the mode, so it can run while the user is
// editing. The two buttons take the texts that belong to the current mode.
void CDialogSettingS::Recaption() {
    setWindowTitle(CUiText::Get(kCaptionText));
    CaptionFileButtons(this);
    CLangControls::ApplyControlTexts(this, kTexts, kTextCount);
    CLangControls::SetControlText(this, IdcCancel, m_edit ? kTextCancelSetting : kTextExit);
    CLangControls::SetControlText(this, IdcChange, m_edit ? kTextSaveSetting : kTextChange);
}

// Fills the lists whose items do not depend on the loaded values; the two protocol lists are built
// in LoadValues. In these lists the row number must equal the item data, because LoadValues
// selects by row and StoreValues reads the data.
void CDialogSettingS::FillCombos() {
    const SECUParams p = m_ecu ? m_ecu->GetParams() : SECUParams();
    int available = 0;
    if (m_ecu)
        m_ecu->GetParameterText(kCurrentParam, nullptr, nullptr, &available);
    m_current->clear();
    // Always present as row 0, so that step i stands at row i; it is the only item when the
    // parameter is not available.
    m_current->addItem(InvalidText(), 0);
    if (available) {
        // Limited by the controller and by the table: with current_steps = 10 the last item is
        // "5.5A", and a count above 30 still stops at 30.
        const int last = std::min<int>(kCurrentItemsMax, p.current_steps);
        for (int i = 1; i <= last; ++i)
            m_current->addItem(QString::fromUtf8(kCurrentItems[i - 1]), i);
    }

    auto* sbusThrottle = FindControl<QComboBox>(this, 1084);
    sbusThrottle->clear();
    // Shows 1 to 8 but stores 0 to 7. The switch list below instead has "invalid" at 0 and stores
    // the number it shows.
    for (int i = 1; i <= 8; ++i)
        sbusThrottle->addItem(QString::number(i), i - 1);
    auto* sbusSwitch = FindControl<QComboBox>(this, 1085);
    sbusSwitch->clear();
    sbusSwitch->addItem(CUiText::Get(kTextInvalid), 0);
    for (int i = 1; i <= 16; ++i)
        sbusSwitch->addItem(QString::number(i), i);
    FillList(FindControl<QComboBox>(this, 1086), kTelemetryModes);
    FillList(FindControl<QComboBox>(this, 1151), kBaudRates);
    FillList(FindControl<QComboBox>(this, 1178), kStopBits);
    FillList(FindControl<QComboBox>(this, 1181), kCanRates);
    auto* report = FindControl<QComboBox>(this, 1187);
    auto* control = FindControl<QComboBox>(this, 1188);
    report->clear();
    control->clear();
    for (int i = 0; i < kCanAddressItems; ++i) {
        report->addItem(QString::asprintf("%05X", kReportAddressBase + kCanAddressStep * i), i);
        control->addItem(QString::asprintf("%05X", kControlAddressBase + kCanAddressStep * i), i);
    }
}

// Puts the controller's values in the fields, replacing whatever they held, in edit mode too. The
// marks go first because the file values they point out are being replaced. Without a controller
// the fields stay as they are.
void CDialogSettingS::LoadValues() {
    ClearMarks();
    ApplyTips();
    if (!m_ecu)
        return;
    const SECUParams p = m_ecu->GetParams();
    for (const SBinding& b : kBindings) {
        QWidget* w = CControlId::Find(this, b.controlId);
        std::string text;
        int selector = 0, available = 0;
        // A parameter the client does not know leaves its field untouched.
        if (!w || !m_ecu->GetParameterText(b.parameterId, &text, &selector, &available))
            continue;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A selector beyond the end of the list leaves nothing selected, and StoreValues then
            // passes that list over.
            combo->setCurrentIndex(selector < combo->count() ? selector : -1);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // A flagged value of 0 means "not in use": shown empty, like an unavailable one.
            const bool unset = b.onlyWhenSet && p.value[b.parameterId] == 0;
            edit->setText(unset || !available ? QString() : QString::fromStdString(text));
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            check->setChecked(selector != 0);
        }
    }

    m_protocol->clear();
    // One item for each option bit set, with the code as its data: bits 0x21 give "Other" with
    // code 1 and "CANBus" with code 6, at rows 0 and 1. Rows and codes differ, hence the search
    // with findData.
    if (p.bus_option_bits != 0) {
        for (int bit = 0; bit < kProtocolsOffered; ++bit)
            if (p.bus_option_bits & (1u << bit))
                m_protocol->addItem(QString::fromUtf8(kProtocolNames[bit]), bit + 1);
        const int at = m_protocol->findData(int(p.telemetry_protocol));
        // A reported protocol that is not among the offered ones selects the first item.
        m_protocol->setCurrentIndex(at >= 0 ? at : 0);
    } else {
        // No option bits means no choice: the single item has code 0, and SetMode keeps the list
        // disabled.
        m_protocol->addItem(InvalidText(), 0);
        m_protocol->setCurrentIndex(0);
    }

    m_canProtocol->clear();
    // The variant field is one less than the number of choices: 2 gives the items 1, 2 and 3 with
    // data 0, 1 and 2.
    for (int i = 1; i <= p.can_variant + 1; ++i)
        m_canProtocol->addItem(QString::asprintf("%d", i), i - 1);
    int canSelector = 0;
    m_ecu->GetParameterText(kCanSubProtocolParam, nullptr, &canSelector, nullptr);
    m_canProtocol->setCurrentIndex(canSelector < m_canProtocol->count() ? canSelector : -1);
}

// Switches between viewing (0) and editing (1). A bound field can be edited when the client knows
// the parameter, the controller has it available and it is not a flagged one at 0. Leaving edit
// mode also removes the marks of a loaded file, but the field contents stay until the next
// LoadValues.
void CDialogSettingS::SetMode(int edit) {
    const SECUParams p = m_ecu ? m_ecu->GetParams() : SECUParams();
    for (const SBinding& b : kBindings) {
        QWidget* w = CControlId::Find(this, b.controlId);
        if (!w)
            continue;
        int available = 0;
        const bool known = m_ecu && m_ecu->GetParameterText(b.parameterId, nullptr, nullptr, &available);
        const bool unset = b.onlyWhenSet && p.value[b.parameterId] == 0;
        w->setEnabled(edit && known && available && !unset);
    }
    m_edit = edit;
    if (edit) {
        CLangControls::SetControlText(this, IdcCancel, kTextCancelSetting);
        CLangControls::SetControlText(this, IdcChange, kTextSaveSetting);
        m_protocol->setEnabled(p.bus_option_bits != 0);
    } else {
        CLangControls::SetControlText(this, IdcCancel, kTextExit);
        CLangControls::SetControlText(this, IdcChange, kTextChange);
        m_protocol->setEnabled(false);
        ClearMarks();
    }
    // Comes last because it sets the serial and CAN fields over what the loop above decided for
    // them.
    LinkEnabling(edit);
}

// Gives the protocol code, not the row; 0 stands for an empty list or the "invalid" item.
int CDialogSettingS::SelectedProtocol() const {
    const QVariant data = m_protocol->currentData();
    return data.isValid() ? data.toInt() : 0;
}

// With can_flag set, the serial and CAN fields are both usable. Otherwise the selected protocol
// decides: CANBus opens the CAN fields and closes the serial ones, and any other does the reverse.
// Outside edit mode both sets end up disabled.
void CDialogSettingS::LinkEnabling(int edit) {
    const SECUParams p = m_ecu ? m_ecu->GetParams() : SECUParams();
    const int protocol = SelectedProtocol();
    const bool on = edit != 0;
    if (p.can_flag) {
        SetEnabledIds(this, kUartControls, on);
        SetEnabledIds(this, kCanControls, on);
    } else if (protocol == kProtocolCanBus) {
        SetEnabledIds(this, kUartControls, false);
        SetEnabledIds(this, kCanControls, on);
    } else {
        SetEnabledIds(this, kUartControls, on);
        SetEnabledIds(this, kCanControls, false);
    }
}

void CDialogSettingS::OnProtocolChanged() {
    const SECUParams p = m_ecu ? m_ecu->GetParams() : SECUParams();
    // The receiver-bus fields are open for codes 0 and 1, or when the controller offers no
    // protocol choice. Selecting "ZK", code 2, closes them.
    SetEnabledIds(this, kSbusControls, p.bus_option_bits == 0 || SelectedProtocol() <= kProtocolOther);
    LinkEnabling(m_edit);
}

// One button with two meanings: the first press opens the fields, the second checks and stores
// them. View mode returns only after StoreValues has succeeded.
void CDialogSettingS::OnChangeButton() {
    if (!m_edit) {
        SetMode(1);
        return;
    }
    // A refused value leaves the dialog in edit mode with nothing sent.
    const QString refused = RefusedInput();
    if (!refused.isEmpty()) {
        if (m_notice)
            m_notice(this, refused);
        return;
    }
    if (!StoreValues())
        return; // kept in edit mode: nothing was written
    SetMode(0);
}

// Gives the message for the first refused field in layout order, or an empty string when all pass.
// Lists and check boxes are not examined, as they offer fixed choices, and disabled edits are
// skipped because the user cannot correct them.
QString CDialogSettingS::RefusedInput() const {
    for (const SGroup& g : Groups())
        for (const SRow& r : g.rows) {
            auto* edit = r.kind == EKind::Edit ? FindControl<QLineEdit>(this, r.controlId) : nullptr;
            if (!edit || !edit->isEnabled())
                continue;
            // The label's caption goes along so that the message can name the field as the user
            // sees it.
            const QString label = CLangControls::GetCaption(CControlId::Find(this, r.labelId));
            const QString why =
                CParamInput::Check(label, edit->text(), r.hint ? QString::fromUtf8(r.hint) : QString());
            if (!why.isEmpty())
                return why;
        }
    return QString();
}

void CDialogSettingS::OnCancelButton() {
    if (!m_edit) {
        reject();
        return;
    }
    // The controller's values come back with the next event 302 and replace the edits.
    if (m_ecu)
        m_ecu->RequestParameterRead();
    SetMode(0);
}

// Keeps the controller's present set, stages the fields, commits once and notes what differed. A
// false result comes before the first staged value, so the caller may stay in edit mode with the
// controller's set unchanged.
bool CDialogSettingS::StoreValues() {
    if (!m_ecu)
        return false;
    CSnapshotHistory::SEntry kept;
    if (!CSnapshotGuard::BeforeWrite(this, *m_ecu, CSnapshotGuard::kCauseChange, m_writeAnyway, kept))
        return false;
    // What goes out that differs from the set kept: the note beside the snapshot.
    SParamSnapshot before;
    // The reason for a failed load is not used: the old set serves only the note of differences,
    // so the write goes on without it.
    std::string ignored;
    if (!kept.path.empty())
        CParamSnapshot::Load(kept.path, before, ignored);
    // The values as staged, beside the set kept: their differences are what goes out.
    SParamSnapshot staged = before;
    // Sends a value to the client and repeats it in the local copy, so that the two stay in step.
    // Lists and check boxes pass an empty text and a selector; the copy then keeps its earlier
    // text and takes the new selector. An id missing from the kept set changes nothing in the
    // copy.
    auto stage = [&](int id, const std::string& text, int selector) {
        m_ecu->SetParameterFromText(id, text, selector);
        for (auto& e : staged.parameters)
            if (e.id == id) {
                e.text = text.empty() ? e.text : text;
                e.selector = selector;
            }
    };
    for (const SBinding& b : kBindings) {
        QWidget* w = CControlId::Find(this, b.controlId);
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A list without a selection has nothing to give back.
            if (combo->currentIndex() >= 0)
                stage(b.parameterId, std::string(), combo->currentData().toInt());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // An edit is passed on as text, and its selector is always 0.
            stage(b.parameterId, edit->text().toStdString(), 0);
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            stage(b.parameterId, std::string(), check->isChecked() ? 1 : 0);
        }
    }
    // Cut to the low byte as in the call below, so the note compares the same number that is sent.
    staged.telemetry_protocol = SelectedProtocol() & 0xFF;
    m_ecu->SetTelemetryProtocol(SelectedProtocol() & 0xFF);
    if (m_canProtocol->currentIndex() >= 0)
        m_ecu->SetCanSubProtocol(m_canProtocol->currentIndex() & 0xFF);
    // The staged set is the first argument of Diff, so d.file holds the new value and the note
    // lists what was written, not what was there before.
    std::vector<std::pair<int, std::string>> written;
    for (const auto& d : CParamSnapshot::Diff(staged, before))
        written.emplace_back(d.id, CParamSnapshot::Shown(d.file));
    m_ecu->CommitParameters();
    CSnapshotGuard::NoteWritten(kept, written);
    return true;
}

void CDialogSettingS::OnHistory() {
    CDialogHistory history(m_ecu, this);
    // Points to a local object, so it is valid only while the history is open and must be null
    // again before this method returns. Meanwhile OnParametersRead passes finished reads on
    // through it.
    m_history = &history;
    history.Reload();
    if (m_openHistory)
        m_openHistory(&history);
    else
        history.exec();
    m_history = nullptr;
    // A restore there changed the controller: the dialog shows its values again.
    if (m_ecu)
        m_ecu->RequestParameterRead();
}

// Without a question callable the click counts as refused. setChecked does not emit clicked, so
// putting the box back does not ask again.
void CDialogSettingS::OnSpeedControlClicked() {
    // The box has toggled already; Cancel puts it back.
    if (!(m_question && m_question(this, SpeedControlQuestion())))
        m_speedControl->setChecked(!m_speedControl->isChecked());
}

// The open history is told first, so that its differences follow the new values; the fields here
// are loaded only while the dialog is visible.
void CDialogSettingS::OnParametersRead() {
    if (m_history)
        m_history->OnParametersRead();
    if (isVisible())
        LoadValues();
}

// Closes the dialog like a cancel; edits not yet stored are dropped.
void CDialogSettingS::OnControllerLost() {
    reject();
}

// --- parameter snapshots ---

bool CDialogSettingS::IsMarked(int controlId) const {
    const QWidget* w = CControlId::Find(this, controlId);
    return w && std::find(m_marked.begin(), m_marked.end(), w) != m_marked.end();
}

// Replaces the whole tip, including the line Mark adds with the controller's value. LoadValues
// therefore clears the marks before it calls this.
void CDialogSettingS::ApplyTips() {
    for (const SBinding& b : kBindings)
        if (QWidget* w = CControlId::Find(this, b.controlId))
            w->setToolTip(CFieldTips::ParameterTip(m_ecu, b.parameterId));
}

// Empty for a field without a row in kBindings, such as the protocol list; its mark then shows the
// controller's value alone.
QString CDialogSettingS::BaseTip(const QWidget* field) const {
    for (const SBinding& b : kBindings)
        if (CControlId::Get(field) == b.controlId)
            return CFieldTips::ParameterTip(m_ecu, b.parameterId);
    return QString();
}

// Colours the field and adds the controller's value below its usual tip. The list holds plain
// pointers, which stay valid because the fields live as long as the dialog.
void CDialogSettingS::Mark(QWidget* field, const QString& controllerValue) {
    field->setStyleSheet(MarkedStyle());
    const QString base = BaseTip(field);
    field->setToolTip((base.isEmpty() ? QString() : base + QLatin1Char('\n')) +
                      Tr("Controller: %1", "控制器: %1").arg(controllerValue));
    m_marked.push_back(field);
}

// An empty style sheet gives the field back its normal look. The tip is set to the usual one
// rather than emptied, so the parameter's description is not lost.
void CDialogSettingS::ClearMarks() {
    for (QWidget* w : m_marked) {
        w->setStyleSheet(QString());
        w->setToolTip(BaseTip(w));
    }
    m_marked.clear();
}

QString CDialogSettingS::ChooseFile(bool save) {
    // Shared by saving and loading: both need a complete set from the controller. A path that is
    // not empty also tells the callers that m_ecu is not null, which is why they use it without a
    // check.
    if (!m_ecu || !m_ecu->IsReady() || m_ecu->IsParameterReadPending()) {
        m_notice(this, Tr("The parameters have not been read from the controller yet.", "尚未从控制器读取参数。"));
        return QString();
    }
    return m_chooseFile(this, save);
}

void CDialogSettingS::OnSaveFile() {
    const QString path = ChooseFile(true);
    if (path.isEmpty())
        return;
    // What the controller holds, not unsaved edits: a snapshot is the controller's set.
    const std::string error = CParamSnapshot::Save(path.toStdString(), CParamSnapshot::Capture(*m_ecu));
    if (!error.empty())
        m_notice(this, Tr("The parameters were not saved: %1", "参数未保存: %1").arg(QString::fromStdString(error)));
}

void CDialogSettingS::ShowFileValue(QWidget* field, const SParamDifference& d) {
    // Bound lists have the selector as their row. The protocol list leaves out what the controller
    // does not offer, so its code is searched: with option bits 0x21, code 6 is at row 1.
    if (auto* combo = qobject_cast<QComboBox*>(field))
        combo->setCurrentIndex(d.id == CParamSnapshot::kTelemetryId ? combo->findData(d.file.selector)
                                                                     : d.file.selector);
    else if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setText(QString::fromStdString(d.file.text));
    else if (auto* check = qobject_cast<QCheckBox*>(field))
        check->setChecked(d.file.selector != 0);
    // The file's value is in the field now, so the mark names the other side, the value the
    // controller holds.
    Mark(field, QString::fromStdString(CParamSnapshot::Shown(d.controller)));
}

// Loads a file, asks if it comes from another kind of controller, then goes through the values
// that differ. One that fits is shown and marked; one that does not is collected with its reason.
// Values equal to the controller's are not touched.
void CDialogSettingS::OnLoadFile() {
    const QString path = ChooseFile(false);
    if (path.isEmpty())
        return;
    SParamSnapshot file;
    std::string error;
    if (!CParamSnapshot::Load(path.toStdString(), file, error)) {
        m_notice(this, Tr("The file was not loaded: %1", "文件未载入: %1").arg(QString::fromStdString(error)));
        return;
    }
    const SParamSnapshot controller = CParamSnapshot::Capture(*m_ecu);
    std::string why;
    // A mismatch of kind is a question, not an error; without a question callable it counts as
    // refused.
    if (!CParamSnapshot::SameKind(file, controller, why) &&
        !(m_question && m_question(this, Tr("%1. Load its values anyway?", "%1。仍然载入吗?")
                                             .arg(QString::fromStdString(why)))))
        return;

    // Fill the edits only: nothing goes to the controller until the user stores as usual.
    if (!m_edit)
        SetMode(1);
    // Entering edit mode does not remove marks, so those of a file loaded earlier are cleared
    // here.
    ClearMarks();
    QStringList leftOut;
    for (const SParamDifference& d : CParamSnapshot::Diff(file, controller)) {
        const QString name = QStringLiteral("%1 %2").arg(d.id).arg(QString::fromStdString(d.name));
        QWidget* field = nullptr;
        if (d.id == CParamSnapshot::kTelemetryId) {
            // A protocol this controller does not offer gives no field and is reported below as
            // left out.
            field = m_protocol->findData(d.file.selector) >= 0 ? m_protocol : nullptr;
        } else {
            for (const SBinding& b : kBindings)
                if (b.parameterId == d.id)
                    field = CControlId::Find(this, b.controlId);
        }
        // A disabled field would hide a change the user cannot edit, so such a value is listed
        // instead of shown. This check needs edit mode, since SetMode(0) disables the fields.
        if (!d.available || !field || !field->isEnabled()) {
            leftOut << Tr("%1: not on this controller or not in this dialog", "%1: 控制器或本窗口中没有此项").arg(name);
            continue;
        }
        SParamSnapshotEntry value = d.file;
        value.id = d.id;
        // The protocol skips this check because findData has already shown that it is on offer.
        // For the others, CheckValue puts its reason in why, which becomes the line in the
        // message.
        if (d.id != CParamSnapshot::kTelemetryId && !CParamSnapshot::CheckValue(*m_ecu, value, why)) {
            leftOut << QString::fromStdString(why);
            continue;
        }
        ShowFileValue(field, d);
    }
    // setCurrentIndex does not emit activated, so a protocol taken from the file has to update the
    // dependent fields here, after all values are filled in.
    if (m_protocol->isEnabled())
        OnProtocolChanged();
    // Three outcomes: values left out are listed; with none left out and none marked, the sets are
    // reported as equal; otherwise the marks on the fields are the only answer.
    if (!leftOut.isEmpty())
        m_notice(this, Tr("These values of the file were not loaded:\n%1", "文件中的以下数值未载入:\n%1")
                           .arg(leftOut.join(QLatin1Char('\n'))));
    else if (m_marked.empty())
        m_notice(this, Tr("The controller holds the file's values.", "控制器的参数与文件相同。"));
}
