// LFO rates, tables and the per-voice evaluation.
#include "Vorn.h"
#include "Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Every engine in this file runs at this rate, so dividing a sample count by 44,100 gives seconds.
constexpr double kRate = 44100.0;

// Builds an engine without setSampleRate. The rate, the 2^32 phase scale and the tables are set
// directly, with tempo 120 for synced rates.
std::unique_ptr<Vorn> makeEngine()
{
    auto e = std::make_unique<Vorn>();
    e->sampleRate = kRate;
    e->phaseScale = float(4294967296.0 / kRate);
    e->tempo = 120.0f;
    e->buildTables(float(kRate));
    return e;
}

// Skew v as the parameter conversion stores it.
void setSkew(Vorn& e, int n, float v)
{
    // Trace at v = 0.5: ramp power 16^0.5 × 0.25 = 1 and sine power 4^0.5 × 0.5 = 1, so both
    // shapes stay unbent, and pulse width is 0.5. At v = 1 the ramp power is 4; at v = 0 the sine
    // power is 0.5.
    e.lfoRampPower[n] = float(std::pow(16.0, v)) * 0.25f;
    e.lfoSinePower[n] = float(std::pow(4.0, v)) * 0.5f;
    e.lfoPulseWidth[n] = v;
    // A one-pole coefficient for a corner of 100000^(1 − v) Hz. v = 1 gives 1 Hz, a coefficient
    // near 1.4e-4. v = 0 gives 100 kHz, a coefficient near 1, so held values jump.
    e.lfoSmoothing[n] = float(1.0 - std::exp(-2.0 * 3.14159265358979 * std::pow(100000.0, 1.0 - v) / kRate));
}

// n is 0-based: 0 selects the LFO 1 builder.
void build(Vorn& e, int n)
{
    if (n == 0)
        e.buildLfo1Table();
    else if (n == 1)
        e.buildLfo2Table();
    else
        e.buildLfo3Table();
}

// Frequency of LFO n on a voice, from the upward zero crossings of its
// chunk-rate values (interpolated between chunks).
double measureFrequency(Vorn& e, int n, double seconds)
{
    // Voice{} zero-initialises the voice, so its LFOs start from zero; only age is advanced by
    // hand between chunks.
    Voice voice {};
    voice.active = 1;
    std::vector<double> crossings;
    float previous = 0.0f;
    const int chunks = int(seconds * kRate / kChunk);

    for (int c = 0; c < chunks; ++c)
    {
        Vorn::LfoChunk lfo {};
        // Each chunk first reads the voice's LFO values and then advances them by the same chunk
        // length.
        e.evaluateVoiceLfos(voice, kChunk, lfo);
        const float value = lfo.value[n];
        if (c > 0 && previous < 0.0f && value >= 0.0f)
            crossings.push_back((c - 1 + previous / (previous - value)) * kChunk);
        previous = value;
        e.advanceVoiceLfos(voice, kChunk, lfo);
        voice.age += kChunk;
    }

    if (crossings.size() < 2)
        return 0.0;
    // Whole cycles between the first and last crossing, divided by the time between them.
    return (crossings.size() - 1) * kRate / (crossings.back() - crossings.front());
}
} // namespace

TEST(LfoTest, IncrementOfOneHertz)
{
    auto e = makeEngine();
    e->lfoRate[0] = 1.0f;
    // 2^32 / 44,100 ≈ 97,391.55, and the expected increment drops the fraction.
    EXPECT_EQ(e->lfoIncrement(0), 97391u);

    // One cycle of 2^32 takes 44,100 samples within a sample.
    EXPECT_NEAR(4294967296.0 / e->lfoIncrement(0), 44100.0, 1.0);
}

TEST(LfoTest, FreeRatesSpanPointOneToHundredHertz)
{
    auto e = makeEngine();
    // The free rate is 0.1 × 1000^v Hz: 0 gives 0.1, 1 gives 100, and 0.5 gives 0.1 × √1000 ≈
    // 3.16.
    const struct { float value; float hz; } cases[] = {
        { 0.0f, 0.1f },
        { 1.0f, 100.0f },
        { 0.5f, float(0.1 * std::sqrt(1000.0)) },
        { -2.0f, 0.1f },                                   // clamped
        { 7.0f, 100.0f },                                  // clamped
        { std::numeric_limits<float>::quiet_NaN(), 0.1f }, // NaN counts as 0
    };

    for (const auto& c : cases)
    {
        e->setLfo2Rate(c.value);
        EXPECT_NEAR(e->lfoRate[1], c.hz, c.hz * 1e-5) << c.value;
    }
}

TEST(LfoTest, SyncedRatesFollowNoteLengthAndTempo)
{
    auto e = makeEngine();
    e->lfoSync[2] = 1;
    // A synced rate is tempo / (sixty-fourths × 3.75), because one sixty-fourth lasts 3.75 / tempo
    // seconds. At 120: "1/2" is 32 sixty-fourths → 1 Hz; dotted "8/1" is 768 → 1/24 Hz; "1/32T" is
    // 4/3 → 24 Hz.
    const struct { float tempo; float value; double hz; } cases[] = {
        { 120.0f, 0.5f, 1.0 },                     // "1/2": 32 sixty-fourths
        { 90.0f, 0.5f, 0.75 },
        { 120.0f, 1.0f, 24.0 },                    // "1/32T"
        { 120.0f, 0.0f, 120.0 / (768.0 * 3.75) },  // "8/1*"
        { 120.0f, 9.0f, 24.0 },                    // clamped to the last length
        { 120.0f, std::numeric_limits<float>::quiet_NaN(), 120.0 / (768.0 * 3.75) },
        { 0.0f, 0.5f, 0.0 },                       // no tempo: no movement
    };

    for (const auto& c : cases)
    {
        e->tempo = c.tempo;
        e->setLfo3Rate(c.value);
        EXPECT_NEAR(e->lfoRate[2], c.hz, c.hz * 1e-6 + 1e-9) << c.tempo << " " << c.value;
    }
}

TEST(LfoTest, FrequencyByZeroCrossings)
{
    // Each case uses the sine shape with unbent skew. "1/8*" is 12 sixty-fourths, and 12 × 3.75 =
    // 45, hence tempo / 45.
    const struct { bool sync; float tempo; float value; double hz; } cases[] = {
        { false, 120.0f, 0.0f, 0.1 },
        { false, 120.0f, 0.6f, 0.1 * std::pow(1000.0, 0.6) },
        { true, 120.0f, 0.5f, 1.0 },
        { true, 90.0f, 0.5f, 0.75 },
        { true, 120.0f, 0.7f, 120.0 / 45.0 },   // index 18: "1/8*", 12 sixty-fourths
        { true, 150.0f, 0.7f, 150.0 / 45.0 },
    };

    for (const auto& c : cases)
    {
        auto e = makeEngine();
        e->lfoShape[0] = 2;
        setSkew(*e, 0, 0.5f);
        e->buildLfo1Table();
        e->lfoSync[0] = c.sync ? 1 : 0;
        e->lfoRateValue[0] = c.value;
        e->tempo = c.tempo;
        e->setLfo1Rate(c.value);
        // Called after lfoRateValue and tempo are set, so the synced cases take their rate from
        // both.
        e->refreshSyncedLfoRates();

        // At least three cycles and at least four seconds, so the 0.1 Hz case runs for 30 s.
        const double seconds = std::max(4.0, 3.0 / c.hz);
        EXPECT_NEAR(measureFrequency(*e, 0, seconds), c.hz, c.hz * 0.003) << c.sync << " " << c.tempo;
    }
}

TEST(LfoTest, EveryShapeStaysInRange)
{
    auto e = makeEngine();
    // Skews outside 0..1, and NaN, must still give finite values within −1..1.
    const float skews[] = { 0.0f, 0.5f, 1.0f, -4.0f, 9.0f, std::numeric_limits<float>::quiet_NaN() };

    for (int n = 0; n < 3; ++n)
    {
        for (int shape = 0; shape < 4; ++shape)
        {
            for (float skew : skews)
            {
                e->lfoShape[n] = uint8_t(shape);
                setSkew(*e, n, skew);
                build(*e, n);

                const float* t = e->liveLfoTable(n);
                float lo = 2.0f, hi = -2.0f;
                for (int i = 0; i < kLfoTableSize; ++i)
                {
                    ASSERT_TRUE(std::isfinite(t[i])) << n << " " << shape << " " << i;
                    lo = std::min(lo, t[i]);
                    hi = std::max(hi, t[i]);
                }
                EXPECT_GE(lo, -1.0f);
                EXPECT_LE(hi, 1.0f);

                // The noise shapes are quieter, and a low skew lifts the bottom
                // of the bent shapes; otherwise every shape reaches both ends.
                const bool noise = shape == 3 && n != 2;
                // The range ends are only required for skew ≥ 0.5, so 0, −4 and NaN are exempt.
                if (! noise && skew >= 0.5f)
                {
                    EXPECT_LE(lo, -0.9f) << n << " " << shape << " " << skew;
                    EXPECT_GE(hi, 0.9f) << n << " " << shape << " " << skew;
                }
            }
        }
    }
}

TEST(LfoTest, PulseWidthFollowsSkew)
{
    auto e = makeEngine();
    e->lfoShape[0] = 1;
    e->lfoShape[1] = 1;

    setSkew(*e, 0, 0.5f);
    e->buildLfo1Table();
    const float* t = e->liveLfoTable(0);
    // Skew 0.5 keeps the pulse high for the first 1,024 of the 2,048 entries.
    EXPECT_EQ(t[1023], 1.0f);
    EXPECT_EQ(t[1024], -1.0f);
    EXPECT_EQ(t[2047], -1.0f);

    setSkew(*e, 0, 0.0f);
    e->buildLfo1Table();
    t = e->liveLfoTable(0);
    // Skew 0 leaves only 8 high entries.
    EXPECT_EQ(t[7], 1.0f);
    EXPECT_EQ(t[8], -1.0f);

    // LFO 2: sloped fall after the high part and a sloped rise at the end.
    setSkew(*e, 1, 0.5f);
    e->buildLfo2Table();
    t = e->liveLfoTable(1);
    EXPECT_EQ(t[1023], 1.0f);
    EXPECT_EQ(t[1024], 1.0f);
    // Each slope entry moves by 1/32. The fall spans 64 entries from 1,024 and crosses 0 halfway,
    // at 1,056; the rise mirrors it from 1,984 to 2,047.
    EXPECT_EQ(t[1056], 0.0f);
    EXPECT_EQ(t[1087], 1.0f - 63.0f / 32.0f);
    EXPECT_EQ(t[1088], -1.0f);
    EXPECT_EQ(t[1983], -1.0f);
    EXPECT_EQ(t[1984], -1.0f);
    EXPECT_EQ(t[2016], 0.0f);
    EXPECT_EQ(t[2047], -1.0f + 63.0f / 32.0f);
}

TEST(LfoTest, RampAndSineSkewBendTheShape)
{
    auto e = makeEngine();

    // Skew 0.5 leaves LFO 1's ramp straight; skew 1 bends it down.
    e->lfoShape[0] = 0;
    setSkew(*e, 0, 0.5f);
    e->buildLfo1Table();
    for (int i : { 0, 512, 1024, 2047 })
        EXPECT_NEAR(e->liveLfoTable(0)[i], lfoRampShape[i], 1e-6f) << i;

    setSkew(*e, 0, 1.0f);
    e->buildLfo1Table();
    // Skew 1 gives ramp power 4: the ramp value is mapped to 0..1, raised to the fourth power and
    // mapped back, so a value near 0 lands near 2 × 0.0625 − 1 = −0.875.
    const float r = lfoRampShape[1024];
    EXPECT_NEAR(e->liveLfoTable(0)[1024], 2.0f * std::pow((r + 1.0f) / 2.0f, 4.0f) - 1.0f, 1e-6f);
    EXPECT_NEAR(e->liveLfoTable(0)[1024], -0.875f, 0.01f);

    // Sine skew 0 is a square root of the sine: fuller.
    e->lfoShape[1] = 2;
    setSkew(*e, 1, 0.0f);
    e->buildLfo2Table();
    // Entry 256 is an eighth of the cycle, where the sine is √0.5; entry 1,536 is three quarters,
    // where it is −1. Skew 0 takes the square root of 0.999 times these values.
    EXPECT_NEAR(e->liveLfoTable(1)[256], std::sqrt(0.999 * std::sqrt(0.5)), 1e-4);
    EXPECT_NEAR(e->liveLfoTable(1)[1536], -std::sqrt(0.999), 1e-4);
}

TEST(LfoTest, RebuildLeavesThePublishedTableWhole)
{
    auto e = makeEngine();
    e->lfoShape[0] = 2;
    setSkew(*e, 0, 0.5f);
    e->buildLfo1Table();

    // Building again writes into another buffer and publishes that one, so the pointer taken here
    // still holds the old cycle.
    const float* before = e->liveLfoTable(0);
    const std::vector<float> copy(before, before + kLfoTableSize);

    // A reader still holding the old table keeps seeing a whole cycle while
    // the new one is written elsewhere.
    e->lfoShape[0] = 1;
    e->buildLfo1Table();
    EXPECT_NE(e->liveLfoTable(0), before);
    EXPECT_EQ(std::vector<float>(before, before + kLfoTableSize), copy);
    EXPECT_EQ(e->liveLfoTable(0)[100], 1.0f);
}

TEST(LfoTest, SampleAndHoldStepsOncePerCycle)
{
    // A fixed seed makes the held levels, and so the change count, repeat from run to run.
    platform::seedRand15(1234);
    auto e = makeEngine();
    e->lfoShape[0] = 3;
    setSkew(*e, 0, 0.0f);            // the value jumps to each new level
    e->lfoRate[0] = 10.0f;           // 4,410 samples a cycle

    Voice voice {};
    voice.active = 1;
    int changes = 0;
    float previous = 0.0f;
    const int chunks = int(kRate / kChunk);   // one second: ten cycles

    for (int c = 0; c < chunks; ++c)
    {
        Vorn::LfoChunk lfo {};
        e->evaluateVoiceLfos(voice, kChunk, lfo);
        ASSERT_GE(lfo.value[0], -1.0f);
        ASSERT_LE(lfo.value[0], 1.0f);
        if (c > 0 && std::abs(lfo.value[0] - previous) > 1.0e-3f)
            ++changes;
        previous = lfo.value[0];
        e->advanceVoiceLfos(voice, kChunk, lfo);
        voice.age += kChunk;
    }

    // Ten cycles fit in one second, but the first chunk is never compared, so 9 or 10 changes are
    // accepted.
    EXPECT_GE(changes, 9);
    EXPECT_LE(changes, 10);

    // Skew 1 glides: after one chunk the value has barely left 0.
    setSkew(*e, 1, 1.0f);
    e->lfoShape[1] = 3;
    Voice fresh {};
    fresh.active = 1;
    Vorn::LfoChunk lfo {};
    e->evaluateVoiceLfos(fresh, kChunk, lfo);
    // The new level goes straight into lfoHold, while the output only moves toward it through the
    // 1 Hz smoothing.
    EXPECT_NE(fresh.lfoHold[1], 0.0f);
    EXPECT_LT(std::abs(lfo.value[1]), std::abs(fresh.lfoHold[1]) * 0.001f);
}

TEST(LfoTest, FadeInRampsLinearly)
{
    auto e = makeEngine();
    e->lfoShape[2] = 1;
    // With rate 0 the phase stays at entry 0, where this pulse is +1, so the output is the fade
    // factor alone.
    setSkew(*e, 2, 1.0f);            // +1 over almost the whole cycle
    e->buildLfo3Table();
    e->lfoRate[2] = 0.0f;            // the phase stays at 0
    e->lfoFadeIn[2] = 1.0f;

    // A 1 s fade-in rises from 0 at age 0 to 1 at 44,100 samples. So 11,025 gives 0.25, and older
    // voices stay at 1.
    const struct { uint32_t age; float value; } cases[] = {
        { 0, 0.0f },
        { 11025, 0.25f },
        { 22050, 0.5f },
        { 44100, 1.0f },
        { 200000, 1.0f },
    };

    for (const auto& c : cases)
    {
        Voice voice {};
        voice.active = 1;
        voice.age = c.age;
        Vorn::LfoChunk lfo {};
        e->evaluateVoiceLfos(voice, kChunk, lfo);
        EXPECT_NEAR(lfo.value[2], c.value, 1e-6f) << c.age;
    }
}
