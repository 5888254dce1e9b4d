#pragma once

#include <QByteArray>
#include <QString>

namespace recovery {

// Tells a password-protected package's ciphertext from its plain parts when no manifest says which
// is which: ciphertext is as random as bytes get, while markup and text never are, and a picture
// begins with its format's magic number. Pure; any thread.
class CiphertextJudge {
public:
    // What of a part the judge looks at: its start.
    static constexpr qint64 kLook = 1024;

    // Neither markup nor text: about as many different byte values in the first kilobyte as random
    // bytes would show, control characters that text never holds among them. Says nothing (false)
    // of fewer than 64 bytes.
    static bool LooksEncrypted(const QByteArray& data);
    // Whether the part `fullPath` ("/" separators) that begins with `start` is ciphertext: an XML
    // part that looks encrypted or, short, is no text at all; a picture of a format this judge knows
    // that lacks its magic number and looks encrypted; any other part that looks encrypted. The
    // mimetype and the manifest are never encrypted.
    static bool IsCiphertext(const QString& fullPath, const QByteArray& start);
    // Whether `start` begins as a picture of the format its name's extension gives; false for an
    // extension that IsKnownPictureName() does not know.
    static bool HasPictureMagic(const QString& fullPath, const QByteArray& start);
    static bool IsKnownPictureName(const QString& fullPath);
};

} // namespace recovery
