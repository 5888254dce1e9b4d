/*
 * Checks how ManifestEncryption::Parse turns manifest XML into the encryption values of each part.
 * Some tests read sample manifests; others build one in memory, where Entry and Manifest join the
 * constant attribute strings into a valid document and a case then changes one piece of it, so a
 * changed verdict has one cause. The last tests cut or damage the XML and check that a part
 * reported as supported still carries the right values.
 */
#include "protection/ManifestEncryption.h"
#include "protection/PackageKey.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace protection;
using protection::testing::ReadData;

namespace {

TEST(ManifestEncryptionTest, ReadsWhatLibreOfficeWrites)
{
    const ManifestEncryption aes = ManifestEncryption::Parse(ReadData("aes/manifest.xml"));
    EXPECT_TRUE(aes.IsComplete());
    EXPECT_FALSE(aes.HasPublicKeys());
    // Only entries with encryption data; the root and folders have none.
    EXPECT_EQ(aes.Parts().keys(),
        QStringList({ QStringLiteral("content.xml"), QStringLiteral("meta.xml"), QStringLiteral("settings.xml") }));
    const PartEncryption* content = aes.Find(QStringLiteral("content.xml"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->IsSupported()) << content->why.toStdString();
    EXPECT_EQ(content->mediaType, QStringLiteral("text/xml"));
    // The size is an optional, so this comparison also fails when the parser left it empty.
    EXPECT_EQ(content->size, 194u);
    EXPECT_EQ(content->cipher, CipherAlgorithm::Aes256Cbc);
    EXPECT_EQ(content->startKey, StartKeyAlgorithm::Sha256);
    EXPECT_EQ(content->checksumAlgorithm, ChecksumAlgorithm::Sha256First1K);
    // The fields hold decoded bytes, not Base64 text: 32 is the length of a SHA-256 digest, and
    // the 16 of the vector is one AES block.
    EXPECT_EQ(content->checksum.size(), 32);
    EXPECT_EQ(content->iv.size(), 16);
    EXPECT_EQ(content->salt.size(), 16);
    EXPECT_EQ(content->keySize, 32);
    EXPECT_EQ(content->iterationCount, 100000);

    // The old format leaves out the start key element and the key size.
    const ManifestEncryption blowfish = ManifestEncryption::Parse(ReadData("blowfish/manifest.xml"));
    const PartEncryption* old = blowfish.Find(QStringLiteral("content.xml"));
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->IsSupported()) << old->why.toStdString();
    EXPECT_EQ(old->cipher, CipherAlgorithm::BlowfishCfb);
    // With the element and the key size left out of the XML, Sha1 here and the 16 below are what
    // the parser fills in by itself.
    EXPECT_EQ(old->startKey, StartKeyAlgorithm::Sha1);
    EXPECT_EQ(old->checksumAlgorithm, ChecksumAlgorithm::Sha1First1K);
    // A SHA-1 digest has 20 bytes, and Blowfish works on blocks of 8.
    EXPECT_EQ(old->checksum.size(), 20);
    EXPECT_EQ(old->iv.size(), 8);
    EXPECT_EQ(old->keySize, 16);
    EXPECT_EQ(old->iterationCount, 100000);
}

// Builds one entry with the fixed path content.xml and size 10. The checksum, algorithm and
// derivation arguments are attribute text that lands inside a tag, while startKey is a whole
// element of its own.
QByteArray Entry(const QByteArray& checksumType, const QByteArray& algorithm, const QByteArray& startKey,
    const QByteArray& derivation)
{
    return "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\" "
           "manifest:size=\"10\"><manifest:encryption-data "
        + checksumType + "><manifest:algorithm " + algorithm + "/>" + startKey + "<manifest:key-derivation "
        + derivation + "/></manifest:encryption-data></manifest:file-entry>";
}

// Wraps entries in a root that declares both prefixes. The Argon2id case and the recipient key use
// loext, and a namespace-aware reader would report an undeclared prefix as an XML error instead of
// reaching the value under test.
QByteArray Manifest(const QByteArray& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
           "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
           "xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\">"
        + entries + "</manifest:manifest>";
}

// These four strings make up the valid entry that the cases start from, so their lengths have to
// suit the methods they name. The 44 Base64 characters here stand for 32 bytes, the 24 of the
// vector below for 16.
const QByteArray kChecksum = "manifest:checksum-type=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k\" "
                             "manifest:checksum=\"1hgstSbgR+A06f9nyF+8ILuU3jflOw74A/UlF/v5FN8=\"";
const QByteArray kAlgorithm = "manifest:algorithm-name=\"http://www.w3.org/2001/04/xmlenc#aes256-cbc\" "
                              "manifest:initialisation-vector=\"oOqVkJYjwQ4dA/TRBieqKg==\"";
const QByteArray kStartKey = "<manifest:start-key-generation "
                             "manifest:start-key-generation-name=\"http://www.w3.org/2000/09/xmldsig#sha256\" "
                             "manifest:key-size=\"32\"/>";
const QByteArray kDerivation = "manifest:key-derivation-name=\"PBKDF2\" manifest:key-size=\"32\" "
                               "manifest:iteration-count=\"100000\" manifest:salt=\"JXDu91T1S/1VMFgfS349zg==\"";

// One textual edit to the valid entry and the verdict it has to bring. The name becomes part of
// the test's name, so it must be unique and made of letters and digits.
struct HostileCase {
    const char* name;
    const char* from; // replaced in the valid entry
    const char* to;
    PartSupport expected;
};

// Holds no state of its own: each case builds its manifest from the constants, so no edit reaches
// another case.
class HostileValueTest : public ::testing::TestWithParam<HostileCase> { };

TEST_P(HostileValueTest, OnlyThatPartIsRefused)
{
    const HostileCase& c = GetParam();
    QByteArray entry = Entry(kChecksum, kAlgorithm, kStartKey, kDerivation);
    // Guards the table against changes to the constants. If the text to replace no longer
    // occurred, the replacement would do nothing and the case would test the valid entry.
    ASSERT_TRUE(entry.contains(c.from)) << c.from;
    // This changes every occurrence. The attribute manifest:key-size="32" stands in both the start
    // key and the derivation, so the cases that change it include the text that follows, which
    // picks out one of the two.
    entry.replace(c.from, c.to);
    // A valid part beside the hostile one keeps its values.
    QByteArray other = Entry(kChecksum, kAlgorithm, kStartKey, kDerivation);
    // Gives the second entry a path of its own, so that Find can tell the two apart.
    other.replace("content.xml", "styles.xml");
    const ManifestEncryption manifest = ManifestEncryption::Parse(Manifest(entry + other));

    const PartEncryption* part = manifest.Find(QStringLiteral("content.xml"));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->support, c.expected) << part->why.toStdString();
    // Checks both directions at once: a refused part has to give a reason, and a supported one
    // must not have any.
    EXPECT_EQ(part->why.isEmpty(), c.expected == PartSupport::Supported);
    ASSERT_NE(manifest.Find(QStringLiteral("styles.xml")), nullptr);
    EXPECT_TRUE(manifest.Find(QStringLiteral("styles.xml"))->IsSupported());

    // A refused part yields no key at all, so no derivation can start on its values.
    if (c.expected != PartSupport::Supported) {
        EXPECT_TRUE(PackageKey(QStringLiteral("pw")).DeriveKey(*part).IsEmpty());
    }
}

// Several cases come in pairs around a limit: 10000000 iterations pass and 10000001 do not. The
// twenty nines exceed a 64-bit integer, so a conversion that wrapped round could slip into the
// range. IvShort drops one group of four characters, which leaves 20, or 15 bytes, one less than
// an AES block. A method that is named but not implemented gives UnsupportedMethod; a missing name
// or a value that does not fit gives BadValues.
const HostileCase kHostileCases[] = {
    { "Valid", "", "", PartSupport::Supported },
    { "IterationsAtTheBound", "\"100000\"", "\"10000000\"", PartSupport::Supported },
    { "IterationsPastTheBound", "\"100000\"", "\"10000001\"", PartSupport::BadValues },
    { "IterationsPastInt", "\"100000\"", "\"99999999999999999999\"", PartSupport::BadValues },
    { "IterationsZero", "\"100000\"", "\"0\"", PartSupport::BadValues },
    { "IterationsNegative", "\"100000\"", "\"-100000\"", PartSupport::BadValues },
    { "IterationsNotANumber", "\"100000\"", "\"lots\"", PartSupport::BadValues },
    { "IterationsMissing", "manifest:iteration-count=\"100000\"", "", PartSupport::BadValues },
    // 64 and 65 bytes of salt.
    { "SaltAtTheBound", "JXDu91T1S/1VMFgfS349zg==",
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==",
        PartSupport::Supported },
    { "SaltPastTheBound", "JXDu91T1S/1VMFgfS349zg==",
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
        PartSupport::BadValues },
    { "SaltNotBase64", "JXDu91T1S/1VMFgfS349zg==", "JXDu91T1S/1VM!gfS349zg==", PartSupport::BadValues },
    { "SaltEmpty", "JXDu91T1S/1VMFgfS349zg==", "", PartSupport::BadValues },
    { "IvShort", "oOqVkJYjwQ4dA/TRBieqKg==", "oOqVkJYjwQ4dA/TRBieq", PartSupport::BadValues },
    { "IvNotBase64", "oOqVkJYjwQ4dA/TRBieqKg==", "oOqVkJYjwQ4dA/TRBie#Kg==", PartSupport::BadValues },
    { "ChecksumNotBase64", "1hgstSbgR+A06f9n", "1hgstSbgR+A06f*n", PartSupport::BadValues },
    { "ChecksumWrongSize", "1hgstSbgR+A06f9nyF+8ILuU3jflOw74A/UlF/v5FN8=", "1hgstSbgR+A06f9nyF+8ILuU3jfl",
        PartSupport::BadValues },
    { "KeySizeTooLarge", "manifest:key-size=\"32\" manifest:iteration", "manifest:key-size=\"33\" manifest:iteration",
        PartSupport::BadValues },
    { "KeySizeShortForAes256", "manifest:key-size=\"32\" manifest:iteration",
        "manifest:key-size=\"16\" manifest:iteration", PartSupport::BadValues },
    { "StartKeySizeNotItsDigest", "manifest:key-size=\"32\"/>", "manifest:key-size=\"20\"/>", PartSupport::BadValues },
    { "CipherNotNamed", "manifest:algorithm-name=\"http://www.w3.org/2001/04/xmlenc#aes256-cbc\"", "",
        PartSupport::BadValues },
    { "UnknownCipher", "xmlenc#aes256-cbc", "xmlenc#tripledes-cbc", PartSupport::UnsupportedMethod },
    { "AesGcm", "http://www.w3.org/2001/04/xmlenc#aes256-cbc", "http://www.w3.org/2009/xmlenc11#aes256-gcm",
        PartSupport::UnsupportedMethod },
    { "Argon2id",
        "manifest:key-derivation-name=\"PBKDF2\" manifest:key-size=\"32\" manifest:iteration-count=\"100000\"",
        "manifest:key-derivation-name=\"urn:org:documentfoundation:names:experimental:office:manifest:argon2id\" "
        "manifest:key-size=\"32\" loext:argon2-iterations=\"3\" loext:argon2-memory=\"65536\" "
        "loext:argon2-lanes=\"4\"",
        PartSupport::UnsupportedMethod },
    { "PublicKey", "manifest:key-derivation-name=\"PBKDF2\"", "manifest:key-derivation-name=\"PGP\"",
        PartSupport::UnsupportedMethod },
    { "StartKeyNotNamed", "manifest:start-key-generation-name=\"http://www.w3.org/2000/09/xmldsig#sha256\"", "",
        PartSupport::BadValues },
    { "UnknownStartKey", "xmldsig#sha256", "xmlenc#sha512", PartSupport::UnsupportedMethod },
    { "UnknownChecksum", "#sha256-1k", "#sha512-1k", PartSupport::UnsupportedMethod },
};

// Names each test after its case, so a failure reads
// Bounds/HostileValueTest.OnlyThatPartIsRefused/IvShort instead of ending in an index.
INSTANTIATE_TEST_SUITE_P(Bounds, HostileValueTest, ::testing::ValuesIn(kHostileCases),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Compares field by field with EXPECT, so that one run shows each of these values that differs.
void ExpectSameValues(const PartEncryption& got, const PartEncryption& want)
{
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.cipher, want.cipher);
    EXPECT_EQ(got.iv, want.iv);
    EXPECT_EQ(got.salt, want.salt);
    EXPECT_EQ(got.checksum, want.checksum);
    EXPECT_EQ(got.iterationCount, want.iterationCount);
    EXPECT_EQ(got.keySize, want.keySize);
}

// Parses each proper prefix of the sample. A part found in a prefix has two permitted outcomes:
// marked as unsupported, or equal to the same part of the whole manifest.
TEST(ManifestEncryptionTest, CutManifestKeepsWhatParsedAndNeverAWrongValue)
{
    const QByteArray xml = ReadData("aes/manifest.xml");
    const ManifestEncryption whole = ManifestEncryption::Parse(xml);
    // The end tag is 27 characters long, so this is the first length that includes its closing
    // bracket. The search finds the first such tag, which belongs to meta.xml.
    const qsizetype metaEnd = xml.indexOf("</manifest:encryption-data>") + 27;
    bool sawCutEntry = false;
    for (qsizetype length = 0; length < xml.size(); ++length) {
        const ManifestEncryption cut = ManifestEncryption::Parse(xml.left(length));
        // Holds even when just the last byte is gone. The sample must therefore end right at the
        // root's closing bracket: with a newline after it, the longest cut would still be a
        // complete document.
        EXPECT_FALSE(cut.IsComplete()) << length;
        for (const PartEncryption& part : cut.Parts()) {
            const PartEncryption* full = whole.Find(part.fullPath);
            // A path that the whole manifest does not have would mean that a cut name was taken
            // for a real one.
            ASSERT_NE(full, nullptr) << length;
            if (part.IsSupported())
                ExpectSameValues(part, *full);
            else
                sawCutEntry = true;
        }
        // The first part's encryption data is all there once its end tag is.
        const PartEncryption* meta = cut.Find(QStringLiteral("meta.xml"));
        if (length >= metaEnd) {
            ASSERT_NE(meta, nullptr) << length;
            EXPECT_TRUE(meta->IsSupported()) << length;
        }
    }
    // Without this the test would also pass if the parser dropped half-read entries, and the
    // unsupported branch above would never have been tried.
    EXPECT_TRUE(sawCutEntry);
}

TEST(ManifestEncryptionTest, DamagedXmlKeepsTheEntriesBeforeTheDamage)
{
    QByteArray xml = ReadData("aes/manifest.xml");
    // Garbage in the settings entry: content and meta come before it.
    const qsizetype at = xml.indexOf("manifest:full-path=\"settings.xml\"");
    // A missing text gives -1, which is no position to replace at.
    ASSERT_GT(at, 0);
    // Overwrites the ten bytes "manifest:f" inside the start tag. A bare "<" is not allowed there,
    // so the reader fails before the tag is complete, and settings.xml is absent from the result
    // instead of listed as unsupported.
    xml.replace(at, 10, "<<\x01\x02&&&&&");
    const ManifestEncryption manifest = ManifestEncryption::Parse(xml);
    EXPECT_FALSE(manifest.IsComplete());
    EXPECT_FALSE(manifest.ParseError().isEmpty());
    ASSERT_NE(manifest.Find(QStringLiteral("meta.xml")), nullptr);
    EXPECT_TRUE(manifest.Find(QStringLiteral("meta.xml"))->IsSupported());
    EXPECT_EQ(manifest.Find(QStringLiteral("settings.xml")), nullptr);
}

// The entry is the valid one that is supported on its own. The key information ahead of it is the
// single difference, and it alone turns the verdict to UnsupportedMethod, although the entry still
// names PBKDF2. The last check parses the same entry without it as a control.
TEST(ManifestEncryptionTest, NoticesRecipientKeys)
{
    const QByteArray keyInfo = "<manifest:keyinfo><loext:KeyInfo><loext:PgpKeyID>AB</loext:PgpKeyID></loext:KeyInfo>"
                               "</manifest:keyinfo>";
    const ManifestEncryption manifest
        = ManifestEncryption::Parse(Manifest(keyInfo + Entry(kChecksum, kAlgorithm, kStartKey, kDerivation)));
    EXPECT_TRUE(manifest.HasPublicKeys());
    ASSERT_NE(manifest.Find(QStringLiteral("content.xml")), nullptr);
    EXPECT_EQ(manifest.Find(QStringLiteral("content.xml"))->support, PartSupport::UnsupportedMethod);
    EXPECT_FALSE(
        ManifestEncryption::Parse(Manifest(Entry(kChecksum, kAlgorithm, kStartKey, kDerivation))).HasPublicKeys());
}

} // namespace
