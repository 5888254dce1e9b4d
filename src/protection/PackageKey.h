#pragma once

#include "protection/PartEncryption.h"
#include "protection/SecretBytes.h"

#include <QString>

namespace protection {

// The password of one package, turned into keys. The start key (the password's digest) is the same
// for every part, so both digests are taken once when the object is made and the password itself
// is not kept. Each part then has its own key from its salt and iteration count.
class PackageKey {
public:
    explicit PackageKey(const QString& password);

    // The cipher key for `part`; empty when the part is not supported or the derivation fails.
    SecretBytes DeriveKey(const PartEncryption& part) const;
    SecretBytes DeriveKey(StartKeyAlgorithm startKey, const QByteArray& salt, int iterationCount, int keySize) const;

private:
    SecretBytes m_sha1StartKey;
    SecretBytes m_sha256StartKey;
};

} // namespace protection
