/*
 * Builds ZIP archives in memory, damages them, runs the scan and the repair on them and checks the
 * written files, the entry report and the package report. Damage enters in two ways: a fixture
 * entry may carry raw data or header fields that disagree with its content, or bytes of the
 * finished archive are overwritten, cut or joined to another archive. Most tests go through Deep,
 * whose constructor does the whole run: the scan has to come first, since the repair takes its
 * result together with the still open file. After that the tests just read what the run left
 * behind.
 */
#include "OfficeParts.h"
#include "RecordingView.h"
#include "TempDir.h"
#include "ZipFixture.h"
#include "ZipInspector.h"
#include "deep/ContentSalvager.h"
#include "deep/DeepExtractor.h"
#include "deep/DeepScanner.h"
#include "document/DocumentRepair.h"
#include "document/EmptyContent.h"
#include "document/ManifestBuilder.h"
#include "document/XmlCheck.h"
#include "input/DamagedFile.h"
#include "input/MemoryReader.h"
#include "jobs/DeepRepairTexts.h"
#include "jobs/FileReportJson.h"
#include "jobs/ViewExtractionProgress.h"
#include "packing/CFolderPacker.h"
#include "recovery/ContentTemplate.h"
#include "workfolder/MemoryTarget.h"
#include "workfolder/WorkFolderTarget.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace recovery;
using namespace testsupport;

namespace {

const QByteArray kMimetype = "application/vnd.oasis.opendocument.formula";

// Gives a formula of 40 varied tokens plus a closing one. The numbers come from a product taken
// modulo 1000003: i = 0 gives x0, which the cut test looks for, and i = 1 gives x156959. The
// qint64 matters, because from i = 9 on the product no longer fits into a signed 32-bit integer.
QByteArray Content(const QByteArray& formula = "a + b")
{
    QByteArray body
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">"
          "<math:semantics><math:mrow>";
    for (int i = 0; i < 40; ++i)
        body += "<math:mi>x" + QByteArray::number((qint64(i) * 7919 * 31337) % 1000003)
            + "</math:mi><math:mo>+</math:mo>";
    // The argument reaches the annotation alone, so documents made with different arguments share
    // their whole token tree and differ in this one place.
    body += "<math:mi>z</math:mi></math:mrow><math:annotation encoding=\"StarMath 5.0\">" + formula
        + "</math:annotation></math:semantics></math:math>";
    return body;
}

// Names just the root and none of the parts. It is still a readable manifest, so a repair that
// finds it reports no rebuilt manifest.
const QByteArray kManifest
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><manifest:file-entry "
      "manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.formula\"/>"
      "</manifest:manifest>";

// Holds one complete run. The reports and the work folder belong to the object, so a test can
// compare several runs side by side.
struct Deep {
    TempDir dir;
    RecordingView view;
    DeepScanResult scan;
    DeepReport report;
    PackageReport package;
    QString work;
    // Stays -1 until RepairDocument has returned, so a value of 1 can only come from the repair
    // itself.
    int result = -1;

    // The bytes are saved under the same name in every run, while fileName goes to RepairDocument
    // separately. A test can thus choose the name the repair judges by without touching the file
    // on disk.
    explicit Deep(const QByteArray& bytes, const QString& fileName = QStringLiteral("d.odf"))
    {
        const QString damaged = dir.File(QStringLiteral("d.odf"));
        WriteFile(damaged, bytes);
        work = dir.File(QStringLiteral("work"));
        QDir().mkpath(work);
        DamagedFile file;
        // EXPECT and not ASSERT, because a fatal assertion returns from its function with a
        // statement that a constructor does not allow. After a failure here the run therefore goes
        // on, and later checks may fail as a consequence.
        EXPECT_TRUE(file.Open(damaged));
        EXPECT_TRUE(DeepScanFile(file, {}, scan).IsComplete());
        WorkFolderTarget target(work);
        jobs::ViewExtractionProgress progress(view);
        result = RepairDocument(scan, file, target, progress, report, package, fileName);
    }
    QByteArray Read(const QString& name) const { return ReadFile(work + QLatin1Char('/') + name); }
    // Compares with forward slashes whatever separator the platform uses in entryPath. An unknown
    // name is recorded as a failure and answered with Lost, so the caller can go on. Of several
    // entries with the same path the first one counts.
    EntryStatus Status(const QString& name) const
    {
        for (const auto& e : report.entries)
            if (QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')) == name)
                return e.status;
        ADD_FAILURE() << "no entry " << qPrintable(name);
        return EntryStatus::Lost;
    }
    // Gives nullptr for an unknown name and records no failure, which lets a test assert that an
    // entry does not exist. The pointer leads into report.entries and is valid as long as this
    // object and that list stay as they are.
    const DeepEntryReport* Entry(const QString& name) const
    {
        for (const auto& e : report.entries)
            if (QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')) == name)
                return &e;
        return nullptr;
    }
};

// Makes an entry whose header and descriptor agree with its content; tests then change single
// fields to make it lie. The form has a meaning only when descriptor is true.
FixtureEntry Entry(const QByteArray& name, const QByteArray& content, bool deflate, bool descriptor,
    FixtureEntry::Descriptor form = FixtureEntry::Descriptor::Signed)
{
    FixtureEntry e;
    e.name = name;
    e.content = content;
    e.deflate = deflate;
    e.descriptor = descriptor;
    e.descriptorForm = form;
    return e;
}

// Covers three descriptor forms in one archive: signed, signed ZIP64 and unsigned. Two of the
// entries are stored, where no end mark in the data itself tells where it stops.
ZipFixture Document()
{
    ZipFixture zip;
    zip.Add(Entry("mimetype", kMimetype, false, true)); // a streaming writer's stored entry
    zip.Add(Entry("content.xml", Content(), true, true));
    zip.Add(Entry("settings.xml", QByteArray(500, 's'), true, true, FixtureEntry::Descriptor::SignedZip64));
    zip.Add(Entry("meta.xml", "<meta/>", false, true, FixtureEntry::Descriptor::Unsigned));
    zip.Add(Entry("META-INF/manifest.xml", kManifest, true, true));
    return zip;
}

// Finds a local header by its signature and the name that follows the 30 fixed bytes. Signature
// bytes that turn up by chance inside data are passed over because no such name follows them. The
// name is compared as a prefix, so an entry called "content.xml.bak" would match "content.xml"
// too. Returns -1 when nothing matches.
qsizetype HeaderOffset(const QByteArray& bytes, const QByteArray& name)
{
    qsizetype at = -1;
    // The search resumes one byte after the last hit; with at starting at -1 the first search
    // begins at offset 0.
    while ((at = bytes.indexOf("PK\x03\x04", at + 1)) >= 0)
        if (bytes.mid(at + 30, name.size()) == name)
            return at;
    return -1;
}

} // namespace

TEST(DeepRepair, EveryDescriptorFormIsFollowedAndEveryEntryVerified)
{
    const ZipFixture zip = Document();
    Deep d(zip.Build());
    EXPECT_EQ(d.result, 1);
    for (const char* name : { "mimetype", "content.xml", "settings.xml", "meta.xml", "META-INF/manifest.xml" })
        EXPECT_EQ(d.Status(QString::fromLatin1(name)), EntryStatus::Verified) << name;
    EXPECT_EQ(d.Read(QStringLiteral("mimetype")), kMimetype);
    EXPECT_EQ(d.Read(QStringLiteral("meta.xml")), QByteArray("<meta/>"));
    EXPECT_EQ(d.Read(QStringLiteral("content.xml")), Content());
    // The report names the form that was recognised, which shows that the three forms were told
    // apart and not merely skipped over.
    EXPECT_EQ(d.Entry(QStringLiteral("settings.xml"))->descriptor, QStringLiteral("signed ZIP64"));
    EXPECT_EQ(d.Entry(QStringLiteral("meta.xml"))->descriptor, QStringLiteral("unsigned"));
    EXPECT_TRUE(d.package.contentKept);
    EXPECT_FALSE(d.package.manifestRebuilt);
    EXPECT_FALSE(d.package.mimetypeRestored);
}

TEST(DeepRepair, WithoutAnyCrcAnEntryIsUnverifiable)
{
    // Deflated with zero sizes, no descriptor and no central directory: complete but unproven.
    FixtureEntry e = Entry("content.xml", Content(), true, false);
    // With both sizes zero the header does not say where the data ends. Deflate marks its last
    // block, so inflating finds the end and the content comes out whole, but nothing recorded
    // vouches for it.
    e.headerCompressedSize = 0;
    e.headerUncompressedSize = 0;
    Deep d(ZipFixture().Add(e).Build(false));
    EXPECT_EQ(d.Status(QStringLiteral("content.xml")), EntryStatus::Unverifiable);
    EXPECT_EQ(d.Read(QStringLiteral("content.xml")), Content());
}

TEST(DeepRepair, TheCentralDirectoryRecoversEntriesWhoseHeaderIsBroken)
{
    // The second round puts 18 bytes in front of the archive, so the offsets recorded in the
    // central directory are 18 too small and have to be corrected before they lead to the wiped
    // headers.
    for (const QByteArray& junk : { QByteArray(), QByteArray("some junk in front") }) {
        SCOPED_TRACE(junk.constData());
        QByteArray bytes = Document().Build();
        // Wipe the signatures of content.xml's and settings.xml's local headers.
        for (const QByteArray& name : { QByteArray("content.xml"), QByteArray("settings.xml") }) {
            // Looked up before the junk is added, so the offset belongs to the bare archive. Four
            // bytes replace four, which keeps the offsets of the other entries as they were.
            const qsizetype at = HeaderOffset(bytes, name);
            ASSERT_GE(at, 0);
            bytes.replace(at, 4, "XXXX");
        }
        Deep d(junk + bytes);
        EXPECT_EQ(d.Status(QStringLiteral("content.xml")), EntryStatus::Verified);
        EXPECT_TRUE(d.Entry(QStringLiteral("content.xml"))->fromCentralDirectory);
        EXPECT_EQ(d.Read(QStringLiteral("content.xml")), Content());
        EXPECT_EQ(d.Read(QStringLiteral("settings.xml")), QByteArray(500, 's'));
        // Exactly the two wiped entries came from the central directory; the other three were
        // found through their own local headers.
        EXPECT_EQ(d.report.fromCentralDirectory, 2);
    }
}

TEST(DeepRepair, AHeaderWithOneWrongSignatureByteCountsWhenItsDataVerifies)
{
    // No central directory to fall back on: only the header itself can be used.
    QByteArray bytes = ZipFixture().Deflated("content.xml", Content()).Stored("meta.xml", "<meta/>").Build(false);
    // Turns the first signature into "PX" with its last two bytes intact. A header this close to a
    // real one is tried, and its data decides whether it counts.
    bytes[1] = 'X';
    // And a look-alike whose data does not verify must not become an entry.
    FixtureEntry fake = Entry("fake.xml", "real bytes", false, false);
    // The header goes on describing "real bytes" while other data lies behind it, so the check
    // against the recorded CRC-32 has to fail.
    fake.rawData = QByteArray("other bytes");
    QByteArray lookAlike = ZipFixture().Add(fake).Build(false);
    lookAlike[0] = 'Q';
    Deep d(bytes + lookAlike);
    EXPECT_EQ(d.Status(QStringLiteral("content.xml")), EntryStatus::Verified);
    EXPECT_EQ(d.Read(QStringLiteral("content.xml")), Content());
    // The rejected candidate may appear neither in the report nor as a file; a report entry with a
    // bad status would already be too much.
    EXPECT_EQ(d.Entry(QStringLiteral("fake.xml")), nullptr);
    EXPECT_FALSE(QFileInfo::exists(d.work + QStringLiteral("/fake.xml")));
}

TEST(DeepRepair, ACutContentXmlKeepsItsReadableFormula)
{
    const QByteArray bytes = Document().Build(false);
    const qsizetype content = HeaderOffset(bytes, "content.xml");
    // The next entry's header marks where content.xml ends. The distance between the two headers
    // covers header, name, data and descriptor, and the cut falls at three quarters of it.
    const qsizetype settings = HeaderOffset(bytes, "settings.xml");
    // Cut three quarters into content.xml's compressed data.
    Deep d(bytes.left(content + (settings - content) * 3 / 4));
    EXPECT_EQ(d.Status(QStringLiteral("content.xml")), EntryStatus::Partial);
    EXPECT_TRUE(d.package.contentSalvaged);
    const QByteArray salvaged = d.Read(QStringLiteral("content.xml"));
    EXPECT_TRUE(IsWellFormedXml(salvaged));
    EXPECT_TRUE(salvaged.contains("<math:mi>x0</math:mi><math:mo>+</math:mo>"));
    EXPECT_FALSE(salvaged.contains("annotation")); // a cut annotation would lose the formula
    // Compares what precedes the row's end tag, less 40 bytes. A cut in the middle of a token
    // leaves something like "x12" followed by an added "</math:mi>", which the original does not
    // have at that place; leaving off 40 bytes keeps such an end out of the comparison.
    EXPECT_TRUE(Content().startsWith(salvaged.left(salvaged.indexOf("</math:mrow>") - 40)));
    // The lost manifest is rebuilt and lists what is there.
    EXPECT_TRUE(d.package.manifestRebuilt);
    const QByteArray manifest = d.Read(QStringLiteral("META-INF/manifest.xml"));
    EXPECT_TRUE(IsWellFormedXml(manifest));
    EXPECT_TRUE(manifest.contains("manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\""));
    // The formula's content.xml declares no version, and 1.2 is written. Where the parts declare
    // one, theirs is taken, as the test over the document types shows with 1.3.
    EXPECT_TRUE(manifest.contains("manifest:full-path=\"/\" manifest:version=\"1.2\" "
                                  "manifest:media-type=\"application/vnd.oasis.opendocument.formula\""));
}

TEST(DeepRepair, CorruptDeflateYieldsItsExactPrefix)
{
    // The element is never closed, not even in the undamaged text, so an "</x>" in the result can
    // only have been added by the repair.
    const QByteArray body = QByteArray("<x>") + QByteArray(20000, 'y');
    FixtureEntry e = Entry("styles.xml", body, true, false);
    QByteArray raw = RawDeflate(body, 1);
    // Spoils the second half of the compressed data and leaves its length alone, so the entry's
    // bounds stay right and decoding fails part of the way through.
    for (qsizetype i = raw.size() / 2; i < raw.size(); ++i)
        raw[i] = char(0xFF);
    e.rawData = raw;
    Deep d(ZipFixture().Add(e).Stored("content.xml", Content()).Build());
    EXPECT_EQ(d.Status(QStringLiteral("styles.xml")), EntryStatus::Partial);
    // The exact prefix, closed (a formula's cut parts are made well-formed too).
    const QByteArray closed = d.Read(QStringLiteral("styles.xml"));
    ASSERT_TRUE(closed.endsWith("</x>"));
    // The added end tag is four bytes long, so a longer result holds something of the original as
    // well. The next check takes those four bytes off and compares the rest.
    EXPECT_GT(closed.size(), 4);
    EXPECT_TRUE(body.startsWith(closed.chopped(4)));
    EXPECT_EQ(d.Status(QStringLiteral("content.xml")), EntryStatus::Verified);
}

TEST(DeepRepair, DuplicatesAreResolvedByEvidence)
{
    // A second archive appended behind the first must not replace the first one's content.
    const QByteArray first = ZipFixture().Stored("content.xml", Content("first")).Stored("mimetype", kMimetype).Build();
    const QByteArray second = ZipFixture().Stored("content.xml", Content("second")).Build();
    Deep appended(first + second);
    EXPECT_EQ(appended.Read(QStringLiteral("content.xml")), Content("first"));
    // Only content.xml stands in both archives, which makes one duplicate; the mimetype has no
    // rival. Both copies verify, so here the place in the file decides.
    EXPECT_EQ(appended.report.duplicatesResolved, 1);

    // The one that verifies wins over a damaged one, wherever it stands.
    FixtureEntry damaged = Entry("content.xml", Content("damaged"), false, false);
    QByteArray flipped = Content("damaged");
    flipped[100] = '#';
    damaged.rawData = flipped; // the header's CRC is that of the undamaged content
    // The damaged copy stands first in the file, where the case above made the first copy win.
    // That the later one is taken shows that verified data counts for more than position.
    Deep evidence(ZipFixture().Add(damaged).Build(false) + ZipFixture().Stored("content.xml", Content("good")).Build());
    EXPECT_EQ(evidence.Read(QStringLiteral("content.xml")), Content("good"));
    EXPECT_EQ(evidence.Status(QStringLiteral("content.xml")), EntryStatus::Verified);
}

TEST(DeepRepair, LostMimetypeAndManifestAreRestoredAndPackedConformantly)
{
    // Neither the mimetype nor the manifest is in the archive, so the type has to be read from the
    // formula in content.xml before either can be written.
    ZipFixture zip;
    zip.Deflated("content.xml", Content());
    zip.Stored("Pictures/p.png", "png");
    Deep d(zip.Build());
    EXPECT_TRUE(d.package.mimetypeRestored);
    EXPECT_TRUE(d.package.manifestRebuilt);
    EXPECT_EQ(d.Read(QStringLiteral("mimetype")), kMimetype);
    EXPECT_TRUE(d.Read(QStringLiteral("META-INF/manifest.xml"))
                    .contains("manifest:full-path=\"Pictures/p.png\" manifest:media-type=\"image/png\""));

    CFolderPacker packer;
    // Has to be set before PackFolder runs: the package format wants the mimetype as the first
    // entry and uncompressed, so that the type can be read at a fixed place.
    packer.SetMimetypeFirst(true);
    const QString target = d.dir.File(QStringLiteral("out.odf"));
    ASSERT_TRUE(packer.PackFolder(d.work, target).complete);
    const QJsonArray entries = InspectZip(target).value(QStringLiteral("entries")).toArray();
    ASSERT_FALSE(entries.isEmpty());
    const QJsonObject first = entries[0].toObject();
    EXPECT_EQ(
        QByteArray::fromHex(first.value(QStringLiteral("name_hex")).toString().toLatin1()), QByteArray("mimetype"));
    EXPECT_EQ(first.value(QStringLiteral("method")).toInt(), 0);
    // The inspector gives the extra field in hexadecimal, two digits to a byte, hence the
    // division. The 38 is the 30 bytes of the fixed header plus the 8 letters of "mimetype".
    EXPECT_EQ(first.value(QStringLiteral("local_extra")).toString().size() / 2, 17); // offset 38 + 17: as usual
}

// The first input has nothing but signatures, so what is read as the fields of one header are the
// signatures behind it, and the sizes that result have no data to match.
TEST(DeepRepair, HostileInputStaysBounded)
{
    // Headers everywhere, with sizes that point far past the end and no data at all.
    Deep repeated(QByteArray("PK\x03\x04").repeated(5000) + QByteArray("PK\x01\x02").repeated(5000));
    for (const auto& e : repeated.report.entries)
        EXPECT_NE(e.status, EntryStatus::Verified);
    FixtureEntry liar = Entry("content.xml", "x", true, false);
    // Claims almost 4 GiB for an entry that holds one byte. The value stays below 0xFFFFFFFF,
    // which in a ZIP header refers the reader to a ZIP64 field instead of being a size.
    liar.headerCompressedSize = 0xFFFFFFF0u;
    liar.headerUncompressedSize = 0xFFFFFFF0u;
    Deep lies(ZipFixture().Add(liar).Build());
    EXPECT_NE(lies.Status(QStringLiteral("content.xml")), EntryStatus::Verified);
    // Nothing remains but the written entries: no temporary files.
    QDir work(lies.work);
    // QDir::Hidden is needed because names with a leading dot are hidden on Unix; without it the
    // list would omit the very files the check looks for.
    for (const QString& name : work.entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith(QStringLiteral(".~ot"))) << qPrintable(name);
}

TEST(DeepRepair, EachDocumentTypeGetsItsOwnMimetypeManifestAndContent)
{
    struct Kind {
        DocumentKind kind;
        const char* extension;
        const char* templateExtension;
        QByteArray firstItem; // what a salvaged content.xml must still hold
    };
    const std::vector<Kind> kinds = {
        { DocumentKind::Text, "odt", "ott", "Paragraph 0 of the text." },
        { DocumentKind::Spreadsheet, "ods", "ots", "office:value=\"0\"" },
        { DocumentKind::Presentation, "odp", "otp", "Shape 0" },
        { DocumentKind::Drawing, "odg", "otg", "Shape 0" },
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.extension);
        const DocumentType type(k.kind, false);
        // 400 items make content.xml long enough that half of its compressed data still decodes to
        // several of them, the first included.
        const QByteArray content = OfficeContent(k.kind, 400);
        const QByteArray styles = OfficeStyles(k.kind);
        ZipFixture zip;
        zip.Stored("mimetype", type.MediaType());
        zip.Deflated("styles.xml", styles);
        zip.Deflated("content.xml", content, true);
        zip.Deflated("META-INF/manifest.xml", OfficeManifest(type.MediaType()));
        const QByteArray whole = zip.Build();
        // Index 2 is content.xml, third in the order the entries were added. Another Add in front
        // of it would shift this index and the one in the next line.
        const quint64 contentData = zip.DataOffsets()[2];
        const qsizetype contentSize = ZipFixture::StoredBytes(zip.Entries()[2]).size();
        const QString name = QStringLiteral("d.") + QLatin1String(k.extension);

        {
            SCOPED_TRACE("mimetype and manifest lost, a template by its name");
            ZipFixture bare;
            bare.Deflated("styles.xml", styles).Deflated("content.xml", content);
            Deep d(bare.Build(), QStringLiteral("d.") + QLatin1String(k.templateExtension));
            // Two clues are combined: content.xml settles the kind, and the extension, such as
            // ott, settles that it is a template. The source reported is still the content.
            const DocumentType expected(k.kind, true);
            EXPECT_EQ(d.package.documentType.type, expected);
            EXPECT_EQ(d.package.documentType.decidedBy, TypeSource::Content);
            EXPECT_TRUE(d.package.mimetypeRestored);
            EXPECT_EQ(d.Read(QStringLiteral("mimetype")), expected.MediaType());
            EXPECT_TRUE(d.package.manifestRebuilt);
            EXPECT_EQ(TypeOfManifest(d.Read(QStringLiteral("META-INF/manifest.xml"))), expected);
            EXPECT_EQ(d.Read(QStringLiteral("content.xml")), content);
            EXPECT_EQ(d.Read(QStringLiteral("styles.xml")), styles);
        }
        {
            SCOPED_TRACE("content.xml's data zeroed");
            Deep d(Overwritten(whole, qsizetype(contentData), QByteArray(contentSize, '\0')), name);
            EXPECT_EQ(d.package.documentType.type, type);
            EXPECT_EQ(d.package.documentType.decidedBy, TypeSource::Mimetype);
            EXPECT_TRUE(d.package.contentTemplate);
            // Nothing of the text decodes, so an empty document of the same kind takes its place.
            // The kind is known from the intact mimetype, and styles.xml is kept unchanged beside
            // it.
            EXPECT_EQ(d.Read(QStringLiteral("content.xml")), EmptyContentXml(k.kind));
            EXPECT_EQ(KindOfContent(d.Read(QStringLiteral("content.xml"))), k.kind);
            EXPECT_EQ(d.Read(QStringLiteral("styles.xml")), styles);
            EXPECT_FALSE(d.package.mimetypeRestored);
            EXPECT_FALSE(d.package.manifestRebuilt);
        }
        {
            SCOPED_TRACE("cut inside content.xml: the manifest behind it is lost");
            Deep d(Truncated(whole, qsizetype(contentData) + contentSize / 2), name);
            EXPECT_EQ(d.package.documentType.type, type);
            EXPECT_TRUE(d.package.contentSalvaged);
            const QByteArray salvaged = d.Read(QStringLiteral("content.xml"));
            EXPECT_TRUE(IsWellFormedXml(salvaged));
            EXPECT_EQ(KindOfContent(salvaged), k.kind);
            EXPECT_TRUE(salvaged.contains(k.firstItem));
            // Everything in front of the first item has to be the original's own bytes. What
            // follows is left out of the comparison, because the end tags added after the cut lie
            // there.
            EXPECT_TRUE(content.startsWith(salvaged.left(salvaged.lastIndexOf(k.firstItem))));
            // The rebuilt manifest declares the version the parts declare, or the suite refuses it.
            const QByteArray manifest = d.Read(QStringLiteral("META-INF/manifest.xml"));
            EXPECT_EQ(TypeOfManifest(manifest), type);
            EXPECT_TRUE(manifest.contains("manifest:full-path=\"/\" manifest:version=\"1.3\""));
            EXPECT_FALSE(d.package.mimetypeRestored);
        }
    }
    // The empty documents declare no version, so they agree with any manifest.
    for (const Kind& k : kinds)
        EXPECT_TRUE(ManifestBuilder::OdfVersionOf(EmptyContentXml(k.kind)).isEmpty());
}

TEST(DeepRepair, EveryPartOfAnOfficeDocumentIsMadeConsistent)
{
    const DocumentType text(DocumentKind::Text, false);
    // An empty name leaves the picture out. The manifest is the same either way: it names
    // styles.xml, which is never packed here, and does not name the picture, so one entry too many
    // and one too few arise without further damage.
    auto document = [&](const QByteArray& picture) {
        ZipFixture zip;
        zip.Stored("mimetype", text.MediaType());
        zip.Deflated("content.xml", OfficeContent(DocumentKind::Text));
        if (!picture.isEmpty())
            zip.Stored(picture, "png");
        zip.Deflated("META-INF/manifest.xml", OfficeManifest(text.MediaType()));
        return zip;
    };
    // The kept manifest lists exactly the files written: the picture it did not name is added, the
    // styles it names but the package lacks are taken out, the rest stays byte for byte.
    const QByteArray original = OfficeManifest(text.MediaType());
    // Holds the whole line with its indentation and line break, so taking it out leaves no blank
    // line behind. The picture's line below is spelled the same way, since the repaired manifest
    // is compared byte for byte.
    const QByteArray stylesLine
        = " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n";
    const QByteArray pictureLine
        = " <manifest:file-entry manifest:full-path=\"Pictures/p.png\" manifest:media-type=\"image/png\"/>\n";
    QByteArray exact = original;
    // The position for the insertion is looked up after the styles line has gone, because C++17
    // evaluates the object of a call before its arguments. A position taken from the longer text
    // would be off by the length of that line.
    exact.replace(stylesLine, "").insert(exact.lastIndexOf("</"), pictureLine);
    Deep unlisted(document("Pictures/p.png").Build(), QStringLiteral("d.odt"));
    EXPECT_FALSE(unlisted.package.manifestRebuilt);
    EXPECT_EQ(unlisted.package.manifestEntriesAdded, 1);
    EXPECT_EQ(unlisted.package.manifestEntriesRemoved, 1);
    EXPECT_EQ(unlisted.Read(QStringLiteral("META-INF/manifest.xml")), exact);

    // A second document appended behind the first brings a picture of its own: it stays out, and
    // the first one's manifest is not made to name it.
    Deep appended(document({}).Build() + document("Pictures/p.png").Build(), QStringLiteral("d.odt"));
    EXPECT_FALSE(appended.package.manifestRebuilt);
    // Just the picture counts as foreign. The appended mimetype, content.xml and manifest have
    // counterparts in the first document and compete with those as duplicates.
    EXPECT_EQ(appended.report.foreignLeftOut, 1);
    EXPECT_EQ(appended.package.manifestEntriesAdded, 0);
    EXPECT_FALSE(QFileInfo::exists(appended.work + QStringLiteral("/Pictures/p.png")));
    // Works on a copy, since replace changes the array it is called on.
    EXPECT_EQ(appended.Read(QStringLiteral("META-INF/manifest.xml")), QByteArray(original).replace(stylesLine, ""));

    // Cut styles are closed; settings of which nothing is readable are left out.
    QByteArray styles = OfficeStyles(DocumentKind::Text);
    // The added styles make up most of the file, so a cut at two thirds of the compressed data
    // falls among them. Each one is inserted in front of the end tag, which keeps them in
    // ascending order.
    for (int i = 0; i < 200; ++i)
        styles.insert(
            styles.indexOf("</office:styles>"), "<style:style style:name=\"s" + QByteArray::number(i) + "\"/>");
    FixtureEntry cutStyles;
    cutStyles.name = "styles.xml";
    cutStyles.content = styles;
    cutStyles.deflate = true;
    cutStyles.rawData = RawDeflate(styles, 1);
    cutStyles.rawData->truncate(cutStyles.rawData->size() * 2 / 3);
    // Takes over the size and CRC-32 that belong to the styles. Its raw data decodes without
    // error, but to bytes that are neither XML nor what the header describes.
    FixtureEntry garbledSettings = cutStyles;
    garbledSettings.name = "settings.xml";
    garbledSettings.rawData = RawDeflate("\x01\x02 not xml", 1);
    ZipFixture zip = document({});
    zip.Add(cutStyles).Add(garbledSettings);
    Deep cut(zip.Build(), QStringLiteral("d.odt"));
    EXPECT_EQ(cut.Status(QStringLiteral("styles.xml")), EntryStatus::Partial);
    const QByteArray closed = cut.Read(QStringLiteral("styles.xml"));
    EXPECT_TRUE(IsWellFormedXml(closed));
    // Longer than the styles without the added ones: some of those 200 must have survived the cut,
    // not merely the frame around them.
    EXPECT_GT(closed.size(), OfficeStyles(DocumentKind::Text).size());
    EXPECT_TRUE(styles.startsWith(closed.left(closed.lastIndexOf("<style:style"))));
    EXPECT_FALSE(QFileInfo::exists(cut.work + QStringLiteral("/settings.xml")));
    EXPECT_EQ(cut.package.partsClosed, 1);
    EXPECT_EQ(cut.package.partsLeftOut, 1);
}

TEST(DeepRepair, AFormulaStaysAFormulaWhateverItsName)
{
    // No mimetype, no manifest, content.xml lost: the name is the only clue, and none is a formula.
    ZipFixture zip;
    FixtureEntry lost;
    lost.name = "content.xml";
    lost.content = Content();
    lost.deflate = true;
    // In deflate, bytes of 0xFF start with a block of the reserved type, so decoding fails at the
    // first block and gives no content at all.
    lost.rawData = QByteArray(40, '\xff');
    zip.Add(lost).Stored("meta.xml", "<meta/>");
    for (const QString& name : { QStringLiteral("d.odf"), QStringLiteral("d.bin") }) {
        Deep d(zip.Build(), name);
        // A default-constructed DocumentType is the formula; it is what remains when neither the
        // parts nor the name point to another type.
        EXPECT_EQ(d.package.documentType.type, DocumentType());
        EXPECT_EQ(d.Read(QStringLiteral("content.xml")), ContentTemplate().toByteArray());
        EXPECT_EQ(d.Read(QStringLiteral("mimetype")), kMimetype);
    }
    // A formula's content.xml outvotes a misleading name.
    Deep named(ZipFixture().Deflated("content.xml", Content()).Build(), QStringLiteral("d.odt"));
    EXPECT_EQ(named.package.documentType.type, DocumentType());
    EXPECT_EQ(named.Read(QStringLiteral("mimetype")), kMimetype);
}

// An entry of a file that is not there goes with everything it holds; folder entries and the root
// stay, and so does what the manifest holds besides its entries.
TEST(DeepRepair, AKeptManifestListsExactlyTheFilesWritten)
{
    // The comment holds two letters that take two bytes each in UTF-8. It stands before the entry
    // to be removed, so a position counted in characters would be two short of the one in bytes
    // and the cut would fall in the wrong place.
    const QByteArray head
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
          "manifest:version=\"1.3\">\n"
          " <manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"x\"/>\n"
          " <manifest:file-entry manifest:full-path=\"Configurations2/\" manifest:media-type=\"y\"/>\n"
          " <!-- \u00e9t\u00e9 -->\n";
    // This entry has child elements and spans several lines. Taking out its start tag alone would
    // leave the encryption data behind, so everything up to its own end tag and line break has to
    // go.
    const QByteArray gone
        = " <manifest:file-entry manifest:full-path=\"secret.xml\" manifest:media-type=\"text/xml\">\n"
          "  <manifest:encryption-data manifest:checksum=\"c\"><manifest:algorithm/>"
          "</manifest:encryption-data>\n"
          " </manifest:file-entry>\n";
    const QByteArray kept
        = " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n";
    const QByteArray tail = "</manifest:manifest>\n";
    // Both start at a value that is no count, so a counter that ListExactly failed to set would be
    // noticed.
    int added = -1;
    int removed = -1;
    // The mimetype and the manifest are among the files but not among the entries, and still
    // nothing is added: a manifest does not list these two. The Configurations2/ entry stays
    // although no file lies in that folder.
    const QByteArray exact = ManifestBuilder::ListExactly(head + gone + kept + tail,
        { QStringLiteral("content.xml"), QStringLiteral("mimetype"), QStringLiteral("META-INF/manifest.xml") }, &added,
        &removed);
    EXPECT_EQ(exact, head + kept + tail);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(IsWellFormedXml(exact));
    // Unreadable: left as it is.
    EXPECT_EQ(ManifestBuilder::ListExactly(head, { QStringLiteral("a.xml") }, &added, &removed), head);
    // The call before left one removal in the counter. A sum of 0 shows that both are set again
    // even when the text cannot be read, so no old count reaches a report.
    EXPECT_EQ(added + removed, 0);
}

TEST(DeepRepair, AFlippedBitIsPutRightAndTheEntryVerifies)
{
    // One bit flipped in each of: content.xml (its sizes in the header), settings.xml from a
    // streaming writer (its sizes in the descriptor behind the data) and a stored thumbnail.
    const QByteArray content = OfficeContent(DocumentKind::Text, 200);
    const QByteArray settings = OfficeStyles(DocumentKind::Text);
    const QByteArray thumbnail = RandomBytes(3000, 8);
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.text");
    zip.Deflated("content.xml", content);
    zip.Deflated("settings.xml", settings, true);
    zip.Stored("Thumbnails/thumbnail.png", thumbnail);
    zip.Deflated("META-INF/manifest.xml", OfficeManifest("application/vnd.oasis.opendocument.text"));
    QByteArray bytes = zip.Build();
    const struct {
        const char* name;
        qsizetype at; // a byte inside the entry's data
    } flips[] = { { "content.xml", RawDeflate(content).size() / 2 },
        { "settings.xml", RawDeflate(settings).size() / 3 }, { "Thumbnails/thumbnail.png", 1500 } };
    // The table follows the order in which the entries were added, and i + 1 steps over the
    // mimetype at index 0. Changing one order without the other would damage the wrong entry.
    for (std::size_t i = 0; i < std::size(flips); ++i) {
        const qsizetype at = qsizetype(zip.DataOffsets()[i + 1]) + flips[i].at;
        // 0x10 has a single bit set, so the exclusive or flips exactly one bit whatever the byte
        // was. That is the kind of damage the correction can undo.
        bytes[at] = char(bytes[at] ^ 0x10);
    }

    // Runs the same scan and repair from memory into memory, with no file on disk on either side.
    // RepairDocument gets no file name here, so the type has to come from the package itself.
    const MemoryReader reader(bytes);
    DeepScanResult scan;
    ASSERT_TRUE(DeepScanFile(reader, {}, scan).IsComplete());
    MemoryTarget target;
    ExtractionProgress quiet;
    DeepReport report;
    PackageReport package;
    ASSERT_EQ(RepairDocument(scan, reader, target, quiet, report, package), 1);
    for (const auto& flip : flips) {
        const auto entry = std::find_if(report.entries.begin(), report.entries.end(), [&](const DeepEntryReport& e) {
            return QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')) == QLatin1String(flip.name);
        });
        // Fatal on purpose: the lines below dereference the iterator, which they must not do when
        // the search ended at end().
        ASSERT_NE(entry, report.entries.end()) << flip.name;
        // A corrected entry counts as verified and not as partial, because its data matches the
        // recorded size and CRC-32 again. That it was corrected shows in correctedBits alone.
        EXPECT_EQ(entry->status, EntryStatus::Verified) << flip.name;
        EXPECT_EQ(entry->fate, EntryFate::Written) << flip.name;
        EXPECT_EQ(entry->correctedBits, 1) << flip.name;
    }
    EXPECT_EQ(target.ReadFile(QStringLiteral("content.xml"), 1 << 20), content);
    EXPECT_EQ(target.ReadFile(QStringLiteral("settings.xml"), 1 << 20), settings);
    EXPECT_EQ(target.ReadFile(QStringLiteral("Thumbnails/thumbnail.png"), 1 << 20), thumbnail);
    EXPECT_EQ(report.correctedBits, 3);
    EXPECT_EQ(report.correctedEntries, 3);
    EXPECT_TRUE(package.contentKept);

    // The log rows and the JSON report say so.
    const QStringList rows = jobs::texts::DeepRepairRows(QStringLiteral("d.odt"), report, package);
    EXPECT_TRUE(rows.contains(QStringLiteral("d.odt deep repair: content.xml verified (corrected, 1 bit)\r\n")));
    EXPECT_TRUE(rows.last().contains(QStringLiteral("; 3 bit(s) corrected in 3 entr(y/ies)")))
        << qPrintable(rows.last());
    jobs::FileReport file;
    file.deep = true;
    file.deepReport = report;
    file.packageReport = package;
    const QJsonObject deep = jobs::FileReportJson(file, false).value(QStringLiteral("deep")).toObject();
    EXPECT_EQ(deep.value(QStringLiteral("correctedBits")).toInt(), 3);
    // Adds up the values of the single entries, so that the total in the report and its details
    // cannot drift apart unnoticed.
    int correctedInEntries = 0;
    for (const QJsonValue entry : deep.value(QStringLiteral("entries")).toArray())
        correctedInEntries += entry.toObject().value(QStringLiteral("corrected")).toInt();
    EXPECT_EQ(correctedInEntries, 3);
}

TEST(DeepRepair, AFormulaIsDecodedPastDamageInsideItsStreams)
{
    QByteArray settings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-settings "
                          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                          "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\"><office:settings>"
                          "<config:config-item-set config:name=\"ooo:configuration-settings\">";
    for (int i = 0; i < 60; ++i)
        settings += "<config:config-item config:name=\"Item" + QByteArray::number(i) + "\" config:type=\"int\">"
            + QByteArray::number((qint64(i) * 7919 * 31337) % 100003) + "</config:config-item>";
    settings += "</config:config-item-set></office:settings></office:document-settings>";
    // Overwrites 16 bytes at three fifths of the compressed data and leaves the rest intact. That
    // is too much for a correction of one or two bits, so decoding has to be taken up again behind
    // the damage. The fixed seeds make the same damage in each run.
    auto burst = [](const FixtureEntry& e, quint32 seed) {
        FixtureEntry damaged = e;
        QByteArray raw = RawDeflate(e.content, 8);
        damaged.rawData = Overwritten(raw, raw.size() * 3 / 5, RandomBytes(16, seed));
        return damaged;
    };
    ZipFixture zip;
    zip.Stored("mimetype", kMimetype);
    zip.Add(burst(Entry("content.xml", Content(), true, false), 1));
    zip.Add(burst(Entry("settings.xml", settings, true, false), 2));
    zip.Deflated("META-INF/manifest.xml", kManifest);
    Deep d(zip.Build());

    EXPECT_EQ(d.Status(QStringLiteral("content.xml")), EntryStatus::Partial);
    EXPECT_TRUE(d.package.contentSalvaged);
    const QByteArray content = d.Read(QStringLiteral("content.xml"));
    EXPECT_TRUE(IsWellFormedXml(content));
    // The annotation lies at the very end, behind the damaged place. A plain cut would have lost
    // it, as in the test of the cut content.xml, so it proves that data from after the gap was
    // used.
    EXPECT_TRUE(content.endsWith(
        "<math:annotation encoding=\"StarMath 5.0\">a + b</math:annotation></math:semantics></math:math>"));
    const DeepEntryReport* entry = d.Entry(QStringLiteral("content.xml"));
    ASSERT_NE(entry, nullptr);
    // The gap counts the bytes lost at the damage, the tail what was decoded behind it. Both have
    // to be more than zero for content.xml to have been continued.
    EXPECT_GT(entry->resumedGap, 0u);
    EXPECT_GT(entry->resumedTail, 0u);

    const QByteArray closed = d.Read(QStringLiteral("settings.xml"));
    EXPECT_TRUE(IsWellFormedXml(closed));
    qsizetype same = 0;
    // Measures how far the result agrees with the original from the start; it has to reach beyond
    // the first setting.
    while (same < closed.size() && same < settings.size() && closed[same] == settings[same])
        ++same;
    EXPECT_GT(same, settings.indexOf("<config:config-item "));
    // Every setting it holds is one of the original's, byte for byte and in order, some of them
    // from behind the damage; none lost a byte of its value.
    const QRegularExpression item(QStringLiteral("<config:config-item [^>]*>[^<]*</config:config-item>"));
    qsizetype at = 0;
    int items = 0;
    for (const QRegularExpressionMatch& m : item.globalMatch(QString::fromUtf8(closed))) {
        // Searching from the last hit onward enforces the order: a setting that had moved in front
        // of an earlier one would not be found again.
        const qsizetype found = settings.indexOf(m.captured().toUtf8(), at);
        EXPECT_GE(found, 0) << m.captured().toStdString();
        // A miss gives -1 and must not send the search back to the start, so the larger position
        // is kept.
        at = std::max(at, found);
        ++items;
    }
    // The last setting found ends beyond three fifths of the original text, the share at which the
    // compressed data was damaged, so it stems from behind that place.
    EXPECT_GT(settings.indexOf("</config:config-item>", at), settings.size() * 3 / 5);
    EXPECT_GT(items, 0);
    // The pattern matches complete settings alone. Equal numbers of start tags and matches mean
    // that none was left half open or run together with its neighbour at the gap.
    EXPECT_EQ(closed.count("<config:config-item "), items);
    EXPECT_EQ(d.package.partsClosed, 1);
    const QStringList rows = jobs::texts::DeepRepairRows(QStringLiteral("d.odf"), d.report, d.package);
    EXPECT_TRUE(
        rows.last().contains(QStringLiteral("; content.xml decoded past %1 lost byte(s)").arg(entry->resumedGap)));

    // A formula's settings.xml of which nothing is readable is left out, as any other part is.
    FixtureEntry garbled = Entry("settings.xml", settings, true, false);
    garbled.rawData = RawDeflate("\x01\x02 not xml", 1);
    Deep unreadable(ZipFixture().Stored("mimetype", kMimetype).Deflated("content.xml", Content()).Add(garbled).Build());
    EXPECT_FALSE(QFileInfo::exists(unreadable.work + QStringLiteral("/settings.xml")));
    EXPECT_EQ(unreadable.package.partsLeftOut, 1);
}

TEST(DeepRepair, ADeflatedEntryAsLongAsItsContentIsInflated)
{
    // Another program's deflated entry whose two sizes are equal: its method says deflated, and
    // only inflating gives the content its CRC-32 vouches for.
    const QByteArray phrase = "Deflate keeps its length: so, so. One paragraph, then the paragraph after it.";
    QByteArray content;
    // Looks for the shortest prefix that deflates to its own length. Very short texts grow when
    // deflated, and the repeated words of the phrase win the bytes back later, so the two lengths
    // can meet in between.
    for (qsizetype n = 1; n <= phrase.size() && content.isEmpty(); ++n)
        if (RawDeflate(phrase.left(n)).size() == n)
            content = phrase.left(n);
    // The match depends on how the deflate library encodes the phrase. If that changes, this stops
    // the test with a reason instead of letting it run on an empty entry.
    ASSERT_FALSE(content.isEmpty()) << "no prefix deflates to its own length";
    const QByteArray deflated = RawDeflate(content);
    // Same length, different bytes: comparing the two sizes cannot show whether the data is
    // compressed, and copying it as it stands would give the wrong content.
    ASSERT_NE(deflated, content);

    // Sizes in the header or in a descriptor behind the data, with and without the central directory.
    for (const auto& [central, descriptor] : { std::pair { true, false }, std::pair { false, false },
             std::pair { true, true }, std::pair { false, true } }) {
        SCOPED_TRACE(testing::Message() << "central directory " << central << ", descriptor " << descriptor);
        ZipFixture zip;
        zip.Stored("mimetype", kMimetype);
        zip.Deflated("content.xml", Content());
        zip.Deflated("meta.xml", content, descriptor);
        zip.Deflated("META-INF/manifest.xml", kManifest);
        // Makes sure that the fixture packs the entry to the same length as the search above
        // found; otherwise the case would not arise and the test would pass for nothing.
        ASSERT_EQ(ZipFixture::StoredBytes(zip.Entries()[2]).size(), content.size());
        Deep d(zip.Build(central));
        EXPECT_EQ(d.Read(QStringLiteral("meta.xml")), content);
        EXPECT_EQ(d.Status(QStringLiteral("meta.xml")), EntryStatus::Verified);
        EXPECT_EQ(d.Read(QStringLiteral("content.xml")), Content());
    }
}

// A whole mimetype of every OpenDocument type is kept, and one of a type the program does not know
// as well: none is ever replaced by another type's.
TEST(DeepRepair, EveryTypeKeepsItsOwnMimetype)
{
    const struct {
        const char* what;
        QByteArray mediaType;
        DocumentKind body; // the class content.xml holds
        const char* fileName;
        // False means that the type is not among those the program can name. Its media type must
        // then be carried along as text, since it cannot be derived from a DocumentType.
        bool known;
    } cases[] = {
        { "chart", "application/vnd.oasis.opendocument.chart", DocumentKind::Chart, "c.odc", true },
        { "chart template", "application/vnd.oasis.opendocument.chart-template", DocumentKind::Chart, "c.otc", true },
        { "master document", "application/vnd.oasis.opendocument.text-master", DocumentKind::Text, "m.odm", true },
        { "web page template", "application/vnd.oasis.opendocument.text-web", DocumentKind::Text, "w.oth", true },
        { "image", "application/vnd.oasis.opendocument.image", DocumentKind::Image, "i.odi", true },
        { "formula template", "application/vnd.oasis.opendocument.formula-template", DocumentKind::Formula, "f.otf",
            true },
        { "a type nobody told us of", "application/x-vendor-notes", DocumentKind::Text, "n.xyz", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZipFixture zip;
        zip.Stored("mimetype", c.mediaType);
        zip.Deflated("content.xml", OfficeContent(c.body));
        zip.Deflated("META-INF/manifest.xml", OfficeManifest(c.mediaType));
        const Deep d(zip.Build(false), QString::fromLatin1(c.fileName));
        ASSERT_EQ(d.result, 1);
        EXPECT_EQ(d.Read(QStringLiteral("mimetype")), c.mediaType);
        EXPECT_FALSE(d.package.mimetypeRestored);
        EXPECT_TRUE(d.package.contentKept);
        EXPECT_TRUE(d.Read(QStringLiteral("META-INF/manifest.xml")).contains(c.mediaType));
        // keptMediaType is filled exactly when the type is unknown. For a known type it stays
        // empty, and the DocumentType has to give back the same media type, as checked below.
        EXPECT_EQ(d.package.documentType.keptMediaType.isEmpty(), c.known);
        if (c.known) {
            EXPECT_EQ(d.package.documentType.type.MediaType(), c.mediaType);
        }
    }
}

// Only an OpenDocument package gets OpenDocument parts: another ZIP archive keeps exactly the
// entries recovered, and an Office Open XML package gets back only the two parts of its own it
// cannot open without.
TEST(DeepRepair, PackagesOfOtherFamiliesGetNothingAdded)
{
    // Every part has its content type: nothing to add.
    const QByteArray types
        = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
          "</Types>";
    const struct {
        const char* what;
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        const char* fileName;
        PackageFamily family;
        // Parts that are not in the archive but must appear in the result. They are added to the
        // expected list of files, so a missing part and a surplus one both make the comparison
        // fail.
        QStringList restored; // its own parts rebuilt
    } cases[] = {
        { "a word processing package",
            { { "[Content_Types].xml", types }, { "_rels/.rels", "<Relationships/>" },
                { "word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>" } },
            "letter.docx", PackageFamily::OfficeOpenXml, {} },
        { "one that lost its content types and relationships",
            { { "word/document.xml", "<w:document xmlns:w=\"urn:w\"/>" } }, "report.docx", PackageFamily::OfficeOpenXml,
            { QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels") } },
        { "a ZIP archive", { { "notes.txt", "some notes" }, { "data/list.csv", "a,b\n1,2\n" } }, "notes.zip",
            PackageFamily::Other, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZipFixture zip;
        QStringList expected;
        for (const auto& [name, content] : c.entries) {
            zip.Deflated(name, content);
            expected << QString::fromLatin1(name);
        }
        const Deep d(zip.Build(false), QString::fromLatin1(c.fileName));
        ASSERT_EQ(d.result, 1);
        EXPECT_EQ(d.package.family, c.family);
        QStringList written;
        // Walks through the subfolders and takes hidden files in, so that whatever the repair
        // wrote is seen. Dropping the length of the work folder's path plus one removes the
        // separator too and leaves names as they stand in the archive.
        for (QDirIterator it(d.work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            written << it.next().mid(d.work.size() + 1);
        // A directory is listed in no fixed order, so both lists are sorted before they are
        // compared.
        written.sort();
        expected += c.restored;
        expected.sort();
        EXPECT_EQ(written, expected);
        for (const QString& part : c.restored)
            EXPECT_TRUE(IsWellFormedXml(d.Read(part))) << part.toStdString();
        if (!c.restored.isEmpty()) {
            // The rebuilt part has to give the document its own content type by name; a general
            // type for the extension xml would not tell an office suite what the part is.
            EXPECT_TRUE(d.Read(QStringLiteral("[Content_Types].xml"))
                            .contains("PartName=\"/word/document.xml\" ContentType=\"application/"
                                      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\""));
            EXPECT_TRUE(d.Read(QStringLiteral("_rels/.rels")).contains("Target=\"word/document.xml\""));
        }
        for (const auto& [name, content] : c.entries)
            EXPECT_EQ(d.Read(QString::fromLatin1(name)), content);
        EXPECT_FALSE(d.package.mimetypeRestored || d.package.manifestRebuilt || d.package.contentTemplate);
    }
    // An OpenDocument package keeps being one when all it has left is a picture.
    ZipFixture pictures;
    // The folder name Pictures is the one clue left: neither the file's extension nor the bytes of
    // the picture point to a family.
    pictures.Stored("Pictures/p.png", "png bytes");
    const Deep odf(pictures.Build(false), QStringLiteral("lost.bin"));
    EXPECT_EQ(odf.package.family, PackageFamily::OpenDocument);
    EXPECT_TRUE(odf.package.mimetypeRestored);
}

// A damaged package whose styles link to a picture that is not there loses the link, so that the
// office suite opens it, and the verdict names the picture as lost.
TEST(DeepRepair, LinksToLostPicturesAreTakenOut)
{
    const QByteArray styles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles "
                              "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                              "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                              "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:styles><draw:fill-image "
                              "draw:name=\"Fill\" xlink:href=\"Pictures/fill.png\" xlink:type=\"simple\"/>"
                              "</office:styles></office:document-styles>";
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.presentation");
    zip.Deflated("styles.xml", styles);
    zip.Deflated("content.xml", OfficeContent(DocumentKind::Presentation, 400));
    QByteArray bytes = zip.Build(false);
    // Keeps 600 bytes of content.xml's data. The styles come before it and stay whole, so their
    // link is taken out because of its missing target and not because of damage to the part
    // itself.
    bytes.truncate(qsizetype(zip.DataOffsets()[2]) + 600); // cut inside content.xml; the picture never came
    const Deep d(bytes, QStringLiteral("deck.odp"));
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.package.referencesDropped, 1);
    EXPECT_FALSE(d.Read(QStringLiteral("styles.xml")).contains("Pictures/fill.png"));
    EXPECT_TRUE(d.Read(QStringLiteral("styles.xml")).contains("draw:name=\"Fill\""));
    EXPECT_TRUE(IsWellFormedXml(d.Read(QStringLiteral("styles.xml"))));

    // The same package whole keeps its link: nothing was lost that it held.
    const Deep whole(zip.Build(false), QStringLiteral("deck.odp"));
    // The picture is just as absent here. What differs is that nothing is damaged, and then a
    // dangling link is left as its author had it and styles.xml stays byte for byte.
    EXPECT_EQ(whole.package.referencesDropped, 0);
    EXPECT_EQ(whole.Read(QStringLiteral("styles.xml")), styles);
}

// A second document appended behind the first, of either family: the document at the start of the
// file is the one repaired, and what only the appended one holds stays out.
TEST(DeepRepair, TheDocumentAtTheStartIsRepairedWhateverIsAppended)
{
    const QByteArray types = "<?xml version=\"1.0\"?><Types "
                             "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                             "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    // Each helper returns a finished archive with its own central directory. Joined with a plus
    // they give one file in which the directory at the very end belongs to the document that must
    // not win.
    auto word = [&] {
        ZipFixture zip;
        zip.Deflated("[Content_Types].xml", types);
        zip.Deflated("word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>");
        return zip.Build();
    };
    auto slides = [&] {
        ZipFixture zip;
        zip.Deflated("[Content_Types].xml", types);
        zip.Deflated("ppt/presentation.xml", "<p:presentation xmlns:p=\"urn:p\"/>");
        zip.Deflated("ppt/slides/slide1.xml", "<p:sld xmlns:p=\"urn:p\"/>");
        return zip.Build();
    };
    auto text = [&] {
        ZipFixture zip;
        zip.Stored("mimetype", "application/vnd.oasis.opendocument.text");
        zip.Deflated("content.xml", OfficeContent(DocumentKind::Text, 3));
        return zip.Build();
    };
    const struct {
        const char* what;
        QByteArray file;
        const char* name;
        PackageFamily family;
        QStringList kept;
        QStringList leftOut;
    } cases[] = {
        { "a presentation behind a Word document", word() + slides(), "letter.docx", PackageFamily::OfficeOpenXml,
            { QStringLiteral("word/document.xml") },
            { QStringLiteral("ppt/presentation.xml"), QStringLiteral("ppt/slides/slide1.xml") } },
        { "a text document behind a Word document", word() + text(), "letter.docx", PackageFamily::OfficeOpenXml,
            { QStringLiteral("word/document.xml") }, { QStringLiteral("mimetype") } },
        { "a Word document behind a text document", text() + word(), "letter.odt", PackageFamily::OpenDocument,
            { QStringLiteral("content.xml") }, { QStringLiteral("word/document.xml") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Deep d(c.file, QString::fromLatin1(c.name));
        ASSERT_EQ(d.result, 1);
        EXPECT_EQ(d.package.family, c.family);
        // At least as many, not exactly: leftOut names examples, and other parts of the appended
        // document can be left out as well, such as the content.xml that follows the mimetype in
        // the second case.
        EXPECT_GE(d.report.foreignLeftOut, c.leftOut.size());
        for (const QString& part : c.kept)
            EXPECT_TRUE(QFileInfo::exists(d.work + QLatin1Char('/') + part)) << part.toStdString();
        for (const QString& part : c.leftOut)
            EXPECT_FALSE(QFileInfo::exists(d.work + QLatin1Char('/') + part)) << part.toStdString();
    }
}

// A package zipped again by hand from the folder it was unpacked into has every part one folder
// down: the parts go back to the root, where the office suites look for them.
TEST(DeepRepair, APackageZippedAgainOneFolderDownIsPutBackAtTheRoot)
{
    ZipFixture word;
    // An entry for the folder itself, as some programs write it. The second package has none, so
    // the common folder must be recognised from the names of the parts as well.
    word.Deflated("letter/", {});
    word.Deflated("letter/[Content_Types].xml", "<Types xmlns=\"urn:t\"/>");
    word.Deflated("letter/word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>");
    const Deep docx(word.Build(), QStringLiteral("letter.docx"));
    ASSERT_EQ(docx.result, 1);
    EXPECT_TRUE(docx.report.partsMovedToTheRoot);
    EXPECT_EQ(docx.package.family, PackageFamily::OfficeOpenXml);
    EXPECT_TRUE(QFileInfo::exists(docx.work + QStringLiteral("/word/document.xml")));
    // Nothing may remain under the old folder, not even an empty one made from its entry.
    EXPECT_FALSE(QFileInfo::exists(docx.work + QStringLiteral("/letter")));

    ZipFixture text;
    text.Stored("notes/mimetype", "application/vnd.oasis.opendocument.text");
    text.Deflated("notes/content.xml", OfficeContent(DocumentKind::Text, 3));
    const Deep odt(text.Build(), QStringLiteral("notes.odt"));
    EXPECT_TRUE(odt.report.partsMovedToTheRoot);
    EXPECT_EQ(odt.Read(QStringLiteral("content.xml")), OfficeContent(DocumentKind::Text, 3));

    // A ZIP of folders that is no package keeps its folders.
    ZipFixture archive;
    archive.Deflated("photos/a.txt", "a");
    archive.Deflated("photos/b.txt", "b");
    const Deep zip(archive.Build(), QStringLiteral("photos.zip"));
    // A folder shared by all entries is not enough. The parts move up when they make a known
    // package there, and these two text files do not.
    EXPECT_FALSE(zip.report.partsMovedToTheRoot);
    EXPECT_TRUE(QFileInfo::exists(zip.work + QStringLiteral("/photos/a.txt")));
}

// A word processing document whose text was lost opens empty, with the parts it kept.
TEST(DeepRepair, AWordDocumentThatLostItsTextGetsAnEmptyOne)
{
    ZipFixture zip;
    zip.Deflated("[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    zip.Deflated(
        "word/styles.xml", "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
    zip.Deflated("word/document.xml", QByteArray("<w:document>") + QByteArray(3000, 'x') + "</w:document>");
    QByteArray bytes = zip.Build(false);
    // The text's data overwritten from its start: nothing of it decodes.
    bytes = Overwritten(bytes, qsizetype(zip.DataOffsets()[2]), RandomBytes(200, 7));
    // The archive has no central directory and no _rels/.rels, and its content types do not name
    // the document. Those gaps have to be filled besides the lost text.
    const Deep d(bytes, QStringLiteral("letter.docx"));
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.package.family, PackageFamily::OfficeOpenXml);
    EXPECT_TRUE(d.package.contentTemplate);
    const QByteArray text = d.Read(QStringLiteral("word/document.xml"));
    EXPECT_TRUE(document::CheckXml(text).parses);
    // One empty paragraph in the body stands for the lost text; contentTemplate reports that it is
    // a substitute and not something recovered.
    EXPECT_TRUE(text.contains("<w:body><w:p/></w:body>"));
    // The content types part was intact and is kept, but it gave a general type for xml files
    // alone, so the document's own entry is added to it. The relationships part is made from
    // nothing.
    EXPECT_TRUE(d.Read(QStringLiteral("[Content_Types].xml")).contains("PartName=\"/word/document.xml\""));
    EXPECT_TRUE(d.Read(QStringLiteral("_rels/.rels")).contains("Target=\"word/document.xml\""));
}
