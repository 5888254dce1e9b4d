/*
 * Turns one encrypted part back into its own bytes, using the encryption data of the manifest and
 * a key derived from the password. Open goes from key to decryption to checksum to inflating, and
 * leaves at the first step that fails. The result starts as CannotOpen, so an early return reports
 * that unless the password itself was refused.
 */
#include "document/EncryptedPartOpener.h"

#include "protection/PartCipher.h"
#include "zipkit/RawInflate.h"

#include <cstring>

namespace recovery {

namespace {
    // The deflate stream inflated to exactly `size` bytes, or nothing.
    std::optional<QByteArray> Inflated(const QByteArray& compressed, quint64 size)
    {
        // Serves the buffer as a random-access source: a read is cut at its end, so 4 bytes wanted
        // at offset 8 of 10 give 2, and one at or past the end gives 0. It holds the buffer by
        // reference, which must outlive the handle.
        const zipkit::RandomRead read = [&compressed](quint64 offset, void* out, std::size_t wanted, int*) {
            if (offset >= quint64(compressed.size()))
                return std::size_t(0);
            const std::size_t n = std::min<std::size_t>(wanted, std::size_t(quint64(compressed.size()) - offset));
            std::memcpy(out, compressed.constData() + offset, n);
            return n;
        };
        zipkit::InflateHandle* handle = nullptr;
        if (!zipkit::OpenRawInflate(&handle, read, quint64(compressed.size())).IsOk())
            return std::nullopt;
        QByteArray plain;
        const zipkit::Status status = zipkit::InflateToSink(
            handle, quint64(compressed.size()), size, [&plain](const char* data, std::size_t n) {
                plain.append(data, qsizetype(n));
                return true;
            });
        // Closed before the status is looked at, so a failed inflate releases the handle too.
        zipkit::CloseInflate(handle);
        return status.IsOk() ? std::optional<QByteArray>(std::move(plain)) : std::nullopt;
    }
}

EncryptedPartOpener::EncryptedPartOpener(
    protection::ManifestEncryption encryption, const std::optional<QString>& password)
    : m_encryption(std::move(encryption))
{
    // Without a password there is no key, and Open answers CannotOpen for each part, while
    // IsEncrypted still works from the manifest alone.
    if (password)
        m_key.emplace(*password);
}

OpenedPart EncryptedPartOpener::Open(const QString& fullPath, const QByteArray& ciphertext) const
{
    OpenedPart opened;
    const protection::PartEncryption* part = m_encryption.Find(fullPath);
    // The order matters: part and its size are tested before they are dereferenced. A part of
    // exactly kMaxPart still passes.
    if (!part || !m_key || !part->IsSupported() || !part->size || *part->size > quint64(kMaxPart)
        || ciphertext.size() > kMaxPart)
        return opened;
    const protection::SecretBytes key = m_key->DeriveKey(*part);
    if (key.IsEmpty())
        return opened;
    const protection::DecryptedPart decrypted
        = protection::PartCipher::Decrypt(*part, key, ciphertext, protection::CipherInput::Whole);
    if (!decrypted.ok)
        return opened;
    // Bad padding is what a wrong key gives whole AES data; the checksum then tells for sure.
    const protection::PasswordCheck check
        = protection::PartCipher::CheckChecksum(*part, decrypted.compressed, protection::CipherInput::Whole);
    // Bad padding counts as a refusal only when the checksum can't decide; with good padding an
    // undecided part goes on to inflating.
    if (check == protection::PasswordCheck::Wrong
        || (check == protection::PasswordCheck::Undecidable && decrypted.padding == protection::Padding::Invalid)) {
        opened.result = OpenedPartResult::WrongPassword;
        return opened;
    }
    if (std::optional<QByteArray> plain = Inflated(decrypted.compressed, *part->size)) {
        opened.plain = std::move(*plain);
    } else if (quint64(decrypted.compressed.size()) == *part->size) {
        // Data that does not inflate is taken as stored when its length matches: 500 decrypted
        // bytes for a manifest size of 500.
        opened.plain = decrypted.compressed;
    } else {
        return opened;
    }
    opened.result = OpenedPartResult::Opened;
    return opened;
}

} // namespace recovery
