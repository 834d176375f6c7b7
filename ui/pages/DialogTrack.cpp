/*
 * Builds the engine-log tab and links its buttons, channel boxes, events list and scroll bar to
 * the chart in m_chart, which keeps the view offset, the selection and the channel mask. The
 * records themselves live in the controller's tracker, whose mutex guards the direct reads made
 * here. Mouse, wheel and key events reach the tab, which passes them to the chart and then sets
 * the bar from the chart's offset with signals blocked; OnScroll carries the user's own moves of
 * the bar the other way. Dialogs are reached through m_hooks, filled by the constructor, so each
 * can be replaced. SetECU has to attach the chart before it can show any records.
 */
#include "ui/pages/DialogTrack.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "ecu/LogExport.h"
#include "ecu/FlightLogStats.h"
#include "ecu/FlightLogTime.h"
#include "ecu/LangText.h"
#include "ecu/ParamSnapshot.h"
#include "bus/DeviceBase.h"
#include "resources/AppLangTable.h"
#include "runtime/MMutex.h"
#include "ui/ControlId.h"
#include "ui/FlightReport.h"
#include "ui/UiText.h"
#include "ui/pages/FileMessage.h"
#include "ui/pages/StaticTrack.h"

namespace {

// The channel boxes from top to bottom: control, caption text id, bit of the chart's mask.
struct SBox {
    // The id by which the box is registered with CControlId and by which kTexts refers to it, so
    // the two tables have to agree.
    int id;
    int textId;
    uint32_t bit;
};
// The row order decides only where a box stands in the column; the chart knows a channel by its
// bit alone. The ids and bits are therefore not in step: control 1075, twelfth from the top, has
// bit 0x10. No two rows share a bit, and together they make 0x7FFFF.
constexpr SBox kBoxes[CDialogTrack::kChannelBoxes] = {
    {1071, 261, 0x1},     {1072, 262, 0x2},     {1073, 263, 0x4},     {1074, 264, 0x8},
    {1076, 265, 0x20},    {1077, 266, 0x40},    {1078, 267, 0x80},    {1079, 268, 0x100},
    {1080, 269, 0x200},   {1081, 270, 0x400},   {1082, 271, 0x800},   {1075, 272, 0x10},
    {1182, 273, 0x1000},  {1083, 274, 0x2000},  {1183, 275, 0x4000},  {1184, 276, 0x8000},
    {1187, 277, 0x10000}, {1186, 278, 0x20000}, {1188, 279, 0x40000},
};

// Entries for 1135..1139 and 1064 name controls this tab does not have; they are skipped.
constexpr ControlText kTexts[CDialogTrack::kTextCount] = {
    {1062, 253}, {1063, 254}, {1135, 255}, {1136, 256}, {1137, 257}, {1138, 258}, {1139, 259}, {1064, 260},
    {1071, 261}, {1072, 262}, {1073, 263}, {1074, 264}, {1076, 265}, {1077, 266}, {1078, 267}, {1079, 268},
    {1080, 269}, {1081, 270}, {1082, 271}, {1075, 272}, {1182, 273}, {1083, 274}, {1183, 275}, {1184, 276},
    {1187, 277}, {1186, 278}, {1188, 279}, {1185, 280}, {1065, 281}, {1066, 282}, {1067, 283},
};

constexpr int kEraseQuestion = 286;
constexpr int kPageStep = 10;
const char* const kMenuTitle = "Track";
constexpr int kEventsWidth = 190;
constexpr int kTimeText = 306;

// Takes the Chinese text whatever language is in use. It serves as the starting caption; the
// constructor applies kTexts over the finished layout afterwards.
QString Chinese(int textId) {
    return QString::fromUtf8(CLangText::GetText(textId, CLangText::kChinese));
}

// Converts to the 8-bit form that native file calls take: UTF-8 on most platforms, the ANSI code
// page on Windows. Use the result to open files only; messages keep the original QString.
std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Serves both directions, chosen by save. An empty string means that the user cancelled, and the
// callers test for just that.
QString DefaultFileDialog(QWidget* parent, bool save) {
    QFileDialog dialog(parent, CUiText::Get(kTextSelectFile));
    dialog.setNameFilter(CUiText::Get(kTextLogFilter));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QString::fromUtf8(CFlightLogFile::kDefaultName));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving has to accept a name that does not exist yet, while opening accepts existing files
    // only.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().front();
}

void DefaultMessage(QWidget* parent, const QString& text, CDialogTrack::EIcon icon) {
    // Anything other than IconInformation is shown as a warning.
    QMessageBox box(icon == CDialogTrack::IconInformation ? QMessageBox::Information : QMessageBox::Warning,
                    QStringLiteral("Jetvane"), text, QMessageBox::Ok, parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse); // the statistics are copied from here
    box.exec();
}

bool DefaultQuestion(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Jetvane"), text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    // Enter, Escape and closing the window all come out as Cancel, so erasing the log takes a
    // deliberate choice of OK.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

// An empty result means cancelled; ExportAll then ends without a message.
QString DefaultExportDialog(QWidget* parent) {
    QFileDialog dialog(parent, CUiText::Get(kTextExportLog));
    dialog.setNameFilter(QStringLiteral("CSV (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("engine_log_export.csv"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().front();
}

} // namespace

// Save is the default button, while Escape or closing the box counts as Cancel, so dismissing the
// question never discards records.
CDialogTrack::EUnsavedAnswer CDialogTrack::AskUnsaved(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, CUiText::Get(kTextUnsavedTitle), text, QMessageBox::NoButton, parent);
    QPushButton* save = box.addButton(CUiText::Get(kTextUnsavedSave), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(CUiText::Get(kTextUnsavedDiscard), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(CUiText::Get(kTextUnsavedCancel), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    // With buttons added by hand the value returned by exec() does not name a standard button, so
    // the clicked button is compared by pointer. Whatever is neither save nor discard is taken as
    // cancel.
    if (box.clickedButton() == save)
        return CDialogTrack::AnswerSave;
    return box.clickedButton() == discard ? CDialogTrack::AnswerDiscard : CDialogTrack::AnswerCancel;
}

namespace {

// Each action carries its command id as data, so the caller does not depend on the order or the
// language of the entries. A menu closed without a choice gives 0.
int DefaultPopup(QWidget* parent, const QPoint& global) {
    QMenu menu(QString::fromUtf8(kMenuTitle), parent);
    menu.addAction(CUiText::Get(kTextMenuStatistics))->setData(CDialogTrack::IdmStatistics);
    menu.addAction(CUiText::Get(kTextMenuSaveSelection))->setData(CDialogTrack::IdmSaveSelection);
    menu.addAction(CUiText::Get(kTextCopyStatistics))->setData(CDialogTrack::IdmCopyStatistics);
    const QAction* chosen = menu.exec(global);
    return chosen ? chosen->data().toInt() : 0;
}

QPushButton* Button(QWidget* parent, int id, int textId) {
    auto* b = new QPushButton(Chinese(textId), parent);
    CControlId::Set(b, id);
    // In a dialog a push button is auto-default unless told otherwise, and Enter could then press
    // whichever has the focus, Erase included.
    b->setAutoDefault(false);
    return b;
}

QString DefaultReportDialog(QWidget* parent) {
    QFileDialog dialog(parent, CUiText::Get(kTextReportButton));
    dialog.setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(QStringLiteral("flight_report.pdf"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().front();
}

// The path must become a file URL first, as a bare path with blanks or a drive letter would not
// parse as one. False means that the desktop could not open it, which Report tells the user.
bool DefaultOpenReport(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

// Installs the standard dialogs as hooks before anything can call them, then builds the controls.
// No controller is known at this point.
CDialogTrack::CDialogTrack(QWidget* parent) : CDialogPage(kDialogId, parent) {
    m_hooks.fileDialog = DefaultFileDialog;
    m_hooks.message = DefaultMessage;
    m_hooks.question = DefaultQuestion;
    m_hooks.popup = DefaultPopup;
    m_hooks.exportDialog = DefaultExportDialog;
    m_hooks.unsavedQuestion = AskUnsaved;
    m_hooks.reportDialog = DefaultReportDialog;
    m_hooks.openReport = DefaultOpenReport;
    // Without tracking, move events would arrive only while a button is held, and the chart would
    // not learn of the plain movement of the pointer.
    setMouseTracking(true);
    BuildLayout();
    // Must follow BuildLayout, since the texts are matched to controls by id and the controls have
    // to exist.
    CLangControls::ApplyControlTexts(this, kTexts, kTextCount);
}

// The table has no end marker; a reader has to stop after kTextCount entries.
const ControlText* CDialogTrack::Texts() {
    return kTexts;
}

void CDialogTrack::BuildLayout() {
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    QPushButton* save = Button(this, IdcSave, 253);
    QPushButton* load = Button(this, IdcLoad, 254);
    // Text id 0 is only a placeholder: the real caption comes from CUiText on the next line,
    // because this button has no row in kTexts. Recaption must therefore set it by hand too.
    m_export = Button(this, IdcExport, 0);
    m_export->setText(CUiText::Get(kTextExportLog));
    column->addWidget(save);
    column->addWidget(load);
    column->addWidget(m_export);
    m_report = Button(this, IdcReport, 0);
    m_report->setText(CUiText::Get(kTextReportButton));
    column->addWidget(m_report);
    m_compare = new QPushButton(CUiText::Get(kTextCompare), this);
    CControlId::Set(m_compare, IdcCompare);
    m_compare->setAutoDefault(false);
    m_clearCompare = new QPushButton(CUiText::Get(kTextClearCompare), this);
    CControlId::Set(m_clearCompare, IdcClearCompare);
    m_clearCompare->setAutoDefault(false);
    // Stays disabled until CompareLogFile finds an overlay active in the chart.
    m_clearCompare->setEnabled(false);
    column->addWidget(m_compare);
    column->addWidget(m_clearCompare);
    column->addSpacing(4);
    for (int i = 0; i < kChannelBoxes; ++i) {
        m_boxes[i] = new QCheckBox(Chinese(kBoxes[i].textId), this);
        CControlId::Set(m_boxes[i], kBoxes[i].id);
        // Checked before the signal is connected. Otherwise the first box would run RecomputeMask,
        // which reads all the boxes and m_autoscale, while most of them are not made yet. It also
        // means that no mask is sent to the chart while the layout is built.
        m_boxes[i]->setChecked(true);
        connect(m_boxes[i], &QCheckBox::toggled, this, [this] { RecomputeMask(); });
        column->addWidget(m_boxes[i]);
    }
    m_autoscale = new QCheckBox(Chinese(280), this);
    CControlId::Set(m_autoscale, IdcAutoscale);
    connect(m_autoscale, &QCheckBox::toggled, this, [this] { RecomputeMask(); });
    column->addWidget(m_autoscale);
    column->addStretch(1);
    QPushButton* all = Button(this, IdcSelectAll, 281);
    QPushButton* none = Button(this, IdcUnselectAll, 282);
    QPushButton* erase = Button(this, IdcErase, 283);
    m_fit = new QPushButton(CUiText::Get(kTextFit), this);
    CControlId::Set(m_fit, IdcFit);
    m_fit->setAutoDefault(false);
    column->addWidget(m_fit);
    // The events list takes width from the chart: it is shown on request, so that at the
    // window's smallest size every channel's labels still fit the plot.
    m_eventsToggle = new QPushButton(CUiText::Get(kTextEvents), this);
    m_eventsToggle->setCheckable(true);
    m_eventsToggle->setAutoDefault(false);
    column->addWidget(m_eventsToggle);
    column->addWidget(all);
    column->addWidget(none);
    column->addSpacing(4);
    column->addWidget(erase);

    m_host = new CStaticTrack(this);
    m_host->setMinimumSize(200, 120);
    m_scroll = new QScrollBar(Qt::Horizontal, this);
    CControlId::Set(m_scroll, IdcScroll);
    // Nothing to scroll until records arrive; SetScroll widens the range later.
    m_scroll->setRange(0, 0);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(kPageStep);
    m_notice = new QLabel(this);
    CControlId::Set(m_notice, IdcNotice);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* chart = new QVBoxLayout;
    chart->setSpacing(0);
    chart->addWidget(m_host, 1);
    chart->addWidget(m_scroll);
    chart->addWidget(m_notice);

    // The events of the log (time, event); a click brings the chart to the mark.
    m_events = new QTreeWidget(this);
    CControlId::Set(m_events, IdcEvents);
    m_events->setColumnCount(2);
    m_events->setRootIsDecorated(false);
    m_events->setUniformRowHeights(true);
    m_events->setFixedWidth(kEventsWidth);
    m_events->header()->setStretchLastSection(true);

    m_eventsTitle = new QLabel(CUiText::Get(kTextEvents), this);
    auto* events = new QVBoxLayout;
    events->setSpacing(2);
    events->addWidget(m_eventsTitle);
    events->addWidget(m_events, 1);

    m_eventsTitle->hide();
    m_events->hide();
    // The title and the list sit in one sub-layout, which takes no width from the chart while both
    // are hidden.
    connect(m_eventsToggle, &QPushButton::toggled, this, [this](bool on) {
        m_eventsTitle->setVisible(on);
        m_events->setVisible(on);
    });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 5, 6, 4);
    layout->addLayout(column);
    layout->addLayout(events);
    // Only the chart has a stretch factor, so it receives the width gained when the window grows;
    // the events list keeps its fixed width.
    layout->addLayout(chart, 1);

    connect(save, &QPushButton::clicked, this, &CDialogTrack::SaveAll);
    connect(m_export, &QPushButton::clicked, this, &CDialogTrack::ExportAll);
    connect(m_report, &QPushButton::clicked, this, &CDialogTrack::Report);
    // The file is chosen first, and LoadLogFile asks about unsaved records afterwards, so
    // cancelling the file dialog raises no further question.
    connect(load, &QPushButton::clicked, this, [this] {
        const QString path = m_hooks.fileDialog(this, false);
        if (!path.isEmpty())
            LoadLogFile(path);
    });
    connect(all, &QPushButton::clicked, this, [this] { SelectAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { SelectAll(false); });
    connect(erase, &QPushButton::clicked, this, &CDialogTrack::Erase);
    connect(m_fit, &QPushButton::clicked, this, &CDialogTrack::Fit);
    connect(m_compare, &QPushButton::clicked, this, [this] {
        const QString path = m_hooks.fileDialog(this, false);
        if (!path.isEmpty())
            CompareLogFile(path);
    });
    connect(m_clearCompare, &QPushButton::clicked, this, &CDialogTrack::ClearComparison);
    // The row number is used directly as the event's index in the chart's marks. RefreshEvents
    // fills the list in that same order, so sorting the list would send clicks to the wrong mark.
    connect(m_events, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { JumpToEvent(m_events->indexOfTopLevelItem(item)); });

    connect(m_scroll, &QScrollBar::valueChanged, this, &CDialogTrack::OnScroll);
}

// The host learns its chart and the chart its host and controller. The bar then starts with an
// empty range, until a load, a resize or new records set it.
void CDialogTrack::SetECU(CDeviceECU* ecu) {
    CDialogPage::SetECU(ecu);
    m_host->SetOwner(this, &m_chart);
    m_chart.Attach(m_host, ecu);
    SetScroll(0, 0);
}

// Runs after a language change. Controls listed in kTexts are updated by id; those captioned from
// CUiText have to be set one by one, so a new button of that kind needs a line here as well.
void CDialogTrack::Recaption() {
    CLangControls::ApplyControlTexts(this, kTexts, kTextCount);
    m_export->setText(CUiText::Get(kTextExportLog));
    m_report->setText(CUiText::Get(kTextReportButton));
    m_fit->setText(CUiText::Get(kTextFit));
    m_compare->setText(CUiText::Get(kTextCompare));
    m_clearCompare->setText(CUiText::Get(kTextClearCompare));
    m_eventsTitle->setText(CUiText::Get(kTextEvents));
    m_eventsToggle->setText(CUiText::Get(kTextEvents));
    // The notice is kept as a text id, not as a string, so setting it again fetches it in the new
    // language.
    SetNotice(m_noticeTextId);
    m_chart.Redraw();
    // Refills the list although the marks are the same, because the remembered language no longer
    // matches.
    RefreshEvents();
}

void CDialogTrack::RefreshEvents() {
    // Filled again only when the chart scanned the list anew or the language changed.
    const CGraphEventMarks& marks = m_chart.Marks();
    if (marks.Serial() == m_eventsSerial && CLangText::Language() == m_eventsLanguage)
        return;
    // Both keys are stored before filling; together they make the next call return at once if
    // nothing has changed.
    m_eventsSerial = marks.Serial();
    m_eventsLanguage = CLangText::Language();
    m_events->setHeaderLabels({CUiText::Get(kTimeText), CUiText::Get(kTextEventColumn)});
    m_events->clear();
    // Used for the times only when there is no controller to give its record rate.
    int rate = 2;
    if (m_ecu) {
        CDeviceECUTracker& t = m_ecu->Tracker();
        // The lock lasts just long enough to copy the rate; the items are built after it is
        // released.
        CMLockGuard guard(t.Mutex());
        rate = t.record_rate;
    }
    QList<QTreeWidgetItem*> items;
    for (const CFlightLogEvents::SEvent& e : marks.Events()) {
        auto* item = new QTreeWidgetItem(
            {QString::fromStdString(CFlightLogTime::Clock(CFlightLogTime::Centis(e.counter, rate), 1)),
             CGraphEventMarks::LabelOf(e)});
        item->setForeground(1, CGraphEventMarks::ColourOf(e.kind));
        items.push_back(item);
    }
    m_events->addTopLevelItems(items);
    // Has to come after the items are added, since the width is taken from their contents.
    m_events->resizeColumnToContents(0);
}

// Sets the bar from the chart after the chart has moved by itself. The bar counts from the oldest
// end and the offset from the newest, so the position is the maximum less the offset: with a
// maximum of 300 and an offset of 40 the bar stands at 260, and OnScroll(260) gives 40 back.
void CDialogTrack::FollowChart() {
    const int maximum = m_chart.MaxOffset();
    SetScroll(maximum, maximum - m_chart.Offset());
}

void CDialogTrack::Fit() {
    m_chart.Fit();
    FollowChart();
}

void CDialogTrack::JumpToEvent(int row) {
    m_chart.JumpToEvent(row);
    FollowChart();
}

bool CDialogTrack::CompareLogFile(const QString& path) {
    const SFlightLogResult r = m_chart.Compare(LocalPath(path), QFileInfo(path).fileName());
    // Taken from the chart's state and not from the result, so the button stays right whether or
    // not a failed load leaves an earlier comparison in place.
    m_clearCompare->setEnabled(m_chart.Overlay().Active());
    // Both values go into one arg() call, which fills the places in a single pass; a path that
    // itself contains something like %2 is then not filled in by mistake.
    if (!r.Ok())
        m_hooks.message(this, CUiText::Get(kTextCannotLoad).arg(path, QString::fromStdString(r.reason)), IconWarning);
    return r.Ok();
}

void CDialogTrack::ClearComparison() {
    m_chart.ClearComparison();
    m_clearCompare->setEnabled(false);
}

// Builds the whole mask anew from the boxes, so no earlier state matters. With only the first two
// boxes checked it is 0x1 | 0x2 = 0x3, and the autoscale box adds its own bit, which must not
// coincide with a channel's.
void CDialogTrack::RecomputeMask() {
    uint32_t mask = 0;
    for (int i = 0; i < kChannelBoxes; ++i)
        if (m_boxes[i]->isChecked())
            mask |= kBoxes[i].bit;
    if (m_autoscale->isChecked())
        mask |= CGraphTrack::kAutoscaleBit;
    m_chart.SetChannelMask(mask);
}

void CDialogTrack::SelectAll(bool on) {
    for (QCheckBox* box : m_boxes) {
        // Blocked so that the chart gets one new mask at the end instead of one for each box that
        // changes. The autoscale box is not part of m_boxes and keeps its state.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
    RecomputeMask();
}

void CDialogTrack::SetScroll(int maximum, int position) {
    // Both setRange and setValue can emit valueChanged, which would run OnScroll and write a
    // half-updated position back into the chart as its offset.
    const QSignalBlocker quiet(m_scroll);
    // A negative maximum counts as 0, which also keeps the bounds of the clamp below in order: a
    // maximum of -5 with position 3 gives the range 0 to 0 and the value 0.
    m_scroll->setRange(0, std::max(0, maximum));
    m_scroll->setValue(std::clamp(position, 0, std::max(0, maximum)));
}

void CDialogTrack::OnScroll(int value) {
    // The bar's right end is the newest record at the chart's right edge.
    m_chart.SetOffset(m_scroll->maximum() - value);
}

void CDialogTrack::ChartResized() {
    // The layout is renewed first, so that the maximum read next belongs to the new size.
    m_chart.Relayout();
    const int maximum = m_chart.MaxOffset();
    SetScroll(maximum, maximum - m_chart.Offset());
}

// Keeps the bar's distance from the newest end when the number of records changes. With the bar at
// 80 of 100 and a new maximum of 130, the distance of 20 puts it at 110; a bar at the right end
// stays there and follows new records. If the list shrinks to less than the distance, the bar goes
// to 0.
void CDialogTrack::RecordsChanged() {
    const int newMaximum = m_chart.MaxOffset();
    const int oldPosition = m_scroll->value();
    m_chart.Redraw();
    const int oldMaximum = m_scroll->maximum();
    SetScroll(newMaximum, newMaximum - std::min(oldMaximum - oldPosition, newMaximum));
    RefreshEvents();
}

void CDialogTrack::SetDownloadActive(bool active) {
    if (active) {
        // Cleared at the start only: after the end it still tells DownloadWasInterrupted that the
        // user stopped this download.
        m_stopRequested = false;
        m_logName.clear(); // the downloaded records are in no file yet
        m_chart.SetDownloadInterrupted(false);
        SetNotice(0);
    } else if (m_chart.DownloadActive()) {
        // Reached only when the chart still counts a download as active, that is, at a real end. A
        // repeated call with false leaves the notice and the interrupted mark alone, which is why
        // the chart's state is changed only after this block.
        m_chart.SetDownloadInterrupted(DownloadWasInterrupted());
        // An engine start ends a download on purpose: say so, rather than only "interrupted".
        const bool engineStarted = m_ecu && m_ecu->GetDownloadResult().end == EECUDownloadEnd::kEngineStart;
        // A stop asked for by the user takes precedence, so no pause notice appears even if the
        // engine start was what ended the download.
        SetNotice(engineStarted && !m_stopRequested ? kTextDownloadPaused : 0);
    }
    m_chart.SetDownloadActive(active ? 1 : 0);
    RefreshEvents();
}

// Id 0 clears the notice. The id is remembered for Recaption.
void CDialogTrack::SetNotice(int textId) {
    m_noticeTextId = textId;
    m_notice->setText(textId ? CUiText::Get(textId) : QString());
}

QString CDialogTrack::NoticeText() const {
    return m_notice->text();
}

bool CDialogTrack::HasUnsavedRecords() const {
    if (!m_ecu)
        return false;
    CDeviceECUTracker& t = m_ecu->Tracker();
    CMLockGuard guard(t.Mutex());
    // Both are read under one lock, so they describe the same list. An empty list has nothing
    // worth saving, whatever its flag says.
    return t.HasUnsaved() && t.Count() > 0;
}

// Returns true when the caller may replace the records: nothing is unsaved, the user discards
// them, or they were saved. A cancelled file dialog or a failed save gives false, so the records
// stay.
bool CDialogTrack::OfferSave() {
    if (!HasUnsavedRecords())
        return true;
    int count = 0;
    {
        // m_ecu needs no test here, because HasUnsavedRecords returns false without a controller.
        CDeviceECUTracker& t = m_ecu->Tracker();
        CMLockGuard guard(t.Mutex());
        count = t.Count();
    }
    // The lock is never held while a question is open.
    const QString text = CUiText::Get(kTextUnsavedQuestion).replace(QLatin1String("%d"), QString::number(count));
    switch (m_hooks.unsavedQuestion(this, text)) {
    case AnswerSave:
        return SaveAll();
    case AnswerDiscard:
        return true;
    default:
        return false;
    }
}

// The chart's own download and erase states are tested besides the controller's, since they are
// set by separate calls and need not change at the same moment.
bool CDialogTrack::CanDownloadAgain() const {
    return m_ecu && m_ecu->IsReady() && m_ecu->IsLogDownloadEnabled() && !m_ecu->IsDownloading() &&
           !m_ecu->IsLogRedownloadPending() && !m_ecu->IsErasePending() && !m_chart.DownloadActive() &&
           m_chart.EraseProgress() == 0;
}

// The state is tested before the question, so the user is not asked about unsaved records for a
// download that cannot start. True means that the request was accepted, not that the download has
// finished.
bool CDialogTrack::DownloadAgain() {
    if (!CanDownloadAgain() || !OfferSave())
        return false;
    // The controller may have gone, or begun a download, while the question was open.
    if (!m_ecu->RequestLogRedownload()) {
        m_hooks.message(this, CUiText::Get(kTextDownloadAgainRefused), IconWarning);
        return false;
    }
    return true;
}

bool CDialogTrack::DownloadWasInterrupted() const {
    // The client publishes how the download ended before it reports the end; only a download
    // that ran until the controller had no new record, with none missing, is whole.
    return m_stopRequested || (m_ecu && !m_ecu->GetDownloadResult().Complete());
}

void CDialogTrack::SetEraseProgress(int progress) {
    // A running erase makes remarks about an earlier download pointless; a progress of 0 leaves
    // them as they are.
    if (progress != 0) {
        m_chart.SetDownloadInterrupted(false);
        SetNotice(0);
    }
    m_chart.SetEraseProgress(progress);
}

// The unsaved question comes first, because a successful load replaces the tracker's list. False
// covers a missing controller, a refusal by the user and a file that could not be read.
bool CDialogTrack::LoadLogFile(const QString& path) {
    if (!m_ecu || !OfferSave())
        return false;
    const SFlightLogResult result = CFlightLogFile::Load(LocalPath(path), m_ecu->Tracker());
    if (!result.Ok()) {
        // The list on screen is untouched; so is the view of it.
        const QString reason = QString::fromStdString(result.Reason(CUiText::Language()));
        m_hooks.message(this, CUiText::Get(kTextLoadFailed).replace(QLatin1String("%s"), reason), IconWarning);
        return false;
    }
    m_logName = QFileInfo(path).fileName();
    // The chart drops what it held of the old list before the new maximum is asked for.
    m_chart.Invalidate();
    m_chart.SetDownloadInterrupted(false);
    SetNotice(0);
    const int maximum = m_chart.MaxOffset();
    // Bar at its right end and offset 0 are the same place, the newest record. SetScroll does not
    // signal, so the chart's offset is set separately below.
    SetScroll(maximum, maximum);
    m_chart.SetOffset(0);
    m_chart.Redraw();
    RefreshEvents();
    return true;
}

bool CDialogTrack::ChooseSaveFile(QString* path) {
    *path = m_hooks.fileDialog(this, true);
    return !path->isEmpty();
}

// An empty range is told apart from a file error: it gets the plain no-data text, while other
// failures name the path and the reason.
void CDialogTrack::ReportSave(const SFlightLogResult& result, const QString& path) {
    if (result.Ok())
        m_hooks.message(this, CUiText::Get(kTextSaved), IconInformation);
    else if (result.code == SFlightLogResult::kNoRecords)
        m_hooks.message(this, CUiText::Get(kTextNoData), IconWarning);
    else
        m_hooks.message(this, CFileMessage::Text(result, path), IconWarning);
}

// Tells the caller whether the records are really in a file: no controller, no records, a
// cancelled dialog and a failed write all give false, and OfferSave relies on that.
bool CDialogTrack::SaveAll() {
    if (!m_ecu)
        return false;
    int count = 0;
    {
        CDeviceECUTracker& t = m_ecu->Tracker();
        CMLockGuard guard(t.Mutex());
        count = t.Count();
    }
    // Tested before the dialog, so nobody picks a file name for an empty log. The lock is already
    // released here.
    if (count == 0) {
        m_hooks.message(this, CUiText::Get(kTextNoData), IconWarning);
        return false;
    }
    QString path;
    if (!ChooseSaveFile(&path))
        return false;
    const SFlightLogResult result = CFlightLogFile::Save(LocalPath(path), m_ecu->Tracker());
    ReportSave(result, path);
    // Only a whole save names the log for the report; SaveSelection and ExportAll leave m_logName
    // alone.
    if (result.Ok())
        m_logName = QFileInfo(path).fileName();
    return result.Ok();
}

void CDialogTrack::ExportAll() {
    if (!m_ecu)
        return;
    const QString path = m_hooks.exportDialog(this);
    if (path.isEmpty())
        return;
    const SFlightLogResult r = CLogExport::Export(LocalPath(path), m_ecu->Tracker());
    // The path is filled in last, so that a percent sign and digit within it cannot be taken for
    // the place of another value.
    if (r.Ok())
        m_hooks.message(this, CUiText::Get(kTextExported).arg(r.records).arg(path), IconInformation);
    else
        m_hooks.message(this, CFileMessage::Text(r, path), IconWarning);
}

void CDialogTrack::Report() {
    if (!m_ecu)
        return;
    SFlightReportOptions o;
    CDeviceECUTItem a, b;
    // Two different ends limit the report to the selection; otherwise it covers the whole log. The
    // ends may have been dragged either way: counters 900 and 400 become 400 to 900.
    if (m_chart.SelectionRecord(0, &a) && m_chart.SelectionRecord(1, &b) && a.counter != b.counter) {
        o.selection = true;
        o.fromCounter = std::min(a.counter, b.counter);
        o.toCounter = std::max(a.counter, b.counter);
    }
    {
        CDeviceECUTracker& t = m_ecu->Tracker();
        CMLockGuard guard(t.Mutex());
        if (t.Count() == 0) {
            m_hooks.message(this, CUiText::Get(kTextReportNoRecords), IconWarning);
            return;
        }
    }
    const QString path = m_hooks.reportDialog(this);
    if (path.isEmpty())
        return;
    // Empty for records just downloaded, as SetDownloadActive clears it; set by a load or a full
    // save.
    o.fileName = m_logName;
    // The controller the records came from, while it is connected.
    if (const CDeviceBase* bus = m_ecu->Bus(); bus && bus->IsDevicePresent()) {
        // Captured only with a device present; otherwise controllerKnown keeps its default and the
        // report gets no controller details from here.
        const SParamSnapshot s = CParamSnapshot::Capture(*m_ecu);
        o.controllerKnown = true;
        o.deviceType = s.device_type;
        o.versionText = s.version_text;
        o.paged = s.paged;
        o.flatVersion = s.flat_version;
    }
    // Override cursors are stacked, so each one set must be restored; a return placed between
    // these lines would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // An empty string means success; anything else is the reason shown to the user.
    const QString why = CFlightReport(*m_ecu, m_chart).Write(LocalPath(path), o);
    QApplication::restoreOverrideCursor();
    if (!why.isEmpty()) {
        m_hooks.message(this, CUiText::Get(kTextReportFailed).arg(why), IconWarning);
        return;
    }
    // The report is opened only after a yes, and the warning appears only if that opening fails.
    if (m_hooks.question(this, CUiText::Get(kTextReportSaved).arg(path)) && !m_hooks.openReport(path))
        m_hooks.message(this, CUiText::Get(kTextReportOpenFailed).arg(path), IconWarning);
}

void CDialogTrack::SaveSelection() {
    CDeviceECUTItem a, b;
    // Both ends must exist and differ; a selection of a single record is treated as no data.
    if (!m_chart.SelectionRecord(0, &a) || !m_chart.SelectionRecord(1, &b) || a.counter == b.counter) {
        m_hooks.message(this, CUiText::Get(kTextNoData), IconWarning);
        return;
    }
    QString path;
    if (!ChooseSaveFile(&path))
        return;
    // From the older end towards the newer one, whichever way the selection was dragged.
    const int32_t older = std::min(a.counter, b.counter), newer = std::max(a.counter, b.counter);
    ReportSave(CFlightLogFile::SaveRange(LocalPath(path), m_ecu->Tracker(), older, newer), path);
}

// Empty without a controller or without two different selected records, and both callers then do
// nothing. The lock covers the computation and the record rate read in the return expression.
QString CDialogTrack::StatisticsText() const {
    CDeviceECUTItem a, b;
    if (!m_ecu || !m_chart.SelectionRecord(0, &a) || !m_chart.SelectionRecord(1, &b) || a.counter == b.counter)
        return QString();
    CDeviceECUTracker& t = m_ecu->Tracker();
    CMLockGuard guard(t.Mutex());
    // The duration line as it always was, then the figures of the shown channels.
    const CFlightLogStats::SResult r = CFlightLogStats::Compute(t, a.counter, b.counter);
    return CGraphTrack::StatisticsText(a.counter, b.counter, t.record_rate) +
           QString::fromStdString(CFlightLogStats::Text(r, m_chart.ChannelMask(), CLangText::Language()));
}

void CDialogTrack::ShowStatistics() {
    const QString text = StatisticsText();
    if (!text.isEmpty())
        m_hooks.message(this, text, IconInformation);
}

void CDialogTrack::CopyStatistics() {
    const QString text = StatisticsText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// Only places the request after the question; the progress of the erase arrives later through
// SetEraseProgress.
void CDialogTrack::Erase() {
    if (!m_ecu)
        return;
    if (m_hooks.question(this, QString::fromUtf8(CLangText::GetText(kEraseQuestion))))
        m_ecu->RequestErase();
}

void CDialogTrack::OnPopup(const QPoint& global) {
    switch (m_hooks.popup(this, global)) {
    case IdmStatistics:
        ShowStatistics();
        break;
    case IdmSaveSelection:
        SaveSelection();
        break;
    case IdmCopyStatistics:
        CopyStatistics();
        break;
    default:
        break;
    }
}

// The chart gets these positions in the tab's coordinates, unlike Wheel, which takes them relative
// to the host.
void CDialogTrack::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        m_chart.LeftDown(p, event->modifiers() & Qt::ShiftModifier);
    else if (event->button() == Qt::RightButton)
        m_chart.RightDown(p);
}

void CDialogTrack::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // RightUp runs on every right release, whether or not a menu follows, so the chart can
        // finish what RightDown began. The menu opens only if RightUp agrees and the selection
        // spans two different records.
        m_chart.LeftUp(p);
    } else if (event->button() == Qt::RightButton && m_chart.RightUp(p)) {
        CDeviceECUTItem a, b;
        if (m_chart.SelectionRecord(0, &a) && m_chart.SelectionRecord(1, &b) &&
            m_chart.SelectionIndex(0) != m_chart.SelectionIndex(1))
            OnPopup(event->globalPosition().toPoint());
    }
}

void CDialogTrack::mouseMoveEvent(QMouseEvent* event) {
    // The chart may shift its view during a drag, so the bar is brought into line after each move.
    // Its range is left as it is.
    m_chart.MouseMove(event->position().toPoint());
    const QSignalBlocker quiet(m_scroll);
    m_scroll->setValue(m_scroll->maximum() - m_chart.Offset());
}

void CDialogTrack::mouseDoubleClickEvent(QMouseEvent* event) {
    bool downloading = false;
    if (m_ecu) {
        downloading = m_ecu->IsDownloading() || m_chart.DownloadActive();
        // Set before the stop is requested, so the mark is already there when the end of the
        // download is reported.
        if (downloading)
            m_stopRequested = true;
        m_ecu->RequestLogStop();
    }
    // On the plot, with no download to stop, a double-click fits the log.
    const QPoint local = event->position().toPoint() - m_chart.HostRect().topLeft();
    // PlotRect is relative to the host, hence the subtraction above: with the host at (150, 5) a
    // click at (200, 45) becomes (50, 40). A double-click that stops a download does not also
    // change the view.
    if (!downloading && m_chart.PlotRect().contains(local))
        Fit();
    event->accept();
}

void CDialogTrack::keyPressEvent(QKeyEvent* event) {
    // F fits, from anywhere in the tab that does not take the key itself.
    if (event->key() == Qt::Key_F && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        Fit();
        event->accept();
        return;
    }
    CDialogPage::keyPressEvent(event);
}

bool CDialogTrack::event(QEvent* event) {
    // The host is tested as well, because events can arrive before BuildLayout has made it.
    if (event->type() != QEvent::ToolTip || !m_host)
        return CDialogPage::event(event);
    // The chart's host has no tooltip of its own: the event comes here, in this tab's terms.
    const auto* help = static_cast<QHelpEvent*>(event);
    const QPoint local = m_host->mapFrom(this, help->pos());
    const QRect zoom = m_chart.ZoomRect();
    if (m_host->rect().contains(local) && zoom.contains(local)) {
        // The rectangle, in the host's coordinates, makes Qt hide the tip as soon as the pointer
        // leaves the zoom area.
        QToolTip::showText(help->globalPos(), CUiText::Get(kTextChartZoomTip), m_host, zoom);
        return true;
    }
    // Removes a tip left over from the zoom area before the base class handles the event.
    QToolTip::hideText();
    return CDialogPage::event(event);
}

void CDialogTrack::wheelEvent(QWheelEvent* event) {
    const QPoint host = m_host->mapFrom(this, event->position().toPoint());
    // The bar and the drawing are renewed only if the chart reports that it used the wheel.
    // FollowChart resets the bar's range as well as its position, as zooming can change both.
    if (m_chart.Wheel(event->angleDelta().y(), host)) {
        FollowChart();
        m_chart.Redraw();
    }
}
