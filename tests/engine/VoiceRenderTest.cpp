#include "VoiceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace voicefixture;

namespace
{
// 441 Hz at 44.1 kHz is exactly 100 samples per cycle; 4,400 frames hold 44
// whole cycles, so the loop is seamless.
constexpr double kZoneHz = 441.0;
constexpr int kZoneFrames = 4400;

double playedFrequency(VoiceEngine& e, int note, float rate)
{
    e->startNote(note, 100);
    const int n = int(rate / 2);
    const Output out = e.render(n);
    return zeroCrossingFrequency(out.left, n / 4, n, rate);
}
} // namespace

TEST(VoiceRenderTest, PitchFollowsKeyCentreBendAndDataRate)
{
    struct Case
    {
        const char* name;
        int note;
        double bend;
        int rangeUp, rangeDown;
        double dataRate;
        float rate;
        double semitones;   // expected transposition of the zone's own pitch
    };
    const Case cases[] = {
        { "key centre", 60, 0.0, 2, 2, 44100.0, 44100.0f, 0.0 },
        { "octave up", 72, 0.0, 2, 2, 44100.0, 44100.0f, 12.0 },
        { "octave down", 48, 0.0, 2, 2, 44100.0, 44100.0f, -12.0 },
        { "full bend up, range 2", 60, 1.0, 2, 12, 44100.0, 44100.0f, 2.0 },
        { "full bend down, range 12", 60, -1.0, 2, 12, 44100.0, 44100.0f, -12.0 },
        { "data at half the output rate", 60, 0.0, 2, 2, 22050.0, 44100.0f, 0.0 },
        { "output at 96 kHz", 67, 0.0, 2, 2, 44100.0, 96000.0f, 7.0 },
    };
    for (const Case& c : cases)
    {
        VoiceEngine e(c.rate);
        // A zone recorded at c.dataRate plays at kZoneHz x dataRate / 44100.
        e.addSine(kZoneHz * c.dataRate / 44100.0, kZoneFrames, c.dataRate);
        e->pitchBend = c.bend;
        e->bendRangeUp = c.rangeUp;
        e->bendRangeDown = c.rangeDown;
        // The zone's own pitch, transposed; the data rate never changes it.
        const double expected = kZoneHz * c.dataRate / 44100.0 * std::pow(2.0, c.semitones / 12.0);
        EXPECT_NEAR(playedFrequency(e, c.note, c.rate), expected, expected * 0.002) << c.name;
    }
}

TEST(VoiceRenderTest, PositionStepMatchesRatioAndHoldsAtTheTableEnds)
{
    struct Case
    {
        int note;
        int keyCentre;
        double bend;
        int rangeUp;
        double step;
    };
    const Case cases[] = {
        { 72, 60, 0.0, 2, 2.0 },
        { 60, 60, 0.0, 2, 1.0 },
        { 127, 0, 0.0, 2, 128.0 },          // 127 semitones: held at +7 octaves
        { 0, 127, 0.0, 2, 1.0 / 128.0 },    // and at -7 octaves
        { 127, 60, 1.0, 64, 128.0 },
    };
    for (const Case& c : cases)
    {
        VoiceEngine e(44100.0f);
        const int z = e.addSine(kZoneHz, 1 << 20, 44100.0, 1, false);
        e.zone(z).keyCenter = int8_t(c.keyCentre);
        e->pitchBend = c.bend;
        e->bendRangeUp = c.rangeUp;
        e->startNote(c.note, 100);
        e.render(64);
        EXPECT_NEAR(e->voices[0].position, 64.0 * c.step, 64.0 * c.step * 1e-5) << c.note;
    }
}

TEST(VoiceRenderTest, GlideFallsToATenthInItsTime)
{
    const float rate = 48000.0f;
    VoiceEngine e(rate);
    e.addSine(kZoneHz, kZoneFrames);
    e->glide = 0.5f;
    e->glideOn = 1;
    e->startNote(60, 100);
    e->startNote(72, 100);
    Voice& v = e->voices[1];
    ASSERT_EQ(v.glideOffset, -1536.0f);

    // 1000^0.5 ms = 31.6 ms to a tenth.
    const double tenthSamples = 0.0316228 * rate;
    const int n = int(std::lround(tenthSamples / 64.0)) * 64;
    e.render(n);
    const double expected = -1536.0 * std::pow(0.1, n / tenthSamples);
    EXPECT_NEAR(v.glideOffset, expected, std::fabs(expected) * 0.005);

    // Glide off: the offset is ignored and kept.
    e->glideOn = 0;
    const float kept = v.glideOffset;
    e.render(64);
    EXPECT_EQ(v.glideOffset, kept);
}

TEST(VoiceRenderTest, OneShotZoneFallsSilentAndWaitsForRelease)
{
    VoiceEngine e;
    e.addSine(kZoneHz, 1000, 44100.0, 1, false);
    e->startNote(60, 100);
    const Output out = e.render(4096);
    EXPECT_GT(rms(out.left, 0, 1000), 0.05);
    EXPECT_EQ(rms(out.left, 1001, 4096), 0.0);
    EXPECT_NE(e->voices[0].active, 0);
    // The position stays at the end of the data, however long the note.
    EXPECT_LE(e->voices[0].position, 1001.0);

    e->noteOff(60, 0);
    e.render(44100 / 10);
    EXPECT_EQ(e->voices[0].active, 0);
}

TEST(VoiceRenderTest, LoopWrapsByItsLengthKeepingTheFraction)
{
    VoiceEngine e;
    const int z = e.addSine(kZoneHz, 1000, 44100.0, 1, true);
    e.zone(z).loopStart = 300.0;
    e.zone(z).loopEnd = 700.0;
    e.zone(z).keyCenter = 60;
    e->startNote(61, 100);     // a step of 2^(1/12), never landing on whole frames
    const double step = std::pow(2.0, 1.0 / 12.0);
    double expected = 0.0;
    for (int chunk = 0; chunk < 200; ++chunk)
    {
        e.render(64);
        for (int i = 0; i < 64; ++i)
        {
            if (expected >= 700.0)
                expected -= 400.0;
            expected += double(float(step));
        }
        ASSERT_NEAR(e->voices[0].position, expected, 1e-6) << chunk;
    }
}

TEST(VoiceRenderTest, UntrustedLoopPointsAndRatesNeverReadOutside)
{
    struct Case
    {
        const char* name;
        double start, end;
        int channels;
        double dataRate;
        int note;
    };
    const Case cases[] = {
        { "reversed", 700.0, 300.0, 1, 44100.0, 60 },
        { "zero length", 500.0, 500.0, 2, 44100.0, 60 },
        { "end beyond the data", 100.0, 5000.0, 1, 44100.0, 60 },
        { "negative start", -50.0, 200.0, 2, 44100.0, 60 },
        { "not a number", std::nan(""), 200.0, 1, 44100.0, 60 },
        { "tiny loop, huge step", 10.0, 11.0, 2, 1.0e9, 127 },
        { "negative rate", 0.0, 1000.0, 1, -44100.0, 60 },
        { "infinite rate", 0.0, 1000.0, 2, INFINITY, 60 },
    };
    for (const Case& c : cases)
    {
        VoiceEngine e;
        const int z = e.addSine(kZoneHz, 1000, 44100.0, c.channels, true);
        e.zone(z).loopStart = c.start;
        e.zone(z).loopEnd = c.end;
        e.zone(z).sampleRate = c.dataRate;
        e.zone(z).keyCenter = 0;
        e->startNote(c.note, 100);
        const Output out = e.render(8192);
        EXPECT_TRUE(allClean(out.left) && allClean(out.right)) << c.name;
        EXPECT_TRUE(std::isfinite(e->voices[0].position)) << c.name;
        EXPECT_GE(e->voices[0].position, 0.0) << c.name;
    }
}

TEST(VoiceRenderTest, ReleaseEndsTheVoiceAndZeroSustainEndsItWhileHeld)
{
    const float rate = 44100.0f;
    {
        VoiceEngine e(rate);
        e.addSine(kZoneHz, kZoneFrames);
        e->startNote(60, 100);
        e.render(1024);
        e->noteOff(60, 0);
        // Release 0: a tenth per 2 ms, from about 0.9 below 1e-9 in ~18 ms.
        int rendered = 0;
        while (e->voices[0].active != 0 && rendered < 44100)
        {
            e.render(64);
            rendered += 64;
        }
        EXPECT_NEAR(rendered / rate * 1000.0, 18.0, 1.6);
        EXPECT_EQ(e->voices[0].svfState[0][0], 0.0f);
    }
    {
        VoiceEngine e(rate);
        e.addSine(kZoneHz, kZoneFrames);
        e->ampSustain = 0.0f;
        e->ampDecay = 0.0f;
        e->startNote(60, 100);
        e.render(4096);
        EXPECT_EQ(e->voices[0].active, 0);
        EXPECT_EQ(e->voices[0].released, 0);
    }
}

TEST(VoiceRenderTest, StolenVoiceFadesInItsTailSlotEvenWithNoPlayableVoice)
{
    VoiceEngine e;
    e.addSine(kZoneHz, kZoneFrames);
    e->polyphony = 8;
    e->ampRelease = 0.9f;     // a long release that the tail copy must not keep
    for (int n = 0; n < 9; ++n)
    {
        e->startNote(60 + n, 100);
        e.render(128);
    }
    Voice& tail = e->voices[kPlayableVoices];
    ASSERT_NE(tail.active, 0);

    // All playable voices end at once; the tail copy still fades out.
    for (int s = 0; s < kPlayableVoices; ++s)
        e->voices[s] = Voice {};
    const float before = tail.ampLevel;
    e.render(64);
    EXPECT_LT(tail.ampLevel, before);
    e.render(44100 / 20);
    EXPECT_EQ(tail.active, 0);
}

TEST(VoiceRenderTest, MonoAndStereoZonesReachBothChannels)
{
    VoiceEngine e;
    e.addZone(kZoneFrames, 2, 44100.0, [](int i, int c)
              { return (c == 0 ? 0.8 : -0.4) * std::sin(2.0 * kPi * kZoneHz * i / 44100.0); });
    e.zone(0).looped = 1;
    e.zone(0).loopEnd = kZoneFrames;
    e->startNote(60, 100);
    Output out = e.render(4096);
    EXPECT_NEAR(rms(out.right, 1024, 4096) / rms(out.left, 1024, 4096), 0.5, 0.01);
    for (int i = 1024; i < 4096; ++i)
        ASSERT_LE(out.left[size_t(i)] * out.right[size_t(i)], 0.0f);

    VoiceEngine m;
    m.addSine(kZoneHz, kZoneFrames);
    m->startNote(60, 100);
    out = m.render(4096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(out.left[size_t(i)], out.right[size_t(i)]);
}

TEST(VoiceRenderTest, RexLoopStartsSlicesOnTheBeatAtAnyTempo)
{
    const float rate = 48000.0f;
    // Two slices of 0.3 s each, of opposite sign, a quarter note apart.
    struct Case
    {
        float tempo;
        bool silenceAfterSlice;
        bool tailFades;
    };
    const Case cases[] = { { 120.0f, true, false }, { 60.0f, true, false }, { 240.0f, false, true } };
    for (const Case& c : cases)
    {
        VoiceEngine e(rate);
        for (int s = 0; s < 2; ++s)
            e.addZone(14400, 1, 48000.0, [s](int, int) { return s == 0 ? 0.5 : -0.5; });
        e.installRexLoop(48000.0);
        e->tempo = c.tempo;

        e->startNote(35, 100);
        const int beat = int(std::lround(60.0 / c.tempo * rate));
        const Output out = e.render(3 * beat);
        auto at = [&](int i) { return out.left[size_t(i)]; };
        // Slice 1 starts on the second beat, slice 0 again on the third.
        EXPECT_GT(at(beat - 1 - (c.silenceAfterSlice ? beat - 14000 : 0)), 0.0f) << c.tempo;
        EXPECT_LT(at(beat + 70), 0.0f) << c.tempo;
        EXPECT_GT(at(2 * beat + 70), 0.0f) << c.tempo;
        if (c.silenceAfterSlice && beat > 14400)
        {
            EXPECT_EQ(at(beat - 10), 0.0f) << c.tempo;
        }
        if (c.tailFades)
        {
            // The cut slice's next frames fade into the following slice.
            EXPECT_GT(at(beat), at(beat + 70));
            EXPECT_GT(at(beat + 1), at(beat + 2));
        }
    }
}

TEST(VoiceRenderTest, FirstChunkJumpsToItsGainsAndLaterChunksRamp)
{
    VoiceEngine e;
    e.addZone(kZoneFrames, 1, 44100.0, [](int, int) { return 1.0; });
    e.zone(0).looped = 1;
    e.zone(0).loopEnd = kZoneFrames;
    e->startNote(60, 100);
    Output out = e.render(64);
    // Instant attack: the first sample is scaled by level 0, the second by 1.
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_FLOAT_EQ(out.left[1], 0.2f);
    EXPECT_EQ(e->voices[0].gainLeft, 0.2f);

    // A zone gain change ramps across the next chunk.
    e.zone(0).gain = 2.0f;
    out = e.render(64);
    const float level = e->voices[0].ampLevel;
    EXPECT_NEAR(out.left[0] / level, 0.2f, 0.01f);
    EXPECT_NEAR(out.left[32] / level, 0.3f, 0.01f);
    EXPECT_NEAR(out.left[63] / level, 0.4f - 0.2f / 64.0f, 0.01f);
}

TEST(VoiceRenderTest, RepeatRendersAreBitExact)
{
    auto renderOnce = []
    {
        VoiceEngine e(48000.0f);
        e.addSine(kZoneHz, kZoneFrames);
        e->filterType = 5;
        e->resonance = 0.7f;
        e->cutoffTarget = e->cutoff = 0.6f;
        e->filterEnvAmount = 0.3f;
        e->filterAttack = 0.3f;
        e->glideOn = 1;
        e->glide = 0.4f;
        e->startNote(60, 100);
        e->startNote(67, 100);
        Output a = e.render(3000);
        e->noteOff(60, 0);
        Output b = e.render(3000);
        a.left.insert(a.left.end(), b.left.begin(), b.left.end());
        return a.left;
    };
    EXPECT_EQ(renderOnce(), renderOnce());
}

TEST(VoiceRenderTest, RexLoopWithDisorderedPositionsStaysInBounds)
{
    VoiceEngine e(44100.0f);
    const int positions[] = { 30000, 0, 15360 };
    for (int s = 0; s < 3; ++s)
    {
        const int z = e.addZone(500, 2, 44100.0, [](int i, int c) { return c == 0 ? 0.5 : -0.5 + i * 1e-3; });
        e.zone(z).loKey = e.zone(z).hiKey = e.zone(z).keyCenter = int8_t(36 + s);
        e.zone(z).ppqPosition = positions[s];
    }
    Region marker;
    marker.loKey = marker.hiKey = marker.keyCenter = 35;
    marker.isRexLoop = 1;
    marker.channelCount = 2;
    marker.ppqPosition = 100;
    e.zones.push_back(marker);
    e.install();
    // More slices claimed than the zone array holds before the marker.
    e->rexSliceCount = 9;
    for (float tempo : { 120.0f, 1.0e-3f, 5000.0f })
    {
        e->reset();
        e->tempo = tempo;
        e->startNote(35, 100);
        const Output out = e.render(20000);
        EXPECT_TRUE(allClean(out.left) && allClean(out.right)) << tempo;
        EXPECT_GE(e->voices[0].sliceIndex, 0);
        EXPECT_LT(e->voices[0].sliceIndex, 3);
    }
}

namespace
{
// A 250 Hz cosine at 32 kHz: 128 frames a cycle, 3,200 frames hold 25 whole
// cycles, so a loop over all of them (or over their last 15) is seamless. The
// right channel runs a quarter cycle behind. It starts at its peak, where a
// dip toward zero at the wrap is deepest.
constexpr int kCosineFrames = 3200;
constexpr double kCosineRate = 32000.0;

int addCosine(VoiceEngine& e, int channels, int frames = kCosineFrames)
{
    return e.addZone(frames, channels, kCosineRate,
                     [](int i, int c) { return 0.8 * std::cos(2.0 * kPi * (i - 32 * c) / 128.0); });
}

// Notes 60 and 67 in turn, each from a fresh engine state, at 48 kHz.
std::vector<float> renderNotes(VoiceEngine& e, int samplesPerNote)
{
    std::vector<float> all;
    for (int note : { 60, 67 })
    {
        e->reset();
        e->startNote(note, 100);
        const Output out = e.render(samplesPerNote);
        all.insert(all.end(), out.left.begin(), out.left.end());
        all.insert(all.end(), out.right.begin(), out.right.end());
    }
    return all;
}

uint64_t fnv1a(const std::vector<float>& x)
{
    uint64_t hash = 1469598103934665603ull;
    for (float v : x)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (bits >> (8 * byte)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}
} // namespace

TEST(VoiceRenderTest, LoopEndingAtTheDataEndWrapsWithoutAClick)
{
    // The loop's last frame leads on to its first, as the loop plays it,
    // not to the zero padding after the data.
    struct Case
    {
        int channels;
        double loopStart;
    };
    for (const Case c : { Case { 1, 0.0 }, Case { 2, 0.0 }, Case { 1, 1280.0 }, Case { 2, 1280.0 } })
    {
        SCOPED_TRACE(c.channels * 10000 + c.loopStart);
        VoiceEngine e(48000.0f);
        const int z = addCosine(e, c.channels);
        e.zone(z).looped = 1;
        e.zone(z).loopStart = c.loopStart;
        e.zone(z).loopEnd = kCosineFrames;
        for (int note : { 60, 67, 49 })
        {
            SCOPED_TRACE(note);
            e->reset();
            e->startNote(note, 100);
            const Output out = e.render(48000);
            const double ratio = std::pow(2.0, (note - 60) / 12.0) * kCosineRate / 48000.0;
            const int firstWrap = int(kCosineFrames / ratio);
            for (const auto* x : { &out.left, &out.right })
            {
                // The normal step is the largest of the first half of the
                // first pass, after the attack; the largest jump is taken
                // over every wrap.
                double normal = 0.0, largest = 0.0;
                for (int i = 480; i < int(x->size()); ++i)
                {
                    const double jump = std::fabs((*x)[size_t(i)] - (*x)[size_t(i - 1)]);
                    largest = std::max(largest, jump);
                    if (i < firstWrap / 2)
                        normal = std::max(normal, jump);
                }
                ASSERT_GT(normal, 0.0);
                EXPECT_LE(largest, 1.5 * normal);
            }
        }
    }
}

TEST(VoiceRenderTest, ZonesThatDoNotLoopToTheDataEndRenderAsBefore)
{
    // Stored programs rely on these sounds: a loop with data after its end,
    // a zone that plays once, and loop points the voice does not use. The
    // hashes are the renders' bits; when a change of sound is meant,
    // regenerate them with
    //   KORVANI_PRINT_HASHES=1 ./engine_tests --gtest_filter='*RenderAsBefore'
    struct Case
    {
        const char* name;
        int channels;
        int looped;
        double loopStart, loopEnd;
        uint64_t hash;
    };
    const Case cases[] = {
        { "mono, loop with data after its end", 1, 1, 0.0, 3072.0, 0x2c4f979f187370ffull },
        { "stereo, loop with data after its end", 2, 1, 0.0, 3072.0, 0xb6908679c4c1eb3cull },
        { "mono, fractional end inside the data", 1, 1, 100.0, 3199.5, 0x257d58d6a77ad967ull },
        { "stereo, fractional end inside the data", 2, 1, 100.0, 3199.5, 0x6467d660cafa24ceull },
        { "mono, played once", 1, 0, 0.0, 3200.0, 0x8e281913ffa20c73ull },
        { "stereo, played once", 2, 0, 0.0, 3200.0, 0xf86a066ae57e7a9cull },
        { "mono, loop end past the data", 1, 1, 0.0, 3201.0, 0x8e281913ffa20c73ull },
        { "stereo, loop end past the data", 2, 1, 0.0, 3201.0, 0xf86a066ae57e7a9cull },
    };
    const bool print = std::getenv("KORVANI_PRINT_HASHES") != nullptr;
    for (const Case& c : cases)
    {
        VoiceEngine e(48000.0f);
        const int z = addCosine(e, c.channels);
        e.zone(z).looped = c.looped;
        e.zone(z).loopStart = c.loopStart;
        e.zone(z).loopEnd = c.loopEnd;
        const std::vector<float> out = renderNotes(e, 20000);
        if (print)
            std::printf("        0x%016llxull  %s\n", static_cast<unsigned long long>(fnv1a(out)), c.name);
        else
            EXPECT_EQ(fnv1a(out), c.hash) << c.name;
    }
}
