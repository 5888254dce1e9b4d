/*
 * Checks which names enter the list of files, which count as duplicates, and what the controls
 * offer as a result. The caller passes the current lines to TakeChosenFiles(), while the
 * FileListRules object remembers what outlives a call, such as a pending replacement, so the order
 * of calls within a test matters. Removed lines, drops and command-line names go through static
 * functions that need no such object.
 */
#include "jobs/FileListRules.h"
#include "workfolder/WorkFolders.h"

#include "TempDir.h"

#include <QDir>

#include "deep/DocumentType.h"
#include "document/FlatDocument.h"
#include "document/PackageFamily.h"
#include "jobs/DocumentTypes.h"

#include <gtest/gtest.h>

using jobs::FileListRules;
using Choice = FileListRules::Choice;

TEST(FileListRules, ChosenFilesAreTestedAgainstTheListAsItGrows)
{
    FileListRules rules;
    EXPECT_FALSE(rules.RepairRemoveOffered());
    const auto chosen = rules.TakeChosenFiles({ QStringLiteral("/d/a.odf") },
        { QStringLiteral("/d/a.odf"), QStringLiteral("/d/b.odf"), QStringLiteral("/d/b.odf"),
            QStringLiteral("/D/B.ODF") });
    EXPECT_FALSE(chosen.replaceList);
    // Each name is compared with the list plus the names taken before it in the same call: the
    // first b.odf is new, the second meets the first.
    const std::vector<Choice> expected {
        { QStringLiteral("/d/a.odf"), true },
        { QStringLiteral("/d/b.odf"), false },
        { QStringLiteral("/d/b.odf"), true }, // chosen twice in one go
#ifdef Q_OS_WIN
        { QStringLiteral("/D/B.ODF"), true },
#else
        { QStringLiteral("/D/B.ODF"), false }, // another file on a case-sensitive file system
#endif
    };
    EXPECT_EQ(chosen.choices, expected);
    EXPECT_TRUE(rules.RepairRemoveOffered());
    // Taking files is enough for repair and remove, but the Save group stays away until a repair
    // has run.
    EXPECT_FALSE(rules.SaveGroupOffered());
}

TEST(FileListRules, AChoiceAfterARepairReplacesTheListOnce)
{
    FileListRules rules;
    const QStringList lines { QStringLiteral("/d/a.odf") };
    rules.RepairStarted();
    rules.JobEnded();
    EXPECT_TRUE(rules.ReplacementPending());

    // Cancelled dialogs never reach the rules; a confirmed one with no names still takes the flag.
    auto chosen = rules.TakeChosenFiles(lines, { QStringLiteral("/d/a.odf") });
    EXPECT_TRUE(chosen.replaceList);
    // The same path is in `lines`, yet it is no duplicate: the old list is about to be replaced,
    // so its lines don't count.
    EXPECT_EQ(chosen.choices, (std::vector<Choice> { { QStringLiteral("/d/a.odf"), false } }));
    // The first call used up the flag, so identical arguments now add to the list and the path is
    // a duplicate.
    chosen = rules.TakeChosenFiles(lines, { QStringLiteral("/d/a.odf") });
    EXPECT_FALSE(chosen.replaceList);
    EXPECT_TRUE(chosen.choices.front().duplicate);
    EXPECT_TRUE(rules.SaveGroupOffered()); // a new choice keeps the Save group

    rules.ListEmptied();
    EXPECT_FALSE(rules.RepairRemoveOffered());
    EXPECT_FALSE(rules.SaveGroupOffered());
    rules.TakeChosenFiles({}, {});
    EXPECT_FALSE(rules.RepairRemoveOffered()); // nothing chosen, nothing offered
}

TEST(FileListRules, RemovedLinesFindTheirWorkFoldersAfterTheLinesAboveHaveMovedUp)
{
    testsupport::TempDir temp;
    const QStringList lines { QStringLiteral("/a/w.odf"), QStringLiteral("/a/x.odf"), QStringLiteral("/a/y.odf"),
        QStringLiteral("/a/z.odf") };
    auto folder
        = [](const char* name) { return recovery::GetWorkRoot() + QDir::separator() + QString::fromLatin1(name); };
    EXPECT_EQ(
        FileListRules::WorkFoldersOfRemovedLines(lines, { 1, 2 }), QStringList({ folder("x.odf1"), folder("y.odf1") }));
    // Each line's number drops by the removed lines above it: y is 2 - 1 = 1 and z is 3 - 2 = 1.
    EXPECT_EQ(FileListRules::WorkFoldersOfRemovedLines(lines, { 0, 2, 3 }),
        QStringList({ folder("w.odf0"), folder("y.odf1"), folder("z.odf1") }));
    // A number past the end of the four lines yields no folder.
    EXPECT_EQ(FileListRules::WorkFoldersOfRemovedLines(lines, { 7 }), QStringList());
}

TEST(FileListRules, DropsAndCommandLineFiles)
{
    // A drop takes every name containing ".odf", duplicates included; the command line only .odf files.
    // What stays out is kept, to be said.
    const FileListRules::TakenFiles dropped
        = FileListRules::DroppedFiles({ QStringLiteral(" /x/report.odf.bak "), QStringLiteral("/x/a.odf"),
            QStringLiteral("/x/a.odf"), QStringLiteral("/x/notes.txt"), QStringLiteral("/x/B.ODF") });
    // Surrounding spaces are trimmed, and the match on ".odf" is case-sensitive here, so B.ODF is
    // refused.
    EXPECT_EQ(dropped.taken,
        QStringList({ QStringLiteral("/x/report.odf.bak"), QStringLiteral("/x/a.odf"), QStringLiteral("/x/a.odf") }));
    EXPECT_EQ(dropped.refused, QStringList({ QStringLiteral("/x/notes.txt"), QStringLiteral("/x/B.ODF") }));
    const FileListRules::TakenFiles given = FileListRules::CommandLineFiles(
        { QStringLiteral("given.ODF"), QStringLiteral("notes.txt"), QStringLiteral("/abs/f.odf.bak") });
    ASSERT_EQ(given.taken.size(), 1);
    // Unlike a drop, the command line accepts the suffix in capitals. Relative names are resolved
    // against the current directory, refused ones too.
    EXPECT_EQ(given.taken[0], QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("given.ODF"))));
    EXPECT_EQ(given.refused,
        QStringList({ QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("notes.txt"))),
            QDir::toNativeSeparators(QStringLiteral("/abs/f.odf.bak")) }));
}

TEST(FileListRules, EveryOfferedSuffixIsATypeTheRepairKnows)
{
    for (const QString& suffix : jobs::documents::Suffixes()) {
        const QString name = QStringLiteral("a.") + suffix.toUpper();
        // One of three recognisers must accept the name. The lambda answers no to every question,
        // so the package family has to follow from the name alone.
        EXPECT_TRUE(recovery::DocumentType::FromFileName(name).has_value() || document::FlatDocument::Is(name, {})
            || recovery::DecidePackageFamily([](const QString&) { return false; }, {}, name)
                == recovery::PackageFamily::OfficeOpenXml)
            << qPrintable(suffix);
    }
    // Office Open XML documents and flat XML ones are taken at start and from drops too.
    EXPECT_EQ(FileListRules::CommandLineFiles({ QStringLiteral("/x/letter.docx"), QStringLiteral("/x/sheet.XLSX"),
                                                  QStringLiteral("/x/notes.fodt"), QStringLiteral("/x/notes.txt") })
                  .taken.size(),
        3);
    EXPECT_EQ(FileListRules::DroppedFiles({ QStringLiteral("/x/talk.pptx"), QStringLiteral("/x/a.zip") }).taken,
        QStringList({ QStringLiteral("/x/talk.pptx") }));
}
