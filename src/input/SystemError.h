#pragma once

#include <QString>

namespace recovery {

// The system's own message for an error code (strerror on POSIX, FormatMessage on Windows).
// Never empty: an unknown code gives "Error <code>".
QString SystemErrorText(int code);

} // namespace recovery
