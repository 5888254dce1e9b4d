#pragma once

#include "view/PasswordPromptProvider.h"

namespace view {

// The real prompt: a small modal dialog with a masked line, the offer for the other files and the
// choice to repair without the password.
class QtPasswordPrompt : public PasswordPromptProvider {
public:
    bool AskPassword(QWidget* owner, const QString& fileName, bool offerForOthers, jobs::PasswordRefusal refusal,
        QString* password, bool* forOthers) override;
};

} // namespace view
