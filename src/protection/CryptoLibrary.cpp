/*
 * Loads two OpenSSL providers into a library context of its own, fetches each cipher from it once
 * and puts into words why one is missing; a failed load or fetch leaves a null member, which
 * Cipher() passes on.
 */
#include "protection/CryptoLibrary.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace protection {

const CryptoLibrary& CryptoLibrary::Instance()
{
    // Built on the first call; C++ makes other threads wait until the constructor is done.
    static const CryptoLibrary library;
    return library;
}

CryptoLibrary::CryptoLibrary()
    : m_context(OSSL_LIB_CTX_new())
{
    if (!m_context)
        return;
    // Loaded by name because OpenSSL's automatic fallback to the default provider ends once
    // another provider is loaded explicitly, and the AES ciphers come from it.
    m_default = OSSL_PROVIDER_load(m_context, "default");
    m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
    m_aes128 = EVP_CIPHER_fetch(m_context, "AES-128-CBC", nullptr);
    m_aes192 = EVP_CIPHER_fetch(m_context, "AES-192-CBC", nullptr);
    m_aes256 = EVP_CIPHER_fetch(m_context, "AES-256-CBC", nullptr);
    if (m_legacy)
        m_blowfish = EVP_CIPHER_fetch(m_context, "BF-CFB", nullptr);
}

CryptoLibrary::~CryptoLibrary()
{
    // The ciphers go before the providers that implement them, and the context goes last.
    // EVP_CIPHER_free accepts null, so failed fetches need no check.
    EVP_CIPHER_free(m_aes128);
    EVP_CIPHER_free(m_aes192);
    EVP_CIPHER_free(m_aes256);
    EVP_CIPHER_free(m_blowfish);
    if (m_legacy)
        OSSL_PROVIDER_unload(m_legacy);
    if (m_default)
        OSSL_PROVIDER_unload(m_default);
    OSSL_LIB_CTX_free(m_context);
}

const EVP_CIPHER* CryptoLibrary::Cipher(CipherAlgorithm algorithm) const
{
    switch (algorithm) {
    case CipherAlgorithm::Aes128Cbc:
        return m_aes128;
    case CipherAlgorithm::Aes192Cbc:
        return m_aes192;
    case CipherAlgorithm::Aes256Cbc:
        return m_aes256;
    case CipherAlgorithm::BlowfishCfb:
        return m_blowfish;
    case CipherAlgorithm::Unknown:
        break;
    }
    return nullptr;
}

QString CryptoLibrary::UnavailableText(CipherAlgorithm algorithm) const
{
    if (Cipher(algorithm))
        return {};
    if (algorithm == CipherAlgorithm::BlowfishCfb && !m_legacy)
        return QStringLiteral("Blowfish needs OpenSSL's legacy provider, which is not installed or cannot be loaded");
    if (algorithm == CipherAlgorithm::Unknown)
        return QStringLiteral("unknown cipher");
    return QStringLiteral("this OpenSSL does not provide the cipher");
}

} // namespace protection
