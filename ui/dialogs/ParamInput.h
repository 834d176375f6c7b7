#pragma once
#include <QString>

class QObject;
class QValidator;

// Checks of the parameter dialog's typed values, before anything goes to the controller: a
// number in C notation (digits, an optional sign and one decimal point, whatever the user's
// locale), and, where the dialog prints a range beside the field ("0.2-2.5s", "2 - 70"), a value
// inside it. The texts name the field and the range in the current language.
class CParamInput {
  public:
    // A validator for the numeric edits: lets only C-notation numbers be typed.
    static QValidator* NewValidator(QObject* parent);
    // The range printed in a hint: two numbers joined by '-' and an optional unit after the
    // second ("0.2-2.5s", "2 - 70"); false when the hint holds no range ("kPa").
    static bool ParseRange(const QString& hint, double* low, double* high);
    // Empty when the text is acceptable; else the message to show. label: the field's caption,
    // hint: the text printed beside the field (may be empty).
    static QString Check(const QString& label, const QString& text, const QString& hint);
};
