/*
 * Checks the engine's voice filters and envelopes through the VoiceEngine fixture and the free
 * functions runVoiceFilter, runModEnvelope, envelopeCoefficients and envelopeTimeIndex. filterGain
 * drives runVoiceFilter directly with a one-second sine and takes the RMS ratio of output to input
 * over the second half. Cutoffs are picked by tangent-table row, so the test frequencies are
 * multiples of the row's exact frequency. The envelope tests render a constant looped zone, so the
 * output divided by the default gain is the amplitude envelope itself, and they time it against
 * tenthSamples. The remaining tests cover clamping at the table ends, finiteness at every rate and
 * setting, and filter memories decaying to exact zero.
 */
#include "Filter.h"
#include "VoiceFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace voicefixture;

namespace
{
constexpr float kRate = 48000.0f;

// Cutoff frequency of a tangent-table row.
double rowFrequency(int row)
{
    // Row 0 sits at 523.251/512 Hz, and each 768 rows add one octave.
    return 523.251 / 512.0 * std::pow(2.0, row / 768.0);
}

int rowForFrequency(double hz)
{
    // Inverse of rowFrequency, rounded to the nearest row. For example, 1000 Hz gives 768 ×
    // log2(978.5) ≈ 7629.65, so row 7630, whose frequency is within a fraction of a hertz of 1000.
    return int(std::lround(768.0 * std::log2(hz / (523.251 / 512.0))));
}

// The cutoff value that selects `row`.
float cutoffForRow(int row)
{
    // Puts the value at the middle of the row's slice of the 0..1 range, away from both of its
    // edges.
    return (float(row) + 0.5f) / float(kTanHalfPitchTableSize);
}

float svfDampingFor(float resonance)
{
    // Damping is 32 to the power of minus the resonance. Resonance 0 gives 1, 0.5 gives about
    // 0.177, and 1 gives 1/32.
    return 1.0f / float(std::pow(32.0, double(resonance)));
}

// Steady-state gain of the voice filter for a sine of `hz`, with a fixed
// cutoff (no envelope amount).
double filterGain(const Vorn& engine, int type, float cutoff, float resonance, double hz, double rate = kRate)
{
    // The voice is value-initialised, so every run starts from zero filter memories.
    Voice voice {};
    EnvelopeCoefficients env {};
    const FilterSettings settings { type, svfDampingFor(resonance), resonance, 0.0f, engine.tanHalfPitchTable };
    const int total = int(rate);        // one second; the last half is measured
    std::vector<float> in(static_cast<size_t>(total)), out(static_cast<size_t>(total));
    float frames[2 * kChunk];
    for (int start = 0; start < total; start += kChunk)
    {
        for (int i = 0; i < kChunk; ++i)
        {
            // Small enough that the ladder's saturation stays out of the way.
            const float x = float(0.05 * std::sin(2.0 * kPi * hz * (start + i) / rate));
            // Frames are interleaved stereo with the same sample in both channels; only the left
            // channel is read back.
            frames[2 * i] = frames[2 * i + 1] = x;
            in[size_t(start + i)] = x;
        }
        // The filter state lives in voice, so successive chunks form one continuous signal.
        runVoiceFilter(voice, frames, kChunk, settings, env, cutoff, 0.0f);
        for (int i = 0; i < kChunk; ++i)
            out[size_t(start + i)] = frames[2 * i];
    }
    // Measuring only the second half leaves the start-up transient out of the ratio.
    return rms(out, total / 2, total) / rms(in, total / 2, total);
}

// A zone holding the constant 1.0, so the output is 0.2 x the amplitude
// envelope (filter off, gain 0.2 by default).
void addConstantZone(VoiceEngine& e)
{
    // One channel of 4096 frames, all 1.0, at the engine's rate. Looping it keeps the source from
    // ever running out.
    e.addZone(4096, 1, double(kRate), [](int, int) { return 1.0; });
    e.zone(0).looped = 1;
    e.zone(0).loopEnd = 4096;
}

double tenthSamples(int index, double rate)
{
    // The time in milliseconds is 2 × 10000^(index/1024): index 0 gives 2 ms and 1024 gives 20 s.
    // Multiplying by rate/1000 converts it to samples, so index 256 at 48000 Hz is 20 ms, or 960
    // samples.
    return 2.0 * std::pow(10000.0, index / 1024.0) * rate * 0.001;
}
} // namespace

TEST(FilterTest, ResponseAtAndAboveTheCutoff)
{
    VoiceEngine e(kRate);
    // f0 is the frequency of the chosen row, not 1000 Hz, so each case's multiple is relative to
    // the cutoff actually used.
    const int row = rowForFrequency(1000.0);
    const double f0 = rowFrequency(row);
    const float c = cutoffForRow(row);
    struct Case
    {
        const char* name;
        int type;
        float resonance;
        double multiple;     // test frequency / cutoff
        double gain;
        double tolerance;
    };
    // Ladder gains are those of four equal one-pole stages: 1/√2 each at the cutoff gives 0.25,
    // and 1/√5 each an octave up gives 0.04. The resonant ladder case works out to 0.25/0.46875 ≈
    // 0.533.
    const Case cases[] = {
        { "low-pass at the cutoff", 1, 0.0f, 1.0, 0.5, 0.01 },
        { "low-pass an octave above", 1, 0.0f, 2.0, 0.2, 0.01 },
        { "low-pass resonant peak", 1, 1.0f, 1.0, 16.0, 0.5 },
        { "band-pass at the centre", 2, 0.0f, 1.0, 0.5, 0.01 },
        { "band reject at the centre", 3, 0.0f, 1.0, 0.0, 0.005 },
        { "band reject at the centre, resonant", 3, 0.5f, 1.0, 0.0, 0.005 },
        { "band reject at the centre, full resonance", 3, 1.0f, 1.0, 0.0, 0.01 },
        { "band reject an octave above", 3, 0.0f, 2.0, 0.6, 0.01 },
        { "high-pass at the cutoff", 4, 0.0f, 1.0, 0.5, 0.01 },
        { "high-pass an octave below", 4, 0.0f, 0.5, 0.2, 0.01 },
        { "ladder at the cutoff", 5, 0.0f, 1.0, 0.25, 0.01 },
        { "ladder an octave above", 5, 0.0f, 2.0, 0.04, 0.003 },
        { "ladder passes the bass", 5, 0.0f, 0.05, 1.0, 0.01 },
        // Feedback 4.25 x 0.5 against the -1/4 of four stages at the cutoff.
        { "ladder resonance lifts the cutoff", 5, 0.5f, 1.0, 0.25 / (1.0 - 4.25 * 0.5 / 4.0), 0.02 },
    };
    for (const Case& k : cases)
        EXPECT_NEAR(filterGain(*e, k.type, c, k.resonance, f0 * k.multiple), k.gain, k.tolerance) << k.name;
}

TEST(FilterTest, LadderFallsTwentyFourDecibelsPerOctave)
{
    VoiceEngine e(kRate);
    const float c = cutoffForRow(rowForFrequency(250.0));
    // 2000 and 4000 Hz are three and four octaves above the 250 Hz cutoff, well inside the stop
    // band.
    const double low = filterGain(*e, 5, c, 0.0f, 2000.0);
    const double high = filterGain(*e, 5, c, 0.0f, 4000.0);
    const double dbPerOctave = 20.0 * std::log10(low / high);
    // The bilinear map steepens the slope a little toward Nyquist.
    EXPECT_GT(dbPerOctave, 22.5);
    EXPECT_LT(dbPerOctave, 26.0);

    // The state-variable low-pass falls at 12 dB per octave.
    const double svf = 20.0 * std::log10(filterGain(*e, 1, c, 0.0f, 2000.0) / filterGain(*e, 1, c, 0.0f, 4000.0));
    EXPECT_NEAR(svf, 12.0, 1.0);
}

TEST(FilterTest, CutoffBeyondTheTableUsesItsEnds)
{
    VoiceEngine e(kRate);
    for (int type : { 1, 5 })
    {
        // Equality is exact, so out-of-range cutoffs and NaN must select the very same end row as
        // 1 or 0.
        EXPECT_EQ(filterGain(*e, type, 5.0f, 0.3f, 3000.0), filterGain(*e, type, 1.0f, 0.3f, 3000.0));
        EXPECT_EQ(filterGain(*e, type, -3.0f, 0.3f, 300.0), filterGain(*e, type, 0.0f, 0.3f, 300.0));
        EXPECT_EQ(filterGain(*e, type, std::nanf(""), 0.3f, 300.0), filterGain(*e, type, 0.0f, 0.3f, 300.0));
    }
}

TEST(FilterTest, EveryFilterStaysFiniteAtEveryRateAndSetting)
{
    for (float rate : { 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        VoiceEngine e(rate);
        e.addZone(4410, 2, 44100.0, [](int i, int c)
                  { return (c == 0 ? 1.0 : -1.0) * ((i * 7919) % 201 - 100) / 100.0; });
        e.zone(0).looped = 1;
        e.zone(0).loopEnd = 4410;
        for (int type = 0; type <= 5; ++type)
        {
            for (float resonance : { 0.0f, 1.0f })
            {
                for (float cutoffValue : { 0.0f, 1.0f })
                {
                    // Resetting before each combination keeps the runs independent of one another.
                    e->reset();
                    e->filterType = uint8_t(type);
                    e->resonance = resonance;
                    e->svfDamping = svfDampingFor(resonance);
                    e->cutoffTarget = e->cutoff = cutoffValue;
                    e->filterEnvAmount = 1.0f;
                    e->keyTrack = 1.0f;
                    // Notes 127 and 0 with full key tracking and envelope amount push the cutoff
                    // toward both extremes at once.
                    e->startNote(127, 127);
                    e->startNote(0, 127);
                    // Half a second held plus half a second after note-off are joined, so one
                    // check covers both.
                    Output out = e.render(int(rate / 2));
                    e->noteOff(127, 0);
                    e->noteOff(0, 0);
                    const Output tail = e.render(int(rate / 2));
                    out.left.insert(out.left.end(), tail.left.begin(), tail.left.end());
                    out.right.insert(out.right.end(), tail.right.begin(), tail.right.end());
                    ASSERT_TRUE(allClean(out.left) && allClean(out.right))
                        << "rate " << rate << " type " << type << " resonance " << resonance
                        << " cutoff " << cutoffValue;
                    float peak = 0.0f;
                    for (float v : out.left)
                        peak = std::max(peak, std::fabs(v));
                    EXPECT_LT(peak, 50.0f) << "rate " << rate << " type " << type;
                    // Voice 0 must have finished its release within the half-second tail.
                    EXPECT_EQ(e->voices[0].active, 0) << "rate " << rate << " type " << type;
                }
            }
        }
    }
}

TEST(FilterTest, AmplitudeAttackDecayAndReleaseFollowTheTables)
{
    struct Case
    {
        int index;
        double rate;
    };
    for (const Case& c : { Case { 256, 48000.0 }, Case { 512, 44100.0 }, Case { 100, 96000.0 } })
    {
        // Same centring convention as cutoffForRow, over a 1024-step time table.
        const float setting = (float(c.index) + 0.5f) / 1024.0f;
        const double tenth = tenthSamples(c.index, c.rate);
        // Three time constants plus a margin of 256 samples.
        const int n = int(tenth * 3) + 256;

        // Attack: the level reaches 0.9 after one time constant (a tenth of
        // the distance to full level is left).
        VoiceEngine attack(float(c.rate));
        addConstantZone(attack);
        attack->ampAttack = setting;
        attack->startNote(60, 100);
        Output out = attack.render(n);
        int reached = -1;
        for (int i = 0; i < n && reached < 0; ++i)
            if (out.left[size_t(i)] / 0.2f >= 0.9f)
                reached = i;
        // Allowed error is 2 samples plus 0.2% of the expected time.
        EXPECT_NEAR(reached, tenth, 2.0 + tenth * 0.002) << c.index;

        // Decay to sustain 0 from full level: a tenth per time constant.
        VoiceEngine decay(float(c.rate));
        addConstantZone(decay);
        decay->ampDecay = setting;
        decay->ampSustain = 0.0f;
        decay->startNote(60, 100);
        out = decay.render(n);
        // One time constant plus one sample after the start, where a tenth of the level should
        // remain.
        const int at = int(std::lround(tenth)) + 1;
        EXPECT_NEAR(out.left[size_t(at)] / 0.2f, 0.1f, 0.002f) << c.index;

        // Release: a tenth per time constant, counted from the chunk after
        // the note-off.
        VoiceEngine release(float(c.rate));
        addConstantZone(release);
        release->ampRelease = setting;
        release->startNote(60, 100);
        release.render(256);
        const float held = release->voices[0].ampLevel;
        release->noteOff(60, 0);
        const int chunks = int(std::lround(tenth / 64.0));
        release.render(chunks * 64);
        // After n samples of release the level should be 0.1^(n/tenth) of the held level. The
        // render is a whole number of 64-sample chunks.
        EXPECT_NEAR(release->voices[0].ampLevel / held, std::pow(0.1, chunks * 64 / tenth), 0.002) << c.index;
    }
}

TEST(FilterTest, InstantAttackAndFullSustainHoldNearTheTop)
{
    VoiceEngine e(kRate);
    addConstantZone(e);
    e->ampAttack = 0.3f;
    e->ampDecay = 0.5f;
    e->ampSustain = 1.0f;
    e->startNote(60, 100);
    // Setting 0.3 is index 307 on the 1024-step scale, so this renders about three attack time
    // constants.
    e.render(int(tenthSamples(307, kRate)) * 3);
    Voice& v = e->voices[0];
    EXPECT_EQ(v.ampStage, kStageSustain);
    const float held = v.ampLevel;
    // Decay 0.5 selects index 512, so the lower bound is the attack's 0.9 scaled by one decay
    // factor.
    EXPECT_GE(held, 0.9f * e->envFactorTable[512]);
    EXPECT_LT(held, 0.95f);
    e.render(4096);
    // Exact equality: with full sustain the level is frozen, not merely close.
    EXPECT_EQ(v.ampLevel, held);
}

TEST(FilterTest, TailCopiesReleaseWithinTimeIndexHundred)
{
    VoiceEngine e(kRate);
    Vorn::VoiceModulation mod {};
    for (float release : { 0.05f, 0.5f, 1.0f })
    {
        mod.ampRelease = release;
        const int index = envelopeTimeIndex(release);
        // With the tail flag set the release index is capped at 100; without it the index is used
        // unchanged.
        EXPECT_EQ(envelopeCoefficients(mod, e->envFactorTable, e->envRampTable, true).ampRelease,
                  e->envFactorTable[std::min(index, 100)]);
        EXPECT_EQ(envelopeCoefficients(mod, e->envFactorTable, e->envRampTable, false).ampRelease,
                  e->envFactorTable[index]);
    }
    // Settings below the range and NaN map to index 0, and settings above it map to 1024.
    EXPECT_EQ(envelopeTimeIndex(-0.5f), 0);
    EXPECT_EQ(envelopeTimeIndex(std::nanf("")), 0);
    EXPECT_EQ(envelopeTimeIndex(7.0f), 1024);
}

TEST(FilterTest, FilterEnvelopeRisesInItsAttackTimeAndFreezesWhenTheFilterIsOff)
{
    const int index = 400;
    // Index 400 gives about 73 ms, or roughly 3505 samples at 48000 Hz.
    const double tenth = tenthSamples(index, kRate);
    for (int type : { 0, 1, 5 })
    {
        VoiceEngine e(kRate);
        addConstantZone(e);
        e->filterType = uint8_t(type);
        e->filterAttack = (float(index) + 0.5f) / 1024.0f;
        e->filterSustain = 1.0f;
        e->startNote(60, 100);
        // Chunk-aligned: just short of and just past one time constant.
        const int before = int(tenth / 64.0) * 64;
        e.render(before);
        const float early = e->voices[0].filterEnvLevel;
        e.render(128);
        const float late = e->voices[0].filterEnvLevel;
        if (type == 0)
        {
            // With filter type 0 the envelope never leaves zero.
            EXPECT_EQ(early, 0.0f);
            EXPECT_EQ(late, 0.0f);
            continue;
        }
        EXPECT_LT(early, 0.9f);
        EXPECT_GT(early, 0.85f);
        // Full sustain: the level holds where the attack handed over.
        EXPECT_GE(late, 0.9f);
        EXPECT_EQ(e->voices[0].filterEnvStage, kStageSustain);
        e.render(4096);
        EXPECT_EQ(e->voices[0].filterEnvLevel, late);
    }
}

TEST(FilterTest, ModulationEnvelopeRampsDecaysAndHoldsAtMaximumRelease)
{
    VoiceEngine e(kRate);
    Vorn::VoiceModulation mod {};
    mod.modAttack = 300.5f / 1024.0f;
    mod.modDecay = 0.0f;
    mod.modSustain = 0.5f;
    mod.modRelease = 1.0f;
    const EnvelopeCoefficients env = envelopeCoefficients(mod, e->envFactorTable, e->envRampTable, false);

    Voice v {};
    v.age = 1;
    // Samples a linear ramp needs to reach 1 at the step for index 300, which is what the attack
    // setting of 300.5/1024 selects.
    const int rise = int(std::ceil(1.0 / double(e->envRampTable[300])));
    int samples = 0;
    // The sample cap makes a stalled attack fail the test instead of hanging it.
    while (v.modEnvStage == kStageAttack && samples < 100000)
    {
        runModEnvelope(v, env, 64);
        samples += 64;
    }
    EXPECT_NEAR(samples, rise, 64);

    // Decay 0 is the shortest, so 20 chunks are ample to reach sustain.
    for (int i = 0; i < 20; ++i)
        runModEnvelope(v, env, 64);
    EXPECT_EQ(v.modEnvStage, kStageSustain);
    EXPECT_LE(v.modEnvLevel, 0.5f);
    EXPECT_GT(v.modEnvLevel, 0.5f * e->envFactorTable[0]);

    // The longest release holds the level.
    const float held = v.modEnvLevel;
    // Release 1.0 selects the last index; the level must not change across 100 chunks.
    v.modEnvStage = kStageRelease;
    for (int i = 0; i < 100; ++i)
        runModEnvelope(v, env, 64);
    EXPECT_EQ(v.modEnvLevel, held);

    // An instant attack on the first chunk starts at full level; full
    // sustain then holds it there.
    mod.modAttack = 0.0f;
    mod.modSustain = 1.0f;
    const EnvelopeCoefficients instant = envelopeCoefficients(mod, e->envFactorTable, e->envRampTable, false);
    Voice w {};
    runModEnvelope(w, instant, 64);
    EXPECT_EQ(w.modEnvLevel, 1.0f);
    EXPECT_EQ(w.modEnvStage, kStageSustain);
}

TEST(FilterTest, FilterMemoriesSettleToExactZeroOnSilence)
{
    for (int type : { 1, 3, 5 })
    {
        VoiceEngine e(kRate);
        e.addSine(441.0, 2000, 44100.0, 2, false);   // a one-shot zone
        e->filterType = uint8_t(type);
        e->resonance = 0.9f;
        e->svfDamping = svfDampingFor(0.9f);
        e->cutoffTarget = e->cutoff = 0.7f;
        e->startNote(60, 100);
        const Output out = e.render(int(kRate) * 2);
        // The note is still held, so the filter keeps running through the silence and its memories
        // must settle by themselves.
        ASSERT_NE(e->voices[0].active, 0);
        EXPECT_TRUE(allClean(out.left) && allClean(out.right)) << type;
        const Voice& v = e->voices[0];
        for (const auto& channel : v.svfState)
            for (float s : channel)
                EXPECT_EQ(s, 0.0f) << type;
        for (int stage = 0; stage < 4; ++stage)
            for (int l = 2; l < 4; ++l)
                EXPECT_EQ(lane(v.ladderState[stage], l), 0.0f) << type;
    }
}
