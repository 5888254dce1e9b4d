#pragma once

#include <QStringList>

namespace cli {

// `scan FILE...`: prints the entry list of each file on standard output (with a "==> FILE <=="
// heading when there are several); the scan's log lines and notices go to standard error.
// With `quiet` only errors reach standard error. Returns the exit status: 0 when every file was
// scanned, 1 otherwise.
int RunScanCommand(const QStringList& files, bool quiet = false);

} // namespace cli
