#pragma once
#include <QPoint>
#include <QString>
#include <functional>

#include "ui/LangControls.h"
#include "ui/pages/DialogPage.h"
#include "ui/pages/GraphTrack.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QTreeWidget;
class CStaticTrack;

// The historic-records tab (dialog 138): the flight-log chart with its scroll bar, the channel
// check boxes, and the commands to save, load, select and erase the records; a right-drag
// selection on the chart opens the popup menu 153 (statistics, save the selection).
//
// The records are the ECU client's record list; every use holds the list's lock, and never
// while a dialog or message box is open. File work goes through CFlightLogFile, which writes
// a whole new file or nothing. All calls come on the user-interface thread.
class CDialogTrack : public CDialogPage {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 138;
    enum EControl {
        IdcSave = 1062,
        IdcLoad = 1063,
        IdcSelectAll = 1065,
        IdcUnselectAll = 1066,
        IdcErase = 1067,
        IdcChart = 1068,
        IdcScroll = 1026,
        IdcAutoscale = 1185,
        IdcExport = 1191, // the plain export, beside Save
        IdcNotice = 1904, // one line under the chart: why a download stopped
        IdmStatistics = 32811,
        IdmSaveSelection = 32815,
        // Analysis: fit, the events list, the comparison, copying the statistics.
        IdcFit = 1300,
        IdcEvents = 1301,
        IdcCompare = 1302,
        IdcClearCompare = 1303,
        IdcReport = 1304, // the flight report (PDF)
        IdmCopyStatistics = 32816,
    };
    static constexpr int kMenuId = 153;
    static constexpr int kChannelBoxes = 19;
    static constexpr int kTextCount = 31;

    // The front end's dialogs, replaceable by tests: the file dialog (save or open; "" when
    // cancelled), a message with its icon, the erase question (true for OK) and the popup menu
    // 153 at a screen point (the chosen command id, 0 for none).
    enum EIcon { IconInformation, IconWarning };
    // The answer to "Save the flight log first?".
    enum EUnsavedAnswer { AnswerSave, AnswerDiscard, AnswerCancel };
    struct SHooks {
        std::function<QString(QWidget* parent, bool save)> fileDialog;
        std::function<void(QWidget* parent, const QString& text, EIcon icon)> message;
        std::function<bool(QWidget* parent, const QString& text)> question;
        std::function<int(QWidget* parent, const QPoint& global)> popup;
        // The export's target ("" when cancelled).
        std::function<QString(QWidget* parent)> exportDialog;
        // Save, Discard or Cancel, asked before unsaved records would be dropped.
        std::function<EUnsavedAnswer(QWidget* parent, const QString& text)> unsavedQuestion;
        // The report's target ("" when cancelled).
        std::function<QString(QWidget* parent)> reportDialog;
        // Opens a saved report with the desktop's viewer; false when none would take it.
        std::function<bool(const QString& path)> openReport;
    };

    explicit CDialogTrack(QWidget* parent = nullptr);
    // The default unsaved question: a message box with Save (default), Discard and Cancel (Esc).
    static EUnsavedAnswer AskUnsaved(QWidget* parent, const QString& text);

    void SetECU(CDeviceECU* ecu) override;
    void RecordsChanged() override;
    void SetDownloadActive(bool active) override;
    void SetEraseProgress(int progress) override;
    void Recaption() override;

    // Replaces the list with a file's records, after asking while the list holds unsaved ones;
    // a failed load leaves the list as it was and a message tells why.
    bool LoadLogFile(const QString& path);
    // The whole log, and the selection (command 32815), through the file dialog. SaveAll is
    // true once the file holds every record.
    bool SaveAll();
    void SaveSelection();
    // The whole log as the plain CSV of CLogExport, through the export's file dialog.
    void ExportAll();
    // Command 32811: the duration, then every shown channel's minimum, maximum and mean and the
    // time in each state; command 32816 puts the same text on the clipboard.
    void ShowStatistics();
    void CopyStatistics();
    QString StatisticsText() const;
    // A second log over the chart for comparison; a message tells why when it cannot load.
    bool CompareLogFile(const QString& path);
    void ClearComparison();
    // Fit (button, F key, double-click on the plot).
    void Fit();
    // The log's file name as a report names it ("" for records in no file yet).
    QString LogName() const { return m_logName; }
    // The events list's row of an event, clicked: the chart goes to its mark.
    void JumpToEvent(int row);
    void Erase();
    void SelectAll(bool on);
    // From the chart host after a size change.
    void ChartResized();
    // Whether the download that just ended stopped early; the one place that decides it.
    bool DownloadWasInterrupted() const;
    // Whether the list holds records that are in no file yet.
    bool HasUnsavedRecords() const;
    // Before unsaved records would be dropped: asks Save, Discard or Cancel. True when they
    // may go (saved or discarded, or nothing unsaved); false for Cancel or a failed save.
    bool OfferSave();
    // Whether the controller's log can be downloaded again now: a controller is ready, and no
    // download or erase runs or is asked for.
    bool CanDownloadAgain() const;
    // Downloads the controller's log again, into an emptied list, after asking while the list
    // holds unsaved records (Cancel: nothing changes). False when nothing was asked of the
    // controller; a message tells why when it refused after the question.
    bool DownloadAgain();
    // The notice line under the chart ("" when it says nothing).
    QString NoticeText() const;

    SHooks& Hooks() { return m_hooks; }
    CGraphTrack& Chart() { return m_chart; }
    CStaticTrack* ChartHost() const { return m_host; }
    QScrollBar* ScrollBar() const { return m_scroll; }
    QCheckBox* ChannelBox(int index) const { return m_boxes[index]; }
    QCheckBox* AutoscaleBox() const { return m_autoscale; }
    QPushButton* EventsToggle() const { return m_eventsToggle; }
    QTreeWidget* EventsList() const { return m_events; }
    static const ControlText* Texts();

  public slots:
    // The flight report of the whole log, or of the selection when there is one, in the
    // interface language, saved through the report's file dialog and opened on request.
    void Report();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The chart's zoom text ("X: n") says what it is and how to change it.
    bool event(QEvent* event) override;

  private:
    void BuildLayout();
    void RecomputeMask();
    void OnScroll(int value);
    void SetScroll(int maximum, int position);
    void OnPopup(const QPoint& global);
    bool ChooseSaveFile(QString* path);
    void ReportSave(const struct SFlightLogResult& result, const QString& path);
    void RefreshEvents();
    void FollowChart();
    void SetNotice(int textId);

    CGraphTrack m_chart;
    CStaticTrack* m_host = nullptr;
    QScrollBar* m_scroll = nullptr;
    QCheckBox* m_boxes[kChannelBoxes] = {};
    QCheckBox* m_autoscale = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_report = nullptr;
    QString m_logName;
    QPushButton* m_fit = nullptr;
    QPushButton* m_eventsToggle = nullptr; // shows and hides the events list
    QPushButton* m_compare = nullptr;
    QPushButton* m_clearCompare = nullptr;
    QTreeWidget* m_events = nullptr;
    class QLabel* m_eventsTitle = nullptr;
    uint64_t m_eventsSerial = 0;
    int m_eventsLanguage = -1;
    QLabel* m_notice = nullptr;
    int m_noticeTextId = 0; // 0: no notice
    SHooks m_hooks;
    bool m_stopRequested = false;
};
