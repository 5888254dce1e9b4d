#pragma once

#include "packing/PackOutcome.h"

#include <QString>

namespace recovery {

// Saves a document that is one file, with no package around it (a flat XML document), from its
// work folder to `target`: written beside it and put in place only when complete, durable and with
// the mode of the user's new files, like a saved archive. `source` is ours, in the work folder;
// files larger than `maxBytes` are refused. Save job thread.
PackOutcome SaveSingleFile(const QString& source, const QString& target, qint64 maxBytes);

} // namespace recovery
