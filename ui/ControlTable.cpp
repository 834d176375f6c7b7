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
            if (id != 0 && !m_controls.contains(id))
                m_controls.insert(id, const_cast<QWidget*>(w));
            if (CControlId::IsDialog(w))
                continue;
        }
        const QObjectList& children = w->children();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            auto* child = qobject_cast<QWidget*>(*it);
            if (child && !child->isWindow())
                stack.append(child);
        }
    }
}

QWidget* CControlTable::Find(int id) {
    if (!m_built)
        Build();
    auto it = m_controls.find(id);
    if (it != m_controls.end() && !it->isNull())
        return it->data();
    QWidget* w = CControlId::Find(m_root, id);
    if (w)
        m_controls.insert(id, w);
    return w;
}
