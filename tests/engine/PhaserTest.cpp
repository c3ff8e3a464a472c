// Phaser, flanger and chorus (FxVintagePhaser with its CDelay lines).
#include "Effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
// These rates cover the engine's range. 192000 gives the longest line, 9600 samples.
constexpr float kRates[] = { 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f };
// Process at least once with the longest block the engine is expected to get.
constexpr int kLongestBlock = 8192;

struct Settings
{
    // These are normalized parameter values, one per kind that apply sets.
    float type, rate, centre, feedback, amount, depth;
};

void apply(FxVintagePhaser& p, const Settings& s)
{
    p.setParameter(s.type, FxVintagePhaser::kindType);
    p.setParameter(s.rate, FxVintagePhaser::kindRate);
    p.setParameter(s.centre, FxVintagePhaser::kindCentre);
    p.setParameter(s.feedback, FxVintagePhaser::kindFeedback);
    p.setParameter(s.amount, FxVintagePhaser::kindAmount);
    p.setParameter(s.depth, FxVintagePhaser::kindDepth);
}

// Maps type k in 0 to 6 onto k/6. ValuesMapToTypesAndSettings checks that this gives back type k.
float typeValue(int type)
{
    return float(type) / 6.0f;
}

std::unique_ptr<FxVintagePhaser> makePhaser(float rate, const Settings& s)
{
    // makePhaser sets the sample rate first, then the parameters, and resets last, so the effect
    // starts from cleared state with its final settings.
    auto p = std::make_unique<FxVintagePhaser>();
    p->setSampleRate(rate);
    apply(*p, s);
    p->reset();
    return p;
}

bool isCleanSample(float v)
{
    // Accepts exact zero and normal numbers only. NaN, infinities and subnormals count as unclean.
    return std::isfinite(v) && (v == 0.0f || std::fpclassify(v) == FP_NORMAL);
}

std::vector<float> noise(size_t n, unsigned seed, float level = 1.0f)
{
    std::vector<float> v(n, 0.0f);
    // A zero level returns silence without creating a generator.
    if (level == 0.0f)
        return v;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    for (float& x : v)
        x = dist(rng);
    return v;
}

// Renders a stereo pair in place in blocks of the given sizes (cycled).
void render(FxVintagePhaser& p, std::vector<float>& l, std::vector<float>& r, const std::vector<int>& sizes)
{
    // Block sizes are used in turn and wrap around. The last block is cut to what remains: with
    // sizes {512} and 20000 samples, the final block is 32.
    size_t next = 0;
    for (int start = 0; start < int(l.size());)
    {
        const int n = std::min(sizes[next++ % sizes.size()], int(l.size()) - start);
        p.process(l.data() + start, r.data() + start, n);
        start += n;
    }
}

double rmsDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return std::sqrt(sum / double(a.size()));
}
} // namespace

TEST(PhaserTest, ValuesMapToTypesAndSettings)
{
    FxVintagePhaser p;
    for (int k = 0; k <= 6; ++k)
    {
        p.setParameter(typeValue(k), FxVintagePhaser::kindType);
        EXPECT_EQ(p.type, k) << "value " << k << "/6";
    }
    struct Case
    {
        float value;
        int type;
    };
    // Values outside 0 to 1 clamp to the nearest type. NaN falls to type 0 and infinity to type 6.
    const Case clamped[] = {
        { 1.0f, 6 }, { 0.0f, 0 }, { 7.5f, 6 }, { -3.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 6 },
    };
    for (const Case& c : clamped)
    {
        p.setParameter(c.value, FxVintagePhaser::kindType);
        EXPECT_EQ(p.type, c.type) << "value " << c.value;
    }

    // Rate spans 0.05 to 20, centre 200 to 5000. A feedback of 2.0 stops at 0.98.
    p.setParameter(0.0f, FxVintagePhaser::kindRate);
    EXPECT_FLOAT_EQ(p.rate, 0.05f);
    p.setParameter(1.0f, FxVintagePhaser::kindRate);
    EXPECT_FLOAT_EQ(p.rate, 20.0f);
    p.setParameter(0.0f, FxVintagePhaser::kindCentre);
    EXPECT_DOUBLE_EQ(p.centre, 200.0);
    p.setParameter(1.0f, FxVintagePhaser::kindCentre);
    EXPECT_DOUBLE_EQ(p.centre, 5000.0);
    p.setParameter(2.0f, FxVintagePhaser::kindFeedback);
    EXPECT_FLOAT_EQ(p.feedback, 0.98f);
    p.setParameter(0.25f, FxVintagePhaser::kindAmount);
    // Amount splits the mix so that wet and dry sum to 1: 0.25 gives wet 0.25 and dry 0.75.
    EXPECT_EQ(p.wetGain, 0.25f);
    EXPECT_EQ(p.dryGain, 0.75f);
    // A NaN depth becomes 0 and is passed on to the left line's depth.
    p.setParameter(std::numeric_limits<float>::quiet_NaN(), FxVintagePhaser::kindDepth);
    EXPECT_EQ(p.depth, 0.0f);
    EXPECT_EQ(p.delay.left->depth, 0.0);
    // Unknown kinds are ignored.
    p.setParameter(0.5f, 6);
    // Kinds 6 and -1 are outside 0 to 5, so depth keeps the 0 it had.
    p.setParameter(0.5f, -1);
    EXPECT_EQ(p.depth, 0.0f);
}

TEST(PhaserTest, LinesAreHalfATenthOfASecond)
{
    FxVintagePhaser p;
    // Before any setSampleRate the lines are sized for 44,100 Hz: int(44100 * 0.05) = 2205.
    EXPECT_EQ(p.delay.left->length, 2205);
    EXPECT_EQ(p.delay.right->length, 2205);

    struct Case
    {
        float rate;
        int length;
    };
    // Length is int(rate * 0.05), truncated, so 22050 gives 1102. Rates above 192000 stay at 9600.
    // At 50 Hz the product is 2.5, yet the line holds 5 samples.
    const Case cases[] = {
        { 48000.0f, 2400 }, { 22050.0f, 1102 }, { 96000.0f, 4800 }, { 192000.0f, 9600 },
        { 384000.0f, 9600 },   // beyond the engine's range: the longest line
        { 44100.0f, 2205 }, { 50.0f, 5 },
    };
    for (const Case& c : cases)
    {
        p.setSampleRate(c.rate);
        EXPECT_EQ(p.delay.left->length, c.length) << c.rate;
        EXPECT_EQ(p.delay.right->length, c.length) << c.rate;
    }

    // Segment lengths at 44,100 Hz before modulation: 2 + 0.99 t (L - 2).
    p.setSampleRate(44100.0f);
    p.setParameter(1.0f, FxVintagePhaser::kindType);   // Chorus II, t = 0.0991
    // stepTarget is the reciprocal of the segment length. For t = 0.0991: 2 + 0.99 * 0.0991 * 2203
    // = 218.1.
    EXPECT_NEAR(1.0 / p.delay.left->stepTarget, 2.0 + 0.99 * 0.0991 * 2203.0, 1e-3);
    EXPECT_NEAR(1.0 / p.delay.left->stepTarget, 218.1, 0.1);
    p.setParameter(typeValue(3), FxVintagePhaser::kindType);   // Flanger+, t = 0.0199
    // For t = 0.0199: 2 + 0.99 * 0.0199 * 2203 = 45.4.
    EXPECT_NEAR(1.0 / p.delay.left->stepTarget, 45.4, 0.1);
}

TEST(PhaserTest, ConstructionDefaultsOfTheLines)
{
    FxVintagePhaser p;
    for (CDelayLine* line : { p.delay.left, p.delay.right })
    {
        EXPECT_EQ(line->mixTarget, -1.0f);
        EXPECT_FLOAT_EQ(line->feedbackTarget, -0.2375f);
        EXPECT_EQ(line->smoothing, 1.0f);
        EXPECT_EQ(line->depth, 1.0);
        // Delay time 0.2: t = 0.0496.
        EXPECT_NEAR(1.0 / line->stepTarget, 2.0 + 0.99 * 0.0496 * 2203.0, 1e-3);
    }
    // The right LFO runs 1.1 times faster than the left and starts at phase 0.3, so the two
    // channels drift apart.
    EXPECT_DOUBLE_EQ(p.delay.left->lfoIncrement, 0.15f / 44100.0);
    EXPECT_DOUBLE_EQ(p.delay.right->lfoIncrement, 1.1 * 0.15f / 44100.0);
    EXPECT_EQ(p.delay.right->startPhase, 0.3);
}

TEST(PhaserTest, SettingsSurviveARateChange)
{
    // A program's chorus must keep its settings when the host's rate is not
    // 44,100 Hz, whether the rate arrives before or after the values.
    const Settings chorus { 1.0f, 0.3f, 0.2f, 0.5f, 0.6f, 0.4f };
    for (float rate : kRates)
    {
        FxVintagePhaser before;
        before.setSampleRate(rate);
        apply(before, chorus);

        FxVintagePhaser after;
        apply(after, chorus);
        after.setSampleRate(rate);

        // L is the truncated line length. t = 0.3 * 0.3 * 0.99 + 0.01 = 0.0991, rounded through
        // float.
        const double L = double(int(double(rate) * 0.05));
        const double t = double(float(0.3 * 0.3 * 0.99 + 0.01));
        for (CDelayLine* line : { after.delay.left, after.delay.right })
        {
            // From the chorus settings: depth 0.4 gives 0.16 = 0.4 squared, and centre 0.2 gives
            // smoothing 0.95 * 0.2 + 0.05 = 0.24.
            EXPECT_FLOAT_EQ(line->mixTarget, 0.36f) << rate;
            EXPECT_FLOAT_EQ(line->feedbackTarget, -0.25f * 0.95f) << rate;
            EXPECT_NEAR(line->depth, 0.16, 1e-7) << rate;
            EXPECT_FLOAT_EQ(line->smoothing, 0.95f * 0.2f + 0.05f) << rate;
            // Expanding this gives 1 / (2 + 0.99 t (L - 2)), the segment formula of
            // LinesAreHalfATenthOfASecond.
            EXPECT_NEAR(line->stepTarget, 1.0 / (((1.0 - 2.0 / L) * t * 0.99 + 2.0 / L) * L), 1e-12) << rate;
        }
        // The LFO increment is the rate in Hz divided by the sample rate.
        EXPECT_NEAR(after.delay.left->lfoIncrement, after.rate / double(rate), 1e-15);

        std::vector<float> l1 = noise(20000, 1), r1 = noise(20000, 2);
        std::vector<float> l2 = l1, r2 = r1;
        render(before, l1, r1, { 512 });
        render(after, l2, r2, { 512 });
        // Both setting orders must give bit-identical output, not just equal targets.
        EXPECT_EQ(l1, l2) << rate;
        EXPECT_EQ(r1, r2) << rate;
    }
}

TEST(PhaserTest, FlangersDelayByOneSegmentWithTheirSign)
{
    struct Case
    {
        int type;
        double segment;   // samples at 44,100 Hz
        float firstSign;
    };
    const Case cases[] = {
        { 3, 45.4, 1.0f },    // Flanger+
        { 4, 45.4, -1.0f },   // Flanger-: only the delayed signal's sign differs
        { 5, 2.0 + 0.99 * 0.0496 * 2203.0, 1.0f },
        { 6, 218.1, 1.0f },
    };
    for (const Case& c : cases)
    {
        // No sweep, no smoothing of the read, full feedback (negative in all types).
        auto p = makePhaser(44100.0f, { typeValue(c.type), 0.0f, 1.0f, 1.0f, 1.0f, 0.0f });
        const int warmUp = 20000;   // lets the gains and the step settle
        const int total = warmUp + 1000;
        std::vector<float> l(size_t(total), 0.0f), r(size_t(total), 0.0f);
        // A unit impulse goes into both channels right after the warm-up.
        l[size_t(warmUp)] = r[size_t(warmUp)] = 1.0f;
        std::vector<float> in = l;
        render(*p, l, r, { 256 });

        // Returns the index of the largest magnitude in [from, to). On ties the earliest index
        // wins.
        auto peakAfter = [&](int from, int to) {
            int best = from;
            for (int i = from; i < to; ++i)
                if (std::fabs(l[size_t(i)]) > std::fabs(l[size_t(best)]))
                    best = i;
            return best;
        };
        const int lag = int(std::lround(c.segment));
        // The search runs from just after the impulse to one and a half segments. For 45.4, lag is
        // 45 and the window ends 67 samples later.
        const int first = peakAfter(warmUp + 1, warmUp + lag + lag / 2);
        EXPECT_NEAR(first - warmUp, c.segment, 2.0) << "type " << c.type;
        EXPECT_GT(l[size_t(first)] * c.firstSign, 0.4f) << "type " << c.type;
        // The next echo has gone round the negative feedback once.
        const int second = peakAfter(first + lag / 2, first + lag + lag / 2);
        EXPECT_NEAR(second - first, c.segment, 2.0) << "type " << c.type;
        // A product below zero means the second echo has the opposite sign to the first.
        EXPECT_LT(l[size_t(second)] * l[size_t(first)], 0.0f) << "type " << c.type;
        // The impulse sample itself must come out as exactly 1.0.
        EXPECT_EQ(l[size_t(warmUp)], 1.0f);
    }
}

TEST(PhaserTest, AmountZeroPassesTheInputExactly)
{
    const std::vector<float> in = noise(6000, 7);
    for (int type = 0; type <= 6; ++type)
    {
        // Amount 0 must give output bit-identical to the input in every type, even with feedback
        // and full depth.
        auto p = makePhaser(48000.0f, { typeValue(type), 0.7f, 0.5f, 0.9f, 0.0f, 1.0f });
        std::vector<float> l = in, r = in;
        render(*p, l, r, { 1000 });
        EXPECT_EQ(l, in) << "type " << type;
        EXPECT_EQ(r, in) << "type " << type;
    }
}

TEST(PhaserTest, WetDiffersFromDryInEveryType)
{
    const std::vector<float> in = noise(24000, 8);
    for (int type = 0; type <= 6; ++type)
    {
        auto p = makePhaser(44100.0f, { typeValue(type), 0.5f, 0.4f, 0.5f, 0.7f, 1.0f });
        std::vector<float> l = in, r = in;
        render(*p, l, r, { 333 });
        // Uniform noise in ±1 has an RMS of about 0.58, so a difference above 0.1 means an audible
        // wet share.
        EXPECT_GT(rmsDifference(l, in), 0.1) << "type " << type;
        EXPECT_GT(rmsDifference(r, in), 0.1) << "type " << type;
    }
}

TEST(PhaserTest, PhaserSweepFollowsTheLfo)
{
    // With depth the corner moves sample by sample; without it the chain is
    // a fixed all-pass. The two must differ, and the LFO phase advances by
    // one increment per sample.
    const std::vector<float> in = noise(8000, 4);
    std::vector<float> outputs[2];
    for (int depthOn = 0; depthOn < 2; ++depthOn)
    {
        auto p = makePhaser(44100.0f, { typeValue(1), 1.0f, 0.5f, 0.3f, 0.5f, float(depthOn) });
        std::vector<float> l = in, r = in;
        render(*p, l, r, { 8000 });
        outputs[depthOn] = l;
        // The phase accumulator is a uint32_t and wraps. The increment is truncated through int,
        // and the expected phase is computed modulo 2^32 by the unsigned multiply.
        const uint32_t inc = uint32_t(int(p->rate * p->phaseScale));
        EXPECT_EQ(p->lfoPhase, uint32_t(inc * 8000u));
        // Left and right get the same input, so equal outputs show that both channels share one
        // LFO in this type.
        EXPECT_EQ(l, r);   // both channels get the same LFO
    }
    EXPECT_GT(rmsDifference(outputs[0], outputs[1]), 0.01);
}

TEST(PhaserTest, SilenceInGivesSilenceOutAfterReset)
{
    for (int type = 0; type <= 6; ++type)
    {
        const Settings s { typeValue(type), 0.6f, 0.5f, 1.0f, 1.0f, 1.0f };
        // A fresh effect: every type is silent on silence.
        auto fresh = makePhaser(48000.0f, s);
        std::vector<float> l(10000, 0.0f), r(10000, 0.0f);
        render(*fresh, l, r, { 4096 });
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << "type " << type << " at " << i;

        // Types 3 to 6 are the line-based types. Only types 0 to 2 get the reset check.
        if (type >= 3)
            continue;   // the lines keep their recording across a reset
        // The all-pass chain forgets everything on reset.
        auto used = makePhaser(48000.0f, s);
        // Noise at level 10 pushes the all-pass state far from zero before the reset.
        std::vector<float> loudL = noise(5000, 1, 10.0f), loudR = noise(5000, 2, 10.0f);
        render(*used, loudL, loudR, { 1024 });
        used->reset();
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        render(*used, l, r, { 100 });
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << "type " << type << " at " << i;
    }
}

TEST(PhaserTest, RepeatRendersAndBlockSplitsAreBitExact)
{
    const std::vector<float> inL = noise(30000, 31), inR = noise(30000, 32);
    // The splits are one block, single samples, and an irregular cycle that includes the longest
    // block.
    const std::vector<std::vector<int>> splits = { { 30000 }, { 1 }, { 7, 8192, 1, 300, 64 } };
    for (int type = 0; type <= 6; ++type)
    {
        const Settings s { typeValue(type), 0.8f, 0.3f, 0.6f, 0.5f, 0.9f };
        std::vector<float> firstL, firstR;
        for (const auto& split : splits)
        {
            auto p = makePhaser(96000.0f, s);
            std::vector<float> l = inL, r = inR;
            render(*p, l, r, split);
            // The first split's output is the reference that the other splits must match exactly.
            if (firstL.empty())
            {
                firstL = l;
                firstR = r;
                continue;
            }
            EXPECT_EQ(l, firstL) << "type " << type << " split " << split.size();
            EXPECT_EQ(r, firstR) << "type " << type << " split " << split.size();
        }
    }
}

TEST(PhaserTest, EveryRateTypeAndBlockSizeStaysClean)
{
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> blockSize(1, kLongestBlock);
    // The sets pair the extremes of rate, centre, feedback and depth. Type is overwritten per
    // loop.
    const Settings extremes[] = {
        { 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f },
        { 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 1.0f },
        { 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f },
    };
    for (float rate : kRates)
    {
        for (int type = 0; type <= 6; ++type)
        {
            for (Settings s : extremes)
            {
                s.type = typeValue(type);
                auto p = makePhaser(rate, s);
                // One second of samples: the first half is noise at level 4, the second half
                // silence.
                const int total = int(rate);   // half loud, half silent
                bool clean = true;
                float peak = 0.0f;
                std::vector<float> l, r;
                for (int done = 0; done < total;)
                {
                    int n = blockSize(rng);
                    // The first block is forced to 1 sample and the second to kLongestBlock, so
                    // both extremes occur at every rate.
                    if (done == 0)
                        n = 1;
                    else if (done == 1)
                        n = kLongestBlock;
                    n = std::min(n, total - done);
                    // Late in the loud part the amount drops to 0, so the
                    // lines also glide out while their recording decays.
                    if (done >= total * 3 / 8 && type >= 3 && s.centre == 0.0f)
                        p->setParameter(0.0f, FxVintagePhaser::kindAmount);
                    // Seeding with done gives each block different noise.
                    l = noise(size_t(n), unsigned(done), done < total / 2 ? 4.0f : 0.0f);
                    r = l;
                    p->process(l.data(), r.data(), n);
                    for (int i = 0; i < n; ++i)
                    {
                        clean = clean && isCleanSample(l[size_t(i)]) && isCleanSample(r[size_t(i)]);
                        peak = std::max({ peak, std::fabs(l[size_t(i)]), std::fabs(r[size_t(i)]) });
                    }
                    done += n;
                }
                EXPECT_TRUE(clean) << "rate " << rate << " type " << type << " centre " << s.centre;
                // 400 is a hundred times the input level of 4.
                EXPECT_LT(peak, 400.0f) << "rate " << rate << " type " << type << " centre " << s.centre;
            }
        }
    }
}

TEST(PhaserTest, RandomSettingsAndRateChangesKeepTheLinesInBounds)
{
    // Settings change between blocks of any size, the rate changes now and
    // then; the records' counts must stay inside their allocation and the
    // output clean.
    std::mt19937 rng(2024);
    // Values run past both ends of 0 to 1 to exercise clamping. The kinds cover the six valid
    // ones, 0 to 5.
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> blockSize(1, 2048);
    std::uniform_int_distribution<int> pickRate(0, 4);
    FxVintagePhaser p;
    p.setSampleRate(192000.0f);
    apply(p, { 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f });
    for (int round = 0; round < 3000; ++round)
    {
        // The rate changes on rounds 499, 999 and so on, six times in all.
        if (round % 500 == 499)
            p.setSampleRate(kRates[pickRate(rng)]);
        for (int k = 0; k < 3; ++k)
            p.setParameter(value(rng), kind(rng));
        // Every third round sets a line type, cycling 3 to 6, so the delay lines stay in use.
        if (round % 3 == 0)
            p.setParameter(typeValue(3 + round % 4), FxVintagePhaser::kindType);
        const int n = blockSize(rng);
        std::vector<float> l = noise(size_t(n), unsigned(round), 2.0f), r = l;
        p.process(l.data(), r.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(isCleanSample(l[size_t(i)]) && isCleanSample(r[size_t(i)])) << "round " << round;
        for (CDelayLine* line : { p.delay.left, p.delay.right })
        {
            for (const CDelayLine::Segment* s : { &line->segmentA, &line->segmentB })
                ASSERT_LE(s->count, line->length + 2) << "round " << round;
            ASSERT_LE(line->readSegment->readIndex, line->readSegment->count + 1) << "round " << round;
        }
    }
}
