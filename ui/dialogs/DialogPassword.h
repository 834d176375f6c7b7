#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// The engineering access dialog: one password-style edit (1069), OK and Cancel. OK keeps the
// text typed for the main window to compare; the dialog itself never checks or shows a code.
// With no code set, a note says so and how to set one.
class CDialogPassword : public QDialog {
    Q_OBJECT
  public:
    static constexpr int IdcCode = 1069;
    static constexpr int IdcNote = 1070;

    explicit CDialogPassword(bool codeIsSet, QWidget* parent = nullptr);

    // What was typed when the dialog ended with OK; empty otherwise.
    QString EnteredCode() const { return m_entered; }

  private:
    void OnOk();

    QLineEdit* m_edit = nullptr;
    QLabel* m_note = nullptr;
    QString m_entered;
};
