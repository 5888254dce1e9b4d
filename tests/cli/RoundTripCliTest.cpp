#include "ChildProcess.h"
#include "OfficeParts.h"
#include "TempDir.h"
#include "ZipFixture.h"
#include "ZipInspector.h"
#include "deep/DocumentType.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <map>

// A repaired document repaired again must come out the same: what the save writes, each repair
// reads back as it was written. Checked for every document type the program takes and for genuine
// documents of other programs.

using namespace testsupport;
using recovery::DocumentKind;
using recovery::DocumentType;

namespace {

// Entry name -> its uncompressed bytes as Python's zipfile reads them (a digest beyond 4 KiB);
// empty when the archive is missing or zipfile finds a bad member.
using EntryBytes = std::map<QByteArray, QString>;

EntryBytes EntriesSeen(const QJsonObject& seen)
{
    EntryBytes entries;
    if (!seen.value(QStringLiteral("bad")).isNull() || !seen.contains(QStringLiteral("entries")))
        return entries;
    for (const QJsonValue& v : seen.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject e = v.toObject();
        const bool whole = e.value(QStringLiteral("size")).toInteger() <= 4096;
        entries[QByteArray::fromHex(e.value(QStringLiteral("name_hex")).toString().toLatin1())] = whole
            ? e.value(QStringLiteral("data_hex")).toString()
            : QStringLiteral("sha256:") + e.value(QStringLiteral("data_sha256")).toString();
    }
    return entries;
}

// What EntriesSeen() gives for an entry holding `content`.
QString BytesOf(const QByteArray& content)
{
    if (content.size() <= 4096)
        return QString::fromLatin1(content.toHex());
    return QStringLiteral("sha256:")
        + QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// Repairs `files` into `out`; the work folders go below `tmpdir`, the test's own.
void Repair(const QStringList& files, const QString& out, bool plain, const QString& tmpdir)
{
    QStringList args = QStringList { QStringLiteral("repair") } + files
        + QStringList { QStringLiteral("--out"), out, QStringLiteral("--no-media") };
    if (plain)
        args.append(QStringLiteral("--plain"));
    ChildProcess p;
    p.SetEnvironment({ QStringLiteral("TMPDIR=") + tmpdir });
    ASSERT_TRUE(p.Start(QStringLiteral(OBRENTA_CLI), args));
    p.CloseInput();
    ASSERT_TRUE(p.Wait(300000)) << "the repair still runs";
    EXPECT_EQ(p.ExitCode(), 0) << p.StdErr().constData();
}

QByteArray Manifest(const QByteArray& mediaType, const QList<QByteArray>& files)
{
    QByteArray listed;
    for (const QByteArray& file : files)
        listed += " <manifest:file-entry manifest:full-path=\"" + file + "\" manifest:media-type=\""
            + (file.endsWith(".png") ? "image/png" : "text/xml") + "\"/>\n";
    return kXmlHead
        + "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
          "manifest:version=\"1.3\">\n <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
          "manifest:media-type=\""
        + mediaType + "\"/>\n" + listed + "</manifest:manifest>";
}

// An intact document the way an office suite streams it: the mimetype stored first, the XML parts
// deflated behind descriptors, a picture deflate cannot shrink, and, as older suites write them,
// an empty part and the META-INF folder's own entry.
ZipFixture IntactDocument(const DocumentType& type)
{
    const QByteArray meta = kXmlHead
        + "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" office:version=\"1.3\"><office:meta>"
          "<meta:generator>RoundTrip/1.0</meta:generator></office:meta></office:document-meta>";
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + RandomBytes(600, 5);
    const QByteArray empty = "Configurations2/accelerator/current.xml";
    ZipFixture zip;
    zip.Stored("mimetype", type.MediaType());
    zip.Deflated("META-INF/", QByteArray(), true);
    zip.Deflated("content.xml", OfficeContent(type.Kind()), true);
    zip.Deflated("styles.xml", OfficeStyles(type.Kind()), true);
    zip.Deflated("meta.xml", meta, true);
    zip.Stored("Pictures/picture.png", picture);
    zip.Deflated(empty, QByteArray(), true);
    zip.Deflated("META-INF/manifest.xml",
        Manifest(type.MediaType(), { "content.xml", "styles.xml", "meta.xml", "Pictures/picture.png", empty }), true);
    return zip;
}

struct RoundTrip {
    EntryBytes first;
    EntryBytes second;
};

// Repairs each file, then each repaired file again, all in two runs.
std::vector<RoundTrip> RepairTwice(const TempDir& dir, const QStringList& files, bool plain)
{
    const QString mode = plain ? QStringLiteral("plain") : QStringLiteral("deep");
    const QString out1 = dir.File(QStringLiteral("first-") + mode);
    const QString out2 = dir.File(QStringLiteral("second-") + mode);
    QStringList repaired;
    for (const QString& file : files)
        repaired << out1 + QStringLiteral("/TRAVIK_") + QFileInfo(file).fileName();
    Repair(files, out1, plain, dir.Path());
    Repair(repaired, out2, plain, dir.Path());
    QStringList archives;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        archives << out1 + QStringLiteral("/TRAVIK_") + name << out2 + QStringLiteral("/TRAVIK_TRAVIK_") + name;
    }
    const std::vector<QJsonObject> seen = InspectZips(archives);
    std::vector<RoundTrip> trips;
    for (std::size_t i = 0; i < seen.size(); i += 2)
        trips.push_back({ EntriesSeen(seen[i]), EntriesSeen(seen[i + 1]) });
    return trips;
}

// The entries in which two archives differ, one line each; empty when they are the same.
std::string Differences(const EntryBytes& first, const EntryBytes& second)
{
    std::string lines;
    for (const auto& [name, bytes] : first) {
        const auto other = second.find(name);
        if (other == second.end())
            lines += name.toStdString() + ": only in the first\n";
        else if (other->second != bytes)
            lines += name.toStdString() + ": first " + bytes.left(80).toStdString() + ", second "
                + other->second.left(80).toStdString() + "\n";
    }
    for (const auto& [name, bytes] : second)
        if (!first.contains(name))
            lines += name.toStdString() + ": only in the second\n";
    return lines;
}

void ExpectSameTwice(const RoundTrip& trip, const QByteArray& mediaType)
{
    ASSERT_FALSE(trip.first.empty()) << "the first repair gave no readable archive";
    ASSERT_FALSE(trip.second.empty()) << "the second repair gave no readable archive";
    EXPECT_EQ(Differences(trip.first, trip.second), "");
    const auto mimetype = trip.first.find("mimetype");
    ASSERT_NE(mimetype, trip.first.end());
    EXPECT_EQ(QByteArray::fromHex(mimetype->second.toLatin1()), mediaType);
}

} // namespace

TEST(RoundTripCli, EveryDocumentTypeComesOutOfEachRepairTheSameTwice)
{
    // The text document is the one whose 39-byte mimetype deflate cannot shrink.
    const std::vector<std::pair<const char*, DocumentType>> cases = {
        { "formula.odf", { DocumentKind::Formula, false } },
        { "text.odt", { DocumentKind::Text, false } },
        { "spreadsheet.ods", { DocumentKind::Spreadsheet, false } },
        { "presentation.odp", { DocumentKind::Presentation, false } },
        { "drawing.odg", { DocumentKind::Drawing, false } },
        { "template.ott", { DocumentKind::Text, true } },
    };
    TempDir dir;
    QStringList files;
    std::vector<ZipFixture> documents;
    for (const auto& [name, type] : cases) {
        documents.push_back(IntactDocument(type));
        files << dir.File(QString::fromLatin1(name));
        ASSERT_TRUE(WriteFile(files.last(), documents.back().Build()));
    }
    for (const bool plain : { true, false }) {
        SCOPED_TRACE(plain ? "plain repair" : "deep repair");
        const std::vector<RoundTrip> trips = RepairTwice(dir, files, plain);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].first);
            ExpectSameTwice(trips[i], cases[i].second.MediaType());
            // An intact document loses nothing but the folder's entry: the save writes files.
            for (const FixtureEntry& e : documents[i].Entries()) {
                if (e.name.endsWith('/'))
                    continue;
                const auto kept = trips[i].first.find(e.name);
                ASSERT_NE(kept, trips[i].first.end()) << e.name.constData();
                EXPECT_EQ(kept->second, BytesOf(e.content)) << e.name.constData();
            }
            EXPECT_EQ(trips[i].first.size(), documents[i].Entries().size() - 1);
        }
    }
}

TEST(RoundTripCli, OtherProgramsDocumentsComeOutOfEachRepairTheSameTwice)
{
    const QDir corpus(QStringLiteral(OBRENTA_FOREIGN_CORPUS));
    if (!corpus.exists())
        GTEST_SKIP() << "no folder " << OBRENTA_FOREIGN_CORPUS;
    TempDir dir;
    QStringList files;
    std::vector<QByteArray> mediaTypes;
    for (const QString& name : corpus.entryList(QDir::Files, QDir::Name)) {
        const auto type = DocumentType::FromFileName(name);
        if (!type)
            continue; // a type the program does not take
        // Copies: the corpus is read-only, and the repairs work on the copies' names.
        files << dir.File(name);
        ASSERT_TRUE(QFile::copy(corpus.filePath(name), files.last()));
        mediaTypes.push_back(type->MediaType());
    }
    for (const QString& suffix : { QStringLiteral(".odt"), QStringLiteral(".ods"), QStringLiteral(".odp") })
        EXPECT_TRUE(files.filter(suffix).size() > 0) << "no " << qPrintable(suffix) << " in the corpus";
    for (const bool plain : { true, false }) {
        SCOPED_TRACE(plain ? "plain repair" : "deep repair");
        const std::vector<RoundTrip> trips = RepairTwice(dir, files, plain);
        for (qsizetype i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(qPrintable(QFileInfo(files[i]).fileName()));
            ExpectSameTwice(trips[std::size_t(i)], mediaTypes[std::size_t(i)]);
        }
    }
}
