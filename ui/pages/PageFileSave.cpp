/*
 * Choose turns a default name and a filter name into a target path, and Tell shows the text that
 * follows; in both, a function set beforehand takes precedence over the Qt window.
 */
#include "ui/pages/PageFileSave.h"

#include <QFileDialog>
#include <QMessageBox>

#include "resources/AppLangTable.h"
#include "ui/UiText.h"

QString CPageFileSave::Choose(QWidget* parent, const QString& defaultName, const QString& filterName) const {
    const QString filter = filterName + QStringLiteral(" (*.csv)");
    if (m_chooser)
        return m_chooser(parent, defaultName, filter);
    QFileDialog dialog(parent, CUiText::Get(kTextSelectFile), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Appended when the typed name has no suffix, so "run" comes back as "run.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void CPageFileSave::Tell(QWidget* parent, const QString& text) const {
    if (m_notifier) {
        m_notifier(parent, text);
        return;
    }
    QMessageBox::information(parent, QStringLiteral("Jetvane"), text);
}
