/*
 * Exercises FxDelay through its public calls. makeDelay sets the sample rate, resets, then writes
 * normalised host values by parameter index; render feeds the buffers through process in
 * fixed-size chunks. Most tests send an impulse, a sine or a chord and check the exact sample
 * positions and levels of the echoes. The expected positions come from tapLength, so those checks
 * rely on process using the same lengths. Later tests cover clamping, reset, LFO offsets and a
 * sweep of rates, block sizes and extreme tempos for finite, non-subnormal output.
 */
#include "effects/FxDelay.h"
#include "Vorn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Both values are used as hostile tempos and parameter values, and must act like an out-of-range
// end rather than reach the audio path.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Host list positions: eight types (v = i / 7) and 17 rates (v = i / 16).
float typeValue(int i) { return float(i) / 7.0f; }
// Position 11 gives 0.6875, which at 44,100 Hz and 120 bpm is the 5,512-sample tap that many tests
// below rely on.
float rateValue(int i) { return float(i) / 16.0f; }

// The defaults give type position 0, no feedback, neutral colour, wet only and rate value 0 on
// both taps; each test changes only what it checks.
struct DelaySettings
{
    // A list position 0..7, converted by typeValue in makeDelay; TypeValuesMapToStructures shows
    // position 7 is stored as type 8.
    int typeIndex = 0;
    float feedback = 0.0f;
    float colour = 0.5f;    // 64, neutral
    float amount = 1.0f;    // wet only
    // These are already normalised values, so tests pass rateValue(i) here, never a list index.
    float rateLeft = 0.0f;
    float rateRight = 0.0f;
};

std::unique_ptr<FxDelay> makeDelay(float rate, const DelaySettings& s)
{
    auto fx = std::make_unique<FxDelay>();
    fx->setSampleRate(rate);
    // reset follows setSampleRate and comes before any parameter is written, so every test starts
    // from cleared lines.
    fx->reset();
    // Indices 0, 1, 2, 3, 6 and 7 are type, feedback, left rate, right rate, colour and amount;
    // indices 4 and 5 are left at their defaults.
    fx->setParameter(0, typeValue(s.typeIndex));
    fx->setParameter(1, s.feedback);
    fx->setParameter(2, s.rateLeft);
    fx->setParameter(3, s.rateRight);
    fx->setParameter(6, s.colour);
    fx->setParameter(7, s.amount);
    return fx;
}

// Processes the buffers in place, in chunks of at most block samples, with the last chunk shorter:
// 6,000 samples at block 256 give 23 full chunks and one of 112. Every chunk gets the same tempo
// and LFO pointer; a null LFO means no modulation.
void render(FxDelay& fx, std::vector<float>& l, std::vector<float>& r, int block, float tempo,
            FxLfoState* lfo = nullptr)
{
    const int total = int(l.size());
    for (int start = 0; start < total; start += block)
        fx.process(l.data() + start, r.data() + start, std::min(block, total - start), tempo, lfo);
}

bool isClean(float x)
{
    // Zero passes because its class is FP_ZERO, not FP_SUBNORMAL; NaN, infinities and denormals
    // fail.
    return std::isfinite(x) && std::fpclassify(x) != FP_SUBNORMAL;
}

// Indices of samples that are not exactly zero.
std::vector<int> nonZero(const std::vector<float>& v)
{
    std::vector<int> out;
    // The comparison is exact, so even tiny filter leakage or rounding residue shows up as an
    // extra index.
    for (int i = 0; i < int(v.size()); ++i)
        if (v[i] != 0.0f)
            out.push_back(i);
    return out;
}
} // namespace

TEST(DelayTest, TapLengthsFollowTheTempo)
{
    // Worked case: 44,100 × 0.9375 / 120 × 256 = 88,200 for "1/1", and the same with 16 gives
    // 5,512.5, truncated to 5,512 for "1/16".
    struct Case
    {
        float rate;
        float tempo;
        float v;
        int expected;
    };
    // The third case would be 48,000 × 0.9375 / 60 × 384 = 288,000 samples; the test expects the
    // cap of 262,142 instead.
    const Case cases[] = {
        { 44100.0f, 120.0f, rateValue(1), 88200 },      // "1/1"
        { 44100.0f, 120.0f, rateValue(11), 5512 },      // "1/16"
        { 48000.0f, 60.0f, rateValue(0), 262142 },      // "1/1*" asks for 288,000
        { 96000.0f, 97.3f, rateValue(5), int(96000.0 * 0.9375 / double(97.3f) * 96.0) },   // "1/2"
        { 22050.0f, 133.0f, rateValue(16), int(22050.0 * 0.9375 / 133.0 * (8.0 / 3.0)) }, // "1/64T"
        { 44100.0f, 0.0f, rateValue(1), 88200 },        // no tempo plays at 120
        { 44100.0f, -40.0f, rateValue(1), 88200 },
        { 44100.0f, kNaN, rateValue(1), 88200 },
        { 44100.0f, 1.0e9f, rateValue(16), 1 },         // never shorter than one sample
        { 44100.0f, 1.0e-30f, rateValue(16), 262142 },  // never longer than the line
    };
    for (const auto& c : cases)
    {
        // Each case gets a fresh delay with only the sample rate set, since tapLength is expected
        // to depend only on the rate, v and tempo.
        FxDelay fx;
        fx.setSampleRate(c.rate);
        EXPECT_EQ(fx.tapLength(c.v, c.tempo), c.expected) << c.rate << " Hz, " << c.tempo << " bpm, v " << c.v;
    }

    // Values outside 0..1 act as the nearest end of the list.
    FxDelay fx;
    fx.setSampleRate(44100.0f);
    // A value of 5 must give the same length as 1.0, the last list entry.
    EXPECT_EQ(fx.tapLength(5.0f, 120.0f), fx.tapLength(1.0f, 120.0f));
    // NaN must pick the first entry, as 0.0 does, rather than produce an undefined index.
    EXPECT_EQ(fx.tapLength(kNaN, 120.0f), fx.tapLength(0.0f, 120.0f));
}

// The cases mix block sizes of 1, 333, 512 and 8,192, so echoes cross chunk edges at different
// offsets; the 48 kHz, 60 bpm left tap is the capped 262,142 samples, which spans many blocks.
TEST(DelayTest, ClickArrivesAfterEachTapLength)
{
    // "Simpler", no feedback, neutral colour, wet only: each channel is its
    // input delayed by its own tap, exactly.
    struct Case
    {
        float rate;
        float tempo;
        int left;
        int right;
        int block;
    };
    const Case cases[] = {
        { 44100.0f, 120.0f, 1, 11, 512 },
        { 48000.0f, 60.0f, 0, 16, 8192 },
        { 96000.0f, 97.3f, 5, 9, 1 },
        { 192000.0f, 200.0f, 4, 14, 333 },
    };
    for (const auto& c : cases)
    {
        DelaySettings s;
        s.rateLeft = rateValue(c.left);
        s.rateRight = rateValue(c.right);
        auto fx = makeDelay(c.rate, s);
        const int lengthL = fx->tapLength(s.rateLeft, c.tempo);
        const int lengthR = fx->tapLength(s.rateRight, c.tempo);
        // The extra 100 samples extend the window past the later echo, so a stray second echo or
        // smear would be caught.
        const int total = std::max(lengthL, lengthR) + 100;
        std::vector<float> l(total, 0.0f), r(total, 0.0f);
        l[0] = 1.0f;
        // A different value and sign per channel means any cross-feed between channels or sign
        // change would show.
        r[0] = -0.5f;
        render(*fx, l, r, c.block, c.tempo);
        // A single non-zero index proves the dry signal is absent at amount 1 and that feedback 0
        // adds no further passes.
        EXPECT_EQ(nonZero(l), std::vector<int>({ lengthL })) << c.rate;
        EXPECT_EQ(nonZero(r), std::vector<int>({ lengthR })) << c.rate;
        EXPECT_EQ(l[lengthL], 1.0f);
        EXPECT_EQ(r[lengthR], -0.5f);
    }
}

TEST(DelayTest, AmountCrossfadesWetAndDry)
{
    for (float amount : { 0.0f, 0.5f, 1.0f })
    {
        DelaySettings s;
        s.amount = amount;
        s.rateLeft = s.rateRight = rateValue(11);
        auto fx = makeDelay(44100.0f, s);
        // 6,000 samples run 488 past the 5,512-sample tap, so both the dry-only part and the mixed
        // part are checked.
        std::vector<float> l(6000, 0.0f), r(6000, 0.0f);
        for (int i = 0; i < 6000; ++i)
            l[i] = r[i] = std::sin(0.01f * float(i));
        const std::vector<float> in = l;
        render(*fx, l, r, 256, 120.0f);
        // The expected mix uses amount squared for wet and its complement for dry: amount 0.5
        // gives 0.25 wet and 0.75 dry.
        const float A = amount * amount;
        for (int i = 0; i < 6000; ++i)
        {
            const float delayed = i >= 5512 ? in[i - 5512] : 0.0f;
            ASSERT_FLOAT_EQ(l[i], A * delayed + (1.0f - A) * in[i]) << amount << " at " << i;
            // Both channels get the same sine and the same tap, so any difference between them
            // would mean the sides are processed unevenly.
            ASSERT_FLOAT_EQ(r[i], l[i]);
        }
    }
}

TEST(DelayTest, FeedbackEchoesDecayAtTheSameRatePerSecondOnBothTaps)
{
    DelaySettings s;
    s.feedback = 0.5f;
    s.rateLeft = rateValue(11);     // 5,512 samples
    s.rateRight = rateValue(13);    // 2,756 samples
    auto fx = makeDelay(44100.0f, s);
    // Six left periods plus 10 samples, so the sixth echo at 33,072 lies inside the buffer.
    const int total = 5512 * 6 + 10;
    std::vector<float> l(total, 0.0f), r(total, 0.0f);
    l[0] = 1.0f;
    r[0] = 1.0f;
    render(*fx, l, r, 1024, 120.0f);

    // Left: -0.5 per pass, exactly.
    float expected = 1.0f;
    // The first echo keeps the input level; each later pass multiplies by -0.5, so the sign
    // alternates.
    for (int k = 1; k <= 6; ++k)
    {
        EXPECT_FLOAT_EQ(l[k * 5512], expected);
        expected *= -0.5f;
    }
    // Exactly six entries means nothing appears between the echoes.
    EXPECT_EQ(nonZero(l).size(), 6u);

    // Right: twice as many echoes, so each loses 0.5^(1/2); after one left
    // period it has fallen as far as the left one.
    const float k2 = std::pow(0.5f, 2756.0f / 5512.0f);
    for (int k = 1; k <= 12; ++k)
        EXPECT_NEAR(r[k * 2756], std::pow(-k2, float(k - 1)), 1e-5f) << k;
    // Three right passes give 0.707² = 0.5, the same magnitude as the left after its second pass,
    // which is the same time span.
    EXPECT_NEAR(std::fabs(r[3 * 2756]), std::fabs(l[2 * 5512]), 1e-5f);
}

TEST(DelayTest, PingPongAlternatesBetweenSides)
{
    // "Ping-Pong": each tap on one side only, sign flipping every pass.
    {
        DelaySettings s;
        s.typeIndex = 1;
        s.feedback = 1.0f;
        s.rateLeft = rateValue(11);    // 5,512
        s.rateRight = rateValue(13);   // 2,756
        auto fx = makeDelay(44100.0f, s);
        const int L1 = 5512, L2 = 2756;
        // Two full round trips of 2 × (5,512 + 2,756) = 16,536 samples, plus a margin.
        const int total = 2 * (L1 + L2) + 10;
        std::vector<float> l(total, 0.0f), r(total, 0.0f);
        l[0] = 1.0f;
        render(*fx, l, r, 500, 120.0f);
        // An impulse on the left leaves on the right after the left tap, then on the left after
        // the right tap, and so on; nothing is expected on the input side before the first
        // crossing.
        EXPECT_EQ(nonZero(r), std::vector<int>({ L1, 2 * L1 + L2 }));
        EXPECT_EQ(nonZero(l), std::vector<int>({ L1 + L2, 2 * L1 + 2 * L2 }));
        // The expected level halves once to 0.5, and with feedback 1 it then keeps that magnitude
        // while the sign flips on each crossing.
        EXPECT_EQ(r[L1], 0.5f);
        EXPECT_EQ(l[L1 + L2], -0.5f);
        EXPECT_EQ(r[2 * L1 + L2], 0.5f);
        EXPECT_EQ(l[2 * L1 + 2 * L2], -0.5f);
    }
    // "PP 10%" without feedback: tap 1 also reaches the left side at 0.9.
    {
        DelaySettings s;
        s.typeIndex = 5;
        s.rateLeft = s.rateRight = rateValue(11);
        // Amount 0.5 gives wet 0.25 and dry 0.75, which is why the left output at 0 is exactly
        // 0.75.
        s.amount = 0.5f;
        auto fx = makeDelay(44100.0f, s);
        std::vector<float> l(6000, 0.0f), r(6000, 0.0f);
        l[0] = 1.0f;
        // The whole buffer goes through in one call.
        render(*fx, l, r, 6000, 120.0f);
        EXPECT_FLOAT_EQ(r[5512], 0.25f * 0.5f);
        // The 0.9 factor is the share of tap 1 that reaches the left side for this type.
        EXPECT_FLOAT_EQ(l[5512], 0.25f * 0.5f * 0.9f);
        EXPECT_FLOAT_EQ(l[0], 0.75f);
    }
}

TEST(DelayTest, MultitapReadsOneLineFromTheMonoSum)
{
    DelaySettings s;
    s.typeIndex = 6;
    s.rateLeft = rateValue(11);    // 5,512
    s.rateRight = rateValue(13);   // 2,756
    auto fx = makeDelay(44100.0f, s);
    std::vector<float> l(6000, 0.0f), r(6000, 0.0f);
    // The impulse is only on the right; both taps read the line fed from the mono sum, so each
    // expected level carries a factor of 0.5.
    r[0] = 1.0f;
    render(*fx, l, r, 128, 120.0f);
    // The left output gets both taps, the right only the shorter one.
    EXPECT_EQ(nonZero(l), std::vector<int>({ 2756, 5512 }));
    EXPECT_EQ(nonZero(r), std::vector<int>({ 2756 }));
    // The two left taps are weighted 0.05 and 0.95.
    EXPECT_FLOAT_EQ(l[2756], 0.05f * 0.5f);
    EXPECT_FLOAT_EQ(l[5512], 0.95f * 0.5f);
    EXPECT_FLOAT_EQ(r[2756], 0.5f);
    // The right line must stay untouched, since this type writes only one line.
    for (int i = 0; i < FxDelay::kLineLength; ++i)
        ASSERT_EQ(fx->lineRight[i], 0.0f);
}

TEST(DelayTest, TypeValuesMapToStructures)
{
    FxDelay fx;
    // List positions map straight to stored types, except position 7, which becomes 8.
    const int expected[8] = { 0, 1, 2, 3, 4, 5, 6, 8 };
    for (int i = 0; i < 8; ++i)
    {
        fx.setParameter(0, typeValue(i));
        EXPECT_EQ(fx.type.load(), expected[i]);
    }
    // 0.9 lies between 6/7 and 1, so it is stored as 7, a value that no list position produces.
    fx.setParameter(0, 0.9f);
    EXPECT_EQ(fx.type.load(), 7);

    // Type 7 (a stored 0.9) sounds exactly as "Diffuse".
    auto renderType = [](float v)
    {
        DelaySettings s;
        s.feedback = 0.7f;
        s.colour = 0.3f;
        s.amount = 0.8f;
        s.rateLeft = rateValue(12);
        s.rateRight = rateValue(14);
        auto fx = makeDelay(48000.0f, s);
        fx->setParameter(0, v);
        std::vector<float> l(20000, 0.0f), r(20000, 0.0f);
        // A 300-sample burst, then silence, so most of the 20,000 samples are feedback tail, where
        // type differences add up.
        for (int i = 0; i < 300; ++i)
        {
            l[i] = std::sin(0.3f * float(i));
            r[i] = std::cos(0.2f * float(i));
        }
        render(*fx, l, r, 700, 120.0f);
        l.insert(l.end(), r.begin(), r.end());
        return l;
    };
    const auto diffuse = renderType(1.0f);
    // A value of 1.0 is position 7, stored as 8; the 0.9 render must match it sample for sample.
    EXPECT_EQ(renderType(0.9f), diffuse);
    // A render with another type must differ, which shows the comparison can detect a change of
    // type.
    EXPECT_NE(renderType(0.0f), diffuse);

    FxDelay stages;
    stages.setSampleRate(44100.0f);
    // Per-stage diffuser lengths at 44,100 Hz, read in samples.
    EXPECT_EQ(stages.diffuserLength(0), 100);
    EXPECT_EQ(stages.diffuserLength(1), 292);
    EXPECT_EQ(stages.diffuserLength(2), 80);
    EXPECT_EQ(stages.diffuserLength(3), 290);
}

TEST(DelayTest, ColourShapesTheEchoes)
{
    // Echo level of a steady tone, relative to its input, for a colour value.
    auto echoGain = [](float colour, float omega)
    {
        DelaySettings s;
        s.colour = colour;
        s.rateLeft = s.rateRight = rateValue(13);   // 2,756 samples
        auto fx = makeDelay(44100.0f, s);
        const int total = 12000;
        std::vector<float> l(total), r(total);
        for (int i = 0; i < total; ++i)
            l[i] = r[i] = std::cos(omega * float(i));
        render(*fx, l, r, 512, 120.0f);
        float peak = 0.0f;
        for (int i = 8000; i < total; ++i)
            peak = std::max(peak, std::fabs(l[i]));
        return peak;
    };
    const float pi = 3.14159265f;
    // At omega = pi the cosine alternates +1 and -1, which is the Nyquist frequency; neutral
    // colour must pass it at exactly 1.
    EXPECT_FLOAT_EQ(echoGain(0.5f, pi), 1.0f);                  // neutral passes Nyquist untouched
    EXPECT_LT(echoGain(0.0f, pi), 0.05f);                       // 200 Hz low-pass
    EXPECT_GT(echoGain(0.0f, 2.0f * pi * 50.0f / 44100.0f), 0.9f);
    // The 200 Hz input sits far below the 15 kHz corner, so almost nothing gets through.
    EXPECT_LT(echoGain(1.0f, 2.0f * pi * 200.0f / 44100.0f), 0.1f);   // 15 kHz high-pass
    EXPECT_GT(echoGain(1.0f, pi), 0.9f);
}

TEST(DelayTest, LfoMovesBothTapsAndLeavesItsPhaseAlone)
{
    // A table of constant 1 makes the offset the same on every sample, whatever the phase.
    std::vector<float> table(kLfoTableSize, 1.0f);
    FxLfoState lfo;
    lfo.table = table.data();
    lfo.depth = 0.5f;
    // A large increment and a non-zero phase would make any advance of the phase show up in the
    // check at the end.
    lfo.increment = 123456789;
    lfo.phase = 42u;

    DelaySettings s;
    s.rateLeft = s.rateRight = rateValue(11);   // 5,512: the offset is 5,512 * 1.25
    auto fx = makeDelay(44100.0f, s);
    std::vector<float> l(8000, 0.0f), r(8000, 0.0f);
    l[0] = 1.0f;
    r[0] = 1.0f;
    render(*fx, l, r, 1000, 120.0f, &lfo);
    // With depth 0.5 and a table value of 1, the expected tap is 5,512 × 1.25 = 6,890 on both
    // sides.
    EXPECT_EQ(nonZero(l), std::vector<int>({ 6890 }));
    EXPECT_EQ(nonZero(r), std::vector<int>({ 6890 }));
    // process must read the LFO state without advancing it.
    EXPECT_EQ(lfo.phase, 42u);
}

TEST(DelayTest, ResetClearsAtTheNextBlockAndEmptyBlocksDoNothing)
{
    DelaySettings s;
    s.feedback = 0.9f;
    s.rateLeft = s.rateRight = rateValue(16);
    auto fx = makeDelay(44100.0f, s);
    // A constant input with feedback 0.9 leaves the lines and filters full of non-zero state
    // before the reset.
    std::vector<float> l(4000, 0.3f), r(4000, -0.3f);
    render(*fx, l, r, 4000, 120.0f);

    float dummy = 5.0f;
    // A call with zero samples must not read or write the buffer; the same pointer serves both
    // channels because nothing is touched.
    fx->process(&dummy, &dummy, 0, 120.0f, nullptr);
    EXPECT_EQ(dummy, 5.0f);

    // After reset, a silent block must come out fully silent, so no stored echo or filter state
    // survives.
    fx->reset();
    std::vector<float> zl(4000, 0.0f), zr(4000, 0.0f);
    render(*fx, zl, zr, 4000, 120.0f);
    EXPECT_TRUE(nonZero(zl).empty());
    EXPECT_TRUE(nonZero(zr).empty());
}

TEST(DelayTest, SettingsAreClampedBeforeUse)
{
    FxDelay fx;
    // NaN and -inf must clamp to the low end; 4 and inf to the high end.
    for (float v : { kNaN, -kInf, -3.0f, 4.0f, kInf })
    {
        fx.setParameter(0, v);
        fx.setParameter(1, v);
        fx.setParameter(2, v);
        fx.setParameter(3, v);
        fx.setParameter(6, v);
        fx.setParameter(7, v);
        // Index 4 and the out-of-range indices 99 and -7 must be accepted without changing any of
        // the values checked below.
        fx.setParameter(4, v);
        fx.setParameter(99, v);
        fx.setParameter(-7, v);
        // v > 1 is false for NaN, so NaN is expected at the low end.
        const bool high = v > 1.0f;
        // Type and colour are stored as integers with top values 8 and 128; the others are floats
        // in 0..1.
        EXPECT_EQ(fx.type.load(), high ? 8 : 0) << v;
        EXPECT_EQ(fx.colour.load(), high ? 128 : 0) << v;
        EXPECT_EQ(fx.feedback.load(), high ? 1.0f : 0.0f) << v;
        EXPECT_EQ(fx.amount.load(), high ? 1.0f : 0.0f) << v;
        EXPECT_EQ(fx.rateLeft.load(), high ? 1.0f : 0.0f) << v;
        EXPECT_EQ(fx.rateRight.load(), high ? 1.0f : 0.0f) << v;
    }
}

TEST(DelayTest, LosslessFeedbackStaysFiniteForTenMinutes)
{
    // Feedback 1 repeats for ever; a held chord must still never overflow.
    const float rate = 44100.0f;
    // 600 seconds, or 26,460,000 samples; the loop runs whole blocks, so it ends just past that.
    const int total = int(rate) * 600;
    const int block = 4096;
    std::vector<float> l(block), r(block);
    // Each structure once: two lines, ping-pong (full and 10 %), one line, diffuse.
    for (int typeIndex : { 0, 1, 5, 6, 7 })
    {
        DelaySettings s;
        s.typeIndex = typeIndex;
        s.feedback = 1.0f;
        s.amount = 0.7f;
        s.rateLeft = rateValue(15);
        s.rateRight = rateValue(12);
        auto fx = makeDelay(rate, s);
        // Three partials from rotating phasors (cheaper than sin per sample).
        const double freqs[3] = { 261.63, 329.63, 392.0 };
        double re[3], im[3], cr[3], ci[3];
        for (int k = 0; k < 3; ++k)
        {
            re[k] = 1.0;
            im[k] = 0.0;
            // Each step multiplies the phasor by (cr + i·ci), a rotation by one sample's phase; im
            // is the sine. Double precision keeps the amplitude drift small over millions of
            // steps.
            cr[k] = std::cos(2.0 * 3.141592653589793 * freqs[k] / rate);
            ci[k] = std::sin(2.0 * 3.141592653589793 * freqs[k] / rate);
        }
        float peak = 0.0f;
        for (int done = 0; done < total; done += block)
        {
            for (int i = 0; i < block; ++i)
            {
                float x = 0.0f;
                for (int k = 0; k < 3; ++k)
                {
                    // Three partials of 0.2 each keep the input within ±0.6; the right gets 0.9 of
                    // it.
                    x += 0.2f * float(im[k]);
                    const double nr = re[k] * cr[k] - im[k] * ci[k];
                    im[k] = re[k] * ci[k] + im[k] * cr[k];
                    re[k] = nr;
                }
                l[i] = x;
                r[i] = 0.9f * x;
            }
            fx->process(l.data(), r.data(), block, 120.0f, nullptr);
            for (int i = 0; i < block; ++i)
                peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
        }
        EXPECT_TRUE(std::isfinite(peak)) << "type " << typeIndex;
        // Feedback 1 keeps adding the chord, so some growth is allowed; the bound only rules out
        // runaway.
        EXPECT_LT(peak, 1.0e6f) << "type " << typeIndex;
    }
}

TEST(DelayTest, EveryRateBlockSizeTypeAndExtremeStaysClean)
{
    std::vector<float> sine(kLfoTableSize);
    // One table period is 2,048 entries, whatever kLfoTableSize is.
    for (int i = 0; i < kLfoTableSize; ++i)
        sine[i] = std::sin(2.0f * 3.14159265f * float(i) / 2048.0f);

    const float rates[] = { 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f };
    const int blocks[] = { 1, 64, 1000, 8192 };
    const float tempos[] = { 120.0f, 0.0f, 1.0e9f, 1.0e-20f, kNaN, 31.0f };
    // variant grows once per case, 180 in all, and drives feedback, colour, amount and rates
    // through their cycles so that their combinations vary.
    int variant = 0;
    for (float rate : rates)
    {
        for (int block : blocks)
        {
            for (int typeIndex = 0; typeIndex < 9; ++typeIndex, ++variant)
            {
                DelaySettings s;
                s.typeIndex = typeIndex % 8;
                s.feedback = (variant % 3 == 0) ? 1.0f : (variant % 3 == 1 ? 0.0f : 0.95f);
                s.colour = float(variant % 5) / 4.0f;
                s.amount = (variant % 4 == 0) ? 0.0f : 1.0f;
                // The rates switch between 0 and 1, the two ends of the rate list.
                s.rateLeft = float(variant % 2);
                s.rateRight = float((variant / 2) % 2);
                auto fx = makeDelay(rate, s);
                // Index 8 stands for the stored type 7 that only a value of 0.9 produces.
                if (typeIndex == 8)
                    fx->setParameter(0, 0.9f);

                FxLfoState lfo;
                lfo.table = sine.data();
                lfo.depth = (variant % 2) ? 1.0f : 0.3f;
                // An increment near the largest int32 makes the phase wrap almost every sample.
                lfo.increment = int32_t(0x7fffffff - variant);
                const float tempo = tempos[variant % 6];

                std::vector<float> l(12288), r(12288);
                for (int i = 0; i < 12288; ++i)
                {
                    // A 2,000-sample burst: a sine on the left and full-scale Nyquist on the
                    // right, then silence, so the tails are checked for denormals.
                    l[i] = (i < 2000) ? std::sin(0.05f * float(i)) : 0.0f;
                    r[i] = (i < 2000) ? (i % 2 ? 1.0f : -1.0f) : 0.0f;
                }
                render(*fx, l, r, block, tempo, &lfo);
                for (int i = 0; i < 12288; ++i)
                {
                    ASSERT_TRUE(isClean(l[i]) && isClean(r[i]))
                        << rate << " Hz, block " << block << ", type " << typeIndex << ", sample " << i;
                    // The sum of both channel magnitudes must stay below 100 even with feedback 1.
                    ASSERT_LT(std::fabs(l[i]) + std::fabs(r[i]), 100.0f);
                }
            }
        }
    }
}
