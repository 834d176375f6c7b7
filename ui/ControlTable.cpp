/*
 * Finds a window's controls by id: the first Find sizes the direct array and walks the tree once,
 * and later calls read the recorded pointers. Ids from 0 up to kDirectIds sit in the array, and
 * others, negative ones included, in the hash. Entries are guarded pointers, so one whose widget
 * was deleted counts as missing.
 */
#include "ui/ControlTable.h"

#include "ui/ControlId.h"

void CControlTable::Build() {
    m_built = true;
    if (!m_root)
        return;
    // Depth first in child order, like CControlId::Find: the first control of an id wins, and
    // the controls of an enclosed dialog are its own.
    QList<const QWidget*> stack{m_root};
    while (!stack.isEmpty()) {
        const QWidget* w = stack.takeLast();
        if (w != m_root) {
            const int id = CControlId::Get(w);
            if (id != 0 && !Slot(id))
                Record(id, const_cast<QWidget*>(w));
            if (CControlId::IsDialog(w))
                continue;
        }
        const QObjectList& children = w->children();
        // Pushed in reverse, so that takeLast yields the first child first.
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            auto* child = qobject_cast<QWidget*>(*it);
            if (child && !child->isWindow())
                stack.append(child);
        }
    }
}

QPointer<QWidget>* CControlTable::Slot(int id) {
    if (id >= 0 && id < kDirectIds) {
        QPointer<QWidget>& slot = m_direct[size_t(id)];
        return slot.isNull() ? nullptr : &slot;
    }
    auto it = m_controls.find(id);
    return it != m_controls.end() && !it->isNull() ? &*it : nullptr;
}

void CControlTable::Record(int id, QWidget* w) {
    if (id >= 0 && id < kDirectIds)
        m_direct[size_t(id)] = w;
    else
        m_controls.insert(id, w);
}

QWidget* CControlTable::Find(int id) {
    if (!m_built) {
        m_direct.resize(kDirectIds);
        Build();
    }
    if (QPointer<QWidget>* slot = Slot(id))
        return slot->data();
    // A miss is not recorded: an id without a control costs a walk each time.
    QWidget* w = CControlId::Find(m_root, id);
    if (w)
        Record(id, w);
    return w;
}
