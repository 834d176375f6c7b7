/*
 * Puts texts of the current language on Qt widgets and can do so again after a language switch.
 * SetCaption and GetCaption pick the property that carries the text in each widget class. The Bind
 * calls store text ids as dynamic properties on the widget itself, so no list of bound widgets has
 * to be kept; Retranslate walks a widget tree and applies the ids it finds. ApplyControlTexts and
 * SetControlText leave no id behind, so their callers have to set those texts again.
 */
#include "ui/LangControls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QVariant>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/ControlId.h"
#include "ui/UiText.h"

QString CLangControls::EscapeMnemonic(const QString& text) {
    QString out = text;
    return out.replace('&', QStringLiteral("&&"));
}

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
        // repaint() draws before it returns, while update() would wait for the event loop, so the
        // text shows even when the caller stays busy.
        control->repaint();
    }
}

// The first matching class wins; a widget of no listed class gets the text as its window title.
// Only the button branch doubles the '&': "A & B" is stored as "A && B", and GetCaption turns it
// back.
void CLangControls::SetCaption(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(EscapeMnemonic(text));
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        plain->setPlainText(QString(text).remove(QLatin1Char('\r')));
    else if (control)
        control->setWindowTitle(text);
}

namespace {
constexpr const char* kTextIdProperty = "jvTextId";
constexpr const char* kItemIdsProperty = "jvItemTextIds";
constexpr const char* kPlaceholderProperty = "jvPlaceholderTextId";

void RetranslateOne(QWidget* w) {
    const QVariant id = w->property(kTextIdProperty);
    // No valid property means that no caption was bound, and the widget keeps its text.
    if (id.isValid())
        CLangControls::SetCaption(w, CUiText::Get(id.toInt()));
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        const QList<QVariant> ids = combo->property(kItemIdsProperty).toList();
        // Ids and items match by position up to the shorter list: three ids on a combo with two
        // items set two texts.
        for (int i = 0; i < ids.size() && i < combo->count(); ++i)
            if (ids[i].toInt() >= 0)
                combo->setItemText(i, CUiText::Get(ids[i].toInt()));
        const QVariant placeholder = combo->property(kPlaceholderProperty);
        if (placeholder.isValid())
            combo->setPlaceholderText(CUiText::Get(placeholder.toInt()));
    }
}
} // namespace

void CLangControls::BindCaption(QWidget* control, int textId) {
    if (!control)
        return;
    control->setProperty(kTextIdProperty, textId);
    SetCaption(control, CUiText::Get(textId));
}

// The items have to be in the combo already to get their texts now; ids beyond its count wait for
// a later Retranslate.
void CLangControls::BindItems(QComboBox* combo, const std::vector<int>& textIds) {
    QList<QVariant> ids;
    for (int id : textIds)
        ids.push_back(id);
    combo->setProperty(kItemIdsProperty, ids);
    RetranslateOne(combo);
}

void CLangControls::BindPlaceholder(QComboBox* combo, int textId) {
    combo->setProperty(kPlaceholderProperty, textId);
    RetranslateOne(combo);
}

void CLangControls::Retranslate(QWidget* root) {
    if (!root)
        return;
    // findChildren leaves out root itself.
    RetranslateOne(root);
    for (QWidget* w : root->findChildren<QWidget*>())
        RetranslateOne(w);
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
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        return plain->toPlainText();
    return control ? control->windowTitle() : QString();
}
