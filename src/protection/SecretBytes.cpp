/*
 * Holds key bytes in a vector and overwrites them before the storage is given up, whether by
 * destruction, move assignment or an explicit wipe.
 */
#include "protection/SecretBytes.h"

#include <openssl/crypto.h>

#include <cstring>

namespace protection {

SecretBytes::SecretBytes(std::size_t size)
    : m_bytes(size)
{
}

SecretBytes::SecretBytes(const void* data, std::size_t size)
    : m_bytes(size)
{
    if (size > 0)
        std::memcpy(m_bytes.data(), data, size);
}

SecretBytes::~SecretBytes()
{
    Wipe();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_bytes(std::move(other.m_bytes))
{
    other.m_bytes.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        Wipe();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

void SecretBytes::Wipe()
{
    // Cleansing must come before clear(), which sets the size to zero; a plain memset just before
    // the release could be optimised away.
    if (!m_bytes.empty())
        OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

} // namespace protection
