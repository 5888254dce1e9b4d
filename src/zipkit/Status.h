#pragma once

#include <QString>

namespace zipkit {

// What a kit operation did. Ok, or why it failed; a failure on our side (a file that cannot be
// opened, read or written) also carries the system's error number. Cheap to copy.
class Status {
public:
    enum class Kind {
        Ok,
        InvalidArgument, // no handle, or a buffer too small for what was asked
        NameTooLong, // the entry name does not fit the archive's name field
        Unreadable, // a file to read cannot be opened or read (system error)
        SourceChanged, // a file to add changed its size while it was read
        CannotCreate, // the archive file cannot be created (system error)
        WriteFailed, // writing the archive failed (system error)
        CorruptData, // the deflate stream is damaged
        Truncated, // the deflate stream ends before the wanted size
        SinkRefused, // the receiver of inflated bytes gave up
        NotReached, // not attempted: a stop request, or the archive failed before
    };

    Status() = default;
    static Status Ok() { return {}; }
    static Status Error(Kind kind, int systemError = 0) { return Status(kind, systemError); }

    bool IsOk() const { return m_kind == Kind::Ok; }
    Kind GetKind() const { return m_kind; }
    // The system's error number of a failure on our side; 0 when the system reported none.
    int SystemError() const { return m_systemError; }
    // The system's own message for SystemError(); empty when there is none.
    QString SystemText() const;
    // A short English description for logs and reports, with the system's message when there is one.
    QString Text() const;

    bool operator==(const Status&) const = default;

private:
    Status(Kind kind, int systemError)
        : m_kind(kind)
        , m_systemError(systemError)
    {
    }

    Kind m_kind = Kind::Ok;
    int m_systemError = 0;
};

// The system's own message for an error number (strerror on POSIX, FormatMessage on Windows).
// Never empty: an unknown number gives "Error <number>".
QString SystemErrorText(int code);

} // namespace zipkit
