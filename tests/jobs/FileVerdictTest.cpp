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

// An Office Open XML document's main parts are said by what they are, a cut one with how much of it
// the header's size says is kept, a lost list of sheets or slides with what stands in for it.
TEST(FileVerdict, OfficeOpenXmlMainPartsSayHowMuchIsKept)
{
    struct Case {
        const char* path;
        recovery::EntryStatus status;
        quint64 expected, decoded, resumedTail;
        recovery::OfficeOpenXmlStandIns standIns;
        const char* said;
        bool mainContentKept;
    };
    using S = recovery::EntryStatus;
    const Case cases[] = {
        { "word/document.xml", S::Partial, 10000, 1200, 0, {},
            "the document's text was cut by the damage, and about 12% of it is kept", true },
        { "word/document.xml", S::Partial, 10000, 1200, 7000, {},
            "the document's text was cut by the damage, and about 82% of it is kept", true },
        { "word/document.xml", S::Partial, 10000, 10, 0, {},
            "the document's text was cut by the damage, and hardly any of it is kept", true },
        { "word/document.xml", S::Partial, 0, 1200, 0, {}, "the document's text was cut by the damage", true },
        { "xl/worksheets/sheet2.xml", S::Partial, 400, 399, 0, {},
            "sheet 2 was cut by the damage, and about 99% of it is kept", false },
        { "xl/workbook.xml", S::Lost, 0, 0, 0, { 3, -1, false },
            "the workbook's list of sheets was lost, and was made anew from the 3 sheets that survived", true },
        { "xl/workbook.xml", S::Lost, 0, 0, 0, { 0, -1, true },
            "the workbook's list of sheets was lost, and so was every sheet: it opens with one empty sheet", false },
        { "ppt/presentation.xml", S::Lost, 0, 0, 0, { -1, 1, false },
            "the presentation's list of slides was lost, and was made anew from the 1 slide that survived", true },
        { "ppt/presentation.xml", S::Lost, 0, 0, 0, {}, "the presentation's list of slides was lost", false },
    };
    for (const Case& c : cases) {
        jobs::FileReport report;
        report.scanResult = 1;
        report.entriesFound = report.entriesWritten = 1;
        report.deep = true;
        report.packageReport.family = recovery::PackageFamily::OfficeOpenXml;
        report.packageReport.officeOpenXmlStandIns = c.standIns;
        recovery::DeepEntryReport e;
        e.entryPath = QString::fromUtf8(c.path);
        e.status = c.status;
        e.expectedSize = c.expected;
        e.decodedSize = c.decoded;
        e.resumedTail = c.resumedTail;
        report.deepReport.entries.push_back(e);
        const jobs::FileVerdict verdict = jobs::DecideVerdict(report);
        EXPECT_TRUE(verdict.losses.contains(QString::fromUtf8(c.said)))
            << c.path << ": " << verdict.summary.toStdString();
        EXPECT_EQ(verdict.mainContentKept, c.mainContentKept) << c.said;
    }
}

// Protected parts whose keys were lost with the manifest are said to be beyond anyone's password,
// with what the document then opens with; that its content "could not be recovered" is not said
// besides, as if a repair could have done better.
TEST(FileVerdict, ProtectedPartsWhoseKeysWereLostAreBeyondAnyPassword)
{
    const struct {
        int undecryptable;
        bool contentTemplate;
        const char* said;
    } cases[] = {
        { 4, true,
            "its 4 password-protected parts cannot be decrypted by anyone, with or without the password, because "
            "the list that holds their keys was lost: they were left out, so it opens empty" },
        { 1, false,
            "its password-protected part cannot be decrypted by anyone, with or without the password, because the "
            "list that holds its key was lost: it was left out, and it opens with the parts that were not "
            "protected" },
    };
    for (const auto& c : cases) {
        jobs::FileReport report;
        report.scanResult = 1;
        report.entriesFound = report.entriesWritten = 3;
        report.deep = true;
        report.packageReport.protectedKeysLost = true;
        report.packageReport.protectedPartsUndecryptable = c.undecryptable;
        report.packageReport.contentTemplate = c.contentTemplate;
        report.packageReport.contentKept = !c.contentTemplate;
        const jobs::FileVerdict verdict = jobs::DecideVerdict(report);
        EXPECT_EQ(verdict.kind, jobs::VerdictKind::RepairedWithLosses);
        EXPECT_TRUE(verdict.losses.contains(QLatin1String(c.said))) << verdict.summary.toStdString();
        EXPECT_FALSE(verdict.summary.contains(QStringLiteral("could not be recovered")));
        EXPECT_EQ(verdict.mainContentKept, !c.contentTemplate);
    }
}
