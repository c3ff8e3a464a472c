#pragma once

// A plain timing harness: a warm-up run, then several timed repetitions, and
// the median, fastest and slowest of them.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <vector>
#if defined(__linux__)
#include <unistd.h>
#endif

namespace bench
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

struct Config
{
    bool quick = false;
    int only = 0;             // 0 = every case
    int repetitions = 7;
    double seconds = 2.0;     // audio per repetition
    double warmUp = 0.5;      // audio before the first repetition
};

struct Stats
{
    double median = 0.0, fastest = 0.0, slowest = 0.0;
    int runs = 0;
};

inline Stats summarise(std::vector<double> values)
{
    Stats s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    s.fastest = values.front();
    s.slowest = values.back();
    s.runs = int(n);
    return s;
}

inline double nowSeconds()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread: on a busy machine this leaves out the
// time other processes held the core, which is what "a fraction of one
// core" means. Falls back to the wall clock where the thread clock is
// missing.
inline double threadSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
#endif
    return nowSeconds();
}

// Runs `work(samples)` once for warm-up, then `repetitions` times, and
// returns nanoseconds per sample for each timed run.
template <typename Work>
Stats timePerSample(const Config& config, Work&& work)
{
    const int warm = std::max(kBlock, int(config.warmUp * kRate));
    const int samples = std::max(kBlock, int(config.seconds * kRate));
    work(warm);
    std::vector<double> perSample;
    for (int r = 0; r < config.repetitions; ++r)
    {
        const double start = threadSeconds();
        work(samples);
        perSample.push_back((threadSeconds() - start) * 1e9 / samples);
    }
    return summarise(perSample);
}

// ns per stereo sample, with the real-time factor at 48 kHz.
inline void printRealTime(const char* label, const Stats& s)
{
    const double budget = 1e9 / kRate;
    std::printf("  %-44s %9.1f ns/sample (min %.1f, max %.1f, median of %d)  %7.1fx real time  %6.3f %% of a core\n",
                label, s.median, s.fastest, s.slowest, s.runs, budget / s.median, 100.0 * s.median / budget);
}

// Bytes the heap hands out right now.
inline double heapBytes()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
#else
    return 0.0;
#endif
}

// Bytes of the process the system holds in memory right now (0 where it
// does not say): what freed memory the C library gave back shows here.
inline double residentBytes()
{
#if defined(__linux__)
    long long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
#else
    return 0.0;
#endif
}

#if KORVANI_BENCH_PLUGIN
void runPluginCase(const Config& config);
#endif
} // namespace bench
