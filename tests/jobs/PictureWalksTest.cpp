#include "jobs/PictureWalks.h"
#include "JobFixture.h"
#include "workfolder/WorkFolders.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(PictureWalks, PictureNames)
{
    for (const char* yes : { "a.png", "A.JPG", "ICON.Emf", "x.jpeg", "b.gif", "c.BMP", "scan.old.png" })
        EXPECT_TRUE(jobs::IsPictureName(QString::fromLatin1(yes))) << yes;
    for (const char* no : { "scan.png.old", "png", "content.xml", "a.jpg2", "" })
        EXPECT_FALSE(jobs::IsPictureName(QString::fromLatin1(no))) << no;
}

TEST(PictureWalks, PreviewPicksThumbnailThenFirstPictureThenAMessage)
{
    JobFixture f;
    const QString path
        = f.AddFile(QStringLiteral("f.odf"), ZipFixture().Stored("content.xml", QByteArray(300, 'c')).Build());
    // Before any repair there is no work root.
    EXPECT_EQ(f.controller.OnPreviewItem(0), 0);
    EXPECT_EQ(f.view.LastPreview(), std::make_pair(QString(), int(jobs::kPreviewNotRepaired)));
    EXPECT_EQ(f.controller.OnPreviewItem(-1), 1);

    f.Repair();
    const QString work = recovery::MakeWorkFolderPath(path, 0);
    EXPECT_EQ(f.controller.OnPreviewItem(0), 0);
    EXPECT_EQ(f.view.LastPreview(), std::make_pair(QString(), int(jobs::kPreviewNoImage)));

    QDir().mkpath(work + QStringLiteral("/Pictures"));
    WriteFile(work + QStringLiteral("/Pictures/b.png"), "b");
    WriteFile(work + QStringLiteral("/Pictures/a.JPG"), "a");
    EXPECT_EQ(f.controller.OnPreviewItem(0), 1);
    EXPECT_EQ(
        f.view.LastPreview(), std::make_pair(work + QStringLiteral("/Pictures/a.JPG"), int(jobs::kPreviewNothing)));
    EXPECT_EQ(f.controller.OnPreviewItem(0), 1); // the flag was reset, so the search runs again

    QDir().mkpath(work + QStringLiteral("/Thumbnails"));
    WriteFile(work + QStringLiteral("/Thumbnails/thumbnail.png"), "t");
    EXPECT_EQ(f.controller.OnPreviewItem(0), 1);
    EXPECT_EQ(f.view.LastPreview(),
        std::make_pair(work + QStringLiteral("/Thumbnails/thumbnail.png"), int(jobs::kPreviewNothing)));

    // A line without a work folder once a repair has run.
    f.view.AddLine(f.dir.File(QStringLiteral("dropped.odf")));
    EXPECT_EQ(f.controller.OnPreviewItem(1), 0);
    EXPECT_EQ(f.view.LastPreview().second, int(jobs::kPreviewNoImage));
}

TEST(PictureWalks, CopyIsFlatAndReplaces)
{
    TempDir dir;
    const QString work = dir.File(QStringLiteral("w"));
    const QString media = dir.File(QStringLiteral("m"));
    QDir().mkpath(work + QStringLiteral("/Thumbnails"));
    QDir().mkpath(work + QStringLiteral("/Pictures"));
    QDir().mkpath(media);
    WriteFile(work + QStringLiteral("/Thumbnails/thumbnail.png"), "t");
    WriteFile(work + QStringLiteral("/Pictures/x.png"), "new");
    WriteFile(work + QStringLiteral("/content.xml"), "c");
    WriteFile(media + QStringLiteral("/x.png"), "old");
    int copied = 0;
    EXPECT_EQ(jobs::CopyMediaFiles(work, media, &copied), 1);
    EXPECT_EQ(copied, 2);
    EXPECT_EQ(QDir(media).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList({ QStringLiteral("thumbnail.png"), QStringLiteral("x.png") }));
    EXPECT_EQ(ReadFile(media + QStringLiteral("/x.png")), QByteArray("new"));
    EXPECT_EQ(jobs::CopyMediaFiles(dir.File(QStringLiteral("missing")), media), 1);
}
