#pragma once

#include <QString>

// The desktop program's own texts, byte for byte, in one place.
namespace shell::texts {

inline const QString kAppTitle = QStringLiteral("Obrenta Torvello");
inline const QString kVersionText = QStringLiteral("v1.0");
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;
inline const QString kDocumentTypeName = QStringLiteral("Varnstow.Document");

// Start-up.
inline const QString kAnotherInstance = QStringLiteral("Another instance of application is already running");
inline const QString kInstanceLockName = QStringLiteral("DELVANORIXv1.0}");

// Main frame.
inline const QString kToolbarName = QStringLiteral("Standard");
// Our own: the File menu's deep repair option.
inline const QString kDeepRepair = QStringLiteral("Deep repair");
inline const QString kDeepRepairTip
    = QStringLiteral("Verify every entry and recover what the plain repair loses (slower)");
// Our own: the File menu's option that shows deep repair's part-by-part rows in the log.
inline const QString kLogDetails = QStringLiteral("Repair details in the &log");
inline const QString kLogDetailsTip
    = QStringLiteral("Show what deep repair found for each part of each file, above the file's verdict");
inline const QString kCustomize = QStringLiteral("Customize...");
inline const QString kHelpFileName = QStringLiteral("Obrenta for Torvello.chm");
inline const QString kHelpFileMissing
    = QStringLiteral("Obrenta Torvello help file not found, please re-install the software. ");
inline const QString kStopBeforeClosing
    = QStringLiteral("Please stop the running process before closing the application.");
inline const QString kReallyExit = QStringLiteral("Do you really want to exit?");
// Our own, after the exit question when repaired files have not been saved.
inline QString UnsavedFilesNote(int unsaved)
{
    return QStringLiteral("<br>%1 repaired file(s) have not been saved; their repair would be lost.").arg(unsaved);
}
inline const QString kIndicatorCaps = QStringLiteral("CAP");
inline const QString kIndicatorNum = QStringLiteral("NUM");
inline const QString kIndicatorScroll = QStringLiteral("SCRL");
// Our own: what screen readers say about the frame's parts.
inline const QString kBannerDescription = QStringLiteral("Opens the maker's home page");
inline const QString kStatusTextName = QStringLiteral("Status");
inline const QString kStatusTextDescription = QStringLiteral("Describes the command or control under the mouse");
inline const QString kIndicatorOn = QStringLiteral("On");
inline const QString kIndicatorOff = QStringLiteral("Off");
inline QString IndicatorName(int index)
{
    return index == 0 ? QStringLiteral("Caps Lock")
        : index == 1  ? QStringLiteral("Num Lock")
                      : QStringLiteral("Scroll Lock");
}

// About box.
inline const QString kProductLineFormat = QStringLiteral("%1 Software");
inline const QString kVersionLineFormat = QStringLiteral("%1 v%2.%3");
inline const QString kAboutCaptionFormat = QStringLiteral("About %1");
inline const QString kOk = QStringLiteral("OK");

// Hyperlink failures: the heading and the text for each result code of the open.
inline const QString kUnableToOpenHyperlink = QStringLiteral("Unable to open hyperlink:\n\n");
QString HyperlinkErrorText(int result);

} // namespace shell::texts
