#pragma once

#include "protection/PartEncryption.h"
#include "protection/SecretBytes.h"

#include <QByteArray>
#include <QString>

namespace protection {

class PackageKey;

// Whether the ciphertext is all the part had, or a cut prefix of it.
enum class CipherInput { Whole, Cut };

enum class Padding {
    Verified, // whole AES data whose padding was well formed and is removed
    Invalid, // whole AES data with a bad length or padding: wrong key or damaged data, nothing removed
    NotChecked, // cut data: only whole blocks are decrypted and nothing is removed
    NotUsed, // Blowfish CFB is a stream mode without padding
};

// What the manifest checksum says of the key.
enum class PasswordCheck { Correct, Wrong, Undecidable };

struct DecryptedPart {
    bool ok = false; // false only when the cipher could not run; `error` says why
    QByteArray compressed; // the raw deflate stream, or its prefix
    Padding padding = Padding::NotChecked;
    PasswordCheck password = PasswordCheck::Undecidable;
    QString error;
};

struct EncryptedPart {
    bool ok = false;
    QByteArray ciphertext;
    PartEncryption encryption; // the old values with the new IV, checksum and size
    QString error;
};

// Decrypts and encrypts one part's bytes as they are stored in the package: the raw deflate stream
// of the part, encrypted. Compressing and inflating are the caller's (zipkit's).
class PartCipher {
public:
    // The compressed plaintext. A cut ciphertext gives as much of the stream as its whole blocks
    // hold, so the caller can still inflate the prefix.
    static DecryptedPart Decrypt(const PartEncryption& part, const SecretBytes& key, const QByteArray& ciphertext,
        CipherInput input = CipherInput::Whole);

    // The manifest checksum against the first 1024 bytes only; Undecidable when the part has no
    // checksum, no data, or is cut to less than that.
    static PasswordCheck CheckPassword(const PartEncryption& part, const SecretBytes& key, const QByteArray& ciphertext,
        CipherInput input = CipherInput::Whole);

    // The checksum verdict for decrypted data (`compressed` whole, padding removed, or a prefix).
    static PasswordCheck CheckChecksum(const PartEncryption& part, const QByteArray& compressed, CipherInput input);

    // Encrypts `compressed` (whose inflated size is `plainSize`) with the algorithms and iteration
    // count of `model`, under a fresh random salt and IV.
    static EncryptedPart Encrypt(
        const PartEncryption& model, const PackageKey& key, const QByteArray& compressed, quint64 plainSize);
};

} // namespace protection
