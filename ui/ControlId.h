#pragma once
#include <QWidget>

// Every control of a window carries its numeric dialog control id as a dynamic property, so
// that control-text tables, the window's handlers and the tests address controls by id.
class CControlId {
public:
    static void Set(QWidget* control, int id);
    // 0 when the widget carries no id.
    static int Get(const QWidget* control);
    // The first descendant of root (depth first) with that id, or nullptr.
    static QWidget* Find(const QWidget* root, int id);

    template <typename T>
    static T* Find(const QWidget* root, int id) {
        return qobject_cast<T*>(Find(root, id));
    }
};
