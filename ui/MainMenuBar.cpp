/*
 * Builds the main window's menus and turns each item into a press of an existing button or a call
 * on the window. The constructor makes the actions without text and without effect; Attach, called
 * once the window exists, connects them. Most commands go through PressPageButton or
 * PressWindowButton, so the rules for when a command is allowed stay with the buttons. Recaption
 * reads the text id kept in each action's data and runs again at every language switch. Enabled
 * states and check marks are brought up to date as a menu is about to open.
 */
#include "ui/MainMenuBar.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QMessageBox>
#include <QTabWidget>
#include <algorithm>

#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "ui/ConnectionMenu.h"
#include "ui/ControlId.h"
#include "ui/HelpWindow.h"
#include "ui/JetvaneDlg.h"
#include "ui/UiText.h"
#include "ui/pages/DialogPage.h"
#include "ui/pages/DialogTrack.h"

#ifndef JV_VERSION
// Used when the build defines no version; the About text then shows 0.
#define JV_VERSION "0"
#endif

namespace {
// Tab position of the records page.
constexpr int kRecordsPage = 1;

// An empty key means that the item has no shortcut.
struct SItem {
    CMainMenuBar::EAction action;
    int textId;
    QKeySequence key;
};
} // namespace

CMainMenuBar::CMainMenuBar(QWidget* parent) : QMenuBar(parent) {
    setObjectName("mainMenuBar");
    // Inside the window on every desktop, never moved into a global menu.
    setNativeMenuBar(false);
    m_file = addMenu(QString());
    m_controller = addMenu(QString());
    m_view = addMenu(QString());
    m_link = new CConnectionMenu(this);
    addMenu(m_link);
    m_helpMenu = addMenu(QString());
    // Every EAction below ActCount needs one row here: Attach and Recaption go through all of
    // m_actions and use each pointer unchecked. The order of the rows is the order within each
    // menu.
    const struct {
        QMenu* menu;
        SItem item;
    } items[] = {
        {m_file, {ActOpenLog, kTextMenuOpenLog, QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {m_file, {ActSaveLog, kTextMenuSaveLog, QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {m_file, {ActExportLog, kTextMenuExportLog, QKeySequence()}},
        {m_file, {ActReport, kTextMenuReport, QKeySequence()}},
        {m_file, {ActQuit, kTextMenuQuit, QKeySequence(Qt::CTRL | Qt::Key_Q)}},
        {m_controller, {ActDownloadAgain, kTextMenuDownloadAgain, QKeySequence()}},
        {m_controller, {ActEraseLog, kTextMenuEraseLog, QKeySequence()}},
        {m_controller, {ActParameters, kTextMenuParameters, QKeySequence()}},
        {m_controller, {ActTestEngine, kTextMenuTestEngine, QKeySequence()}},
        {m_controller, {ActStartControl, kTextMenuStartControl, QKeySequence()}},
        {m_view, {ActLanguage, kTextMenuLanguage, QKeySequence()}},
        {m_view, {ActCompact, kTextMenuCompact, QKeySequence()}},
        {m_helpMenu, {ActHelp, kTextMenuHelpContents, QKeySequence(Qt::Key_F1)}},
        {m_helpMenu, {ActAbout, kTextMenuAbout, QKeySequence()}},
    };
    for (const auto& i : items) {
        if (i.item.action == ActQuit)
            i.menu->addSeparator();
        QAction* a = i.menu->addAction(QString());
        // The data is the text id that Recaption looks up. Palette actions carry their choice
        // there instead, which is why they are kept out of m_actions.
        a->setData(i.item.textId);
        if (!i.item.key.isEmpty()) {
            a->setShortcut(i.item.key);
            // The keys work wherever the focus is in the window, menus closed.
            a->setShortcutContext(Qt::WindowShortcut);
        }
        m_actions[i.item.action] = a;
    }
    m_actions[ActCompact]->setCheckable(true);
    m_palette = m_view->addMenu(QString());
    // An action group is exclusive by default, so checking one palette clears the mark on the
    // others.
    auto* palettes = new QActionGroup(this);
    for (CPalette::EChoice choice : {CPalette::ChoiceLight, CPalette::ChoiceDark, CPalette::ChoiceSystem}) {
        QAction* a = m_palette->addAction(QString());
        a->setCheckable(true);
        a->setData(int(choice));
        palettes->addAction(a);
        m_paletteActions[choice] = a;
    }
    m_about = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::about(parent, title, text);
    };
    // One height for both languages (the Chinese glyphs stand taller): the window's layout hangs
    // under it, and a bar too low pushes its titles into the overflow.
    int height = 0;
    // The titles are set in each language only to measure the bar, and the larger sizeHint stays:
    // heights of 24 and 21 would give 24. Recaption below then puts in the titles of the current
    // language.
    for (int language : {CLangText::kChinese, CLangText::kEnglish}) {
        for (const auto& m : TitledMenus())
            m.menu->setTitle(QString::fromUtf8(CLangText::GetText(m.textId, language)));
        m_link->setTitle(QString::fromUtf8(CLangText::GetText(kTextMenuLink, language)));
        height = std::max(height, sizeHint().height());
    }
    setFixedHeight(height);
    Recaption();
}

std::vector<CMainMenuBar::STitled> CMainMenuBar::TitledMenus() const {
    return {{m_file, kTextMenuFile}, {m_controller, kTextMenuController}, {m_view, kTextMenuView},
            {m_helpMenu, kTextMenuHelp}};
}

// Needs a window, and only one call: a second would connect the items again, and each command
// would then run twice.
void CMainMenuBar::Attach(CJetvaneDlg* dlg) {
    m_dlg = dlg;
    // A shortcut of a menu item fires while its action belongs to a widget of the active window.
    for (QAction* a : m_actions)
        dlg->addAction(a);
    m_link->SetCurrent(dlg->LinkChoice());
    // SwitchLink gives a reason for a choice it cannot parse or a running upgrade. It returns
    // false without one when the offer to save the records does not go through, and then no
    // message follows. On success it marks the new link in this menu itself.
    connect(m_link, &CConnectionMenu::LinkChosen, dlg, [this, dlg](const QString& choice) {
        QString why;
        if (!dlg->SwitchLink(choice.toStdString(), &why) && !why.isEmpty())
            m_link->ShowMessage(why);
    });
    auto on = [this](EAction which, std::function<void()> f) {
        connect(m_actions[which], &QAction::triggered, this, [f] { f(); });
    };
    on(ActOpenLog, [this] { PressPageButton(kRecordsPage, CDialogTrack::IdcLoad); });
    on(ActSaveLog, [this] { PressPageButton(kRecordsPage, CDialogTrack::IdcSave); });
    on(ActExportLog, [this] { PressPageButton(kRecordsPage, CDialogTrack::IdcExport); });
    on(ActReport, [this] { PressPageButton(kRecordsPage, CDialogTrack::IdcReport); });
    on(ActDownloadAgain, [this] { DownloadAgain(); });
    on(ActEraseLog, [this] { PressPageButton(kRecordsPage, CDialogTrack::IdcErase); });
    // The window's own close path, with whatever it asks before closing.
    on(ActQuit, [this] { m_dlg->close(); });
    on(ActParameters, [this] { PressWindowButton(CJetvaneDlg::IdcSetParam); });
    on(ActTestEngine, [this] { PressWindowButton(CJetvaneDlg::IdcTestEngine); });
    on(ActStartControl, [this] { PressWindowButton(CJetvaneDlg::IdcStartEngine); });
    on(ActLanguage, [this] { PressWindowButton(CJetvaneDlg::IdcLanguage); });
    on(ActCompact, [this] { PressWindowButton(CJetvaneDlg::IdcCompact); });
    on(ActHelp, [this] { ShowHelp(); });
    on(ActAbout, [this] { ShowAbout(); });
    for (QAction* a : m_paletteActions)
        connect(a, &QAction::triggered, this,
                [this, a] { m_dlg->SwitchPalette(CPalette::EChoice(a->data().toInt())); });
    // The mark on the palette in use, whoever chose it.
    connect(m_palette, &QMenu::aboutToShow, this, [this] { m_paletteActions[CPalette::Chosen()]->setChecked(true); });
    // Marked now as well, so that the check is right before the menu has ever been opened.
    m_paletteActions[CPalette::Chosen()]->setChecked(true);
    // Items follow their buttons: enabled as they are, the compact mark as the window is.
    connect(m_controller, &QMenu::aboutToShow, this, [this] {
        // The states are read only as the menu opens. A button disabled after that still refuses
        // the click, so a stale item does no harm to this rule. Control may return null, which
        // disables the item.
        const struct {
            EAction action;
            int id;
        } follow[] = {{ActParameters, CJetvaneDlg::IdcSetParam},
                      {ActTestEngine, CJetvaneDlg::IdcTestEngine},
                      {ActStartControl, CJetvaneDlg::IdcStartEngine}};
        for (const auto& f : follow)
            m_actions[f.action]->setEnabled(m_dlg->Control(f.id) && m_dlg->Control(f.id)->isEnabled());
        CDialogTrack* track = m_dlg->TrackPage();
        m_actions[ActDownloadAgain]->setEnabled(track && track->CanDownloadAgain());
    });
    // Qt flips a checkable action by itself when it is triggered, and the window's own button can
    // change the mode too, so the mark is taken from the window each time.
    connect(m_view, &QMenu::aboutToShow, this, [this] { m_actions[ActCompact]->setChecked(m_dlg->IsCompact()); });
    connect(dlg, &CJetvaneDlg::LanguageSwitched, this, &CMainMenuBar::Recaption);
    // Made before the window chose its language.
    Recaption();
}

// Does nothing without a window, page or button, or with the button disabled. That test comes
// before the tab change, so a command without effect does not move the user to another page. The
// shortcuts depend on it too, since they fire without the menu being opened.
void CMainMenuBar::PressPageButton(int position, int controlId) {
    CDialogPage* page = m_dlg ? m_dlg->Page(position) : nullptr;
    auto* button = page ? CControlId::Find<QAbstractButton>(page, controlId) : nullptr;
    if (!button || !button->isEnabled())
        return;
    // The page comes to the front, so the answer to the command is in sight.
    if (m_dlg->Tabs()->indexOf(page) >= 0)
        m_dlg->Tabs()->setCurrentWidget(page);
    button->click();
}

void CMainMenuBar::DownloadAgain() {
    CDialogTrack* track = m_dlg ? m_dlg->TrackPage() : nullptr;
    // As a disabled item would: nothing while a download runs or no controller is ready.
    if (!track || !track->CanDownloadAgain())
        return;
    // setCurrentWidget is meant for pages the tab widget holds, so a page not among the tabs is
    // left where it is.
    if (m_dlg->Tabs()->indexOf(track) >= 0)
        m_dlg->Tabs()->setCurrentWidget(track);
    track->DownloadAgain();
}

// The cast gives null both for a missing control and for one that is not a button, and the command
// then ends quietly.
void CMainMenuBar::PressWindowButton(int controlId) {
    if (auto* button = qobject_cast<QAbstractButton*>(m_dlg ? m_dlg->Control(controlId) : nullptr))
        button->click(); // a disabled button does nothing
}

// The help window is made at the first call and used again later, so its language connection is
// made once. The key list is built at each call, in the language then current.
void CMainMenuBar::ShowHelp() {
    if (!m_help) {
        m_help = new CHelpWindow(m_dlg);
        connect(m_dlg, &CJetvaneDlg::LanguageSwitched, m_help, &CHelpWindow::Recaption);
    }
    QList<QPair<QString, QString>> keys;
    const struct {
        EAction action;
        int textId;
    } described[] = {{ActOpenLog, kTextHelpKeyOpen},
                     {ActSaveLog, kTextHelpKeySave},
                     {ActQuit, kTextHelpKeyQuit},
                     {ActHelp, kTextHelpKeyHelp}};
    // The key names come from the actions themselves, so a shortcut changed in the constructor's
    // table shows up here without another edit.
    for (const auto& d : described)
        keys.append({m_actions[d.action]->shortcut().toString(QKeySequence::NativeText), CUiText::Get(d.textId)});
    m_help->SetKeys(keys);
    m_help->show();
    // A help window already open may lie behind others, where show() alone would not bring it up.
    m_help->raise();
    m_help->activateWindow();
}

void CMainMenuBar::ShowAbout() {
    m_about(m_dlg, CUiText::Get(kTextAboutTitle), CUiText::Get(kTextAboutBody).arg(QStringLiteral(JV_VERSION)));
}

void CMainMenuBar::Recaption() {
    for (const auto& m : TitledMenus())
        m.menu->setTitle(CUiText::Get(m.textId));
    for (QAction* a : m_actions)
        a->setText(CUiText::Get(a->data().toInt()));
    m_palette->setTitle(CUiText::Get(kTextMenuPalette));
    // The texts are matched by index, so this order has to agree with the values of
    // CPalette::EChoice: light 0, dark 1, system 2.
    const int paletteTexts[] = {kTextPaletteLight, kTextPaletteDark, kTextPaletteSystem};
    for (int i = 0; i < 3; ++i)
        m_paletteActions[i]->setText(CUiText::Get(paletteTexts[i]));
    m_link->Rebuild();
}
