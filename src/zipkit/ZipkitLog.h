#pragma once

#include <QLoggingCategory>

// Field diagnostics of the kit (a failed write with the system's text, a file left out and why).
// Silent by default; QT_LOGGING_RULES="obrenta.zipkit.info=true" shows them.
Q_DECLARE_LOGGING_CATEGORY(lcZipkit)
