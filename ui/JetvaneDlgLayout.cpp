// The main window's controls and their arrangement.
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "ui/LangControls.h"
#include "ui/ControlId.h"
#include "ui/JetvaneDlg.h"
#include "ui/MainMenuBar.h"
#include "ui/controls/ColorFlag.h"
#include "ui/controls/ReadoutField.h"

namespace {
// Starting captions are the Chinese texts; the control-text table then applies the language.
QString Chinese(int textId) {
    // Picks the Chinese table whatever language is current, so the same text id gives the same
    // starting caption on every run. The text is decoded as UTF-8.
    return QString::fromUtf8(CLangText::GetText(textId, CLangText::kChinese));
}

// Returns the pointer it was given with its concrete type, so a widget can be created, given its
// id and put into a layout in one expression.
template <typename T> T* WithId(T* w, int id) {
    CControlId::Set(w, id);
    return w;
}

// Creates the panel's labels, fields and groups as children of the panel. Qt's parent ownership
// keeps them alive, so the builder itself can be a local that ends with BuildLayout.
class CPanelBuilder {
  public:
    explicit CPanelBuilder(QWidget* panel) : m_panel(panel) {}

    // The control id and the text id are separate numbers: Label(1147, 71) makes control 1147 with
    // text 71.
    QLabel* Label(int id, int textId) { return WithId(new QLabel(Chinese(textId), m_panel), id); }
    // For symbols that read the same in both languages, such as V or kPa. The label gets no
    // control id, so it can't be looked up by one.
    QLabel* Unit(const char* text) { return new QLabel(QString::fromUtf8(text), m_panel); }
    QLabel* Unit(int textId) { return CLangControls::Bind(new QLabel(m_panel), textId); }
    QLabel* Degrees() { return Unit(kTextDegreeCelsius); }

    // Read-only, compact value field wide enough for `chars` characters.
    QLineEdit* Field(int id, int chars) {
        auto* e = WithId(new CReadoutField(m_panel), id);
        // Without focus, the Tab key and mouse clicks pass over the many value fields and stop
        // only at controls that can be operated.
        e->setFocusPolicy(Qt::NoFocus);
        e->setFrame(true);
        e->setTextMargins(1, 0, 1, 0);
        // The field takes its font from the panel, so the width is measured in the reduced panel
        // font only because BuildLayout sets that font before creating fields.
        const QFontMetrics fm(e->font());
        // The 8 extra pixels leave room for the frame and the text margins. With digits 7 pixels
        // wide, 4 characters give 4 * 7 + 8 = 36. This is a minimum; the size policy lets the
        // field grow.
        e->setMinimumWidth(fm.horizontalAdvance(QString(chars, QChar('0'))) + 8);
        e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return e;
    }

    QGroupBox* Group(int id, int textId) {
        auto* g = WithId(new QGroupBox(Chinese(textId), m_panel), id);
        return g;
    }

    // A group of rows {label, field, unit}.
    static QGridLayout* Rows(QGroupBox* g) {
        // Passing the group to the constructor installs the grid as its layout. Widgets added
        // later are then reparented from the panel to the group, so they move and hide with it.
        auto* grid = new QGridLayout(g);
        grid->setContentsMargins(4, 2, 4, 3);
        grid->setHorizontalSpacing(3);
        grid->setVerticalSpacing(2);
        return grid;
    }

    // One logical column takes three grid columns: label, field, unit. With col = 1 the label goes
    // to grid column 3, the field to 4 and the unit to 5. A null unit is allowed.
    static void Row(QGridLayout* grid, int row, int col, QWidget* label, QWidget* field,
                    QWidget* unit = nullptr) {
        grid->addWidget(label, row, col * 3);
        // A value without a unit takes the unit's column too.
        grid->addWidget(field, row, col * 3 + 1, 1, unit ? 1 : 2);
        if (unit)
            grid->addWidget(unit, row, col * 3 + 2);
    }

  private:
    QWidget* m_panel;
};

QPushButton* Button(QWidget* parent, int id, const QString& caption) {
    auto* b = WithId(new QPushButton(caption, parent), id);
    // Push buttons inside a QDialog are auto-default, so Enter could trigger a command button.
    // Turning this off keeps Enter from starting an action by accident.
    b->setAutoDefault(false);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}
} // namespace

// Runs once per window, since each call would create a second set of widgets. The menu bar, panel,
// tab control, toggle and status bar become direct children of the window, which gets no layout
// here, so their geometry has to be set separately.
void CJetvaneDlg::BuildLayout() {
    m_menuBar = new CMainMenuBar(this);
    m_panel = new QWidget(this);
    m_panel->setObjectName("statusPanel");
    QFont panelFont = m_panel->font();
    // Many labelled values side by side: a slightly smaller, narrower face keeps them readable
    // in the panel's width.
    panelFont.setPointSizeF(panelFont.pointSizeF() * 0.85);
    panelFont.setStretch(QFont::SemiCondensed);
    // Has to come before the first field is built, because field widths and the flag size are
    // computed from this font.
    m_panel->setFont(panelFont);
    CPanelBuilder b(m_panel);

    auto* outer = new QHBoxLayout(m_panel);
    outer->setContentsMargins(6, 2, 6, 4);
    outer->setSpacing(6);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    // The stretch of 1 gives all spare width to the readings; the button column added later keeps
    // its natural width.
    outer->addLayout(left, 1);

    // Top row: link and device indicators, traffic rate, version, records.
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    left->addLayout(top);
    auto* usb = CLangControls::Bind(new QGroupBox(m_panel), kTextUsbGroup);
    auto* usbRow = new QHBoxLayout(usb);
    usbRow->setContentsMargins(6, 2, 6, 3);
    usbRow->setSpacing(4);
    m_linkFlag = WithId(new CColorFlag(m_panel), IdcLinkFlag);
    m_deviceFlag = WithId(new CColorFlag(m_panel), IdcDeviceFlag);
    // The flags follow the text height, so they scale with the font: a height of 14 gives flags of
    // 28 by 14.
    const int flagSide = QFontMetrics(panelFont).height();
    for (CColorFlag* f : {m_linkFlag, m_deviceFlag})
        f->setFixedSize(flagSide * 2, flagSide);
    usbRow->addWidget(b.Label(1147, 71));
    usbRow->addWidget(m_linkFlag);
    usbRow->addSpacing(8);
    usbRow->addWidget(b.Label(1148, 72));
    usbRow->addWidget(m_deviceFlag);
    QLineEdit* traffic = b.Field(IdcTraffic, 4);
    // Undoes the expanding policy set by Field, so the spare width of this row goes to the version
    // field.
    traffic->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    usbRow->addWidget(traffic);
    usbRow->addSpacing(8);
    usbRow->addWidget(b.Label(1151, 73));
    usbRow->addWidget(b.Field(IdcVersion, 14), 1);
    top->addWidget(usb, 1);
    QGroupBox* records = b.Group(1149, 74);
    auto* recRow = new QHBoxLayout(records);
    recRow->setContentsMargins(6, 2, 6, 3);
    recRow->addWidget(b.Field(1069, 7));
    top->addWidget(records);
    m_tempCombo = WithId(new QComboBox(m_panel), IdcTempCombo);
    top->addWidget(m_tempCombo);
    top->addWidget(CLangControls::Bind(Button(m_panel, IdcCalibrate, QString()), kTextCalibrateTemp));

    // Unit groups side by side.
    auto* groups = new QHBoxLayout;
    groups->setSpacing(4);
    // The groups take the spare height, which keeps the top row at its natural height.
    left->addLayout(groups, 1);

    QGroupBox* ctrl = b.Group(1150, 63);
    // The variable g is reused for each group's grid in turn; every grid belongs to its own group
    // box, so reassigning it loses nothing.
    QGridLayout* g = CPanelBuilder::Rows(ctrl);
    // Spans six grid columns, the full width of the two label, field and unit sets below it.
    g->addWidget(b.Field(1044, 20), 0, 0, 1, 6);
    CPanelBuilder::Row(g, 1, 0, b.Label(1141, 64), b.Field(1023, 2), b.Unit("%"));
    CPanelBuilder::Row(g, 1, 1, b.Label(1178, 65), b.Field(1051, 3), b.Degrees());
    CPanelBuilder::Row(g, 2, 0, b.Label(1142, 66), b.Field(1030, 3), b.Unit("V"));
    CPanelBuilder::Row(g, 2, 1, b.Label(1143, 67), b.Field(1031, 4), b.Unit("V"));
    CPanelBuilder::Row(g, 3, 0, b.Label(1144, 68), b.Field(1033, 4), b.Unit("A"));
    CPanelBuilder::Row(g, 3, 1, b.Label(1145, 69), b.Field(1038, 7), b.Unit("kPa"));
    CPanelBuilder::Row(g, 4, 0, b.Label(1146, 70), b.Field(1057, 4), b.Unit("m"));
    // The stretch factors add up to 13, so this group, with two columns of readings, gets 3/13 of
    // the spare width and each of the others 2/13.
    groups->addWidget(ctrl, 3);

    QGroupBox* rc = b.Group(1152, 75);
    g = CPanelBuilder::Rows(rc);
    CPanelBuilder::Row(g, 0, 0, b.Label(1153, 76), b.Field(1032, 4));
    CPanelBuilder::Row(g, 1, 0, b.Label(1154, 77), b.Field(1055, 4));
    CPanelBuilder::Row(g, 2, 0, b.Label(1155, 78), b.Field(1025, 4));
    CPanelBuilder::Row(g, 3, 0, b.Label(1156, 79), b.Field(1029, 4));
    CPanelBuilder::Row(g, 4, 0, b.Label(1157, 80), b.Field(1036, 4));
    groups->addWidget(rc, 2);

    // Two groups of three rows are stacked to fill one column beside the five-row groups.
    auto* tcuStarter = new QVBoxLayout;
    tcuStarter->setSpacing(2);
    QGroupBox* tcu = b.Group(1158, 81);
    g = CPanelBuilder::Rows(tcu);
    CPanelBuilder::Row(g, 0, 0, b.Label(1159, 82), b.Field(1045, 7));
    CPanelBuilder::Row(g, 1, 0, b.Label(1160, 83), b.Field(1054, 4), b.Unit("V"));
    CPanelBuilder::Row(g, 2, 0, b.Label(1161, 84), b.Field(1056, 3), b.Degrees());
    tcuStarter->addWidget(tcu);
    QGroupBox* starter = b.Group(1172, 85);
    g = CPanelBuilder::Rows(starter);
    CPanelBuilder::Row(g, 0, 0, b.Label(1163, 87), b.Field(1037, 7));
    CPanelBuilder::Row(g, 1, 0, b.Label(1164, 88), b.Field(1039, 5));
    CPanelBuilder::Row(g, 2, 0, b.Label(1165, 89), b.Field(1040, 3), b.Degrees());
    tcuStarter->addWidget(starter);
    groups->addLayout(tcuStarter, 2);

    QGroupBox* pumps = b.Group(1166, 94);
    g = CPanelBuilder::Rows(pumps);
    CPanelBuilder::Row(g, 0, 0, b.Label(1171, 99), b.Field(1047, 10));
    CPanelBuilder::Row(g, 1, 0, b.Label(1170, 98), b.Field(1026, 10));
    CPanelBuilder::Row(g, 2, 0, b.Label(1167, 95), b.Field(1041, 5));
    CPanelBuilder::Row(g, 3, 0, b.Label(1168, 96), b.Field(1043, 5));
    CPanelBuilder::Row(g, 4, 0, b.Label(1169, 97), b.Field(1046, 3), b.Degrees());
    groups->addWidget(pumps, 2);

    auto* ignFuel = new QVBoxLayout;
    ignFuel->setSpacing(2);
    QGroupBox* ign = b.Group(1180, 108);
    g = CPanelBuilder::Rows(ign);
    // Texts 95 to 97 also label the pump group's controls 1167 to 1169, so changing one of these
    // texts changes both groups.
    CPanelBuilder::Row(g, 0, 0, b.Label(1179, 95), b.Field(1052, 7));
    CPanelBuilder::Row(g, 1, 0, b.Label(1181, 96), b.Field(1053, 5));
    CPanelBuilder::Row(g, 2, 0, b.Label(1182, 97), b.Field(1058, 3), b.Degrees());
    ignFuel->addWidget(ign);
    QGroupBox* fuel = b.Group(1184, kTextFuelGroup);
    g = CPanelBuilder::Rows(fuel);
    CPanelBuilder::Row(g, 0, 0, b.Label(1183, 115), b.Field(1059, 3), b.Degrees());
    CPanelBuilder::Row(g, 1, 0, b.Label(1185, 116), b.Field(1060, 5), b.Unit("MPa"));
    CPanelBuilder::Row(g, 2, 0, b.Label(1186, 117), b.Field(1061, 5), b.Unit("MPa"));
    ignFuel->addWidget(fuel);
    groups->addLayout(ignFuel, 2);

    QGroupBox* gen = b.Group(1173, 109);
    g = CPanelBuilder::Rows(gen);
    CPanelBuilder::Row(g, 0, 0, b.Label(1174, 110), b.Field(1035, 4), b.Unit("V"));
    CPanelBuilder::Row(g, 1, 0, b.Label(1176, 111), b.Field(1049, 4), b.Unit("V"));
    CPanelBuilder::Row(g, 2, 0, b.Label(1177, 112), b.Field(1050, 4), b.Unit("A"));
    CPanelBuilder::Row(g, 3, 0, b.Label(1187, 113), b.Field(1072, 3), b.Degrees());
    auto* checks = new QHBoxLayout;
    auto* dcdcOut = WithId(new QCheckBox(m_panel), IdcDcdcOutput);
    auto* sync = WithId(new QCheckBox(Chinese(114), m_panel), IdcSyncRectifier);
    for (QCheckBox* c : {dcdcOut, sync}) {
        // Display only: the controller decides.
        c->setEnabled(false);
        checks->addWidget(c);
    }
    checks->addStretch(1);
    // Row 4 follows the four readings, and the span of 3 covers label, field and unit, so the
    // boxes don't widen the label column.
    g->addLayout(checks, 4, 0, 1, 3);
    groups->addWidget(gen, 2);

    // Command buttons in a column at the right.
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    outer->addLayout(column);
    column->addWidget(Button(m_panel, IdcSetParam, Chinese(48)));
    column->addWidget(Button(m_panel, IdcLearn, Chinese(49)));
    column->addWidget(Button(m_panel, IdcTestEngine, Chinese(50)));
    column->addWidget(Button(m_panel, IdcStartEngine, Chinese(51)));
    // Names the language to switch to, in that language, as the starting captions are Chinese.
    column->addWidget(Button(m_panel, IdcLanguage, QStringLiteral("English")));
    column->addWidget(Button(m_panel, IdcEngineering, QStringLiteral("EPST")));
    QPushButton* sim = CLangControls::Bind(Button(m_panel, IdcSimulator, QString()), kTextSimulatorOn);
    // An explicit hide keeps the button hidden when the panel is shown, and the column reserves no
    // room for it until it is shown explicitly.
    sim->hide();
    column->addWidget(sim);
    column->addWidget(Button(m_panel, IdcUpgrade, QStringLiteral("UP")));
    column->addWidget(Button(m_panel, IdcEcuTest, QStringLiteral("ECU")));
    column->addWidget(Button(m_panel, IdcTcuTest, QStringLiteral("TCU")));
    // Takes the leftover height, so the buttons stay together at the top.
    column->addStretch(1);

    // Below the fold: the tab control and the compact toggle over its right end.
    m_tab = WithId(new QTabWidget(this), IdcTab);
    // Created after the tab control because later siblings are stacked above earlier ones; in the
    // other order the tab control would cover the toggle.
    m_compactButton = Button(this, IdcCompact, Chinese(46));
    m_compactButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The status line along the bottom edge, under the tab control.
    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    m_statusLine = WithId(new QLabel(m_statusBar), IdcStatusLine);
    // Lets the user select the text with the mouse and copy it.
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusBar->addWidget(m_statusLine, 1);
}
