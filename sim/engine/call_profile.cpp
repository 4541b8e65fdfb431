/*
 * Keeps one histogram of call durations per name and turns it into report lines. Find yields the
 * series, Add counts a duration in it, and Print works out the percentile only when asked, so
 * recording stays cheap. A pointer from Find survives the adding of other names, because map nodes
 * do not move, but not Clear.
 */
#include "call_profile.h"

#include <algorithm>

#include "text_escape.h"
#include "transcript.h"

namespace {

// Values below 2 * kSubBuckets have a bucket each; each doubling above has kSubBuckets buckets.
constexpr unsigned kSubBucketBits = 10;
constexpr uint64_t kSubBuckets = uint64_t(1) << kSubBucketBits;
constexpr uint64_t kExact = 2 * kSubBuckets;

// Drops the fraction of a microsecond; a negative duration counts as 0.
uint64_t Micros(CallProfile::Duration duration) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return micros > 0 ? (uint64_t)micros : 0;
}

} // namespace

size_t CallProfile::Series::Bucket(uint64_t micros) {
    if (micros < kExact)
        return (size_t)micros;
    // The shift leaves the top 11 bits of the value. 5000 has top bit 12, so the shift is 2, 5000
    // >> 2 is 1250, and the bucket is 2 * 1024 + 1250 = 3298.
    unsigned top_bit = 63u - (unsigned)__builtin_clzll(micros);
    unsigned shift = top_bit - kSubBucketBits;
    return (size_t)(shift * kSubBuckets + (micros >> shift));
}

uint64_t CallProfile::Series::BucketTop(size_t bucket) {
    if (bucket < kExact)
        return bucket;
    // Undoes Bucket: the mantissa is 1024 to 2047, so bucket >> 10 is the shift plus 1. Bucket
    // 3298 gives shift 2, mantissa 1250 and top (1251 << 2) - 1 = 5003.
    uint64_t shift = (bucket >> kSubBucketBits) - 1;
    uint64_t mantissa = bucket - shift * kSubBuckets;
    return ((mantissa + 1) << shift) - 1;
}

void CallProfile::Series::Add(Duration duration) {
    ++m_calls;
    // Summed in clock ticks, so the fractions that Micros drops from single calls still count in
    // the total.
    m_total += duration;
    if (duration > m_longest)
        m_longest = duration;
    size_t bucket = Bucket(Micros(duration));
    if (bucket >= m_buckets.size())
        m_buckets.resize(bucket + 1);
    ++m_buckets[bucket];
}

uint64_t CallProfile::Series::MaxMicros() const { return Micros(m_longest); }

uint64_t CallProfile::Series::TotalMicros() const { return Micros(m_total); }

uint64_t CallProfile::Series::PercentileMicros(unsigned percent) const {
    if (m_calls == 0)
        return 0;
    // The nearest rank: the first call, in order of duration, with `percent` of them at or below it.
    uint64_t rank = (m_calls * percent + 99) / 100;
    if (rank == 0)
        rank = 1;
    uint64_t seen = 0;
    for (size_t bucket = 0; bucket < m_buckets.size(); ++bucket) {
        seen += m_buckets[bucket];
        // A bucket's top can exceed every call in it: a lone call of 5000 would read 5003 without
        // the cap.
        if (seen >= rank)
            return std::min(BucketTop(bucket), MaxMicros());
    }
    return MaxMicros();
}

CallProfile::Series *CallProfile::Find(const char *prefix, const char *name) {
    m_key.assign(prefix);
    m_key.append(name ? name : "");
    auto found = m_series.find(m_key);
    if (found == m_series.end())
        found = m_series.emplace(m_key, Series()).first;
    return &found->second;
}

const CallProfile::Series *CallProfile::Get(const std::string &name) const {
    auto found = m_series.find(name);
    return found == m_series.end() ? nullptr : &found->second;
}

void CallProfile::Print(Transcript &transcript) const {
    for (const auto &entry : m_series) {
        const Series &series = entry.second;
        transcript.Line("[profile] " + EscapeText(entry.first) + " calls=" + std::to_string(series.Calls()) +
                        " max_us=" + std::to_string(series.MaxMicros()) +
                        " p99_us=" + std::to_string(series.PercentileMicros(99)) +
                        " total_us=" + std::to_string(series.TotalMicros()));
    }
}
