#include "workfolder/WorkFolderTarget.h"
#include "TempDir.h"
#include "ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace recovery;
using namespace testsupport;

namespace {
std::unique_ptr<EntryOutput> Written(WorkFolderTarget& target, const QString& name, const QByteArray& bytes)
{
    int error = 0;
    std::unique_ptr<EntryOutput> out = target.Create(name, &error);
    EXPECT_TRUE(out) << error;
    if (out) {
        EXPECT_TRUE(out->Write(bytes.constData(), std::size_t(bytes.size())) && out->Finish());
    }
    return out;
}

} // namespace

// A free name is written in place, and a discarded file leaves nothing; a name that is taken keeps
// its file until the commit of the new one, which a discard of the first writer then leaves alone.
TEST(WorkFolderTarget, FilesWrittenInPlaceNeverRemoveWhatReplacedThem)
{
    TempDir dir;
    const QString work = dir.File(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    WorkFolderTarget target(work);
    const QString path = target.PathOf(QStringLiteral("content.xml"));

    Written(target, QStringLiteral("content.xml"), "lost")->Discard();
    EXPECT_TRUE(Listing(work).isEmpty());

    struct Case {
        const char* name;
        bool firstWins;
    };
    for (const Case c : { Case { "the first commits", true }, Case { "the second commits", false } }) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        std::unique_ptr<EntryOutput> first = Written(target, QStringLiteral("content.xml"), "first");
        std::unique_ptr<EntryOutput> second = Written(target, QStringLiteral("content.xml"), "second");
        EntryOutput& winner = c.firstWins ? *first : *second;
        EntryOutput& loser = c.firstWins ? *second : *first;
        EXPECT_TRUE(winner.Commit());
        loser.Discard();
        EXPECT_EQ(ReadFile(path), QByteArray(c.firstWins ? "first" : "second"));
        EXPECT_EQ(Listing(work), QStringList { QStringLiteral("content.xml") });
    }

    // Destroyed without a commit after another file took the name: that file stays too.
    {
        std::unique_ptr<EntryOutput> stale = Written(target, QStringLiteral("styles.xml"), "stale");
        Written(target, QStringLiteral("styles.xml"), "fresh")->Commit();
    }
    EXPECT_EQ(ReadFile(target.PathOf(QStringLiteral("styles.xml"))), QByteArray("fresh"));

    // A link at the name is replaced, never written through.
    const QString elsewhere = dir.File(QStringLiteral("elsewhere.xml"));
    WriteFile(elsewhere, "keep me");
    ASSERT_TRUE(QFile::link(elsewhere, target.PathOf(QStringLiteral("meta.xml"))));
    EXPECT_TRUE(Written(target, QStringLiteral("meta.xml"), "meta")->Commit());
    EXPECT_EQ(ReadFile(elsewhere), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(target.PathOf(QStringLiteral("meta.xml"))).isSymLink());
    EXPECT_EQ(ReadFile(target.PathOf(QStringLiteral("meta.xml"))), QByteArray("meta"));
}
