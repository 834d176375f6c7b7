/*
 * Puts language texts onto widgets and reads captions back. ApplyControlTexts and SetControlText
 * find a control by id, fetch its text through CUiText and hand it to SetCaption, which picks the
 * Qt setter by widget class. GetCaption tests the classes in the same order, so button text
 * escaped on the way in returns unescaped.
 */
#include "ui/LangControls.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "ui/ControlId.h"
#include "ui/UiText.h"

QString CLangControls::EscapeMnemonic(const QString& text) {
    QString out = text;
    return out.replace('&', QStringLiteral("&&"));
}

// Only pairs are reduced: "R&&D" becomes "R&D", while a single '&' stays.
QString CLangControls::UnescapeMnemonic(const QString& text) {
    QString out = text;
    return out.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void CLangControls::ApplyControlTexts(QWidget* window, const ControlText* table, int count) {
    for (int i = 0; i < count; ++i)
        if (QWidget* control = CControlId::Find(window, table[i].controlId))
            SetCaption(control, CUiText::Get(table[i].textId));
}

void CLangControls::SetControlText(QWidget* window, int controlId, int textId) {
    if (QWidget* control = CControlId::Find(window, controlId)) {
        SetCaption(control, CUiText::Get(textId));
        // Paints now instead of at the next event loop pass, so the caption shows even if the
        // caller then blocks.
        control->repaint();
    }
}

// A null control fails each cast and the last test, so nothing happens.
void CLangControls::SetCaption(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(EscapeMnemonic(text));
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (control)
        control->setWindowTitle(text);
}

QString CLangControls::GetCaption(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return UnescapeMnemonic(button->text());
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    return control ? control->windowTitle() : QString();
}
