/*
 * Decrypts and encrypts the compressed content of single parts and judges by checksum whether the
 * password fits. RunCipher does the raw cipher work in both directions with the library's padding
 * switched off, so Decrypt strips the padding and Encrypt adds it. Decrypt passes what it
 * recovered to CheckChecksum, and CheckPassword is a shortcut that gives Decrypt only as many
 * bytes as the checksum needs. Encrypt takes a supported part as its model and returns the
 * ciphertext together with the values needed to decrypt it, so the two must be stored together.
 */
#include "protection/PartCipher.h"

#include "protection/CryptoLibrary.h"
#include "protection/PackageKey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace protection {

namespace {

    constexpr qsizetype kChecksummedBytes = 1024;
    constexpr qsizetype kAesBlock = 16;

    struct CtxFree {
        void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    };

    // Counts everything but Blowfish as CBC, Unknown included, so it is asked only after
    // IsSupported.
    bool IsCbc(CipherAlgorithm cipher)
    {
        return cipher != CipherAlgorithm::BlowfishCfb;
    }

    // Runs the cipher over `size` bytes in place-sized pieces; padding is always handled by the caller.
    bool RunCipher(const PartEncryption& part, const SecretBytes& key, bool encrypt, const char* in, qsizetype size,
        QByteArray* out, QString* error)
    {
        const EVP_CIPHER* cipher = CryptoLibrary::Instance().Cipher(part.cipher);
        if (!cipher) {
            *error = CryptoLibrary::Instance().UnavailableText(part.cipher);
            return false;
        }
        // The library takes bare pointers and reads as many bytes as the cipher wants, so a
        // shorter key or vector would be read past its end.
        if (key.Size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher))
            || part.iv.size() != EVP_CIPHER_get_iv_length(cipher)) {
            *error = QStringLiteral("the key or initialisation vector does not fit the cipher");
            return false;
        }
        std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
        if (!ctx
            || EVP_CipherInit_ex2(ctx.get(), cipher, key.Data(),
                   reinterpret_cast<const unsigned char*>(part.iv.constData()), encrypt ? 1 : 0, nullptr)
                != 1
            || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
            *error = QStringLiteral("the cipher cannot be set up");
            return false;
        }
        // From here on a false return may leave partial output in *out, so callers must go by the
        // result; Encrypt clears it.
        out->resize(size);
        // Pieces keep each call's length within an int; a multiple of the block size, so nothing is held back.
        constexpr qsizetype kPiece = 1 << 20;
        qsizetype done = 0;
        while (done < size) {
            // 2,500,000 bytes go through as two pieces of 1,048,576 and one of 402,848.
            const int piece = static_cast<int>(std::min(kPiece, size - done));
            int written = 0;
            if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out->data() + done), &written,
                    reinterpret_cast<const unsigned char*>(in + done), piece)
                    != 1
                || written != piece) {
                *error = QStringLiteral("the cipher failed");
                return false;
            }
            done += piece;
        }
        int tail = 0;
        unsigned char unused[32];
        if (EVP_CipherFinal_ex(ctx.get(), unused, &tail) != 1 || tail != 0) {
            *error = QStringLiteral("the cipher failed");
            return false;
        }
        return true;
    }

    // Data shorter than 1024 bytes is hashed whole. The result is empty when the digest call
    // fails.
    QByteArray ChecksumOf(ChecksumAlgorithm algorithm, const char* data, qsizetype size)
    {
        const EVP_MD* md = algorithm == ChecksumAlgorithm::Sha256First1K ? EVP_sha256() : EVP_sha1();
        QByteArray digest(EVP_MD_get_size(md), Qt::Uninitialized);
        unsigned int length = 0;
        if (EVP_Digest(data, static_cast<std::size_t>(std::min(size, kChecksummedBytes)),
                reinterpret_cast<unsigned char*>(digest.data()), &length, md, nullptr)
            != 1)
            return {};
        digest.resize(static_cast<qsizetype>(length));
        return digest;
    }

    bool RandomBytes(QByteArray* out, qsizetype size)
    {
        out->resize(size);
        return RAND_bytes(reinterpret_cast<unsigned char*>(out->data()), static_cast<int>(size)) == 1;
    }

} // namespace

DecryptedPart PartCipher::Decrypt(
    const PartEncryption& part, const SecretBytes& key, const QByteArray& ciphertext, CipherInput input)
{
    DecryptedPart result;
    if (!part.IsSupported()) {
        result.error = part.why;
        return result;
    }
    qsizetype usable = ciphertext.size();
    bool wellFormed = true;
    // CBC works on whole blocks, so of 50 bytes 48 are decrypted and 2 dropped. Input that was
    // trimmed or is empty counts as not well formed, which keeps back() below from an empty array
    // and a byte from mid-stream from passing as the padding length.
    if (IsCbc(part.cipher)) {
        usable -= usable % kAesBlock;
        wellFormed = usable == ciphertext.size() && usable > 0;
    }
    if (!RunCipher(part, key, false, ciphertext.constData(), usable, &result.compressed, &result.error))
        return result;
    // Says only that the cipher ran. A wrong key gets this far too, so callers must also look at
    // `password` and `padding`.
    result.ok = true;

    if (!IsCbc(part.cipher)) {
        result.padding = Padding::NotUsed;
    } else if (input == CipherInput::Cut) {
        result.padding = Padding::NotChecked;
    } else {
        // The last byte tells the padding's length; the other padding bytes are random.
        const int pad = wellFormed ? static_cast<unsigned char>(result.compressed.back()) : 0;
        // With 48 decrypted bytes and a last byte of 5, 43 remain. A wrong key gives a value from
        // 1 to 16 by chance about once in 16 times, so Verified alone does not prove the password.
        if (pad >= 1 && pad <= kAesBlock) {
            result.compressed.chop(pad);
            result.padding = Padding::Verified;
        } else {
            result.padding = Padding::Invalid;
        }
    }
    // After bad padding the true end of the data is unknown, so the checksum is judged as for a
    // cut part and decides only when 1024 bytes are there.
    const bool whole = input == CipherInput::Whole && result.padding != Padding::Invalid;
    result.password = CheckChecksum(part, result.compressed, whole ? CipherInput::Whole : CipherInput::Cut);
    // Bad padding speaks against the password only when the checksum cannot decide. Invalid
    // padding beside a Correct password is therefore possible, and tells a damaged end from a
    // wrong key.
    if (result.padding == Padding::Invalid && result.password == PasswordCheck::Undecidable)
        result.password = PasswordCheck::Wrong;
    return result;
}

PasswordCheck PartCipher::CheckPassword(
    const PartEncryption& part, const SecretBytes& key, const QByteArray& ciphertext, CipherInput input)
{
    if (!part.IsSupported() || part.checksumAlgorithm == ChecksumAlgorithm::None)
        return PasswordCheck::Undecidable;
    // Past one more block than the checksum covers, the padding cannot reach into the checksummed
    // bytes, so only those need decrypting.
    if (ciphertext.size() > kChecksummedBytes + kAesBlock)
        return Decrypt(part, key, ciphertext.left(kChecksummedBytes), CipherInput::Cut).password;
    // Up to 1040 bytes the input is decrypted whole, because the padding has to come off before
    // the checksum of a short part can match.
    return Decrypt(part, key, ciphertext, input).password;
}

PasswordCheck PartCipher::CheckChecksum(const PartEncryption& part, const QByteArray& compressed, CipherInput input)
{
    // No deflate stream is empty, and the digest of nothing is the same under every key.
    if (part.checksumAlgorithm == ChecksumAlgorithm::None || part.checksum.isEmpty() || compressed.isEmpty())
        return PasswordCheck::Undecidable;
    // With 1023 bytes of a cut part the stored checksum may cover bytes that are not there; with
    // 1024 it cannot.
    if (input == CipherInput::Cut && compressed.size() < kChecksummedBytes)
        return PasswordCheck::Undecidable;
    return ChecksumOf(part.checksumAlgorithm, compressed.constData(), compressed.size()) == part.checksum
        ? PasswordCheck::Correct
        : PasswordCheck::Wrong;
}

EncryptedPart PartCipher::Encrypt(
    const PartEncryption& model, const PackageKey& key, const QByteArray& compressed, quint64 plainSize)
{
    EncryptedPart result;
    if (!model.IsSupported()) {
        result.error = model.why;
        return result;
    }
    PartEncryption encryption = model;
    // The part keeps its salt, so that its key, derived once to decrypt it, serves again (the
    // derivation is the slow step by design); a fresh initialisation vector is what makes the new
    // ciphertext unlike the old.
    if ((encryption.salt.isEmpty() && !RandomBytes(&encryption.salt, 16))
        || !RandomBytes(&encryption.iv, model.iv.size())) {
        result.error = QStringLiteral("no random bytes for the salt and initialisation vector");
        return result;
    }
    encryption.size = plainSize;
    // Taken before the padding is added, to match Decrypt, which strips the padding before it
    // checks.
    if (encryption.checksumAlgorithm != ChecksumAlgorithm::None)
        encryption.checksum = ChecksumOf(encryption.checksumAlgorithm, compressed.constData(), compressed.size());

    // Must follow the filling in of a missing salt, which the key depends on. No stop token is
    // passed, so a derivation that is needed here runs to its end.
    const SecretBytes partKey
        = key.DeriveKey(encryption.startKey, encryption.salt, encryption.iterationCount, encryption.keySize);
    if (partKey.IsEmpty()) {
        result.error = QStringLiteral("the key cannot be derived");
        return result;
    }

    QByteArray padded = compressed;
    if (IsCbc(encryption.cipher)) {
        // Random padding bytes whose last one is the count, 1 to 16, as LibreOffice writes it.
        const qsizetype pad = kAesBlock - compressed.size() % kAesBlock;
        QByteArray padding;
        if (!RandomBytes(&padding, pad)) {
            result.error = QStringLiteral("no random bytes for the padding");
            return result;
        }
        padding[pad - 1] = static_cast<char>(pad);
        padded += padding;
    }
    if (!RunCipher(encryption, partKey, true, padded.constData(), padded.size(), &result.ciphertext, &result.error)) {
        result.ciphertext.clear();
        return result;
    }
    // Set only on success, so a failed result does not carry a new vector without its ciphertext.
    result.encryption = std::move(encryption);
    result.ok = true;
    return result;
}

} // namespace protection
