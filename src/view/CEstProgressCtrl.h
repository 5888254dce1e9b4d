#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

namespace view {

// A progress bar that writes its percentage and an estimated completion time over itself. The
// estimate starts at the first paint with a position above 0 and is refined at every paint;
// SetRange resets it. Interface thread only (the jobs reach it through the view's operations).
class CEstProgressCtrl : public QWidget {
    Q_OBJECT

public:
    explicit CEstProgressCtrl(QWidget* parent = nullptr);

    // Resets the estimate, then sets the range.
    void SetRange(int lower, int upper);
    // Plain set-position (no reset); a position above the upper bound fills the bar.
    void SetPos(int pos);
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    int Pos() const { return m_pos; }

    // What a paint does to the estimate, at the clock's current time.
    void UpdateEstimate();
    // The text drawn in the bar: empty until an estimate exists.
    virtual QString GetProgressText() const;
    double Fraction() const { return m_fraction; }

    // The clock: local time in whole seconds. Replaceable for tests.
    void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // A time of day in the user's own format (with seconds, without a time zone).
    static QString FormatTimeOfDay(const QTime& time);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Reset();

    QDateTime m_estimatedCompletion; // invalid until estimated
    bool m_remainingValid = false;
    double m_fraction = 0;
    QDateTime m_start; // invalid until the first paint with a fraction above 0
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    std::function<QDateTime()> m_clock;
};

} // namespace view
