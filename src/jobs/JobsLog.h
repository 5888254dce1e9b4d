#pragma once

#include <QLoggingCategory>

// What a maintainer needs from the field about the jobs: starts, ends, stop requests, state
// changes and refused commands. Silent unless enabled (QT_LOGGING_RULES="obrenta.jobs.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcJobs)
