// A REX loop from file to sound: imported through the loader and the test
// library, then played by the engine. Key 36 plays slice 0 alone; key 35
// plays the slices one after another at the host tempo.
#include "RexFixture.h"

#include <cmath>

using namespace rextest;

namespace
{
constexpr float kRate = 44100.0f;
constexpr int kBlock = 441;

struct Rendered
{
    std::vector<float> left, right;
};

// An engine on the "Init Patch" sound with the effects switched off, so what
// comes out is the voice itself.
class Player
{
public:
    Player()
    {
        engine->setSampleRate(kRate);
        for (int i = 0; i < kEngineIndexCount; ++i)
            engine->setParameter(i, engine->bank[0].values[i]);
        for (uint8_t& on : engine->fxOn)
            on = 0;
    }

    Rendered play(int note, int samples, float tempo)
    {
        engine->events[0] = NoteEvent {};
        engine->events[0].status = 0x90;
        engine->events[0].note = static_cast<uint8_t>(note);
        engine->events[0].velocity = 100;
        engine->eventCount = 1;
        Rendered out;
        out.left.assign(size_t(samples), 0.0f);
        out.right.assign(size_t(samples), 0.0f);
        for (int at = 0; at < samples; at += kBlock)
            engine->processBlock(out.left.data() + at, out.right.data() + at, std::min(kBlock, samples - at), tempo);
        return out;
    }

    Engine engine;
};

// Frequency from rising zero crossings between from and to, interpolated.
double hertz(const std::vector<float>& x, int from, int to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        if (x[size_t(i - 1)] < 0.0f && x[size_t(i)] >= 0.0f)
        {
            const double t = (i - 1) + x[size_t(i - 1)] / double(x[size_t(i - 1)] - x[size_t(i)]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * double(kRate) / (last - first);
}

double rms(const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double(x[size_t(i)]) * x[size_t(i)];
    return std::sqrt(sum / std::max(1, to - from));
}

bool allClean(const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite(v) || (v != 0.0f && std::fabs(v) < 1.0e-30f))
            return false;
    return true;
}

class RexPlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rexwriter::writeFile(tmp.path("beat.rx2"), rexwriter::sineLoop(4, 2, 44100, sliceHertz)));
        player.engine->importInstrument(tmp.path("beat.rx2").c_str());
        ASSERT_EQ(player.engine->regionCount, 5);
        ASSERT_TRUE(errors.all().empty());
    }

    LibrarySetting setting;
    TempFolder tmp;
    ErrorRecorder errors;
    Player player;
};

// One slice: a quarter note at 120 beats per minute.
constexpr int kSliceFrames = 22050;
} // namespace

TEST_F(RexPlaybackTest, Key36PlaysSliceZeroAlone)
{
    const Rendered out = player.play(36, 2 * kSliceFrames, 120.0f);
    EXPECT_NEAR(hertz(out.left, 2000, kSliceFrames - 500), sliceHertz(0), 0.5);
    EXPECT_GT(rms(out.left, 2000, kSliceFrames - 500), 0.01);
    // The slice is stereo: the right channel carries its own (negated) data.
    EXPECT_NEAR(hertz(out.right, 2000, kSliceFrames - 500), sliceHertz(0), 0.5);
    double product = 0.0;
    for (int i = 2000; i < kSliceFrames - 500; ++i)
        product += double(out.left[size_t(i)]) * out.right[size_t(i)];
    EXPECT_LT(product, 0.0);
    // After the slice's data, silence while the key is held.
    EXPECT_LT(rms(out.left, kSliceFrames + 1000, 2 * kSliceFrames), 1.0e-4);
    EXPECT_TRUE(allClean(out.left) && allClean(out.right));
}

TEST_F(RexPlaybackTest, Key35PlaysTheSlicesInTurnFollowingTheTempo)
{
    struct Case
    {
        float tempo;
        bool silenceAfterSlice;   // slower than the loop: each slice ends early
    };
    for (const Case c : { Case { 120.0f, false }, Case { 60.0f, true }, Case { 240.0f, false } })
    {
        SCOPED_TRACE(c.tempo);
        player.engine->reset();
        // A beat at this tempo; the loop is four beats long and then wraps.
        const int beat = int(std::lround(60.0 / c.tempo * kRate));
        const Rendered out = player.play(35, 5 * beat, c.tempo);
        ASSERT_TRUE(allClean(out.left) && allClean(out.right));
        for (int k = 0; k < 5; ++k)
        {
            SCOPED_TRACE(k);
            const int start = k * beat;
            const int sounding = std::min(beat, kSliceFrames);
            EXPECT_NEAR(hertz(out.left, start + 1500, start + sounding - 300), sliceHertz(k % 4), 1.0);
            if (c.silenceAfterSlice)
            {
                EXPECT_LT(rms(out.left, start + kSliceFrames + 1000, start + beat - 100), 1.0e-3);
            }
        }
    }
}
