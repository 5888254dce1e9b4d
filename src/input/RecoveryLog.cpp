/*
 * Defines the logging category, with messages below warning level off by default.
 */
#include "input/RecoveryLog.h"

Q_LOGGING_CATEGORY(lcRecovery, "obrenta.recovery", QtWarningMsg)
