#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "ui/ControlId.h"
#include "ui/ControlTable.h"

namespace {

QWidget* Control(QWidget* parent, int id) {
    auto* w = new QLineEdit(parent);
    CControlId::Set(w, id);
    return w;
}

// Hazard: the table answering otherwise than the walk it replaces. A window with nested
// controls, a repeated id, an enclosed page with ids of its own and an owned dialog; ids in
// the table's direct range and past it.
TEST(ControlTable, GivesTheWalksAnswersAndFollowsChangesOfTheTree) {
    EnsureApp();
    for (const int base : {0, CControlTable::kDirectIds}) {
        SCOPED_TRACE(base);
        QWidget window;
        QWidget* group = Control(&window, base + 10);
        QWidget* first = Control(group, base + 11);
        Control(&window, base + 11); // the same id later in the tree: the first one wins
        QWidget* page = Control(&window, base + 20);
        CControlId::MarkDialog(page);
        Control(page, base + 12); // the page's own id: not one of the window's
        auto* dialog = new QDialog(&window);
        Control(dialog, base + 13);

        CControlTable table(&window);
        for (int id : {10, 11, 12, 13, 20, 99})
            EXPECT_EQ(table.Find(base + id), CControlId::Find(&window, base + id)) << id;
        EXPECT_EQ(table.Find(base + 11), first);
        EXPECT_EQ(table.Find(base + 12), nullptr);
        EXPECT_EQ(table.Find(base + 13), nullptr) << "a dialog's controls are its own";

        // Opening another dialog changes nothing; a control added later is found; a deleted one
        // is not handed out again.
        auto* later = new QDialog(&window);
        Control(later, base + 10);
        EXPECT_EQ(table.Find(base + 10), group);
        QWidget* added = Control(group, base + 30);
        EXPECT_EQ(table.Find(base + 30), added);
        delete first;
        EXPECT_EQ(table.Find(base + 11), CControlId::Find(&window, base + 11));
        EXPECT_NE(table.Find(base + 11), nullptr) << "the other control with id 11";
        delete added;
        EXPECT_EQ(table.Find(base + 30), nullptr);
    }
}

} // namespace
