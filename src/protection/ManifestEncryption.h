#pragma once

#include "protection/PartEncryption.h"

#include <QByteArray>
#include <QMap>
#include <QString>

class QIODevice;
class QXmlStreamReader;

namespace protection {

// The encrypted parts of a package as its META-INF/manifest.xml describes them. A damaged or cut
// manifest gives what parsed before the damage. Every value is checked and bounded here, so a part
// that comes out supported can be derived and decrypted without further checks; a hostile value
// makes only its own part unsupported.
class ManifestEncryption {
public:
    // Bounds on values the manifest is trusted with. LibreOffice writes 100,000 iterations and a
    // 16-byte salt; ten million iterations still take only seconds.
    static constexpr int kMaxIterationCount = 10'000'000;
    static constexpr int kMaxSaltSize = 64;

    static ManifestEncryption Parse(const QByteArray& xml);
    // The same read from a device piece by piece: a manifest of many entries is never held whole.
    static ManifestEncryption Parse(QIODevice& xml);

    // The entries that carry encryption data, by full path, supported or not.
    const QMap<QString, PartEncryption>& Parts() const { return m_parts; }
    const PartEncryption* Find(const QString& fullPath) const;
    bool IsEmpty() const { return m_parts.isEmpty(); }

    // False when the XML ended early or was malformed; ParseError() then says where.
    bool IsComplete() const { return m_parseError.isEmpty(); }
    QString ParseError() const { return m_parseError; }

    // The package names recipients' public keys: its parts are encrypted for them, not by password,
    // and all of them are then UnsupportedMethod.
    bool HasPublicKeys() const { return m_hasPublicKeys; }

private:
    static ManifestEncryption Read(QXmlStreamReader& reader);

    QMap<QString, PartEncryption> m_parts;
    QString m_parseError;
    bool m_hasPublicKeys = false;
};

} // namespace protection
