#pragma once

#include "recovery/RecoveryOutcome.h"

namespace recovery {

// Receives an extraction's progress as it happens, on the extracting thread. The default does
// nothing.
class ExtractionProgress {
public:
    virtual ~ExtractionProgress() = default;

    // `total` entries will be reported.
    virtual void Begin(int total) { (void)total; }
    // Entry `index` has been dealt with; `outcome` says how.
    virtual void EntryDone(int index, const EntryOutcome& outcome)
    {
        (void)index;
        (void)outcome;
    }
    // Work after the entries that takes long (decrypting a protected package's damaged parts):
    // `done` of `total` steps.
    virtual void Working(int done, int total)
    {
        (void)done;
        (void)total;
    }
    // Every entry has been dealt with and the package's own parts are in place.
    virtual void End(int total) { (void)total; }
};

} // namespace recovery
