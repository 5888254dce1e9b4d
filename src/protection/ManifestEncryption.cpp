/*
 * Turns the XML of a package manifest into one PartEncryption per encrypted entry, each with a
 * verdict on whether it can be decrypted. Both Parse overloads wrap their input in a stream reader
 * for Read, which makes a single pass and gathers one entry at a time as unchecked strings in
 * RawEncryption. Once an entry is over, Judge runs Method to settle the algorithms and then Values
 * to decode and bound the rest; the second relies on what the first stored. A sign of public-key
 * encryption overrides all verdicts after the pass, so none is final before Read returns.
 */
#include "protection/ManifestEncryption.h"

#include <QXmlStreamReader>

namespace protection {

namespace {

    const QString kManifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
    // OpenOffice.org 1.x packages, which are Blowfish encrypted.
    const QString kOldManifestNs = QStringLiteral("http://openoffice.org/2001/manifest");
    // Elements of this namespace matter only as signs of public-key encryption; Read skips the
    // others.
    const QString kLoextNs = QStringLiteral("urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0");

    // Both manifest dialects run through the same code, so element and attribute tests must ask
    // here instead of comparing with one namespace.
    bool IsManifestNs(QStringView ns)
    {
        return ns == kManifestNs || ns == kOldManifestNs;
    }

    // A name from the file goes into a message only this long, so a hostile one cannot bloat reports.
    QString Quoted(QStringView name)
    {
        // A name of 61 characters is shown as its first 60 and three dots, so with the quotes the
        // result never exceeds 65 characters.
        constexpr qsizetype kShown = 60;
        QString shown = name.left(kShown).toString();
        if (name.size() > kShown)
            shown += QStringLiteral("...");
        return QLatin1Char('"') + shown + QLatin1Char('"');
    }

    // Goes by local name and namespace, because the prefix is the file's own choice and a foreign
    // attribute may share the name. The view is good only while `attributes` lives. Nullopt means
    // absent, which Method tells apart from present but empty.
    std::optional<QStringView> Attribute(const QXmlStreamAttributes& attributes, QLatin1StringView localName)
    {
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (attribute.name() == localName && IsManifestNs(attribute.namespaceUri()))
                return attribute.value();
        }
        return std::nullopt;
    }

    // Everything read from one encryption-data element, still unchecked.
    struct RawEncryption {
        std::optional<QString> checksumType, checksum;
        std::optional<QString> algorithmName, iv;
        // Records the element itself, apart from its attributes: a missing element means SHA-1,
        // while one without a digest name is an error.
        bool hasStartKey = false;
        std::optional<QString> startKeyName, startKeySize;
        bool hasDerivation = false;
        std::optional<QString> derivationName, derivationKeySize, iterationCount, salt;
        bool closed = false; // the element's end was read
    };

    // Copies the text, since a view from Attribute does not outlive the turn of Read's loop that
    // made it, while the raw values are judged some tokens later. An absent attribute stays
    // absent.
    std::optional<QString> Owned(std::optional<QStringView> value)
    {
        if (!value)
            return std::nullopt;
        return value->toString();
    }

    // `why` is empty exactly when `support` is Supported; Judge copies both into the part.
    struct Verdict {
        PartSupport support;
        QString why;
    };

    // Decodes strict base64 of exactly `size` bytes, or of 1..`size` bytes when `upTo`.
    bool DecodeBase64(const QString& text, qsizetype size, bool upTo, QByteArray* out)
    {
        // Longer text cannot decode to few enough bytes; refuse it before decoding.
        if (text.isEmpty() || text.size() > (size + 2) / 3 * 4 + 8)
            return false;
        // For the 16-byte vector of AES the limit above is (16 + 2) / 3 * 4 + 8 = 32 characters,
        // which leaves room for the 24 that 16 bytes encode to.
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            return false;
        // Vectors and checksums must have the exact length their algorithm fixes, while a salt may
        // be shorter than its limit. *out is written only after this test, so a refusal leaves it
        // as it was.
        if (upTo ? decoded.decoded.size() > size : decoded.decoded.size() != size)
            return false;
        *out = std::move(decoded.decoded);
        return true;
    }

    // Nullopt for absent text, for text that is not wholly a decimal number between optional white
    // space, and for a value outside low..high, both ends included. Passing the same bound twice
    // demands just that value, as Values does for key sizes. The comparison is made in 64 bits
    // before the cast, so 4294967297 is refused and not wrapped to 1.
    std::optional<int> BoundedInt(const std::optional<QString>& text, int low, int high)
    {
        if (!text)
            return std::nullopt;
        bool ok = false;
        const qlonglong value = QStringView(*text).trimmed().toLongLong(&ok);
        if (!ok || value < low || value > high)
            return std::nullopt;
        return static_cast<int>(value);
    }

    // Maps the algorithm names onto the enums in `part` and stops at the first one it cannot
    // accept, so the reason names one obstacle even when there are several. A name that is present
    // but not handled gives UnsupportedMethod, a missing one BadValues. After an early return the
    // later fields are not set, so Values may run only after Supported.
    Verdict Method(const RawEncryption& raw, PartEncryption* part)
    {
        // An absent name becomes an empty string, which matches no cipher; the test of
        // raw.algorithmName further down then tells it from a name that is present but unknown.
        const QString algorithm = raw.algorithmName.value_or(QString());
        if (algorithm == u"http://www.w3.org/2001/04/xmlenc#aes256-cbc")
            part->cipher = CipherAlgorithm::Aes256Cbc;
        else if (algorithm == u"http://www.w3.org/2001/04/xmlenc#aes192-cbc")
            part->cipher = CipherAlgorithm::Aes192Cbc;
        else if (algorithm == u"http://www.w3.org/2001/04/xmlenc#aes128-cbc")
            part->cipher = CipherAlgorithm::Aes128Cbc;
        else if (algorithm == u"Blowfish CFB"
            || algorithm == u"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#blowfish")
            part->cipher = CipherAlgorithm::BlowfishCfb;
        else if (algorithm.startsWith(u"http://www.w3.org/2009/xmlenc11#aes") && algorithm.endsWith(u"-gcm"))
            return { PartSupport::UnsupportedMethod, QStringLiteral("AES-GCM encryption is not supported") };
        else if (!raw.algorithmName)
            return { PartSupport::BadValues, QStringLiteral("the cipher is not named") };
        else
            return { PartSupport::UnsupportedMethod, QStringLiteral("unknown cipher ") + Quoted(algorithm) };

        const QString derivation = raw.derivationName.value_or(QString());
        // Matched by its ending, so that it is reported as Argon2id whatever prefix stands before
        // the word.
        if (derivation.endsWith(u"argon2id"))
            return { PartSupport::UnsupportedMethod, QStringLiteral("Argon2id key derivation is not supported") };
        if (!raw.hasDerivation || !raw.derivationName)
            return { PartSupport::BadValues, QStringLiteral("the key derivation is missing") };
        if (derivation != u"PBKDF2" && derivation != u"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#pbkdf2")
            return { PartSupport::UnsupportedMethod, QStringLiteral("unknown key derivation ") + Quoted(derivation) };

        // Without the element the start key is SHA-1, as in every ODF 1.0/1.1 package.
        if (raw.hasStartKey && !raw.startKeyName)
            return { PartSupport::BadValues, QStringLiteral("the start key digest is not named") };
        // The default is reached only when the whole element is absent, as a nameless one was
        // refused just above.
        const QString startKey = raw.startKeyName.value_or(QStringLiteral("SHA1"));
        if (startKey == u"SHA1" || startKey == u"http://www.w3.org/2000/09/xmldsig#sha1")
            part->startKey = StartKeyAlgorithm::Sha1;
        else if (startKey == u"SHA256" || startKey == u"http://www.w3.org/2000/09/xmldsig#sha256"
            || startKey == u"http://www.w3.org/2001/04/xmlenc#sha256")
            part->startKey = StartKeyAlgorithm::Sha256;
        else
            return { PartSupport::UnsupportedMethod, QStringLiteral("unknown start key digest ") + Quoted(startKey) };

        // A part without a checksum type is still accepted: it can be decrypted, but CheckChecksum
        // then has nothing to test the password with.
        if (!raw.checksumType)
            part->checksumAlgorithm = ChecksumAlgorithm::None;
        else if (*raw.checksumType == u"SHA1/1K"
            || *raw.checksumType == u"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha1-1k")
            part->checksumAlgorithm = ChecksumAlgorithm::Sha1First1K;
        else if (*raw.checksumType == u"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k")
            part->checksumAlgorithm = ChecksumAlgorithm::Sha256First1K;
        else
            return { PartSupport::UnsupportedMethod, QStringLiteral("unknown checksum ") + Quoted(*raw.checksumType) };
        return { PartSupport::Supported, {} };
    }

    // In bytes. Blowfish itself takes keys of many lengths but is held to 16 here. Method has set
    // a real cipher before Values asks, so the zero for Unknown is not met there.
    int CipherKeySize(CipherAlgorithm cipher)
    {
        switch (cipher) {
        case CipherAlgorithm::Aes128Cbc:
        case CipherAlgorithm::BlowfishCfb:
            return 16;
        case CipherAlgorithm::Aes192Cbc:
            return 24;
        case CipherAlgorithm::Aes256Cbc:
            return 32;
        case CipherAlgorithm::Unknown:
            break;
        }
        return 0;
    }

    // Decodes and bounds the values, with sizes chosen by the cipher, start key and checksum that
    // Method stored in `part`, so it must run second. It fills `part` as it goes and may stop
    // halfway; Judge clears the byte strings after such a failure.
    Verdict Values(const RawEncryption& raw, PartEncryption* part)
    {
        // The key size defaults to 16 bytes, which is what Blowfish packages leave out.
        const int wantedKey = CipherKeySize(part->cipher);
        // An AES-256 entry without a key size gets 16 here and fails against the 32 it needs,
        // while AES-128 and Blowfish entries pass with the default.
        const auto keySize
            = raw.derivationKeySize ? BoundedInt(raw.derivationKeySize, wantedKey, wantedKey) : std::optional<int>(16);
        if (!keySize || *keySize != wantedKey)
            return { PartSupport::BadValues, QStringLiteral("the key size does not fit the cipher") };
        part->keySize = *keySize;

        if (raw.startKeySize) {
            // The size is compared but not stored, because the digest already fixes it. An absent
            // size is accepted.
            const int digestSize = part->startKey == StartKeyAlgorithm::Sha256 ? 32 : 20;
            if (!BoundedInt(raw.startKeySize, digestSize, digestSize))
                return { PartSupport::BadValues, QStringLiteral("the start key size does not fit its digest") };
        }

        // There is no default: an absent count is refused just like 0 or 10,000,001. The upper
        // bound caps the time that one entry can make a derivation take.
        const auto iterations = BoundedInt(raw.iterationCount, 1, ManifestEncryption::kMaxIterationCount);
        if (!iterations)
            return { PartSupport::BadValues, QStringLiteral("the iteration count is missing or out of bounds") };
        part->iterationCount = *iterations;

        if (!raw.salt || !DecodeBase64(*raw.salt, ManifestEncryption::kMaxSaltSize, true, &part->salt))
            return { PartSupport::BadValues, QStringLiteral("the salt is missing, not base64 or too long") };

        // One cipher block: 8 bytes for Blowfish, 16 for AES whatever its key size.
        const qsizetype ivSize = part->cipher == CipherAlgorithm::BlowfishCfb ? 8 : 16;
        if (!raw.iv || !DecodeBase64(*raw.iv, ivSize, false, &part->iv))
            return { PartSupport::BadValues,
                QStringLiteral("the initialisation vector is missing, not base64 or of the wrong size") };

        // A checksum without a declared type is ignored, since nothing tells how it was computed.
        if (part->checksumAlgorithm != ChecksumAlgorithm::None) {
            const qsizetype digestSize = part->checksumAlgorithm == ChecksumAlgorithm::Sha256First1K ? 32 : 20;
            if (!raw.checksum || !DecodeBase64(*raw.checksum, digestSize, false, &part->checksum))
                return { PartSupport::BadValues,
                    QStringLiteral("the checksum is missing, not base64 or of the wrong size") };
        }
        return { PartSupport::Supported, {} };
    }

    PartEncryption Judge(const RawEncryption& raw, PartEncryption part)
    {
        Verdict verdict = Method(raw, &part);
        if (verdict.support == PartSupport::Supported)
            verdict = Values(raw, &part);
        // An entry cut between two child elements can look whole. If a SHA-256 part lost its
        // start-key-generation element that way, Method would settle on SHA-1 and the derived key
        // would be wrong, so the end of the encryption data must have been read. An earlier
        // failure keeps its own, more exact reason.
        if (verdict.support == PartSupport::Supported && !raw.closed)
            verdict
                = { PartSupport::BadValues, QStringLiteral("the manifest is cut inside this entry's encryption data") };
        part.support = verdict.support;
        part.why = verdict.why;
        if (!part.IsSupported()) {
            // Nothing half-checked is left for a caller to trust by mistake.
            part.iv.clear();
            part.salt.clear();
            part.checksum.clear();
        }
        return part;
    }

} // namespace

ManifestEncryption ManifestEncryption::Parse(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    return Read(reader);
}

ManifestEncryption ManifestEncryption::Parse(QIODevice& xml)
{
    QXmlStreamReader reader(&xml);
    return Read(reader);
}

// Holds the state of one open entry at a time. A parse error ends the loop but not the method:
// what was gathered up to then is still judged and returned along with the error text.
ManifestEncryption ManifestEncryption::Read(QXmlStreamReader& reader)
{
    ManifestEncryption result;

    bool inEntry = false;
    bool inEncryption = false;
    PartEncryption entry;
    RawEncryption raw;
    // Unlike inEncryption, this stays true after the encryption data ends. It marks the entry for
    // finishEntry and keeps a second encryption-data element from overwriting the first.
    bool entryEncrypted = false;

    // Runs at an entry's end tag, at the start of the next entry and after the loop, so an entry
    // that was never closed is judged too; clearing inEntry makes a repeated call do nothing.
    // Entries without encryption data or without a path are left out, and of several encrypted
    // entries with the same path the first wins.
    auto finishEntry = [&] {
        if (inEntry && entryEncrypted && !entry.fullPath.isEmpty() && !result.m_parts.contains(entry.fullPath))
            result.m_parts.insert(entry.fullPath, Judge(raw, entry));
        inEntry = false;
        inEncryption = false;
        entryEncrypted = false;
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView ns = reader.namespaceUri();
            const QStringView name = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            // Must come before the namespace filter below, which would drop the elements of
            // kLoextNs.
            if ((name == u"keyinfo" || name == u"KeyInfo" || name == u"encrypted-key")
                && (IsManifestNs(ns) || ns == kLoextNs)) {
                result.m_hasPublicKeys = true;
            } else if (!IsManifestNs(ns)) {
                continue;
            } else if (name == u"file-entry") {
                finishEntry();
                inEntry = true;
                // Both are reset together; otherwise an attribute missing from this entry would
                // keep its value from the one before.
                entry = PartEncryption();
                raw = RawEncryption();
                entry.fullPath
                    = Attribute(attributes, QLatin1StringView("full-path")).value_or(QStringView()).toString();
                entry.mediaType
                    = Attribute(attributes, QLatin1StringView("media-type")).value_or(QStringView()).toString();
                // A size that is not an unsigned number is passed over and does not make the part
                // unsupported.
                if (const auto size = Attribute(attributes, QLatin1StringView("size"))) {
                    bool ok = false;
                    const qulonglong value = size->trimmed().toULongLong(&ok);
                    if (ok)
                        entry.size = value;
                }
            } else if (inEntry && name == u"encryption-data" && !entryEncrypted) {
                inEncryption = true;
                entryEncrypted = true;
                raw.checksumType = Owned(Attribute(attributes, QLatin1StringView("checksum-type")));
                raw.checksum = Owned(Attribute(attributes, QLatin1StringView("checksum")));
            } else if (inEncryption && name == u"algorithm") {
                raw.algorithmName = Owned(Attribute(attributes, QLatin1StringView("algorithm-name")));
                raw.iv = Owned(Attribute(attributes, QLatin1StringView("initialisation-vector")));
            } else if (inEncryption && name == u"start-key-generation") {
                raw.hasStartKey = true;
                raw.startKeyName = Owned(Attribute(attributes, QLatin1StringView("start-key-generation-name")));
                raw.startKeySize = Owned(Attribute(attributes, QLatin1StringView("key-size")));
            } else if (inEncryption && name == u"key-derivation") {
                raw.hasDerivation = true;
                raw.derivationName = Owned(Attribute(attributes, QLatin1StringView("key-derivation-name")));
                raw.derivationKeySize = Owned(Attribute(attributes, QLatin1StringView("key-size")));
                raw.iterationCount = Owned(Attribute(attributes, QLatin1StringView("iteration-count")));
                raw.salt = Owned(Attribute(attributes, QLatin1StringView("salt")));
            }
        } else if (token == QXmlStreamReader::EndElement && IsManifestNs(reader.namespaceUri())) {
            if (reader.name() == u"encryption-data" && inEncryption) {
                raw.closed = true;
                inEncryption = false;
            } else if (reader.name() == u"file-entry") {
                finishEntry();
            }
        }
    }
    // Kept beside the parts instead of replacing them. IsComplete tests only whether this text is
    // empty, so it must never be empty after an error; the position in it sees to that.
    if (reader.hasError()) {
        result.m_parseError = QStringLiteral("line %1, column %2: %3")
                                  .arg(reader.lineNumber())
                                  .arg(reader.columnNumber())
                                  .arg(reader.errorString());
    }
    // An entry whose encryption data was read to its end is usable even when the cut came after it.
    finishEntry();
    // Waits until the loop is over, because a key element may follow entries that were judged
    // already.
    if (result.m_hasPublicKeys) {
        // The key is sealed for the recipients' keys, so no password opens these parts.
        for (PartEncryption& part : result.m_parts) {
            part.support = PartSupport::UnsupportedMethod;
            part.why = QStringLiteral("the package is encrypted for public-key recipients, not by password");
            part.iv.clear();
            part.salt.clear();
            part.checksum.clear();
        }
    }
    return result;
}

// Null when the path has no encrypted entry. The pointer leads into m_parts, so it is good only
// while this object lives and is not assigned to.
const PartEncryption* ManifestEncryption::Find(const QString& fullPath) const
{
    const auto found = m_parts.constFind(fullPath);
    return found == m_parts.constEnd() ? nullptr : &found.value();
}

} // namespace protection
