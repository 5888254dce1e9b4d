#include "workfolder/AtomicFileWriter.h"
#include "TempDir.h"
#include "ZipFixture.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace recovery;
using namespace testsupport;

// The named temporary (used where the file system has no unnamed files): one left by a process
// killed in the middle of its write goes at the next sweep; one a live writer holds stays.
TEST(AtomicFileWriter, AKilledWritersTemporaryIsRemovedAndALiveOneKept)
{
    TempDir dir;
    const QString folder = dir.File(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    AtomicFileWriter live(folder + QStringLiteral("/live.odf"));
    ASSERT_TRUE(live.Open());
    ASSERT_TRUE(live.Write("live", 4));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFileWriter dying(folder + QStringLiteral("/dead.odf"));
        if (dying.Open() && dying.Write("half", 4))
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(Listing(folder).size(), 2);

    EXPECT_EQ(AtomicFileWriter::RemoveAbandonedTemporaries(folder), 1);
    EXPECT_EQ(Listing(folder), QStringList { QFileInfo(live.TemporaryPath()).fileName() });
    EXPECT_EQ(AtomicFileWriter::RemoveAbandonedTemporaries(folder), 0);
    EXPECT_TRUE(live.Commit());
    EXPECT_EQ(Listing(folder), QStringList { QStringLiteral("live.odf") });
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/live.odf")), QByteArray("live"));
}

// An unnamed file is nowhere to be seen until its commit, which links it into place: beside no
// file, over an earlier one, and over a link (replaced, its target untouched).
TEST(AtomicFileWriter, AnUnnamedFileHasNoNameUntilItIsPutInPlace)
{
    TempDir dir;
    const QString folder = dir.File(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString elsewhere = dir.File(QStringLiteral("elsewhere.odf"));
    WriteFile(elsewhere, "keep me");
    struct Case {
        const char* name;
        const char* before; // nullptr: no file; "->": a link to `elsewhere`
    };
    for (const Case c : { Case { "new.odf", nullptr }, Case { "old.odf", "earlier" }, Case { "link.odf", "->" } }) {
        SCOPED_TRACE(c.name);
        const QString target = folder + QLatin1Char('/') + QLatin1String(c.name);
        if (c.before && QByteArray(c.before) == "->")
            ASSERT_TRUE(QFile::link(elsewhere, target));
        else if (c.before)
            WriteFile(target, c.before);
        const QStringList before = Listing(folder);

        AtomicFileWriter writer(target, true);
        ASSERT_TRUE(writer.Open());
        if (!writer.IsUnnamed())
            GTEST_SKIP() << "this file system has no unnamed files";
        ASSERT_TRUE(writer.Write("new archive", 11));
        EXPECT_EQ(Listing(folder), before);
        ASSERT_TRUE(writer.Commit()) << qPrintable(writer.ErrorText());
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        EXPECT_EQ(ReadFile(target), QByteArray("new archive"));
        EXPECT_EQ(Listing(folder).size(), before.size() + (c.before ? 0 : 1));
    }
    EXPECT_EQ(ReadFile(elsewhere), QByteArray("keep me"));

    AtomicFileWriter discarded(folder + QStringLiteral("/discarded.odf"), true);
    ASSERT_TRUE(discarded.Open());
    ASSERT_TRUE(discarded.Write("x", 1));
    discarded.Discard();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/discarded.odf")));
    EXPECT_EQ(Listing(folder).size(), 3);
}
