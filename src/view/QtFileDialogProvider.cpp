/*
 * Runs Qt's modal file and folder dialogs and hands back paths with native separators, writing to
 * the caller's output only after the user has accepted.
 */
#include "view/QtFileDialogProvider.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>

namespace view {

bool QtFileDialogProvider::GetOpenFileNames(QWidget* owner, const QString& nameFilter, QStringList* names)
{
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(nameFilter);
    dialog.setDefaultSuffix(QStringLiteral("odf"));
    // The filter chosen last time, while it is still one of those offered.
    const QString remembered = QSettings().value(kOpenFilterKey).toString();
    if (dialog.nameFilters().contains(remembered))
        dialog.selectNameFilter(remembered);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Stored only after acceptance, so a cancelled dialog leaves the remembered filter as it was.
    QSettings().setValue(kOpenFilterKey, dialog.selectedNameFilter());
    // Emptied first, so the list holds this selection alone.
    names->clear();
    for (const QString& name : dialog.selectedFiles())
        names->append(QDir::toNativeSeparators(name));
    return true;
}

bool QtFileDialogProvider::GetExistingDirectory(QWidget* owner, const QString& title, QString* folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
    // Cancelling gives an empty path; *folder then keeps its old value.
    if (chosen.isEmpty())
        return false;
    *folder = QDir::toNativeSeparators(chosen);
    return true;
}

} // namespace view
