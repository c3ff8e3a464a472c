// Drive and EQ stages of the engine, driven directly through their members.
#include "Vorn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// Every rate-dependent test runs at these five rates.
constexpr float kRates[] = { 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f };

std::unique_ptr<Vorn> makeEngine(float rate)
{
    auto engine = std::make_unique<Vorn>();
    // Only the sample rate is set; all drive and EQ fields keep their defaults until setDrive or
    // setEq writes them.
    engine->Module::setSampleRate(rate);
    return engine;
}

// Writes the drive members directly, with no parameter conversion. Odd types use a high-pass tone
// filter and even types a low-pass one.
void setDrive(Vorn& e, int type, float colour, float drive, float amount)
{
    e.distType = type;
    e.distColour = colour;
    e.distDrive = drive;
    e.distAmount = amount;
}

void setEq(Vorn& e, int band, int type, float freq, float q, float gain)
{
    // The type is narrowed to uint8_t, so 255 stays 255 for the unknown-type check.
    e.eqType[band] = uint8_t(type);
    e.eqFreq[band] = freq;
    e.eqQ[band] = q;
    e.eqGain[band] = gain;
}

bool isCleanSample(float v)
{
    // Zero is allowed explicitly, because it is not FP_NORMAL; subnormals and non-finite values
    // fail.
    return std::isfinite(v) && (v == 0.0f || std::fpclassify(v) == FP_NORMAL);
}

// Runs the drive on a mono signal copied to both channels; returns the left.
std::vector<float> runDrive(Vorn& e, std::vector<float> in)
{
    // Both channels get the same input, so they must come out bit-identical; any difference means
    // the sides do not share the same processing.
    std::vector<float> right = in;
    e.processDrive(in.data(), right.data(), int(in.size()));
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(in[i], right[i]) << "channels differ at " << i;
    // in is a by-value copy, so the caller's vector is never changed.
    return in;
}

// Steady-state gain of an EQ band for a sine of `hz`, measured over a whole
// number of periods after the filter settled.
double eqGainAt(Vorn& e, int band, double hz, double settleSeconds)
{
    const double fs = e.sampleRate;
    const int settle = int(settleSeconds * fs);
    // At least 20 periods, and a quarter of the frequency in periods for high tones: 1,000 Hz at
    // 48,000 Hz gives 250 periods, or 12,000 samples.
    const int periods = std::max(20, int(0.25 * hz));
    // Rounding to whole periods keeps the input power over the window exact, so the RMS ratio is
    // the amplitude gain.
    const int window = int(std::lround(periods * fs / hz));
    const int total = settle + window;
    std::vector<float> left(static_cast<size_t>(total)), right(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i)
        left[i] = right[i] = float(std::sin(2.0 * kPi * hz * i / fs));
    const std::vector<float> input = left;
    // Samples go in chunks no larger than kMaxBlock, so state must carry across calls.
    for (int start = 0; start < total; start += kMaxBlock)
    {
        const int n = std::min(kMaxBlock, total - start);
        e.processEqBand(band, left.data() + start, right.data() + start, n);
    }
    double inPower = 0.0, outPower = 0.0;
    // The settle samples are skipped, so the start-up transient does not count.
    for (int i = settle; i < total; ++i)
    {
        inPower += double(input[i]) * input[i];
        outPower += double(left[i]) * left[i];
    }
    // Only the left channel is measured.
    return std::sqrt(outPower / inPower);
}
} // namespace

// ---------------------------------------------------------------- drive

TEST(DriveEqTest, ShapersThroughAnOpenToneFilter)
{
    // Even types with colour 1.0 pass the tone filter unchanged, so with
    // amount 1 the output is the shaper's curve itself.
    struct Case
    {
        // Colour 1.0 and amount 1 leave the shaper curve itself; 16 equal samples let every output
        // be checked against the same value.
        const char* name;
        int type;
        float drive;
        float x;
        double expected;
    };
    const double valveZero = 0.0;
    // Crunch at drive 1 scales by 0.25 after tanh(64x): x 0.01 gives 0.25 × tanh(0.64). Toxic
    // gives ±0.25 at ±1 for any drive, and at drive 0 with 0.5 gives 0.25 × (1 − 0.5 / √10) ≈
    // 0.210. Valve at drive 0 and x 1 gives about 0.925. Type 6 is a gain from 0.25 at drive 0 to
    // 4 at drive 1.
    const Case cases[] = {
        { "crunch drive 0 is tanh", 0, 0.0f, 0.3f, std::tanh(0.3) },
        { "crunch drive 0 is tanh", 0, 0.0f, -2.0f, std::tanh(-2.0) },
        { "crunch drive 0 is tanh", 0, 0.0f, 5.0f, std::tanh(5.0) },
        { "crunch drive 1: k tanh(64x)", 0, 1.0f, 0.01f, 0.25 * std::tanh(0.64) },
        { "toxic +1 gives 0.25", 2, 0.0f, 1.0f, 0.25 },
        { "toxic +1 gives 0.25", 2, 0.5f, 1.0f, 0.25 },
        { "toxic +1 gives 0.25", 2, 1.0f, 1.0f, 0.25 },
        { "toxic 0 gives 0", 2, 0.7f, 0.0f, 0.0 },
        { "toxic -1 gives -0.25", 2, 0.2f, -1.0f, -0.25 },
        { "toxic drive 0 at 0.5", 2, 0.0f, 0.5f, 0.25 * (1.0 - std::pow(10.0, -0.5) * 0.5) },
        { "valve passes 0 at 0", 4, 0.0f, 0.0f, valveZero },
        { "valve passes 0 at 0", 4, 1.0f, 0.0f, valveZero },
        { "valve drive 0 at 1", 4, 0.0f, 1.0f,
          2.0 * (0.75 / (1.0 - std::exp(-6.0)) - 0.25 / (1.0 - std::exp(-2.0))) },
        { "only drive 0 is 0.25 x", 6, 0.0f, 0.8f, 0.2 },
        { "only drive 1 is 4 x", 6, 1.0f, -0.5f, -2.0 },
    };
    for (const Case& c : cases)
    {
        auto e = makeEngine(44100.0f);
        setDrive(*e, c.type, 1.0f, c.drive, 1.0f);
        const auto out = runDrive(*e, std::vector<float>(16, c.x));
        for (float v : out)
            EXPECT_NEAR(v, c.expected, 2e-6) << c.name << ", x " << c.x << ", drive " << c.drive;
    }
}

TEST(DriveEqTest, ClipCurveAndItsDcBlocker)
{
    // LP+Clip with drive 0 (f = 0.25) and an open tone filter: s = clip(f x) / f,
    // then a 5 Hz DC blocker whose first output is B * s.
    struct Case
    {
        // x is the input and s the curve output before the DC blocker.
        float x;
        double s;
    };
    // With f 0.25: x 4 gives fx 1, above 2/3, held at 0.5 and divided by f to give 2; x 2 gives fx
    // 0.5, on the curve at (3 − 0.25) / 6 ≈ 0.458, so s ≈ 1.833; x 1 gives fx 0.25, below 1/3, so
    // s is unchanged.
    const Case cases[] = {
        { 4.0f, 2.0 },                                  // above 2/3: held at 0.5 / f
        { 2.0f, (3.0 - 0.25) / 6.0 * 4.0 },             // on the curve between 1/3 and 2/3
        { 1.0f, 1.0 },                                  // below 1/3: unchanged
        { -4.0f, -4.0 },                                // negative values pass
    };
    for (float rate : kRates)
    {
        for (const Case& c : cases)
        {
            auto e = makeEngine(rate);
            setDrive(*e, 8, 1.0f, 0.0f, 1.0f);
            const double W = 2.0 * double(rate);
            // A 5 Hz corner through the bilinear transform with prewarping: at 44,100 Hz g5 ≈ 31.4
            // and B ≈ 0.99964.
            const double g5 = 2.0 * double(rate) * std::atan(5.0 * kPi / double(rate));
            const double B = W / (g5 + W);

            const int n = int(rate);   // one second of a constant input
            const auto out = runDrive(*e, std::vector<float>(size_t(n), c.x));
            // The blocker passes the first sample scaled by B, so out[0] checks the clip curve
            // almost directly.
            EXPECT_NEAR(out[0], B * c.s, 1e-5 * std::fabs(c.s)) << "rate " << rate << ", x " << c.x;
            // The DC blocker lets the constant decay: after one second of a
            // 5 Hz corner, e^(-2 pi 5) of it is left.
            EXPECT_LT(std::fabs(out[size_t(n) - 1]), 1e-3 * std::fabs(c.s)) << "rate " << rate;
            // At sample n/100 the output must still have the sign of s.
            EXPECT_EQ(std::signbit(out[size_t(n / 100)]), std::signbit(c.s));
        }
    }
}

TEST(DriveEqTest, ToneFilterCorners)
{
    // Odd types: high-pass at 2000^u Hz; even types: low-pass at 100 * 200^u Hz,
    // open above u = 0.999.
    struct Case
    {
        int type;
        float colour;
        // The corner in Hz, or 0 for the open filter, whose coefficients are a1 0, b0 1 and b1 0.
        double corner;   // 0: open
    };
    // Type 0 at colour 0.5 is a low-pass at 100 × √200 ≈ 1,414 Hz; type 1 at 0.5 is a high-pass at
    // √2000 ≈ 44.7 Hz; colour 0.9995 on an even type is above 0.999, so the filter is open.
    const Case cases[] = {
        { 0, 0.5f, 1414.2 }, { 1, 0.5f, 44.72 }, { 1, 0.0f, 1.0 }, { 7, 1.0f, 2000.0 },
        { 6, 0.0f, 100.0 }, { 8, 0.999f, 100.0 * std::pow(200.0, 0.999) }, { 2, 0.9995f, 0.0 },
    };
    for (float rate : kRates)
    {
        for (const Case& c : cases)
        {
            auto e = makeEngine(rate);
            setDrive(*e, c.type, c.colour, 0.5f, 1.0f);
            // Four silent samples are enough for processDrive to compute the tone coefficients
            // that are read below.
            runDrive(*e, std::vector<float>(4, 0.0f));
            const bool highPass = (c.type & 1) != 0;
            double a1 = 0.0, b0 = 1.0, b1 = 0.0;
            if (c.corner > 0.0)
            {
                // The expected one-pole bilinear design with prewarping; low-pass sets b1 = b0 and
                // high-pass sets b1 = −b0.
                const double W = 2.0 * double(rate);
                const double g = W * std::atan(kPi * c.corner / double(rate));
                a1 = (g - W) / (g + W);
                b0 = highPass ? W / (g + W) : g / (g + W);
                b1 = highPass ? -b0 : b0;
            }
            // The tolerance scales with 1 + a1, because a1 is close to −1 for low corners.
            EXPECT_NEAR(e->distToneA1, a1, 2e-4 * std::fabs(1.0 + a1) + 1e-6)
                << "rate " << rate << " type " << c.type << " colour " << c.colour;
            EXPECT_NEAR(e->distToneB0, b0, 2e-4 * std::fabs(b0) + 1e-6)
                << "rate " << rate << " type " << c.type << " colour " << c.colour;
            // b1 must be exactly b0, its negation, or zero, not just close to them.
            EXPECT_EQ(e->distToneB1, float(b1 == b0 ? e->distToneB0 : (b1 == 0.0 ? 0.0f : -e->distToneB0)));
        }
    }

    // HP Only with colour 0 (1 Hz, f = 1): a step passes, then decays.
    auto e = makeEngine(48000.0f);
    setDrive(*e, 7, 0.0f, 0.5f, 1.0f);
    const auto out = runDrive(*e, std::vector<float>(48000, 1.0f));
    // A step passes a 1 Hz high-pass almost whole at first; after one second about e^(−2π) ≈ 0.002
    // remains, well under 0.05.
    EXPECT_NEAR(out[0], 1.0, 1e-3);
    EXPECT_LT(std::fabs(out.back()), 0.05f);
}

TEST(DriveEqTest, MixJumpsAfterResetThenRamps)
{
    // LP Only, colour 1, drive 0: z = 0.25 x, so out = x (dry + 0.25 wet).
    auto e = makeEngine(44100.0f);
    // Drive 0 makes the wet signal 0.25x, and amount 0.5 gives 0.5 dry + 0.25 × 0.5 wet = 0.625x.
    setDrive(*e, 6, 1.0f, 0.0f, 0.5f);

    // A block of no samples changes nothing.
    float none = 1.0f;
    e->processDrive(&none, &none, 0);
    // The -1 marker must still be there, so an empty block does not count as the first block.
    EXPECT_EQ(e->distDryGain, -1.0f);

    // The first real block jumps straight to the target gains, so every sample is 0.625 with no
    // ramp.
    auto out = runDrive(*e, std::vector<float>(64, 1.0f));
    for (float v : out)
        EXPECT_NEAR(v, 0.5 + 0.125, 1e-7);

    // Amount 1: dry falls 0.5 -> 0 and wet rises 0.5 -> 1 across the block,
    // each step added after the sample used it.
    e->distAmount = 1.0f;
    const int n = 64;
    out = runDrive(*e, std::vector<float>(n, 1.0f));
    // At i = 32 the gains are 0.25 dry and 0.75 wet, giving 0.4375; each gain moves by 0.5/64 per
    // sample.
    for (int i = 0; i < n; ++i)
    {
        const double dry = 0.5 - 0.5 * i / n;
        const double wet = 0.5 + 0.5 * i / n;
        EXPECT_NEAR(out[size_t(i)], dry + 0.25 * wet, 1e-6) << i;
    }
    // The ramp must land exactly on its targets, or later blocks would drift.
    EXPECT_EQ(e->distDryGain, 0.0f);
    EXPECT_EQ(e->distWetGain, 1.0f);
    out = runDrive(*e, std::vector<float>(n, 1.0f));
    for (float v : out)
        EXPECT_NEAR(v, 0.25, 1e-7);

    // Amount 0: once the ramp has run, the output is the input exactly.
    e->distAmount = 0.0f;
    // This block runs the ramp to amount 0; the next block must then return random input
    // unchanged, bit for bit.
    runDrive(*e, std::vector<float>(n, 1.0f));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
    std::vector<float> in(300);
    for (float& v : in)
        v = dist(rng);
    EXPECT_EQ(runDrive(*e, in), in);
}

TEST(DriveEqTest, LoudInputStaysFiniteAndBoundedEverywhere)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Random block sizes vary where the chunk edges fall against filter and mix state.
    std::uniform_int_distribution<int> blockSize(1, kMaxBlock);
    for (float rate : kRates)
    {
        for (int type = 0; type <= 8; ++type)
        {
            for (float colour : { 0.0f, 0.5f, 1.0f })
            {
                for (float drive : { 0.0f, 1.0f })
                {
                    auto e = makeEngine(rate);
                    setDrive(*e, type, colour, drive, 1.0f);
                    float peak = 0.0f;
                    bool clean = true;
                    int done = 0;
                    const int total = int(rate) / 2;
                    while (done < total)
                    {
                        const int n = std::min(blockSize(rng), total - done);
                        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
                        for (int i = 0; i < n; ++i)
                        {
                            // Loud noise for a while, then silence so the tails show.
                            const bool loud = done + i < total / 2;
                            l[size_t(i)] = loud ? 50.0f * noise(rng) : 0.0f;
                            r[size_t(i)] = loud ? 50.0f * noise(rng) : 0.0f;
                        }
                        e->processDrive(l.data(), r.data(), n);
                        for (int i = 0; i < n; ++i)
                        {
                            clean = clean && isCleanSample(l[size_t(i)]) && isCleanSample(r[size_t(i)]);
                            peak = std::max({ peak, std::fabs(l[size_t(i)]), std::fabs(r[size_t(i)]) });
                        }
                        done += n;
                    }
                    EXPECT_TRUE(clean) << "rate " << rate << " type " << type << " colour " << colour
                                       << " drive " << drive;
                    // Shapers that saturate stay small; the others scale the
                    // input by at most 4 and two filter stages.
                    const float bound = (type <= 3) ? 4.0f : 50.0f * 4.0f * 4.0f;
                    EXPECT_LT(peak, bound) << "rate " << rate << " type " << type << " colour " << colour
                                           << " drive " << drive;
                }
            }
        }
    }
}

TEST(DriveEqTest, RepeatRendersAreBitExact)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
    std::vector<float> in(5000);
    for (float& v : in)
        v = noise(rng);
    for (int type = 0; type <= 8; ++type)
    {
        std::vector<float> first;
        for (int pass = 0; pass < 2; ++pass)
        {
            // Each pass builds a fresh engine, so any uninitialised state or state shared between
            // instances would make the passes differ.
            auto e = makeEngine(48000.0f);
            setDrive(*e, type, 0.4f, 0.6f, 0.7f);
            setEq(*e, 0, type % 3, 700.0f, 2.0f, 3.0f);
            std::vector<float> l = in, r = in;
            // Blocks of 777 samples, with the drive followed by EQ band 0 in each block; the last
            // block is shorter.
            for (int start = 0; start < int(in.size()); start += 777)
            {
                const int n = std::min(777, int(in.size()) - start);
                e->processDrive(l.data() + start, r.data() + start, n);
                e->processEqBand(0, l.data() + start, r.data() + start, n);
            }
            if (pass == 0)
                first = l;
            else
                EXPECT_EQ(first, l) << "type " << type;
        }
    }
}

// ---------------------------------------------------------------- EQ

TEST(DriveEqTest, PeakingGainAtItsCentre)
{
    // Peaking type 0 on band 1; the measured centre gain must be within 0.05 dB of the set gain.
    struct Case
    {
        float rate, freq, q, gain;
    };
    const Case cases[] = {
        { 44100.0f, 100.0f, 1.0f, 10.0f },
        { 44100.0f, 100.0f, 1.0f, 0.1f },
        { 48000.0f, 316.23f, 0.1f, 3.1623f },
        { 22050.0f, 50.0f, 10.0f, 10.0f },
        { 96000.0f, 1000.0f, 2.0f, 0.1f },
        { 192000.0f, 4000.0f, 0.5f, 5.0f },
        { 22050.0f, 10000.0f, 1.0f, 0.3f },
    };
    for (const Case& c : cases)
    {
        auto e = makeEngine(c.rate);
        setEq(*e, 1, 0, c.freq, c.q, c.gain);
        // Without prewarping the peak sits where the bilinear transform puts
        // the analogue centre.
        const double peakHz = c.rate / kPi * std::atan(kPi * c.freq / c.rate);
        const double measured = 20.0 * std::log10(eqGainAt(*e, 1, peakHz, 1.0));
        EXPECT_NEAR(measured, 20.0 * std::log10(c.gain), 0.05)
            << "rate " << c.rate << " F " << c.freq << " Q " << c.q << " G " << c.gain;
    }
}

TEST(DriveEqTest, PeakingAtUnityAndUnknownTypesPassUnchanged)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> in(4096);
    for (float& v : in)
        v = noise(rng);
    for (int type : { 0, 3, 255 })
    {
        auto e = makeEngine(44100.0f);
        setEq(*e, 0, type, 316.23f, 1.0f, 1.0f);
        std::vector<float> l = in, r = in;
        // Peaking at gain 1, and types 3 and 255, must return the input bit-exact, not just close
        // to it.
        e->processEqBand(0, l.data(), r.data(), int(in.size()));
        EXPECT_EQ(l, in) << "type " << type;
        EXPECT_EQ(r, in) << "type " << type;
    }
}

TEST(DriveEqTest, ShelvesAtDcAndNyquist)
{
    struct Case
    {
        int type;
        float gain;
        double atDc, atNyquist;
    };
    // Type 1 is a low shelf, with its gain at DC; type 2 is a high shelf, with its gain at
    // Nyquist.
    const Case cases[] = {
        { 1, 10.0f, 10.0, 1.0 },
        { 1, 0.1f, 0.1, 1.0 },
        { 2, 10.0f, 1.0, 10.0 },
        { 2, 0.1f, 1.0, 0.1 },
    };
    for (float rate : kRates)
    {
        for (const Case& c : cases)
        {
            auto e = makeEngine(rate);
            setEq(*e, 0, c.type, 1000.0f, 5.0f, c.gain);
            const int n = int(rate) / 4;
            // A constant 1 for a quarter second gives the level at DC after settling.
            std::vector<float> l(size_t(n), 1.0f), r(size_t(n), 1.0f);
            e->processEqBand(0, l.data(), r.data(), n);
            EXPECT_NEAR(l.back(), c.atDc, 1e-3 * c.atDc) << "rate " << rate << " type " << c.type;

            // A fresh engine, so state from the DC run does not affect the Nyquist reading.
            auto f = makeEngine(rate);
            setEq(*f, 0, c.type, 1000.0f, 5.0f, c.gain);
            for (int i = 0; i < n; ++i)
                l[size_t(i)] = r[size_t(i)] = (i & 1) ? -1.0f : 1.0f;
            f->processEqBand(0, l.data(), r.data(), n);
            EXPECT_NEAR(std::fabs(l.back()), c.atNyquist, 1e-3 * c.atNyquist)
                << "rate " << rate << " type " << c.type;
        }
    }
}

TEST(DriveEqTest, ExtremeEqSettingsStayClean)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::uniform_int_distribution<int> blockSize(1, kMaxBlock);
    for (float rate : kRates)
    {
        for (int type = 0; type <= 2; ++type)
        {
            for (float freq : { 10.0f, 10000.0f })
            {
                for (float q : { 0.1f, 10.0f })
                {
                    for (float gain : { 0.1f, 10.0f })
                    {
                        auto e = makeEngine(rate);
                        setEq(*e, 0, type, freq, q, gain);
                        // Both bands use the same settings in series; two peaks of gain 10 can
                        // reach 100 at the centre, below the 1,000 bound.
                        setEq(*e, 1, type, freq, q, gain);
                        bool clean = true;
                        float peak = 0.0f;
                        const int total = int(rate) / 2;
                        for (int done = 0; done < total;)
                        {
                            const int n = std::min(blockSize(rng), total - done);
                            std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
                            for (int i = 0; i < n; ++i)
                                l[size_t(i)] = r[size_t(i)] = (done + i < total / 4) ? noise(rng) : 0.0f;
                            e->processEqBand(0, l.data(), r.data(), n);
                            e->processEqBand(1, l.data(), r.data(), n);
                            for (int i = 0; i < n; ++i)
                            {
                                clean = clean && isCleanSample(l[size_t(i)]) && isCleanSample(r[size_t(i)]);
                                peak = std::max(peak, std::fabs(l[size_t(i)]));
                            }
                            done += n;
                        }
                        EXPECT_TRUE(clean) << rate << " " << type << " " << freq << " " << q << " " << gain;
                        EXPECT_LT(peak, 1000.0f) << rate << " " << type << " " << freq << " " << q << " " << gain;
                    }
                }
            }
        }
    }
}
