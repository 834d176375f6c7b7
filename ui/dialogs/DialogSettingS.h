#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class CDeviceECU;
struct SParamDifference;
class QCheckBox;
class QComboBox;
class QPushButton;
class CDialogHistory;
class QWidget;

// The engine parameter dialog: reads every value as text or selector from the ECU client's
// parameter set, gives changes back the same way and lets the client send them. View mode
// (inputs locked, "Change Param" / "Exit") and edit mode ("Save Setting" / "Cancel Setting").
//
// How the main window uses it (user-interface thread only):
//   - Construct once with the ECU client (not owned; it must outlive the dialog) and the main
//     window as parent.
//   - Button 1021: ecu->RequestParameterRead(), then dlg->exec(). Every exec() runs the
//     initialisation again (captions in the current language, combo lists, view mode, values).
//     Register the dialog with SetSettingsDialog() while it runs.
//   - Event 302: dlg->OnParametersRead() (does nothing while the dialog is not shown).
//   - Device lost or in its loader: dlg->OnControllerLost() (closes as cancelled; close() works
//     too). No commit goes out after that.
//   - Language switch: Recaption() (only useful while the dialog is shown).
class CDialogSettingS : public QDialog {
    Q_OBJECT
  public:
    // Asked before the speed-control switch changes: true = OK. Replaceable for tests.
    using Question = std::function<bool(QWidget* parent, const QString& text)>;

    // Chooses a file for a snapshot (save: a new or existing file to write); empty = cancelled.
    using FileChooser = std::function<QString(QWidget* parent, bool save)>;
    // Tells the user something (a refused typed value, a failed save, what a load left out); the
    // default is a warning box. Replaceable for tests.
    using Notice = std::function<void(QWidget* parent, const QString& text)>;

    enum EControl {
        IdcCancel = 2, // "Exit" / "Cancel Setting"
        IdcChange = 3, // "Change Param" / "Save Setting"
        IdcSaveFile = 9001, // "Save to file..." (our own; no resource id)
        IdcLoadFile = 9002, // "Load from file..."
        IdcHistory = 9003,  // "History...": the snapshots kept before each write
        IdcSpeedControl = 1056,
        IdcProtocol = 1140,   // telemetry protocol
        IdcCanProtocol = 1088 // CAN sub-protocol
    };
    static constexpr int kBindingCount = 45;
    static constexpr int kTextCount = 60;

    // One value of the parameter set and the control that shows it.
    struct SBinding {
        int onlyWhenSet; // shown and editable only while its value is not 0
        int parameterId;
        int controlId;
    };
    static const SBinding kBindings[kBindingCount];

    // The dialog's groups as a printed report lists them: the caption (a language-table text
    // id, -1 with a fixed caption instead) and the parameter ids of the group's rows, in the
    // dialog's order, the switches last.
    struct SParamGroup {
        int titleTextId;
        const char* caption;
        std::vector<int> parameterIds;
    };
    static std::vector<SParamGroup> ParamGroups();

    explicit CDialogSettingS(CDeviceECU* ecu, QWidget* parent = nullptr);
    ~CDialogSettingS() override;

    // Initialisation, then the modal run.
    int exec() override;
    // The initialisation alone (exec() runs it); for showing the dialog without a modal loop.
    void OnInitDialog();
    void Recaption();
    bool IsEditMode() const { return m_edit != 0; }
    void SetQuestion(Question question) { m_question = std::move(question); }
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    void SetNotice(Notice notice) { m_notice = std::move(notice); }
    // Asked when the settings cannot be kept before a save: true = write anyway.
    void SetWriteAnyway(Question ask) { m_writeAnyway = std::move(ask); }
    // The history dialog while it is open (tests drive it), else null; its opener can be replaced.
    CDialogHistory* History() const { return m_history; }
    using HistoryOpener = std::function<void(CDialogHistory* history)>;
    void SetHistoryOpener(HistoryOpener open) { m_openHistory = std::move(open); }
    void OnHistory();
    // True while the field shows a loaded file value that differs from the controller's.
    bool IsMarked(int controlId) const;
    // The question the speed-control switch asks (fixed Chinese text in both languages).
    static QString SpeedControlQuestion();

  public slots:
    // Event 302: the parameter set was read; reloads while the dialog is shown.
    void OnParametersRead();
    // The controller went away or entered its loader.
    void OnControllerLost();

  private:
    void BuildLayout();
    void FillCombos();
    void LoadValues();
    void SetMode(int edit);
    void LinkEnabling(int edit);
    void OnProtocolChanged();
    void OnChangeButton();
    void OnCancelButton();
    void OnSpeedControlClicked();
    // Keeps the controller's set first (or asks to write anyway); false when nothing was written.
    bool StoreValues();
    // The message for the first enabled edit whose text is not a number or lies outside the
    // range printed beside it; empty when every value may go to the controller.
    QString RefusedInput() const;
    int SelectedProtocol() const;
    // Parameter snapshots: the controller's set into a file; a file's values into the edits.
    // The file to save to or load from, once the controller's set has been read; empty otherwise.
    QString ChooseFile(bool save);
    void OnSaveFile();
    void OnLoadFile();
    void ShowFileValue(QWidget* field, const SParamDifference& d);
    void Mark(QWidget* field, const QString& controllerValue);
    void ClearMarks();
    // Each parameter field's tooltip: name, unit and range.
    void ApplyTips();
    QString BaseTip(const QWidget* field) const;

    CDeviceECU* m_ecu;
    int m_edit = 0;
    Question m_question;
    FileChooser m_chooseFile;
    Notice m_notice;
    std::vector<QWidget*> m_marked; // children of this dialog
    QCheckBox* m_speedControl = nullptr;
    QComboBox* m_protocol = nullptr;
    QComboBox* m_canProtocol = nullptr;
    QComboBox* m_current = nullptr;
    QPushButton* m_cancel = nullptr;
    CDialogHistory* m_history = nullptr;
    Question m_writeAnyway;
    HistoryOpener m_openHistory;
    QPushButton* m_change = nullptr;
};
