/*
 * Checks FxReverb by reading its internal fields and by rendering noise bursts and impulses
 * through it. Each test builds a reverb with makeReverb, which sets the rate, resets and passes
 * normalised settings, then runs a block (applySettings or a real render), because settings take
 * effect only when a block starts. Fixed numbers pin line lengths, tap lists, gains and the right
 * channel's lag per type and rate. The rendered tests check decay, skipping of silence, clamping
 * of out-of-range settings, clean samples across rates and block sizes, and bit-identical output
 * on repeat after seeding platform::seedRand15.
 */
#include "effects/FxReverb.h"
#include "Random.h"
#include "ReverbRoomTaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
// Used to feed invalid rates and settings; a NaN rate is expected to fall back to 44100.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Normalised values for the six parameters that makeReverb sets; parameters it does not set keep
// the reverb's own values.
struct ReverbSettings
{
    // Reverb type 0 to 4. makeReverb divides it by 4, so room is sent as 0.5.
    int type = FxReverb::diffuse1;
    float decay = 0.0f;      // 0.5 s
    float damp = 1.0f;
    float amount = 1.0f;     // wet only
    float preDelay = 0.0f;
    float lowCut = 0.0f;     // 10 Hz
};

// Sets the rate first, then resets, then the settings. Indices 0, 1, 2, 4, 5 and 8 carry type,
// decay, damp, pre-delay, low cut and amount. The values act as targets that reach the audio side
// at the next block.
std::unique_ptr<FxReverb> makeReverb(float rate, const ReverbSettings& s)
{
    auto fx = std::make_unique<FxReverb>();
    fx->setSampleRate(rate);
    fx->reset();
    fx->setParameter(0, float(s.type) / 4.0f);
    fx->setParameter(1, s.decay);
    fx->setParameter(2, s.damp);
    fx->setParameter(4, s.preDelay);
    fx->setParameter(5, s.lowCut);
    fx->setParameter(8, s.amount);
    return fx;
}

// Settings reach the audio side at the start of a block; a silent sample is
// enough to apply them.
void applySettings(FxReverb& fx)
{
    // In-place processing of one silent sample.
    float l = 0.0f, r = 0.0f;
    fx.process(&l, &r, 1);
}

// Processes the vectors in place in chunks of block. The last chunk is shorter when the length is
// not a multiple: 24576 with block 777 ends in a 489-sample chunk.
void render(FxReverb& fx, std::vector<float>& l, std::vector<float>& r, int block)
{
    const int total = int(l.size());
    for (int start = 0; start < total; start += block)
        fx.process(l.data() + start, r.data() + start, std::min(block, total - start));
}

// Rejects NaN, infinities and subnormals.
bool isClean(float x)
{
    return std::isfinite(x) && std::fpclassify(x) != FP_SUBNORMAL;
}

// Index of the first sample louder than threshold, or -1 if there is none; used to find when the
// first echo arrives.
int firstAbove(const std::vector<float>& v, float threshold)
{
    for (int i = 0; i < int(v.size()); ++i)
        if (std::fabs(v[i]) > threshold)
            return i;
    return -1;
}

// Sum of squares over the half-open range [from, to), accumulated in double.
double energy(const std::vector<float>& v, int from, int to)
{
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += double(v[i]) * v[i];
    return e;
}

// A noise burst at the start, silence after it.
void fillBurst(std::vector<float>& l, std::vector<float>& r, int burst)
{
    // Fixed seed, so every call writes the same burst; the repeat tests depend on that.
    uint32_t seed = 12345u;
    for (int i = 0; i < int(l.size()); ++i)
    {
        // 32-bit linear congruential step; unsigned overflow wraps modulo 2^32.
        seed = seed * 1664525u + 1013904223u;
        // Keeps the top 24 bits as a signed value and scales by 2^23, giving noise in [-1, 1).
        const float noise = float(int32_t(seed) >> 8) / float(1 << 23);
        l[i] = i < burst ? noise : 0.0f;
        // Right is the left noise scaled by -0.5, so the two channels differ in sign and level.
        r[i] = i < burst ? -0.5f * noise : 0.0f;
    }
}

// Rates the line-fit test walks through; 22050 and 192000 are the ends, and 384000 is checked
// separately.
const float kRates[] = { 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f };
} // namespace

// Pins the lengths derived from the rate: 64 comb lines totalling 68088 samples at 44100 and
// packed end to end, 16 feedback lines, and diffuser bases that change between 44100 and 48000.
TEST(ReverbTest, LineLengthsAt44100And48000)
{
    FxReverb fx;
    fx.setSampleRate(44100.0f);
    EXPECT_EQ(fx.combLength[0], 521);
    EXPECT_EQ(fx.combLength[63], 1607);
    EXPECT_EQ(std::accumulate(std::begin(fx.combLength), std::end(fx.combLength), 0), 68088);
    // Each comb line starts where the previous one ends.
    for (int i = 1; i < FxReverb::kCombCount; ++i)
        EXPECT_EQ(fx.combLine[i], fx.combLine[i - 1] + fx.combLength[i - 1]);

    const int fdn[16] = { 761, 967, 1153, 1373, 1571, 1787, 2011, 2239, 2441, 2687, 2897, 3163, 3371, 3607, 3833, 4073 };
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(fx.fdnLength[k], fdn[k]) << k;

    EXPECT_EQ(fx.baseLeft, 257);
    EXPECT_EQ(fx.roomBaseLeft, 293);
    EXPECT_EQ(fx.baseRight, 251);
    EXPECT_EQ(fx.roomBaseRight, 293);

    fx.setSampleRate(48000.0f);
    EXPECT_EQ(fx.baseLeft, 281);
    EXPECT_EQ(fx.roomBaseLeft, 317);
    EXPECT_EQ(fx.baseRight, 277);
    EXPECT_EQ(fx.roomBaseRight, 313);

    // Returns its argument when it is already prime (521, 27449) and the next prime otherwise (517
    // gives 521).
    EXPECT_EQ(FxReverb::firstPrimeAtOrAbove(517), 521);
    EXPECT_EQ(FxReverb::firstPrimeAtOrAbove(521), 521);
    EXPECT_EQ(FxReverb::firstPrimeAtOrAbove(27449), 27449);
}

// Worst case for each rate: maximum pre-delay with diffuse2, room and cathedral, checked after the
// settings are applied.
TEST(ReverbTest, EveryLineTapAndLagFitsItsBufferAtEveryRate)
{
    for (float rate : kRates)
    {
        for (int type : { int(FxReverb::diffuse2), int(FxReverb::room), int(FxReverb::cathedral) })
        {
            ReverbSettings s;
            s.type = type;
            s.preDelay = 1.0f;
            auto fx = makeReverb(rate, s);
            applySettings(*fx);

            // Comb lines are packed, so the last line's end bounds them all.
            EXPECT_LE(fx->combLine[63] + fx->combLength[63], FxReverb::kPoolSize) << rate;
            for (int k = 0; k < 16; ++k)
                EXPECT_LE(fx->fdnLine[k] + fx->fdnLength[k], FxReverb::kPoolSize) << rate;
            EXPECT_LT(2 * std::max(fx->baseLeft, fx->roomBaseLeft) + 3, FxReverb::kDiffuserSize) << rate;
            // rateScale * 99 must fit the stereo ring; 99 matches the lag that the ring test
            // expects at 44100.
            EXPECT_LT(int(fx->rateScale * 99.0f), FxReverb::kRingSize) << rate;

            // The longest look-back into the input buffer: lateOffset + preDelay + 1, or any
            // longer tap or scatter delay.
            int longest = fx->lateOffset + fx->preDelay + 1;
            for (int k = 0; k < fx->tapCountLeft; ++k)
                longest = std::max(longest, fx->tapDelayLeft[k]);
            for (int k = 0; k < fx->tapCountRight; ++k)
                longest = std::max(longest, fx->tapDelayRight[k]);
            for (int k = 0; k < fx->scatterCount; ++k)
                longest = std::max(longest, fx->scatterDelay[k]);
            // diffuse2 is held below kDiffuse2InputMask; the other types must stay 3 below
            // kInputSize.
            const int limit = type == FxReverb::diffuse2 ? int(FxReverb::kDiffuse2InputMask) : FxReverb::kInputSize - 3;
            EXPECT_LT(longest, limit) << rate << " Hz, type " << type;
        }
    }

    // Rates outside the supported range run as its nearest end.
    FxReverb high, top;
    // 384000 is clamped to 192000, so its lines match those of a 192000 reverb; a NaN rate falls
    // back to 44100.
    high.setSampleRate(384000.0f);
    top.setSampleRate(192000.0f);
    EXPECT_EQ(high.sampleRate, 192000.0);
    EXPECT_EQ(high.combLength[63], top.combLength[63]);
    FxReverb broken;
    broken.setSampleRate(kNaN);
    EXPECT_EQ(broken.sampleRate, 44100.0);
}

// Cathedral at 48000 has 39 left and 35 right taps, no scatter taps, and a late offset of 4320
// samples (0.09 s). The first left tap sits one comb length past the late offset.
TEST(ReverbTest, HallAndCathedralTapsAt48000)
{
    ReverbSettings s;
    s.type = FxReverb::cathedral;
    auto fx = makeReverb(48000.0f, s);
    applySettings(*fx);
    ASSERT_EQ(fx->tapCountLeft, 39);
    ASSERT_EQ(fx->tapCountRight, 35);
    EXPECT_EQ(fx->scatterCount, 0);
    EXPECT_EQ(fx->lateOffset, 4320);
    EXPECT_EQ(fx->tapDelayLeft[0], fx->combLength[0] + 4320);
    EXPECT_FLOAT_EQ(fx->tapGainLeft[0], 0.95f / 64.0f);
    EXPECT_FLOAT_EQ(fx->tapGainLeft[1], 0.985f / 64.0f);     // odd taps negated
    EXPECT_FLOAT_EQ(fx->tapGainRight[3], 0.98f / 64.0f);
    EXPECT_EQ(fx->tapDelayLeft[16], 1394);
    EXPECT_EQ(fx->tapDelayLeft[38], 16213);
    EXPECT_FLOAT_EQ(fx->tapGainLeft[38], 0.141174f);
    EXPECT_EQ(*std::max_element(fx->tapDelayRight, fx->tapDelayRight + 35), 17194);
    EXPECT_FLOAT_EQ(fx->tapGainRight[34], 0.079204f);

    // Hall uses a 2880-sample late offset (0.06 s) and half the cathedral's gain on tap 38.
    s.type = FxReverb::hall;
    auto hall = makeReverb(48000.0f, s);
    applySettings(*hall);
    EXPECT_EQ(hall->lateOffset, 2880);
    EXPECT_EQ(hall->tapDelayLeft[0], hall->combLength[0] + 2880);
    EXPECT_FLOAT_EQ(hall->tapGainLeft[0], 0.95f / 64.0f);     // the comb taps are not halved
    EXPECT_EQ(hall->tapDelayLeft[38], 9727);
    EXPECT_FLOAT_EQ(hall->tapGainLeft[38], 0.141174f * 0.5f);
    EXPECT_EQ(hall->tapDelayRight[16], 212);

    // Switching to a diffuse type empties the lists.
    hall->setParameter(0, 0.0f);
    // Type 0 empties both tap lists and zeroes the late offset once the change is applied.
    applySettings(*hall);
    EXPECT_EQ(hall->tapCountLeft, 0);
    EXPECT_EQ(hall->tapCountRight, 0);
    EXPECT_EQ(hall->lateOffset, 0);
}

// Room at 48000 has 47 taps per side plus 128 scatter taps, the last at 4800 samples (0.1 s).
TEST(ReverbTest, RoomTapsAt48000)
{
    ReverbSettings s;
    s.type = FxReverb::room;
    auto fx = makeReverb(48000.0f, s);
    applySettings(*fx);
    ASSERT_EQ(fx->tapCountLeft, 47);
    ASSERT_EQ(fx->tapCountRight, 47);
    ASSERT_EQ(fx->scatterCount, 128);
    EXPECT_EQ(fx->tapDelayRight[0], 10);
    EXPECT_EQ(fx->tapDelayLeft[0], 94);
    EXPECT_EQ(fx->tapDelayLeft[46], 7960);
    EXPECT_EQ(fx->tapDelayRight[46], 6999);
    EXPECT_FLOAT_EQ(fx->tapGainLeft[0], 0.328189f * 0.5f);
    EXPECT_FLOAT_EQ(fx->tapGainRight[1], -0.107844f * 0.5f);
    EXPECT_EQ(fx->scatterDelay[127], 4800);
    // lateOffset plus the first comb length plus 54 equals the last scatter delay, 4800.
    EXPECT_EQ(fx->lateOffset, 4800 - fx->combLength[0] - 54);
    for (int j = 0; j < 128; ++j)
    {
        // The gain bound grows with the index: j = 64 allows 0.5 * 64 / 128 * 0.0625 = 0.015625,
        // and j = 0 uses the bound for j = 1.
        const float limit = 0.5f * std::max(1.0f, float(j)) / 128.0f * 0.0625f;
        EXPECT_LE(std::fabs(fx->scatterGain[j]), limit) << j;
        if (j > 0)
        {
            EXPECT_GE(fx->scatterDelay[j], fx->scatterDelay[j - 1]);
        }
    }

    // The tables keep the shape of a room: ascending, bounded, mixed signs.
    for (const RoomTap* table : { roomTapsLeft, roomTapsRight })
    {
        // Counts negative gains; the left table must hold 10 and the right 14.
        int negatives = 0;
        for (int k = 0; k < kRoomTapCount; ++k)
        {
            EXPECT_GE(std::fabs(table[k].gain), 0.0303);
            EXPECT_LE(std::fabs(table[k].gain), 0.3282);
            negatives += table[k].gain < 0.0;
            if (k > 0)
            {
                // Positions must rise strictly; two taps at the same position fail.
                EXPECT_GT(table[k].position, table[k - 1].position);
            }
        }
        EXPECT_EQ(negatives, table == roomTapsLeft ? 10 : 14);
    }
}

// Pre-delay is added to every tap and scatter delay but not to lateOffset. At 44100 a setting of
// 0.2 gives 882 samples, 0.5 gives 2205 and 1.0 gives a tenth of a second; at 48000, 0.5 gives
// 2400.
TEST(ReverbTest, PreDelayMovesEveryTapAndFollowsTheRate)
{
    for (int type : { int(FxReverb::room), int(FxReverb::hall), int(FxReverb::cathedral) })
    {
        ReverbSettings s;
        s.type = type;
        // The same seed before each build makes any random choice in the tap lists match, so the
        // pre-delay is the only difference.
        platform::seedRand15(77u);
        auto plain = makeReverb(44100.0f, s);
        applySettings(*plain);
        s.preDelay = 0.2f;
        platform::seedRand15(77u);
        auto later = makeReverb(44100.0f, s);
        applySettings(*later);
        EXPECT_EQ(later->preDelay, 882);
        EXPECT_EQ(later->lateOffset, plain->lateOffset);
        for (int k = 0; k < plain->tapCountLeft; ++k)
            EXPECT_EQ(later->tapDelayLeft[k], plain->tapDelayLeft[k] + 882);
        for (int k = 0; k < plain->tapCountRight; ++k)
            EXPECT_EQ(later->tapDelayRight[k], plain->tapDelayRight[k] + 882);
        for (int k = 0; k < plain->scatterCount; ++k)
            EXPECT_EQ(later->scatterDelay[k], plain->scatterDelay[k] + 882);
    }

    ReverbSettings s;
    s.type = FxReverb::cathedral;
    s.preDelay = 0.5f;
    auto fx = makeReverb(44100.0f, s);
    applySettings(*fx);
    EXPECT_EQ(fx->preDelay, 2205);

    // A new rate re-derives the pre-delay and the taps from the setting.
    fx->setSampleRate(48000.0f);
    // The new rate takes effect at the next block, which recomputes the pre-delay from the stored
    // 0.5 setting.
    applySettings(*fx);
    EXPECT_EQ(fx->preDelay, 2400);
    EXPECT_EQ(fx->tapDelayLeft[16], 2400 + 1394);
    EXPECT_EQ(fx->lateOffset, 4320);
}

// diffuse1 with pre-delay 0.5: an impulse at sample 0 must leave the pool silent through 2205
// samples and reach it on the next one.
TEST(ReverbTest, LateNetworkHearsTheInputAfterThePreDelay)
{
    ReverbSettings s;
    s.preDelay = 0.5f;    // 2,205 samples
    auto fx = makeReverb(44100.0f, s);
    std::vector<float> l(2205, 0.0f), r(2205, 0.0f);
    l[0] = r[0] = 1.0f;
    // No applySettings here: this block applies the settings at its start, so the pre-delay
    // already holds for the impulse.
    fx->process(l.data(), r.data(), 2205);
    // Largest magnitude anywhere in the pool.
    const float before = std::fabs(*std::max_element(fx->pool, fx->pool + FxReverb::kPoolSize,
                                                     [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    EXPECT_LT(before, 1e-12f);
    float one = 0.0f, two = 0.0f;
    fx->process(&one, &two, 1);
    float after = 0.0f;
    for (int i = 0; i < FxReverb::kPoolSize; ++i)
        after = std::max(after, std::fabs(fx->pool[i]));
    EXPECT_GT(after, 0.1f);
}

// Impulse tests of the first echoes. Left arrives at its shortest tap; right arrives at its
// shortest tap plus a lag that scales with rate (99 at 44100, 99 * 48000 / 44100 ≈ 107 at 48000,
// 431 at 192000) and is zero for room.
TEST(ReverbTest, RightOutputLagsThroughTheStereoRing)
{
    struct Case
    {
        float rate;
        int type;
        int lag;
        uint32_t startPos;    // the running positions, here about to wrap
    };
    // The last two cases start the running positions 256 and 16 samples before the 32-bit wrap, so
    // the first 256-sample block crosses it.
    const Case cases[] = {
        { 44100.0f, FxReverb::cathedral, 99, 0u },
        { 44100.0f, FxReverb::hall, 99, 0u },
        { 48000.0f, FxReverb::cathedral, 107, 0u },
        { 192000.0f, FxReverb::cathedral, 431, 0u },
        { 44100.0f, FxReverb::room, 0, 0u },
        { 44100.0f, FxReverb::cathedral, 99, 0xFFFFFF00u },
        { 96000.0f, FxReverb::room, 0, 0xFFFFFFF0u },
    };
    for (const auto& c : cases)
    {
        ReverbSettings s;
        s.type = c.type;
        auto fx = makeReverb(c.rate, s);
        applySettings(*fx);
        fx->inputPos = c.startPos;
        fx->ringPos = c.startPos;
        const int firstLeft = *std::min_element(fx->tapDelayLeft, fx->tapDelayLeft + fx->tapCountLeft);
        const int firstRight = *std::min_element(fx->tapDelayRight, fx->tapDelayRight + fx->tapCountRight);
        // Long enough that both first echoes, including the right lag, fall inside the buffer.
        std::vector<float> l(firstLeft + firstRight + 1000, 0.0f), r(l.size(), 0.0f);
        l[0] = r[0] = 1.0f;
        render(*fx, l, r, 256);
        // Amount 1 is wet only, so the impulse itself does not appear in the output.
        EXPECT_EQ(firstAbove(l, 1e-4f), firstLeft) << c.rate << " Hz, type " << c.type;
        EXPECT_EQ(firstAbove(r, 1e-4f), firstRight + c.lag) << c.rate << " Hz, type " << c.type;
    }
}

// For each type with amount 0.8, a 10 ms burst at 44100 must lose a factor of 1000 in energy and
// then produce exact zeros.
TEST(ReverbTest, TailDecaysAndSilenceIsSkippedAfterIt)
{
    const float rate = 44100.0f;
    const int block = 512;
    for (int type = 0; type < 5; ++type)
    {
        ReverbSettings s;
        s.type = type;
        s.amount = 0.8f;
        auto fx = makeReverb(rate, s);
        std::vector<float> l(2 * 44100), r(l.size());
        fillBurst(l, r, 441);
        render(*fx, l, r, block);

        // Falling energy: the last 50 ms before the decay time hold far less
        // than the 100 ms after the burst.
        const double early = energy(l, 2205, 6615) + energy(r, 2205, 6615);
        // Samples 2205 to 6615 span 50 to 150 ms; samples 19845 to 22050 span 450 to 500 ms.
        const double late = energy(l, 19845, 22050) + energy(r, 19845, 22050);
        EXPECT_GT(early, 0.0) << type;
        EXPECT_LT(late, early * 1e-3) << type;

        // Once the input has been silent for the decay time (0.5 s) every
        // further block is exact silence.
        int lastSound = -1;
        for (int i = 0; i < int(l.size()); ++i)
            if (l[i] != 0.0f || r[i] != 0.0f)
                lastSound = i;
        EXPECT_GT(lastSound, 441) << type;
        // Upper bound 441 + 22050 + 1024 = 23515: the decay time after the burst plus two
        // 512-sample blocks.
        EXPECT_LT(lastSound, 441 + 22050 + 2 * block) << type;
        // The test also requires mix to end at -1 once the tail has been skipped.
        EXPECT_EQ(fx->mix, -1.0f);
    }
}

// Input this quiet right after reset must give exact zeros and must leave inputPos where it was.
TEST(ReverbTest, SilentInputAfterResetIsSkippedAndQuietTailsBecomeZero)
{
    ReverbSettings s;
    s.type = FxReverb::hall;
    auto fx = makeReverb(48000.0f, s);
    std::vector<float> l(300, 1e-10f), r(300, -1e-9f);
    const uint32_t inputPos = fx->inputPos;
    render(*fx, l, r, 300);
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ(l[i], 0.0f);
        ASSERT_EQ(r[i], 0.0f);
    }
    EXPECT_EQ(fx->inputPos, inputPos);

    // Amount 0: the channels pass unchanged, apart from a quiet end.
    for (int type = 0; type < 5; ++type)
    {
        s.type = type;
        s.amount = 0.0f;
        auto dry = makeReverb(44100.0f, s);
        std::vector<float> dl(5000), dr(5000);
        fillBurst(dl, dr, 5000);
        // Only the left end sample is tiny. The expected copy has it zeroed, because quiet ends
        // become zero even with amount 0.
        dl[4999] = 1e-10f;
        dr[4999] = 0.0f;
        auto inL = dl, inR = dr;
        inL[4999] = 0.0f;
        render(*dry, dl, dr, 1000);
        EXPECT_EQ(dl, inL) << type;
        EXPECT_EQ(dr, inR) << type;
    }
}

TEST(ReverbTest, EveryTypeIsFiniteAndBitExactOnRepeat)
{
    // Seeds the random source, renders one second at 48000 in 480-sample blocks, and returns left
    // followed by right so one comparison covers both channels.
    auto renderOnce = [](int type, float decay, float damp, float preDelay, float lowCut)
    {
        platform::seedRand15(2024u);
        ReverbSettings s;
        s.type = type;
        s.decay = decay;
        s.damp = damp;
        s.amount = 0.7f;
        s.preDelay = preDelay;
        s.lowCut = lowCut;
        auto fx = makeReverb(48000.0f, s);
        std::vector<float> l(48000), r(48000);
        fillBurst(l, r, 2000);
        render(*fx, l, r, 480);
        l.insert(l.end(), r.begin(), r.end());
        return l;
    };
    for (int type = 0; type < 5; ++type)
    {
        for (float v : { 0.0f, 1.0f })
        {
            // v = 0 and v = 1 push decay, damping, pre-delay and low cut to opposite ends at once.
            const auto first = renderOnce(type, v, 1.0f - v, v * 0.3f, v);
            const auto second = renderOnce(type, v, 1.0f - v, v * 0.3f, v);
            EXPECT_EQ(first, second) << type;
            float peak = 0.0f;
            for (float x : first)
            {
                ASSERT_TRUE(isClean(x)) << type;
                peak = std::max(peak, std::fabs(x));
            }
            EXPECT_GT(peak, 0.01f) << type;
            // The peak must lie between 0.01 and 10.
            EXPECT_LT(peak, 10.0f) << type;
        }
    }
}

// Room fills the pool. Switching to diffuse2 clears the pool, the input buffer and the left
// diffuser and outputs silence, while switching from diffuse2 back to room lets the new tail go
// on.
TEST(ReverbTest, Diffuse2StartsFromClearedBuffersAndRoomKeepsThePool)
{
    auto nonZero = [](const float* data, int n)
    {
        return std::any_of(data, data + n, [](float x) { return x != 0.0f; });
    };

    ReverbSettings s;
    s.type = FxReverb::room;
    s.decay = 1.0f;
    auto fx = makeReverb(44100.0f, s);
    std::vector<float> l(8000), r(8000);
    fillBurst(l, r, 4000);
    render(*fx, l, r, 1000);
    ASSERT_TRUE(nonZero(fx->pool, FxReverb::kPoolSize));

    // The change takes effect in the render that follows.
    fx->setParameter(0, 0.25f);    // "Diffuse-2"
    std::vector<float> silent(512, 0.0f), silentR(512, 0.0f);
    render(*fx, silent, silentR, 512);
    EXPECT_FALSE(nonZero(fx->pool, FxReverb::kPoolSize));
    EXPECT_FALSE(nonZero(fx->inputBuffer, FxReverb::kInputSize));
    EXPECT_FALSE(nonZero(fx->diffuserLeft, FxReverb::kDiffuserSize));
    EXPECT_FALSE(nonZero(silent.data(), 512));

    fillBurst(l, r, 4000);
    render(*fx, l, r, 1000);
    fx->setParameter(0, 0.5f);     // back to "Room": the old tail goes on
    std::vector<float> tail(512, 0.0f), tailR(512, 0.0f);
    render(*fx, tail, tailR, 512);
    EXPECT_TRUE(nonZero(fx->pool, FxReverb::kPoolSize));
    EXPECT_TRUE(nonZero(tail.data(), 512));
}

TEST(ReverbTest, GainsFollowDecayAndDamping)
{
    ReverbSettings s;
    s.type = FxReverb::diffuse2;
    auto fx = makeReverb(44100.0f, s);
    std::vector<float> l(64, 0.5f), r(64, 0.5f);
    render(*fx, l, r, 64);
    // At 44100 with decay 0 (0.5 s), the comb gain is 0.001 raised to its length over 22050
    // samples, which is 60 dB of loss over the decay time; for length 521 that is about 0.849.
    EXPECT_FLOAT_EQ(fx->combGain[0], float(std::pow(0.001, 521.0 / 22050.0)));
    // With damp 1, comb 31 carries a further factor of 0.8 while comb 0 has none.
    EXPECT_FLOAT_EQ(fx->combGain[31], float(std::pow(0.001, fx->combLength[31] / 22050.0)) * 0.8f);
    for (int k = 0; k < 16; ++k)
    {
        // Feedback coefficients stay in [-0.92, 0] and the normaliser in (0, 2/16].
        EXPECT_LE(fx->fdnA[k], 0.0f);
        EXPECT_GE(fx->fdnA[k], -0.92f);
    }
    EXPECT_GT(fx->fdnNorm, 0.0f);
    EXPECT_LE(fx->fdnNorm, 2.0f / 16.0f);

    fx->setParameter(2, 0.0f);
    fx->setParameter(1, 1.0f);
    render(*fx, l, r, 64);
    // Decay 1 (10 s, 441000 samples) with damp 0 gives the exponent 521 / 441000, and the gain is
    // then halved.
    EXPECT_FLOAT_EQ(fx->combGain[0], float(std::pow(0.001, 521.0 / 441000.0) * 0.5));
}

TEST(ReverbTest, SettingsAreClampedBeforeUse)
{
    // Each bad value goes to every index from -1 to 9, including indices outside the parameter
    // set. Values above 1 (3 and +inf) clamp to the top; NaN, -inf and -2 end at the bottom,
    // because NaN > 1 is false.
    for (float v : { kNaN, -kInf, -2.0f, 3.0f, kInf })
    {
        FxReverb fx;
        fx.setSampleRate(44100.0f);
        for (int kind = -1; kind < 10; ++kind)
            fx.setParameter(kind, v);
        const bool high = v > 1.0f;
        // Both ends are checked: type 0 to 4, decay 0.5 to 10 s, and pre-delay 0 to 4410 samples
        // at 44100.
        EXPECT_EQ(fx.requestedType.load(), high ? 4 : 0) << v;
        EXPECT_FLOAT_EQ(fx.decay.load(), high ? 10.0f : 0.5f) << v;
        EXPECT_FLOAT_EQ(fx.combFeedback.load(), high ? 1.0f : 0.5f) << v;
        EXPECT_FLOAT_EQ(fx.fdnDamping.load(), high ? 1.0f : 0.15f) << v;
        EXPECT_EQ(fx.preDelayTarget.load(), high ? 4410 : 0) << v;
        EXPECT_EQ(fx.mixTarget.load(), high ? 1.0f : 0.0f) << v;

        std::vector<float> l(3000), r(3000);
        fillBurst(l, r, 3000);
        render(fx, l, r, 1000);
        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE(isClean(l[i]) && isClean(r[i]));
    }
}

// Sweeps 5 rates, 4 block sizes and 5 types, 100 variants in all, with extreme settings, a
// settings change halfway through, and a rate change on a running reverb.
TEST(ReverbTest, EveryRateBlockSizeTypeAndExtremeStaysClean)
{
    const int blocks[] = { 1, 64, 777, 8192 };
    // variant picks decay, damp, pre-delay and low cut as 0 or 1 through different divisions so
    // the combinations mix: variant 7 gives decay 1, damp 1, pre-delay 0 and low cut 1.
    int variant = 0;
    for (float rate : { 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        for (int block : blocks)
        {
            for (int type = 0; type < 5; ++type, ++variant)
            {
                ReverbSettings s;
                s.type = type;
                s.decay = float(variant % 2);
                s.damp = float((variant / 2) % 2);
                s.preDelay = float((variant / 3) % 2);
                s.lowCut = float((variant / 5) % 2);
                s.amount = 1.0f;
                auto fx = makeReverb(rate, s);
                // Single-sample blocks run 4096 samples; the rest run 24576, three times the
                // largest block.
                const int total = block == 1 ? 4096 : 3 * 8192;
                std::vector<float> l(total), r(total);
                fillBurst(l, r, total / 3);
                for (int start = 0, n = 0; start < total; start += block, ++n)
                {
                    const int count = std::min(block, total - start);
                    // Settings move while the tail sounds.
                    if (start >= total / 2 && start - block < total / 2)
                    {
                        // Runs for one block only, the first that starts at or after the midpoint.
                        // It flips the pre-delay to its other end, sets amount 0.3 and moves to
                        // the next type, wrapping 4 to 0.
                        fx->setParameter(4, 1.0f - s.preDelay);
                        fx->setParameter(8, 0.3f);
                        fx->setParameter(0, float((type + 1) % 5) / 4.0f);
                    }
                    fx->process(l.data() + start, r.data() + start, count);
                }
                for (int i = 0; i < total; ++i)
                {
                    ASSERT_TRUE(isClean(l[i]) && isClean(r[i]))
                        << rate << " Hz, block " << block << ", type " << type << ", sample " << i;
                    // Both channels together must stay under 20.
                    ASSERT_LT(std::fabs(l[i]) + std::fabs(r[i]), 20.0f) << rate << " Hz, type " << type;
                }
            }
        }
        // A rate change between blocks keeps a running reverb clean.
        ReverbSettings s;
        // Cathedral at maximum pre-delay runs at 44100, then continues at the loop's rate without
        // a reset.
        s.type = FxReverb::cathedral;
        s.preDelay = 1.0f;
        auto fx = makeReverb(44100.0f, s);
        std::vector<float> l(20000), r(20000);
        fillBurst(l, r, 10000);
        render(*fx, l, r, 1000);
        fx->setSampleRate(rate);
        fillBurst(l, r, 10000);
        render(*fx, l, r, 1000);
        for (int i = 0; i < 20000; ++i)
            ASSERT_TRUE(isClean(l[i]) && isClean(r[i])) << rate;
    }
}
