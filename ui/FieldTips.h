#pragma once
#include <QString>

class CDeviceECU;
class QAbstractButton;
class QWidget;

// The tooltips of the value fields: each field's full name and unit, and for an engine
// parameter its range, in the current language. Set again after a language switch.
class CFieldTips {
  public:
    // Unit words as the fields and charts show them; Unit gives one in the current language.
    static constexpr const char* kUnitRpm = "rpm";
    static constexpr const char* kUnitDegrees = "\xe2\x84\x83"; // the language table's degree sign
    static QString Unit(const char* unit);
    // The unit of the curve of a records-tab channel box ("" where it has none).
    static QString ChannelUnit(int boxId);
    // "Name" alone without a unit, else "Name\nUnit: u".
    static QString Tip(const QString& name, const QString& unit);
    // The unit of a status field of the main window ("" where it has none or is no field).
    static QString StatusUnit(int fieldId);
    // Every status field of the main window under root.
    static void ApplyStatusTips(QWidget* root);
    // The records tab's channel boxes under root: the channel's name and unit.
    static void ApplyChannelTips(QWidget* root);
    // An engine parameter's tip: its name, unit and, once the controller's set is read, range.
    static QString ParameterTip(const CDeviceECU* ecu, int parameterId);
    // The pump tab's AU / AD button: what a press does now ("C" stops the ramp).
    static void ApplyRampTip(QAbstractButton* button, bool up);
};
