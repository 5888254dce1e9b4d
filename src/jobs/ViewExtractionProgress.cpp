/*
 * Drives the per-file bar from an extraction's calls: entries move it first, then later work may
 * take it over with its own range.
 */
#include "jobs/ViewExtractionProgress.h"

#include "input/SystemError.h"
#include "jobs/ViewOperations.h"

namespace jobs {

void ViewExtractionProgress::Begin(int total)
{
    m_view.SetProgressRange(ProgressBar::File, 0, total);
    m_view.SetProgressPos(ProgressBar::File, 0);
}

void ViewExtractionProgress::EntryDone(int index, const recovery::EntryOutcome& outcome)
{
    // The box takes HTML, so the system's text is escaped.
    for (int error : outcome.folderErrors)
        m_view.MessageBox(recovery::SystemErrorText(error).toHtmlEscaped(), kNotice);
    m_view.SetProgressPos(ProgressBar::File, index);
}

void ViewExtractionProgress::Working(int done, int total)
{
    // A done of 0 starts another stretch of work, whose total may differ.
    if (!m_working || done == 0)
        m_view.SetProgressRange(ProgressBar::File, 0, total);
    m_working = true;
    m_view.SetProgressPos(ProgressBar::File, done);
}

void ViewExtractionProgress::End(int total)
{
    if (m_working)
        m_view.SetProgressRange(ProgressBar::File, 0, total);
    m_view.SetProgressPos(ProgressBar::File, total);
}

} // namespace jobs
