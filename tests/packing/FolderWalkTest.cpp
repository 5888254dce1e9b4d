#include "packing/FolderWalk.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using recovery::FolderWalk;
using testsupport::TempDir;

namespace {
void MakeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// The packing order as QDir gives it, the walk the packer made before it walked lazily.
void QDirOrder(const QString& folder, int rootLength, QStringList& out)
{
    const QFileInfoList items = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& item : items) {
        const QString full = folder + QLatin1Char('/') + item.fileName();
        if (item.isSymLink())
            continue;
        if (item.isDir())
            QDirOrder(full, rootLength, out);
        else
            out << full.mid(rootLength + 1);
    }
}

QStringList Walk(FolderWalk& walk)
{
    QStringList out;
    QString relative, full;
    while (walk.Next(relative, full)) {
        EXPECT_TRUE(full.endsWith(QLatin1Char('/') + relative));
        out << relative;
    }
    return out;
}
}

// Names that sort differently by case, by code unit and by length, names equal but for case
// (whose order std::sort alone decides), hidden files, links and a pipe: the walk hands the files
// over in exactly QDir's order, which fixes the bytes of the repaired archive.
TEST(FolderWalk, HandsFilesOverInQDirsOrder)
{
    TempDir dir;
    const QString root = dir.File(QStringLiteral("w"));
    const QStringList names = { QStringLiteral("mimetype"), QStringLiteral("B.xml"), QStringLiteral("a.xml"),
        QStringLiteral("A.xml"), QStringLiteral("_x"), QStringLiteral("Zeta"), QStringLiteral("zeta"),
        QStringLiteral(".hidden"), QStringLiteral("10.png"), QStringLiteral("9.png"), QStringLiteral("\u00c9t\u00e9"),
        QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u0130x"), QStringLiteral("ix"), QStringLiteral("Objects/b"),
        QStringLiteral("Objects/A/c"), QStringLiteral("objects2/C"), QStringLiteral("Objects/a.txt") };
    for (const QString& name : names)
        MakeFile(root + QLatin1Char('/') + name);
    for (int i = 0; i < 40; ++i) // enough for std::sort to leave insertion sort
        MakeFile(root + QStringLiteral("/many/") + (i % 2 ? QStringLiteral("N%1") : QStringLiteral("n%1")).arg(i % 7));
    ASSERT_EQ(symlink(QFile::encodeName(root + QStringLiteral("/B.xml")).constData(),
                  QFile::encodeName(root + QStringLiteral("/link.xml")).constData()),
        0);
    ASSERT_EQ(symlink(QFile::encodeName(root + QStringLiteral("/Objects")).constData(),
                  QFile::encodeName(root + QStringLiteral("/linkdir")).constData()),
        0);
    ASSERT_EQ(mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0600), 0);

    QStringList expected;
    QDirOrder(root, int(root.size()), expected);
    FolderWalk walk(root);
    EXPECT_EQ(Walk(walk), expected);
    EXPECT_EQ(FolderWalk::CountFiles(root), std::size_t(expected.size()));

    // The mimetype first, and not again at its place; a name the root does not hold changes nothing.
    FolderWalk first(root);
    EXPECT_FALSE(first.PutFirst(QStringLiteral("Objects")));
    EXPECT_FALSE(first.PutFirst(QStringLiteral("absent")));
    ASSERT_TRUE(first.PutFirst(QStringLiteral("mimetype")));
    expected.removeOne(QStringLiteral("mimetype"));
    expected.prepend(QStringLiteral("mimetype"));
    EXPECT_EQ(Walk(first), expected);

    FolderWalk missing(dir.File(QStringLiteral("missing")));
    EXPECT_TRUE(Walk(missing).isEmpty());
}
