#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace view {

// The file-open dialog and the folder browser of the view, replaceable so tests can answer them
// without a modal loop. Interface thread only.
class FileDialogProvider {
public:
    virtual ~FileDialogProvider() = default;

    // Multi-selection open dialog with one name filter (for example "Math File (*.odf)"). Returns
    // false when cancelled; else the chosen full paths, in the dialog's order.
    virtual bool GetOpenFileNames(QWidget* owner, const QString& nameFilter, QStringList* names) = 0;
    // Folder browser titled `title`. Returns false when cancelled; else the chosen folder's path.
    virtual bool GetExistingDirectory(QWidget* owner, const QString& title, QString* folder) = 0;
};

} // namespace view
