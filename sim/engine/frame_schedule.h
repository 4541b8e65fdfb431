// When each frame of `realtime` is due: one tick after the one before, counted from a base so that
// no rounding piles up. A frame that starts late (the one before overran) starts at once and
// becomes the new base: the ticks it missed are not made up in a burst.
#pragma once

#include <chrono>

class FrameSchedule {
  public:
    using Clock = std::chrono::steady_clock;

    FrameSchedule(Clock::time_point start, double tickrate) : m_base(start), m_interval(1.0 / tickrate) {}

    // When the next frame is to start, asked at `now`: its due time, or `now` when that has passed.
    Clock::time_point Next(Clock::time_point now) {
        ++m_since_base;
        Clock::time_point due = m_base + std::chrono::duration_cast<Clock::duration>(m_since_base * m_interval);
        if (now < due)
            return due;
        m_base = now;
        m_since_base = 0;
        return now;
    }

  private:
    Clock::time_point m_base;
    std::chrono::duration<double> m_interval;
    long m_since_base = 0;
};
