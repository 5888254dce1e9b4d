/*
 * Checks PartCipher against stored documents and against its own output. The manifest's values and
 * a password go through PackageKey::DeriveKey, and the key goes to Decrypt with the ciphertext.
 * What comes out is still deflated, so several tests inflate it to prove the bytes right. The
 * call, the padding and the password have separate verdicts, because AES in CBC mode and Blowfish
 * as a stream can prove different things about the same data.
 */
#include "protection/PartCipher.h"
#include "protection/ManifestEncryption.h"
#include "protection/PackageKey.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace protection;
using protection::testing::Deflate;
using protection::testing::Inflate;
using protection::testing::ReadData;

namespace {

const QString kPassword = QStringLiteral("secret");

// One encrypted sample: the folder holds manifest.xml and the part's ciphertext with .enc added to
// its name. The padding is the verdict a whole decryption has to give, and it also tells the tests
// which cipher is in use.
struct Fixture {
    const char* folder;
    const char* part;
    Padding padding;
};

// Gives a path such as aes/content.xml, used both to find the ciphertext and to name the test.
std::string Name(const Fixture& f)
{
    return std::string(f.folder) + "/" + f.part;
}

// The two parts of each document: content.xml is shorter than the checksummed kilobyte once
// compressed, settings.xml longer.
const Fixture kFixtures[] = {
    { "aes", "content.xml", Padding::Verified },
    { "aes", "settings.xml", Padding::Verified },
    { "blowfish", "content.xml", Padding::NotUsed },
    { "blowfish", "settings.xml", Padding::NotUsed },
};

class LibreOfficePartTest : public ::testing::TestWithParam<Fixture> {
protected:
    void SetUp() override
    {
        const Fixture& f = GetParam();
        manifest = ManifestEncryption::Parse(ReadData((std::string(f.folder) + "/manifest.xml").c_str()));
        const PartEncryption* found = manifest.Find(QString::fromLatin1(f.part));
        ASSERT_NE(found, nullptr);
        part = *found;
        ASSERT_TRUE(part.IsSupported()) << part.why.toStdString();
        ASSERT_TRUE(part.size.has_value());
        ciphertext = ReadData((Name(f) + ".enc").c_str());
    }

    ManifestEncryption manifest;
    PartEncryption part;
    QByteArray ciphertext;
};

TEST_P(LibreOfficePartTest, DecryptsWithThePassword)
{
    const DecryptedPart decrypted = PartCipher::Decrypt(part, PackageKey(kPassword).DeriveKey(part), ciphertext);
    ASSERT_TRUE(decrypted.ok) << decrypted.error.toStdString();
    EXPECT_EQ(decrypted.padding, GetParam().padding);
    EXPECT_EQ(decrypted.password, PasswordCheck::Correct);
    // The stream inflates to exactly the manifest's size only when every byte came out right.
    const auto inflated = Inflate(decrypted.compressed, *part.size);
    ASSERT_TRUE(inflated.status.IsOk()) << inflated.status.Text().toStdString();
    EXPECT_EQ(static_cast<quint64>(inflated.bytes.size()), *part.size);
    EXPECT_TRUE(inflated.bytes.startsWith("<?xml"));
    // For this sample the plain text is stored as well, so it can be compared byte for byte; the
    // others are judged by their size and their first characters.
    if (Name(GetParam()) == "aes/content.xml") {
        EXPECT_EQ(inflated.bytes, ReadData("aes/content.xml"));
    }
}

TEST_P(LibreOfficePartTest, ChecksumTellsTheWrongPassword)
{
    const PackageKey right(kPassword);
    // Differs from the right password in the case of one letter, which already gives a wholly
    // different key. CheckPassword and Decrypt have to reach the same verdict on it.
    const PackageKey wrong(QStringLiteral("Secret"));
    EXPECT_EQ(PartCipher::CheckPassword(part, right.DeriveKey(part), ciphertext), PasswordCheck::Correct);
    EXPECT_EQ(PartCipher::CheckPassword(part, wrong.DeriveKey(part), ciphertext), PasswordCheck::Wrong);
    EXPECT_EQ(PartCipher::Decrypt(part, wrong.DeriveKey(part), ciphertext).password, PasswordCheck::Wrong);
}

TEST_P(LibreOfficePartTest, CutCiphertextGivesThePrefix)
{
    const SecretBytes key = PackageKey(kPassword).DeriveKey(part);
    const DecryptedPart whole = PartCipher::Decrypt(part, key, ciphertext);
    const auto plain = Inflate(whole.compressed, *part.size);
    ASSERT_TRUE(plain.status.IsOk());
    const bool aes = GetParam().padding == Padding::Verified;

    // The lengths sit around the limits: 7 is less than a block of either cipher, 1023 and 1024
    // lie on both sides of the checksummed kilobyte, and 1031 is past it but not a whole number of
    // AES blocks.
    for (const qsizetype length : { qsizetype(0), qsizetype(7), qsizetype(100), qsizetype(1023), qsizetype(1024),
             qsizetype(1031), ciphertext.size() - 1 }) {
        // The compressed content.xml is shorter than a kilobyte, so the larger lengths are no cut
        // of it.
        if (length >= ciphertext.size())
            continue;
        SCOPED_TRACE(length);
        const DecryptedPart cut = PartCipher::Decrypt(part, key, ciphertext.left(length), CipherInput::Cut);
        ASSERT_TRUE(cut.ok);
        // The padding stands at the very end of the data, so a cut has none to look at. For AES
        // the sizes below come out as 0 for length 7, 96 for 100 and 1024 for 1031.
        EXPECT_EQ(cut.padding, aes ? Padding::NotChecked : Padding::NotUsed);
        // Whole blocks only for CBC; every byte for the stream mode.
        EXPECT_EQ(cut.compressed.size(), aes ? length / 16 * 16 : length);
        EXPECT_EQ(cut.compressed, whole.compressed.left(cut.compressed.size()));
        // The checksum covers the first 1024 bytes, or all of a shorter part. With less than that
        // in a cut, nobody can say what the missing bytes were, so even the right key stays
        // undecidable.
        EXPECT_EQ(cut.password, length >= 1024 ? PasswordCheck::Correct : PasswordCheck::Undecidable);
        EXPECT_EQ(PartCipher::CheckPassword(part, key, ciphertext.left(length), CipherInput::Cut), cut.password);

        // What inflates from the prefix is the start of the part.
        const auto prefix = Inflate(cut.compressed, *part.size);
        // The status is left out of it, because a stream cut short may well end in an error. What
        // counts is that the bytes delivered until then are right.
        EXPECT_EQ(prefix.bytes, plain.bytes.left(prefix.bytes.size()));
        // A shorter prefix may end before the first byte of output, and the one of length 0 surely
        // does, so output is demanded from a kilobyte on.
        if (length >= 1024) {
            EXPECT_GT(prefix.bytes.size(), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LibreOfficePartTest, ::testing::ValuesIn(kFixtures), [](const ::testing::TestParamInfo<Fixture>& info) {
        // Test names may hold letters, digits and underscores, so aes/content.xml becomes
        // aes_content_xml. The cast matters because isalnum is undefined for negative values.
        std::string name = Name(info.param);
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

TEST(PartCipherTest, NonAsciiPasswordIsTakenAsUtf8)
{
    const ManifestEncryption manifest = ManifestEncryption::Parse(ReadData("unicode/manifest.xml"));
    const PartEncryption part = *manifest.Find(QStringLiteral("content.xml"));
    const QByteArray ciphertext = ReadData("unicode/content.xml.enc");
    const DecryptedPart decrypted
        = PartCipher::Decrypt(part, PackageKey(QStringLiteral("pässwörd ✓")).DeriveKey(part), ciphertext);
    // Any other encoding of the password gives another start key and fails the checksum.
    EXPECT_EQ(decrypted.password, PasswordCheck::Correct);
    EXPECT_TRUE(Inflate(decrypted.compressed, *part.size).bytes.startsWith("<?xml"));
}

TEST(PartCipherTest, WholeAesDataOfBadLengthFailsItsPadding)
{
    const ManifestEncryption manifest = ManifestEncryption::Parse(ReadData("aes/manifest.xml"));
    const PartEncryption part = *manifest.Find(QStringLiteral("content.xml"));
    const QByteArray ciphertext = ReadData("aes/content.xml.enc");
    const SecretBytes key = PackageKey(kPassword).DeriveKey(part);
    // Padded CBC data is at least one block long and a multiple of 16, so neither a missing last
    // byte nor empty data can be whole. No CipherInput::Cut is passed here, so both count as
    // damage; the same bytes passed as a cut would give NotChecked.
    for (const QByteArray& damaged : { ciphertext.left(ciphertext.size() - 1), QByteArray() }) {
        const DecryptedPart decrypted = PartCipher::Decrypt(part, key, damaged);
        // The call still succeeds: bad data shows in the padding and password verdicts, not in ok.
        EXPECT_TRUE(decrypted.ok);
        EXPECT_EQ(decrypted.padding, Padding::Invalid);
        EXPECT_EQ(decrypted.password, PasswordCheck::Wrong);
    }
}

TEST(PartCipherTest, RefusesUnsupportedParts)
{
    PartEncryption part;
    part.support = PartSupport::UnsupportedMethod;
    part.why = QStringLiteral("AES-GCM encryption is not supported");
    // Key and data have lengths that an AES part could have, so the refusal has to come from the
    // part's support value.
    const DecryptedPart decrypted = PartCipher::Decrypt(part, SecretBytes(32), QByteArray(64, 'x'));
    EXPECT_FALSE(decrypted.ok);
    EXPECT_EQ(decrypted.error, part.why);
    EXPECT_FALSE(PartCipher::Encrypt(part, PackageKey(kPassword), QByteArray(10, 'x'), 10).ok);
}

// The parameter is a sample folder, of which only the manifest is read: its content.xml entry
// serves as the model for encrypting fresh data.
class RoundTripTest : public ::testing::TestWithParam<const char*> { };

TEST_P(RoundTripTest, EncryptThenDecryptGivesTheBytesBack)
{
    const ManifestEncryption manifest
        = ManifestEncryption::Parse(ReadData((std::string(GetParam()) + "/manifest.xml").c_str()));
    PartEncryption model = *manifest.Find(QStringLiteral("content.xml"));
    model.iterationCount = 1000; // keeps the many derivations quick
    const PackageKey key(QStringLiteral("pässwörd ✓"));
    const bool aes = model.cipher == CipherAlgorithm::Aes256Cbc;

    // Sizes around the block and the checksummed kilobyte; 16 needs a whole block of padding.
    for (const int size : { 0, 1, 15, 16, 17, 1023, 1024, 1025, 5000 }) {
        SCOPED_TRACE(size);
        QByteArray compressed(size, Qt::Uninitialized);
        // Since 131 is odd, the pattern runs through all 256 byte values before it repeats (7,
        // 138, 13 and so on), so swapped or repeated blocks would show.
        for (int i = 0; i < size; ++i)
            compressed[i] = static_cast<char>((i * 131 + 7) & 0xff);
        // The last argument is the size of the inflated part. It matches none of the sizes in the
        // loop, which shows that it is passed on to the new values and not measured from the data.
        const EncryptedPart encrypted = PartCipher::Encrypt(model, key, compressed, 12345);
        ASSERT_TRUE(encrypted.ok) << encrypted.error.toStdString();
        // CBC padding adds 1 to 16 bytes: 0 and 15 grow to 16, 16 grows to 32. The stream mode
        // keeps the size.
        EXPECT_EQ(encrypted.ciphertext.size(), aes ? (size / 16 + 1) * 16 : size);
        const PartEncryption& fresh = encrypted.encryption;
        EXPECT_EQ(fresh.size, 12345u);
        EXPECT_EQ(fresh.iterationCount, model.iterationCount);
        EXPECT_EQ(fresh.cipher, model.cipher);
        EXPECT_EQ(fresh.salt.size(), model.salt.size());
        EXPECT_EQ(fresh.iv.size(), model.iv.size());
        // The salt stays, so that the key derived to decrypt the part serves again; the vector is new.
        EXPECT_EQ(fresh.salt, model.salt);
        EXPECT_NE(fresh.iv, model.iv);
        EXPECT_NE(fresh.checksum, model.checksum);

        // Decryption has to use the returned values and not the model, whose vector and checksum
        // belong to other data.
        const DecryptedPart decrypted = PartCipher::Decrypt(fresh, key.DeriveKey(fresh), encrypted.ciphertext);
        ASSERT_TRUE(decrypted.ok);
        EXPECT_EQ(decrypted.compressed, compressed);
        EXPECT_EQ(decrypted.padding, aes ? Padding::Verified : Padding::NotUsed);
        // Empty data has nothing to tell a key by.
        const PasswordCheck other = PartCipher::CheckPassword(
            fresh, PackageKey(QStringLiteral("pässwörd")).DeriveKey(fresh), encrypted.ciphertext);
        if (size == 0) {
            EXPECT_EQ(decrypted.password, PasswordCheck::Undecidable);
            EXPECT_NE(other, PasswordCheck::Correct);
        } else {
            EXPECT_EQ(decrypted.password, PasswordCheck::Correct);
            // Parts under a block are told from another key's only up to chance: one AES block
            // under another key ends in 16 one time in 256 (the padding is random but for its last
            // byte) and then reads as the empty part, which no key can be told by; one byte of
            // Blowfish's stream matches another key's checksum one time in 256.
            if (size >= 16) {
                EXPECT_EQ(other, PasswordCheck::Wrong);
            } else if (aes) {
                EXPECT_NE(other, PasswordCheck::Correct);
            }
        }
    }
}

TEST_P(RoundTripTest, ADeflatedPartInflatesAfterTheTrip)
{
    const ManifestEncryption manifest
        = ManifestEncryption::Parse(ReadData((std::string(GetParam()) + "/manifest.xml").c_str()));
    const PartEncryption model = *manifest.Find(QStringLiteral("content.xml"));
    const PackageKey key(kPassword);
    QByteArray plain;
    for (int i = 0; i < 400; ++i)
        plain += "<text:p>paragraph " + QByteArray::number(i * i) + "</text:p>\n";
    // Both calls and the later DeriveKey use the same salt and iteration count, so they all ask
    // for one key.
    const EncryptedPart first = PartCipher::Encrypt(model, key, Deflate(plain), static_cast<quint64>(plain.size()));
    const EncryptedPart second = PartCipher::Encrypt(model, key, Deflate(plain), static_cast<quint64>(plain.size()));
    ASSERT_TRUE(first.ok && second.ok);
    // A fresh vector every time, so the same part never encrypts the same way twice.
    EXPECT_NE(first.ciphertext, second.ciphertext);
    EXPECT_NE(first.encryption.iv, second.encryption.iv);

    const DecryptedPart decrypted
        = PartCipher::Decrypt(first.encryption, key.DeriveKey(first.encryption), first.ciphertext);
    ASSERT_TRUE(decrypted.ok);
    const auto inflated = Inflate(decrypted.compressed, static_cast<quint64>(plain.size()));
    ASSERT_TRUE(inflated.status.IsOk());
    EXPECT_EQ(inflated.bytes, plain);
}

// No name generator is given, so these tests end in an index: 0 for aes and 1 for blowfish.
INSTANTIATE_TEST_SUITE_P(Algorithms, RoundTripTest, ::testing::Values("aes", "blowfish"));

} // namespace
