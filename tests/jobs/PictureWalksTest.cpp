/*
 * Checks how pictures are found in a repaired document's work folder and what becomes of them:
 * which names count as pictures, which one the preview shows, and how they are copied to a media
 * folder. The preview test goes through the job controller and plants files in the work folder
 * after a repair. The copy tests build their folders by hand and call CopyMediaFiles directly,
 * reading the result from the copied count and the failure counters. The last one passes an opener
 * that decrypts pictures during the copy.
 */
#include "jobs/PictureWalks.h"
#include "JobFixture.h"
#include "ProtectedPackage.h"
#include "document/EncryptedPartOpener.h"
#include "workfolder/WorkFolders.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(PictureWalks, PictureNames)
{
    // Case does not matter and only the last suffix counts: scan.old.png is a picture,
    // scan.png.old below is not.
    for (const char* yes : { "a.png", "A.JPG", "ICON.Emf", "x.jpeg", "b.gif", "c.BMP", "scan.old.png" })
        EXPECT_TRUE(jobs::IsPictureName(QString::fromLatin1(yes))) << yes;
    // "png" has no dot before it and a.jpg2 only begins like a known suffix, so the whole suffix
    // has to match.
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
    // An index that names no line is answered with 1, unlike the 0 of a line that has nothing to
    // show.
    EXPECT_EQ(f.controller.OnPreviewItem(-1), 1);

    f.Repair();
    // Built from the file's path and its line number, as the job does it, so pictures planted here
    // after the repair are the ones the preview finds.
    const QString work = recovery::MakeWorkFolderPath(path, 0);
    EXPECT_EQ(f.controller.OnPreviewItem(0), 0);
    EXPECT_EQ(f.view.LastPreview(), std::make_pair(QString(), int(jobs::kPreviewNoImage)));

    QDir().mkpath(work + QStringLiteral("/Pictures"));
    WriteFile(work + QStringLiteral("/Pictures/b.png"), "b");
    // Written second but expected first: the pick goes by name, not by order of creation.
    WriteFile(work + QStringLiteral("/Pictures/a.JPG"), "a");
    EXPECT_EQ(f.controller.OnPreviewItem(0), 1);
    EXPECT_EQ(
        f.view.LastPreview(), std::make_pair(work + QStringLiteral("/Pictures/a.JPG"), int(jobs::kPreviewNothing)));
    EXPECT_EQ(f.controller.OnPreviewItem(0), 1); // the flag was reset, so the search runs again

    QDir().mkpath(work + QStringLiteral("/Thumbnails"));
    // Both pictures are still there, so the next answer shows that the thumbnail goes before them.
    WriteFile(work + QStringLiteral("/Thumbnails/thumbnail.png"), "t");
    EXPECT_EQ(f.controller.OnPreviewItem(0), 1);
    EXPECT_EQ(f.view.LastPreview(),
        std::make_pair(work + QStringLiteral("/Thumbnails/thumbnail.png"), int(jobs::kPreviewNothing)));

    // A line without a work folder once a repair has run.
    f.view.AddLine(f.dir.File(QStringLiteral("dropped.odf")));
    // The work root exists by now, so the answer is "no image" and no longer "not repaired".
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
    // Two of the three files are pictures; content.xml stays behind. The 1 returned does not tell
    // how many were copied: a missing work folder gives 1 as well, at the end of this test.
    EXPECT_EQ(jobs::CopyMediaFiles(work, media, &copied), 1);
    EXPECT_EQ(copied, 2);
    // Dirs is in the filter so that a Pictures or Thumbnails subfolder in the media folder would
    // show up here.
    EXPECT_EQ(QDir(media).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList({ QStringLiteral("thumbnail.png"), QStringLiteral("x.png") }));
    EXPECT_EQ(ReadFile(media + QStringLiteral("/x.png")), QByteArray("new"));
    EXPECT_EQ(jobs::CopyMediaFiles(dir.File(QStringLiteral("missing")), media), 1);
}

// A protected document's pictures are ciphertext in the work folder. With its password each is
// decrypted on its way to the media folder, where the plain picture lands; the work folder keeps the
// ciphertext. Without the password, or with a wrong one, it is not copied and counted as such; a
// picture that was not encrypted is copied as it is either way.
TEST(PictureWalks, EncryptedPicturesAreDecryptedOnTheirWayOrNotCopied)
{
    const QString password = QStringLiteral("Kestrel-Quarz-4711");
    QByteArray photo("\x89PNG\r\n\x1A\n", 8);
    // The values run through 0 to 250 in mixed order before they repeat, because 251 is prime, so
    // a shifted or cut result would not compare equal.
    for (int i = 0; i < 500; ++i)
        photo += char((i * 37) % 251);
    ProtectedPackage package(password, "application/vnd.oasis.opendocument.text");
    package.Iterations(10).Part("content.xml", "<office:document-content/>").Part("Pictures/photo.png", photo);
    const auto encryption = protection::ManifestEncryption::Parse(package.ManifestXml());

    // The plain thumbnail is copied in all three cases, so copied is 2 when the photo is decrypted
    // and 1 when it is refused.
    const struct {
        const char* what;
        std::optional<QString> password;
        int copied, withoutPassword, wrongPassword;
    } cases[] = {
        { "the password", password, 2, 0, 0 },
        { "no password", std::nullopt, 1, 1, 0 },
        { "a wrong password", QStringLiteral("Heron-Basalt-0815"), 1, 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString work = dir.File(QStringLiteral("w"));
        const QString media = dir.File(QStringLiteral("m"));
        QDir().mkpath(work + QStringLiteral("/Pictures"));
        QDir().mkpath(work + QStringLiteral("/Thumbnails"));
        QDir().mkpath(media);
        WriteFile(work + QStringLiteral("/Pictures/photo.png"), package.Ciphertext("Pictures/photo.png"));
        WriteFile(work + QStringLiteral("/Thumbnails/thumbnail.png"), "plain thumbnail");
        const recovery::EncryptedPartOpener opener(encryption, c.password);
        int copied = 0;
        jobs::MediaCopyFailures failures;
        // A refused picture does not change the return value; only the counters tell of it.
        EXPECT_EQ(jobs::CopyMediaFiles(work, media, &copied, &failures, &opener), 1);
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(failures.withoutPassword, c.withoutPassword);
        EXPECT_EQ(failures.wrongPassword, c.wrongPassword);
        // A refused photo belongs in one of the two password counters and must not be counted as
        // another kind of failure too.
        EXPECT_EQ(failures.count + failures.undecryptable, 0);
        EXPECT_EQ(ReadFile(media + QStringLiteral("/thumbnail.png")), QByteArray("plain thumbnail"));
        EXPECT_EQ(ReadFile(work + QStringLiteral("/Pictures/photo.png")), package.Ciphertext("Pictures/photo.png"));
        if (c.copied == 2)
            EXPECT_EQ(ReadFile(media + QStringLiteral("/photo.png")), photo);
        else
            EXPECT_FALSE(QFile::exists(media + QStringLiteral("/photo.png")));
    }
}
