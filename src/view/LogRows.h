#pragma once

#include "jobs/ViewOperations.h"

#include <QString>

#include <vector>

class QTextEdit;

namespace view {

// One row of the processing log as the jobs wrote it: its text (lines end in "\r\n"), its colour,
// and whether it is a detail row, kept out of sight unless details are shown.
struct LogRow {
    QString text;
    jobs::LogColour colour = jobs::LogColour::Black;
    bool detail = false;
};

// The user state of a log block that holds a detail row.
inline constexpr int kDetailRowState = 1;

// Appends `rows` at the end of `log` in one edit, bold in their colours, line breaks as paragraph
// breaks; the blocks of detail rows get kDetailRowState and are visible only when `detailsShown`.
// The caret ends at the end of the log, which is scrolled to it once. A burst of rows gives the
// same document, text and formats, as the same rows appended one at a time. Interface thread.
void AppendLogRows(QTextEdit& log, const std::vector<LogRow>& rows, bool detailsShown);

} // namespace view
