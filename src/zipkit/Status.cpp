/*
 * Turns a status into one line of English for logs and reports. The text starts from a fixed
 * phrase for the kind of failure and adds the operating system's message when an error number was
 * recorded. Looking up that message is the platform-dependent part, and it uses no state shared
 * between calls.
 */
#include "zipkit/Status.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zipkit {

namespace {
    // The switch has no default, so a compiler can warn when a new kind lacks a phrase; the empty
    // string after it covers only values outside the enum.
    QString KindText(Status::Kind kind)
    {
        switch (kind) {
        case Status::Kind::Ok:
            return QStringLiteral("ok");
        case Status::Kind::InvalidArgument:
            return QStringLiteral("invalid argument");
        case Status::Kind::NameTooLong:
            return QStringLiteral("entry name too long");
        case Status::Kind::Unreadable:
            return QStringLiteral("cannot read the file");
        case Status::Kind::SourceChanged:
            return QStringLiteral("the file changed while it was read");
        case Status::Kind::CannotCreate:
            return QStringLiteral("cannot create the archive");
        case Status::Kind::WriteFailed:
            return QStringLiteral("writing the archive failed");
        case Status::Kind::CorruptData:
            return QStringLiteral("damaged deflate data");
        case Status::Kind::Truncated:
            return QStringLiteral("deflate data ends early");
        case Status::Kind::SinkRefused:
            return QStringLiteral("the receiver gave up");
        case Status::Kind::NotReached:
            return QStringLiteral("not reached");
        }
        return QString();
    }
}

QString Status::SystemText() const
{
    // Zero means no error was recorded; looking it up anyway would give a message such as
    // "Success" and attach it to a failure.
    return m_systemError != 0 ? SystemErrorText(m_systemError) : QString();
}

QString Status::Text() const
{
    const QString system = SystemText();
    // Unreadable with ENOENT gives "cannot read the file: No such file or directory" on Linux,
    // while Truncated without a number gives just its phrase.
    return system.isEmpty() ? KindText(m_kind) : KindText(m_kind) + QStringLiteral(": ") + system;
}

QString SystemErrorText(int code)
{
    QString text;
#ifdef _WIN32
    wchar_t* buffer = nullptr;
    // The system allocates the buffer itself, which is why the pointer's address is passed and
    // LocalFree must follow. Inserts are ignored because no arguments are supplied for
    // placeholders in the message.
    const DWORD n
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, DWORD(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // System messages usually end in a line break, which trimming removes so that the text fits
    // into a log line.
    if (n && buffer)
        text = QString::fromWCharArray(buffer, int(n)).trimmed();
    LocalFree(buffer);
#else
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    text = QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
#else
    // This variant returns a number, with zero for success, and writes the message into the
    // buffer.
    if (strerror_r(code, buffer, sizeof buffer) == 0)
        text = QString::fromLocal8Bit(buffer);
#endif
#endif
    if (text.isEmpty())
        text = QStringLiteral("Error %1").arg(code);
    return text;
}

} // namespace zipkit
