#pragma once

#include "protection/PartEncryption.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace protection {

// Rewrites a manifest for parts that were encrypted anew or left out. Of a replaced part's entry
// only the size, checksum, initialisation vector and salt values change; a dropped part's entry
// goes with the white space before it. Every other byte stays as it was, so whatever else the
// manifest holds, or whatever damage the repair left alone, is not touched.
class EncryptedManifestWriter {
public:
    // The new values for the entry of `part.fullPath`.
    void Replace(const PartEncryption& part);
    void Drop(const QString& fullPath);

    // The rewritten manifest. Paths asked for but without an entry in `xml` go to *notFound. An
    // entry cut before its end tag is rewritten as far as it goes, or dropped up to the end.
    QByteArray Apply(const QByteArray& xml, QStringList* notFound = nullptr) const;

private:
    QMap<QString, PartEncryption> m_replaced;
    QSet<QString> m_dropped;
};

} // namespace protection
