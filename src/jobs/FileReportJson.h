#pragma once

#include "jobs/FileReport.h"

#include <QJsonObject>

namespace jobs {

// The --json report of one file: what the scan, the extraction (with each entry that was not
// written and why) and the save did. `stopped` says whether the run was stopped.
QJsonObject FileReportJson(const FileReport& report, bool stopped);

} // namespace jobs
