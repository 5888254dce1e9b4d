#pragma once

#include <cstdlib>

namespace testsupport {

// Every time limit in the tests is a safety net against a hang, never the expected run time. A
// sanitized build on a busy machine runs several times slower, so OBRENTA_TIMEOUT_SCALE (set by
// scripts/test.sh) stretches each limit; 1 when it is not set.
inline int TimeoutScale()
{
    static const int scale = [] {
        const char* text = std::getenv("OBRENTA_TIMEOUT_SCALE");
        const long value = text ? std::strtol(text, nullptr, 10) : 1;
        return value < 1 ? 1 : value > 100 ? 100 : int(value);
    }();
    return scale;
}

// A limit of `ms` milliseconds, stretched by the scale.
inline int SafetyMs(int ms)
{
    return ms * TimeoutScale();
}

} // namespace testsupport

// Qt Test's QTRY_* give up after 5 s; these wait as long, stretched by the scale.
#define OBRENTA_TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, testsupport::SafetyMs(5000))
#define OBRENTA_TRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, testsupport::SafetyMs(5000))
