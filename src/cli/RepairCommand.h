#pragma once

#include "cli/RepairOptions.h"

namespace cli {

// `repair`: runs the repair job over the files in the given order, then the save job into the
// output folder, in a private work root of its own that is removed at the end (also after
// Ctrl+C). Returns the exit status: 0 when every file was repaired and saved, else 1.
int RunRepairCommand(const RepairOptions& options);

} // namespace cli
