#include "jobs/FileVerdict.h"
#include "jobs/FileReport.h"

#include <gtest/gtest.h>

// A verdict promises only what the saved file holds: damaged protected parts left out are said to
// be repairable with the password only when this program could decrypt them.
TEST(FileVerdict, ProtectedPartsLeftOutAreSaidForWhatTheyAre)
{
    jobs::FileReport report;
    report.scanResult = 1;
    report.entriesFound = report.entriesWritten = 3;
    report.deep = true;
    report.packageReport.contentKept = true;
    report.packageReport.protectedPartsLeftOut = 1;
    EXPECT_TRUE(jobs::DecideVerdict(report).summary.contains(QStringLiteral("its password can repair them")));
    report.packageReport.protectionUnsupported = QStringLiteral("a cipher this program does not know");
    const jobs::FileVerdict unsupported = jobs::DecideVerdict(report);
    EXPECT_FALSE(unsupported.summary.contains(QStringLiteral("password can repair")));
    EXPECT_TRUE(unsupported.summary.contains(QStringLiteral("protected in a way this program cannot decrypt")))
        << unsupported.summary.toStdString();
}
