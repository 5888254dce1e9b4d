#pragma once

#include "view/FileDialogProvider.h"

namespace view {

// The real dialogs: QFileDialog's multi-selection open dialog and its folder browser.
class QtFileDialogProvider : public FileDialogProvider {
public:
    bool GetOpenFileNames(QWidget* owner, const QString& nameFilter, QStringList* names) override;
    bool GetExistingDirectory(QWidget* owner, const QString& title, QString* folder) override;
};

} // namespace view
