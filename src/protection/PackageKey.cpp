/*
 * Derives the cipher keys of a package's parts from one password. The constructor hashes the
 * password into two start keys, and everything later works from those. DeriveKey picks the start
 * key that a part calls for, looks in m_derived for a key with the same values, and runs
 * Pbkdf2HmacSha1 only when there is none. Const methods thus change a shared map that has no lock,
 * which ties an object to one thread. An empty SecretBytes signals failure at each step and is not
 * stored.
 */
#include "protection/PackageKey.h"

#include "protection/ManifestEncryption.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>

namespace protection {

namespace {

    // Empty when the call fails or writes another length than the algorithm promises, so callers
    // need only test IsEmpty. An empty password is no failure: the digest of no bytes still has
    // full length.
    SecretBytes Digest(const EVP_MD* md, const QByteArray& data)
    {
        SecretBytes digest(static_cast<std::size_t>(EVP_MD_get_size(md)));
        unsigned int size = 0;
        if (EVP_Digest(data.constData(), static_cast<std::size_t>(data.size()), digest.Data(), &size, md, nullptr) != 1
            || size != digest.Size())
            return {};
        return digest;
    }

    // PBKDF2 with HMAC-SHA1, as the office suites use it, computed here rather than in one call of
    // the library so that a stop request is seen within a long derivation (ten million iterations
    // take seconds). Empty on failure or stop.
    SecretBytes Pbkdf2HmacSha1(
        const SecretBytes& password, const QByteArray& salt, int iterations, int keySize, const std::stop_token& stop)
    {
        constexpr std::size_t kDigest = 20;
        constexpr int kIterationsBetweenLooks = 4096;
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX* context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        char digestName[] = "SHA1";
        const OSSL_PARAM params[]
            = { OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0), OSSL_PARAM_construct_end() };
        SecretBytes key(static_cast<std::size_t>(keySize));
        unsigned char u[kDigest];
        unsigned char t[kDigest];
        bool ok = context && EVP_MAC_init(context, password.Data(), password.Size(), params) == 1;
        std::size_t done = 0;
        // Each turn yields 20 bytes, and the block number, counted from 1 and fed in big-endian
        // after the salt, makes the blocks differ. A 32-byte key takes all of block 1 and the
        // first 12 bytes of block 2; a 16-byte key needs only part of block 1.
        for (quint32 block = 1; ok && done < key.Size(); ++block) {
            const unsigned char index[4]
                = { static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                      static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block) };
            std::size_t length = 0;
            // A null key starts the context again with the key it holds.
            ok = EVP_MAC_init(context, nullptr, 0, nullptr) == 1
                && EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(salt.constData()),
                       static_cast<std::size_t>(salt.size()))
                    == 1
                && EVP_MAC_update(context, index, sizeof(index)) == 1
                && EVP_MAC_final(context, u, &length, sizeof(u)) == 1 && length == kDigest;
            std::memcpy(t, u, kDigest);
            for (int i = 1; ok && i < iterations; ++i) {
                // The first look comes at i = 4096, so a derivation of up to 4096 iterations runs
                // to its end even after a stop request.
                if (i % kIterationsBetweenLooks == 0 && stop.stop_requested()) {
                    ok = false;
                    break;
                }
                ok = EVP_MAC_init(context, nullptr, 0, nullptr) == 1 && EVP_MAC_update(context, u, kDigest) == 1
                    && EVP_MAC_final(context, u, &length, sizeof(u)) == 1;
                for (std::size_t k = 0; k < kDigest; ++k)
                    t[k] ^= u[k];
            }
            const std::size_t take = std::min(kDigest, key.Size() - done);
            std::memcpy(key.Data() + done, t, take);
            done += take;
        }
        // Success, failure and stop all pass here, since both buffers hold key material. A plain
        // memset could be optimised away at this point.
        OPENSSL_cleanse(u, sizeof(u));
        OPENSSL_cleanse(t, sizeof(t));
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
        if (!ok)
            return {};
        return key;
    }

} // namespace

PackageKey::PackageKey(const QString& password)
{
    QByteArray utf8 = password.toUtf8();
    m_sha1StartKey = Digest(EVP_sha1(), utf8);
    m_sha256StartKey = Digest(EVP_sha256(), utf8);
    // Wiped only now, because both digests read this buffer.
    if (!utf8.isEmpty())
        OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
}

SecretBytes PackageKey::DeriveKey(const PartEncryption& part, const std::stop_token& stop) const
{
    if (!part.IsSupported())
        return {};
    return DeriveKey(part.startKey, part.salt, part.iterationCount, part.keySize, stop);
}

bool PackageKey::Knows(const PartEncryption& part) const
{
    // Compares the same four values that DeriveKey stores keys under, so parts that share them
    // share one derivation.
    return m_derived.count({ int(part.startKey), part.salt, part.iterationCount, part.keySize }) > 0;
}

SecretBytes PackageKey::DeriveKey(StartKeyAlgorithm startKey, const QByteArray& salt, int iterationCount, int keySize,
    const std::stop_token& stop) const
{
    // The same bounds as for a parsed part, for callers that build the values themselves.
    if (iterationCount < 1 || iterationCount > ManifestEncryption::kMaxIterationCount || keySize < 1 || keySize > 64
        || salt.size() > ManifestEncryption::kMaxSaltSize)
        return {};
    const SecretBytes& start = startKey == StartKeyAlgorithm::Sha256 ? m_sha256StartKey : m_sha1StartKey;
    if (start.IsEmpty())
        return {};
    const Values values { int(startKey), salt, iterationCount, keySize };
    auto known = m_derived.find(values);
    if (known == m_derived.end()) {
        SecretBytes key = Pbkdf2HmacSha1(start, salt, iterationCount, keySize, stop);
        // Leaving before the map is touched means that a stopped or failed derivation can be tried
        // again later.
        if (key.IsEmpty())
            return {};
        known = m_derived.emplace(values, std::move(key)).first;
    }
    return SecretBytes(known->second.Data(), known->second.Size());
}

} // namespace protection
