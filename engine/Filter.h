#pragma once

// The voice filter and the three envelopes, as the voice renderer runs them
// within one chunk.

#include "Vorn.h"

#include <cstdint>

constexpr int kCutoffTableTop = kTanHalfPitchTableSize - 1;

// Envelope time setting (0..1, possibly modulated beyond) to a table index.
int envelopeTimeIndex(float setting);

// Per-chunk envelope coefficients of one voice: factors per sample, the
// modulation attack a linear step, sustains as levels.
struct EnvelopeCoefficients
{
    float ampAttack, ampDecay, ampSustain, ampRelease;
    float filterAttack, filterDecay, filterSustain, filterRelease;
    float modAttack, modDecay, modSustain, modRelease;
    bool modAttackInstant;
};

EnvelopeCoefficients envelopeCoefficients(const Vorn::VoiceModulation& mod, const float* factorTable,
                                          const float* rampTable, bool isTail);

// What the filter reads from the engine for one chunk.
struct FilterSettings
{
    int type;                     // 0 off, 1 low, 2 band, 3 band reject, 4 high, 5 ladder
    float damping;                // state-variable damping, 1/32 .. 1
    float resonance;              // 0..1
    float envAmount;              // filter envelope amount incl. modulation
    const float* tanTable;        // tan(pi f / rate) by cutoff index
};

// Runs the filter envelope and the filter in place over `count` interleaved
// stereo frames; the cutoff starts at `cutoffStart` and moves by `cutoffStep`
// per sample. Flushes the filter states afterwards. Type 0 passes the frames
// and leaves the filter envelope where it stands.
void runVoiceFilter(Voice& voice, float* frames, int count, const FilterSettings& settings,
                    const EnvelopeCoefficients& env, float cutoffStart, float cutoffStep);

// The same work in two steps, so that the voice renderer can run the filters
// of several voices side by side.
//
// 1. Steps each voice's filter envelope over the chunk (types 1..5 only) and
//    writes each sample's coefficient g = tan(pi fc / rate) twice, to
//    gPairs[2i] and gPairs[2i + 1]. The envelope does not hear the audio, so
//    this can run before the filter; the cutoff ramps of four voices run side
//    by side.
struct CutoffRun
{
    Voice* voice;
    const EnvelopeCoefficients* env;
    float envAmount;              // filter envelope amount incl. modulation
    float cutoffStart, cutoffStep;
    float* gPairs;
};
void filterCoefficientsForVoices(const CutoffRun* runs, int voiceCount, int count, int type, const float* tanTable);

// 2a. State-variable filter (types 1..4) in place, from the coefficients of
//     step 1; flushes its states afterwards.
void runStateVariableFilter(Voice& voice, float* frames, int count, int type, float damping, const float* gPairs);

// 2b. Ladder (type 5) over several voices at once, two voices per Float4 and
//     every pair of the set interleaved sample by sample: the ladder's
//     feedback makes one voice a long chain of dependent operations, and
//     independent voices fill the time in between. Each voice gets exactly
//     the bits it would get alone.
struct LadderVoice
{
    Voice* voice;
    float* frames;                // interleaved stereo, in place
    const float* gPairs;          // from filterCoefficientsForVoices
};
void runLadderFilters(const LadderVoice* voices, int voiceCount, int count, float resonance);

// Advances the modulation envelope by one chunk.
void runModEnvelope(Voice& voice, const EnvelopeCoefficients& env, int count);

// The amplitude envelope, stepped once per sample by the output stage.
struct AmpEnvelope
{
    float level;
    float remaining;              // 1 - level, for the attack
    float factor;                 // decay or release factor, 1 in sustain
    float attack;
    float sustain;
    int64_t holdUntil;            // samples of voice age
    int64_t age;
    int stage;

    AmpEnvelope(const Voice& voice, const EnvelopeCoefficients& env, int32_t holdSamples)
        : level(voice.ampLevel),
          remaining(1.0f - voice.ampLevel),
          factor(voice.ampStage == kStageRelease ? env.ampRelease
                                                 : (voice.ampStage == kStageSustain ? 1.0f : env.ampDecay)),
          attack(env.ampAttack),
          sustain(env.ampSustain),
          holdUntil(holdSamples),
          age(int64_t(voice.age)),
          stage(voice.ampStage)
    {
    }

    // One step after sample `k` of the chunk has been scaled by `level`.
    void step(int k)
    {
        if (stage == kStageAttack)
        {
            remaining *= attack;
            level = 1.0f - remaining;
            if (level >= 0.9f)
                stage = kStageDecay;
            return;
        }
        if (age + k < holdUntil)
            return;
        level *= factor;
        if (sustain > level && stage != kStageRelease)
        {
            stage = kStageSustain;
            factor = 1.0f;
        }
    }
};
