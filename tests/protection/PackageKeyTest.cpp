#include "protection/PackageKey.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <openssl/evp.h>

#include <thread>

using namespace protection;

namespace {
// The library's own PBKDF2 with HMAC-SHA1 over the password's digest, as the office suites derive
// a part's key.
QByteArray Reference(const QString& password, StartKeyAlgorithm start, const QByteArray& salt, int iterations, int size)
{
    const QByteArray digest = QCryptographicHash::hash(
        password.toUtf8(), start == StartKeyAlgorithm::Sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
    QByteArray key(size, '\0');
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(digest.constData(), int(digest.size()),
                  reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations, EVP_sha1(),
                  size, reinterpret_cast<unsigned char*>(key.data())),
        1);
    return key;
}

QByteArray Bytes(const SecretBytes& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.Data()), qsizetype(key.Size()));
}
}

TEST(PackageKey, DerivesWhatTheLibraryDerives)
{
    const struct {
        StartKeyAlgorithm start;
        QByteArray salt;
        int iterations;
        int size;
    } cases[] = {
        { StartKeyAlgorithm::Sha1, "0123456789abcdef", 1, 16 },
        { StartKeyAlgorithm::Sha256, "0123456789abcdef", 1024, 32 }, // two blocks of the digest
        { StartKeyAlgorithm::Sha256, QByteArray(64, 's'), 100000, 32 },
        { StartKeyAlgorithm::Sha1, "", 4097, 20 }, // one past a look at the stop request
        { StartKeyAlgorithm::Sha1, "salt", 3, 64 }, // four blocks, the last one in part
    };
    const QString password = QStringLiteral("Kestrel-Quarz-4711 \u00E9");
    const PackageKey key(password);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iterations);
        EXPECT_EQ(Bytes(key.DeriveKey(c.start, c.salt, c.iterations, c.size)),
            Reference(password, c.start, c.salt, c.iterations, c.size));
    }
}

// A part encrypted again under its own salt asks for a key already derived: it costs nothing.
TEST(PackageKey, DerivesEachKeyOnce)
{
    PartEncryption part;
    part.startKey = StartKeyAlgorithm::Sha256;
    part.salt = "0123456789abcdef";
    part.iterationCount = 1000;
    part.keySize = 32;
    const PackageKey key(QStringLiteral("pw"));
    EXPECT_FALSE(key.Knows(part));
    const QByteArray first = Bytes(key.DeriveKey(part.startKey, part.salt, part.iterationCount, part.keySize));
    EXPECT_TRUE(key.Knows(part));
    EXPECT_EQ(Bytes(key.DeriveKey(part.startKey, part.salt, part.iterationCount, part.keySize)), first);
    part.salt = "another salt....";
    EXPECT_FALSE(key.Knows(part));
}

// A stop request ends even the longest derivation the manifest may ask for.
TEST(PackageKey, AStopRequestEndsALongDerivation)
{
    std::stop_source stop;
    stop.request_stop();
    const PackageKey key(QStringLiteral("pw"));
    EXPECT_TRUE(key.DeriveKey(StartKeyAlgorithm::Sha256, "salt", 10'000'000, 32, stop.get_token()).IsEmpty());
    PartEncryption part;
    part.startKey = StartKeyAlgorithm::Sha256;
    part.salt = "salt";
    part.iterationCount = 10'000'000;
    part.keySize = 32;
    EXPECT_FALSE(key.Knows(part)); // nothing half-derived is kept
}
