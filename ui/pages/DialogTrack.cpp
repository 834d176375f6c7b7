#include "ui/pages/DialogTrack.h"

#include <QCheckBox>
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
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "runtime/MMutex.h"
#include "ui/ControlId.h"
#include "ui/UiText.h"
#include "ui/pages/StaticTrack.h"

namespace {

// The channel boxes from top to bottom: control, caption text id, bit of the chart's mask.
struct SBox {
    int id;
    int textId;
    uint32_t bit;
};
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
const char* const kNoData = "没有数据！";
const char* const kSaved = "保存成功";
const char* const kFileTitle = "Select File";
const char* const kFileFilter = "engine_log (*.csv)";
const char* const kMenuTitle = "Track";
const char* const kMenuStatistics = "统计时间";
const char* const kMenuSaveSelection = "保存选择区域";

QString Chinese(int textId) {
    return QString::fromUtf8(CLangText::GetText(textId, CLangText::kChinese));
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString DefaultFileDialog(QWidget* parent, bool save) {
    QFileDialog dialog(parent, QString::fromUtf8(kFileTitle));
    dialog.setNameFilter(QString::fromUtf8(kFileFilter));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QString::fromUtf8(CFlightLogFile::kDefaultName));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().front();
}

void DefaultMessage(QWidget* parent, const QString& text, CDialogTrack::EIcon icon) {
    QMessageBox box(icon == CDialogTrack::IconInformation ? QMessageBox::Information : QMessageBox::Warning,
                    QStringLiteral("Jetvane"), text, QMessageBox::Ok, parent);
    box.exec();
}

bool DefaultQuestion(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Jetvane"), text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

} // namespace

CDialogTrack::EUnsavedAnswer CDialogTrack::AskUnsaved(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, CUiText::Get(kTextUnsavedTitle), text, QMessageBox::NoButton, parent);
    QPushButton* save = box.addButton(CUiText::Get(kTextUnsavedSave), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(CUiText::Get(kTextUnsavedDiscard), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(CUiText::Get(kTextUnsavedCancel), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return CDialogTrack::AnswerSave;
    return box.clickedButton() == discard ? CDialogTrack::AnswerDiscard : CDialogTrack::AnswerCancel;
}

namespace {

int DefaultPopup(QWidget* parent, const QPoint& global) {
    QMenu menu(QString::fromUtf8(kMenuTitle), parent);
    menu.addAction(QString::fromUtf8(kMenuStatistics))->setData(CDialogTrack::IdmStatistics);
    menu.addAction(QString::fromUtf8(kMenuSaveSelection))->setData(CDialogTrack::IdmSaveSelection);
    const QAction* chosen = menu.exec(global);
    return chosen ? chosen->data().toInt() : 0;
}

QPushButton* Button(QWidget* parent, int id, int textId) {
    auto* b = new QPushButton(Chinese(textId), parent);
    CControlId::Set(b, id);
    b->setAutoDefault(false);
    return b;
}

} // namespace

CDialogTrack::CDialogTrack(QWidget* parent) : CDialogPage(kDialogId, parent) {
    m_hooks.fileDialog = DefaultFileDialog;
    m_hooks.message = DefaultMessage;
    m_hooks.question = DefaultQuestion;
    m_hooks.popup = DefaultPopup;
    m_hooks.unsavedQuestion = AskUnsaved;
    setMouseTracking(true);
    BuildLayout();
    CLangControls::ApplyControlTexts(this, kTexts, kTextCount);
}

const ControlText* CDialogTrack::Texts() {
    return kTexts;
}

void CDialogTrack::BuildLayout() {
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    QPushButton* save = Button(this, IdcSave, 253);
    QPushButton* load = Button(this, IdcLoad, 254);
    column->addWidget(save);
    column->addWidget(load);
    column->addSpacing(4);
    for (int i = 0; i < kChannelBoxes; ++i) {
        m_boxes[i] = new QCheckBox(Chinese(kBoxes[i].textId), this);
        CControlId::Set(m_boxes[i], kBoxes[i].id);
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
    column->addWidget(all);
    column->addWidget(none);
    column->addSpacing(4);
    column->addWidget(erase);

    m_host = new CStaticTrack(this);
    m_host->setMinimumSize(200, 120);
    m_scroll = new QScrollBar(Qt::Horizontal, this);
    CControlId::Set(m_scroll, IdcScroll);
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

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 5, 6, 4);
    layout->addLayout(column);
    layout->addLayout(chart, 1);

    connect(save, &QPushButton::clicked, this, &CDialogTrack::SaveAll);
    connect(load, &QPushButton::clicked, this, [this] {
        const QString path = m_hooks.fileDialog(this, false);
        if (!path.isEmpty())
            LoadLogFile(path);
    });
    connect(all, &QPushButton::clicked, this, [this] { SelectAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { SelectAll(false); });
    connect(erase, &QPushButton::clicked, this, &CDialogTrack::Erase);
    connect(m_scroll, &QScrollBar::valueChanged, this, &CDialogTrack::OnScroll);
}

void CDialogTrack::SetECU(CDeviceECU* ecu) {
    CDialogPage::SetECU(ecu);
    m_host->SetOwner(this, &m_chart);
    m_chart.Attach(m_host, ecu);
    SetScroll(0, 0);
}

void CDialogTrack::Recaption() {
    CLangControls::ApplyControlTexts(this, kTexts, kTextCount);
    SetNotice(m_noticeTextId);
    m_chart.Redraw();
}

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
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
    RecomputeMask();
}

void CDialogTrack::SetScroll(int maximum, int position) {
    const QSignalBlocker quiet(m_scroll);
    m_scroll->setRange(0, std::max(0, maximum));
    m_scroll->setValue(std::clamp(position, 0, std::max(0, maximum)));
}

void CDialogTrack::OnScroll(int value) {
    // The bar's right end is the newest record at the chart's right edge.
    m_chart.SetOffset(m_scroll->maximum() - value);
}

void CDialogTrack::ChartResized() {
    m_chart.Relayout();
    const int maximum = m_chart.MaxOffset();
    SetScroll(maximum, maximum - m_chart.Offset());
}

void CDialogTrack::RecordsChanged() {
    const int newMaximum = m_chart.MaxOffset();
    const int oldPosition = m_scroll->value();
    m_chart.Redraw();
    const int oldMaximum = m_scroll->maximum();
    SetScroll(newMaximum, newMaximum - std::min(oldMaximum - oldPosition, newMaximum));
}

void CDialogTrack::SetDownloadActive(bool active) {
    if (active) {
        m_stopRequested = false;
        m_chart.SetDownloadInterrupted(false);
        SetNotice(0);
    } else if (m_chart.DownloadActive()) {
        m_chart.SetDownloadInterrupted(DownloadWasInterrupted());
        // An engine start ends a download on purpose: say so, rather than only "interrupted".
        const bool engineStarted = m_ecu && m_ecu->GetDownloadResult().end == EECUDownloadEnd::kEngineStart;
        SetNotice(engineStarted && !m_stopRequested ? kTextDownloadPaused : 0);
    }
    m_chart.SetDownloadActive(active ? 1 : 0);
}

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
    return t.HasUnsaved() && t.Count() > 0;
}

bool CDialogTrack::OfferSave() {
    if (!HasUnsavedRecords())
        return true;
    int count = 0;
    {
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

bool CDialogTrack::DownloadWasInterrupted() const {
    // The client publishes how the download ended before it reports the end; only a download
    // that ran until the controller had no new record, with none missing, is whole.
    return m_stopRequested || (m_ecu && !m_ecu->GetDownloadResult().Complete());
}

void CDialogTrack::SetEraseProgress(int progress) {
    if (progress != 0) {
        m_chart.SetDownloadInterrupted(false);
        SetNotice(0);
    }
    m_chart.SetEraseProgress(progress);
}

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
    m_chart.Invalidate();
    m_chart.SetDownloadInterrupted(false);
    SetNotice(0);
    const int maximum = m_chart.MaxOffset();
    SetScroll(maximum, maximum);
    m_chart.SetOffset(0);
    m_chart.Redraw();
    return true;
}

bool CDialogTrack::ChooseSaveFile(QString* path) {
    *path = m_hooks.fileDialog(this, true);
    return !path->isEmpty();
}

void CDialogTrack::ReportSave(const SFlightLogResult& result) {
    if (result.Ok())
        m_hooks.message(this, QString::fromUtf8(kSaved), IconInformation);
    else if (result.code == SFlightLogResult::kNoRecords)
        m_hooks.message(this, QString::fromUtf8(kNoData), IconWarning);
    else
        m_hooks.message(this, QString::fromStdString(result.Reason(CUiText::Language())), IconWarning);
}

bool CDialogTrack::SaveAll() {
    if (!m_ecu)
        return false;
    int count = 0;
    {
        CDeviceECUTracker& t = m_ecu->Tracker();
        CMLockGuard guard(t.Mutex());
        count = t.Count();
    }
    if (count == 0) {
        m_hooks.message(this, QString::fromUtf8(kNoData), IconWarning);
        return false;
    }
    QString path;
    if (!ChooseSaveFile(&path))
        return false;
    const SFlightLogResult result = CFlightLogFile::Save(LocalPath(path), m_ecu->Tracker());
    ReportSave(result);
    return result.Ok();
}

void CDialogTrack::SaveSelection() {
    CDeviceECUTItem a, b;
    if (!m_chart.SelectionRecord(0, &a) || !m_chart.SelectionRecord(1, &b) || a.counter == b.counter) {
        m_hooks.message(this, QString::fromUtf8(kNoData), IconWarning);
        return;
    }
    QString path;
    if (!ChooseSaveFile(&path))
        return;
    // From the older end towards the newer one, whichever way the selection was dragged.
    const int32_t older = std::min(a.counter, b.counter), newer = std::max(a.counter, b.counter);
    ReportSave(CFlightLogFile::SaveRange(LocalPath(path), m_ecu->Tracker(), older, newer));
}

void CDialogTrack::ShowStatistics() {
    CDeviceECUTItem a, b;
    if (!m_ecu || !m_chart.SelectionRecord(0, &a) || !m_chart.SelectionRecord(1, &b) || a.counter == b.counter)
        return;
    int rate = 0;
    {
        CDeviceECUTracker& t = m_ecu->Tracker();
        CMLockGuard guard(t.Mutex());
        rate = t.record_rate;
    }
    m_hooks.message(this, CGraphTrack::StatisticsText(a.counter, b.counter, rate), IconInformation);
}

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
    default:
        break;
    }
}

void CDialogTrack::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        m_chart.LeftDown(p);
    else if (event->button() == Qt::RightButton)
        m_chart.RightDown(p);
}

void CDialogTrack::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_chart.LeftUp(p);
    } else if (event->button() == Qt::RightButton && m_chart.RightUp(p)) {
        CDeviceECUTItem a, b;
        if (m_chart.SelectionRecord(0, &a) && m_chart.SelectionRecord(1, &b) &&
            m_chart.SelectionIndex(0) != m_chart.SelectionIndex(1))
            OnPopup(event->globalPosition().toPoint());
    }
}

void CDialogTrack::mouseMoveEvent(QMouseEvent* event) {
    m_chart.MouseMove(event->position().toPoint());
    const QSignalBlocker quiet(m_scroll);
    m_scroll->setValue(m_scroll->maximum() - m_chart.Offset());
}

void CDialogTrack::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_ecu) {
        if (m_ecu->IsDownloading() || m_chart.DownloadActive())
            m_stopRequested = true;
        m_ecu->RequestLogStop();
    }
    event->accept();
}

void CDialogTrack::wheelEvent(QWheelEvent* event) {
    const QPoint host = m_host->mapFrom(this, event->position().toPoint());
    if (m_chart.Wheel(event->angleDelta().y(), host)) {
        const int maximum = m_chart.MaxOffset();
        SetScroll(maximum, maximum - m_chart.Offset());
        m_chart.Redraw();
    }
}
