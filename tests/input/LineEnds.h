#pragma once

#include <QByteArray>

namespace lineends {

// What a text-mode transfer makes of `bytes`: every LF written as CR LF.
inline QByteArray Mangled(QByteArray bytes)
{
    return bytes.replace("\n", "\r\n");
}

// The bytes with every CR LF read as LF, the way the restored reader should read them.
inline QByteArray Restored(QByteArray bytes)
{
    return bytes.replace("\r\n", "\n");
}

inline bool HasBareLineFeed(const QByteArray& bytes)
{
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1))
        if (i == 0 || bytes[i - 1] != '\r')
            return true;
    return false;
}

} // namespace lineends
