#pragma once
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <vector>

// The controls of one window by control id, resolved once. The first look-up walks the window's
// tree (as CControlId::Find does, so enclosed dialogs keep their own ids) and records every
// control; later look-ups cost one index (a hash probe for ids past kDirectIds) instead of a walk
// with a property read per widget.
// A control created after that walk is found by a walk on its first look-up and then recorded;
// an entry whose widget was deleted is looked up again. Dialogs that the window opens are
// windows of their own and never change the table.
//
// Threading: the UI thread only, like the widgets.
class CControlTable {
  public:
    explicit CControlTable(const QWidget* root) : m_root(root) {}

    QWidget* Find(int id);

    // Control ids of a window lie below this: they index the table directly.
    static constexpr int kDirectIds = 4096;

  private:
    void Build();
    QPointer<QWidget>* Slot(int id); // where id's control is recorded
    void Record(int id, QWidget* w);

    const QWidget* m_root;
    std::vector<QPointer<QWidget>> m_direct; // by id, below kDirectIds
    QHash<int, QPointer<QWidget>> m_controls; // every other id
    bool m_built = false;
};
