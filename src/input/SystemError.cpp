#include "input/SystemError.h"

#include "zipkit/Status.h"

namespace recovery {

QString SystemErrorText(int code)
{
    // One source for the system's messages: the kit reports its own failures with the same text.
    return zipkit::SystemErrorText(code);
}

} // namespace recovery
