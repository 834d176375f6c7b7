#pragma once
#include "ecu/SnapshotHistory.h"

class CDialogHistory;
#include <QDialog>
#include <QString>
#include <functional>

class CDeviceBase;
class CDeviceECU;
class QCheckBox;
class QLineEdit;
class QProgressBar;
class QTimer;

// The firmware update dialog: choose an image file, hand it to the bus's upgrade, show its
// progress and result. With the repeat box checked every successful upgrade starts the next
// one with the same file, until one fails (an endurance test).
//
// Before anything is sent the file goes through the same checks as the command-line tool's
// (CFirmwareImage), each refusal shown with its reason; a starting or running engine is never
// flashed; then one question names the device, its version and the file (a repeat does not
// ask again). An upgrade succeeds only once the device answers as an application again; a
// failure names its cause and, with the device left in its loader, how to finish.
//
// How the main window uses it (user-interface thread only):
//   - Own one instance for the whole run; SetDevice(bus) once at initialisation.
//   - Button 1027 runs it modally (exec); path and success count survive closing it.
//   - Bus events: 3 → SetProgress(0); 5 → SetProgress(value); 4 → SetProgress(0), then
//     OnUpgradeResult(value != 0). These keep coming while the dialog is closed: the upgrade
//     goes on, the result message is still shown, and a checked repeat box still repeats.
class CDialogUpdateFw : public QDialog {
    Q_OBJECT
  public:
    enum EControl {
        IdcPath = 1028,
        IdcProgress = 1029,
        IdcOpenFile = 1030,
        IdcUpgrade = 1027,
        IdcRepeat = 1071,
        IdcCount = 1069,
    };
    // Asks for an image file; empty when the user cancels. Replaceable for tests.
    using FileChooser = std::function<QString(QWidget* parent, const QString& startPath)>;
    // Shows one result message with an OK button. Replaceable for tests.
    using Notice = std::function<void(QWidget* parent, const QString& text)>;
    // Asks a yes/no question; true on yes. Replaceable for tests.
    using Question = std::function<bool(QWidget* parent, const QString& text)>;
    // From this engine state on the engine is starting or running.
    static constexpr int kFirstRunningState = 2;

    explicit CDialogUpdateFw(QWidget* parent = nullptr);
    ~CDialogUpdateFw() override;

    void SetDevice(CDeviceBase* bus) { m_bus = bus; }
    // The engine's state comes from here; without it no engine check is made.
    void SetEcu(CDeviceECU* ecu) { m_ecu = ecu; }
    void SetProgress(int percent);
    void OnUpgradeResult(bool success);
    // The main window's handler of bus events 3, 4 and 5.
    void OnUpgradeEvent(int code, int value);

    // Open-file button: the chosen file becomes the image path.
    void OnOpenFile();
    // Upgrade button: checks and reads the whole image, asks, and hands it to the bus. False
    // when there is no file (nothing shown), the file or the engine's state refuses it (the
    // reason shown), the user says no, or the bus refuses it (nothing shown).
    bool OnUpgrade();

    int SuccessCount() const { return m_successCount; }
    QString ImagePath() const { return m_imagePath; }
    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void SetNotice(Notice notice) { m_notice = std::move(notice); }
    void SetQuestion(Question question) { m_question = std::move(question); }
    // After a successful upgrade the snapshot history opens on the settings kept before it, so
    // that what the new firmware changed can be seen and restored. Replaceable for tests.
    using HistoryOpener = std::function<void(CDialogHistory* history)>;
    void SetHistoryOpener(HistoryOpener open) { m_openHistory = std::move(open); }
    const CSnapshotHistory::SEntry& KeptSettings() const { return m_kept; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildLayout();
    void RetryRepeat();
    bool StartUpgrade(bool ask);
    // After a written image: waits (without blocking) for the device to answer as an
    // application, then counts the success.
    void ConfirmBack();
    void Succeeded();
    void Failed(const QString& cause);
    QString FailureCause() const;

    CDeviceBase* m_bus = nullptr;
    CDeviceECU* m_ecu = nullptr;
    int m_successCount = 0;
    QString m_imagePath;
    FileChooser m_chooser;
    Notice m_notice;
    Question m_question;
    HistoryOpener m_openHistory;
    CSnapshotHistory::SEntry m_kept; // the settings kept before this run's first image
    int m_repeatTries = 0;
    QTimer* m_repeatTimer = nullptr;
    int m_backTries = 0;
    QTimer* m_backTimer = nullptr;
    QLineEdit* m_path = nullptr;
    QProgressBar* m_progress = nullptr;
    QCheckBox* m_repeat = nullptr;
    QLineEdit* m_count = nullptr;
};
