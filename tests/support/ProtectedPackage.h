#pragma once

#include "protection/PartEncryption.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace testsupport {

// A password-protected package as an office suite writes one: mimetype stored first; every other
// part deflated, encrypted (AES-256-CBC, PBKDF2 over the password's SHA-256) and stored with a
// data descriptor; the manifest, deflated and not encrypted, gives each part its encryption data.
class ProtectedPackage {
public:
    ProtectedPackage(QString password, QByteArray mediaType);

    // A few iterations keep the tests quick; the office suite uses 100,000.
    ProtectedPackage& Iterations(int count);
    ProtectedPackage& Part(const QByteArray& name, const QByteArray& plain);
    // A part stored as it is, not encrypted (as some programs write a thumbnail), behind the
    // encrypted ones and listed without encryption data.
    ProtectedPackage& PlainPart(const QByteArray& name, const QByteArray& bytes, const QByteArray& mediaType);
    // The manifest written as it is, in place of the one made from the parts.
    ProtectedPackage& Manifest(const QByteArray& xml);

    QByteArray Build(bool withCentralDirectory = true) const;
    QByteArray ManifestXml() const;
    // Where each part's ciphertext lies in the last Build() result, and its length.
    std::pair<quint64, qsizetype> DataOf(const QByteArray& name) const;
    const QByteArray& Ciphertext(const QByteArray& name) const;

    // The plain bytes of `ciphertext` of a part described by `part`, decrypted with `password` and
    // inflated; empty when that fails.
    static QByteArray Decrypt(
        const protection::PartEncryption& part, const QString& password, const QByteArray& ciphertext);

private:
    void Seal() const;

    QString m_password;
    QByteArray m_mediaType;
    int m_iterations = 1000;
    std::vector<std::pair<QByteArray, QByteArray>> m_parts; // name, plain
    struct Unencrypted {
        QByteArray name, bytes, mediaType;
    };
    std::vector<Unencrypted> m_plainParts;
    QByteArray m_manifestOverride;
    mutable std::map<QByteArray, std::pair<QByteArray, protection::PartEncryption>> m_sealed;
    mutable std::map<QByteArray, std::pair<quint64, qsizetype>> m_offsets;
};

} // namespace testsupport
