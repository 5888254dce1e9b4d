/*
 * Defines the jobs' logging category, with messages below warning level off by default.
 */
#include "jobs/JobsLog.h"

Q_LOGGING_CATEGORY(lcJobs, "obrenta.jobs", QtWarningMsg)
