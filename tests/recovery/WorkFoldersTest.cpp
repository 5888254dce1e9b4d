/*
 * Checks, on real folders, how work folder paths are put together and how work folders are emptied
 * or removed. Tests that need the work root create a TempDir and find the root at private/MthTemp
 * below it, while the test of the default folder points TMPDIR at a temporary folder of its own.
 * The deletion tests plant nested, hidden and linked entries, then look at what has gone and at
 * what must still be there.
 */
#include "recovery/WorkFolders.h"
#include "TempDir.h"
#include "ZipFixture.h"
#include "recovery/PrivateTempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace recovery;
using namespace testsupport;

TEST(WorkFolders, PathsAreConcatenatedFromNameAndIndex)
{
    TempDir dir;
    const QString root = GetWorkRoot();
    EXPECT_EQ(root, dir.Path() + QStringLiteral("/private/MthTemp"));
    // The folder part of the file's path is dropped and the index follows the name in decimal with
    // no separator: formula.odf with 2 gives formula.odf2, with 10 formula.odf10.
    EXPECT_EQ(MakeWorkFolderPath(QStringLiteral("/docs/formula.odf"), 2), root + QStringLiteral("/formula.odf2"));
    EXPECT_EQ(MakeWorkFolderPath(QStringLiteral("/docs/formula.odf"), 10), root + QStringLiteral("/formula.odf10"));
    // Plain concatenation: two lines can share a folder name.
    EXPECT_EQ(MakeWorkFolderPath(QStringLiteral("/a/x.odf"), 11), MakeWorkFolderPath(QStringLiteral("/b/x.odf1"), 1));
}

TEST(WorkFolders, DefaultPrivateFolderIsClosedToOthersAndRefusesALink)
{
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    PrivateTempFolder::SetOverride(QString());
    const QString folder = PrivateTempFolder::Path();
    EXPECT_EQ(folder, tmp.path() + QStringLiteral("/obrenta-torvello-") + QString::number(getuid()));
    struct stat st { };
    // lstat describes the entry itself, so a link under this name could not pass with its target's
    // mode. The mask 0777 then drops the file type bits.
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted under the private name is never used.
    QDir(folder).removeRecursively();
    QDir().mkpath(tmp.path() + QStringLiteral("/elsewhere"));
    ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/elsewhere"), folder));
    const QString fallback = PrivateTempFolder::Path();
    EXPECT_NE(fallback, folder);
    EXPECT_FALSE(fallback.startsWith(tmp.path() + QStringLiteral("/elsewhere")));
    qunsetenv("TMPDIR");
}

TEST(WorkFolders, DeleteFolderTreeEmptiesButKeepsTheFolder)
{
    TempDir dir;
    const QString folder = dir.File(QStringLiteral("w/"));
    QDir().mkpath(folder + QStringLiteral("a/b"));
    WriteFile(folder + QStringLiteral("a/b/f.txt"), "x");
    WriteFile(folder + QStringLiteral(".hidden"), "x");
    DeleteFolderTree(folder); // a trailing separator is fine
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    DeleteFolderTree(dir.File(QStringLiteral("missing"))); // nothing happens
}

TEST(WorkFolders, RemoveWorkTreeNeverFollowsLinks)
{
    TempDir dir;
    const QString outside = dir.File(QStringLiteral("outside"));
    QDir().mkpath(outside);
    WriteFile(outside + QStringLiteral("/precious.txt"), "keep me");
    const QString root = GetWorkRoot();
    QDir().mkpath(root + QStringLiteral("/formula.odf0/Pictures"));
    // One link leads to a folder deep in the tree and one to a file at its top, so a removal that
    // followed either would reach precious.txt.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/formula.odf0/Pictures/link")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/precious.txt"), root + QStringLiteral("/filelink")));
    RemoveWorkTree(root);
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/precious.txt")), QByteArray("keep me"));
}
