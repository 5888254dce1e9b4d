#include "ProtectedPackage.h"
#include "ZipFixture.h"
#include "deep/ContentSalvager.h"
#include "deep/DeepExtractor.h"
#include "deep/DeepScanner.h"
#include "document/DocumentRepair.h"
#include "document/ProtectedParts.h"
#include "document/SecretPartsTarget.h"
#include "input/MemoryReader.h"
#include "protection/ManifestEncryption.h"
#include "protection/PackageKey.h"
#include "protection/PartCipher.h"
#include "workfolder/MemoryTarget.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace recovery;
using namespace testsupport;

namespace {

const QString kPassword = QStringLiteral("Kestrel-Quarz-4711");
const QByteArray kTextType = "application/vnd.oasis.opendocument.text";

// Words that compress like prose: a seeded choice from many made-up ones.
QByteArray Prose(int words, quint32 seed)
{
    static const char* kSyllables[] = { "ka", "lo", "mer", "dis", "tan", "ve", "ro", "qui", "sel", "bar", "on", "tri",
        "ul", "pes", "ga", "nor", "fi", "zed", "hu", "cam" };
    QRandomGenerator rng(seed);
    QByteArray text;
    for (int i = 0; i < words; ++i) {
        const int syllables = 1 + int(rng.bounded(3));
        for (int s = 0; s < syllables; ++s)
            text += kSyllables[rng.bounded(int(std::size(kSyllables)))];
        text += (i % 11 == 10) ? ". " : " ";
    }
    return text;
}

QByteArray TextContent()
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
                      "<office:body><office:text>";
    body += "<text:p>First paragraph opens the letter.</text:p>";
    for (int p = 0; p < 40; ++p)
        body += "<text:p>" + Prose(40, quint32(p)) + "</text:p>";
    body += "<text:p>Last paragraph closes the letter.</text:p></office:text></office:body></office:document-content>";
    return body;
}

const QByteArray kStyles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles "
                           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" office:version=\"1.3\">"
                           "<office:styles/></office:document-styles>";

ProtectedPackage TextPackage()
{
    ProtectedPackage package(kPassword, kTextType);
    package.Part("content.xml", TextContent()).Part("styles.xml", kStyles);
    return package;
}

struct Repaired {
    MemoryTarget target;
    DeepReport report;
    PackageReport package;
    int passwordAsked = 0;

    Repaired(const QByteArray& bytes, std::optional<QString> password = std::nullopt, bool offerPassword = true)
    {
        const MemoryReader reader(bytes);
        DeepScanResult scan;
        EXPECT_TRUE(DeepScanFile(reader, {}, scan).IsComplete());
        ExtractionProgress quiet;
        PasswordSource source;
        if (offerPassword)
            source = [&](int refused) -> std::optional<QString> {
                if (refused > 0)
                    return std::nullopt;
                ++passwordAsked;
                return password;
            };
        EXPECT_EQ(
            RepairDocument(scan, reader, target, quiet, report, package, QStringLiteral("letter.odt"), source), 1);
    }
    QByteArray Read(const char* name) const { return target.ReadFile(QString::fromLatin1(name), 1 << 24); }
    protection::ManifestEncryption Encryption() const
    {
        return protection::ManifestEncryption::Parse(Read("META-INF/manifest.xml"));
    }
};

// The package with the last third of `part`'s data taken out, as a download cut inside it and
// joined to what follows would leave it.
QByteArray WithPartCut(const ProtectedPackage& package, const QByteArray& part)
{
    QByteArray bytes = package.Build();
    const auto [offset, length] = package.DataOf(part);
    const qsizetype keep = length * 2 / 3;
    bytes.remove(qsizetype(offset) + keep, length - keep);
    return bytes;
}

} // namespace

// Without the password every encrypted part that survived whole is kept byte for byte, and the
// manifest that holds their salts and vectors with them.
TEST(ProtectedRepair, WholeEncryptedPartsAreKeptAsTheyAre)
{
    const ProtectedPackage package = TextPackage();
    const QByteArray intact = package.Build();
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        { "intact", intact },
        { "central directory lost", package.Build(false) },
        { "junk before the package", QByteArray(700, 'J') + intact },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Repaired r(c.bytes, kPassword);
        EXPECT_EQ(r.passwordAsked, 0); // nothing it could help
        EXPECT_EQ(r.Read("content.xml"), package.Ciphertext("content.xml"));
        EXPECT_EQ(r.Read("styles.xml"), package.Ciphertext("styles.xml"));
        EXPECT_EQ(r.Read("META-INF/manifest.xml"), package.ManifestXml());
        EXPECT_EQ(r.Read("mimetype"), kTextType);
        EXPECT_EQ(r.package.protectedPartsKept, 2);
        EXPECT_EQ(r.package.protectedPartsLeftOut, 0);
        EXPECT_TRUE(r.package.contentKept);
        EXPECT_FALSE(r.package.contentSalvaged);
        EXPECT_EQ(r.package.password, PasswordOutcome::NotAsked);
    }
}

// Ciphertext cannot be cut back like XML: a cut encrypted content.xml leaves with its manifest
// entry, and the plain empty document that takes its place is listed without encryption data.
TEST(ProtectedRepair, ACutEncryptedPartIsNeverReadAsXml)
{
    const ProtectedPackage package = TextPackage();
    const Repaired r(WithPartCut(package, "content.xml"));
    EXPECT_EQ(r.package.protectedPartsLeftOut, 1);
    EXPECT_EQ(r.package.protectedPartsKept, 1);
    EXPECT_TRUE(r.package.contentTemplate);
    EXPECT_FALSE(r.package.contentSalvaged);
    EXPECT_TRUE(r.Read("content.xml").contains("office:text"));
    EXPECT_EQ(r.package.documentType.type, DocumentType(DocumentKind::Text, false));
    const protection::ManifestEncryption encryption = r.Encryption();
    EXPECT_EQ(encryption.Parts().keys(), QStringList({ QStringLiteral("styles.xml") }));
    EXPECT_TRUE(r.Read("META-INF/manifest.xml").contains("manifest:full-path=\"content.xml\""));
    EXPECT_EQ(r.Read("styles.xml"), package.Ciphertext("styles.xml"));
}

// With the password a cut content.xml is decrypted, its prefix made well-formed as in any package,
// and everything is encrypted again with the same password under fresh salts and vectors.
TEST(ProtectedRepair, WithThePasswordACutPartIsRepairedAndEncryptedAgain)
{
    const ProtectedPackage package = TextPackage();
    const Repaired r(WithPartCut(package, "content.xml"), kPassword);
    EXPECT_EQ(r.package.password, PasswordOutcome::Accepted);
    // Only the damaged part is decrypted: the whole one is exactly what was encrypted.
    EXPECT_EQ(r.package.protectedPartsDecrypted, 1);
    EXPECT_TRUE(r.package.contentSalvaged);

    const protection::ManifestEncryption before = protection::ManifestEncryption::Parse(package.ManifestXml());
    const protection::ManifestEncryption after = r.Encryption();
    ASSERT_EQ(after.Parts().keys(), QStringList({ QStringLiteral("content.xml"), QStringLiteral("styles.xml") }));
    EXPECT_EQ(r.Read("styles.xml"), package.Ciphertext("styles.xml"));
    EXPECT_EQ(after.Parts()[QStringLiteral("styles.xml")].salt, before.Parts()[QStringLiteral("styles.xml")].salt);
    EXPECT_EQ(after.Parts()[QStringLiteral("styles.xml")].iv, before.Parts()[QStringLiteral("styles.xml")].iv);
    for (const QString& name : after.Parts().keys()) {
        SCOPED_TRACE(name.toStdString());
        const protection::PartEncryption& part = after.Parts()[name];
        EXPECT_TRUE(part.IsSupported());
        EXPECT_EQ(part.iterationCount, before.Parts()[name].iterationCount);
        const QByteArray ciphertext = r.target.ReadFile(name, 1 << 24);
        const protection::PackageKey key(kPassword);
        EXPECT_EQ(protection::PartCipher::CheckPassword(part, key.DeriveKey(part), ciphertext),
            protection::PasswordCheck::Correct);
        const QByteArray plain = ProtectedPackage::Decrypt(part, kPassword, ciphertext);
        ASSERT_FALSE(plain.isEmpty());
        EXPECT_EQ(quint64(plain.size()), *part.size);
        EXPECT_TRUE(IsWellFormedXml(plain));
        if (name == QLatin1String("styles.xml")) {
            EXPECT_EQ(plain, kStyles);
        } else {
            // Encrypted again under its own salt, whose key was derived once, with a new vector.
            EXPECT_EQ(part.salt, before.Parts()[name].salt);
            EXPECT_NE(part.iv, before.Parts()[name].iv);
            EXPECT_TRUE(plain.contains("First paragraph opens the letter."));
            EXPECT_FALSE(plain.contains("Last paragraph"));
            EXPECT_GT(plain.size(), TextContent().size() / 3);
        }
    }
}

// A refused password changes nothing: the parts are repaired as without one.
TEST(ProtectedRepair, AWrongPasswordKeepsThePartsAsTheyAre)
{
    const ProtectedPackage package = TextPackage();
    const Repaired r(WithPartCut(package, "content.xml"), QStringLiteral("Heron-Basalt-0815"));
    EXPECT_EQ(r.passwordAsked, 1);
    EXPECT_EQ(r.package.password, PasswordOutcome::Wrong);
    EXPECT_EQ(r.package.protectedPartsDecrypted, 0);
    EXPECT_EQ(r.package.protectedPartsLeftOut, 1);
    EXPECT_EQ(r.Read("styles.xml"), package.Ciphertext("styles.xml"));

    // A package whose one part is cut short of a kilobyte has no checksum to tell: the password is
    // told by what the part decrypts to.
    ProtectedPackage small(kPassword, kTextType);
    small.Part("content.xml", QByteArray("<office:document-content/>").repeated(30));
    const Repaired right(WithPartCut(small, "content.xml"), kPassword);
    EXPECT_EQ(right.package.password, PasswordOutcome::Accepted);
    // A wrong key decrypts to noise, which seldom decodes far enough to be told from a cut part.
    const Repaired wrong(WithPartCut(small, "content.xml"), QStringLiteral("Heron-Basalt-0815"));
    EXPECT_NE(wrong.package.password, PasswordOutcome::Accepted);
    EXPECT_EQ(wrong.package.protectedPartsDecrypted, 0);
}

// A refused password is followed by the next one the source gives, told how many were refused; the
// right one then repairs the parts as if it had come first.
TEST(ProtectedRepair, ARefusedPasswordIsFollowedByTheNext)
{
    const ProtectedPackage package = TextPackage();
    const QByteArray bytes = WithPartCut(package, "content.xml");
    const MemoryReader reader(bytes);
    DeepScanResult scan;
    ASSERT_TRUE(DeepScanFile(reader, {}, scan).IsComplete());
    std::vector<int> refusedSeen;
    const std::vector<QString> given { QStringLiteral("Heron-Basalt-0815"), QStringLiteral("Wren-Slate-2"), kPassword };
    const PasswordSource source = [&](int refused) -> std::optional<QString> {
        refusedSeen.push_back(refused);
        return std::size_t(refused) < given.size() ? std::optional<QString>(given[std::size_t(refused)]) : std::nullopt;
    };
    MemoryTarget target;
    DeepReport report;
    PackageReport repaired;
    ExtractionProgress quiet;
    EXPECT_EQ(RepairDocument(scan, reader, target, quiet, report, repaired, QStringLiteral("letter.odt"), source), 1);
    EXPECT_EQ(refusedSeen, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(repaired.password, PasswordOutcome::Accepted);
    EXPECT_EQ(repaired.passwordsRefused, 2);
    EXPECT_GT(repaired.protectedPartsDecrypted, 0);

    // A source that always gives a wrong one is asked no more than the bound allows.
    int asked = 0;
    const PasswordSource stubborn = [&](int) -> std::optional<QString> {
        ++asked;
        return QStringLiteral("Heron-Basalt-0815");
    };
    MemoryTarget target2;
    DeepReport report2;
    PackageReport refusedAll;
    EXPECT_EQ(
        RepairDocument(scan, reader, target2, quiet, report2, refusedAll, QStringLiteral("letter.odt"), stubborn), 1);
    EXPECT_EQ(asked, recovery::kMaxPasswordsAsked);
    EXPECT_EQ(refusedAll.password, PasswordOutcome::Wrong);
    EXPECT_EQ(refusedAll.passwordsRefused, recovery::kMaxPasswordsAsked);
}

// Key-derivation values come from the damaged file: out of bounds, the part is not decrypted,
// no password is asked for, and the repair says why.
TEST(ProtectedRepair, AHostileIterationCountIsNeverRun)
{
    ProtectedPackage package = TextPackage();
    QByteArray manifest = package.ManifestXml();
    manifest.replace("manifest:iteration-count=\"1000\"", "manifest:iteration-count=\"2000000000\"");
    package.Manifest(manifest);
    const Repaired r(WithPartCut(package, "content.xml"), kPassword);
    EXPECT_EQ(r.passwordAsked, 0);
    EXPECT_FALSE(r.package.protectionUnsupported.isEmpty());
    EXPECT_EQ(r.package.password, PasswordOutcome::NotAsked);
    EXPECT_EQ(r.Read("styles.xml"), package.Ciphertext("styles.xml"));
}

// With the manifest lost nothing can decrypt the parts; the repair says so.
TEST(ProtectedRepair, ALostManifestIsSaidToLoseTheKeys)
{
    const ProtectedPackage package = TextPackage();
    QByteArray bytes = package.Build(false);
    const qsizetype manifest = bytes.indexOf("META-INF/manifest.xml");
    ASSERT_GT(manifest, 30);
    bytes.truncate(manifest - 30);
    const Repaired r(bytes, kPassword);
    EXPECT_TRUE(r.package.protectedKeysLost);
    EXPECT_EQ(r.passwordAsked, 0);
    EXPECT_TRUE(r.package.manifestRebuilt);
}

namespace {
// A work folder that keeps a copy of every byte ever written into it, committed or not.
class WitnessTarget : public MemoryTarget {
public:
    std::unique_ptr<EntryOutput> Create(const QString& relativePath, int* error) override
    {
        std::unique_ptr<EntryOutput> inner = MemoryTarget::Create(relativePath, error);
        if (!inner)
            return inner;
        return std::make_unique<Tee>(std::move(inner), seen);
    }
    QByteArray seen;

private:
    class Tee : public EntryOutput {
    public:
        Tee(std::unique_ptr<EntryOutput> inner, QByteArray& seen)
            : m_inner(std::move(inner))
            , m_seen(seen)
        {
        }
        bool Write(const char* data, std::size_t size) override
        {
            m_seen.append(data, qsizetype(size));
            return m_inner->Write(data, size);
        }
        bool Finish() override { return m_inner->Finish(); }
        bool Commit() override { return m_inner->Commit(); }
        void Discard() override { m_inner->Discard(); }
        int ErrorCode() const override { return m_inner->ErrorCode(); }

    private:
        std::unique_ptr<EntryOutput> m_inner;
        QByteArray& m_seen;
    };
};
}

// The decrypted parts are repaired in memory: the work folder never holds a readable byte of the
// protected document, not even for a moment, while the repaired part still decrypts to its text.
TEST(ProtectedRepair, NoPlainByteOfAProtectedDocumentIsEverWrittenToTheWorkFolder)
{
    for (const char* cut : { "content.xml", "styles.xml" }) {
        SCOPED_TRACE(cut);
        const QByteArray damaged = WithPartCut(TextPackage(), cut);
        const MemoryReader reader(damaged);
        DeepScanResult scan;
        ASSERT_TRUE(DeepScanFile(reader, {}, scan).IsComplete());
        WitnessTarget target;
        ExtractionProgress quiet;
        DeepReport report;
        PackageReport package;
        ASSERT_EQ(RepairDocument(scan, reader, target, quiet, report, package, QStringLiteral("letter.odt"),
                      [](int) -> std::optional<QString> { return kPassword; }),
            1);
        EXPECT_EQ(package.password, PasswordOutcome::Accepted);
        EXPECT_EQ(package.protectedPartsDecrypted, 1);
        for (const QByteArray& words : { QByteArray("First paragraph opens the letter."), Prose(40, 3).left(40),
                 QByteArray("<office:document-styles"), QByteArray("<office:document-content") })
            EXPECT_FALSE(target.seen.contains(words)) << words.constData();
        const protection::ManifestEncryption after
            = protection::ManifestEncryption::Parse(target.ReadFile(QStringLiteral("META-INF/manifest.xml"), 1 << 20));
        const QByteArray content = ProtectedPackage::Decrypt(after.Parts()[QStringLiteral("content.xml")], kPassword,
            target.ReadFile(QStringLiteral("content.xml"), 1 << 24));
        EXPECT_TRUE(content.contains("First paragraph opens the letter."));
    }
}

// The password work of one file is bounded: each key is derived once, a budget of derivations
// leaves the parts beyond it as they are and says so, and a stop request ends decryption between
// parts and inside a derivation.
TEST(ProtectedRepair, DecryptionKeepsToItsBudgetAndStopsWhenAsked)
{
    ProtectedPackage package(kPassword, kTextType);
    package.Part("styles.xml", kStyles); // whole: its checksum confirms the password
    for (int i = 0; i < 3; ++i)
        package.Part("Object " + QByteArray::number(i) + "/content.xml", TextContent());
    QByteArray damaged = package.Build();
    for (int i = 2; i >= 0; --i) {
        const auto [offset, length] = package.DataOf("Object " + QByteArray::number(i) + "/content.xml");
        damaged = Overwritten(damaged, qsizetype(offset) + length / 2, QByteArray(length - length / 2, '\0'));
    }
    constexpr quint64 kPerKey = 1000; // the package's iteration count
    const struct {
        const char* what;
        quint64 iterations;
        bool stop;
        PasswordOutcome outcome;
        int decrypted;
        int notDecrypted;
        DecryptionCut cut;
    } cases[] = {
        { "within budget", 100 * kPerKey, false, PasswordOutcome::Accepted, 3, 0, DecryptionCut::None },
        // The first damaged part's checksum confirms the password; its key then decrypts it too.
        { "budget for two keys", 2 * kPerKey, false, PasswordOutcome::Accepted, 2, 1, DecryptionCut::OverBudget },
        { "no budget to check the password", kPerKey / 2, false, PasswordOutcome::Unconfirmed, 0, 3,
            DecryptionCut::OverBudget },
        { "stopped", 100 * kPerKey, true, PasswordOutcome::Unconfirmed, 0, 3, DecryptionCut::Stopped },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MemoryReader reader(damaged);
        DeepScanResult scan;
        ASSERT_TRUE(DeepScanFile(reader, {}, scan).IsComplete());
        MemoryTarget disk;
        ExtractionProgress quiet;
        DeepReport report;
        RecoveredParts recovered;
        ASSERT_EQ(DeepExtractEntries(scan, reader, disk, quiet, report, recovered), 1);
        SecretPartsTarget target(disk, 1 << 24);
        ProtectedParts parts(disk.ReadFile(QStringLiteral("META-INF/manifest.xml"), 1 << 20));
        std::stop_source stop;
        if (c.stop)
            stop.request_stop();
        const DecryptionBudget budget { c.iterations, 1 << 20, stop.get_token(), {} };
        EXPECT_EQ(parts.Decrypt(kPassword, target, report, recovered.resumed, budget), c.outcome);
        EXPECT_EQ(parts.DecryptedCount(), c.decrypted);
        EXPECT_EQ(parts.NotDecryptedCount(), c.notDecrypted);
        EXPECT_EQ(parts.Cut(), c.cut);
        EXPECT_EQ(target.Kept().size(), c.decrypted);
    }
}

// Damage inside a part's first kilobyte makes its checksum fail with the right password too: the
// start of its stream, markup, confirms the password instead, at the cost of one derivation, not
// one for every damaged part of the package.
TEST(ProtectedRepair, APasswordIsConfirmedByTheFirstDamagedPartsStart)
{
    ProtectedPackage package(kPassword, kTextType);
    for (int i = 0; i < 12; ++i)
        package.Part("Object " + QByteArray::number(i) + "/content.xml", TextContent());
    QByteArray damaged = package.Build();
    for (int i = 11; i >= 0; --i) {
        const auto [offset, length] = package.DataOf("Object " + QByteArray::number(i) + "/content.xml");
        damaged = Overwritten(damaged, qsizetype(offset) + 400, QByteArray(length - 400, '\0'));
    }
    const MemoryReader reader(damaged);
    DeepScanResult scan;
    ASSERT_TRUE(DeepScanFile(reader, {}, scan).IsComplete());
    MemoryTarget disk;
    ExtractionProgress quiet;
    DeepReport report;
    RecoveredParts recovered;
    ASSERT_EQ(DeepExtractEntries(scan, reader, disk, quiet, report, recovered), 1);
    SecretPartsTarget target(disk, 1 << 24);
    ProtectedParts parts(disk.ReadFile(QStringLiteral("META-INF/manifest.xml"), 1 << 20));
    const DecryptionBudget budget { 3 * 1000, 1 << 20, {}, {} }; // three keys of 1,000 iterations
    EXPECT_EQ(parts.Decrypt(kPassword, target, report, recovered.resumed, budget), PasswordOutcome::Accepted);
    EXPECT_EQ(parts.DecryptedCount(), 3);
    EXPECT_EQ(parts.NotDecryptedCount(), 9);
    ProtectedParts others(disk.ReadFile(QStringLiteral("META-INF/manifest.xml"), 1 << 20));
    EXPECT_EQ(others.Decrypt(QStringLiteral("Heron-Basalt-0815"), target, report, recovered.resumed, budget),
        PasswordOutcome::Unconfirmed);
    EXPECT_EQ(others.DecryptedCount(), 0);
}
