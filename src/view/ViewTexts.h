#pragma once

#include <QString>

// The view's own texts, byte for byte; users and support compare them with what they saw.
namespace view::texts {

// Controls.
inline const QString kFileNameColumn = QStringLiteral("File Name");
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

// The preview pane's messages by code; code 6 and any other draw nothing.
inline QString PreviewMessage(int code)
{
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
    return QString::asprintf("%.2f%% complete. Estimated completion: ", percent) + time;
}

} // namespace view::texts
