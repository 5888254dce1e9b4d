#pragma once

#include "jobs/ViewOperations.h"

#include <QString>

class QWidget;

namespace view {

// The view's password prompt, replaceable so tests can answer it without a modal loop. Interface
// thread only.
class PasswordPromptProvider {
public:
    virtual ~PasswordPromptProvider() = default;

    // Asks for the password of the protected document `fileName`, masked. With `offerForOthers` it
    // also offers to try the password on the run's other protected files (*forOthers); `refusal`
    // says which password did not open it, when it is asked again. False when the user chose to
    // repair without it.
    virtual bool AskPassword(QWidget* owner, const QString& fileName, bool offerForOthers,
        jobs::PasswordRefusal refusal, QString* password, bool* forOthers)
        = 0;
};

} // namespace view
