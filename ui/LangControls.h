#pragma once
#include <QWidget>
#include <vector>

class QComboBox;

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
    // Gives a control (or a window, its title) the caption of a text id now, and again at every
    // Retranslate, so that it follows the language switch; returns the control.
    template <class W> static W* Bind(W* control, int textId) {
        BindCaption(control, textId);
        return control;
    }
    static void BindCaption(QWidget* control, int textId);
    // Items of a combo box from text ids, in order; a negative id keeps that item's own text.
    static void BindItems(QComboBox* combo, const std::vector<int>& textIds);
    // The text a combo box shows while nothing is chosen.
    static void BindPlaceholder(QComboBox* combo, int textId);
    // Every bound control of root and its children (windows included) takes its caption in the
    // current language.
    static void Retranslate(QWidget* root);
    // Buttons and tabs take '&' as a shortcut mark; the texts mean a plain '&'.
    static QString EscapeMnemonic(const QString& text);
    static QString UnescapeMnemonic(const QString& text);
};
