/*
 * Sets process-wide limits: no core file outside Windows and, on Linux, a process marked
 * non-dumpable; Windows builds do nothing.
 */
#include "protection/SecretProcess.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace protection {

void KeepSecretsInThisProcess()
{
#if !defined(_WIN32)
    const rlimit none { 0, 0 };
    setrlimit(RLIMIT_CORE, &none);
#endif
#if defined(__linux__)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

} // namespace protection
