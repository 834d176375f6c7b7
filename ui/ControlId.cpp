/*
 * Stores control ids and dialog marks as dynamic properties on the widgets themselves and searches
 * the widget tree depth first for an id.
 */
#include "ui/ControlId.h"

#include <QVariant>

namespace {
constexpr const char* kIdProperty = "jvControlId";
constexpr const char* kDialogProperty = "jvDialog";

QWidget* FindIn(const QObject* parent, int id) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // A dialog owned by this window is a window of its own with its own ids.
        if (!w || w->isWindow())
            continue;
        // The id is compared before the dialog mark is looked at, so a marked page can itself be
        // found although its children are skipped.
        if (CControlId::Get(w) == id)
            return w;
        if (!CControlId::IsDialog(w))
            if (QWidget* found = FindIn(w, id))
                return found;
    }
    return nullptr;
}
} // namespace

void CControlId::MarkDialog(QWidget* dialog) {
    if (dialog)
        dialog->setProperty(kDialogProperty, true);
}

bool CControlId::IsDialog(const QWidget* widget) {
    return widget && widget->property(kDialogProperty).toBool();
}

void CControlId::Set(QWidget* control, int id) {
    if (control)
        control->setProperty(kIdProperty, id);
}

int CControlId::Get(const QWidget* control) {
    if (!control)
        return 0;
    const QVariant v = control->property(kIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

// An id of 0 matches the first widget without an id, since Get returns 0 for those.
QWidget* CControlId::Find(const QWidget* root, int id) {
    return root ? FindIn(root, id) : nullptr;
}
