/*
 * Shows a job's log, messages and progress bar in a terminal or as plain text, and answers the
 * job's questions without asking anyone. The log goes to the stream given at construction,
 * messages and the bar to stderr. Both can land on the same screen, so a writer erases the bar,
 * prints its text and draws the bar again, all under one lock. That mutex also guards the file
 * list, the marks and the settings that the getters hand back.
 */
#include "cli/TerminalView.h"

#include "jobs/LogTexts.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace cli {

namespace {
    // Always false on Windows, so neither colour codes nor the progress bar appear there. A null
    // stream counts as no terminal.
    bool IsTerminal(std::FILE* stream)
    {
#ifdef _WIN32
        return false;
#else
        return stream && ::isatty(fileno(stream));
#endif
    }

    void WriteUtf8(std::FILE* stream, const QString& text)
    {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    }
}

// Colour depends on the log stream but the bar on stderr, so a log sent to a file stays free of
// codes while the bar still shows. The marks, one per file and 0 at first, take their number from
// m_files, which therefore has to be declared before m_marks.
TerminalView::TerminalView(std::FILE* logStream, QStringList files)
    : m_log(logStream)
    , m_colour(UsesColour(logStream))
    , m_progressOnTerminal(IsTerminal(stderr))
    , m_files(std::move(files))
    , m_marks(std::size_t(m_files.size()), 0)
{
}

bool TerminalView::UsesColour(std::FILE* stream)
{
    // NO_COLOR counts when it is set to anything but the empty text.
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour && *noColour)
        return false;
    const char* term = std::getenv("TERM");
    // An unset TERM does not rule colour out; the stream itself then decides.
    if (term && std::strcmp(term, "dumb") == 0)
        return false;
    return IsTerminal(stream);
}

void TerminalView::AppendLog(const QString& text, jobs::LogColour colour)
{
    std::lock_guard lock(m_mutex);
    // Errors only: the caller names each file that failed, with its reason, at the end.
    if (m_quiet || m_errorsOnly)
        return;
    std::FILE* stream = m_log;
    const bool colourCodes = m_colour;
    // The bar's row has no line break, so log text written without erasing it first would continue
    // on the same row.
    ClearProgressLine();
    QString plain = text;
    plain.remove(QLatin1Char('\r'));
    if (colourCodes && colour != jobs::LogColour::Black) {
        // Black was left out above and gets no codes; a colour other than red and amber comes out
        // green.
        const char* start = colour == jobs::LogColour::Red ? "\x1b[31m"
            : colour == jobs::LogColour::Amber             ? "\x1b[33m"
                                                           : "\x1b[32m";
        // Keep the line break outside the colour so the next row starts clean.
        const bool endsWithNewline = plain.endsWith(QLatin1Char('\n'));
        if (endsWithNewline)
            plain.chop(1);
        std::fputs(start, stream);
        WriteUtf8(stream, plain);
        std::fputs("\x1b[0m", stream);
        if (endsWithNewline)
            std::fputc('\n', stream);
    } else {
        WriteUtf8(stream, plain);
    }
    std::fflush(stream);
    DrawProgress();
}

QString TerminalView::PlainText(const QString& html)
{
    // The order of the steps matters. Line breaks are converted before the tags go, or they would
    // vanish with them. Entities are decoded after the tags, or "&lt;b&gt;" would turn into a tag
    // and be removed. "&amp;" comes last, so that "&amp;lt;" ends as "&lt;" and not as "<".
    QString text = html;
    text.replace(QRegularExpression(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption),
        QStringLiteral("\n"));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// Returns at once without reading input: yes to a question, OK to other styles. The replace
// question is answered before the text is looked at, so it is neither printed nor kept among the
// notices.
jobs::Answer TerminalView::MessageBox(const QString& html, jobs::MessageStyle style, bool)
{
    // A run given --out replaces the archives of the same names there, as ever, without a word.
    if (style == jobs::kReplaceQuestion)
        return jobs::IDYES;
    std::lock_guard lock(m_mutex);
    const QString plain = PlainText(html);
    // Kept before the errors-only test, so Notices() also returns messages that were not printed.
    m_notices.append(plain);
    // Errors only: the stop question and the notice that all was saved are no errors.
    const bool error = !jobs::IsQuestion(style) && !html.startsWith(jobs::texts::kSavedNoticeBefore);
    if (m_errorsOnly && !error)
        return jobs::IsQuestion(style) ? jobs::IDYES : jobs::IDOK;
    ClearProgressLine();
    WriteUtf8(stderr, plain + QLatin1Char('\n'));
    std::fflush(stderr);
    DrawProgress();
    // Nobody sits at a terminal job to answer: the only question is Stop, asked after Ctrl+C.
    return jobs::IsQuestion(style) ? jobs::IDYES : jobs::IDOK;
}

QStringList TerminalView::Notices() const
{
    std::lock_guard lock(m_mutex);
    return m_notices;
}

void TerminalView::SetProgressRange(jobs::ProgressBar bar, int low, int high)
{
    std::lock_guard lock(m_mutex);
    if (bar == jobs::ProgressBar::File) {
        m_fileLow = low;
        m_fileHigh = high;
    } else {
        m_totalLow = low;
        m_totalHigh = high;
        // The time estimate counts from here. A new range for the file bar leaves this start
        // alone, as the estimate covers the whole run.
        m_progressStartMs = QDateTime::currentMSecsSinceEpoch();
    }
}

void TerminalView::SetProgressPos(jobs::ProgressBar bar, int pos)
{
    std::lock_guard lock(m_mutex);
    if (bar == jobs::ProgressBar::File) {
        m_filePos = pos;
    } else {
        m_totalPos = pos;
        // Without the reset the finished file would count twice, once in the total and once as a
        // full part of the next file.
        m_fileLow = m_fileHigh = m_filePos = 0; // the next file's extraction sets its own range
    }
    DrawProgress();
}

void TerminalView::ShowProgressGroup(bool show)
{
    std::lock_guard lock(m_mutex);
    if (!show)
        ClearProgressLine();
    m_progressShown = show;
}

void TerminalView::ShowTotalProgressOnly(bool show)
{
    std::lock_guard lock(m_mutex);
    if (!show)
        ClearProgressLine();
    m_progressShown = show;
    m_fileHigh = m_fileLow = m_filePos = 0;
}

// Takes no lock itself; the callers hold m_mutex. An empty total range draws nothing, which also
// keeps the division below from dividing by zero.
void TerminalView::DrawProgress()
{
    if (m_errorsOnly || !m_progressOnTerminal || !m_progressShown || m_totalHigh <= m_totalLow)
        return;
    // The fraction counts finished files plus the part of the current file already extracted.
    double done = double(m_totalPos - m_totalLow);
    // With a total of 1 in 0 to 4 and a file at 50 in 0 to 100, `done` is 1.5 and the fraction
    // 0.375: 11 of 30 marks and 37%. Once the total is at its end, a leftover file part adds
    // nothing.
    if (m_fileHigh > m_fileLow && m_totalPos < m_totalHigh)
        done += double(m_filePos - m_fileLow) / double(m_fileHigh - m_fileLow);
    const double fraction = std::clamp(done / double(m_totalHigh - m_totalLow), 0.0, 1.0);
    constexpr int kWidth = 30;
    const int filled = int(fraction * kWidth);
    QString line = QStringLiteral("\r[") + QString(filled, QLatin1Char('#'))
        + QString(kWidth - filled, QLatin1Char(' ')) + QStringLiteral("] %1%").arg(int(fraction * 100), 3);
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - m_progressStartMs;
    // The estimate stretches the elapsed time over the whole: 3000 ms at 0.375 puts the finish
    // 8000 ms after the start. It needs a fraction above 0 to divide by, and waits half a second
    // because the first moments say little.
    if (fraction > 0.0 && fraction < 1.0 && elapsed > 500) {
        const qint64 finish = m_progressStartMs + qint64(double(elapsed) / fraction);
        line += QStringLiteral("  estimated completion %1")
                    .arg(QDateTime::fromMSecsSinceEpoch(finish).time().toString(QStringLiteral("HH:mm:ss")));
    }
    // Erases what a longer earlier line left behind, such as the estimate, which is dropped at
    // 100%.
    line += QStringLiteral("\x1b[K");
    WriteUtf8(stderr, line);
    std::fflush(stderr);
    m_progressDrawn = true;
}

void TerminalView::ClearProgressLine()
{
    // Writes nothing unless a bar is on screen, so a redirected stderr receives no escape codes
    // from here.
    if (!m_progressDrawn)
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_progressDrawn = false;
}

int TerminalView::LineCount()
{
    std::lock_guard lock(m_mutex);
    return int(m_files.size());
}

QString TerminalView::LineText(int line)
{
    std::lock_guard lock(m_mutex);
    // A line outside the list gives an empty text; the marks below likewise read as 0 and ignore a
    // write.
    return line >= 0 && line < m_files.size() ? m_files[line] : QString();
}

quint32 TerminalView::RepairedMark(int line)
{
    std::lock_guard lock(m_mutex);
    return line >= 0 && std::size_t(line) < m_marks.size() ? m_marks[std::size_t(line)] : 0;
}

void TerminalView::SetRepairedMark(int line, quint32 mark)
{
    std::lock_guard lock(m_mutex);
    if (line >= 0 && std::size_t(line) < m_marks.size())
        m_marks[std::size_t(line)] = mark;
}

QString TerminalView::DestinationText()
{
    std::lock_guard lock(m_mutex);
    return m_destination;
}

bool TerminalView::ExtractMediaChecked()
{
    std::lock_guard lock(m_mutex);
    return m_extractMedia;
}

} // namespace cli
