#include "ProtectedPackage.h"
#include "ZipFixture.h"
#include "deep/DeepScanner.h"
#include "document/CiphertextJudge.h"
#include "document/DocumentRepair.h"
#include "document/XmlCheck.h"
#include "input/MemoryReader.h"
#include "protection/ManifestEncryption.h"
#include "workfolder/MemoryTarget.h"

#include <QRandomGenerator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace recovery;
using namespace testsupport;

namespace {

const QString kPassword = QStringLiteral("Kestrel-Quarz-4711");
const QByteArray kTextType = "application/vnd.oasis.opendocument.text";
const QByteArray kOfficeNs = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"";

QByteArray Xml(const char* root, int paragraphs)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:" + QByteArray(root) + " " + kOfficeNs
        + " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\"><office:body>"
          "<office:text>";
    for (int p = 0; p < paragraphs; ++p)
        xml += "<text:p>Paragraph " + QByteArray::number(p * 7919) + " of a letter that goes on.</text:p>";
    return xml + "</office:text></office:body></office:" + root + ">";
}

QByteArray Png()
{
    QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    QRandomGenerator rng(7);
    for (int i = 0; i < 300; ++i)
        png += char(rng.bounded(256));
    return png;
}

// A protected text document as the office suite writes one (every part encrypted, its keys in the
// manifest, which comes last) with a plain thumbnail, as other programs leave one.
ProtectedPackage Letter()
{
    ProtectedPackage package(kPassword, kTextType);
    package.Iterations(10)
        .Part("settings.xml", Xml("document-settings", 20))
        .Part("content.xml", Xml("document-content", 200))
        .Part("styles.xml", Xml("document-styles", 30))
        .Part("Pictures/photo.png", Png())
        .PlainPart("Thumbnails/thumbnail.png", Png(), "image/png");
    return package;
}

struct Repaired {
    MemoryTarget target;
    DeepReport report;
    PackageReport package;
    int passwordAsked = 0;

    explicit Repaired(const QByteArray& bytes)
    {
        const MemoryReader reader(bytes);
        DeepScanResult scan;
        EXPECT_TRUE(DeepScanFile(reader, {}, scan).IsComplete());
        ExtractionProgress quiet;
        const PasswordSource password = [&](int) -> std::optional<QString> {
            ++passwordAsked;
            return kPassword;
        };
        EXPECT_EQ(
            RepairDocument(scan, reader, target, quiet, report, package, QStringLiteral("letter.odt"), password), 1);
    }
    QByteArray Read(const QString& name) const { return target.ReadFile(name, 1 << 24); }

    // The files the written manifest lists, and whether each is listed with encryption data.
    std::map<QString, bool> Listed() const
    {
        const QByteArray manifest = Read(QStringLiteral("META-INF/manifest.xml"));
        const protection::ManifestEncryption encryption = protection::ManifestEncryption::Parse(manifest);
        std::map<QString, bool> listed;
        QXmlStreamReader xml(manifest);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"file-entry")
                continue;
            const QString path = xml.attributes().value(QStringLiteral("manifest:full-path")).toString();
            if (path != QLatin1String("/"))
                listed[path] = encryption.Find(path) != nullptr;
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        return listed;
    }
};

} // namespace

// With the manifest lost, the encrypted parts' salts and vectors are gone: no password opens them
// again. They are left out, never listed as plain parts the office suite would refuse, and what
// was not protected (mimetype, a plain thumbnail) is kept with the empty content of the type.
TEST(ProtectedKeysLost, CiphertextWithoutItsKeysIsLeftOutAndThePlainPartsOpen)
{
    const ProtectedPackage package = Letter();
    const QByteArray intact = package.Build(false);
    const auto [contentAt, contentLength] = package.DataOf("content.xml");
    const qsizetype manifestHeader = intact.indexOf("META-INF/manifest.xml") - 30;
    ASSERT_GT(manifestHeader, 0);
    const struct {
        const char* what;
        QByteArray bytes;
        std::set<QByteArray> left; // what the repair keeps
        int undecryptable;
    } cases[] = {
        { "the manifest's entry lost", intact.left(manifestHeader),
            { "mimetype", "content.xml", "Thumbnails/thumbnail.png", "META-INF/manifest.xml" }, 4 },
        { "cut inside the manifest's data", intact.left(manifestHeader + 30 + 21 + 40),
            { "mimetype", "content.xml", "Thumbnails/thumbnail.png", "META-INF/manifest.xml" }, 4 },
        // The thumbnail lay behind the cut as well; a cut ciphertext is left out like a whole one.
        { "cut inside content.xml", intact.left(qsizetype(contentAt) + contentLength / 2),
            { "mimetype", "content.xml", "META-INF/manifest.xml" }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Repaired r(c.bytes);
        EXPECT_EQ(r.passwordAsked, 0); // nothing it could open
        const QStringList files = r.target.Files();
        std::set<QByteArray> left;
        for (const QString& file : files)
            left.insert(file.toUtf8());
        EXPECT_EQ(left, c.left);
        EXPECT_TRUE(r.package.protectedKeysLost);
        EXPECT_EQ(r.package.protectedPartsUndecryptable + r.package.protectedPartsLeftOut, c.undecryptable);
        EXPECT_EQ(r.package.protectedPartsKept, 0);
        EXPECT_TRUE(r.package.manifestRebuilt);
        EXPECT_TRUE(r.package.contentTemplate);
        EXPECT_EQ(r.package.documentType.type, DocumentType(DocumentKind::Text, false));
        // Every part the manifest lists is plain and is what it claims to be.
        for (const auto& [path, encrypted] : r.Listed()) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_FALSE(encrypted);
            EXPECT_TRUE(files.contains(path));
            if (path.endsWith(QLatin1String(".xml")))
                EXPECT_TRUE(document::CheckXml(r.Read(path)).parses);
            else
                EXPECT_TRUE(CiphertextJudge::HasPictureMagic(path, r.Read(path)));
        }
        EXPECT_EQ(r.Read(QStringLiteral("mimetype")), kTextType);
    }
}

// A package nobody protected is never judged by how its parts look: a plain styles.xml cut by the
// damage is made well-formed, and random bytes in a deflated part or a stored picture stay.
TEST(ProtectedKeysLost, PlainPartsOfAnUnprotectedPackageAreNeverLeftOut)
{
    QByteArray noise;
    QRandomGenerator rng(11);
    for (int i = 0; i < 4000; ++i)
        noise += char(rng.bounded(256));
    ZipFixture zip;
    zip.Stored("mimetype", kTextType);
    zip.Deflated("content.xml", Xml("document-content", 50));
    zip.Deflated("settings.xml", noise); // random, but deflated: no office suite stores ciphertext so
    zip.Stored("Pictures/noise.png", noise); // a picture of no format, and not in a protected package
    zip.Stored("styles.xml", Xml("document-styles", 400));
    QByteArray bytes = zip.Build(false);
    bytes.truncate(bytes.lastIndexOf("</text:p>")); // styles.xml cut, the manifest never written
    const Repaired r(bytes);
    EXPECT_FALSE(r.package.protectedKeysLost);
    EXPECT_EQ(r.package.protectedPartsUndecryptable, 0);
    EXPECT_TRUE(r.package.contentKept);
    EXPECT_EQ(r.package.partsClosed, 1);
    EXPECT_TRUE(document::CheckXml(r.Read(QStringLiteral("styles.xml"))).parses);
    EXPECT_EQ(r.Read(QStringLiteral("Pictures/noise.png")), noise);
    EXPECT_EQ(r.Read(QStringLiteral("settings.xml")), noise);
}

// What tells ciphertext from a plain part when no manifest says which is which.
TEST(ProtectedKeysLost, CiphertextIsToldFromPlainPartsByItsLook)
{
    QByteArray random;
    QRandomGenerator rng(5);
    for (int i = 0; i < 2048; ++i)
        random += char(rng.bounded(256));
    const QByteArray block = random.left(16); // an empty part, encrypted: one cipher block
    const struct {
        const char* path;
        QByteArray start;
        bool ciphertext;
    } cases[] = {
        { "content.xml", random, true },
        { "meta.xml", "<" + random.left(287), true }, // ciphertext begins with "<" once in 256 parts
        { "styles.xml", Xml("document-styles", 40), false },
        { "styles.xml", "\xEF\xBB\xBF" + Xml("document-styles", 40), false },
        { "styles.xml", Xml("document-styles", 40).mid(500), false }, // text cut anywhere is still text
        { "Configurations2/accelerator/current.xml", block, true },
        { "Configurations2/accelerator/current.xml", "<a/>", false },
        { "Configurations2/accelerator/current.xml", "", false },
        { "Pictures/photo.png", random, true },
        { "Pictures/photo.png", Png(), false },
        { "Pictures/photo.JPG", "\xFF\xD8\xFF\xE0" + random, false },
        { "Pictures/photo.gif", "GIF89a" + random, false },
        { "Pictures/drawing.svg", Xml("document-styles", 10), false },
        { "Thumbnails/thumbnail.png", random, true },
        { "layout-cache", random, true },
        { "layout-cache", QByteArray(2048, '\x07'), false },
        { "mimetype", random, false },
        { "META-INF/manifest.xml", random, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CiphertextJudge::IsCiphertext(QString::fromLatin1(c.path), c.start), c.ciphertext);
    }
}
