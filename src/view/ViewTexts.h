#pragma once

#include "jobs/ViewOperations.h"

#include <QString>

// The view's own texts, byte for byte; users and support compare them with what they saw.
namespace view::texts {

// Controls.
inline const QString kFileNameColumn = QStringLiteral("File Name");
inline const QString kStatusColumn = QStringLiteral("Status");
// The Status column's header once files were repaired: "Status: 2 of 3 repaired, 1 with losses".
inline QString StatusCount(int repaired, int total, int withLosses)
{
    QString text = QStringLiteral("Status: %1 of %2 repaired").arg(repaired).arg(total);
    if (withLosses > 0)
        text += QStringLiteral(", %1 with losses").arg(withLosses);
    return text;
}
inline const QString kSelectFiles = QStringLiteral("Select files");
inline const QString kSelectFilesTip = QStringLiteral("Select file(s)");
inline const QString kRemoveFiles = QStringLiteral("Remove files");
inline const QString kRemoveFilesTip = QStringLiteral("Remove file(s)");
inline const QString kRepairFiles = QStringLiteral("Repair files");
inline const QString kRepairFilesTip = QStringLiteral("Repair file(s)");
inline const QString kSave = QStringLiteral("Save...");
inline const QString kSaveTip = QStringLiteral("Save file(s)");
inline const QString kStop = QStringLiteral("Stop");
inline const QString kExit = QStringLiteral("Exit");
inline const QString kBrowse = QStringLiteral("...");
inline const QString kBrowseTip = QStringLiteral("Browse folder");
inline const QString kDestinationLabel = QStringLiteral("Please select location to save repaired file(s):");
inline const QString kPreviewLabel = QStringLiteral("File preview:");
inline const QString kDestinationPrompt = QStringLiteral("<Please select valid path to save repaired Math file(s)>");
inline const QString kExtractMedia = QStringLiteral("Extract Media..");
inline const QString kFileProgress = QStringLiteral("File progress:");
inline const QString kTotalProgress = QStringLiteral("Total files progress:");

// Dialogs and notices.
inline const QString kOpenFilter = QStringLiteral("Math File (*.odf)|*.odf||");
inline const QString kBrowseTitle = QStringLiteral("Select path to save repaired file(s)");
inline const QString kAlreadyListed = QStringLiteral("already exist in the list.");
inline const QString kNothingSelected = QStringLiteral("No file(s) selected to remove.");
// Names given that are no document this program repairs: said in the status bar for a drop, in a
// notice for the command line and a hand-over. Our own texts.
inline const QString kNotTakenDropped = QStringLiteral("Not added, as this program does not repair such files: ");
inline const QString kNotTakenGiven
    = QStringLiteral("These files were not added to the list, as this program does not repair such files:");

// What screen readers say about the controls: a name where the caption alone says too little, and
// a description for each. Our own texts.
inline const QString kFileListName = QStringLiteral("Files to repair");
// The compiler joins the two literals into one string, so the space after the semicolon is what
// separates the clauses. The text promises what Delete and moving through the list do, so it has
// to change with that behaviour.
inline const QString kFileListDescription
    = QStringLiteral("The damaged files, one full path per line. Delete removes the selected files; "
                     "moving to a line shows its preview.");
inline const QString kSelectFilesDescription = QStringLiteral("Add damaged files to the list");
inline const QString kRemoveFilesDescription = QStringLiteral("Take the selected files off the list");
inline const QString kRepairFilesDescription = QStringLiteral("Repair every file in the list");
// The caption without its dots, which a screen reader might read aloud.
inline const QString kSaveName = QStringLiteral("Save");
inline const QString kSaveDescription = QStringLiteral("Save the repaired files into the destination folder");
inline const QString kStopDescription = QStringLiteral("Stop the running repair or save");
inline const QString kExitDescription = QStringLiteral("Close the program");
inline const QString kBrowseDescription = QStringLiteral("Choose the destination folder");
inline const QString kDestinationName = QStringLiteral("Destination folder");
inline const QString kDestinationDescription = QStringLiteral("The folder the repaired files are saved into");
inline const QString kExtractMediaDescription
    = QStringLiteral("Also copy each document's pictures into a folder beside the repaired file");
inline const QString kLogName = QStringLiteral("Processing log");
inline const QString kLogDescription = QStringLiteral("What the repair and the save did, file by file");
inline const QString kInstructionsName = QStringLiteral("Instructions");
inline const QString kInstructionsDescription = QStringLiteral("What to do next");
inline const QString kLabelDescription = QStringLiteral("Caption");
inline const QString kFileProgressDescription = QStringLiteral("How far the current file's repair is");
inline const QString kTotalProgressDescription = QStringLiteral("How far the whole list is");
inline const QString kPreviewPaneName = QStringLiteral("File preview");
inline const QString kPreviewPictureDescription = QStringLiteral("The thumbnail or first picture of the selected file");

// The preview pane's messages by code; code 6 and any other draw nothing.
inline QString PreviewMessage(int code)
{
    // An unlisted code gives a null QString, for which isEmpty() is true, so a caller needs no
    // separate range check. The line breaks inside the messages are part of the layout.
    switch (code) {
    case 0:
        return QStringLiteral("No .odf file(s) is available\n in the list");
    case 1:
        return QStringLiteral("Select .odf file(s)\n to repair");
    case 2:
        return QStringLiteral("Please wait while .odf file(s)\n are repairing....");
    case 3:
        return QStringLiteral("Select .odf file(s)\n to see preview");
    case 4:
        return QStringLiteral("No image is present \n in the selected .odf file(s)");
    case 5:
        return QStringLiteral("Selected .odf file(s)\n is not repaired....");
    default:
        return QString();
    }
}

// The progress bars' text: the percentage and the estimated completion time of day.
inline QString ProgressText(double percent, const QString& time)
{
    // The value is a percentage, not a fraction, and is not clamped: 42.5 gives "42.50% complete.
    // Estimated completion: " and 99.996 already rounds to 100.00%. The time is appended after
    // formatting, so a percent sign in it is never read as a format directive.
    return QString::asprintf("%.2f%% complete. Estimated completion: ", percent) + time;
}

// The password prompt for a protected document.
inline const QString kPasswordTitle = QStringLiteral("Password-protected document");
inline const QString kPasswordField = QStringLiteral("Password");
inline const QString kPasswordForOthers = QStringLiteral("Try this password on the other protected files too");
inline const QString kRepairWithPassword = QStringLiteral("Repair with the password");
inline const QString kRepairWithoutPassword = QStringLiteral("Repair without it");
// `escapedName` is HTML-escaped by the caller; a question asked again first says why.
inline QString PasswordQuestion(const QString& escapedName, jobs::PasswordRefusal refusal)
{
    const QString again = refusal == jobs::PasswordRefusal::Shared
        ? QStringLiteral("The password given for the other protected files does not open <b>%1</b>.<br>")
        : refusal == jobs::PasswordRefusal::Typed
        ? QStringLiteral("The password given does not open <b>%1</b>. Please try again.<br>")
        : QString();
    return again.arg(escapedName) + QStringLiteral("<b>") + escapedName
        + QStringLiteral("</b> is password-protected, and some of its protected parts are damaged. Type its "
                         "password to repair them too; it is used for this repair only and never stored. "
                         "Without it they are kept as they are, or left out when they cannot be kept.");
}

} // namespace view::texts
