#pragma once

#include <atomic>
#include <stop_token>

namespace jobs {

// The scanners read a flag that turns 0 when the user stops; this one follows a job's stop token.
// Lives on the job thread for one job; the token's request_stop() may come from any thread.
class ScanStopFlag {
public:
    explicit ScanStopFlag(std::stop_token stop)
        : m_clearOnStop(std::move(stop), Clear { &m_keepScanning })
    {
    }
    ScanStopFlag(const ScanStopFlag&) = delete;
    ScanStopFlag& operator=(const ScanStopFlag&) = delete;

    // 1 until a stop is requested, then 0.
    const std::atomic<int>& Flag() const { return m_keepScanning; }

private:
    struct Clear {
        std::atomic<int>* flag;
        void operator()() const noexcept { flag->store(0); }
    };

    std::atomic<int> m_keepScanning { 1 }; // before the callback, which may run at once
    std::stop_callback<Clear> m_clearOnStop;
};

} // namespace jobs
