/*
 * Plays the view for job code under test: calls that act on the display are written down as text
 * in m_calls, and questions are answered from values the test has set beforehand. One mutex guards
 * all state, so a job thread and the test can use the object at the same time, and the getters
 * hand out copies. Questions such as LineCount and the test's own setters leave no entry in the
 * call list. Tests see the recorded strings as they are, so their format is part of the contract.
 */
#include "RecordingView.h"

namespace testsupport {

namespace {
    QString Flag(bool on)
    {
        return on ? QStringLiteral("1") : QStringLiteral("0");
    }
}

// Takes no lock: the caller already holds m_mutex, and adds the entry in the same locked section
// as its state change, so the list keeps the order in which the changes happened.
void RecordingView::Record(const QString& call)
{
    m_calls.append(call);
}

void RecordingView::AppendLog(const QString& text, jobs::LogColour colour)
{
    // The hook is copied under the lock and run after its release, so it may call back into this
    // view, for example to read the log or queue an answer, without blocking on m_mutex. The new
    // row is already in the log by then.
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back({ text, colour });
        // Only the colour's number goes into the entry; the text itself is found in the log.
        Record(QStringLiteral("AppendLog(%1)").arg(quint32(colour)));
        hook = m_logHook;
    }
    if (hook)
        hook(text);
}

void RecordingView::ClearLog()
{
    std::lock_guard lock(m_mutex);
    // Empties the rows but not the call list, so earlier AppendLog entries can still be checked.
    m_log.clear();
    Record(QStringLiteral("ClearLog"));
}

void RecordingView::SetLogText(const QString& text)
{
    std::lock_guard lock(m_mutex);
    // Leaves a single black row in place of all earlier ones, and does not run the log hook.
    m_log.clear();
    m_log.push_back({ text, jobs::LogColour::Black });
    Record(QStringLiteral("SetLogText"));
}

jobs::Answer RecordingView::MessageBox(const QString& html, jobs::MessageStyle style, bool ownedByView)
{
    std::lock_guard lock(m_mutex);
    m_messages.append(html);
    m_styles.push_back(style);
    // The style is written in hexadecimal without a prefix: style 0x24 owned by the view is
    // recorded as "MessageBox(24,1)".
    Record(QStringLiteral("MessageBox(%1,%2)").arg(unsigned(style), 0, 16).arg(Flag(ownedByView)));
    // Queued answers are used up in order, one per box. Once they run out the style's neutral
    // answer is given, so a box the test did not expect never waits for a user.
    if (!m_answers.empty()) {
        const jobs::Answer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    return jobs::NeutralAnswer(style);
}

void RecordingView::SetProgressRange(jobs::ProgressBar bar, int low, int high)
{
    std::lock_guard lock(m_mutex);
    // A range of 0 to 100 on the file bar reads "SetProgressRange(file,0,100)".
    Record(QStringLiteral("SetProgressRange(%1,%2,%3)")
               .arg(bar == jobs::ProgressBar::File ? QStringLiteral("file") : QStringLiteral("total"))
               .arg(low)
               .arg(high));
}

void RecordingView::SetProgressPos(jobs::ProgressBar bar, int pos)
{
    std::lock_guard lock(m_mutex);
    Record(QStringLiteral("SetProgressPos(%1,%2)")
               .arg(bar == jobs::ProgressBar::File ? QStringLiteral("file") : QStringLiteral("total"))
               .arg(pos));
}

void RecordingView::ShowPreview(const QString& picturePath, int code)
{
    std::lock_guard lock(m_mutex);
    // Holds just the latest preview; earlier ones remain visible in the call list.
    m_preview = { picturePath, code };
    Record(QStringLiteral("ShowPreview(%1,%2)").arg(picturePath).arg(code));
}

void RecordingView::SetInstructions(const QString& text, const std::vector<jobs::BoldRun>& runs)
{
    std::lock_guard lock(m_mutex);
    // Text and bold runs are replaced together under one lock, and neither appears in the recorded
    // entry.
    m_instructions = text;
    m_runs = runs;
    Record(QStringLiteral("SetInstructions"));
}

// This switch and those down to RelayoutControls store no state; the last matching entry in the
// call list is the only trace of the current setting.
void RecordingView::EnableRepairRemove(bool on)
{
    std::lock_guard lock(m_mutex);
    Record(QStringLiteral("EnableRepairRemove(%1)").arg(Flag(on)));
}

void RecordingView::EnableSaveGroup(bool on)
{
    std::lock_guard lock(m_mutex);
    Record(QStringLiteral("EnableSaveGroup(%1)").arg(Flag(on)));
}

void RecordingView::SetSelectAllowed(bool on)
{
    std::lock_guard lock(m_mutex);
    Record(QStringLiteral("SetSelectAllowed(%1)").arg(Flag(on)));
}

void RecordingView::ShowProgressGroup(bool show)
{
    std::lock_guard lock(m_mutex);
    Record(QStringLiteral("ShowProgressGroup(%1)").arg(Flag(show)));
}

void RecordingView::ShowTotalProgressOnly(bool show)
{
    std::lock_guard lock(m_mutex);
    Record(QStringLiteral("ShowTotalProgressOnly(%1)").arg(Flag(show)));
}

void RecordingView::ShowStopButton(bool show)
{
    std::lock_guard lock(m_mutex);
    Record(QStringLiteral("ShowStopButton(%1)").arg(Flag(show)));
}

void RecordingView::EnableStopButton(bool on)
{
    std::lock_guard lock(m_mutex);
    Record(QStringLiteral("EnableStopButton(%1)").arg(Flag(on)));
}

void RecordingView::RelayoutControls()
{
    std::lock_guard lock(m_mutex);
    Record(QStringLiteral("RelayoutControls"));
}

int RecordingView::LineCount()
{
    std::lock_guard lock(m_mutex);
    return int(m_lines.size());
}

QString RecordingView::LineText(int line)
{
    std::lock_guard lock(m_mutex);
    // A line outside the list gives an empty string instead of an invalid access.
    return line >= 0 && line < m_lines.size() ? m_lines[line] : QString();
}

quint32 RecordingView::RepairedMark(int line)
{
    std::lock_guard lock(m_mutex);
    // Returns 0 for a line outside the list too, so the caller cannot tell that from a stored mark
    // of 0.
    return line >= 0 && std::size_t(line) < m_marks.size() ? m_marks[std::size_t(line)] : 0;
}

void RecordingView::SetRepairedMark(int line, quint32 mark)
{
    std::lock_guard lock(m_mutex);
    if (line >= 0 && std::size_t(line) < m_marks.size())
        m_marks[std::size_t(line)] = mark;
    Record(QStringLiteral("SetRepairedMark(%1,%2)").arg(line).arg(mark));
}

QString RecordingView::DestinationText()
{
    std::lock_guard lock(m_mutex);
    return m_destination;
}

void RecordingView::FocusDestination()
{
    std::lock_guard lock(m_mutex);
    // The entry includes the parentheses, unlike "ClearLog" or "RelayoutControls", which matters
    // when comparing whole entries.
    Record(QStringLiteral("FocusDestination()"));
}

bool RecordingView::ExtractMediaChecked()
{
    std::lock_guard lock(m_mutex);
    return m_extractMedia;
}

void RecordingView::AddLine(const QString& path, quint32 mark)
{
    std::lock_guard lock(m_mutex);
    // Path and mark share one index, so both lists must grow together under the same lock.
    m_lines.append(path);
    m_marks.push_back(mark);
}

void RecordingView::SetDestination(const QString& text)
{
    std::lock_guard lock(m_mutex);
    m_destination = text;
}

void RecordingView::SetExtractMedia(bool on)
{
    std::lock_guard lock(m_mutex);
    m_extractMedia = on;
}

void RecordingView::QueueAnswer(jobs::Answer answer)
{
    std::lock_guard lock(m_mutex);
    // Goes behind the answers already waiting; queue them in the order the boxes will appear.
    m_answers.push_back(answer);
}

void RecordingView::SetLogHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(m_mutex);
    // An empty function turns the hook off. An AppendLog that has already copied the old hook may
    // still run it once after this returns.
    m_logHook = std::move(hook);
}

std::vector<RecordingView::LogRow> RecordingView::Log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

QString RecordingView::LogText() const
{
    std::lock_guard lock(m_mutex);
    QString all;
    // Rows are joined without a separator, so line breaks appear only where the logged texts
    // contain them.
    for (const auto& row : m_log)
        all += row.text;
    return all;
}

QStringList RecordingView::Calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

QStringList RecordingView::CallsNamed(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    // Matches by prefix: "SetProgress" finds both the range and the position calls, while
    // "SetProgressPos(" finds only the latter.
    for (const QString& c : m_calls)
        if (c.startsWith(name))
            out.append(c);
    return out;
}

QStringList RecordingView::Messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<jobs::MessageStyle> RecordingView::MessageStyles() const
{
    std::lock_guard lock(m_mutex);
    return m_styles;
}

quint32 RecordingView::Mark(int line) const
{
    std::lock_guard lock(m_mutex);
    // Same bounds rule as RepairedMark, but callable on a const view.
    return line >= 0 && std::size_t(line) < m_marks.size() ? m_marks[std::size_t(line)] : 0;
}

std::pair<QString, int> RecordingView::LastPreview() const
{
    std::lock_guard lock(m_mutex);
    return m_preview;
}

QString RecordingView::Instructions() const
{
    std::lock_guard lock(m_mutex);
    return m_instructions;
}

std::vector<jobs::BoldRun> RecordingView::InstructionRuns() const
{
    std::lock_guard lock(m_mutex);
    // These runs belong to the text from Instructions(), but each getter locks separately; read
    // both when no SetInstructions can come in between.
    return m_runs;
}

} // namespace testsupport
