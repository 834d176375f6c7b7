#pragma once
#include <QWidget>

// Every control of a window carries its numeric dialog control id as a dynamic property, so
// that control-text tables, the window's handlers and the tests address controls by id.
class CControlId {
  public:
    static void Set(QWidget* control, int id);
    // 0 when the widget carries no id.
    static int Get(const QWidget* control);
    // Marks a widget as a window of its own (a page or dialog): its controls have their own ids,
    // so a search from an enclosing window does not descend into it.
    static void MarkDialog(QWidget* dialog);
    static bool IsDialog(const QWidget* widget);
    // The first descendant of root with that id, or nullptr; controls of enclosed dialogs
    // are not searched.
    static QWidget* Find(const QWidget* root, int id);

    template <typename T> static T* Find(const QWidget* root, int id) {
        return qobject_cast<T*>(Find(root, id));
    }
};
