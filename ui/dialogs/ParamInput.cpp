#include "ui/dialogs/ParamInput.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "resources/AppLangTable.h"
#include "ui/UiText.h"

namespace {
// A plain decimal number; no exponent, no group separators, the point as decimal sign.
const QString kNumber = QStringLiteral("[+-]?(\\d+(\\.\\d*)?|\\.\\d+)");
const QString kTypedNumber = QStringLiteral("[+-]?\\d*\\.?\\d*");
// Two numbers and an optional unit: "0.2-2.5s", "2 - 70".
const QString kRange =
    QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*-\\s*(\\d+(?:\\.\\d+)?)\\s*[A-Za-z%]*\\s*$");
// The last digit of a printed bound counts: 2.50000001 is outside "0.2-2.5".
constexpr double kRangeSlack = 1e-9;

QString WithoutColon(QString label) {
    label = label.trimmed();
    while (label.endsWith(QLatin1Char(':')) || label.endsWith(QChar(0xFF1A)))
        label.chop(1);
    return label;
}
} // namespace

QValidator* CParamInput::NewValidator(QObject* parent) {
    return new QRegularExpressionValidator(QRegularExpression(kTypedNumber), parent);
}

bool CParamInput::ParseRange(const QString& hint, double* low, double* high) {
    static const QRegularExpression range(kRange);
    const QRegularExpressionMatch m = range.match(hint);
    if (!m.hasMatch())
        return false;
    *low = m.captured(1).toDouble();
    *high = m.captured(2).toDouble();
    return *low <= *high;
}

QString CParamInput::Check(const QString& label, const QString& text, const QString& hint) {
    static const QRegularExpression number(QStringLiteral("^") + kNumber + QStringLiteral("$"));
    const QString typed = text.trimmed();
    if (!number.match(typed).hasMatch())
        return CUiText::Get(kTextNotANumber).arg(WithoutColon(label), text);
    double low = 0, high = 0;
    if (!ParseRange(hint, &low, &high))
        return QString();
    // QString::toDouble reads C notation whatever the locale.
    const double v = typed.toDouble();
    if (v < low - kRangeSlack || v > high + kRangeSlack)
        return CUiText::Get(kTextOutOfRange).arg(WithoutColon(label), typed, hint.trimmed());
    return QString();
}
