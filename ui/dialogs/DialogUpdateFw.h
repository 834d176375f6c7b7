#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class CDeviceBase;
class QCheckBox;
class QLineEdit;
class QProgressBar;
class QTimer;

// The firmware update dialog: choose an image file, hand it to the bus's upgrade, show its
// progress and result. With the repeat box checked every successful upgrade starts the next
// one with the same file, until one fails (an endurance test).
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

    explicit CDialogUpdateFw(QWidget* parent = nullptr);
    ~CDialogUpdateFw() override;

    void SetDevice(CDeviceBase* bus) { m_bus = bus; }
    void SetProgress(int percent);
    void OnUpgradeResult(bool success);
    // The main window's handler of bus events 3, 4 and 5.
    void OnUpgradeEvent(int code, int value);

    // Open-file button: the chosen file becomes the image path.
    void OnOpenFile();
    // Upgrade button: reads the whole image and hands it to the bus; false (nothing shown)
    // when there is no file, it cannot be read whole, or the bus refuses it.
    bool OnUpgrade();

    int SuccessCount() const { return m_successCount; }
    QString ImagePath() const { return m_imagePath; }
    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void SetNotice(Notice notice) { m_notice = std::move(notice); }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildLayout();
    void RetryRepeat();

    CDeviceBase* m_bus = nullptr;
    int m_successCount = 0;
    QString m_imagePath;
    FileChooser m_chooser;
    Notice m_notice;
    int m_repeatTries = 0;
    QTimer* m_repeatTimer = nullptr;
    QLineEdit* m_path = nullptr;
    QProgressBar* m_progress = nullptr;
    QCheckBox* m_repeat = nullptr;
    QLineEdit* m_count = nullptr;
};
