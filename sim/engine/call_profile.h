// The time the plug-in spends in each call the server makes into it (--profile): per name, the
// number of calls, the longest, the 99th percentile and the total, in whole microseconds. Call
// sites hold a null profile when profiling is off, so they read no clock and build no name.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Transcript;

class CallProfile {
  public:
    typedef std::chrono::steady_clock Clock;
    typedef Clock::duration Duration;

    // The durations of one name. Whole microseconds go into a histogram that is exact below 2048
    // and has 1024 buckets per doubling above, so a percentile is off by less than 0.1%; the
    // count, the longest and the total are kept exactly.
    class Series {
      public:
        void Add(Duration duration);
        uint64_t Calls() const { return m_calls; }
        uint64_t MaxMicros() const;
        uint64_t TotalMicros() const;
        // The smallest whole-microsecond value that at least `percent` of the calls stay within.
        uint64_t PercentileMicros(unsigned percent) const;

        // The histogram's bucket of a value, and the largest value in a bucket.
        static size_t Bucket(uint64_t micros);
        static uint64_t BucketTop(size_t bucket);

      private:
        uint64_t m_calls = 0;
        Duration m_total{};
        Duration m_longest{};
        std::vector<uint64_t> m_buckets;
    };

    void Record(const char *name, Duration duration) { Find("", name)->Add(duration); }
    // The series of prefix followed by name; made on first use. It stays where it is.
    Series *Find(const char *prefix, const char *name);
    // Null when nothing was recorded under that name.
    const Series *Get(const std::string &name) const;
    // One "[profile] NAME calls=N max_us=M p99_us=P total_us=T" line per name, sorted by name.
    void Print(Transcript &transcript) const;
    void Clear() { m_series.clear(); }

  private:
    std::map<std::string, Series> m_series;
    std::string m_key; // reused, so that a name seen before costs no allocation
};

// Times its own scope into the profile's series for prefix and name; with no profile it does
// nothing. The series is found before the clock starts, so the look-up is not counted and a name
// that goes away during the call (an unloaded module's text) is not read afterwards.
class ScopedCallTimer {
  public:
    ScopedCallTimer(CallProfile *profile, const char *prefix, const char *name)
        : m_series(profile ? profile->Find(prefix, name) : nullptr) {
        if (m_series)
            m_start = CallProfile::Clock::now();
    }
    ScopedCallTimer(CallProfile *profile, const char *name) : ScopedCallTimer(profile, "", name) {}
    ~ScopedCallTimer() {
        if (m_series)
            m_series->Add(CallProfile::Clock::now() - m_start);
    }
    ScopedCallTimer(const ScopedCallTimer &) = delete;
    ScopedCallTimer &operator=(const ScopedCallTimer &) = delete;

  private:
    CallProfile::Series *m_series;
    CallProfile::Clock::time_point m_start;
};

// Adds the time of its scope to a running sum; with no sum it does nothing.
class ScopedStopwatch {
  public:
    explicit ScopedStopwatch(CallProfile::Duration *sum) : m_sum(sum) {
        if (m_sum)
            m_start = CallProfile::Clock::now();
    }
    ~ScopedStopwatch() {
        if (m_sum)
            *m_sum += CallProfile::Clock::now() - m_start;
    }
    ScopedStopwatch(const ScopedStopwatch &) = delete;
    ScopedStopwatch &operator=(const ScopedStopwatch &) = delete;

  private:
    CallProfile::Duration *m_sum;
    CallProfile::Clock::time_point m_start;
};
