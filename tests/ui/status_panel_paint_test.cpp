// The status panel at rest: a status pass that leaves a value as it was paints neither its
// field nor any group box; a value that changes paints its field alone, and the field looks as
// a plain line edit in its place does, in either palette.
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QSet>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "sim/SimECU.h"
#include "sim/SimFaults.h"
#include "sim/VirtualECU.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "ui/controls/Palette.h"
#include "ui/controls/ReadoutField.h"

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
    QSet<QObject*> changed; // the fields whose text changed while watched
    const QList<QLineEdit*> edits = panel->findChildren<QLineEdit*>();
    ASSERT_FALSE(edits.isEmpty());
    for (QLineEdit* e : edits) {
        e->installEventFilter(&counter);
        QObject::connect(e, &QLineEdit::textChanged, &counter, [&changed, e] { changed.insert(e); });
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
    // Not even the group box of a field that changed: the fields paint all of their rectangles.
    for (QGroupBox* b : boxes)
        EXPECT_EQ(counter.counts.value(b), 0) << "group box \"" << b->title().toStdString() << "\"";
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
    Pump(300);
    for (QGroupBox* b : boxes)
        EXPECT_EQ(counter.counts.value(b), 0) << "group box \"" << b->title().toStdString() << "\" after a change";
}

// The fields show a status block once its pass ends: a pass that loses an answer, and so takes
// no chart sample, still shows the status it read.
TEST_F(StatusPanelPaint, PassesThatLoseAnswersStillShowTheirStatus) {
    CWindowRig rig;
    ASSERT_TRUE(rig.WaitReady());
    auto* rc = qobject_cast<QLineEdit*>(rig.Dlg().Control(kRcInput1));
    ASSERT_NE(rc, nullptr);
    SSimFaultOptions lossy;
    lossy.dropPercent = 35;
    rig.Demo().Virtual().SetFaults(lossy);
    for (const int stick : {1700, 1300}) {
        rig.Demo().Sim().SetStick(stick, 1000);
        EXPECT_TRUE(WaitUntil([&] { return rc->text() == QString::number(stick); }, 30000)) << rc->text().toStdString();
    }
    rig.Demo().Virtual().SetFaults(SSimFaultOptions{});
}

// A group box of rows with a value field each, the first in the group box's top left corner.
struct SFieldBox {
    QGroupBox box{QStringLiteral("Fuel")};
    QList<QLineEdit*> fields;
    explicit SFieldBox(bool readout) {
        auto* grid = new QGridLayout(&box);
        grid->setContentsMargins(4, 2, 4, 3);
        for (int row = 0; row < 3; ++row) {
            QLineEdit* e = readout ? new CReadoutField : new QLineEdit;
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::NoFocus);
            e->setTextMargins(1, 0, 1, 0);
            e->setText(QString::number(12.5 * row, 'f', 3));
            grid->addWidget(e, row, 0);
            fields.append(e);
        }
        box.resize(160, 110);
        box.show();
    }
};

TEST_F(StatusPanelPaint, AReadoutFieldLooksAsAPlainLineEditInBothPalettes) {
    for (const CPalette::EChoice choice : {CPalette::ChoiceLight, CPalette::ChoiceDark}) {
        CPalette::Apply(choice);
        SFieldBox plain(false), readout(true);
        ASSERT_TRUE(WaitUntil([&] { return plain.box.isVisible() && readout.box.isVisible(); }));
        Pump(100);
        // Each field as it first shows, after a new value, and once the box has grown.
        for (int step = 0; step < 3; ++step) {
            if (step == 1) {
                plain.fields[1]->setText(QStringLiteral("7.125"));
                readout.fields[1]->setText(QStringLiteral("7.125"));
            } else if (step == 2) {
                plain.box.resize(220, 140);
                readout.box.resize(220, 140);
            }
            Pump(100);
            const QImage a = plain.box.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage b = readout.box.grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(a.size(), b.size());
            int differ = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    differ += a.pixel(x, y) != b.pixel(x, y);
            EXPECT_EQ(differ, 0) << (choice == CPalette::ChoiceDark ? "dark" : "light") << ", step " << step;
        }
    }
    CPalette::Apply(CPalette::ChoiceLight);
}

} // namespace
