// The call profile of --profile: exact counts, longest and totals, the 99th percentile as the
// nearest rank (within 0.1% above the histogram's exact range), and the lines sorted by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/call_profile.h"
#include "engine/transcript.h"

namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

// Durations go in as nanoseconds and come out as whole microseconds. The 99th percentile is the
// call at that rank, shortest first: of 100 calls it is the 99th, so one slow call stays beyond it
// and two reach it; of 200 it is the 198th, so it takes three.
TEST(CallProfileSeries, CountLongestTotalAndPercentile) {
    struct Run {
        long long ns;
        int calls;
    };
    // Bounds and results are in microseconds, the runs in nanoseconds. Equal p99 bounds demand an
    // exact answer; the last case allows 100000 to 100097.
    struct Case {
        const char *what;
        std::vector<Run> runs;
        uint64_t p99_low, p99_high, max, total;
    } cases[] = {
        {"one call", {{7000, 1}}, 7, 7, 7, 7},
        {"one slow call of a hundred is beyond the 99th", {{3000, 99}, {500000, 1}}, 3, 3, 500, 797},
        {"two slow calls of a hundred reach it", {{3000, 98}, {500000, 2}}, 500, 500, 500, 1294},
        {"of two hundred, two slow ones stay beyond it", {{1000, 198}, {900000, 2}}, 1, 1, 900, 1998},
        {"of two hundred, three slow ones reach it", {{1000, 197}, {900000, 3}}, 900, 900, 900, 2897},
        // Whole microseconds of the sum, not a sum of whole microseconds.
        {"calls below a microsecond", {{999, 3}}, 0, 0, 0, 2},
        {"beyond the exact range, never above the longest",
         {{1000000000, 100}},
         1000000,
         1000000,
         1000000,
         100000000},
        {"beyond the exact range, within 0.1%",
         {{100000000, 99}, {100500000, 1}},
         100000,
         100000 + 100000 / 1024,
         100500,
         10000500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CallProfile::Series series;
        uint64_t calls = 0;
        for (const Run &run : c.runs) {
            for (int i = 0; i < run.calls; ++i)
                series.Add(nanoseconds(run.ns));
            calls += (uint64_t)run.calls;
        }
        EXPECT_EQ(calls, series.Calls());
        EXPECT_EQ(c.max, series.MaxMicros());
        EXPECT_EQ(c.total, series.TotalMicros());
        EXPECT_GE(series.PercentileMicros(99), c.p99_low);
        EXPECT_LE(series.PercentileMicros(99), c.p99_high);
    }
}

TEST(CallProfileSeries, BucketsAreContiguousExactBelow2048AndNarrowAbove) {
    std::vector<uint64_t> values;
    for (uint64_t v = 0; v < 70000; ++v)
        values.push_back(v);
    // Each power of two is tried with both neighbours, where a boundary error would show, and with
    // a value a third of the way to the next power. Stopping at bit 62 keeps top + 1 within 64
    // bits.
    for (int bit = 16; bit < 63; ++bit) {
        uint64_t power = uint64_t(1) << bit;
        for (uint64_t v : {power - 1, power, power + 1, power + power / 3})
            values.push_back(v);
    }
    for (uint64_t v : values) {
        size_t bucket = CallProfile::Series::Bucket(v);
        uint64_t top = CallProfile::Series::BucketTop(bucket);
        ASSERT_LE(v, top) << v;
        if (v < 2048) {
            ASSERT_EQ(v, top);
        }
        // The bucket's top may exceed a value by 2 at 2048 and by 1024 at 1048576, which bounds
        // the percentile's error.
        ASSERT_LE(top - v, v / 1024) << v;
        // The bucket ends at its top, and the next value starts the next bucket.
        ASSERT_EQ(bucket, CallProfile::Series::Bucket(top)) << v;
        ASSERT_EQ(bucket + 1, CallProfile::Series::Bucket(top + 1)) << v;
    }
}

// Names sort by character code, so the capitals of Load and Unload come before command: and
// event:.
TEST(CallProfile, PrintsOneLinePerNameSortedByName) {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    {
        Transcript transcript(out);
        CallProfile profile;
        profile.Record("event:round_end", microseconds(40));
        profile.Record("Unload", microseconds(5));
        { ScopedCallTimer timer(&profile, "command:", "rpg_help"); }
        profile.Record("Unload", microseconds(12));
        profile.Record("Load", nanoseconds(2500));
        profile.Print(transcript);
    }
    // The memory stream updates buffer and size only on a flush or close, so they can't be read
    // before this.
    fflush(out);
    std::istringstream text(std::string(buffer, size));
    // The text has been copied by now. The stream must be closed before its buffer is freed, and
    // the buffer is the caller's to free.
    fclose(out);
    free(buffer);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("[profile] Load calls=1 max_us=2 p99_us=2 total_us=2", lines[0]);
    EXPECT_EQ("[profile] Unload calls=2 max_us=12 p99_us=12 total_us=17", lines[1]);
    // The timed call lasts a different time on each run, so only the start of its line is
    // compared.
    EXPECT_EQ(0u, lines[2].find("[profile] command:rpg_help calls=1 max_us=")) << lines[2];
    EXPECT_EQ("[profile] event:round_end calls=1 max_us=40 p99_us=40 total_us=40", lines[3]);
}

} // namespace
