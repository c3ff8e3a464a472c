#pragma once

// In-memory zones and a small rendering harness for the note, voice and
// filter tests. Zones are generated here; the engine only borrows them.

#include "Vorn.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace voicefixture
{
constexpr double kPi = 3.14159265358979323846;

struct Output
{
    std::vector<float> left, right;
};

class VoiceEngine
{
public:
    explicit VoiceEngine(float rate = 44100.0f) : engine(std::make_unique<Vorn>())
    {
        engine->setSampleRate(rate);
        // A plain voice: instant attack, full sustain, quick release, no
        // filter, no modulation.
        engine->ampAttack = 0.0f;
        engine->ampDecay = 0.5f;
        engine->ampSustain = 1.0f;
        engine->ampRelease = 0.0f;
        engine->filterType = 0;
        engine->filterEnvAmount = 0.0f;
        engine->keyTrack = 0.0f;
        engine->modSlotCount = 0;
        std::memset(engine->modSource, 0, sizeof(engine->modSource));
        engine->polyphony = 12;
        zones.reserve(64);
        data.reserve(64);
    }

    ~VoiceEngine()
    {
        engine->regions = nullptr;
        engine->regionCount = 0;
    }

    // Adds a zone of `frames` frames whose channel c holds frame i as
    // sample(i, c); returns its index. Call install() after the last one.
    template <typename Generator>
    int addZone(int frames, int channels, double dataRate, Generator sample)
    {
        data.emplace_back(size_t(frames) * size_t(channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                data.back()[size_t(i) * size_t(channels) + size_t(c)] = float(sample(i, c));
        Region zone;
        zone.samples = data.back().data();
        zone.frameCount = frames;
        zone.channelCount = channels;
        zone.sampleRate = dataRate;
        zones.push_back(zone);
        install();
        return int(zones.size()) - 1;
    }

    // A sine of `hz` at `dataRate`, looped over the whole zone (frames should
    // hold whole cycles).
    int addSine(double hz, int frames, double dataRate = 44100.0, int channels = 1, bool looped = true)
    {
        const int index = addZone(frames, channels, dataRate,
                                  [&](int i, int) { return 0.8 * std::sin(2.0 * kPi * hz * i / dataRate); });
        zones[size_t(index)].looped = looped ? 1 : 0;
        zones[size_t(index)].loopStart = 0.0;
        zones[size_t(index)].loopEnd = frames;
        return index;
    }

    Region& zone(int index) { return zones[size_t(index)]; }

    // A REX loop of the zones added so far, one quarter note each (15,360
    // ticks) on keys 36 up, with the loop marker on key 35; then install().
    void installRexLoop(double dataRate)
    {
        const int slices = int(zones.size());
        for (int s = 0; s < slices; ++s)
        {
            zones[size_t(s)].loKey = zones[size_t(s)].hiKey = zones[size_t(s)].keyCenter = int8_t(36 + s);
            zones[size_t(s)].ppqPosition = 15360 * s;
        }
        Region marker;
        marker.loKey = marker.hiKey = marker.keyCenter = 35;
        marker.isRexLoop = 1;
        marker.sampleRate = dataRate;
        marker.ppqPosition = slices * 15360;
        zones.push_back(marker);
        install();
        engine->rexSliceCount = slices;
    }

    void install()
    {
        engine->regions = zones.data();
        engine->regionCount = int32_t(zones.size());
    }

    // Renders n samples through renderVoices in chunks; main and dry pairs
    // summed.
    Output render(int n)
    {
        Output out;
        out.left.assign(size_t(n), 0.0f);
        out.right.assign(size_t(n), 0.0f);
        std::vector<float> dryLeft(size_t(n), 0.0f), dryRight(size_t(n), 0.0f);
        for (int start = 0; start < n; start += kChunk)
        {
            const int count = std::min(kChunk, n - start);
            float* main[2] = { out.left.data() + start, out.right.data() + start };
            float* dry[2] = { dryLeft.data() + start, dryRight.data() + start };
            engine->renderVoices(count, main, dry, start % kMaxBlock);
        }
        for (int i = 0; i < n; ++i)
        {
            out.left[size_t(i)] += dryLeft[size_t(i)];
            out.right[size_t(i)] += dryRight[size_t(i)];
        }
        return out;
    }

    Vorn& operator*() { return *engine; }
    Vorn* operator->() { return engine.get(); }

    std::unique_ptr<Vorn> engine;
    std::vector<Region> zones;
    std::vector<std::vector<float>> data;
};

// Frequency from upward zero crossings, interpolated, over samples from..to.
inline double zeroCrossingFrequency(const std::vector<float>& x, int from, int to, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const float a = x[size_t(i - 1)], b = x[size_t(i)];
        if (a < 0.0f && b >= 0.0f)
        {
            const double t = (i - 1) + double(a) / double(a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * rate / (last - first);
}

inline double rms(const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double(x[size_t(i)]) * double(x[size_t(i)]);
    return std::sqrt(sum / std::max(1, to - from));
}

// True when every sample is finite and none is denormal.
inline bool allClean(const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite(v) || std::fpclassify(v) == FP_SUBNORMAL)
            return false;
    return true;
}
} // namespace voicefixture
