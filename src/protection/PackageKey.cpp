#include "protection/PackageKey.h"

#include "protection/ManifestEncryption.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace protection {

namespace {

    SecretBytes Digest(const EVP_MD* md, const QByteArray& data)
    {
        SecretBytes digest(static_cast<std::size_t>(EVP_MD_get_size(md)));
        unsigned int size = 0;
        if (EVP_Digest(data.constData(), static_cast<std::size_t>(data.size()), digest.Data(), &size, md, nullptr) != 1
            || size != digest.Size())
            return {};
        return digest;
    }

} // namespace

PackageKey::PackageKey(const QString& password)
{
    QByteArray utf8 = password.toUtf8();
    m_sha1StartKey = Digest(EVP_sha1(), utf8);
    m_sha256StartKey = Digest(EVP_sha256(), utf8);
    if (!utf8.isEmpty())
        OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
}

SecretBytes PackageKey::DeriveKey(const PartEncryption& part) const
{
    if (!part.IsSupported())
        return {};
    return DeriveKey(part.startKey, part.salt, part.iterationCount, part.keySize);
}

SecretBytes PackageKey::DeriveKey(
    StartKeyAlgorithm startKey, const QByteArray& salt, int iterationCount, int keySize) const
{
    // The same bounds as for a parsed part, for callers that build the values themselves.
    if (iterationCount < 1 || iterationCount > ManifestEncryption::kMaxIterationCount || keySize < 1 || keySize > 64
        || salt.size() > ManifestEncryption::kMaxSaltSize)
        return {};
    const SecretBytes& start = startKey == StartKeyAlgorithm::Sha256 ? m_sha256StartKey : m_sha1StartKey;
    if (start.IsEmpty())
        return {};
    SecretBytes key(static_cast<std::size_t>(keySize));
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(start.Data()), static_cast<int>(start.Size()),
            reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()), iterationCount,
            EVP_sha1(), keySize, key.Data())
        != 1)
        return {};
    return key;
}

} // namespace protection
