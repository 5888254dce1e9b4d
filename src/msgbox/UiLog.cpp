/*
 * Defines the window's logging category, which passes warnings and worse by default.
 */
#include "msgbox/UiLog.h"

Q_LOGGING_CATEGORY(lcUi, "obrenta.ui", QtWarningMsg)
