#pragma once

#include <QLoggingCategory>

// What a maintainer needs from the field about the window: refused commands, the applied command
// availability, the view's shutdown. Silent unless enabled (QT_LOGGING_RULES="obrenta.ui.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcUi)
