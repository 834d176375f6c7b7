/*
 * Builds tooltips out of a name, a unit and, for engine parameters, a range. Two constant tables
 * tie control ids to units; the Apply passes go through them, look the control up under the given
 * root and skip ids that are not there. Parameter tips come from the parameter's entry instead,
 * with the limits asked of the controller. Texts are fetched at the moment of the call, so a tip
 * keeps its language until it is set again.
 */
#include "ui/FieldTips.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <cstring>

#include "ecu/DeviceECU.h"
#include "ecu/ParameterInfo.h"
#include "resources/AppLangTable.h"
#include "ui/ControlId.h"
#include "ui/UiText.h"

namespace {
constexpr const char* kDegrees = CFieldTips::kUnitDegrees;
constexpr const char* kRpm = CFieldTips::kUnitRpm;

struct SStatusTip {
    int fieldId;
    int nameTextId;
    const char* unit; // "" without one
    int parameterId;  // the unit comes from the parameter's entry when not 0
};
constexpr SStatusTip kStatusTips[] = {
    {1044, kTextTipEngineState, "", 0},   {1023, kTextTipCpuUsage, "%", 0},
    {1051, kTextTipEcuTemp, kDegrees, 0}, {1030, kTextTipRcVoltage, "V", 0},
    {1031, kTextTipPowerVoltage, "V", 0}, {1033, kTextTipCurrent, "A", 0},
    {1038, kTextTipPressure, "kPa", 0},   {1057, kTextTipAltitude, "m", 0},
    {1032, kTextTipRcThrottle, "", 0},    {1055, kTextTipRcSwitch, "", 0},
    {1025, kTextTipThrottleMax, "", 1},   {1036, kTextTipThrottleMin, "", 2},
    {1029, kTextTipThrottleIdle, "", 3},  {1045, kTextTipTcuVersion, "", 0},
    {1054, kTextTipTcuVoltage, "V", 0},   {1056, kTextTipTcuTemp, kDegrees, 0},
    {1037, kTextTipStarterState, "", 0},  {1039, kTextTipStarterRpm, kRpm, 0},
    {1040, kTextTipStarterTemp, kDegrees, 0}, {1047, kTextTipEcuPump, "", 0},
    {1026, kTextTipTcuPump, "", 0},       {1041, kTextTipPumpState, "", 0},
    {1043, kTextTipPumpRpm, kRpm, 0},     {1046, kTextTipPumpTemp, kDegrees, 0},
    {1052, kTextTipIgnPumpState, "", 0},  {1053, kTextTipIgnPumpRpm, kRpm, 0},
    {1058, kTextTipIgnPumpTemp, kDegrees, 0}, {1059, kTextTipFuelTemp, kDegrees, 0},
    {1060, kTextTipFuelPress, "MPa", 0},  {1061, kTextTipCombPress, "MPa", 0},
    {1035, kTextTipAcVoltage, "V", 0},    {1049, kTextTipDcdcVoltage, "V", 0},
    {1050, kTextTipDcdcCurrent, "A", 0},  {1072, kTextTipDcdcTemp, kDegrees, 0},
    {1069, kTextTipRecordSpace, "", 0},   {1070, kTextTipTraffic, "", 0},
    {1004, kTextTipVersion, "", 0},
};

// The records tab's channel boxes and the units of their curves (the record's air pressure is
// in Pa, the receiver's pulses in microseconds).
struct SChannelTip {
    int boxId;
    const char* unit;
};
// Id 1072 stands here and in kStatusTips with different meanings, so the two tables must be
// applied to the roots of their own windows.
constexpr SChannelTip kChannelTips[] = {
    {1071, kRpm},  {1072, kDegrees},    {1073, kDegrees},    {1074, kDegrees}, {1076, "V"},
    {1077, "V"},   {1078, "\xc2\xb5s"}, {1079, "\xc2\xb5s"}, {1080, "Pa"},     {1081, "A"},
    {1082, "kg"},  {1075, "V"},         {1182, kRpm},        {1083, kDegrees}, {1183, "MPa"},
    {1184, "MPa"}, {1187, "V"},         {1186, kRpm},        {1188, "MPa"},
};

QString UnitText(const char* unit) {
    return CFieldTips::Unit(unit);
}

QString ParameterUnit(int parameterId) {
    const SParameterInfo* info = CParameterInfo::Find(parameterId);
    return info ? UnitText(info->unit) : QString();
}

// Six significant digits without trailing zeros: 1500.0 gives "1500" and 0.25 gives "0.25", but
// 1000000 turns into "1e+06".
QString Number(double v) {
    return QString::number(v, 'g', 6);
}
} // namespace

QString CFieldTips::Unit(const char* unit) {
    // Compared by content, so an "rpm" out of a parameter's entry is translated as well. The unit
    // must not be null; "" stands for none.
    if (std::strcmp(unit, kRpm) == 0)
        return CUiText::Get(kTextTipUnitRpm);
    return QString::fromUtf8(unit);
}

QString CFieldTips::ChannelUnit(int boxId) {
    for (const SChannelTip& t : kChannelTips)
        if (t.boxId == boxId)
            return UnitText(t.unit);
    return QString();
}

QString CFieldTips::Tip(const QString& name, const QString& unit) {
    // Both values go in with one arg call, so a "%2" inside the name would stay as it is and not
    // be replaced by the unit.
    return unit.isEmpty() ? name : CUiText::Get(kTextTipUnit).arg(name, unit);
}

QString CFieldTips::StatusUnit(int fieldId) {
    for (const SStatusTip& t : kStatusTips)
        if (t.fieldId == fieldId) {
            // Throttle max, min and idle (1025, 1036, 1029) take the unit of parameters 1, 2 and
            // 3, so the field and the parameter cannot disagree.
            if (t.parameterId != 0)
                return ParameterUnit(t.parameterId);
            // This unit is a text of the language table, which the table's plain strings cannot
            // hold.
            if (t.fieldId == 1070)
                return CUiText::Get(kTextTipUnitPerSecond);
            return UnitText(t.unit);
        }
    return QString();
}

void CFieldTips::ApplyStatusTips(QWidget* root) {
    for (const SStatusTip& t : kStatusTips)
        if (QWidget* w = CControlId::Find(root, t.fieldId))
            w->setToolTip(Tip(CUiText::Get(t.nameTextId), StatusUnit(t.fieldId)));
}

void CFieldTips::ApplyChannelTips(QWidget* root) {
    // The name is the box's present caption, so the captions must be in the new language before
    // this runs.
    for (const SChannelTip& t : kChannelTips)
        if (auto* box = CControlId::Find<QCheckBox>(root, t.boxId))
            box->setToolTip(Tip(box->text(), UnitText(t.unit)));
}

QString CFieldTips::ParameterTip(const CDeviceECU* ecu, int parameterId) {
    const SParameterInfo* info = CParameterInfo::Find(parameterId);
    if (!info)
        return QString();
    QString name = QString::fromStdString(CParameterInfo::Label(*info));
    // Without a label of its own the parameter goes by its name in the listings.
    if (name.isEmpty())
        name = QString::fromUtf8(info->name);
    const QString unit = UnitText(info->unit);
    QString tip = Tip(name, unit);
    double lo = 0, hi = 0;
    // The limits are used only when the controller gives them; otherwise the tip ends after the
    // unit. With the unit "V", limits of 3 and 4.5 read "3 V" and "4.5 V".
    if (ecu && ecu->GetParameterRange(parameterId, &lo, &hi)) {
        const QString suffix = unit.isEmpty() ? QString() : QStringLiteral(" ") + unit;
        tip += QLatin1Char('\n') + CUiText::Get(kTextTipRange).arg(Number(lo) + suffix, Number(hi) + suffix);
    }
    return tip;
}

void CFieldTips::ApplyRampTip(QAbstractButton* button, bool up) {
    if (!button)
        return;
    // The caption decides what the tip says, so it must be changed before this call. At "C" the
    // direction no longer matters.
    const bool stops = button->text() == QStringLiteral("C");
    button->setToolTip(CUiText::Get(stops ? kTextTipAutoStop : up ? kTextTipAutoUp : kTextTipAutoDown));
}
