/*
 * Turns a system error code into readable text, through FormatMessageW on Windows and strerror_r
 * elsewhere, and never returns an empty string.
 */
#include "recovery/SystemError.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace recovery {

QString SystemErrorText(int code)
{
    QString text;
#ifdef _WIN32
    // FormatMessageW allocates this buffer itself, so LocalFree must release it; on failure it
    // stays null, which LocalFree accepts.
    wchar_t* buffer = nullptr;
    const DWORD n
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, DWORD(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (n && buffer)
        text = QString::fromWCharArray(buffer, int(n)).trimmed();
    LocalFree(buffer);
#else
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    text = QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
#else
    if (strerror_r(code, buffer, sizeof buffer) == 0)
        text = QString::fromLocal8Bit(buffer);
#endif
#endif
    // Without a system text, code 5 gives "Error 5".
    if (text.isEmpty())
        text = QStringLiteral("Error %1").arg(code);
    return text;
}

} // namespace recovery
