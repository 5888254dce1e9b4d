#pragma once

#include "recovery/ExtractionProgress.h"

namespace jobs {

class ViewOperations;

// Shows an extraction's progress in the window: the per-file bar follows the entries, then any long
// work after them (decryption), and a folder that could not be created gets a notice with the
// system's text. Repair job thread.
class ViewExtractionProgress : public recovery::ExtractionProgress {
public:
    explicit ViewExtractionProgress(ViewOperations& view)
        : m_view(view)
    {
    }

    void Begin(int total) override;
    void EntryDone(int index, const recovery::EntryOutcome& outcome) override;
    void Working(int done, int total) override;
    void End(int total) override;

private:
    ViewOperations& m_view;
    bool m_working = false; // the bar follows other work than the entries
};

} // namespace jobs
