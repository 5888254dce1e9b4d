/*
 * Defines the logging category, with warnings as its lowest enabled level.
 */
#include "zipkit/ZipkitLog.h"

Q_LOGGING_CATEGORY(lcZipkit, "obrenta.zipkit", QtWarningMsg)
