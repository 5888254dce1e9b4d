#pragma once

#include "protection/ManifestEncryption.h"
#include "protection/PackageKey.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace recovery {

// How opening one encrypted part went.
enum class OpenedPartResult {
    Opened, // decrypted, its checksum confirmed, and inflated to the size the manifest gives
    WrongPassword, // the manifest's checksum refused the password
    CannotOpen, // not encrypted in a way this program can decrypt, too large, or not whole
};

struct OpenedPart {
    OpenedPartResult result = OpenedPartResult::CannotOpen;
    QByteArray plain; // when Opened: the part's own bytes, never to be written to the work folder
};

// Opens the whole encrypted parts of a repaired package, as its manifest describes them, with the
// package's password: each part decrypted, checked against its checksum, and inflated (the office
// suite deflates every part before it encrypts it; a part it stored as it was is taken as it is when
// its size says so). Keys are derived once per salt and kept, wiped with the object. One thread.
class EncryptedPartOpener {
public:
    // Larger parts, encrypted or plain, are not opened.
    static constexpr qint64 kMaxPart = 64ll * 1024 * 1024;

    EncryptedPartOpener(protection::ManifestEncryption encryption, const std::optional<QString>& password);

    // Whether the manifest gives the part ("/" separators) encryption data.
    bool IsEncrypted(const QString& fullPath) const { return m_encryption.Find(fullPath) != nullptr; }
    bool HasPassword() const { return m_key.has_value(); }
    OpenedPart Open(const QString& fullPath, const QByteArray& ciphertext) const;

private:
    protection::ManifestEncryption m_encryption;
    std::optional<protection::PackageKey> m_key;
};

} // namespace recovery
