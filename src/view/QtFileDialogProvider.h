#pragma once

#include "view/FileDialogProvider.h"

#include <QString>

namespace view {

// The real dialogs: QFileDialog's multi-selection open dialog and its folder browser.
class QtFileDialogProvider : public FileDialogProvider {
public:
    // The setting that keeps the open dialog's last chosen filter, which the next dialog selects.
    static inline const QString kOpenFilterKey = QStringLiteral("Workspace/OpenFilter");

    bool GetOpenFileNames(QWidget* owner, const QString& nameFilter, QStringList* names) override;
    bool GetExistingDirectory(QWidget* owner, const QString& title, QString* folder) override;
};

} // namespace view
