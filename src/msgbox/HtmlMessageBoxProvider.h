#pragma once

#include "msgbox/MessageBoxProvider.h"

namespace msgbox {

// The real message boxes: a modal CHtmlMessageBox for each call.
class HtmlMessageBoxProvider : public MessageBoxProvider {
public:
    jobs::Answer Show(QWidget* owner, const QString& html, jobs::MessageStyle style) override;
};

} // namespace msgbox
