#pragma once
#include <QString>
#include <functional>

class QWidget;

// The save step the chart pages share: the file dialog that picks the target ("Select File",
// a .csv default name and filter, overwrite confirmed) and the message that follows. Tests
// replace both so that no modal window opens.
class CPageFileSave {
  public:
    // The chosen path, empty when the user cancelled.
    using Chooser =
        std::function<QString(QWidget* parent, const QString& defaultName, const QString& filter)>;
    using Notifier = std::function<void(QWidget* parent, const QString& text)>;

    void SetChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    void SetNotifier(Notifier notifier) { m_notifier = std::move(notifier); }

    // filterName: "rmp_vs_data" gives the filter "rmp_vs_data (*.csv)".
    QString Choose(QWidget* parent, const QString& defaultName, const QString& filterName) const;
    void Tell(QWidget* parent, const QString& text) const;

  private:
    Chooser m_chooser;
    Notifier m_notifier;
};
