/*
 * Stands between the work on one file and the shared view. Until the buffer is live, calls that
 * only show something are held back and Release plays them in order; from then on they go straight
 * to the view. Calls that need an answer cannot wait and go through Ask. The view and the buffer's
 * own state are guarded by the one lock handed in.
 */
#include "jobs/FileRowsBuffer.h"

namespace jobs {

FileRowsBuffer::FileRowsBuffer(ViewOperations& view, std::mutex& viewLock, bool live)
    : m_view(view)
    , m_viewLock(viewLock)
    , m_live(live)
{
}

// Takes no lock itself, though it touches the state that Write guards with m_viewLock, so the
// caller must keep writers out until it returns.
void FileRowsBuffer::Release()
{
    // The per-file bar first: the rows held back end with the total bar's step past this file.
    if (m_fileRange)
        m_view.SetProgressRange(ProgressBar::File, m_fileRange->first, m_fileRange->second);
    // After the range, because a position has a meaning only within the range it belongs to.
    if (m_filePos)
        m_view.SetProgressPos(ProgressBar::File, *m_filePos);
    for (const Call& call : m_held)
        call(m_view);
    m_held.clear();
    // clear() keeps the vector's memory; this asks to give it back, as nothing is held once the
    // buffer is live.
    m_held.shrink_to_fit();
    m_fileRange.reset();
    m_filePos.reset();
    m_live = true;
}

// The call may run long after the caller has returned, so what is passed here must capture its
// values by copy; a captured reference would dangle by then.
void FileRowsBuffer::Write(Call call)
{
    std::lock_guard lock(m_viewLock);
    if (m_live)
        call(m_view);
    else
        m_held.push_back(std::move(call));
}

void FileRowsBuffer::AppendLog(const QString& text, LogColour colour)
{
    Write([text, colour](ViewOperations& v) { v.AppendLog(text, colour); });
}

void FileRowsBuffer::AppendLogDetail(const QString& text)
{
    Write([text](ViewOperations& v) { v.AppendLogDetail(text); });
}

void FileRowsBuffer::ClearLog()
{
    Write([](ViewOperations& v) { v.ClearLog(); });
}

void FileRowsBuffer::SetLogText(const QString& text)
{
    Write([text](ViewOperations& v) { v.SetLogText(text); });
}

// A question must have its answer before this returns, so it may capture by reference. A plain
// notice is held like a log row, and IDOK is returned at once, perhaps before the notice is shown.
Answer FileRowsBuffer::MessageBox(const QString& html, MessageStyle style, bool ownedByView)
{
    if (IsQuestion(style))
        return Ask([&](ViewOperations& v) { return v.MessageBox(html, style, ownedByView); });
    Write([html, style, ownedByView](ViewOperations& v) { v.MessageBox(html, style, ownedByView); });
    return IDOK;
}

// For the file bar only the last range is kept, as replaying old ones would show nothing useful.
// The total bar's calls join the held rows, to keep their place among them.
void FileRowsBuffer::SetProgressRange(ProgressBar bar, int low, int high)
{
    std::lock_guard lock(m_viewLock);
    if (m_live)
        m_view.SetProgressRange(bar, low, high);
    else if (bar == ProgressBar::File)
        m_fileRange = std::pair { low, high };
    else
        m_held.push_back([bar, low, high](ViewOperations& v) { v.SetProgressRange(bar, low, high); });
}

// Positions 10, 55 and 100 set while held leave just 100 for the file bar, but three held calls
// for the total bar.
void FileRowsBuffer::SetProgressPos(ProgressBar bar, int pos)
{
    std::lock_guard lock(m_viewLock);
    if (m_live)
        m_view.SetProgressPos(bar, pos);
    else if (bar == ProgressBar::File)
        m_filePos = pos;
    else
        m_held.push_back([bar, pos](ViewOperations& v) { v.SetProgressPos(bar, pos); });
}

void FileRowsBuffer::ShowPreview(const QString& picturePath, int code)
{
    Write([picturePath, code](ViewOperations& v) { v.ShowPreview(picturePath, code); });
}

// The runs are copied along with the text they belong to, so both are still there when the call is
// played.
void FileRowsBuffer::SetInstructions(const QString& text, const std::vector<BoldRun>& boldRuns)
{
    Write([text, boldRuns](ViewOperations& v) { v.SetInstructions(text, boldRuns); });
}

void FileRowsBuffer::EnableRepairRemove(bool on)
{
    Write([on](ViewOperations& v) { v.EnableRepairRemove(on); });
}

void FileRowsBuffer::EnableSaveGroup(bool on)
{
    Write([on](ViewOperations& v) { v.EnableSaveGroup(on); });
}

void FileRowsBuffer::SetSelectAllowed(bool on)
{
    Write([on](ViewOperations& v) { v.SetSelectAllowed(on); });
}

void FileRowsBuffer::ShowProgressGroup(bool show)
{
    Write([show](ViewOperations& v) { v.ShowProgressGroup(show); });
}

void FileRowsBuffer::ShowTotalProgressOnly(bool show)
{
    Write([show](ViewOperations& v) { v.ShowTotalProgressOnly(show); });
}

void FileRowsBuffer::ShowStopButton(bool show)
{
    Write([show](ViewOperations& v) { v.ShowStopButton(show); });
}

void FileRowsBuffer::EnableStopButton(bool on)
{
    Write([on](ViewOperations& v) { v.EnableStopButton(on); });
}

void FileRowsBuffer::RelayoutControls()
{
    Write([](ViewOperations& v) { v.RelayoutControls(); });
}

int FileRowsBuffer::LineCount()
{
    return Ask([](ViewOperations& v) { return v.LineCount(); });
}

QString FileRowsBuffer::LineText(int line)
{
    return Ask([line](ViewOperations& v) { return v.LineText(line); });
}

quint32 FileRowsBuffer::RepairedMark(int line)
{
    return Ask([line](ViewOperations& v) { return v.RepairedMark(line); });
}

void FileRowsBuffer::SetRepairedMark(int line, quint32 mark)
{
    Write([line, mark](ViewOperations& v) { v.SetRepairedMark(line, mark); });
}

QString FileRowsBuffer::DestinationText()
{
    return Ask([](ViewOperations& v) { return v.DestinationText(); });
}

bool FileRowsBuffer::ExtractMediaChecked()
{
    return Ask([](ViewOperations& v) { return v.ExtractMediaChecked(); });
}

void FileRowsBuffer::ShowPreviewNote(const QString& note)
{
    Write([note](ViewOperations& v) { v.ShowPreviewNote(note); });
}

// An empty verdict is held and passed on like any other, in its turn among the rows.
void FileRowsBuffer::ShowVerdict(int line, const std::optional<FileVerdict>& verdict)
{
    Write([line, verdict](ViewOperations& v) { v.ShowVerdict(line, verdict); });
}

// The view fills in `forOthers` during the call, so the pointer has to stay valid only until this
// returns.
std::optional<QString> FileRowsBuffer::AskPassword(
    const QString& path, bool offerForOthers, PasswordRefusal refusal, bool* forOthers)
{
    return Ask([&](ViewOperations& v) { return v.AskPassword(path, offerForOthers, refusal, forOthers); });
}

} // namespace jobs
