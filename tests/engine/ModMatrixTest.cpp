// The modulation matrix: per-voice slots through the rendering seam and the
// engine-wide pass.
#include "Vorn.h"
#include "VoiceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kRate = 44100.0;

// Source and destination ids of the slots.
constexpr int kVelocity = 1, kNote = 2, kModWheel = 3, kConst = 7, kArpNote = 8, kModEnv = 25;
constexpr int kPitchSemi = 1, kVolume = 3, kPan = 4, kCutoff = 5, kFilterReso = 26, kAmpHold = 31;
constexpr int kLfo1Rate = 34, kLfo2Rate = 35, kLfo1Phase = 43, kLfo2Phase = 44, kLevel = 88;
constexpr int kModWheelCurve = 94, kVelocityCurve = 95;

std::unique_ptr<Vorn> makeEngine()
{
    auto e = std::make_unique<Vorn>();
    e->sampleRate = kRate;
    e->phaseScale = float(4294967296.0 / kRate);
    e->tempo = 120.0f;
    e->buildTables(float(kRate));
    return e;
}

void route(Vorn& e, int slot, int source, int destination, double amount)
{
    e.modSource[slot] = uint8_t(source);
    e.modDestination[slot] = uint8_t(destination);
    e.modAmount[slot] = amount;
    e.modSlotCount = std::max(e.modSlotCount, slot);
}

Voice makeVoice(int note, int velocity)
{
    Voice v {};
    v.active = 1;
    v.note = note;
    v.velocity = velocity;
    v.pitch = float(note * 128);
    v.age = 640;
    return v;
}

Vorn::VoiceModulation modulate(Vorn& e, Voice& voice, int blockOffset = 0)
{
    Vorn::LfoChunk lfo {};
    e.evaluateVoiceLfos(voice, kChunk, lfo);
    Vorn::VoiceModulation mod {};
    e.modulateVoice(voice, lfo, blockOffset, mod);
    return mod;
}
} // namespace

// Amount 0.12 gives 0.12 × 100 = 12 semitones, which pitchSum reports in 1/128-semitone units: 12
// × 128 = 1536. Rerouting slot 0 to -0.07 gives -7 × 128 = -896.
TEST(ModMatrixTest, ConstToPitchSemiTransposesTwelveSemitones)
{
    auto e = makeEngine();
    route(*e, 0, kConst, kPitchSemi, 0.12);
    Voice voice = makeVoice(60, 100);
    EXPECT_EQ(modulate(*e, voice).pitchSum, 12 * 128);

    route(*e, 0, kConst, kPitchSemi, -0.07);
    EXPECT_EQ(modulate(*e, voice).pitchSum, -7 * 128);
}

TEST(ModMatrixTest, VelocityToVolume)
{
    auto e = makeEngine();
    route(*e, 0, kVelocity, kVolume, 1.0);

    const struct { int velocity; double gainFactor; } cases[] = {
        { 127, (1.0 + 2.0 * (127.0 / 128.0 - 0.5)) * (1.0 + 2.0 * (127.0 / 128.0 - 0.5)) },
        { 64, 1.0 },
        { 1, (1.0 + 2.0 * (1.0 / 128.0 - 0.5)) * (1.0 + 2.0 * (1.0 / 128.0 - 0.5)) },
    };

    for (const auto& c : cases)
    {
        Voice voice = makeVoice(60, c.velocity);
        const auto mod = modulate(*e, voice);
        // volumeSum is floored at -1 before squaring, so the factor can't grow again for very
        // negative sums.
        const double factor = (std::max(-1.0f, mod.volumeSum) + 1.0) * (std::max(-1.0f, mod.volumeSum) + 1.0);
        EXPECT_NEAR(factor, c.gainFactor, 1e-5) << c.velocity;
    }
    // Pins full velocity at roughly four times the gain, about +12 dB.
    EXPECT_NEAR(cases[0].gainFactor, 3.94, 0.01);
}

TEST(ModMatrixTest, PerVoiceDestinations)
{
    auto e = makeEngine();
    Voice voice = makeVoice(72, 100);

    // Mod Env to Pan reads the unipolar level as -1..1.
    route(*e, 0, kModEnv, kPan, 1.0);
    for (float level : { 0.0f, 0.5f, 1.0f })
    {
        voice.modEnvLevel = level;
        const auto mod = modulate(*e, voice);
        // Level 0 gives hard left (-1), 0.5 gives centre (0) and 1 gives +1.
        EXPECT_NEAR(mod.panSum, 2.0f * level - 1.0f, 1e-6f);
        EXPECT_EQ(mod.readsModEnv, 1);
    }

    // Note # to cutoff: a squared amount, one unit per 180 semitones.
    route(*e, 0, kNote, kCutoff, -0.5);
    // The signed square of -0.5 is -0.25, scaled by 0.2 for key 72.
    EXPECT_NEAR(modulate(*e, voice).cutoffOffset, -0.25f * 0.2f, 1e-6f);

    // Level is capped at +18 dB a slot.
    route(*e, 0, kConst, kLevel, 1.0);
    EXPECT_NEAR(modulate(*e, voice).level, 0.2f * std::pow(10.0f, 0.9f), 1e-5f);

    // Amp Hold: a tenth of a second at full amount, never below 0.
    route(*e, 0, kConst, kAmpHold, 1.0);
    // A full amount is 0.1 s × 44100 = 4410 samples. The -1.0 amount below clamps to 0 instead of
    // going negative.
    EXPECT_EQ(modulate(*e, voice).holdSamples, 4410);
    route(*e, 0, kConst, kAmpHold, -1.0);
    EXPECT_EQ(modulate(*e, voice).holdSamples, 0);

    // Filter Reso is offered but changes nothing.
    route(*e, 0, kConst, kFilterReso, 1.0);
    const auto plain = modulate(*e, voice);
    EXPECT_EQ(plain.pitchSum, 0);
    EXPECT_EQ(plain.cutoffOffset, 0.0f);
    EXPECT_EQ(plain.level, 0.2f);
}

TEST(ModMatrixTest, LfoPhaseIsSetOnTheFirstChunkOnly)
{
    auto e = makeEngine();
    route(*e, 0, kConst, kLfo1Phase, 0.5);

    Voice fresh = makeVoice(60, 100);
    fresh.age = 0;
    modulate(*e, fresh);
    EXPECT_EQ(fresh.lfoPhase[0], 0x80000000u);

    Voice running = makeVoice(60, 100);
    running.lfoPhase[0] = 12345;
    modulate(*e, running);
    EXPECT_EQ(running.lfoPhase[0], 12345u);
}

TEST(ModMatrixTest, LfoRateModulationIsClampedAndTakenAtOnce)
{
    auto e = makeEngine();
    e->lfoRateValue[0] = 0.7f;
    e->setLfo1Rate(0.7f);
    route(*e, 0, kConst, kLfo1Rate, 0.5);

    Voice voice = makeVoice(60, 100);
    Vorn::LfoChunk lfo {};
    e->evaluateVoiceLfos(voice, kChunk, lfo);
    Vorn::VoiceModulation mod {};
    e->modulateVoice(voice, lfo, 0, mod);
    EXPECT_EQ(mod.lfoRateValue[0], 1.0f);
    EXPECT_EQ(mod.lfoRateModulated, 1);

    e->applyVoiceLfoRates(mod, lfo);
    EXPECT_FLOAT_EQ(e->lfoRate[0], 100.0f);
    EXPECT_EQ(lfo.increment[0], e->lfoIncrement(0));
}

TEST(ModMatrixTest, ArpNoteTransposesOnlyWhileTheArpeggiatorRuns)
{
    auto e = makeEngine();
    route(*e, 0, kArpNote, kPitchSemi, 0.3);
    e->arpNoteBuffer[100] = 13.0f / 128.0f;
    Voice voice = makeVoice(60, 100);

    e->arpOn = 0;
    EXPECT_EQ(modulate(*e, voice, 100).pitchSum, 0);

    // Whatever the amount, a key value k/128 transposes by k - 1 semitones.
    e->arpOn = 1;
    // The buffer holds 13/128, so k = 13 gives 12 semitones = 1536, with the 0.3 amount having no
    // effect.
    EXPECT_EQ(modulate(*e, voice, 100).pitchSum, 12 * 128);
}

TEST(ModMatrixTest, ModWheelCurveBendsTheWheel)
{
    auto e = makeEngine();
    route(*e, 1, kConst, kModWheelCurve, 0.5);
    route(*e, 0, kModWheel, kVolume, 1.0);
    e->applyGlobalModulation();

    EXPECT_EQ(e->modWheelCurveOn, 1);
    EXPECT_DOUBLE_EQ(e->modWheelCurve[0], 0.75);

    Voice voice = makeVoice(60, 100);
    e->modWheel = 0.5;
    EXPECT_NEAR(modulate(*e, voice).volumeSum, 0.5 * 0.25 / 0.75, 1e-6);
    e->modWheel = 1.0;
    EXPECT_NEAR(modulate(*e, voice).volumeSum, 1.0, 1e-6);
}

TEST(ModMatrixTest, VelocityCurveBendsVelocityUp)
{
    auto e = makeEngine();
    route(*e, 1, kConst, kVelocityCurve, -0.5);   // c = 0.25
    route(*e, 0, kVelocity, kVolume, 1.0);
    e->applyGlobalModulation();

    Voice voice = makeVoice(60, 16);              // 0.125 -> 0.375
    // After the curve, the value is read bipolar: 2 × (0.375 − 0.5) = -0.25.
    EXPECT_NEAR(modulate(*e, voice).volumeSum, 2.0 * (0.375 - 0.5), 1e-6);
}

TEST(ModMatrixTest, GlobalPassDrivesTheDelayLfo)
{
    auto e = makeEngine();
    e->lfoRateValue[1] = 0.2f;
    route(*e, 0, kConst, kLfo2Rate, 0.5);
    e->noteOnPending = 1;
    e->applyGlobalModulation();

    const float hz = float(std::exp(0.7 * std::log(1000.0))) * 0.1f;
    EXPECT_NEAR(e->lfoRate[1], hz, hz * 1e-5f);
    EXPECT_EQ(e->fxLfo.increment, int32_t(e->phaseScale * e->lfoRate[1]));
    EXPECT_EQ(e->fxLfo.table, e->liveLfoTable(1));
    EXPECT_EQ(e->fxLfo.depth, 0.0f);
    EXPECT_EQ(e->noteOnPending, 0);

    // Synced, a rate value pushed past 1 stays on the shortest note length.
    e->lfoSync[1] = 1;
    e->lfoRateValue[1] = 0.9f;
    route(*e, 0, kConst, kLfo2Rate, 1.0);
    e->applyGlobalModulation();
    // With sync on, 0.9 + 1.0 clamps to the shortest length, which is 24 Hz at tempo 120.
    EXPECT_NEAR(e->lfoRate[1], 24.0f, 1e-4f);
}

TEST(ModMatrixTest, GlobalPhaseResetOnlyInBlocksWithANoteOn)
{
    auto e = makeEngine();
    route(*e, 0, kConst, kLfo2Phase, 0.5);
    e->fxLfo.phase = 77;

    e->noteOnPending = 0;
    e->applyGlobalModulation();
    EXPECT_EQ(e->fxLfo.phase, 77u);

    e->noteOnPending = 1;
    e->applyGlobalModulation();
    EXPECT_EQ(e->fxLfo.phase, 0x80000000u);
}

TEST(ModMatrixTest, GlobalPassIgnoresPerVoiceSources)
{
    auto e = makeEngine();
    e->lfoRateValue[1] = 0.2f;
    e->setLfo2Rate(0.2f);
    const float base = e->lfoRate[1];

    // The Const slot is evaluated first (slots run downward); the velocity
    // slot after it must not reuse that value.
    route(*e, 1, kConst, kVelocityCurve, 0.0);
    route(*e, 0, kVelocity, kLfo2Rate, 1.0);
    e->applyGlobalModulation();
    EXPECT_EQ(e->lfoRate[1], base);
}

// Two fresh engines render the same 441 Hz sine (4400 frames hold 44 whole cycles at 44.1 kHz),
// and only the second routes Const to +12 semitones. Frequency is counted from zero crossings
// after skipping the first 2048 frames, so the routed run must measure 882 Hz.
TEST(ModMatrixTest, ConstToPitchSemiSoundsAnOctaveUp)
{
    double played[2] = {};
    for (int routed = 0; routed < 2; ++routed)
    {
        voicefixture::VoiceEngine ve;
        ve.addSine(441.0, 4400);   // 44 whole cycles
        if (routed != 0)
            route(*ve, 0, kConst, kPitchSemi, 0.12);

        ve->noteOn(60, 100);
        const auto out = ve.render(22050);
        ASSERT_TRUE(voicefixture::allClean(out.left));
        played[routed] = voicefixture::zeroCrossingFrequency(out.left, 2048, 22050, kRate);
    }

    EXPECT_NEAR(played[0], 441.0, 0.5);
    EXPECT_NEAR(played[1], 882.0, 0.5);
}
