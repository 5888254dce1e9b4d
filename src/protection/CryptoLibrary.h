#pragma once

#include "protection/PartEncryption.h"

#include <QString>

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct ossl_lib_ctx_st OSSL_LIB_CTX;
typedef struct ossl_provider_st OSSL_PROVIDER;

namespace protection {

// A private OpenSSL library context with the default provider and the legacy one, which is where
// OpenSSL 3 keeps Blowfish. Loaded once per process; the ciphers are fetched once and shared
// (EVP_CIPHER objects are safe to use from several threads).
class CryptoLibrary {
public:
    static const CryptoLibrary& Instance();

    // The cipher for `algorithm`, or null when this OpenSSL cannot provide it; then
    // UnavailableText() says why in words for the user.
    const EVP_CIPHER* Cipher(CipherAlgorithm algorithm) const;
    QString UnavailableText(CipherAlgorithm algorithm) const;

    CryptoLibrary(const CryptoLibrary&) = delete;
    CryptoLibrary& operator=(const CryptoLibrary&) = delete;

private:
    CryptoLibrary();
    ~CryptoLibrary();

    OSSL_LIB_CTX* m_context = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    EVP_CIPHER* m_aes128 = nullptr;
    EVP_CIPHER* m_aes192 = nullptr;
    EVP_CIPHER* m_aes256 = nullptr;
    EVP_CIPHER* m_blowfish = nullptr;
};

} // namespace protection
