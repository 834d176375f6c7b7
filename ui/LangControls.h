#pragma once
#include <QWidget>

// One entry of a window's control-text table: the control and the text id of its caption.
struct ControlText {
    int controlId;
    int textId;
};

// The window side of the language table: captions of controls found by their control ids.
class CLangControls {
  public:
    // For each entry in order: when the window has a control with that id, its caption becomes
    // the entry's text in the current language; a missing control is skipped.
    static void ApplyControlTexts(QWidget* window, const ControlText* table, int count);
    // One caption, repainted at once; nothing when the window lacks the control.
    static void SetControlText(QWidget* window, int controlId, int textId);
    // Sets the caption of a label, group box, button, check box or edit field.
    static void SetCaption(QWidget* control, const QString& text);
    static QString GetCaption(const QWidget* control);
    // Buttons and tabs take '&' as a shortcut mark; the texts mean a plain '&'.
    static QString EscapeMnemonic(const QString& text);
    static QString UnescapeMnemonic(const QString& text);
};
