#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace protection {

enum class CipherAlgorithm {
    Unknown,
    Aes128Cbc,
    Aes192Cbc,
    Aes256Cbc, // what LibreOffice writes for ODF 1.2 and later
    BlowfishCfb, // 64-bit CFB, what ODF 1.0/1.1 packages use
};

enum class StartKeyAlgorithm { Sha1, Sha256 };

// The checksum always covers at most the first 1024 bytes of the decrypted, still compressed data,
// after the cipher padding has been removed.
enum class ChecksumAlgorithm { None, Sha1First1K, Sha256First1K };

// Whether this program can open a part. UnsupportedMethod is a method it recognises or does not know
// (AES-GCM, Argon2id, a public key, an unknown name); BadValues is a damaged or hostile value.
enum class PartSupport { Supported, UnsupportedMethod, BadValues };

// One encrypted part as its manifest entry describes it.
struct PartEncryption {
    QString fullPath;
    QString mediaType;
    std::optional<quint64> size; // the plain, uncompressed size

    ChecksumAlgorithm checksumAlgorithm = ChecksumAlgorithm::None;
    QByteArray checksum;
    CipherAlgorithm cipher = CipherAlgorithm::Unknown;
    QByteArray iv;
    StartKeyAlgorithm startKey = StartKeyAlgorithm::Sha1;
    int keySize = 0; // bytes of the PBKDF2 output, the cipher's key
    int iterationCount = 0;
    QByteArray salt;

    PartSupport support = PartSupport::BadValues;
    QString why; // why the part cannot be opened; empty when supported

    bool IsSupported() const { return support == PartSupport::Supported; }
};

} // namespace protection
