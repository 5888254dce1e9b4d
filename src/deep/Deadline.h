#pragma once

#include <chrono>

namespace recovery {

// A point in time after which optional work gives up; one may be shared by the entries of a file.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // A deadline that never passes.
    Deadline() = default;
    explicit Deadline(Clock::duration budget)
        : m_end(Clock::now() + budget)
    {
    }

    bool Passed() const { return m_end != Clock::time_point::max() && Clock::now() >= m_end; }
    // The earlier of this deadline and `budget` from now.
    Deadline Within(Clock::duration budget) const
    {
        Deadline d(budget);
        if (m_end < d.m_end)
            d.m_end = m_end;
        return d;
    }

private:
    Clock::time_point m_end = Clock::time_point::max();
};

} // namespace recovery
