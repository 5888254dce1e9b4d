#pragma once

#include "jobs/FileVerdict.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace jobs {

// Colours of the processing log; a window shows them as black, red (#FF0000) and green (#009900).
enum class LogColour {
    Black,
    Red,
    Green,
    Amber, // our own: a file repaired with losses
};

// Message box styles, with the values the platform's message box uses.
enum class MessageStyle : unsigned {
    Notice = 0x40, // OK button, information icon
    Question = 0x24, // Yes and No buttons, question icon
    // Our own, for a question whose Yes loses work: Yes and Cancel, Cancel the default button.
    CautiousQuestion = 0x121,
    // Our own, for files of the same name: Replace (IDYES), Keep both (IDNO, the default button) and
    // Cancel.
    ReplaceQuestion = 0x123,
};
inline constexpr MessageStyle kNotice = MessageStyle::Notice;
inline constexpr MessageStyle kQuestion = MessageStyle::Question;
inline constexpr MessageStyle kCautiousQuestion = MessageStyle::CautiousQuestion;
inline constexpr MessageStyle kReplaceQuestion = MessageStyle::ReplaceQuestion;

// The button that closed a message box.
enum class Answer : int {
    Ok = 1,
    Cancel = 2,
    Yes = 6,
    No = 7,
};
inline constexpr Answer IDOK = Answer::Ok;
inline constexpr Answer IDCANCEL = Answer::Cancel;
inline constexpr Answer IDYES = Answer::Yes;
inline constexpr Answer IDNO = Answer::No;
// What a box answers when nobody can: No to a question, Cancel where it offers Cancel, OK to a
// notice.
inline constexpr Answer NeutralAnswer(MessageStyle style)
{
    switch (style) {
    case MessageStyle::Question:
        return Answer::No;
    case MessageStyle::CautiousQuestion:
    case MessageStyle::ReplaceQuestion:
        return Answer::Cancel;
    case MessageStyle::Notice:
        break;
    }
    return Answer::Ok;
}
inline constexpr bool IsQuestion(MessageStyle style)
{
    return style != MessageStyle::Notice;
}

enum class ProgressBar {
    File, // per-file bar, driven by the extraction
    Total, // total files bar, driven by the jobs
};

// Preview pane message codes; kPreviewNothing (and any other code) draws nothing.
enum PreviewMessage : int {
    kPreviewNoFiles = 0,
    kPreviewSelectToRepair = 1,
    kPreviewRepairing = 2,
    kPreviewSelectToSee = 3,
    kPreviewNoImage = 4,
    kPreviewNotRepaired = 5,
    kPreviewNothing = 6,
};

// Why the password of a file is asked for: the first time, or again because the one tried was refused.
enum class PasswordRefusal {
    None, // the first question for this file
    Shared, // the password given for the other protected files does not open this one
    Typed, // the password typed for this file does not open it
};

// Bold run of the instructions line: characters [start, end), a line break counting as one.
struct BoldRun {
    int start;
    int end;
    bool operator==(const BoldRun&) const = default;
};

// Everything the engine needs from a window. The jobs and the recovery call these from a job
// thread; an implementation carries the calls out in the order they are made (on its interface
// thread if it has one). A call that answers (a value, a question, a notice) returns only when it
// and every call made before it are done; a call that only changes what is shown may return
// before it is shown. Questions and notices block until answered.
class ViewOperations {
public:
    virtual ~ViewOperations() = default;

    // Processing log.
    virtual void AppendLog(const QString& text, LogColour colour) = 0;
    // A row of detail (what deep repair found part by part): a view may keep it out of sight
    // until asked for it; the default writes it as any black row.
    virtual void AppendLogDetail(const QString& text) { AppendLog(text, LogColour::Black); }
    virtual void ClearLog() = 0;
    virtual void SetLogText(const QString& text) = 0;

    // HTML message box with the caption "Obrenta Torvello". `ownedByView` is set only for the save
    // job's completion notice. Returns the id of the pressed button (IDOK, IDYES, IDNO).
    virtual Answer MessageBox(const QString& html, MessageStyle style, bool ownedByView = false) = 0;

    // Progress bars.
    virtual void SetProgressRange(ProgressBar bar, int low, int high) = 0;
    virtual void SetProgressPos(ProgressBar bar, int pos) = 0;

    // Preview pane: a picture file (empty: none) or else the message of `code`.
    virtual void ShowPreview(const QString& picturePath, int code) = 0;

    // Control states.
    virtual void SetInstructions(const QString& text, const std::vector<BoldRun>& boldRuns) = 0;
    virtual void EnableRepairRemove(bool on) = 0;
    virtual void EnableSaveGroup(bool on) = 0;
    virtual void SetSelectAllowed(bool on) = 0;
    virtual void ShowProgressGroup(bool show) = 0;
    virtual void ShowTotalProgressOnly(bool show) = 0;
    virtual void ShowStopButton(bool show) = 0;
    virtual void EnableStopButton(bool on) = 0;
    virtual void RelayoutControls() = 0;

    // File list.
    virtual int LineCount() = 0;
    virtual QString LineText(int line) = 0;
    virtual quint32 RepairedMark(int line) = 0;
    virtual void SetRepairedMark(int line, quint32 mark) = 0;

    // Save group inputs, read by the save job.
    virtual QString DestinationText() = 0;
    virtual bool ExtractMediaChecked() = 0;
    // Puts the keyboard in the destination field, for a folder to be typed again. A view without
    // one ignores it.
    virtual void FocusDestination() { }

    // A note over the picture the preview shows (empty: none); ShowPreview() clears it. A view
    // without one ignores it.
    virtual void ShowPreviewNote(const QString& note) { (void)note; }

    // The verdict of line `line`'s last repair for the file list's Status column, or nothing to
    // clear it (a repair starts). A view without that column ignores it.
    virtual void ShowVerdict(int line, const std::optional<FileVerdict>& verdict)
    {
        (void)line;
        (void)verdict;
    }

    // The password of the protected document `path`, typed by the user (masked, kept for this run
    // only). With `offerForOthers` more files of the run may be protected, and *forOthers says
    // whether the same password is to be tried on them; `refusal` says why it is asked again. Nothing
    // when none was given, which is all a view that cannot ask gives.
    virtual std::optional<QString> AskPassword(
        const QString& path, bool offerForOthers, PasswordRefusal refusal, bool* forOthers)
    {
        (void)path;
        (void)offerForOthers;
        (void)refusal;
        (void)forOthers;
        return std::nullopt;
    }
};

} // namespace jobs
