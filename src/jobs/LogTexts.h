#pragma once

#include "input/ByteReader.h"

#include <QString>
#include <QStringList>

#include <vector>

// The program's own texts, byte for byte, spelling included: users and support staff compare
// them with what they saw, so none is retyped anywhere else.
namespace jobs::texts {

inline const QString kCaption = QStringLiteral("Obrenta Torvello");

// Processing log; a line about a file is the file's list text followed by one of these suffixes.
inline const QString kFileOpen = QStringLiteral(" file is open....\r\n");
inline const QString kFileExtracted = QStringLiteral(" file is extracted....\r\n");
inline const QString kFileClosed = QStringLiteral(" file is closed....\r\n");
inline const QString kPreviewAvailable = QStringLiteral(" preview of file is available....\r\n");
inline const QString kRepaired = QStringLiteral("  Repaired....\r\n");
inline const QString kNothingExtractedBefore = QStringLiteral(" extraction of file failed. Please contact at ");
inline const QString kScanFailedBefore = QStringLiteral(" extraction of file failed.Please contact at ");
inline const QString kContactAfter = QStringLiteral(" for further assitance.\r\n");
inline const QString kNotExtractingStopped
    = QStringLiteral(" file is not extracting as process has been stop by the user.... \r\n");
inline const QString kNotRepaired = QStringLiteral(" not Repaired....\r\n");
inline const QString kRepairCompleted = QStringLiteral("Repairing process completed....\r\n");
inline const QString kSavingStarts = QStringLiteral(" saving of file starts....\r\n");
inline const QString kNoMedia = QStringLiteral(" no media content is present in the file....\r\n");
inline const QString kMediaDone = QStringLiteral(" Media extration is done....\r\n");
// Our own: the note over a thumbnail that shows content the repair did not get back.
inline const QString kThumbnailShowsLostContent
    = QStringLiteral("This picture was saved with the document before the damage. Its content was not recovered.");

// Our own: pictures that could not be copied beside the repaired file, with the system's reason.
inline QString MediaNotCopiedRow(const QString& path, int count, const QString& folder, const QString& reason)
{
    return path
        + QStringLiteral(" %1 picture(s) could not be copied to %2 (%3)....\r\n").arg(count).arg(folder, reason);
}
// Our own: the encrypted pictures of a protected document that were not copied, and why.
inline QString ProtectedMediaWithoutPasswordRow(const QString& path, int count)
{
    return path
        + QStringLiteral(" %1 picture(s) not copied: they are password-protected, and no password was given....\r\n")
              .arg(count);
}
inline QString ProtectedMediaWrongPasswordRow(const QString& path, int count)
{
    return path
        + QStringLiteral(" %1 picture(s) not copied: they are password-protected, and the password given does not "
                         "open them....\r\n")
              .arg(count);
}
inline QString ProtectedMediaUndecryptableRow(const QString& path, int count)
{
    return path
        + QStringLiteral(" %1 picture(s) not copied: they are password-protected in a way this program cannot "
                         "decrypt....\r\n")
              .arg(count);
}
inline const QString kSavingDone = QStringLiteral(" saving of file done....\r\n");
inline const QString kCannotSaveNotRepaired = QStringLiteral(" cannot be saved,as it is not Repaired.\r\n");
inline const QString kNotSavingStopped
    = QStringLiteral(" file is not saving as process has been stop by the user.... \r\n");
inline const QString kNotSaved = QStringLiteral(" not saved....\r\n");
inline const QString kSavingCompleted = QStringLiteral("Saving processing completed....\r\n");
// Our own wording for a packing that did not produce a complete archive.
inline const QString kSavingFailed
    = QStringLiteral(" could not be saved: the repaired file was not written completely");

// Our own: a damaged file that could not be opened (gone, or not readable), with the system's reason.
inline QString CannotOpenRow(const QString& path, const QString& reason)
{
    return path + QStringLiteral(" could not be opened (%1)....\r\n").arg(reason);
}

// Our own: a failure on our side (no space, read-only, I/O error) is not the damaged file's fault.
inline QString WorkFolderFailedRow(const QString& path, const QString& reason, int notWritten, int found)
{
    return path
        + QStringLiteral(" could not be repaired: the work folder could not be written (%1); %2 of %3 "
                         "entries were not written....\r\n")
              .arg(reason)
              .arg(notWritten)
              .arg(found);
}
// Our own: bad sectors of the damaged file, read around.
inline QString UnreadableRow(const QString& path, const std::vector<recovery::ByteReader::Range>& ranges)
{
    quint64 bytes = 0;
    QStringList shown;
    for (const auto& r : ranges) {
        bytes += r.end - r.begin;
        if (shown.size() < 5)
            shown.append(QStringLiteral("%1-%2").arg(r.begin).arg(r.end - 1));
    }
    if (ranges.size() > 5)
        shown.append(QStringLiteral("..."));
    return path
        + QStringLiteral(
            " could not read %1 byte(s) of the file (bad sectors at bytes %2); what lay on them was treated "
            "as damaged....\r\n")
              .arg(bytes)
              .arg(shown.join(QStringLiteral(", ")));
}
// Our own: why nothing came back from a file, after the specified row.
inline const QString kNothingRecoveredEmpty = QStringLiteral(" nothing could be recovered: the file is empty....\r\n");
inline const QString kNothingRecoveredNoHeader = QStringLiteral(
    " nothing could be recovered: no local header was found, it is not a ZIP or OpenDocument file....\r\n");
inline QString NothingRecoveredUnreadable(int found)
{
    return QStringLiteral(" nothing could be recovered: none of its %1 entries could be read....\r\n").arg(found);
}
// Our own: an entry whose name cannot go into an archive is left out; the other entries are saved.
inline QString LeftOutRow(const QString& path, const QString& entryName, const QString& reason)
{
    return path + QStringLiteral(" saved without %1: %2....\r\n").arg(entryName, reason);
}
// Our own: the save of a file from which nothing came back.
inline const QString kNothingToSave
    = QStringLiteral(" was not saved: nothing could be recovered from it, so no repaired file was written....\r\n");

inline QString StarLine()
{
    return QString(85, QLatin1Char('*')) + QStringLiteral("\r\n");
}
inline QString RuleLine()
{
    return QString(64, QLatin1Char('_')) + QStringLiteral("\r\n\r\n");
}

// Log prompts.
inline const QString kPromptStart = QStringLiteral("Click Select files to select .odf file(s) to repair....");
inline const QString kPromptChosen = QStringLiteral("Select .odf file(s) to Repair....");

} // namespace jobs::texts

namespace jobs::texts {

// Message box texts of the jobs.
inline const QString kStopQuestion = QStringLiteral("Are you sure to stop the running process?");
inline const QString kStopBeforeSaving = QStringLiteral("Please stop the running process before saving the file(s).");
inline const QString kInvalidFolder = QStringLiteral("Please select a valid folder path.");
inline const QString kSavedNoticeBefore
    = QStringLiteral("File(s) saving process has been completed.Saved file(s) location is:<br><a href=");
// Our own: the completion notice when not every file of the list was saved (the log says why).
inline QString SomeSavedNotice(int saved, int total)
{
    return QStringLiteral("Only %1 of %2 file(s) could be saved; the processing log says why.<br>Saved "
                          "file(s) location is:<br><a href=")
        .arg(saved)
        .arg(total);
}
inline QString NoneSavedNotice(int total)
{
    return QStringLiteral("None of the %1 file(s) could be saved; the processing log says why.").arg(total);
}
// Our own: the save's question when TRAVIK_ files of the same names are in the destination already.
// `escapedNames` (HTML-escaped) lists a few of them.
inline QString OverwriteQuestion(int existing, const QString& escapedFolder, const QString& escapedNames)
{
    return QStringLiteral("%1 repaired file(s) of the same name are already in %2:<br>%3<br><br>Replace them, or "
                          "keep both and give the new file(s) a numbered name?")
        .arg(existing)
        .arg(escapedFolder, escapedNames);
}
// Our own: a destination folder that does not exist yet.
inline QString CreateFolderQuestion(const QString& escapedFolder)
{
    return QStringLiteral("The folder %1 does not exist.<br>Do you want to create it and save the file(s) "
                          "there?")
        .arg(escapedFolder);
}
inline QString FolderNotCreatedNotice(const QString& escapedFolder, const QString& reason)
{
    return QStringLiteral("The folder %1 could not be created (%2).").arg(escapedFolder, reason.toHtmlEscaped());
}

// Our own: a repair cannot start without a private folder for its work.
inline const QString kNoPrivateFolder
    = QStringLiteral("No private temporary folder is available for the repair. Please check the temporary folder.");

} // namespace jobs::texts
