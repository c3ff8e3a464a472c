// The signal formulas where the precision or the order of the arithmetic is
// part of the sound's definition: the reference values here are worked out
// the long way, from the formulas as written, and the engine must give the
// same bits.
#include "Effects.h"
#include "Filter.h"
#include "Vorn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(rng);
    return v;
}

size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return i;
    return a.size();
}

// ---------------------------------------------------------------- phaser

// The all-pass chain of the phaser types, sample by sample as written:
// F = 1 - exp(-2 pi (centre + B lfo) / rate), the stage products in double.
std::vector<float> phaserReference(const FxVintagePhaser& p, std::vector<float> x, int type)
{
    const uint32_t inc = uint32_t(int(p.rate * p.phaseScale));
    const double B = double(p.depth) * p.centre * 0.75;
    const int stages = type == 2 ? 8 : 6;
    const int tap = type == 0 ? 4 : stages;
    float m[8] = {};
    float w = 0.0f;
    uint32_t phase = 0;
    for (float& sample : x)
    {
        const float lfo = lfoSineShape[phase >> 21];
        phase += inc;
        const double F = 1.0 - std::exp(-2.0 * kPi * (p.centre + B * lfo) / p.sampleRate);
        float d = sample - p.feedback * w;
        for (int k = 0; k < stages; ++k)
        {
            const float lp = float(m[k] + F * (d - m[k]));
            d = d - lp - m[k];
            m[k] = lp;
            if (k + 1 == tap)
                w = d;
        }
        sample = (sample + w) * p.wetGain + sample * p.dryGain;
    }
    return x;
}

TEST(DspFidelity, PhaserCornerFollowsTheWrittenFormula)
{
    // The engine fills the shared sine shape.
    Vorn engine;
    engine.setSampleRate(44100.0f);

    for (int type = 0; type <= 2; ++type)
    {
        FxVintagePhaser p;
        p.setSampleRate(48000.0f);
        p.setParameter(float(type) / 6.0f, FxVintagePhaser::kindType);
        p.setParameter(0.7f, FxVintagePhaser::kindRate);
        p.setParameter(0.37f, FxVintagePhaser::kindCentre);
        p.setParameter(0.6f, FxVintagePhaser::kindFeedback);
        p.setParameter(0.5f, FxVintagePhaser::kindAmount);
        p.setParameter(0.9f, FxVintagePhaser::kindDepth);
        p.reset();

        // Quiet enough that no memory comes near the flush threshold.
        const std::vector<float> in = noise(8192, 5 + unsigned(type));
        const std::vector<float> want = phaserReference(p, in, type);
        std::vector<float> left = in, right = in;
        p.process(left.data(), right.data(), int(in.size()));
        EXPECT_EQ(firstDifference(left, want), in.size()) << "type " << type;
        EXPECT_EQ(left, right) << "type " << type;
    }
}

// ---------------------------------------------------------------- CDelay

TEST(DspFidelity, ChorusDepthIsTheSinglePrecisionSquare)
{
    // The square is formed from the float setting, like the mix and
    // feedback squares.
    for (float x : { 0.3f, 0.7f, 0.123f, 1.0f })
    {
        CDelay d;
        d.setDepth(x);
        EXPECT_EQ(d.left->depth, double(x * x)) << x;
        EXPECT_EQ(d.right->depth, double(x * x)) << x;
    }
}

// ---------------------------------------------------------------- drive

TEST(DspFidelity, CrunchGainsAreSinglePrecisionPowers)
{
    // Colour 1.0 opens the low-pass tone filter and amount 1 leaves only the
    // wet path, so the output is the shaper's value itself.
    for (float drive : { 0.1f, 0.3f, 0.55f, 0.77f, 0.9f })
    {
        Vorn e;
        e.Module::setSampleRate(44100.0f);
        e.distType = 0;
        e.distColour = 1.0f;
        e.distDrive = drive;
        e.distAmount = 1.0f;

        // The powers are taken to float first, and k is their quotient.
        const float p16 = float(std::exp(std::log(16.0) * double(drive)));
        const float p64 = float(std::exp(std::log(64.0) * double(drive)));
        const float k = p16 / p64;
        const std::vector<float> in = noise(512, 21);
        std::vector<float> want(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            want[i] = float(double(k) * std::tanh(double(p64 * in[i])));

        std::vector<float> left = in, right = in;
        e.processDrive(left.data(), right.data(), int(in.size()));
        EXPECT_EQ(firstDifference(left, want), in.size()) << "drive " << drive;
    }
}

// ---------------------------------------------------------------- reverb

TEST(DspFidelity, HadamardMixIsTheMatrixProductRowByRow)
{
    // h_k = sum over j = 0..15 of H(k, j) y_j, in that order, with H(k, j) = -1
    // when k & j has an odd number of ones.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    int differing = 0;
    for (int trial = 0; trial < 200; ++trial)
    {
        float y[16], h[16];
        for (float& v : y)
            v = dist(rng) * (trial % 2 ? 1.0e3f : 1.0f);
        for (int k = 0; k < 16; ++k)
        {
            float sum = 0.0f;
            for (int j = 0; j < 16; ++j)
            {
                int bits = k & j, ones = 0;
                for (; bits != 0; bits >>= 1)
                    ones += bits & 1;
                sum += (ones & 1) ? -y[j] : y[j];
            }
            h[k] = sum;
        }
        FxReverb::mixHadamard(y);
        for (int k = 0; k < 16; ++k)
            differing += y[k] != h[k];
    }
    EXPECT_EQ(differing, 0);
}

// ---------------------------------------------------------------- envelopes

TEST(DspFidelity, ModulationReleaseTakesTheFactorToThePowerOfTheChunk)
{
    const float release = 0.99731f;
    for (int count : { 1, 17, 64 })
    {
        Voice voice {};
        voice.modEnvLevel = 0.8f;
        voice.modEnvStage = kStageRelease;
        voice.age = 1000;
        EnvelopeCoefficients env {};
        env.modRelease = release;
        runModEnvelope(voice, env, count);
        EXPECT_EQ(voice.modEnvLevel, float(0.8 * std::pow(double(release), count))) << count;
    }
}
} // namespace
