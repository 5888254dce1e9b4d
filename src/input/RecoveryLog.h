#pragma once

#include <QLoggingCategory>

// Field diagnostics of the recovery layer (read and write failures, refused names). Silent by
// default; QT_LOGGING_RULES="obrenta.recovery.debug=true" turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcRecovery)
