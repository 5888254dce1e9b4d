#pragma once

#include "deep/deflate/DeflateResumer.h"
#include "protection/ManifestEncryption.h"
#include "protection/PackageKey.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>

namespace recovery {

class ExtractionTarget;
class SecretPartsTarget;
struct DeepReport;
struct PackageReport;

// What one file's decryption may cost: the key derivations' iterations over all its parts (a key
// derived once costs nothing the second time), the symbols decoding past damage may decode, and the
// stop request, looked at between parts and inside a derivation.
struct DecryptionBudget {
    quint64 iterations = 0;
    quint64 resumeSymbols = 0;
    std::stop_token stop;
    std::function<void(int done, int total)> progress; // after each damaged part
};

// Why damaged protected parts were not decrypted.
enum class DecryptionCut {
    None,
    OverBudget, // their keys would have taken longer to derive than the file's budget allows
    Stopped, // the repair was stopped
};

// What became of a protected package's password in deep repair.
enum class PasswordOutcome {
    NotAsked, // the package has no part this program can decrypt, or no password was to be had
    Accepted, // the manifest's checksums confirmed it: the parts were decrypted and encrypted again
    Wrong, // the checksums refused it: the parts were kept as they are
    Unconfirmed, // too little of the parts survived to tell: they were kept as they are
};

// The encrypted parts of a package under deep repair, as its manifest describes them. Without the
// password they are opaque bytes. With it, Decrypt() puts each part's plain bytes (or the prefix
// that decodes) in the work folder, so deep repair treats them as the parts of an unprotected
// package, and EncryptAgain() then encrypts what was kept with the same password and algorithms
// under fresh salts and vectors. Repair job thread.
class ProtectedParts {
public:
    // Parts larger than this, encrypted, are kept or left out as they are but not decrypted.
    static constexpr qint64 kMaxDecryptedPart = 32ll * 1024 * 1024;

    explicit ProtectedParts(const QByteArray& manifest);

    bool Any() const { return !m_paths.empty(); }
    // Whether any part can be decrypted by this program.
    bool AnySupported() const;
    // Whether the password would help: a part this program can decrypt is cut or damaged. One that
    // verified is exactly what was encrypted, and is kept as it is.
    bool AnyDamaged(const DeepReport& report) const;
    // Encrypted and not decrypted: ciphertext, never to be read as markup or text.
    bool IsOpaque(const QString& entryPath) const;
    bool IsEncrypted(const QString& entryPath) const { return m_paths.count(entryPath) > 0; }
    // Why parts cannot be decrypted (the first reason found), or empty.
    QString UnsupportedReason() const;

    // Decrypts and inflates every supported part the report lists as written, after the first
    // part with a checksum confirmed the password. A cut or damaged part gives the bytes that
    // decoded (its report entry then says Partial) and, for XML, what decodes past the damage in
    // `resumed`. A refused password changes nothing.
    PasswordOutcome Decrypt(const QString& password, SecretPartsTarget& target, DeepReport& report,
        std::map<QString, ResumedStream>& resumed, const DecryptionBudget& budget);
    // Damaged parts that were not decrypted because the budget ran out or a stop was requested,
    // and which of the two it was.
    int NotDecryptedCount() const { return m_notDecrypted; }
    DecryptionCut Cut() const { return m_cut; }
    // Encrypts again each decrypted part still in the target and returns `manifest` with their new
    // sizes, checksums, salts and vectors. Parts that cannot be encrypted (no memory) are removed.
    QByteArray EncryptAgain(
        SecretPartsTarget& target, const QByteArray& manifest, DeepReport& report, PackageReport& package);

    int DecryptedCount() const { return int(m_decrypted.size()); }

private:
    protection::ManifestEncryption m_encryption;
    std::set<QString> m_paths; // entry paths, native separators
    std::set<QString> m_decrypted;
    std::optional<protection::PackageKey> m_key;
    int m_notDecrypted = 0;
    DecryptionCut m_cut = DecryptionCut::None;
};

} // namespace recovery
