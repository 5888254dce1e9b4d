#pragma once

#include "jobs/ViewOperations.h"

#include <QString>

class QWidget;

namespace msgbox {

// Shows the program's HTML message box and returns the pressed button. The real provider runs a
// modal CHtmlMessageBox; tests put in one that answers at once. Interface thread only.
class MessageBoxProvider {
public:
    virtual ~MessageBoxProvider() = default;

    // `html` may hold plain text, <br> and <a href='...'>links</a>; texts from outside must be
    // escaped by the caller. `owner` may be null (the active window is used). Returns jobs::IDOK,
    // jobs::IDYES or jobs::IDNO.
    virtual jobs::Answer Show(QWidget* owner, const QString& html, jobs::MessageStyle style) = 0;
};

} // namespace msgbox
