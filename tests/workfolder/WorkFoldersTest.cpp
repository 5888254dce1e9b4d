/*
 * Checks how work folders are named, created, locked and deleted, using real directories, links
 * and processes. The tests that start with a TempDir get their private folder below it, so it has
 * to exist before GetWorkRoot or PrivateTempFolder::Path is asked. The deletion tests plant links
 * to a folder outside the tree and then read the file there, since a walk that followed a link
 * would destroy it. The last test follows a folder from a killed run through claiming, which moves
 * it aside, to RemoveWorkTree, which deletes it.
 */
#include "workfolder/WorkFolders.h"
#include "TempDir.h"
#include "ZipFixture.h"
#include "workfolder/PrivateTempFolder.h"
#include "workfolder/WorkFolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace recovery;
using namespace testsupport;

TEST(WorkFolders, PathsAreConcatenatedFromNameAndIndex)
{
    TempDir dir;
    const QString root = GetWorkRoot();
    EXPECT_EQ(root, dir.Path() + QStringLiteral("/private/MthTemp"));
    EXPECT_EQ(MakeWorkFolderPath(QStringLiteral("/docs/formula.odf"), 2), root + QStringLiteral("/formula.odf2"));
    // The index is appended in decimal without separator or padding, so "x.odf" with 11 and
    // "x.odf1" with 1 both end in "x.odf11".
    EXPECT_EQ(MakeWorkFolderPath(QStringLiteral("/docs/formula.odf"), 10), root + QStringLiteral("/formula.odf10"));
    // Plain concatenation: two lines can share a folder name.
    EXPECT_EQ(MakeWorkFolderPath(QStringLiteral("/a/x.odf"), 11), MakeWorkFolderPath(QStringLiteral("/b/x.odf1"), 1));
}

TEST(WorkFolders, DefaultPrivateFolderIsClosedToOthersAndRefusesALink)
{
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    // With the override cleared, Path() has to build the folder from TMPDIR and the user id, which
    // is why a bare QTemporaryDir is used here.
    PrivateTempFolder::SetOverride(QString());
    const QString folder = PrivateTempFolder::Path();
    EXPECT_EQ(folder, tmp.path() + QStringLiteral("/obrenta-torvello-") + QString::number(getuid()));
    struct stat st { };
    // lstat looks at the name itself, so a link could not pass with its target's mode. The mask
    // drops the file type bits and leaves 0700, access for the owner alone.
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted under the private name is never used.
    QDir(folder).removeRecursively();
    QDir().mkpath(tmp.path() + QStringLiteral("/elsewhere"));
    // The name must be free by now, as QFile::link does not replace an existing file.
    ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/elsewhere"), folder));
    const QString fallback = PrivateTempFolder::Path();
    EXPECT_NE(fallback, folder);
    // Comparing with the link's name is not enough: a path resolved through the link would differ
    // from it and still lie in the planted folder.
    EXPECT_FALSE(fallback.startsWith(tmp.path() + QStringLiteral("/elsewhere")));
    // The environment belongs to the whole process, and this directory is deleted on return, so
    // later tests must not inherit it.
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
    // QDir::Hidden is needed here, or a leftover ".hidden" would go unnoticed.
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
    // One link sits below the root and points to a folder, the next sits directly in the root and
    // points to a file, so both kinds are met at different depths.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/formula.odf0/Pictures/link")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/precious.txt"), root + QStringLiteral("/filelink")));
    RemoveWorkTree(root);
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/precious.txt")), QByteArray("keep me"));
}

// Far deeper than the walk keeps folders open for, with files and links at every level.
TEST(WorkFolders, ADeepTreeGoesWholeAndNoLinkIsFollowed)
{
    TempDir dir;
    const QString outside = dir.File(QStringLiteral("outside"));
    QDir().mkpath(outside + QStringLiteral("/sub"));
    WriteFile(outside + QStringLiteral("/sub/precious.txt"), "keep me");
    const QString root = GetWorkRoot();
    QString level = root;
    for (int depth = 0; depth < 300; ++depth) {
        level += QStringLiteral("/d");
        ASSERT_TRUE(QDir().mkpath(level));
        WriteFile(level + QStringLiteral("/f"), "x");
        // True at depths 7, 57, 107, 157, 207 and 257, so six levels carry links, while each of
        // the 300 has a file.
        if (depth % 50 == 7) {
            ASSERT_TRUE(QFile::link(outside, level + QStringLiteral("/folderlink")));
            ASSERT_TRUE(
                QFile::link(outside + QStringLiteral("/sub/precious.txt"), level + QStringLiteral("/filelink")));
        }
    }
    RemoveWorkTree(root);
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/sub/precious.txt")), QByteArray("keep me"));
    // The parent must be empty too: a part of the tree moved beside the root would pass the check
    // on the root alone.
    EXPECT_EQ(
        QDir(dir.File(QStringLiteral("private"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

// What runs of either program leave when they are killed: their folders' locks are free, so a
// start takes them (moved aside, for deleting off the interface thread); a live run's stays.
TEST(WorkFolders, FoldersOfKilledRunsAreClaimedAndLiveOnesKept)
{
    TempDir dir;
    const QString privateFolder = PrivateTempFolder::Path();
    WorkFolderLock live;
    const QString liveFolder = live.CreateLockedFolder(privateFolder, QStringLiteral("cli-"));
    ASSERT_FALSE(liveFolder.isEmpty());
    WriteFile(liveFolder + QStringLiteral("/in-use.xml"), "x");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends by SIGKILL or _exit, neither of which runs destructors, so its copies of
    // `live` and `dir` cannot release the parent's lock or delete the test folder.
    if (child == 0) {
        WorkFolderLock killed;
        const QString folder = killed.CreateLockedFolder(privateFolder, QStringLiteral("cli-"));
        if (!folder.isEmpty() && WriteFile(folder + QStringLiteral("/half.xml"), "x"))
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by signal proves that the child had made its folder and file; a failure of either ends
    // in exit code 1 instead. Waiting first also ensures that the process is gone before its lock
    // is tried.
    ASSERT_TRUE(WIFSIGNALED(status));
    QDir().mkpath(GetWorkRoot() + QStringLiteral("/f.odf0")); // a work root without a lock file
    QDir().mkpath(privateFolder + QStringLiteral("/trash-left")); // a deletion cut short
    QDir().mkpath(privateFolder + QStringLiteral("/not-ours"));
    const QStringList before = QDir(privateFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(before.filter(QStringLiteral("cli-")).size(), 4); // two folders, two lock files

    const QStringList claimed = WorkFolderLock::ClaimAbandonedFolders(privateFolder);
    // The three are the killed run's folder, the work root and "trash-left". The live folder is
    // held, and "not-ours" has a name that is not claimed.
    EXPECT_EQ(claimed.size(), 3);
    for (const QString& folder : claimed) {
        // Claiming only renames; the contents are still there until RemoveWorkTree deletes them.
        EXPECT_TRUE(IsMovedAsideName(QFileInfo(folder).fileName()));
        RemoveWorkTree(folder);
    }
    const QString liveName = QFileInfo(liveFolder).fileName();
    // Sorting by name makes the order predictable. The killed run's lock file must be gone as
    // well, though it was not among the claimed folders.
    EXPECT_EQ(QDir(privateFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({ liveName, liveName + QStringLiteral(".lock"), QStringLiteral("not-ours") }));
    EXPECT_EQ(ReadFile(liveFolder + QStringLiteral("/in-use.xml")), QByteArray("x"));

    // Release takes away the lock file but leaves the folder, which the next claim then finds.
    live.Release();
    EXPECT_FALSE(QFileInfo::exists(liveFolder + QStringLiteral(".lock")));
    EXPECT_EQ(WorkFolderLock::ClaimAbandonedFolders(privateFolder).size(), 1); // now it is free
}
