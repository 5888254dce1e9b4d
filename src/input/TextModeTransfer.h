#pragma once

#include "input/ByteReader.h"
#include "input/TextModeRestoredReader.h"

#include <memory>

namespace recovery {

// Whether `file` is a ZIP package that went through a text-mode transfer, every LF written as
// CR LF, and is whole again once restored. Yes only on evidence: a local header signature at or
// near the start; no LF without a CR before it and at least one CR LF; and the restored bytes line
// up as a ZIP better than the file's own, never worse. Two things line up or not: the entries in a
// row from the first whose data, as long as its header says, ends where a record begins; and the
// central directory of the end record, which ends where the record begins. A file that lines up
// as it is stays as it is, whatever CR LF pairs its data holds. At most one pass over the file,
// given up at the first LF without a CR, then a few small reads.
bool LooksLikeTextModeTransfer(const ByteReader& file);

// The restored view of `file` when LooksLikeTextModeTransfer says yes, built by the same pass;
// nullptr otherwise. `file` must outlive it.
std::unique_ptr<TextModeRestoredReader> RestoreTextModeTransfer(const ByteReader& file);

} // namespace recovery
