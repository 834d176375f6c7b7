#include "ui/ControlId.h"

#include <QVariant>

namespace {
constexpr const char* kIdProperty = "jvControlId";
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

QWidget* CControlId::Find(const QWidget* root, int id) {
    if (!root)
        return nullptr;
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all)
        if (Get(w) == id)
            return w;
    return nullptr;
}
