#include "document/ProtectedParts.h"

#include "deep/DeepExtractor.h"
#include "deep/EntryProber.h"
#include "deep/XmlSplicer.h"
#include "document/PackageReport.h"
#include "document/SecretPartsTarget.h"
#include "input/MemoryReader.h"
#include "protection/EncryptedManifestWriter.h"
#include "protection/PartCipher.h"
#include "workfolder/ExtractionTarget.h"
#include "zipkit/EntryDeflater.h"

#include <QDir>

#include <algorithm>
#include <cctype>

#include <vector>

namespace recovery {

namespace {
    using protection::PartEncryption;

    // The manifest names parts with "/"; the report and the target's entry paths use the native
    // separator.
    QString FullPathOf(const QString& entryPath)
    {
        return QString(entryPath).replace(QDir::separator(), QLatin1Char('/'));
    }

    QString EntryPathOf(const QString& fullPath)
    {
        return QString(fullPath).replace(QLatin1Char('/'), QDir::separator());
    }

    bool IsWholeStatus(EntryStatus status)
    {
        return status == EntryStatus::Verified || status == EntryStatus::Unverifiable;
    }

    // Where a cut part's ciphertext ends: data read by the sizes of a central-directory record runs
    // on into the headers behind the cut, which would decrypt to noise that inflates for a while.
    // Ciphertext holds one of these signatures by chance about once in four gigabytes.
    qsizetype CiphertextEnd(const QByteArray& data)
    {
        qsizetype end = data.size();
        for (const char* signature : { "PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "PK\x07\x08" }) {
            const qsizetype at = data.indexOf(QByteArrayView(signature, 4));
            if (at >= 0)
                end = std::min(end, at);
        }
        return end;
    }

    // Whether a deflate stream begins with markup: "<" and a name or "?", then printable ASCII, for
    // its first 32 bytes (after a byte order mark or white space). Noise from a wrong key passes
    // this less than once in a trillion tries. Nothing when fewer bytes decode than that.
    std::optional<bool> StartsAsMarkup(const QByteArray& compressed)
    {
        constexpr qsizetype kLook = 32;
        const MemoryReader stream(compressed);
        ProbeInput in;
        in.method = 8;
        in.sizesKnown = true;
        in.compressedSize = quint64(compressed.size());
        in.uncompressedSize = 4096;
        QByteArray start;
        ProbeEntry(stream, in, [&](const char* data, std::size_t size) {
            start.append(data, qsizetype(std::min<std::size_t>(size, std::size_t(4 * kLook - start.size()))));
            return start.size() < 4 * kLook;
        });
        if (start.startsWith("\xEF\xBB\xBF"))
            start.remove(0, 3);
        start = start.trimmed();
        if (start.size() < kLook)
            return std::nullopt;
        if (start[0] != '<')
            return false;
        const char second = start[1];
        if (second != '?' && second != '!' && !std::isalpha(static_cast<unsigned char>(second)))
            return false;
        for (qsizetype i = 0; i < kLook; ++i) {
            const auto c = static_cast<unsigned char>(start[i]);
            if (c < 0x20 && c != '\n' && c != '\r' && c != '\t')
                return false;
            if (c >= 0x7F) // a declaration and a first tag are ASCII
                return false;
        }
        return true;
    }

    // The deflate stream without the cipher's padding, for decoding past damage, which wants the
    // stream to end where the data ends: AES data of whole blocks ends in as many bytes as its
    // last byte says (1 to 16).
    QByteArray WithoutPadding(const PartEncryption& part, QByteArray compressed)
    {
        if (part.cipher == protection::CipherAlgorithm::BlowfishCfb || compressed.isEmpty() || compressed.size() % 16)
            return compressed;
        const int pad = static_cast<unsigned char>(compressed.back());
        if (pad >= 1 && pad <= 16)
            compressed.chop(pad);
        return compressed;
    }
}

ProtectedParts::ProtectedParts(const QByteArray& manifest)
    : m_encryption(protection::ManifestEncryption::Parse(manifest))
{
    for (auto it = m_encryption.Parts().cbegin(); it != m_encryption.Parts().cend(); ++it)
        m_paths.insert(EntryPathOf(it.key()));
}

bool ProtectedParts::AnySupported() const
{
    for (const PartEncryption& part : m_encryption.Parts())
        if (part.IsSupported())
            return true;
    return false;
}

bool ProtectedParts::AnyDamaged(const DeepReport& report) const
{
    for (const DeepEntryReport& e : report.entries) {
        const PartEncryption* part = m_encryption.Find(FullPathOf(e.entryPath));
        if (part && part->IsSupported() && e.status == EntryStatus::Partial)
            return true;
    }
    return false;
}

bool ProtectedParts::IsOpaque(const QString& entryPath) const
{
    return m_paths.count(entryPath) > 0 && m_decrypted.count(entryPath) == 0;
}

QString ProtectedParts::UnsupportedReason() const
{
    for (const PartEncryption& part : m_encryption.Parts())
        if (!part.IsSupported())
            return part.why;
    return {};
}

PasswordOutcome ProtectedParts::Decrypt(const QString& password, SecretPartsTarget& target, DeepReport& report,
    std::map<QString, ResumedStream>& resumed, const DecryptionBudget& budget)
{
    m_key.emplace(password);
    quint64 iterationsLeft = budget.iterations;
    quint64 symbolsLeft = budget.resumeSymbols;
    // The key of `part`, when the budget affords it and no stop came; empty otherwise.
    const auto keyOf = [&](const PartEncryption& part) -> protection::SecretBytes {
        if (budget.stop.stop_requested()) {
            m_cut = DecryptionCut::Stopped;
            return {};
        }
        if (!m_key->Knows(part)) {
            if (quint64(part.iterationCount) > iterationsLeft) {
                m_cut = DecryptionCut::OverBudget;
                return {};
            }
            iterationsLeft -= quint64(part.iterationCount);
        }
        protection::SecretBytes key = m_key->DeriveKey(part, budget.stop);
        if (key.IsEmpty() && budget.stop.stop_requested())
            m_cut = DecryptionCut::Stopped;
        return key;
    };
    // The first part whose checksum can tell decides for the whole package. Only a whole part can
    // refuse the password: in a damaged one the checksum may fail for the damage.
    PasswordOutcome outcome = PasswordOutcome::NotAsked;
    constexpr int kMaxDamagedPartsTried = 8;
    int damagedTried = 0;
    for (const DeepEntryReport& e : report.entries) {
        const PartEncryption* part = m_encryption.Find(FullPathOf(e.entryPath));
        if (!part || !part->IsSupported() || e.status == EntryStatus::Lost)
            continue;
        const bool whole = IsWholeStatus(e.status);
        QByteArray ciphertext = target.ReadFile(FullPathOf(e.entryPath), kMaxDecryptedPart);
        if (!whole)
            ciphertext.truncate(CiphertextEnd(ciphertext));
        const protection::SecretBytes key = keyOf(*part);
        if (m_cut != DecryptionCut::None)
            break;
        const protection::PasswordCheck check = protection::PartCipher::CheckPassword(
            *part, key, ciphertext, whole ? protection::CipherInput::Whole : protection::CipherInput::Cut);
        if (check == protection::PasswordCheck::Wrong && whole) {
            m_key.reset();
            return PasswordOutcome::Wrong;
        }
        if (check == protection::PasswordCheck::Correct) {
            outcome = PasswordOutcome::Accepted;
            break;
        }
        // A damaged part whose checksum fails may fail for the damage: the right key still turns the
        // start of its stream into markup. A few such parts are tried, not every one: each costs a
        // key derivation, and a package may hold thousands.
        if (!whole && check == protection::PasswordCheck::Wrong) {
            const protection::DecryptedPart decrypted
                = protection::PartCipher::Decrypt(*part, key, ciphertext, protection::CipherInput::Cut);
            if (decrypted.ok && StartsAsMarkup(decrypted.compressed).value_or(false)) {
                outcome = PasswordOutcome::Accepted;
                break;
            }
            if (++damagedTried >= kMaxDamagedPartsTried)
                break;
        }
    }
    // No checksum could tell (only parts cut short of a kilobyte): the right key turns a part into
    // a deflate stream of markup, any other into noise.
    if (outcome == PasswordOutcome::NotAsked && m_cut == DecryptionCut::None) {
        for (const DeepEntryReport& e : report.entries) {
            const PartEncryption* part = m_encryption.Find(FullPathOf(e.entryPath));
            if (!part || !part->IsSupported() || e.status == EntryStatus::Lost)
                continue;
            QByteArray ciphertext = target.ReadFile(FullPathOf(e.entryPath), kMaxDecryptedPart);
            ciphertext.truncate(CiphertextEnd(ciphertext));
            const protection::SecretBytes key = keyOf(*part);
            if (m_cut != DecryptionCut::None)
                break;
            const protection::DecryptedPart decrypted
                = protection::PartCipher::Decrypt(*part, key, ciphertext, protection::CipherInput::Cut);
            const std::optional<bool> markup
                = decrypted.ok ? StartsAsMarkup(decrypted.compressed) : std::optional<bool>(false);
            outcome = !markup ? PasswordOutcome::Unconfirmed
                : *markup     ? PasswordOutcome::Accepted
                              : PasswordOutcome::Wrong;
            break;
        }
    }
    // Stopped, or out of budget, before the password was confirmed: no damaged part is decrypted.
    if (m_cut != DecryptionCut::None) {
        m_key.reset();
        for (const DeepEntryReport& e : report.entries) {
            const PartEncryption* part = m_encryption.Find(FullPathOf(e.entryPath));
            m_notDecrypted += part && part->IsSupported() && e.status == EntryStatus::Partial ? 1 : 0;
        }
        return PasswordOutcome::Unconfirmed;
    }
    if (outcome != PasswordOutcome::Accepted) {
        m_key.reset();
        return outcome;
    }

    // Only the damaged parts are decrypted: a whole one is exactly what was encrypted and stays as
    // it is. Their plain bytes are held in memory only (SecretPartsTarget), never on the disk.
    const int damaged = int(std::count_if(report.entries.begin(), report.entries.end(), [&](const DeepEntryReport& e) {
        const PartEncryption* part = m_encryption.Find(FullPathOf(e.entryPath));
        return part && part->IsSupported() && e.status == EntryStatus::Partial;
    }));
    int tried = 0;
    for (DeepEntryReport& e : report.entries) {
        const QString name = FullPathOf(e.entryPath);
        const PartEncryption* part = m_encryption.Find(name);
        if (budget.progress && part && part->IsSupported() && e.status == EntryStatus::Partial)
            budget.progress(tried++, damaged);
        if (!part || !part->IsSupported() || !part->size || e.status == EntryStatus::Lost || IsWholeStatus(e.status)
            || target.FileSize(name) > kMaxDecryptedPart || *part->size > quint64(kMaxDecryptedPart)
            || qint64(*part->size) > target.Room())
            continue;
        const protection::SecretBytes key = keyOf(*part);
        if (key.IsEmpty()) {
            if (m_cut != DecryptionCut::None)
                ++m_notDecrypted;
            continue;
        }
        QByteArray ciphertext = target.ReadFile(name, kMaxDecryptedPart);
        ciphertext.truncate(CiphertextEnd(ciphertext));
        const protection::DecryptedPart decrypted
            = protection::PartCipher::Decrypt(*part, key, ciphertext, protection::CipherInput::Cut);
        if (!decrypted.ok)
            continue;
        // The part's deflate stream, decoded as far as it goes.
        const MemoryReader stream(decrypted.compressed);
        ProbeInput in;
        in.method = 8;
        in.sizesKnown = true;
        in.compressedSize = quint64(decrypted.compressed.size());
        in.uncompressedSize = *part->size;
        QByteArray plain;
        const ProbeResult r = ProbeEntry(stream, in, [&](const char* data, std::size_t size) {
            if (quint64(plain.size()) + size > *part->size)
                return false;
            plain.append(data, qsizetype(size));
            return true;
        });
        if (plain.isEmpty() && r.status == EntryStatus::Lost)
            continue; // not a deflate stream after all: the part stays as it is
        target.Keep(name);
        if (!WriteWhole(target, name, plain, report)) {
            target.Release(name);
            continue;
        }
        m_decrypted.insert(e.entryPath);
        e.status = EntryStatus::Partial;
        if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) && symbolsLeft > 0) {
            const QByteArray compressed = WithoutPadding(*part, decrypted.compressed);
            ResumeLimits limits = ResumeLimitsFor(quint64(compressed.size()));
            limits.maxSymbols = std::min(limits.maxSymbols, symbolsLeft);
            ResumedStream past = ResumeXml(compressed, *part->size, limits);
            symbolsLeft -= std::min(symbolsLeft, past.symbolsDecoded);
            if (past.resumed)
                resumed.emplace(e.entryPath, std::move(past));
        }
    }
    return PasswordOutcome::Accepted;
}

QByteArray ProtectedParts::EncryptAgain(
    SecretPartsTarget& target, const QByteArray& manifest, DeepReport& report, PackageReport& package)
{
    if (!m_key || m_decrypted.empty())
        return manifest;
    protection::EncryptedManifestWriter writer;
    zipkit::EntryDeflater deflater;
    for (const QString& entryPath : m_decrypted) {
        const QString name = FullPathOf(entryPath);
        const PartEncryption* part = m_encryption.Find(name);
        if (!part || target.FileSize(name) < 0) {
            writer.Drop(name);
            continue;
        }
        const QByteArray plain = target.ReadFile(name, kMaxDecryptedPart);
        // Its ciphertext goes to the disk; the plain bytes never do.
        target.Release(name);
        std::vector<char> compressed;
        protection::EncryptedPart encrypted;
        if (deflater.Deflate(plain.constData(), std::size_t(plain.size()), compressed))
            encrypted = protection::PartCipher::Encrypt(
                *part, *m_key, QByteArray(compressed.data(), qsizetype(compressed.size())), quint64(plain.size()));
        // A plain part must never stay behind under an entry that says it is encrypted.
        if (!encrypted.ok || !WriteWhole(target, name, encrypted.ciphertext, report)) {
            target.Remove(name);
            writer.Drop(name);
            ++package.protectedPartsLeftOut;
            continue;
        }
        writer.Replace(encrypted.encryption);
    }
    m_key.reset();
    return writer.Apply(manifest);
}

} // namespace recovery
