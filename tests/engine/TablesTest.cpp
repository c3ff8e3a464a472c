// Lookup tables and the Module coefficient and conversion helpers.
#include "Random.h"
#include "Vorn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// First-order filter with transfer function (b0 + b1·z⁻¹) / (1 + a1·z⁻¹). It is used to measure
// the coefficient sets that the Module helpers return.
struct Filter1
{
    double b0, b1, a1;

    // Evaluates |H| at omega radians per sample, with z⁻¹ = e^(−i·omega). Omega 0 is DC and pi is
    // Nyquist.
    double magnitudeAt(double omega) const
    {
        const std::complex<double> z1 = std::polar(1.0, -omega);
        return std::abs((b0 + b1 * z1) / (1.0 + a1 * z1));
    }
};

// The tests read the rate-dependent tables straight after this, so they rely on setSampleRate
// filling them.
std::unique_ptr<Vorn> engineAt(float rate)
{
    auto engine = std::make_unique<Vorn>();
    engine->setSampleRate(rate);
    return engine;
}
} // namespace

// The pitch table holds 128 entries per semitone, so 1,536 is one octave and 10,752 is seven
// octaves (ratio 128). Envelope indices run from short times to long ones.
TEST(TablesTest, PitchRatiosAndEnvelopeTimes)
{
    auto engine = engineAt(48000.0f);
    EXPECT_EQ(engine->pitchRatioTable[0], 1.0f);
    EXPECT_EQ(engine->pitchRatioTable[1536], 2.0f);
    EXPECT_EQ(engine->pitchRatioTable[10752], 128.0f);
    EXPECT_FLOAT_EQ(engine->pitchRatioTable[128], float(std::pow(2.0, 1.0 / 12.0)));

    // Falls to 10 % in 2 ms at index 0, rises from 0 to 1 in 20 s at 1024.
    EXPECT_NEAR(engine->envFactorTable[0], std::pow(0.1, 1000.0 / (2.0 * 48000.0)), 1e-7);
    // 0.1^(1/96) ≈ 0.9763, since 2 ms at 48 kHz is 96 samples.
    EXPECT_NEAR(engine->envFactorTable[0], 0.9763, 1e-4);
    // 20 s × 48,000 = 960,000 samples for a full 0-to-1 ramp.
    EXPECT_FLOAT_EQ(engine->envRampTable[1024], float(1.0 / 960000.0));
    EXPECT_FLOAT_EQ(engine->envRampTable[0], float(1.0 / 96.0));
    EXPECT_NEAR(engine->envFactorTable[1024], std::pow(0.1, 1000.0 / (20000.0 * 48000.0)), 1e-7);
    for (int i = 1; i < kEnvTableSize; ++i)
    {
        // Factors may repeat within float rounding but never fall, while ramp steps strictly
        // shrink as times grow.
        ASSERT_GT(engine->envFactorTable[i], engine->envFactorTable[i - 1] - 1e-7f);
        ASSERT_LT(engine->envRampTable[i], engine->envRampTable[i - 1]);
    }
}

TEST(TablesTest, TangentTableIsClampedAndFiniteAtEveryRate)
{
    for (const float rate : { 22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        auto engine = engineAt(rate);
        const float* table = engine->tanHalfPitchTable;
        const double fs = rate;
        // 0.49·fs keeps the top below Nyquist, where tan diverges. For example, at 22,050 Hz the
        // top is 10,804.5 Hz rather than 20,000.
        const double top = std::min(20000.0, 0.49 * fs);
        const float low = float(std::tan(kPi * 10.0 / fs));
        const float high = float(std::tan(kPi * top / fs));
        for (int k = 0; k < kTanHalfPitchTableSize; ++k)
        {
            // The frequency passes through float before widening, so the expected tangent is taken
            // at a single-precision frequency.
            const double f = double(float(523.251 / 512.0 * std::pow(2.0, k / 768.0)));
            ASSERT_TRUE(std::isfinite(table[k])) << rate << " " << k;
            if (f < 10.0)
            {
                ASSERT_EQ(table[k], low) << rate << " " << k;
            }
            else if (f > top)
            {
                ASSERT_EQ(table[k], high) << rate << " " << k;
            }
            else
            {
                ASSERT_NEAR(table[k], std::tan(kPi * f / fs), 1e-6 * std::tan(kPi * f / fs));
            }
            if (k > 0)
            {
                // Non-decreasing across the whole table, clamped ends included.
                ASSERT_GE(table[k], table[k - 1]);
            }
        }
        // At 44,100 Hz and above the top stays at 20,000 Hz.
        if (rate >= 44100.0f)
            EXPECT_EQ(high, float(std::tan(kPi * 20000.0 / fs)));
        else
            EXPECT_LT(top, fs / 2.0);
    }
}

// Rebuilding b at other rates must leave a's copies untouched. If the tables were shared between
// engines, b's rebuilds would overwrite a's.
TEST(TablesTest, EachEngineKeepsItsOwnRateTables)
{
    auto a = engineAt(48000.0f);
    const std::vector<float> tangents(a->tanHalfPitchTable, a->tanHalfPitchTable + kTanHalfPitchTableSize);
    const std::vector<float> noise(a->lfoNoiseShape, a->lfoNoiseShape + kLfoTableSize);
    auto b = engineAt(22050.0f);
    b->setSampleRate(96000.0f);
    EXPECT_EQ(std::vector<float>(a->tanHalfPitchTable, a->tanHalfPitchTable + kTanHalfPitchTableSize), tangents);
    EXPECT_EQ(std::vector<float>(a->lfoNoiseShape, a->lfoNoiseShape + kLfoTableSize), noise);
}

TEST(TablesTest, ConstantShapesHaveTheirDefiningValues)
{
    // These shapes do not depend on any engine. Their values are 16-bit integers scaled by
    // 1/32768.
    const float step = 1.0f / 32768.0f;
    EXPECT_EQ(lfoRampShape[0], 32767 * step);
    // Entry 2048 repeats entry 0, one guard point past the 2,048-entry cycle.
    EXPECT_EQ(lfoRampShape[2048], lfoRampShape[0]);
    EXPECT_EQ(lfoRampShape[2047], -32735 * step);
    // The ramp is (67,106,816 − 65,534·i) / 2048, truncated to int16. This gives 32,767 at i = 0,
    // 0 at i = 1024 and −32,735 at i = 2047.
    EXPECT_EQ(lfoRampShape[1024], float(int16_t((67106816 - 65534 * 1024) / 2048)) * step);

    // The triangle's first half samples the ramp at every second entry. Its second half is that
    // half negated.
    EXPECT_EQ(lfoTriangleShape[0], lfoRampShape[0]);
    EXPECT_EQ(lfoTriangleShape[1023], lfoRampShape[2046]);
    EXPECT_EQ(lfoTriangleShape[1024], -lfoRampShape[0]);
    EXPECT_EQ(lfoTriangleShape[2047], -lfoRampShape[2046]);
    EXPECT_EQ(lfoTriangleShape[2048], lfoTriangleShape[0]);

    // The attack shape climbs from its minimum to its peak over the first 128 entries, then falls
    // back over the rest of the cycle.
    EXPECT_EQ(lfoAttackShape[0], -32767 * step);
    EXPECT_EQ(lfoAttackShape[127], 32255 * step);
    EXPECT_EQ(lfoAttackShape[128], 32767 * step);
    EXPECT_EQ(lfoAttackShape[2047], -32732 * step);
    EXPECT_EQ(lfoAttackShape[2048], lfoAttackShape[0]);

    for (int j : { 0, 1, 256, 512, 1000, 1536, 2048 })
    {
        const double s = 0.999 * std::sin(2.0 * kPi * j / 2048.0);
        EXPECT_EQ(lfoSineShape[j], float(s)) << j;
        // The soft sine is a saturated, inverted copy of the sine. At entry 512, s = 0.999 and 1 −
        // e^(−14.985) is within 1e-6 of 1.
        EXPECT_EQ(lfoSoftSineShape[j], float(s > 0.0 ? -(1.0 - std::exp(-15.0 * s)) : 1.0 - std::exp(15.0 * s))) << j;
    }
    EXPECT_EQ(lfoSineShape[512], 0.999f);
    EXPECT_LT(lfoSoftSineShape[512], -0.99f);
    EXPECT_GT(lfoSoftSineShape[1536], 0.99f);
}

// The noise shape draws a new step every 128 entries and zeroes the steps from 1920 on, so the
// tail decays to the guard entry. Seeding first makes the draws repeatable.
TEST(TablesTest, NoiseShapeIsSmoothedStepsThenDecay)
{
    auto engine = engineAt(44100.0f);
    platform::seedRand15(12345u);
    engine->buildTables(44100.0f);
    const std::vector<float> first(engine->lfoNoiseShape, engine->lfoNoiseShape + kLfoTableSize);

    // The same draws rebuild the same shape; the recursion is checked against
    // its definition.
    platform::seedRand15(12345u);
    float r = 0.0f, y = 0.0f;
    for (int k = 0; k < kLfoTableSize; ++k)
    {
        // Previous is the step before this entry's draw, so at a boundary the filter averages the
        // old and new steps.
        const float previous = r;
        if (k % 128 == 0)
        {
            const float drawn = float(platform::rand15()) / 32767.0f - 0.5f;
            r = k >= 1920 ? 0.0f : drawn;
        }
        // Feedforward 2·0.26264 = 0.52528 equals 1 − 0.47472, so the DC gain is exactly 1 and
        // steps of at most 0.5 stay within 0.5.
        y = 0.26264f * (r + previous) + 0.47472f * y;
        if (std::fabs(y) < 1e-9f)
            y = 0.0f;
        ASSERT_NE(std::fpclassify(first[size_t(k)]), FP_SUBNORMAL) << k;
        ASSERT_FLOAT_EQ(first[size_t(k)], y) << k;
        ASSERT_LE(std::fabs(first[size_t(k)]), 0.5f);
    }
    EXPECT_EQ(first[2048], 0.0f);

    // Without reseeding, the draws continue the sequence, so the rebuilt shape differs.
    engine->buildTables(44100.0f);
    EXPECT_NE(std::vector<float>(engine->lfoNoiseShape, engine->lfoNoiseShape + kLfoTableSize), first);
}

TEST(ModuleHelpers, FirstOrderFiltersHaveTheirGains)
{
    Module m;
    m.setSampleRate(48000.0f);
    // A 32-bit phase increment per hertz: 2^32 / 48,000.
    EXPECT_EQ(m.phaseScale, float(4294967296.0 / 48000.0));

    float a1 = 0.0f, b0 = 0.0f, b1 = 0.0f;
    // A cutoff of 0 gives a1 = −1 and b0 = 1. With b1 = −b0, the numerator and denominator cancel
    // into a pass-through.
    m.highPassCoefficients(0.0f, &a1, &b0);
    EXPECT_EQ(a1, -1.0f);
    EXPECT_EQ(b0, 1.0f);

    m.highPassCoefficients(100.0f, &a1, &b0);
    // The high-pass takes b1 = −b0, a zero at DC. The low-pass below takes b1 = b0, a zero at
    // Nyquist.
    const Filter1 highPass { b0, -double(b0), a1 };
    EXPECT_NEAR(highPass.magnitudeAt(0.0), 0.0, 1e-9);
    EXPECT_NEAR(highPass.magnitudeAt(kPi), 1.0, 1e-6);

    m.lowPassCoefficients(1000.0f, &a1, &b0);
    const Filter1 lowPass { b0, double(b0), a1 };
    EXPECT_NEAR(lowPass.magnitudeAt(0.0), 1.0, 1e-6);
    EXPECT_NEAR(lowPass.magnitudeAt(kPi), 0.0, 1e-9);

    // Shelves: unity on one side, G on the other, for boost and cut.
    for (const float G : { 2.0f, 0.5f })
    {
        m.highShelfCoefficients(2000.0f, G, &a1, &b0, &b1);
        const Filter1 high { b0, b1, a1 };
        EXPECT_NEAR(high.magnitudeAt(0.0), 1.0, 1e-5) << G;
        EXPECT_NEAR(high.magnitudeAt(kPi), G, 1e-5) << G;

        m.lowShelfCoefficients(200.0f, G, &a1, &b0, &b1);
        const Filter1 low { b0, b1, a1 };
        // Low corners leave the single-precision sums less exact.
        EXPECT_NEAR(low.magnitudeAt(0.0), G, 1e-4) << G;
        EXPECT_NEAR(low.magnitudeAt(kPi), 1.0, 1e-5) << G;
    }
}

TEST(ModuleHelpers, PeakingBiquadPeaksAtItsWarpedCentre)
{
    Module m;
    m.setSampleRate(48000.0f);
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a2 = 0.0f;
    const double F = 3000.0, G = 4.0, Q = 2.0;
    m.peakingCoefficients(F, G, Q, &b0, &b1, &b2, &a2);
    auto magnitude = [&](double omega)
    {
        const std::complex<double> z1 = std::polar(1.0, -omega), z2 = z1 * z1;
        // The helper returns no a1. The denominator reuses b1, since a peaking biquad's two z⁻¹
        // terms are equal.
        return std::abs((double(b0) + double(b1) * z1 + double(b2) * z2) / (1.0 + double(b1) * z1 + double(a2) * z2));
    };
    // Without prewarping the centre lands where the bilinear map puts it.
    const double centre = 2.0 * std::atan(2.0 * kPi * F / 96000.0);
    EXPECT_NEAR(magnitude(centre), G, 1e-3);
    EXPECT_NEAR(magnitude(0.0), 1.0, 1e-5);
    EXPECT_NEAR(magnitude(kPi), 1.0, 1e-5);
}

TEST(ModuleHelpers, Conversions)
{
    // The value spans ±range dB linearly: 0.5 is unity, 1 is +12 dB and 0 is −12 dB.
    EXPECT_EQ(Module::valueToGain(0.5f, 12.0f), 1.0f);
    EXPECT_FLOAT_EQ(Module::valueToGain(1.0f, 12.0f), float(std::pow(10.0, 0.6)));
    EXPECT_FLOAT_EQ(Module::valueToGain(0.0f, 12.0f), float(std::pow(10.0, -0.6)));
    EXPECT_DOUBLE_EQ(Module::decibelsToGain(20.0), 10.0);
    EXPECT_DOUBLE_EQ(Module::decibelsToGain(-6.0), std::pow(10.0, -0.3));

    Module m;
    m.setSampleRate(44100.0f);
    // 50 ms at 44.1 kHz is 2,205 samples to reach the base.
    const float c = m.timeToCoefficient(50.0f, 0.1f);
    EXPECT_NEAR(std::pow(double(c), 2205.0), 0.1, 1e-4);

    EXPECT_DOUBLE_EQ(Module::expInterpolate(0.0, 20.0, 20000.0), 20.0);
    EXPECT_NEAR(Module::expInterpolate(1.0, 20.0, 20000.0), 20000.0, 1e-9);
    // The geometric midpoint, √(20 · 20,000) ≈ 632.46 Hz.
    EXPECT_NEAR(Module::expInterpolate(0.5, 20.0, 20000.0), std::sqrt(20.0 * 20000.0), 1e-9);
    EXPECT_NEAR(Module::expInterpolate(0.5f, 20.0f, 20000.0f), float(std::sqrt(20.0 * 20000.0)), 0.01f);

    const float left[] = { 1.0f, 2.0f, 3.0f };
    const float right[] = { -1.0f, -2.0f, -3.0f };
    const float* pair[2] = { left, right };
    float frames[7] = { 9, 9, 9, 9, 9, 9, 9 };
    Module::interleavePair(frames, pair, 3);
    // Three frames write exactly six floats; the seventh 9 shows nothing is written past the
    // pairs.
    const float expected[7] = { 1, -1, 2, -2, 3, -3, 9 };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(frames[i], expected[i]);
}
