#pragma once

#include "protection/PartEncryption.h"
#include "protection/SecretBytes.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <stop_token>
#include <tuple>

namespace protection {

// The password of one package, turned into keys. The start key (the password's digest) is the same
// for every part, so both digests are taken once when the object is made and the password itself
// is not kept. Each part then has its own key from its salt and iteration count; each key is
// derived once and kept (wiped with the object), so that a part encrypted again under its own salt
// costs no second derivation. One thread.
class PackageKey {
public:
    explicit PackageKey(const QString& password);

    // The cipher key for `part`; empty when the part is not supported, the derivation fails, or
    // `stop` was requested while it ran (it is looked at every few thousand iterations).
    SecretBytes DeriveKey(const PartEncryption& part, const std::stop_token& stop = {}) const;
    SecretBytes DeriveKey(StartKeyAlgorithm startKey, const QByteArray& salt, int iterationCount, int keySize,
        const std::stop_token& stop = {}) const;
    // Whether the key for `part` was derived already, so that asking for it again costs nothing.
    bool Knows(const PartEncryption& part) const;

private:
    using Values = std::tuple<int, QByteArray, int, int>; // start key, salt, iterations, key size

    SecretBytes m_sha1StartKey;
    SecretBytes m_sha256StartKey;
    mutable std::map<Values, SecretBytes> m_derived;
};

} // namespace protection
