#pragma once
#include <QDialog>
#include <QList>
#include <QPair>

class QTextBrowser;

// The short help (F1): how to try the app against the virtual controller, and the keys. Not
// modal: it stays beside the main window. Texts of the current language, made afresh by Recaption.
class CHelpWindow : public QDialog {
    Q_OBJECT
  public:
    // keys: each shortcut's text ("Ctrl+O") with what it does.
    explicit CHelpWindow(QWidget* parent = nullptr);
    void SetKeys(const QList<QPair<QString, QString>>& keys);
    void Recaption();
    // The text shown, for tests.
    QString Text() const;

  private:
    QTextBrowser* m_text = nullptr;
    QList<QPair<QString, QString>> m_keys;
};
