// The status panel at rest: a status pass that leaves a value as it was paints neither its
// field nor the field's group box; a value that changes still shows.
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMap>
#include <QSet>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "sim/SimECU.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"

namespace {

constexpr int kRcInput1 = 1032;

// Counts the paint events of the widgets it watches.
class CPaintCounter : public QObject {
  public:
    QMap<QObject*, int> counts;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++counts[o];
        return false;
    }
};

class StatusPanelPaint : public CAppTest {};

TEST_F(StatusPanelPaint, UnchangedValuesPaintNothingAndAChangedOneShows) {
    CWindowRig rig;
    ASSERT_TRUE(rig.WaitReady());
    auto* panel = rig.Dlg().findChild<QWidget*>(QStringLiteral("statusPanel"));
    ASSERT_NE(panel, nullptr);
    Pump(500); // the first passes' paints are done

    CPaintCounter counter;
    QSet<QObject*> changed; // the fields whose text changed while watched, and their group boxes
    const QList<QLineEdit*> edits = panel->findChildren<QLineEdit*>();
    ASSERT_FALSE(edits.isEmpty());
    for (QLineEdit* e : edits) {
        e->installEventFilter(&counter);
        QObject::connect(e, &QLineEdit::textChanged, &counter, [&changed, e] {
            changed.insert(e);
            changed.insert(e->parentWidget());
        });
    }
    const QList<QGroupBox*> boxes = panel->findChildren<QGroupBox*>();
    for (QGroupBox* b : boxes)
        b->installEventFilter(&counter);
    int passes = 0;
    QObject::connect(&rig.Dlg(), &CJetvaneDlg::StatusRefreshed, &counter, [&passes] { ++passes; });
    ASSERT_TRUE(WaitUntil([&] { return passes >= 4; }, 20000));
    Pump(300); // the paints the last pass asked for

    int painted = 0;
    for (QLineEdit* e : edits) {
        if (!changed.contains(e)) {
            EXPECT_EQ(counter.counts.value(e), 0) << "field unchanged at \"" << e->text().toStdString() << "\"";
        } else {
            ++painted;
        }
    }
    for (QGroupBox* b : boxes) {
        if (!changed.contains(b)) {
            EXPECT_EQ(counter.counts.value(b), 0) << "group box \"" << b->title().toStdString() << "\"";
        }
    }
    // The engine stands still: at most the traffic rate moves.
    EXPECT_LE(painted, 1);

    // A value that changes reaches its field and paints it.
    auto* rc = qobject_cast<QLineEdit*>(rig.Dlg().Control(kRcInput1));
    ASSERT_NE(rc, nullptr);
    const QString before = rc->text();
    counter.counts.clear();
    rig.Demo().Sim().SetStick(1600, 1000);
    ASSERT_TRUE(WaitUntil([&] { return rc->text() != before; }, 20000)) << before.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return counter.counts.value(rc) > 0; }, 5000));
}

} // namespace
